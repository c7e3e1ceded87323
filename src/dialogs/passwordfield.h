#pragma once

#include <QString>

class QLineEdit;

// A password field of an editor: clear text inside the dialog only, the
// scrambled form of EncryptPassword in the document.
class StoredPasswordField {
public:
    explicit StoredPasswordField(QLineEdit *field);

    // Shows the clear text of a stored (scrambled) password. A stored text
    // that does not unscramble leaves the field empty with a note, so the
    // user can type the password again instead of being locked out.
    void Show(const QString &stored);
    // What to store: the scrambled field text; a damaged stored text that
    // the user did not replace is kept as it was.
    QString ToStore() const;

    // Stored passwords keep only the low byte of each character, so a
    // password with other characters would be saved as a different one
    // and the log-on would fail later without a clue. Shows why, puts the
    // focus into the field and returns true when the text cannot be stored.
    bool RefuseUnstorableText() const;

private:
    QLineEdit *m_field;
    bool m_storedIsDamaged = false;
    QString m_damagedStored;
};

// Whether every character survives the scrambled form.
bool PasswordCanBeStored(const QString &password);
