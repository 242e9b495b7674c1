#include "mainwin/operation_log.h"

#include <QTextCursor>

namespace mainwin {
namespace {

// CR LF ends a line. A lone CR or LF inside a message (a site text with line breaks) becomes a
// blank, so one log line stays one line of the box.
QString to_display(const std::string& text) {
    QStringList lines = QString::fromStdString(text).split(QStringLiteral("\r\n"));
    for (QString& line : lines) {
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (line.size() > OperationLog::kMaxLineLength) {
            qsizetype cut = OperationLog::kMaxLineLength;
            if (line[cut].isLowSurrogate())
                --cut;
            line.truncate(cut);
            line += QChar(0x2026);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

OperationLog::OperationLog(QWidget* parent) : QPlainTextEdit(parent), painting_(this, [this] { insert_held_lines(); }) {
    setObjectName(QStringLiteral("编辑框记录"));
    setReadOnly(true);
    // Nobody undoes a log line; the record of each insertion would only cost time and memory.
    document()->setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMaximumBlockCount(kMaxLines);
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, Qt::black);
        colours.setColor(group, QPalette::Text, QColor(0, 255, 0));
    }
    setPalette(colours);
    append_text("操作记录....\r\n");
}

void OperationLog::append_text(const std::string& text) {
    held_ += to_display(text);
    if (painting_.changing())
        insert_held_lines();
}

void OperationLog::insert_held_lines() {
    if (held_.isEmpty())
        return;
    // The caret stays at the end from one line to the next, unless someone clicked into the box
    // or selected text there; moving it costs as much as inserting the line.
    const QTextCursor caret = textCursor();
    if (caret.hasSelection() || !caret.atEnd())
        moveCursor(QTextCursor::End);
    insertPlainText(held_);
    held_.clear();
    ensureCursorVisible();
}

std::string OperationLog::text() {
    insert_held_lines();
    return toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

} // namespace mainwin
