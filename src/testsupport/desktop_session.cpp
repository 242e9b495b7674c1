/*
 * Builds a throwaway desktop inside a temporary folder: the constructor starts the X server, then
 * a dbus-daemon whose address it reads back, then, as asked, dunst and trayer, each given
 * environment() so it joins that display and bus. Setup stops at the first failure and leaves the
 * reason in error_, so ok() turns false and later parts are not started. dunst runs a generated
 * script for each notification, which appends a numbered line to notifications.txt, and
 * notifications() reads that file back in number order.
 */
#include "testsupport/desktop_session.h"

#include "testsupport/child_process.h"

#include <QFile>

#include <algorithm>
#include <utility>
#include <vector>

namespace testsupport {
namespace {

// Writes the bytes in full and closes before changing permissions; with executable it adds the
// owner's execute bit so the file can run as a script.
bool write_file(const QString& path, const QByteArray& bytes, bool executable = false) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A session bus that starts no service on demand: a notification server is there only when
// the test started one.
constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

// Order matters: dunst and trayer take this bus's address from environment(), so each starts only
// after the ones before it succeeded. start_tray_host records its own failure in error_, so ok()
// reports that too.
DesktopSession::DesktopSession(Parts parts) {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    if (!x_server_.ok()) {
        error_ = QStringLiteral("no X server could be started");
        return;
    }
    if (!start_bus())
        return;
    if (parts.notifications && !start_notification_server())
        return;
    if (parts.tray)
        start_tray_host();
}

// Clients end first and the bus last; the X server, a member, ends after this body.
DesktopSession::~DesktopSession() {
    stop(tray_host_);
    stop(notification_server_);
    stop(bus_);
}

// Asks the process to end, and kills it after 3 s if it is still running. A null pointer returns
// at once, so stopping a part twice, or one never started, does nothing.
void DesktopSession::stop(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
    process.reset();
}

bool DesktopSession::start_bus() {
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    if (!write_file(config, kBusConfig)) {
        error_ = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    bus_ = child_process();
    // --print-address=1 makes the daemon write its address as one line on its standard output.
    bus_->start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // Each check waits up to 50 ms for output and holds once a line is readable or the daemon has
    // exited; the final canReadLine tells those two apart, so an exit without an address is a
    // failure.
    if (!bus_->waitForStarted(5000) || !wait_until([&] {
            bus_->waitForReadyRead(50);
            return bus_->canReadLine() || bus_->state() == QProcess::NotRunning;
        }, 10000) || !bus_->canReadLine()) {
        error_ = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    bus_address_ = QString::fromUtf8(bus_->readLine()).trimmed();
    return true;
}

// Starts from this process's environment, so PATH and the like carry over, and overrides the two
// variables that point at this desktop.
QProcessEnvironment DesktopSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_address_);
    return env;
}

void DesktopSession::enter() const {
    qputenv("DISPLAY", display().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.toUtf8());
}

bool DesktopSession::start_notification_server() {
    // dunst runs the script of a matching rule for each notification it shows, with the
    // application name, summary, body, icon and urgency as arguments and the notification's
    // number in DUNST_ID. Each script runs in a process of its own, so two of them may write
    // their lines in either order: each line starts with the number, which follows arrival.
    const QString record = dir_.filePath(QStringLiteral("record.sh"));
    const QString config = dir_.filePath(QStringLiteral("dunstrc"));
    const QByteArray log = QFile::encodeName(dir_.filePath(QStringLiteral("notifications.txt")));
    // The script appends DUNST_ID and arguments 2, 3 and 5 (summary, body, urgency), joined by
    // bars, to the log. The rule's summary "*" matches every notification, and stack_duplicates
    // off keeps identical ones from being stacked into one.
    if (!write_file(record, "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$DUNST_ID\" \"$2\" \"$3\" \"$5\" >> '" + log + "'\n", true) ||
        !write_file(config, "[global]\n  font = WenQuanYi Micro Hei 10\n  stack_duplicates = false\n[record]\n  summary = \"*\"\n  script = " +
                                QFile::encodeName(record) + "\n")) {
        error_ = QStringLiteral("cannot write the notification server's files");
        return false;
    }
    notification_server_ = child_process();
    notification_server_->setProcessEnvironment(environment());
    notification_server_->setProcessChannelMode(QProcess::MergedChannels);
    notification_server_->setStandardOutputFile(dir_.filePath(QStringLiteral("dunst.log")));
    notification_server_->start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
    // Up once it owns the name on the bus.
    const auto owned = [&] {
        // NameHasOwner asks the bus whether org.freedesktop.Notifications has an owner; a failed
        // or slow call counts as not yet.
        QProcess ask;
        ask.setProcessEnvironment(environment());
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                   QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.Notifications")});
        return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true");
    };
    // A started process is not enough: since this bus starts no service on demand, notifications
    // sent before dunst owns the name would find no server.
    if (!notification_server_->waitForStarted(5000) || !wait_until(owned, 15000)) {
        error_ = QStringLiteral("dunst did not start");
        return false;
    }
    return true;
}

QStringList DesktopSession::notifications() const {
    QFile file(dir_.filePath(QStringLiteral("notifications.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each line is keyed by the number before its first bar: lines "7|B|…" then "6|A|…" come back
    // as "A|…", "B|…", without the numbers. stable_sort keeps file order for equal numbers.
    std::vector<std::pair<long long, QString>> numbered;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype bar = line.indexOf(u'|');
        numbered.emplace_back(line.left(bar).toLongLong(), line.mid(bar + 1));
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList shown;
    for (auto& entry : numbered)
        shown.append(std::move(entry.second));
    return shown;
}

bool DesktopSession::start_tray_host() {
    tray_host_ = child_process();
    tray_host_->setProcessEnvironment(environment());
    tray_host_->setStandardOutputFile(QProcess::nullDevice());
    tray_host_->setStandardErrorFile(QProcess::nullDevice());
    tray_host_->start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                  QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                  QStringLiteral("request"), QStringLiteral("--height"),
                                                  QStringLiteral("32"), QStringLiteral("--transparent"),
                                                  QStringLiteral("false"), QStringLiteral("--tint"),
                                                  QStringLiteral("0xffffff")});
    // Only the start of the process is awaited, not the tray becoming ready; a test may call this
    // again after stop_tray_host.
    if (!tray_host_->waitForStarted(5000)) {
        error_ = QStringLiteral("trayer did not start");
        return false;
    }
    return true;
}

void DesktopSession::stop_notification_server() { stop(notification_server_); }

void DesktopSession::stop_tray_host() { stop(tray_host_); }

} // namespace testsupport
