#pragma once

#include "transfer/importreaders.h"

#include <QList>
#include <QObject>

class DatabaseStore;
class QAction;
class QWidget;
class TreeNodeAccess;

// The main window's commands that import another program's connections:
// a file (or folder) dialog, the preview, then one write. The new folders
// and servers get their tree nodes at once; nothing asks for a restart.
// User-interface thread only.
class ImportFromActions : public QObject {
    Q_OBJECT
public:
    // mainWindow: owner of the dialogs; store and tree must outlive this object.
    ImportFromActions(QWidget *mainWindow, DatabaseStore &store, TreeNodeAccess &tree);

    // One action per format, for the main window's menu: actImportRemmina,
    // actImportMRemoteNG, actImportRDCMan, actImportRdpFiles.
    const QList<QAction *> &Actions() const { return m_actions; }

    // Asks for the source (a folder for Remmina, one or more files for .rdp,
    // one file otherwise) and imports it.
    void ImportFrom(ImportFormat format);
    // Reads paths, shows the preview and, when confirmed, adds what is
    // ticked and saves once. Returns whether anything was written. Cancel
    // leaves document, tree and file as they were.
    bool ImportPaths(ImportFormat format, const QStringList &paths);

private:
    QWidget *m_mainWindow;
    DatabaseStore &m_store;
    TreeNodeAccess &m_tree;
    QList<QAction *> m_actions;
};
