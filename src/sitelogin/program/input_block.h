#pragma once
// While the login window of the browser process is open, the window that opened it takes no
// input, as under a modal window: clicks, keys, the wheel and the close box are dropped, and a
// click brings the login window to the front instead. It still paints, so the log and the
// clock go on showing.

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace sitelogin::program {

class InputBlock final : public QObject {
public:
    // Blocks `window` (a top-level window) until this goes; `pressed` runs for each click or key
    // that was dropped.
    InputBlock(QWidget* window, std::function<void()> pressed);
    ~InputBlock() override;
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    bool blocked(QObject* receiver) const;

    QPointer<QWidget> window_;
    std::function<void()> pressed_;
};

} // namespace sitelogin::program
