#include "sessions/rdpclientcontrol.h"

#include "common/tarvixerror.h"
#include "dialogs/drivelist.h"
#include "sessions/rdpkeymap.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QTimer>

RdpDrive &RdpDriveCollection::DriveByIndex(int index)
{
    if (index < 0 || index >= DriveCount())
        throw TarvixError(QStringLiteral("There is no drive %1").arg(index));
    return m_drives[std::size_t(index)];
}

void RdpDriveCollection::Reset(const QStringList &mountPoints)
{
    m_drives.clear();
    for (const QString &path : mountPoints) {
        QString name = QFileInfo(path).fileName();
        m_drives.emplace_back(name.isEmpty() ? QStringLiteral("root") : name, path);
    }
}

RdpClientControl::RdpClientControl(QWidget *parent) : QWidget(parent)
{
    m_drives.Reset(MountedDriveList());
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

RdpClientControl::~RdpClientControl()
{
    // The session's worker ends on its own; nothing here waits for it.
    if (m_session)
        m_session->Disconnect();
}

int RdpClientControl::Connected() const
{
    return m_startPending ? 2 : m_state;
}

void RdpClientControl::Connect()
{
    if (Connected() != 0)
        throw TarvixError(QStringLiteral("The control is already connected"));
    if (Server.trimmed().isEmpty())
        throw TarvixError(QStringLiteral("No server to connect to"));
    if (m_advanced.RDPPort < 1 || m_advanced.RDPPort > 65535)
        throw TarvixError(QStringLiteral("Port %1 is not a valid port").arg(m_advanced.RDPPort));
    if (DesktopWidth < 0 || DesktopHeight < 0 || DesktopWidth > 8192 || DesktopHeight > 8192)
        throw TarvixError(QStringLiteral("Desktop size %1 x %2 is not valid").arg(DesktopWidth).arg(DesktopHeight));
    // The window around the control is usually shown and placed only after
    // Connect returns; its size decides a desktop size left open.
    m_startPending = true;
    QTimer::singleShot(0, this, &RdpClientControl::startSession);
}

void RdpClientControl::Disconnect()
{
    m_startPending = false;
    m_state = 0;
    m_advanced.m_password.fill(QChar(0));
    m_advanced.m_password.clear();
    if (m_session)
        m_session->Disconnect();
    update();
}

QSize RdpClientControl::desktopSizeAtStart() const
{
    QSize size(DesktopWidth, DesktopHeight);
    if (FullScreen && (size.width() == 0 || size.height() == 0)) {
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen)
            size = screen->geometry().size();
    }
    if (size.width() == 0 || size.height() == 0)
        size = isVisible() && width() >= 200 && height() >= 200 ? this->size() : QSize(1024, 768);
    // Desktops narrower than a multiple of four are refused by some servers.
    return QSize(std::max(200, size.width() & ~3), std::max(200, size.height()));
}

RdpConnectionSettings RdpClientControl::connectionSettings() const
{
    RdpConnectionSettings settings;
    settings.server = Server.trimmed();
    settings.port = m_advanced.RDPPort;
    settings.domain = Domain;
    settings.userName = UserName;
    settings.password = m_advanced.m_password;
    const QSize desktop = desktopSizeAtStart();
    settings.desktopWidth = desktop.width();
    settings.desktopHeight = desktop.height();
    settings.redirectClipboard = m_advanced.RedirectClipboard;
    settings.audioMode = m_advanced.AudioRedirectionMode;
    settings.soundBackend = SoundBackend;
    if (m_advanced.RedirectDrives) {
        for (int index = 0; index < m_drives.DriveCount(); ++index) {
            const RdpDrive &drive = const_cast<RdpDriveCollection &>(m_drives).DriveByIndex(index);
            if (drive.RedirectionState)
                settings.drives.push_back({drive.Name(), drive.Path()});
        }
        settings.redirectDynamicDrives = RedirectDynamicDrives;
    }
    settings.redirectPrinters = m_advanced.RedirectPrinters;
    settings.redirectPorts = m_advanced.RedirectPorts;
    settings.redirectSmartCards = m_advanced.RedirectSmartCards;
    settings.performanceFlags = m_advanced.PerformanceFlags;
    settings.consoleSession = m_advanced.ConnectToServerConsole || m_advanced.ConnectToAdministerServer;
    settings.credSsp = m_advanced.EnableCredSspSupport;
    settings.certificateFolder = CertificateFolder;
    settings.displayName = SessionName.isEmpty() ? settings.server : SessionName;
    settings.autoReconnect = AutoReconnect;
    settings.displayControl = DynamicResolution;
    return settings;
}

FreeRdpSettingsView RdpClientControl::DescribeSettings() const
{
    RdpConnectionSettings settings = connectionSettings();
    settings.WipePassword();
    return DescribeFreeRdpSettings(settings);
}

void RdpClientControl::startSession()
{
    if (!m_startPending)
        return;
    m_startPending = false;
    RdpConnectionSettings settings = connectionSettings();
    m_advanced.m_password.fill(QChar(0));
    m_advanced.m_password.clear();

    delete m_session;
    m_session = new RdpSession(this);
    connect(m_session, &RdpSession::Connected, this, &RdpClientControl::sessionConnected);
    connect(m_session, &RdpSession::Disconnected, this, &RdpClientControl::sessionDisconnected);
    connect(m_session, &RdpSession::FatalError, this, &RdpClientControl::OnFatalError);
    connect(m_session, &RdpSession::LogonError, this, &RdpClientControl::OnLogonError);
    connect(m_session, &RdpSession::WaitingForUserChanged, this, &RdpClientControl::OnWaitingForUser);
    connect(m_session, &RdpSession::FrameChanged, this, [this](const QRegion &dirty) { update(dirty); });
    connect(m_session, &RdpSession::DesktopResized, this, [this] { update(); });
    connect(m_session, &RdpSession::CursorChanged, this, [this](const QCursor &cursor) {
        if (Connected() == 1)
            setCursor(cursor);
    });
    m_state = 2;
    m_session->Start(std::move(settings));
    settings.WipePassword();
    update();
}

