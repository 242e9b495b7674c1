/*
 * Holds an idle-sleep block from the login manager while wanted_ is set. hold asks for the block
 * over the system bus without waiting; release drops the descriptor that keeps it. wanted_ records
 * the latest request, so a reply that arrives after release is discarded.
 */
#include "desktop/sleep_inhibitor.h"

#include "common/application.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace desktop {

void SleepInhibitor::hold() {
    wanted_ = true;
    // A request already in flight stores its answer if wanted_ is still set when it arrives.
    if (held() || asking_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    const QString name = QString::fromUtf8(common::kDisplayName);
    call << QStringLiteral("idle") << name << name + QStringLiteral("正在按计划刷新房源，空闲时不进入休眠")
         << QStringLiteral("block");
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        asking_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answer;
        if (reply.isError())
            return;
        if (wanted_)
            lock_ = reply.value();
        // Let go meanwhile: the descriptor in the reply closes with it.
    });
}

void SleepInhibitor::release() {
    wanted_ = false;
    // Closing the last copy of the descriptor ends the lock.
    lock_ = QDBusUnixFileDescriptor();
}

} // namespace desktop
