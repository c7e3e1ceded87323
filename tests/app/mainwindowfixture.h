#pragma once

#include "app/frmmain.h"
#include "support/testsupport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class JsonValue;
class QDialog;
class TSvrNode;

// A main window over a database of our own, shown offscreen, with message
// boxes answered by script and ping threads switched off. The window's
// process end after an accepted close is recorded instead of run.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes SvrDB.json (when given) and opens the window over it.
    TfrmMain &Open(const QByteArray &svrDb = QByteArray());
    // The sample: ID card "admin"; folder A with web1, web2; folder B with
    // db1; the ungrouped server gw1.
    static QByteArray SampleDatabase();

    TSvrNode *Node(const QString &title) const;
    QString Caption(const QString &title) const;
    // Left press (with modifiers) or right press on a node, as the mouse does it.
    void Press(const QString &title, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void RightPress(const QString &title);

    // The stored file, and its document.
    QByteArray Stored() const { return m_dir.read(QStringLiteral("SvrDB.json")); }
    std::unique_ptr<JsonValue> StoredDocument() const;
    // Titles of the entries of a stored list ("Connections" or a folder title).
    QStringList StoredTitles(const QString &container) const;
    // Titles of a node's children in the tree.
    QStringList ChildTitles(const QString &nodeTitle) const;

    TempAppDir m_dir;
    std::unique_ptr<TfrmMain> m_window;
    bool m_processEnded = false;
    // The start pages load the embedded browser; only the test of them needs it.
    bool m_openStartPages = false;
};

// Runs act on the next modal dialog as soon as it is shown.
void WhenDialogShows(std::function<void(QDialog *dialog)> act);
// Types text into the named line edit of dialog.
void TypeInto(QDialog *dialog, const char *name, const QString &text);
