#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Watches SvrDB.json for changes made by other processes and reports them
// once they settle. The folder is watched as well: a save by rename puts a
// new file in place, and the watch on the old one ends with it. Our own
// saves are reported too; the store's stamp tells them apart. Lives on the
// GUI thread.
class StoreWatch : public QObject {
    Q_OBJECT
public:
    // settleMs: quiet time after the last event before Changed is emitted.
    explicit StoreWatch(const QString &dataFilePath, int settleMs = 100, QObject *parent = nullptr);

signals:
    void Changed();

private:
    void noteEvent();

    QString m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
