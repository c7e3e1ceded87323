#include "dialogs/dialogkeys.h"

#include <QDialog>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

namespace {

void pressOn(QDialog *dialog, const QKeySequence &key, QPushButton *button)
{
    auto *shortcut = new QShortcut(key, dialog);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled())
            button->click();
    });
}

} // namespace

void InstallOkCancelKeys(QDialog *dialog, QPushButton *ok, QPushButton *cancel)
{
    pressOn(dialog, QKeySequence(Qt::Key_Return), ok);
    pressOn(dialog, QKeySequence(Qt::Key_Enter), ok);
    pressOn(dialog, QKeySequence(Qt::Key_Escape), cancel);
}

void MakeFixedDialog(QDialog *dialog, QSize clientArea)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint);
    dialog->setFixedSize(dialog->sizeHint().expandedTo(clientArea));
}
