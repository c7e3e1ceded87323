#pragma once

#include <QDialog>

// The About box: program icon, product title, version.
class TfrmAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAboutBox(QWidget *parent = nullptr);
};
