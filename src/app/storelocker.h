#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <vector>

class DatabaseStore;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class TfrmMain;

// Locks the main window of a store protected by a master password: after
// PublicParam "lockidleminutes" minutes without input to the program (0 =
// never) and, when "lockonscreenlock" is set, when the desktop locks its
// screen (org.freedesktop.ScreenSaver or org.gnome.ScreenSaver ActiveChanged
// on the session bus, logind's Lock of this session on the system bus; a bus
// that is missing leaves that trigger off).
//
// Locking wipes the store's key, closes the editors open over the window,
// turns off the commands that reach the document and shows the unlock panel
// (pnlLocked: edtUnlockPassword, btnUnlock, lblUnlockProblem) in place of the
// tree pane. Session tabs and windows keep running. Unlocking takes the
// master password (DatabaseStore::Unlock) and shows the tree again.
//
// Lives on the user-interface thread, owned by the window.
class TStoreLocker : public QObject {
    Q_OBJECT
public:
    TStoreLocker(TfrmMain &window, DatabaseStore &store);
    ~TStoreLocker() override;

    // Takes in the lock settings from PublicParam (at start and after the
    // settings changed) and restarts the idle time.
    void ReadSettings();
    // How long a "minute" of lockidleminutes is; tests make it short.
    void SetMinute(std::chrono::milliseconds minute);

    bool IsLocked() const { return m_locked; }
    // Locks now when the store is protected; does nothing otherwise.
    void Lock();
    // Unlocks with password; returns why not (shown on the panel), empty on success.
    QString Unlock(const QByteArray &password);

signals:
    void LockChanged(bool locked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void screenSaverActiveChanged(bool active);
    void sessionLocked();

private:
    void buildPanel();
    void watchScreenLock();
    void closeEditors();
    void setCommandsEnabled(bool enabled);
    void unlockFromPanel();

    TfrmMain &m_window;
    DatabaseStore &m_store;
    QTimer m_idle;
    std::chrono::milliseconds m_minute{60000};
    int m_idleMinutes = 0;
    bool m_onScreenLock = false;
    bool m_locked = false;
    // The left pane: tool bar, tree and search row.
    QWidget *m_treePane = nullptr;
    QWidget *pnlLocked = nullptr;
    QLineEdit *edtUnlockPassword = nullptr;
    QPushButton *btnUnlock = nullptr;
    QLabel *lblUnlockProblem = nullptr;
    // The parts of the tree pane hidden by the lock.
    std::vector<QPointer<QWidget>> m_hiddenParts;
    // The commands turned off by the lock, to be turned on again.
    std::vector<QAction *> m_disabled;
};
