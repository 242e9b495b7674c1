/*
 * Runs a Python script as a child QProcess: start launches it after ending any earlier child,
 * read_announcement scans its standard output for one line, and stop closes its standard input,
 * killing it if it lingers. After a failed start or a stop, process_ is empty, so running() is
 * false and read_announcement returns empty.
 */
#include "stand-in/script_process.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace standin {
namespace {

// Generous: python3 starts slowly on a machine busy with builds and other tests.
constexpr int kStartLimitMs = 15000;
constexpr int kStopLimitMs = 3000;

} // namespace

std::string script_path(std::string_view folder, std::string_view file, std::string_view compiled_in) {
    if (const char* source = std::getenv("QICHENG_SOURCE_DIR"); source && *source) {
        const auto path = std::filesystem::path(source) / "tools" / folder / file;
        if (std::filesystem::exists(path))
            return path.string();
    }
    return std::string(compiled_in);
}

ScriptProcess::ScriptProcess(std::string name) : name_(std::move(name)) {}

ScriptProcess::~ScriptProcess() { stop(); }

bool ScriptProcess::start(const QString& python, const std::string& script, const QStringList& arguments) {
    // Ends any child still held, so repeated starts never leave two running.
    stop();
    if (script.empty() || !std::filesystem::exists(script)) {
        std::fprintf(stderr, "%s: script not found (%s)\n", name_.c_str(), script.c_str());
        return false;
    }
    process_ = std::make_unique<QProcess>();
    // Its tracebacks belong in the test's own output.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(python, QStringList{QString::fromStdString(script)} + arguments + QStringList{QStringLiteral("--watch-stdin")});
    if (!process_->waitForStarted(kStartLimitMs)) {
        std::fprintf(stderr, "%s: %s did not start\n", name_.c_str(), python.toLocal8Bit().constData());
        // Dropping the process makes running() false, so a later read_announcement returns empty
        // at once.
        process_.reset();
        return false;
    }
    return true;
}

QString ScriptProcess::read_announcement(std::string_view prefix) {
    const QByteArray wanted(prefix.data(), static_cast<qsizetype>(prefix.size()));
    const QDeadlineTimer deadline(kStartLimitMs);
    while (running() && !deadline.hasExpired()) {
        if (!process_->canReadLine()) {
            // At least 1 ms keeps each wait bounded and positive near the deadline.
            process_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            continue;
        }
        const QByteArray line = process_->readLine().trimmed();
        // trimmed() drops the line end, so "PORT 4242\n" with prefix "PORT " gives "4242"; "PORTS
        // http=1" does not match and is skipped.
        if (line.startsWith(wanted))
            return QString::fromUtf8(line.mid(wanted.size()));
    }
    return {};
}

void ScriptProcess::stop() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        // Closing its standard input is the script's signal to end.
        process_->closeWriteChannel();
        // Up to 3 seconds to end by itself, then a kill and up to 3 more seconds.
        if (!process_->waitForFinished(kStopLimitMs)) {
            process_->kill();
            process_->waitForFinished(kStopLimitMs);
        }
    }
    process_.reset();
}

bool ScriptProcess::running() const { return process_ && process_->state() == QProcess::Running; }

} // namespace standin
