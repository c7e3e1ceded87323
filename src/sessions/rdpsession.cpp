#include "sessions/rdpsession.h"

#include "common/tarvixerror.h"
#include "sessions/certificatequestion.h"
#include "sessions/disconnectmessages.h"
#include "sessions/freerdpsettingsmap.h"
#include "sessions/rdpclipboard.h"

#include <freerdp/channels/channels.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/codec/color.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>
#include <freerdp/locale/keyboard.h>
#include <winpr/synch.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QThread>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcSession, "tarvix.sessions", QtWarningMsg)

namespace {

std::atomic<int> liveWorkers{0};

// FreeRDP learns the keyboard layout once per process.
DWORD keyboardLayout()
{
    static std::once_flag once;
    static DWORD layout = 0;
    std::call_once(once, [] { layout = freerdp_keyboard_init(0); });
    return layout;
}

struct InputItem {
    enum Kind { Scancode, Unicode, Mouse, ExtendedMouse, FocusIn };
    Kind kind;
    bool down = false;
    quint32 code = 0;
    quint16 flags = 0;
    quint16 x = 0;
    quint16 y = 0;
};

// The remote pointer shape, kept as an image for the user-interface thread.
struct SessionPointer {
    rdpPointer pointer;
    QImage *image;
};

} // namespace

class RdpSessionCore;

// FreeRDP's context for one session; the library's part must come first.
struct SessionContext {
    rdpClientContext common;
    RdpSessionCore *core;
};

class RdpSessionCore : public std::enable_shared_from_this<RdpSessionCore> {
public:
    explicit RdpSessionCore(RdpSession *owner) : m_owner(owner)
    {
        m_inputEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        clipboard.SetPoster([this](std::function<void()> f) { post([f = std::move(f)](RdpSession *) { f(); }); });
    }
    ~RdpSessionCore()
    {
        if (m_inputEvent)
            CloseHandle(m_inputEvent);
    }

    // --- user-interface side -------------------------------------------
    void detachOwner()
    {
        std::lock_guard lock(m_ownerMutex);
        m_owner = nullptr;
    }
    void requestStop();
    void queueInput(const InputItem &item);
    RdpSession::State state() const { return RdpSession::State(m_state.load()); }

    mutable std::mutex imageMutex;
    QImage image;

    // --- worker side ---------------------------------------------------
    void run(RdpConnectionSettings settings);

    static BOOL clientNew(freerdp *instance, rdpContext *context);
    static void clientFree(freerdp *, rdpContext *) {}
    static BOOL preConnect(freerdp *instance);
    static BOOL postConnect(freerdp *instance);
    static void postDisconnect(freerdp *instance);
    static BOOL authenticate(freerdp *, char **, char **, char **) { return FALSE; }
    static int logonErrorInfo(freerdp *instance, UINT32 data, UINT32 type);
    static DWORD verifyCertificate(freerdp *instance, const char *host, UINT16 port, const char *commonName,
                                   const char *subject, const char *issuer, const char *fingerprint, DWORD flags);
    static DWORD verifyChangedCertificate(freerdp *instance, const char *host, UINT16 port, const char *commonName,
                                          const char *subject, const char *issuer, const char *fingerprint,
                                          const char *oldSubject, const char *oldIssuer, const char *oldFingerprint,
                                          DWORD flags);
    static BOOL beginPaint(rdpContext *context);
    static BOOL endPaint(rdpContext *context);
    static BOOL desktopResize(rdpContext *context);
    static void channelConnected(void *context, ChannelConnectedEventArgs *e);
    static void channelDisconnected(void *context, ChannelDisconnectedEventArgs *e);
    static BOOL pointerNew(rdpContext *context, rdpPointer *pointer);
    static void pointerFree(rdpContext *context, rdpPointer *pointer);
    static BOOL pointerSet(rdpContext *context, const rdpPointer *pointer);
    static BOOL pointerSetNull(rdpContext *context);
    static BOOL pointerSetDefault(rdpContext *context);
    static BOOL pointerSetPosition(rdpContext *, UINT32, UINT32) { return TRUE; }

