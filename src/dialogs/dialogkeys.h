#pragma once

#include <QSize>

class QDialog;
class QHBoxLayout;
class QPushButton;

// Enter anywhere in the dialog presses ok and Esc presses cancel, before
// the focused control sees the key, so that a focused check box, list or
// spin field does not swallow it. An open drop-down list is a window of
// its own and keeps Enter and Esc for itself.
void InstallOkCancelKeys(QDialog *dialog, QPushButton *ok, QPushButton *cancel);

// A fixed-size dialog with only the system menu (close) button: at least
// the given client area, grown where the fonts need more room.
void MakeFixedDialog(QDialog *dialog, QSize clientArea);

// The dialog's "确定" (default) and "取消" buttons, named btnOK and
// btnCancel and wired to accept and reject, in a right-aligned row.
QHBoxLayout *MakeOkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel);
