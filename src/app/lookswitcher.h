#pragma once

#include <QString>

// Switches the program between the platform's native look and our own
// light grey look (a style sheet over the whole application).
class TLookSwitcher {
public:
    // Starts with our own look.
    TLookSwitcher();
    void Toggle();
    void SetNativeStyle(bool native);
    bool NativeStyle() const { return m_native; }
    static QString LightGreyStyleSheet();

private:
    bool m_native = false;
};