    static RdpSessionCore *of(rdpContext *context) { return reinterpret_cast<SessionContext *>(context)->core; }
    static RdpSessionCore *of(freerdp *instance) { return of(instance->context); }

    // Hands f(owner) to the user-interface thread, unless the owner is gone.
    template <class F>
    void post(F f)
    {
        std::lock_guard lock(m_ownerMutex);
        if (!m_owner)
            return;
        RdpSession *owner = m_owner;
        QMetaObject::invokeMethod(owner, [owner, f = std::move(f)] { f(owner); }, Qt::QueuedConnection);
    }

    RdpClipboard clipboard;

private:
    bool connect(rdpContext *context);
    void eventLoop(rdpContext *context);
    void flushInput(rdpInput *input);
    int failureReason(rdpContext *context) const;
    int endReason(rdpContext *context) const;
    void freeContext(rdpContext *context);
    void shutDownSockets();
    void resetImage(int width, int height);
    void copyDirty(rdpGdi *gdi);
    void postFrame();
    CertificateAnswer askOnUiThread(const CertificateInfo &info);

    std::mutex m_ownerMutex;
    RdpSession *m_owner;
    std::atomic<int> m_state{int(RdpSession::State::NotConnected)};
    std::atomic<bool> m_stopRequested{false};

    // Guards the instance pointer against the user-interface side, which
    // aborts a connect in progress.
    std::mutex m_lifeMutex;
    freerdp *m_instance = nullptr;
    bool m_connectReturned = false;
    QString m_server;
    int m_port = 0;

    HANDLE m_inputEvent = nullptr;
    std::mutex m_inputMutex;
    std::deque<InputItem> m_input;

    QRegion m_dirty;          // guarded by imageMutex
    bool m_framePosted = false; // guarded by imageMutex
};

// --- user-interface side ---------------------------------------------------

void RdpSessionCore::requestStop()
{
    m_stopRequested = true;
    SetEvent(m_inputEvent);
    std::lock_guard lock(m_lifeMutex);
    if (!m_instance)
        return;
    freerdp_abort_connect(m_instance);
    // A server that accepted the TCP connection and then keeps silent holds
    // freerdp_connect for minutes whatever the abort event says; shutting
    // the socket down makes the pending read fail at once.
    if (!m_connectReturned)
        shutDownSockets();
}

void RdpSessionCore::shutDownSockets()
{
    void *readFds[32] = {};
    void *writeFds[32] = {};
    int readCount = 0;
    int writeCount = 0;
    if (!freerdp_get_fds(m_instance, readFds, &readCount, writeFds, &writeCount))
        return;
    for (int index = 0; index < readCount; ++index) {
        const int fd = int(reinterpret_cast<intptr_t>(readFds[index]));
        // Only a socket still connected to this session's server is ours.
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        const int port = peer.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_port)
                                                    : ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port);
        if (port == m_port)
            shutdown(fd, SHUT_RDWR);
    }
}

void RdpSessionCore::queueInput(const InputItem &item)
{
    {
        std::lock_guard lock(m_inputMutex);
        // Only the latest position of a run of moves matters.
        if (item.kind == InputItem::Mouse && item.flags == PTR_FLAGS_MOVE && !m_input.empty() &&
            m_input.back().kind == InputItem::Mouse && m_input.back().flags == PTR_FLAGS_MOVE)
            m_input.back() = item;
        else
            m_input.push_back(item);
    }
    SetEvent(m_inputEvent);
}

// --- worker side -----------------------------------------------------------

