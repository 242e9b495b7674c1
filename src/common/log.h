#pragma once
// The program's operation log: lines "HH:MM:SS  message" with CR LF ends, time-stamped by the
// program's clock. The run, the scheduled power-off, the embedded browser's process and the
// alerts write into it; the main window's log box shows what it is told.

#include <QObject>

#include <string>

namespace common {

class Clock;

class Log final : public QObject {
    Q_OBJECT
public:
    // The clock must outlive the log.
    explicit Log(const Clock& clock) : clock_(clock) {}

    // Appends "HH:MM:SS  message\r\n": the time of the clock's local now, two blanks, the
    // message. Listeners hear of it at once, in the calling thread.
    void append(const std::string& message);

Q_SIGNALS:
    void line_appended(const std::string& line);

private:
    const Clock& clock_;
};

} // namespace common
