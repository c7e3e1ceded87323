#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What a file dialog is asked to show.
struct FileDialogRequest {
    // OpenMany: one or more existing files (ChooseMany); Folder: an existing folder.
    enum Kind { Open, Save, OpenMany, Folder };
    Kind kind = Open;
    QString title;         // empty: the dialog's own title
    QString directory;     // initial folder; empty: wherever the platform puts it
    QString fileName;      // proposed file name
    QString defaultSuffix; // added to a typed name without one ("bak")
    QStringList nameFilters; // "*.bak (*.bak)"; empty: no filter
};

// The file dialogs of the transfer commands.
class FileDialogs {
public:
    // The chosen path, or an empty string when the user cancelled.
    static QString Choose(QWidget *parent, const FileDialogRequest &request);
    // The chosen paths; empty when the user cancelled. A scripted answer is
    // one queued name holding the paths separated by line feeds.
    static QStringList ChooseMany(QWidget *parent, const FileDialogRequest &request);
};

// Test seam: while scripted, no dialog is shown; each request is recorded
// and answered with the next queued file name (an empty name, or none
// queued, cancels).
class FileDialogScript {
public:
    static void Start(const QStringList &fileNames = {});
    static void Stop();
    static bool Active();
    static void QueueFileNames(const QStringList &fileNames);
    static QList<FileDialogRequest> TakeShown();
};
