#pragma once

#include "tree/treedialogs.h"

#include <QObject>

class JsonValue;
class QAction;
class QWidget;
class TActionList;
class TSvrNode;
class TTreeBinding;

// The commands that create, change and delete folders, servers and ID cards
// from the tree. Each works on the selected node, opens its dialog, changes
// the document item in place, keeps the node in step and saves at once.
// A save that fails is shown in an error box; the change stays in memory.
class TTreeCommands : public QObject {
    Q_OBJECT
public:
    TTreeCommands(TTreeBinding &binding, QWidget *owner, TTreeDialogs dialogs);

    // Connects the commands' handlers to their actions, and the tree's
    // Delete key to the delete command that the menu offers for the
    // selection.
    void Wire(TActionList &actions);

    void actNewFolderExecute();
    void actNewConnectExecute();
    void actNewIDCardExecute();
    void actEditConnectExecute();
    void actEditFolderExecute();
    void actEditIDCardExecute();
    void actDelConnectExecute();
    void actDelFolderExecute();
    void actDelIDCardExecute();
    void actApplyIDCardExecute();

private:
    QAction *deleteCommandForSelection(TActionList &actions) const;
    JsonValue &document() const;
    JsonValue *section(const char *name) const;
    void refreshConnectionsCaption();
    // touchedKeys: as SaveDocument takes them.
    void saveAndReport(const QStringList &touchedKeys = {});

    TTreeBinding &m_binding;
    QWidget *m_owner;
    TTreeDialogs m_dialogs;
};