void RdpSessionCore::run(RdpConnectionSettings settings)
{
    RDP_CLIENT_ENTRY_POINTS entryPoints{};
    entryPoints.Size = sizeof(entryPoints);
    entryPoints.Version = RDP_CLIENT_INTERFACE_VERSION;
    entryPoints.ContextSize = sizeof(SessionContext);
    entryPoints.ClientNew = clientNew;
    entryPoints.ClientFree = clientFree;
    rdpContext *context = freerdp_client_context_new(&entryPoints);
    if (!context) {
        settings.WipePassword();
        m_state = int(RdpSession::State::NotConnected);
        post([](RdpSession *owner) { emit owner->FatalError(1); });
        return;
    }
    reinterpret_cast<SessionContext *>(context)->core = this;
    m_server = settings.server;
    m_port = settings.port;
    const bool applied = ApplyConnectionSettings(context->settings, settings);
    settings.WipePassword();
    {
        std::lock_guard lock(m_lifeMutex);
        m_instance = context->instance;
    }
    if (!applied) {
        m_state = int(RdpSession::State::NotConnected);
        post([](RdpSession *owner) { emit owner->FatalError(2); });
    } else if (connect(context)) {
        eventLoop(context);
        const int reason = endReason(context);
        freerdp_disconnect(context->instance);
        m_state = int(RdpSession::State::NotConnected);
        if (!m_stopRequested)
            post([reason](RdpSession *owner) { emit owner->Disconnected(reason); });
    }
    freeContext(context);
}

bool RdpSessionCore::connect(rdpContext *context)
{
    const bool connected = !m_stopRequested && freerdp_connect(context->instance);
    {
        std::lock_guard lock(m_lifeMutex);
        m_connectReturned = true;
    }
    if (connected && !m_stopRequested) {
        m_state = int(RdpSession::State::Connected);
        post([](RdpSession *owner) { emit owner->Connected(); });
        return true;
    }
    const int reason = failureReason(context);
    if (connected)
        freerdp_disconnect(context->instance);
    m_state = int(RdpSession::State::NotConnected);
    if (!m_stopRequested)
        post([reason](RdpSession *owner) { emit owner->Disconnected(reason); });
    return false;
}

void RdpSessionCore::eventLoop(rdpContext *context)
{
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    while (!m_stopRequested && !freerdp_shall_disconnect(context->instance)) {
        DWORD count = freerdp_get_event_handles(context, handles, ARRAYSIZE(handles) - 1);
        if (count == 0)
            break;
        handles[count++] = m_inputEvent;
        WaitForMultipleObjects(count, handles, FALSE, 1000);
        if (m_stopRequested)
            break;
        flushInput(context->input);
        clipboard.Flush();
        if (!freerdp_check_event_handles(context))
            break;
    }
}

void RdpSessionCore::flushInput(rdpInput *input)
{
    std::deque<InputItem> items;
    {
        std::lock_guard lock(m_inputMutex);
        items.swap(m_input);
        ResetEvent(m_inputEvent);
    }
    for (const InputItem &item : items) {
        switch (item.kind) {
        case InputItem::Scancode: freerdp_input_send_keyboard_event_ex(input, item.down, item.code); break;
        case InputItem::Unicode:
            freerdp_input_send_unicode_keyboard_event(input, item.down ? 0 : KBD_FLAGS_RELEASE, UINT16(item.code));
            break;
        case InputItem::Mouse: freerdp_input_send_mouse_event(input, item.flags, item.x, item.y); break;
        case InputItem::ExtendedMouse: freerdp_input_send_extended_mouse_event(input, item.flags, item.x, item.y); break;
        case InputItem::FocusIn: freerdp_input_send_focus_in_event(input, UINT16(item.code)); break;
        }
    }
}

int RdpSessionCore::failureReason(rdpContext *context) const
{
    const UINT32 errorInfo = freerdp_error_info(context->instance);
    return errorInfo != 0 ? int(errorInfo) : DisconnectReason::ConnectionLost;
}

int RdpSessionCore::endReason(rdpContext *context) const
{
    const UINT32 errorInfo = freerdp_error_info(context->instance);
    if (errorInfo != 0)
        return int(errorInfo);
    return freerdp_get_last_error(context) == FREERDP_ERROR_SUCCESS ? DisconnectReason::NoInfo
                                                                    : DisconnectReason::ConnectionLost;
}

