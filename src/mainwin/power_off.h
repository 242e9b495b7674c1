#pragma once
// Switching the computer off. The program's only implementation lives in the executable, so no
// library and no test can ever reach it; tests hand the window a recorder.

#include <QString>

#include <functional>
#include <string>

namespace mainwin {

class PowerOff {
public:
    virtual ~PowerOff() = default;
    // Asks the system to power off now, forcing other programs to close, and returns at once.
    // `refused` runs later, from the event loop, when the system says no, with its reason;
    // nothing runs when it agrees. `log` writes a line in the operation log (the demo build
    // says there what it would have done).
    virtual void power_off(std::function<void(const QString& reason)> refused,
                           std::function<void(const std::string& line)> log) = 0;
};

} // namespace mainwin
