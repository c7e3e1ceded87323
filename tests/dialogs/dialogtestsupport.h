#pragma once

#include "database/jsonvalue.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Runs drive on the modal dialog that the next call opens, inside its
// event loop, so the real exec() path is taken. A dialog that drive leaves
// open is a failure and is cancelled, so a broken test never hangs.
void WhenDialogShown(std::function<void(QDialog *dialog)> drive);

// The named child widget of the given type; a failure when missing.
template <class W>
W *Child(QWidget *parent, const char *name)
{
    W *widget = parent->findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << "no child " << name;
    return widget;
}

// Types text into the named line edit after clearing it, and leaves the
// focus there.
void TypeInto(QWidget *parent, const char *name, const QString &text);
// Presses a key on the focused widget of the dialog (the dialog itself
// when nothing has focus), the way a user would.
void PressKey(QDialog *dialog, int key);

std::unique_ptr<JsonValue> ParseJson(const char *json);
// Member names of an object, in stored order.
QStringList MemberNames(const JsonValue &object);

// Answers every message box silently and records it.
class ScriptedBoxes {
public:
    ScriptedBoxes();
    ~ScriptedBoxes();
    // The texts of the boxes shown since the last call.
    QStringList TakeTexts();
};
