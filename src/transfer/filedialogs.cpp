#include "transfer/filedialogs.h"

#include <QFileDialog>

namespace {

struct Script {
    bool active = false;
    QStringList fileNames;
    QList<FileDialogRequest> shown;
};

Script &script()
{
    static Script s;
    return s;
}

QString answerFromScript(const FileDialogRequest &request)
{
    Script &s = script();
    s.shown.append(request);
    return s.fileNames.isEmpty() ? QString() : s.fileNames.takeFirst();
}

} // namespace

QString FileDialogs::Choose(QWidget *parent, const FileDialogRequest &request)
{
    if (FileDialogScript::Active())
        return answerFromScript(request);
    QFileDialog dialog(parent, request.title, request.directory);
    const bool saving = request.kind == FileDialogRequest::Save;
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.nameFilters.isEmpty())
        dialog.setNameFilters(request.nameFilters);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void FileDialogScript::Start(const QStringList &fileNames)
{
    script() = Script{true, fileNames, {}};
}

void FileDialogScript::Stop() { script() = Script{}; }

bool FileDialogScript::Active() { return script().active; }

void FileDialogScript::QueueFileNames(const QStringList &fileNames) { script().fileNames += fileNames; }

QList<FileDialogRequest> FileDialogScript::TakeShown()
{
    QList<FileDialogRequest> shown = script().shown;
    script().shown.clear();
    return shown;
}
