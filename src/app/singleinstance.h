#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One program per user and data folder: two windows over one SvrDB.json
// would be two writers. The first start listens on a local socket; a
// later start finds it, asks it to come forward and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket name for this user and data folder.
    static QString ServerName(const QString &appDir);

    explicit SingleInstance(const QString &appDir, QObject *parent = nullptr);

    // True when another instance answered and was asked to come forward
    // (and to open filesToOpen, absolute paths); false when this one is now
    // the instance that listens.
    bool AskRunningInstance(const QStringList &filesToOpen = {});

signals:
    // A later start asked this instance to bring its window forward.
    void ActivationRequested();
    // A later start was given this file to open.
    void OpenFileRequested(const QString &path);

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};

class QWidget;
// Shows, restores from minimised, raises and activates window.
void BringForward(QWidget *window);
