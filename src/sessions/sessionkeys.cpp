#include "sessions/sessionkeys.h"

#include <freerdp/scancode.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <X11/XKBlib.h>
#endif

#include <algorithm>
#include <utility>

quint32 SessionKeys::HostKey() { return RDP_SCANCODE_RCONTROL; }

void SessionKeys::Pressed(quint32 scancode)
{
    const bool held = std::find(m_held.begin(), m_held.end(), scancode) != m_held.end();
    if (scancode == HostKey()) {
        // Auto-repeat of a held host key keeps it alone.
        if (!held)
            m_hostKeyAlone = m_held.empty();
    } else {
        m_hostKeyAlone = false;
    }
    if (!held)
        m_held.push_back(scancode);
}

bool SessionKeys::Released(quint32 scancode)
{
    m_held.erase(std::remove(m_held.begin(), m_held.end(), scancode), m_held.end());
    if (scancode != HostKey())
        return false;
    const bool alone = m_hostKeyAlone;
    m_hostKeyAlone = false;
    return alone;
}

std::vector<quint32> SessionKeys::TakeHeld()
{
    m_hostKeyAlone = false;
    return std::exchange(m_held, {});
}

std::optional<quint16> LocalLockKeyStates()
{
#if QT_CONFIG(xcb)
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    // Indicators by name: which modifier carries Num Lock differs between keymaps.
    const std::pair<const char *, quint16> indicators[] = {{"Scroll Lock", 1}, {"Num Lock", 2}, {"Caps Lock", 4}};
    quint16 states = 0;
    for (const auto &[name, bit] : indicators) {
        Bool on = False;
        const Atom atom = XInternAtom(display, name, True);
        if (atom != None && XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr) && on)
            states |= bit;
    }
    return states;
#else
    return std::nullopt;
#endif
}
