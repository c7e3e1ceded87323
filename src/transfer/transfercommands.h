#pragma once

#include "database/passwordprompt.h"

#include <QObject>

class DatabaseStore;
class JsonValue;
class QWidget;
class TreeNodeAccess;

// The main window's backup, restore, import and bulk import commands.
// Connect the window's actions to the slots:
//   actBackup     "Backup Connections"   -> actBackupExecute
//   actRestore    "Restore Connections"  -> actRestoreExecute
//   actImport     "Import Connections"   -> actImportExecute
//   actBulkImport (image 33)             -> actBulkImportExecute
// Everything runs on the user-interface thread; boxes go through TMsgTools
// and file dialogs through FileDialogs (both scriptable in tests).
//
// Backup writes the document in memory (sealed while the store is
// protected); restore and import ask for the password of a sealed file and
// do nothing when it is cancelled; restore writes only SvrDB.json and
// import only the document and the file (both ask for a restart); bulk
// import also adds the new servers' tree nodes. Each command writes the
// database at most once.
class TransferCommands : public QObject {
    Q_OBJECT
public:
    // mainWindow: owner of the dialogs; store and tree must outlive this object.
    TransferCommands(QWidget *mainWindow, DatabaseStore &store, TreeNodeAccess &tree);

    // Asks for the password of a sealed backup or database that is restored
    // or imported; a dialog owned by the main window unless replaced.
    PasswordPrompt AskPassword;

public slots:
    // Asks for a file in AppDir/bak (made when missing), proposing
    // "SvrDB.json.bak", and writes the backup there. No message on success.
    void actBackupExecute();
    // Asks for a backup file and replaces SvrDB.json with its database, once
    // it is known to hold one.
    void actRestoreExecute();
    // Asks for confirmation and a file (database JSON or backup) and merges it.
    void actImportExecute();
    // Opens the bulk import dialog on the import folder (made when missing);
    // after a change, adds the tree nodes that are missing and saves once.
    void actBulkImportExecute();

private:
    void addMissingNodes(JsonValue &connections, JsonValue &folder, int knownServers);

    QWidget *m_mainWindow;
    DatabaseStore &m_store;
    TreeNodeAccess &m_tree;
};