void RdpSessionCore::freeContext(rdpContext *context)
{
    {
        std::lock_guard lock(m_lifeMutex);
        m_instance = nullptr;
    }
    if (context->gdi)
        gdi_free(context->instance);
    freerdp_client_context_free(context);
}

BOOL RdpSessionCore::clientNew(freerdp *instance, rdpContext *)
{
    instance->PreConnect = preConnect;
    instance->PostConnect = postConnect;
    instance->PostDisconnect = postDisconnect;
    instance->Authenticate = authenticate;
    instance->LogonErrorInfo = logonErrorInfo;
    instance->VerifyCertificateEx = verifyCertificate;
    instance->VerifyChangedCertificateEx = verifyChangedCertificate;
    return TRUE;
}

BOOL RdpSessionCore::preConnect(freerdp *instance)
{
    rdpSettings *settings = instance->settings;
    freerdp_settings_set_uint32(settings, FreeRDP_KeyboardLayout, keyboardLayout());
    freerdp_settings_set_uint32(settings, FreeRDP_OsMajorType, OSMAJORTYPE_UNIX);
    freerdp_settings_set_uint32(settings, FreeRDP_OsMinorType, OSMINORTYPE_NATIVE_XSERVER);
    PubSub_SubscribeChannelConnected(instance->context->pubSub, channelConnected);
    PubSub_SubscribeChannelDisconnected(instance->context->pubSub, channelDisconnected);
    return freerdp_client_load_addins(instance->context->channels, settings);
}

BOOL RdpSessionCore::postConnect(freerdp *instance)
{
    if (!gdi_init(instance, PIXEL_FORMAT_BGRX32))
        return FALSE;
    rdpUpdate *update = instance->update;
    update->BeginPaint = beginPaint;
    update->EndPaint = endPaint;
    update->DesktopResize = desktopResize;

    rdpPointer pointer{};
    pointer.size = sizeof(SessionPointer);
    pointer.New = pointerNew;
    pointer.Free = pointerFree;
    pointer.Set = pointerSet;
    pointer.SetNull = pointerSetNull;
    pointer.SetDefault = pointerSetDefault;
    pointer.SetPosition = pointerSetPosition;
    graphics_register_pointer(instance->context->graphics, &pointer);

    rdpGdi *gdi = instance->context->gdi;
    of(instance)->resetImage(int(gdi->width), int(gdi->height));
    return TRUE;
}

void RdpSessionCore::postDisconnect(freerdp *instance)
{
    PubSub_UnsubscribeChannelConnected(instance->context->pubSub, channelConnected);
    PubSub_UnsubscribeChannelDisconnected(instance->context->pubSub, channelDisconnected);
    gdi_free(instance);
}

int RdpSessionCore::logonErrorInfo(freerdp *instance, UINT32 data, UINT32 type)
{
    Q_UNUSED(data);
    of(instance)->post([type](RdpSession *owner) { emit owner->LogonError(int(type)); });
    return 1;
}

CertificateAnswer RdpSessionCore::askOnUiThread(const CertificateInfo &info)
{
    // A session that is being closed asks nobody.
    if (m_stopRequested || !QCoreApplication::instance())
        return CertificateAnswer::Refuse;
    CertificateAnswer answer = CertificateAnswer::Refuse;
    // The question may come up after the window has been closed meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, &info, &answer] {
            if (!m_stopRequested)
                answer = CertificateQuestion::Ask(info);
        },
        Qt::BlockingQueuedConnection);
    return m_stopRequested ? CertificateAnswer::Refuse : answer;
}

namespace {

// What FreeRDP tells about a server certificate, as the question shows it.
CertificateInfo describeCertificate(const char *host, UINT16 port, const char *commonName, const char *subject,
                                    const char *issuer, const char *fingerprint, DWORD flags)
{
    CertificateInfo info;
    info.host = QString::fromUtf8(host);
    info.port = port;
    info.commonName = QString::fromUtf8(commonName);
    info.subject = QString::fromUtf8(subject);
    info.issuer = QString::fromUtf8(issuer);
    info.fingerprint = QString::fromUtf8(fingerprint);
    info.hostMismatch = (flags & VERIFY_CERT_FLAG_MISMATCH) != 0;
    return info;
}

} // namespace

