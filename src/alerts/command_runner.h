#pragma once
// Runs outside commands (Apprise) so that none outlives its time limit or takes the program's
// descriptors along: each runs in a process group of its own with nothing open but its standard
// input, output and error, and its time limit ends the whole group, whatever the command started.
// Nothing waits for a command: its end arrives from the event loop, and one that was ended is
// reaped when the system reports it gone.

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QProcess;

namespace alerts {

struct CommandEnd {
    enum class How { exited, crashed, timed_out, not_started };
    How how = How::exited;
    int exit_code = 0;
    // Standard output and error together, at most their last kMaxOutputBytes.
    QByteArray output;
};

class CommandRunner final : public QObject {
public:
    static constexpr qsizetype kMaxOutputBytes = 64 * 1024;

    CommandRunner();
    // Ends every command still running, group and all, and tells nobody.
    ~CommandRunner() override;
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Starts `program` with `input` on its standard input. `ended` runs exactly once, from the
    // event loop (never inside start()), unless the runner goes first.
    void start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               const QByteArray& input, int time_limit_ms, std::function<void(CommandEnd)> ended);

    // Commands started whose end has not been told.
    std::size_t running() const;

private:
    struct Run;
    void tell(Run& run, CommandEnd end);
    void forget(Run& run);

    std::vector<std::unique_ptr<Run>> runs_;
};

} // namespace alerts