void RdpClientControl::sessionConnected()
{
    m_state = 1;
    if (FullScreen && !m_fullScreenActive)
        enterFullScreen();
    emit OnConnected();
}

void RdpClientControl::sessionDisconnected(int reason)
{
    m_state = 0;
    if (m_fullScreenActive)
        LeaveFullScreen();
    update();
    emit OnDisconnected(reason);
}

// Full screen takes the control out of its window into a screen-filling
// window of its own; leaving puts it back where it was.
void RdpClientControl::enterFullScreen()
{
    m_homeParent = parentWidget();
    setParent(nullptr, Qt::Window);
    setWindowTitle(FullScreenTitle.isEmpty() ? Server : FullScreenTitle);
    showFullScreen();
    m_fullScreenActive = true;
    activateWindow();
    setFocus();
    if (m_secured.KeyboardHookMode == 1)
        grabKeyboard();
}

void RdpClientControl::LeaveFullScreen()
{
    if (!m_fullScreenActive)
        return;
    m_fullScreenActive = false;
    releaseKeyboard();
    hide();
    setParent(m_homeParent, Qt::Widget);
    if (m_homeParent && m_homeParent->layout())
        m_homeParent->layout()->addWidget(this);
    show();
    emit OnLeaveFullScreenMode();
}

// --- drawing ---------------------------------------------------------------------

void RdpClientControl::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const int state = Connected();
    if (m_session && state == 1) {
        const QRect desktop(QPoint(0, 0), m_session->DesktopSize());
        m_session->Paint(painter, event->region() & desktop);
        const QRegion outside = event->region() - desktop;
        for (const QRect &rect : outside)
            painter.fillRect(rect, QColor(64, 64, 64));
        return;
    }
    painter.fillRect(rect(), QColor(0, 56, 118));
    if (state == 2) {
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, ConnectingText);
    }
}

// --- input -----------------------------------------------------------------------

bool RdpClientControl::event(QEvent *event)
{
    // While connected every key belongs to the remote computer: Tab must not
    // move the focus and the program's shortcuts must not fire.
    if (Connected() == 1) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

bool RdpClientControl::isLeaveFullScreenKey(const QKeyEvent *event) const
{
    const Qt::KeyboardModifiers wanted = Qt::ControlModifier | Qt::AltModifier;
    return m_fullScreenActive && (event->modifiers() & wanted) == wanted &&
           (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

void RdpClientControl::keyPressEvent(QKeyEvent *event)
{
    if (isLeaveFullScreenKey(event)) {
        LeaveFullScreen();
        return;
    }
    sendKey(event, true);
}

void RdpClientControl::keyReleaseEvent(QKeyEvent *event) { sendKey(event, false); }

void RdpClientControl::sendKey(QKeyEvent *event, bool down)
{
    if (!m_session || Connected() != 1)
        return;
    event->accept();
    quint32 scancode = 0;
    if (event->nativeScanCode() != 0)
        scancode = RdpKeyMap::FromX11KeyCode(event->nativeScanCode());
    if (scancode == 0)
        scancode = RdpKeyMap::FromQtKey(event->key());
    if (scancode != 0) {
        m_session->SendScancode(down, scancode);
        return;
    }
    for (QChar character : event->text())
        m_session->SendUnicode(down, character.unicode());
}

namespace {
bool toSessionButton(Qt::MouseButton button, RdpSession::MouseButton &out)
{
    switch (button) {
    case Qt::LeftButton: out = RdpSession::MouseButton::Left; return true;
    case Qt::RightButton: out = RdpSession::MouseButton::Right; return true;
    case Qt::MiddleButton: out = RdpSession::MouseButton::Middle; return true;
    case Qt::BackButton: out = RdpSession::MouseButton::Back; return true;
    case Qt::ForwardButton: out = RdpSession::MouseButton::Forward; return true;
    default: return false;
    }
}
} // namespace

void RdpClientControl::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    RdpSession::MouseButton button;
    if (m_session && Connected() == 1 && toSessionButton(event->button(), button))
        m_session->SendMouseButton(button, true, event->position().toPoint().x(), event->position().toPoint().y());
}

void RdpClientControl::mouseReleaseEvent(QMouseEvent *event)
{
    RdpSession::MouseButton button;
    if (m_session && Connected() == 1 && toSessionButton(event->button(), button))
        m_session->SendMouseButton(button, false, event->position().toPoint().x(), event->position().toPoint().y());
}

void RdpClientControl::mouseMoveEvent(QMouseEvent *event)
{
    if (m_session && Connected() == 1)
        m_session->SendMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void RdpClientControl::wheelEvent(QWheelEvent *event)
{
    if (!m_session || Connected() != 1)
        return;
    const QPoint at = event->position().toPoint();
    const QPoint delta = event->angleDelta();
    if (delta.y() != 0)
        m_session->SendWheel(delta.y(), false, at.x(), at.y());
    if (delta.x() != 0)
        m_session->SendWheel(-delta.x(), true, at.x(), at.y());
    event->accept();
}