DWORD RdpSessionCore::verifyCertificate(freerdp *instance, const char *host, UINT16 port, const char *commonName,
                                        const char *subject, const char *issuer, const char *fingerprint, DWORD flags)
{
    const CertificateInfo info = describeCertificate(host, port, commonName, subject, issuer, fingerprint, flags);
    return DWORD(of(instance)->askOnUiThread(info));
}

DWORD RdpSessionCore::verifyChangedCertificate(freerdp *instance, const char *host, UINT16 port,
                                               const char *commonName, const char *subject, const char *issuer,
                                               const char *fingerprint, const char *oldSubject, const char *oldIssuer,
                                               const char *oldFingerprint, DWORD flags)
{
    CertificateInfo info = describeCertificate(host, port, commonName, subject, issuer, fingerprint, flags);
    info.changed = true;
    info.oldSubject = QString::fromUtf8(oldSubject);
    info.oldIssuer = QString::fromUtf8(oldIssuer);
    info.oldFingerprint = QString::fromUtf8(oldFingerprint);
    return DWORD(of(instance)->askOnUiThread(info));
}

// --- drawing -----------------------------------------------------------------

void RdpSessionCore::resetImage(int width, int height)
{
    {
        std::lock_guard lock(imageMutex);
        image = QImage(width, height, QImage::Format_RGB32);
        image.fill(Qt::black);
        m_dirty = QRegion(0, 0, width, height);
    }
    const QSize size(width, height);
    post([size](RdpSession *owner) { emit owner->DesktopResized(size); });
    postFrame();
}

BOOL RdpSessionCore::beginPaint(rdpContext *context)
{
    HGDI_WND hwnd = context->gdi->primary->hdc->hwnd;
    hwnd->invalid->null = TRUE;
    hwnd->ninvalid = 0;
    return TRUE;
}

BOOL RdpSessionCore::endPaint(rdpContext *context)
{
    rdpGdi *gdi = context->gdi;
    HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    if (hwnd->invalid->null)
        return TRUE;
    of(context)->copyDirty(gdi);
    hwnd->invalid->null = TRUE;
    hwnd->ninvalid = 0;
    return TRUE;
}

void RdpSessionCore::copyDirty(rdpGdi *gdi)
{
    HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    const int count = hwnd->ninvalid > 0 ? hwnd->ninvalid : 1;
    const HGDI_RGN regions = hwnd->ninvalid > 0 ? hwnd->cinvalid : hwnd->invalid;
    {
        std::lock_guard lock(imageMutex);
        const QRect bounds = image.rect();
        for (int index = 0; index < count; ++index) {
            const QRect rect = QRect(regions[index].x, regions[index].y, regions[index].w, regions[index].h) & bounds;
            if (rect.isEmpty())
                continue;
            const int bytes = rect.width() * 4;
            for (int row = rect.top(); row <= rect.bottom(); ++row)
                std::memcpy(image.scanLine(row) + rect.left() * 4,
                            gdi->primary_buffer + size_t(row) * gdi->stride + size_t(rect.left()) * 4, size_t(bytes));
            m_dirty += rect;
        }
    }
    postFrame();
}

// One repaint request is in flight at a time; later changes join its region.
void RdpSessionCore::postFrame()
{
    {
        std::lock_guard lock(imageMutex);
        if (m_framePosted || m_dirty.isEmpty())
            return;
        m_framePosted = true;
    }
    std::weak_ptr<RdpSessionCore> weak = weak_from_this();
    post([weak](RdpSession *owner) {
        auto core = weak.lock();
        if (!core)
            return;
        QRegion dirty;
        {
            std::lock_guard lock(core->imageMutex);
            dirty.swap(core->m_dirty);
            core->m_framePosted = false;
        }
        emit owner->FrameChanged(dirty);
    });
}

