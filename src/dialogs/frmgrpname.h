#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for a folder's name; ShowFolderNameDialog (editordialogs.h) is the
// entry point. Child widgets: lbl1, edtName, btnOK, btnCancel.
class TfrmGrpName : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGrpName(QWidget *owner = nullptr);

    // Rename mode: caption "修改" and the current name, all selected, so
    // that typing replaces it at once.
    void FillForRename(const QString &name);
    // The name as typed, blanks included.
    QString FolderName() const;

private:
    QLineEdit *edtName = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};
