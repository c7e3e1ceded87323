#pragma once

#include "sessions/rdpsession.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

// One local disk as the session may share it.
class RdpDrive {
public:
    RdpDrive(QString name, QString path) : m_name(std::move(name)), m_path(std::move(path)) {}
    const QString &Name() const { return m_name; }
    const QString &Path() const { return m_path; }
    // Shared with the remote computer when the connection starts.
    bool RedirectionState = true;

private:
    QString m_name;
    QString m_path;
};

// The mounted local disks, in the order of the settings dialog's list
// (MountedDriveList), whose positions "diskdrives" stores.
class RdpDriveCollection {
public:
    int DriveCount() const { return int(m_drives.size()); }
    // index from 0; throws TarvixError outside the collection.
    RdpDrive &DriveByIndex(int index);
    void Reset(const QStringList &mountPoints);

private:
    std::vector<RdpDrive> m_drives;
};

// The connection options. AdvancedSettings2, 6 and 7 of the control are
// views on this one object.
struct RdpAdvancedSettings {
    int RDPPort = 3389;
    int PerformanceFlags = 0; // 1: no wallpaper
    bool RedirectDrives = false;
    bool RedirectPrinters = false;
    bool RedirectPorts = false;
    bool RedirectSmartCards = false;
    bool ConnectToServerConsole = false;
    bool RedirectClipboard = false;
    bool EnableCredSspSupport = false;
    bool ConnectToAdministerServer = false;
    int AudioRedirectionMode = 0; // 0 here, 1 on the remote computer, 2 nowhere

    // Write-only: the password is handed to the connection and wiped.
    void SetClearTextPassword(const QString &password) { m_password = password; }

private:
    friend class RdpClientControl;
    QString m_password;
};

struct RdpSecuredSettings {
    // 1: key combinations go to the remote computer while in full screen.
    int KeyboardHookMode = 0;
};

// The remote desktop client control: shows one server's desktop, sends it
// keyboard (by scancode) and mouse input. Set the members, then Connect;
// the outcome arrives through the On... signals on the user-interface thread.
class RdpClientControl : public QWidget {
    Q_OBJECT
public:
    explicit RdpClientControl(QWidget *parent = nullptr);
    ~RdpClientControl() override;

    QString ConnectingText;
    QString Server;
    QString Domain;
    QString UserName;
    QString FullScreenTitle;
    // 0 takes the control's size when the connection starts.
    int DesktopWidth = 0;
    int DesktopHeight = 0;
    bool FullScreen = false;
    // 0: a desktop larger than the control is scaled down to fit, keeping
    // its aspect ratio; 1: shown 1:1 with scroll bars.
    int ScaleMode = 0;
    // The remote desktop follows the control's size (Display Control).
    bool DynamicResolution = false;
    // A broken connection is re-established before it counts as ended.
    bool AutoReconnect = true;
    // How the user knows the server, for questions about it.
    QString SessionName;

    RdpAdvancedSettings &AdvancedSettings2() { return m_advanced; }
    RdpAdvancedSettings &AdvancedSettings6() { return m_advanced; }
    RdpAdvancedSettings &AdvancedSettings7() { return m_advanced; }
    RdpSecuredSettings &SecuredSettings2() { return m_secured; }
    RdpDriveCollection &DriveCollection() { return m_drives; }
    bool RedirectDynamicDrives = false;

    // Not part of the classic control: where known certificates live and
    // which sound back end plays remote audio (empty: the first that works).
    QString CertificateFolder;
    QString SoundBackend;

    // 0 no connection, 1 connected (OnConnected has been raised), 2 connecting.
    int Connected() const;
    // Starts connecting once control returns to the event loop; throws
    // TarvixError for settings that cannot work.
    void Connect();
    // Ends the connection; no OnDisconnected follows.
    void Disconnect();

    // A question about this session is waiting for the user.
    bool WaitingForUser() const { return m_session && m_session->WaitingForUser(); }
    bool IsFullScreenActive() const { return m_fullScreenActive; }
    void LeaveFullScreen();
    // What FreeRDP would be given by Connect now, password left out.
    FreeRdpSettingsView DescribeSettings() const;
    // The desktop as drawn so far (for tests and screenshots).
    QImage FrameCopy() const { return m_session ? m_session->FrameCopy() : QImage(); }

signals:
    void OnConnected();
    void OnDisconnected(int discReason);
    void OnFatalError(int errorCode);
    // Never raised: FreeRDP has no counterpart.
    void OnWarning(int warningCode);
    void OnLogonError(int lError);
    // Never raised: FreeRDP has no counterpart.
    void OnUserNameAcquired(const QString &bstrUserName);
    void OnLeaveFullScreenMode();
    // The session waits for the user (true) or no longer (false).
    void OnWaitingForUser(bool waiting);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void startSession();
    RdpConnectionSettings connectionSettings() const;
    QSize desktopSizeAtStart() const;
    void sessionConnected();
    void sessionDisconnected(int reason);
    void enterFullScreen();
    void sendKey(QKeyEvent *event, bool down);
    bool isLeaveFullScreenKey(const QKeyEvent *event) const;

    RdpAdvancedSettings m_advanced;
    RdpSecuredSettings m_secured;
    RdpDriveCollection m_drives;
    RdpSession *m_session = nullptr;
    bool m_startPending = false;
    // As the notifications have told it, so that it agrees with the events seen.
    int m_state = 0;
    bool m_fullScreenActive = false;
    QPointer<QWidget> m_homeParent;
};
