#pragma once

#include <QString>

// An advisory lock that every writer of SvrDB.json holds around its
// read-modify-write: the program around each save and each reload,
// tarvixctl around a whole command. It is an flock on the hidden file
// ".SvrDB.json.lock" beside the data file: the data file itself is replaced by rename at
// every save, so a lock on it would sit on a file that is gone.
//
// The lock is held per process and counted: a command that holds it can
// save through DatabaseStore, which takes it again, without waiting on
// itself. Only the GUI thread or a command's main thread takes it.
class StoreLock {
public:
    // Blocks until the lock on dataFilePath's lock file is held. When the
    // lock file cannot be made (a read-only folder) nothing is locked: a
    // writer there fails at its write anyway.
    explicit StoreLock(const QString &dataFilePath);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    static QString LockFilePath(const QString &dataFilePath);

private:
    QString m_lockPath;
};
