#pragma once

#include <QByteArray>
#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Sets, changes or removes the master password, or confirms the current one
// (before it is remembered on this computer). Child widgets: edtCurrent
// (change, remove, confirm), edtNew and edtConfirm (set, change),
// lblProblem, btnOK, btnCancel.
//
// OK stays in the dialog, saying why, while the current password does not
// match, the new one is empty or its two entries differ.
class TfrmMasterPassword : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Set, Change, Remove, Confirm };
    // Whether password is the master password now in use.
    using Matches = std::function<bool(const QByteArray &password)>;

    TfrmMasterPassword(QWidget *owner, Mode mode, Matches currentMatches = {});
    ~TfrmMasterPassword() override;

    // Set, change: the new password; remove, confirm: the current one. As
    // UTF-8; the dialog keeps no copy. The caller wipes it.
    QByteArray TakePassword();

public slots:
    void accept() override;

private:
    void refuse(QLineEdit *field, const QString &problem);

    Mode m_mode;
    Matches m_currentMatches;
    QByteArray m_password;
    QLineEdit *edtCurrent = nullptr;
    QLineEdit *edtNew = nullptr;
    QLineEdit *edtConfirm = nullptr;
    QLabel *lblProblem = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};
