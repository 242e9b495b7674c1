#pragma once
// The lock window "锁定界面": hides the main window until the account password is typed. It is
// modeless, so a run goes on while the program is locked.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;

namespace mainwin {

class LockWindow final : public QWidget {
public:
    // `password` is the one the program was locked with: what becomes of the settings file
    // meanwhile (rewritten, unreadable, removed) changes nothing. `unlocked` runs after a
    // correct password.
    LockWindow(QWidget* owner, std::string password, std::function<void()> unlocked);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void unlock();

    QLineEdit* password_box_;
    const std::string password_;
    std::function<void()> unlocked_;
};

// Lock and hide: what "锁定界面" and the hide hot key do to the main window and the lock window.
class LockController final : public QObject {
    Q_OBJECT
public:
    LockController(QWidget& main_window, std::function<std::string()> password);

    // Hides the main window behind a new lock window that holds the account password saved at
    // this moment; refuses (with a message) when none is saved, or only blanks, since a lock that
    // an empty text opens protects nothing. The unlock compares the trimmed typed text with that
    // trimmed password.
    void lock();
    // The hot key: flips the lock window while one exists, else the main window.
    void toggle_visibility();
    // Shows, raises and activates that same window: while locked the lock window, never the
    // main window.
    void present();
    LockWindow* lock_window() const { return lock_window_; }

Q_SIGNALS:
    // The lock window came (true) or went (false).
    void lock_changed(bool locked);

private:
    // The program's face: the lock window while one exists, else the main window.
    QWidget& front_window() const;

    QWidget& main_window_;
    // Reads the saved password, at each lock.
    std::function<std::string()> password_;
    QPointer<LockWindow> lock_window_;
};

} // namespace mainwin
