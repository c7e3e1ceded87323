#include "sessions/rdpclipboard.h"

#include <freerdp/channels/cliprdr.h>
#include <freerdp/client/cliprdr.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QObject>

#include <vector>

namespace {
constexpr UINT32 UnicodeTextFormat = 13; // CF_UNICODETEXT

RdpClipboard *clipboardOf(CliprdrClientContext *context) { return static_cast<RdpClipboard *>(context->custom); }
} // namespace

void RdpClipboard::Enable(bool enabled, QObject *context)
{
    QClipboard *local = QGuiApplication::clipboard();
    {
        std::lock_guard lock(m_mutex);
        m_enabled = enabled;
        if (enabled && local)
            m_localText = local->text();
    }
    if (!enabled || !local)
        return;
    QObject::connect(local, &QClipboard::dataChanged, context, [this, local] { localTextChanged(local->text()); });
}

void RdpClipboard::localTextChanged(const QString &text)
{
    std::lock_guard lock(m_mutex);
    // Text we just received from the remote side need not go back there.
    if (text == m_localText || (!m_lastRemoteText.isNull() && text == m_lastRemoteText))
        return;
    m_localText = text;
    m_announcePending = true;
}

struct ClipboardCallbacks {
    static UINT monitorReady(CliprdrClientContext *context, const CLIPRDR_MONITOR_READY *)
    {
        CLIPRDR_GENERAL_CAPABILITY_SET general{};
        general.capabilitySetType = CB_CAPSTYPE_GENERAL;
        general.capabilitySetLength = 12;
        general.version = CB_CAPS_VERSION_2;
        general.generalFlags = CB_USE_LONG_FORMAT_NAMES;
        CLIPRDR_CAPABILITIES capabilities{};
        capabilities.cCapabilitiesSets = 1;
        capabilities.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET *>(&general);
        context->ClientCapabilities(context, &capabilities);
        RdpClipboard *clipboard = clipboardOf(context);
        std::lock_guard lock(clipboard->m_mutex);
        clipboard->m_ready = true;
        clipboard->announceLocalText();
        return CHANNEL_RC_OK;
    }

    static UINT serverFormatList(CliprdrClientContext *context, const CLIPRDR_FORMAT_LIST *list)
    {
        CLIPRDR_FORMAT_LIST_RESPONSE response{};
        response.msgType = CB_FORMAT_LIST_RESPONSE;
        response.msgFlags = CB_RESPONSE_OK;
        context->ClientFormatListResponse(context, &response);
        for (UINT32 index = 0; index < list->numFormats; ++index) {
            if (list->formats[index].formatId != UnicodeTextFormat)
                continue;
            CLIPRDR_FORMAT_DATA_REQUEST request{};
            request.msgType = CB_FORMAT_DATA_REQUEST;
            request.requestedFormatId = UnicodeTextFormat;
            return context->ClientFormatDataRequest(context, &request);
        }
        return CHANNEL_RC_OK;
    }

    static UINT serverFormatDataRequest(CliprdrClientContext *context, const CLIPRDR_FORMAT_DATA_REQUEST *request)
    {
        RdpClipboard *clipboard = clipboardOf(context);
        std::vector<char16_t> data;
        {
            std::lock_guard lock(clipboard->m_mutex);
            const QString &text = clipboard->m_localText;
            data.assign(reinterpret_cast<const char16_t *>(text.utf16()),
                        reinterpret_cast<const char16_t *>(text.utf16()) + text.size());
        }
        data.push_back(0);
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        response.msgType = CB_FORMAT_DATA_RESPONSE;
        if (request->requestedFormatId == UnicodeTextFormat) {
            response.msgFlags = CB_RESPONSE_OK;
            response.dataLen = UINT32(data.size() * sizeof(char16_t));
            response.requestedFormatData = reinterpret_cast<const BYTE *>(data.data());
        } else {
            response.msgFlags = CB_RESPONSE_FAIL;
        }
        return context->ClientFormatDataResponse(context, &response);
    }

    static UINT serverFormatDataResponse(CliprdrClientContext *context, const CLIPRDR_FORMAT_DATA_RESPONSE *response)
    {
        if (response->msgFlags != CB_RESPONSE_OK || !response->requestedFormatData)
            return CHANNEL_RC_OK;
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(response->requestedFormatData),
                                          qsizetype(response->dataLen / 2));
        const qsizetype end = text.indexOf(QChar(0));
        if (end >= 0)
            text.truncate(end);
        RdpClipboard *clipboard = clipboardOf(context);
        {
            std::lock_guard lock(clipboard->m_mutex);
            clipboard->m_lastRemoteText = text;
            clipboard->m_localText = text;
        }
        if (clipboard->m_poster)
            clipboard->m_poster([text] {
                if (QClipboard *local = QGuiApplication::clipboard())
                    local->setText(text);
            });
        return CHANNEL_RC_OK;
    }
};

void RdpClipboard::Attach(void *cliprdrContext)
{
    auto *context = static_cast<CliprdrClientContext *>(cliprdrContext);
    std::lock_guard lock(m_mutex);
    m_context = context;
    m_ready = false;
    context->custom = this;
    context->MonitorReady = ClipboardCallbacks::monitorReady;
    context->ServerFormatList = ClipboardCallbacks::serverFormatList;
    context->ServerFormatDataRequest = ClipboardCallbacks::serverFormatDataRequest;
    context->ServerFormatDataResponse = ClipboardCallbacks::serverFormatDataResponse;
}

void RdpClipboard::Detach()
{
    std::lock_guard lock(m_mutex);
    m_context = nullptr;
    m_ready = false;
}

void RdpClipboard::Flush()
{
    std::lock_guard lock(m_mutex);
    if (m_announcePending && m_ready)
        announceLocalText();
}

// Caller holds m_mutex.
void RdpClipboard::announceLocalText()
{
    auto *context = static_cast<CliprdrClientContext *>(m_context);
    m_announcePending = false;
    if (!context || !m_enabled)
        return;
    CLIPRDR_FORMAT format{};
    format.formatId = UnicodeTextFormat;
    CLIPRDR_FORMAT_LIST list{};
    list.msgType = CB_FORMAT_LIST;
    list.numFormats = m_localText.isEmpty() ? 0 : 1;
    list.formats = &format;
    context->ClientFormatList(context, &list);
}
