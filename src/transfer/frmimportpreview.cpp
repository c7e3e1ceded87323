#include "transfer/frmimportpreview.h"

#include "transfer/importplan.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString noteOf(const PlannedServer &server)
{
    QStringList notes;
    if (server.duplicate)
        notes.append(QStringLiteral("已存在"));
    if (server.passwordLeftOut)
        notes.append(QStringLiteral("无密码"));
    return notes.join(QStringLiteral("，"));
}

} // namespace

TfrmImportPreview::TfrmImportPreview(ImportPlan &plan, const JsonValue &document, QWidget *owner)
    : QDialog(owner), m_plan(plan), m_folders(plan.Folders(document))
{
    setObjectName(QStringLiteral("frmImportPreview"));
    setWindowTitle(QStringLiteral("导入预览 - %1").arg(plan.format));
    resize(640, 520);

    lblSummary = new QLabel;
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);

    tvPreview = new QTreeWidget;
    tvPreview->setObjectName(QStringLiteral("tvPreview"));
    tvPreview->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("地址"), QStringLiteral("说明")});
    tvPreview->setUniformRowHeights(true);
    tvPreview->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    lstProblems = new QListWidget;
    lstProblems->setObjectName(QStringLiteral("lstProblems"));
    lstProblems->setMaximumHeight(120);

    btnImport = new QPushButton(QStringLiteral("导入"));
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnImport->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnImport, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnImport);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    layout->addWidget(tvPreview, 1);
    layout->addWidget(new QLabel(QStringLiteral("无法导入的内容：")));
    layout->addWidget(lstProblems);
    layout->addLayout(buttons);

    fill();
    connect(tvPreview, &QTreeWidget::itemChanged, this, &TfrmImportPreview::itemChanged);
    refresh();
}

void TfrmImportPreview::fill()
{
    QList<QTreeWidgetItem *> top;
    for (const PlannedFolder &folder : m_folders) {
        auto *folderItem = new QTreeWidgetItem;
        if (folder.title.isEmpty())
            folderItem->setText(0, QStringLiteral("(不在文件夹中)"));
        else
            folderItem->setText(0, folder.title);
        folderItem->setText(1, QStringLiteral("%1 台服务器").arg(folder.servers.size()));
        folderItem->setText(2, folder.title.isEmpty() ? QString()
                                                      : (folder.exists ? QStringLiteral("已有文件夹")
                                                                       : QStringLiteral("新文件夹")));
        // Ticking a folder ticks all its servers, duplicates included.
        folderItem->setFlags(folderItem->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        int taken = 0;
        for (int index : folder.servers) {
            const PlannedServer &server = m_plan.servers[std::size_t(index)];
            taken += server.take ? 1 : 0;
            auto *serverItem = new QTreeWidgetItem(folderItem);
            serverItem->setText(0, server.title.isEmpty() ? server.host : server.title);
            serverItem->setText(1, server.Address());
            serverItem->setText(2, noteOf(server));
            serverItem->setToolTip(0, server.sourceFile);
            serverItem->setData(0, ServerIndexRole, index);
            serverItem->setFlags(serverItem->flags() | Qt::ItemIsUserCheckable);
            serverItem->setCheckState(0, server.take ? Qt::Checked : Qt::Unchecked);
        }
        folderItem->setCheckState(0, taken == 0                             ? Qt::Unchecked
                                     : taken == int(folder.servers.size()) ? Qt::Checked
                                                                           : Qt::PartiallyChecked);
        top.append(folderItem);
    }
    tvPreview->addTopLevelItems(top);
    tvPreview->expandAll();
    for (const ImportProblem &problem : m_plan.problems)
        lstProblems->addItem(problem.Text());
    if (m_plan.problems.empty())
        lstProblems->addItem(QStringLiteral("(无)"));
}

void TfrmImportPreview::itemChanged(QTreeWidgetItem *item, int column)
{
    if (column != 0)
        return;
    const QVariant index = item->data(0, ServerIndexRole);
    if (!index.isValid())
        return;
    m_plan.servers[std::size_t(index.toInt())].take = item->checkState(0) == Qt::Checked;
    refresh();
}

QString TfrmImportPreview::SummaryText(const ImportPlan &plan, const std::vector<PlannedFolder> &folders)
{
    int newFolders = 0;
    int taken = 0;
    int skipped = 0;
    int withoutPassword = 0;
    for (const PlannedFolder &folder : folders) {
        bool any = false;
        for (int index : folder.servers) {
            const PlannedServer &server = plan.servers[std::size_t(index)];
            if (!server.take) {
                ++skipped;
                continue;
            }
            any = true;
            ++taken;
            withoutPassword += server.passwordLeftOut ? 1 : 0;
        }
        if (any && !folder.exists)
            ++newFolders;
    }
    return QStringLiteral("将添加 %1 个文件夹、%2 台服务器；跳过 %3 台（已存在的服务器勾选后才导入）；"
                          "%4 台没有密码；%5 项无法读取。")
        .arg(newFolders)
        .arg(taken)
        .arg(skipped)
        .arg(withoutPassword)
        .arg(plan.problems.size());
}

void TfrmImportPreview::refresh()
{
    lblSummary->setText(SummaryText(m_plan, m_folders));
    btnImport->setEnabled(
        std::any_of(m_plan.servers.begin(), m_plan.servers.end(), [](const PlannedServer &s) { return s.take; }));
}

bool ShowImportPreview(QWidget *owner, ImportPlan &plan, const JsonValue &document)
{
    TfrmImportPreview dialog(plan, document, owner);
    return dialog.exec() == QDialog::Accepted;
}
