#pragma once
// The built program as an agent runs it, for the benchmarks that measure it from outside: the
// executable on an X server of the benchmark's own (with a window manager), over a data folder
// whose site hosts are the simulator's, driven with xdotool.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <string>

namespace sitesim { class Simulator; }

namespace bench {

// A data folder of its own, removed when this goes.
struct DataFolder {
    QTemporaryDir home;
    std::filesystem::path data = std::filesystem::path(home.path().toStdString()) / "data";

    // `plans` plans of `ids` at the time nodes `times`, the hosts the simulator's, autorun on or off.
    bool make(sitesim::Simulator& sim, int plans, const std::string& ids, const std::string& times, bool autorun);
};

// The executable on `display`, started over `folder`, ended (killed) when this goes.
class DesktopProgram final {
public:
    DesktopProgram(const QString& display, const DataFolder& folder);
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // Whether the main window appeared within 30 s of the start.
    bool shown() const { return !window_.isEmpty(); }
    int pid() const { return static_cast<int>(process_.processId()); }
    bool running() const { return process_.state() == QProcess::Running; }
    // Whether the main window is on screen now.
    bool visible() const { return !find_window(QStringLiteral("^栖橙$")).isEmpty(); }

    // The first window on screen whose title matches `title` (a regular expression); empty when
    // there is none.
    QString find_window(const QString& title) const;
    // A left click at (x, y) inside `window` / inside the main window.
    bool click(const QString& window, int x, int y) const;
    bool click(int x, int y) const { return click(window_, x, y); }
    bool press_keys(const QString& keys) const;

private:
    QString display_;
    QProcess process_;
    QString window_;
};

} // namespace bench