BOOL RdpSessionCore::desktopResize(rdpContext *context)
{
    rdpSettings *settings = context->settings;
    const UINT32 width = freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth);
    const UINT32 height = freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight);
    if (!gdi_resize(context->gdi, width, height))
        return FALSE;
    of(context)->resetImage(int(width), int(height));
    return TRUE;
}

void RdpSessionCore::channelConnected(void *context, ChannelConnectedEventArgs *e)
{
    auto *rdp = static_cast<rdpContext *>(context);
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0)
        gdi_graphics_pipeline_init(rdp->gdi, static_cast<RdpgfxClientContext *>(e->pInterface));
    else if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0)
        of(rdp)->clipboard.Attach(e->pInterface);
}

void RdpSessionCore::channelDisconnected(void *context, ChannelDisconnectedEventArgs *e)
{
    auto *rdp = static_cast<rdpContext *>(context);
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0)
        gdi_graphics_pipeline_uninit(rdp->gdi, static_cast<RdpgfxClientContext *>(e->pInterface));
    else if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0)
        of(rdp)->clipboard.Detach();
}

// --- pointer -------------------------------------------------------------------

BOOL RdpSessionCore::pointerNew(rdpContext *context, rdpPointer *pointer)
{
    auto *shape = reinterpret_cast<SessionPointer *>(pointer);
    auto image = std::make_unique<QImage>(int(pointer->width), int(pointer->height), QImage::Format_ARGB32);
    if (image->isNull())
        return FALSE;
    if (!freerdp_image_copy_from_pointer_data(image->bits(), PIXEL_FORMAT_BGRA32, UINT32(image->bytesPerLine()), 0, 0,
                                              pointer->width, pointer->height, pointer->xorMaskData,
                                              pointer->lengthXorMask, pointer->andMaskData, pointer->lengthAndMask,
                                              pointer->xorBpp, &context->gdi->palette))
        return FALSE;
    shape->image = image.release();
    return TRUE;
}

void RdpSessionCore::pointerFree(rdpContext *, rdpPointer *pointer)
{
    auto *shape = reinterpret_cast<SessionPointer *>(pointer);
    delete shape->image;
    shape->image = nullptr;
}

BOOL RdpSessionCore::pointerSet(rdpContext *context, const rdpPointer *pointer)
{
    const auto *shape = reinterpret_cast<const SessionPointer *>(pointer);
    if (!shape->image)
        return TRUE;
    const QImage image = shape->image->copy();
    const QPoint hotSpot(int(pointer->xPos), int(pointer->yPos));
    of(context)->post([image, hotSpot](RdpSession *owner) {
        emit owner->CursorChanged(QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y()));
    });
    return TRUE;
}

BOOL RdpSessionCore::pointerSetNull(rdpContext *context)
{
    of(context)->post([](RdpSession *owner) { emit owner->CursorChanged(QCursor(Qt::BlankCursor)); });
    return TRUE;
}

BOOL RdpSessionCore::pointerSetDefault(rdpContext *context)
{
    of(context)->post([](RdpSession *owner) { emit owner->CursorChanged(QCursor(Qt::ArrowCursor)); });
    return TRUE;
}

// --- RdpSession ------------------------------------------------------------------

RdpSession::RdpSession(QObject *parent) : QObject(parent), m_core(std::make_shared<RdpSessionCore>(this)) {}

RdpSession::~RdpSession()
{
    m_core->detachOwner();
    m_core->requestStop();
}

void RdpSession::Start(RdpConnectionSettings settings)
{
    if (state() != State::NotConnected)
        throw TarvixError(QStringLiteral("The session has already been started"));
    m_core->clipboard.Enable(settings.redirectClipboard, this);
    ++liveWorkers;
    std::shared_ptr<RdpSessionCore> core = m_core;
    std::thread worker([core, settings = std::move(settings)]() mutable {
        core->run(std::move(settings));
        --liveWorkers;
    });
    worker.detach();
    // The worker wiped its own copy; the caller's may still be in a moved-from QString.
}

