#include "app/collaborators.h"

#include "app/actionlist.h"
#include "app/frmmain.h"
#include "database/databasestore.h"
#include "database/jsonvalue.h"
#include "dialogs/editordialogs.h"
#include "tree/savereport.h"

#include <QAction>

TCollaborators::TCollaborators(TfrmMain &window)
    : m_window(window)
{
    QObject::connect(window.Actions().actSetting, &QAction::triggered, &window, [this] { actSettingExecute(); });
}

TCollaborators::~TCollaborators() = default;

TTreeDialogs TCollaborators::EditorDialogs()
{
    TTreeDialogs dialogs;
    dialogs.ShowConnectionEditor = &ShowConnectionEditor;
    dialogs.ShowFolderNameDialog = &ShowFolderNameDialog;
    dialogs.ShowIDCardEditor = &ShowIDCardEditor;
    dialogs.ShowApplyIDCard = &ShowApplyIDCard;
    return dialogs;
}

void TCollaborators::actSettingExecute()
{
    JsonValue *document = m_window.FQJson();
    if (!document)
        return;
    if (!ShowGlobalSettings(&m_window, *document->ForcePath(u"PublicParam")))
        return;
    try {
        SaveDocument(m_window.Store());
    } catch (const SaveFailed &failure) {
        ReportSaveFailure(failure);
    }
}

void TCollaborators::FormShow() {}
