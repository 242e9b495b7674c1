#pragma once
// Waits that keep the calling thread's windows alive: the thread's event loop runs inside
// them, so handlers (clicks, timers, other requests) run in the middle of a wait and state
// they change must be read again after it.

#include <QEvent>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class QObject;

namespace common {

// Waits `amount` of `unit` (0 ms, also for any other value; 1 s; 2 min; 3 h). Returns true
// once the time has passed.
bool paced_wait(long long amount, int unit = 0);

// Signalled from any thread when a piece of work is done; the waiter and the worker each hold
// a reference, so a late signal after the waiter gave up is harmless.
class Completion final {
public:
    void signal();
    bool done() const;
    // From now on a signal posts an event of `type` to `receiver`, on the receiver's thread (at
    // once when already signalled); nullptr stops that. The receiver must stop it before it goes.
    void notify(QObject* receiver, QEvent::Type type);

private:
    std::atomic<bool> done_{false};
    // Guards the receiver: a signal never posts to an object that has gone.
    std::mutex mutex_;
    QObject* receiver_ = nullptr;
    QEvent::Type type_ = QEvent::None;
};

enum class WaitOutcome { Completed, TimedOut };

// Runs the event loop until `completion` is signalled or `limit` has passed, measured on a
// monotonic clock. The limit is tested first after every wake-up, so work that finishes in the
// wake-up that reaches the limit counts as timed out; a limit of 0 or less times out at the
// first wake-up. A limit longer than one timer can run is waited out in several; one beyond
// the clock's range waits for the completion alone. For handlers only: the program's run never
// waits inside another piece of work.
WaitOutcome wait_for(const std::shared_ptr<Completion>& completion, std::chrono::milliseconds limit);

} // namespace common
