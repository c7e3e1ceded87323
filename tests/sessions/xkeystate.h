#pragma once

#include <QString>

struct _XDisplay;

// Whether a key is down on an X display, as the X server itself knows it:
// what a remote session's key events have left pressed there.
class XKeyState {
public:
    explicit XKeyState(const QString &display);
    ~XKeyState();
    XKeyState(const XKeyState &) = delete;
    XKeyState &operator=(const XKeyState &) = delete;

    bool ok() const { return m_display != nullptr; }
    bool Down(unsigned keyCode) const;

private:
    _XDisplay *m_display;
};
