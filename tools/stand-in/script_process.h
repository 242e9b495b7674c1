#pragma once
// Test support: one Python stand-in (a script under tools/) run as a child process that announces
// its ports on one line of its standard output and ends when its standard input closes.

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>

class QProcess;

namespace standin {

// $QICHENG_SOURCE_DIR/tools/<folder>/<file> when that exists, so the tests run the scripts of the
// tree they were configured from; else `compiled_in`, the path the build knew.
std::string script_path(std::string_view folder, std::string_view file, std::string_view compiled_in);

class ScriptProcess final {
public:
    // `name` starts every line this class writes to stderr ("site simulator: …").
    explicit ScriptProcess(std::string name);
    ~ScriptProcess();
    ScriptProcess(const ScriptProcess&) = delete;
    ScriptProcess& operator=(const ScriptProcess&) = delete;

    // Runs `python` with `script`, `arguments` and "--watch-stdin"; false when the script is
    // missing or the interpreter did not start within 15 seconds.
    bool start(const QString& python, const std::string& script, const QStringList& arguments);
    // Reads its output until a line that begins with `prefix` and returns the rest of that line;
    // empty when the process ended or 15 seconds passed first.
    QString read_announcement(std::string_view prefix);
    void stop();
    bool running() const;

private:
    std::string name_;
    std::unique_ptr<QProcess> process_;
};

} // namespace standin
