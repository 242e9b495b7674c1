#pragma once
// Keeps the machine from going to sleep when idle while a run is active: a systemd-logind
// inhibitor lock of kind "idle" in mode "block", held as long as its file descriptor is open.
// A suspend the user asks for is not blocked. Where no logind answers, nothing is held and
// nothing is said: the run goes on as before.

#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace desktop {

class SleepInhibitor final : public QObject {
public:
    explicit SleepInhibitor(QObject* parent = nullptr) : QObject(parent) {}

    // Asks for the lock and returns at once; it is held when logind's answer comes.
    void hold();
    // Lets it go; an answer still on its way is let go as it comes.
    void release();
    // Whether a lock is held now.
    bool held() const { return lock_.isValid(); }

private:
    bool wanted_ = false;
    bool asking_ = false;
    QDBusUnixFileDescriptor lock_;
};

} // namespace desktop
