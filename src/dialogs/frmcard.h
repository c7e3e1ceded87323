#pragma once

#include "dialogs/passwordfield.h"

#include <QDialog>

#include <memory>

class JsonValue;
class QLineEdit;
class QPushButton;

// The ID card editor; ShowIDCardEditor (editordialogs.h) is the entry
// point. Child widgets: edtName, edtDesc, edtUser, edtPassword, Label1,
// btnOK, btnCancel.
class TfrmCard : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCard(QWidget *owner = nullptr);

    // Edit mode: caption "修改", the card's members in the fields and the
    // name selected. Missing members read as empty.
    void FillFromItem(const JsonValue &item);
    // In new mode first a fresh "key"; then "title", "description", "user"
    // (as typed) and the scrambled "password".
    void StoreToItem(JsonValue &item) const;

    bool IsEditMode() const { return m_editMode; }

public slots:
    // Keeps the dialog open while the login name is blank.
    void accept() override;

private:
    bool m_editMode = false;
    QLineEdit *edtName = nullptr;
    QLineEdit *edtDesc = nullptr;
    QLineEdit *edtUser = nullptr;
    QLineEdit *edtPassword = nullptr;
    std::unique_ptr<StoredPasswordField> m_password;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};