void RdpSession::Disconnect() { m_core->requestStop(); }

RdpSession::State RdpSession::state() const { return m_core->state(); }

void RdpSession::Paint(QPainter &painter, const QRegion &region) const
{
    std::lock_guard lock(m_core->imageMutex);
    for (const QRect &rect : region)
        painter.drawImage(rect, m_core->image, rect);
}

QImage RdpSession::FrameCopy() const
{
    std::lock_guard lock(m_core->imageMutex);
    return m_core->image.copy();
}

QSize RdpSession::DesktopSize() const
{
    std::lock_guard lock(m_core->imageMutex);
    return m_core->image.size();
}

void RdpSession::SendScancode(bool down, quint32 rdpScancode)
{
    m_core->queueInput({InputItem::Scancode, down, rdpScancode});
}

void RdpSession::SendUnicode(bool down, quint16 codeUnit)
{
    m_core->queueInput({InputItem::Unicode, down, codeUnit});
}

namespace {
quint16 clampCoordinate(int value) { return quint16(std::clamp(value, 0, 0xFFFF)); }
} // namespace

void RdpSession::SendMouseMove(int x, int y)
{
    m_core->queueInput({InputItem::Mouse, false, 0, PTR_FLAGS_MOVE, clampCoordinate(x), clampCoordinate(y)});
}

void RdpSession::SendMouseButton(MouseButton button, bool down, int x, int y)
{
    InputItem item{InputItem::Mouse, down, 0, 0, clampCoordinate(x), clampCoordinate(y)};
    switch (button) {
    case MouseButton::Left: item.flags = PTR_FLAGS_BUTTON1; break;
    case MouseButton::Right: item.flags = PTR_FLAGS_BUTTON2; break;
    case MouseButton::Middle: item.flags = PTR_FLAGS_BUTTON3; break;
    case MouseButton::Back:
        item.kind = InputItem::ExtendedMouse;
        item.flags = PTR_XFLAGS_BUTTON1;
        break;
    case MouseButton::Forward:
        item.kind = InputItem::ExtendedMouse;
        item.flags = PTR_XFLAGS_BUTTON2;
        break;
    }
    if (down)
        item.flags |= item.kind == InputItem::ExtendedMouse ? PTR_XFLAGS_DOWN : PTR_FLAGS_DOWN;
    m_core->queueInput(item);
}

void RdpSession::SendWheel(int delta, bool horizontal, int x, int y)
{
    // The wheel rotation travels as a 9-bit two's complement value.
    const int clamped = std::clamp(delta, -0xFF, 0xFF);
    quint16 flags = horizontal ? PTR_FLAGS_HWHEEL : PTR_FLAGS_WHEEL;
    if (clamped < 0)
        flags |= PTR_FLAGS_WHEEL_NEGATIVE | quint16((0x200 + clamped) & WheelRotationMask);
    else
        flags |= quint16(clamped & WheelRotationMask);
    m_core->queueInput({InputItem::Mouse, false, 0, flags, clampCoordinate(x), clampCoordinate(y)});
}

void RdpSession::SendFocusIn(quint16 lockStates)
{
    m_core->queueInput({InputItem::FocusIn, false, lockStates});
}

int RdpSession::LiveWorkers() { return liveWorkers.load(); }

bool RdpSession::WaitForWorkers(int msecs)
{
    QElapsedTimer timer;
    timer.start();
    while (liveWorkers.load() > 0 && timer.elapsed() < msecs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return liveWorkers.load() == 0;
}

bool RdpSession::RequestDesktopSize(const QSize &size, int scalePercent)
{
    Q_UNUSED(size);
    Q_UNUSED(scalePercent);
    return false;
}

bool RdpSession::CanResizeDesktop() const { return false; }

bool RdpSession::WaitingForUser() const { return false; }
