#pragma once

#include <QtGlobal>

// RDP scancodes (set 1; bit 8 marks an extended key) for keys.
namespace RdpKeyMap {
// From the X11 key code that Qt reports as the native scan code under xcb;
// 0 when the key has no scancode.
quint32 FromX11KeyCode(quint32 keyCode);
// From a Qt::Key, for platforms that report no native scan code; 0 when
// the key is not on the table (the caller then sends its text as Unicode).
quint32 FromQtKey(int key);
} // namespace RdpKeyMap
