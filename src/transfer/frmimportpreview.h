#pragma once

#include "transfer/importplan.h"

#include <QDialog>

#include <vector>

class JsonValue;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The preview of an import from another program, before anything is
// written: the folders and servers that would be added (tvPreview, one
// check box per server; servers already there start unticked), what could
// not be read with file and line (lstProblems), and the counts (lblSummary).
// Ticking changes the plan's "take" at once; "导入" (btnImport) accepts,
// "取消" (btnCancel) rejects. The dialog writes nothing itself.
class TfrmImportPreview : public QDialog {
    Q_OBJECT
public:
    // Item data role of a server row: its index in the plan's servers.
    static constexpr int ServerIndexRole = Qt::UserRole + 1;

    TfrmImportPreview(ImportPlan &plan, const JsonValue &document, QWidget *owner = nullptr);

    // The summary line for the plan as it is ticked now.
    static QString SummaryText(const ImportPlan &plan, const std::vector<PlannedFolder> &folders);

    QTreeWidget *tvPreview = nullptr;
    QListWidget *lstProblems = nullptr;
    QLabel *lblSummary = nullptr;
    QPushButton *btnImport = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void fill();
    void itemChanged(QTreeWidgetItem *item, int column);
    void refresh();

    ImportPlan &m_plan;
    // Which folders are there already does not change while the dialog is up.
    std::vector<PlannedFolder> m_folders;
};

// Shows the preview modally; true when the user confirmed.
bool ShowImportPreview(QWidget *owner, ImportPlan &plan, const JsonValue &document);
