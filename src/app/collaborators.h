#pragma once

#include "tree/treedialogs.h"

class TfrmMain;

// The other subsystems' parts that the main window's commands use: the
// editor dialogs, session hosting, web pages, the monitor and the transfer
// commands. Made with the window, after its tree exists; wires each into
// the window's actions and hooks. A part that is not built leaves its
// commands present and harmless.
class TCollaborators {
public:
    explicit TCollaborators(TfrmMain &window);
    ~TCollaborators();

    static TTreeDialogs EditorDialogs();
    // The start pages, opened when the window is first shown.
    void FormShow();

private:
    void actSettingExecute();

    TfrmMain &m_window;
};
