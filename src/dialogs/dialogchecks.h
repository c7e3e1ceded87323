#pragma once

#include <QString>

class QLineEdit;

// Stored passwords keep only the low byte of each character, so a password
// with other characters would be saved as a different password and the
// log-on would fail later without a clue. Shows why, puts the focus into
// the field and returns true when the field's text cannot be stored.
bool RefusePasswordThatCannotBeStored(QLineEdit *passwordField);

// Whether every character survives the scrambled form.
bool PasswordCanBeStored(const QString &password);
