#include "alerts/command_runner.h"

#include "common/child_descriptors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <memory>

namespace alerts {

namespace {

// Runs in the child between fork and exec, where only async-signal-safe calls may be made.
void leave_the_program_behind() {
    ::setpgid(0, 0);
    common::close_on_exec_from(3);
}

void end_group(qint64 leader) {
    if (leader > 0)
        ::kill(-static_cast<pid_t>(leader), SIGKILL);
}

} // namespace

struct CommandRunner::Run {
    // Gone once it has been reaped and forgotten.
    QPointer<QProcess> process;
    // The command's process id, which is also its group's.
    qint64 leader = 0;
    QTimer limit;
    QByteArray output;
    std::function<void(CommandEnd)> ended;
    bool told = false;

    void keep_output() {
        output += process->readAll();
        if (output.size() > kMaxOutputBytes)
            output = output.right(kMaxOutputBytes);
    }
};

CommandRunner::CommandRunner() = default;

CommandRunner::~CommandRunner() {
    for (const std::unique_ptr<Run>& run : runs_) {
        QProcess* process = run->process;
        if (!process)
            continue;
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        if (process->state() == QProcess::NotRunning)
            continue;
        end_group(run->leader);
        // Reaped once the system reports it gone; deleting it now would wait for that.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            process->setParent(application);
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        }
    }
}

void CommandRunner::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                          const QByteArray& input, int time_limit_ms, std::function<void(CommandEnd)> ended) {
    Run* run = runs_.emplace_back(std::make_unique<Run>()).get();
    run->ended = std::move(ended);
    auto* process = new QProcess(this);
    run->process = process;
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setChildProcessModifier(&leave_the_program_behind);
    run->limit.setSingleShot(true);
    connect(&run->limit, &QTimer::timeout, this, [this, run] {
        end_group(run->leader);
        // Told now; the process is forgotten once it has been reaped, which takes no waiting.
        tell(*run, {CommandEnd::How::timed_out, 0, run->output});
    });
    connect(process, &QProcess::readyRead, this, [run] { run->keep_output(); });
    connect(process, &QProcess::errorOccurred, this, [this, run](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        tell(*run, {CommandEnd::How::not_started, 0, {}});
        forget(*run);
    });
    connect(process, &QProcess::finished, this, [this, run](int exit_code, QProcess::ExitStatus status) {
        run->keep_output();
        // Whatever it started goes with it.
        end_group(run->leader);
        tell(*run, {status == QProcess::NormalExit ? CommandEnd::How::exited : CommandEnd::How::crashed, exit_code, run->output});
        forget(*run);
    });
    run->limit.start(time_limit_ms);
    process->start(program, arguments);
    if (process->state() == QProcess::NotRunning)
        return;
    run->leader = process->processId();
    // The child makes its group too; whichever of the two comes first, the group exists before
    // anything is sent to it.
    if (run->leader > 0)
        ::setpgid(static_cast<pid_t>(run->leader), static_cast<pid_t>(run->leader));
    process->write(input);
    process->closeWriteChannel();
}

std::size_t CommandRunner::running() const {
    return static_cast<std::size_t>(std::count_if(runs_.begin(), runs_.end(), [](const auto& run) { return !run->told; }));
}

void CommandRunner::tell(Run& run, CommandEnd end) {
    if (run.told)
        return;
    run.told = true;
    run.limit.stop();
    QTimer::singleShot(0, this, [ended = std::move(run.ended), end = std::move(end)] { ended(end); });
}

void CommandRunner::forget(Run& run) {
    QObject::disconnect(run.process, nullptr, this, nullptr);
    run.process->deleteLater();
    // Not here: this may run inside start() or inside one of the run's own signals.
    QTimer::singleShot(0, this, [this, key = &run] {
        std::erase_if(runs_, [key](const std::unique_ptr<Run>& run) { return run.get() == key; });
    });
}

} // namespace alerts
