#pragma once
// Stands in for the power-off, which no test may ever reach: counts the requests instead, and
// refuses them with a reason when told to.

#include "mainwin/power_off.h"

#include <QTimer>

namespace testsupport {

class PowerOffRecorder final : public mainwin::PowerOff {
public:
    void power_off(std::function<void(const QString&)> refused, std::function<void(const std::string&)>) override {
        ++requests;
        if (!refusal.isEmpty())
            QTimer::singleShot(0, [refused = std::move(refused), reason = refusal] { refused(reason); });
    }
    int requests = 0;
    // Not empty: every request is refused with this reason.
    QString refusal;
};

} // namespace testsupport
