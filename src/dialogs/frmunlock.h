#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the master password of a protected file: the database at start,
// or a sealed backup that is restored or imported. Child widgets: lblPrompt,
// edtPassword, lblProblem, chkRemember (only when remembering is offered),
// btnOK, btnCancel.
//
// With a check, the dialog tries each typed password itself and stays open
// after a wrong one, saying why and how many tries are left; after the last
// try it closes with OutOfTries. Without one it closes on OK and the caller
// takes the password.
class TfrmUnlock : public QDialog {
    Q_OBJECT
public:
    // The exec() result after the last try failed.
    static constexpr int OutOfTries = 2;

    // Returns an empty string when password opens the file, else why not
    // (for the user). remember is the state of chkRemember. The password is
    // wiped after the call.
    using Check = std::function<QString(const QByteArray &password, bool remember)>;

    TfrmUnlock(QWidget *owner, const QString &fileName, bool offerRemember);
    // Closes the dialog after tries failed attempts.
    void SetCheck(Check check, int tries);
    void SetRemember(bool remember);
    bool Remember() const;
    // The failure of an earlier attempt, shown under the field.
    void ShowProblem(const QString &problem);
    // The typed password as UTF-8; the field is emptied. The caller wipes it.
    QByteArray TakePassword();

public slots:
    void accept() override;

private:
    Check m_check;
    int m_triesLeft = 0;
    QLabel *lblPrompt = nullptr;
    QLineEdit *edtPassword = nullptr;
    QLabel *lblProblem = nullptr;
    QCheckBox *chkRemember = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};

// The program's way to ask for the password of a sealed backup (restore,
// import): a TfrmUnlock owned by owner. The same signature as PasswordPrompt
// of the database layer; nullopt when the user cancelled.
std::function<std::optional<QByteArray>(const QString &fileName, const QString &error)>
BackupPasswordPrompt(QWidget *owner);
