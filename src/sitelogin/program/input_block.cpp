#include "sitelogin/program/input_block.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace sitelogin::program {
namespace {

// What the agent does to a window; everything else (paints, timers, the program's own closing)
// goes through.
enum class Input { None, Press, Other };

Input input_kind(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return Input::Press;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return Input::Other;
    case QEvent::Close:
        // The close box; a close the program asks for itself is not spontaneous.
        return event->spontaneous() ? Input::Press : Input::None;
    default:
        return Input::None;
    }
}

} // namespace

InputBlock::InputBlock(QWidget* window, std::function<void()> pressed) : window_(window), pressed_(std::move(pressed)) {
    qApp->installEventFilter(this);
}

InputBlock::~InputBlock() { qApp->removeEventFilter(this); }

bool InputBlock::blocked(QObject* receiver) const {
    if (!window_)
        return false;
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver)->window() == window_;
    return receiver->isWindowType() && receiver == window_->windowHandle();
}

bool InputBlock::eventFilter(QObject* receiver, QEvent* event) {
    const Input kind = input_kind(event);
    if (kind == Input::None || !blocked(receiver))
        return false;
    // One event reaches the window's handle, then its widget: one call is enough.
    if (kind == Input::Press && pressed_ && receiver->isWindowType())
        pressed_();
    if (event->type() == QEvent::Close)
        event->ignore();
    return true;
}

} // namespace sitelogin::program
