#pragma once
// Switching the computer off. The program's only implementation lives in the executable, so no
// library and no test can ever reach it; tests hand the window a recorder.

#include <QString>

#include <functional>

namespace mainwin {

class PowerOff {
public:
    virtual ~PowerOff() = default;
    // Asks the system to power off now, forcing other programs to close, and returns at once.
    // `refused` runs later, from the event loop, when the system says no, with its reason;
    // nothing runs when it agrees.
    virtual void power_off(std::function<void(const QString& reason)> refused) = 0;
};

} // namespace mainwin
