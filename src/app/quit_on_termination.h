#pragma once
// The end of the desktop session, a shutdown of the system (the program's own scheduled one
// among them) or Ctrl+C in a terminal reach the program as SIGTERM, SIGHUP or SIGINT. Each quits
// it as closing its window does, through the event loop: the run records that it was quit (the
// nodes that pass while the program is closed stay passed), the alert summary keeps its counts
// and the browser goes. Only a kill, a crash or a power cut leave a run that the next start
// takes up again.

#include <QObject>

class QSocketNotifier;

namespace app {

class QuitOnTermination final : public QObject {
public:
    QuitOnTermination();
    ~QuitOnTermination() override;
    QuitOnTermination(const QuitOnTermination&) = delete;
    QuitOnTermination& operator=(const QuitOnTermination&) = delete;

private:
    QSocketNotifier* heard_ = nullptr;
};

} // namespace app
