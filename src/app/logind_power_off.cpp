/*
 * Asks systemd-logind over the system D-Bus to switch the machine off and returns at once. Only a
 * refusal or a failed call comes back, later and from the event loop, through `refused`. Success
 * needs no answer, since the machine then goes down.
 */
#include "app/system_power_off.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace app {

void SystemPowerOff::power_off(std::function<void(const QString& reason)> refused,
                               std::function<void(const std::string&)>) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    // true: interactive authorisation allowed.
    call << true;
    // This is the D-Bus header flag, apart from logind's boolean argument above; it marks the call
    // as one that may wait for an authorisation prompt.
    call.setInteractiveAuthorizationAllowed(true);
    // The answer comes through the event loop: an authorisation dialog may take the user minutes.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, -1));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [refused = std::move(refused)](QDBusPendingCallWatcher* answer) {
                         // deleteLater, not delete: the watcher is still inside its own finished
                         // signal here.
                         answer->deleteLater();
                         const QDBusPendingReply<> reply = *answer;
                         // An error with no text is told by its D-Bus error name instead, so the
                         // user is not handed an empty reason.
                         if (reply.isError())
                             refused(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
                     });
}

} // namespace app
