#include "monitor/frmping.h"

#include "ui/msgtools.h"
#include "common/tarvixerror.h"
#include "common/treenodeaccess.h"
#include "database/jsonvalue.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <atomic>

namespace {

std::atomic<int> g_msPerMinute{60000};
std::atomic<int> g_firstSweepDelayMs{1000};

// Enough workers that a sweep over a thousand silent servers waits a few
// rounds of retrytimes x 30 ms, not a thousand.
constexpr int CheckWorkers = 512;
constexpr int CheckWorkerStackBytes = 256 * 1024;

// Gives every cell of a row the colours of the row's status.
class StatusColorDelegate : public QStyledItemDelegate {
public:
    explicit StatusColorDelegate(TfrmPing *form)
        : QStyledItemDelegate(form), m_form(form)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto colors = m_form->lstSvrCustomDrawDataCell(index.row());
        option->palette.setColor(QPalette::Text, colors.text);
        option->palette.setColor(QPalette::HighlightedText, colors.text);
        option->palette.setColor(QPalette::Highlight, colors.background);
        option->backgroundBrush = colors.background;
    }

private:
    TfrmPing *m_form;
};

// The queues carry check records as TQueueObject pointers, so that
// FreeDataObject can destroy what is left in them.
TCheckRecord *popRecord(TBaseQueue &queue)
{
    return static_cast<TCheckRecord *>(static_cast<TQueueObject *>(queue.Pop()));
}

} // namespace

void TfrmPing::SetTimeScale(int msPerMinute, int firstSweepDelayMs)
{
    g_msPerMinute = msPerMinute;
    g_firstSweepDelayMs = firstSweepDelayMs;
}

TfrmPing *TfrmPing::ShowServerMonitor(QWidget *owner, const JsonValue *list, const JsonValue *params,
                                      const TreeNodeAccess *tree, OpenServerFunction openServer)
{
    auto *form = new TfrmPing(owner);
    form->ApplySettings(params);
    form->SetServerOpener(tree, std::move(openServer));
    form->AddRows(CollectMonitorRows(list));
    if (owner) {
        const QPoint centre = owner->frameGeometry().center();
        form->move(centre - QPoint(form->width() / 2, form->height() / 2));
    }
    form->show();
    return form;
}

TfrmPing::TfrmPing(QWidget *owner)
    : QWidget(owner, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("检查服务器是否在线"));
    setFont(QFont(QStringLiteral("Tahoma")));
    resize(748, 393);
    FormCreate();
}

void TfrmPing::FormCreate()
{
    FPing = std::make_unique<TPing>(); // throws when no ICMP socket can be opened
    FQueueData = std::make_unique<TBaseQueue>();
    FQueueDataMail = std::make_unique<TBaseQueue>();
    m_pool.setMaxThreadCount(CheckWorkers);
    m_pool.setStackSize(CheckWorkerStackBytes);

    m_lstSvr = new QTreeWidget(this);
    m_lstSvr->setObjectName(QStringLiteral("lstSvr"));
    m_lstSvr->setColumnCount(ColumnCount);
    m_lstSvr->setHeaderLabels({QString(), QStringLiteral("Server"), QStringLiteral("User"), QStringLiteral("Status"),
                               QStringLiteral("Description"), QString(), QString()});
    for (int hidden : {int(ColKey), int(ColTimeOut), int(ColEMail)})
        m_lstSvr->setColumnHidden(hidden, true);
    m_lstSvr->setRootIsDecorated(false);
    m_lstSvr->setUniformRowHeights(true);
    m_lstSvr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstSvr->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstSvr->header()->setSectionResizeMode(QHeaderView::Stretch);
    m_lstSvr->setItemDelegate(new StatusColorDelegate(this));
    m_lstSvr->setContextMenuPolicy(Qt::CustomContextMenu);
    m_lstSvr->setGeometry(rect());
    buildActions();

    m_firstSweep.setSingleShot(true);
    connect(&m_firstSweep, &QTimer::timeout, this, [this] {
        CheckAllServers();
        m_sweepTimer.start();
    });
    connect(&m_sweepTimer, &QTimer::timeout, this, &TfrmPing::CheckAllServers);
}

void TfrmPing::buildActions()
{
    m_actConnect = new QAction(QStringLiteral("&Connect"), this);
    m_actConnect->setObjectName(QStringLiteral("actConnect"));
    m_actConnect->setShortcut(Qt::Key_F3);
    m_actRefresh = new QAction(QStringLiteral("&Refresh"), this);
    m_actRefresh->setObjectName(QStringLiteral("actRefresh"));
    m_actRefresh->setShortcut(Qt::Key_F5);
    for (QAction *action : {m_actConnect, m_actRefresh})
        action->setShortcutContext(Qt::WindowShortcut);
    addAction(m_actConnect);
    addAction(m_actRefresh);
    connect(m_actConnect, &QAction::triggered, this, &TfrmPing::actConnectExecute);
    connect(m_actRefresh, &QAction::triggered, this, &TfrmPing::actRefreshExecute);

    m_pmLv = new QMenu(this);
    m_pmLv->setObjectName(QStringLiteral("pmLv"));
    m_pmLv->addAction(m_actConnect); // mniConnect
    m_pmLv->addSeparator()->setObjectName(QStringLiteral("mniN1"));
    m_pmLv->addAction(m_actRefresh); // mniRefresh
    connect(m_lstSvr, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_pmLv->popup(m_lstSvr->viewport()->mapToGlobal(at)); });
}

TfrmPing::~TfrmPing()
{
    // A window destroyed without closing still waits for its checks.
    FStopPing = true;
    FCanClose = true;
    m_pool.clear();
    m_pool.waitForDone();
    FPing.reset();
    FQueueData->FreeDataObject();
    FQueueDataMail->FreeDataObject();
}

void TfrmPing::ApplySettings(const JsonValue *params)
{
    m_settings = MonitorSettings::FromParams(params);
    try {
        m_relay = MailRelaySettings::FromParams(params);
        m_relayError.clear();
    } catch (const TarvixError &error) {
        m_relayError = error.message();
    }
}

void TfrmPing::AddRows(const std::vector<MonitorRow> &rows)
{
    m_lstSvr->setUpdatesEnabled(false);
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(rows.size()));
    for (const MonitorRow &row : rows) {
        items << new QTreeWidgetItem(QStringList{row.key, row.server, row.user, QString(), row.description,
                                                 row.sendmailtimeout, row.email});
    }
    m_lstSvr->addTopLevelItems(items);
    m_lstSvr->setUpdatesEnabled(true);
}

void TfrmPing::SetServerOpener(const TreeNodeAccess *tree, OpenServerFunction openServer)
{
    m_tree = tree;
    m_openServer = std::move(openServer);
}

int TfrmPing::SweepTimerIntervalMs() const { return m_sweepTimer.interval(); }

bool TfrmPing::MailerConnected() const { return m_mailer && m_mailer->Connected(); }

void TfrmPing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_lstSvr->setGeometry(rect());
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_sweepTimer.setInterval(m_settings.SweepIntervalMinutes() * g_msPerMinute);
    m_firstSweep.start(g_firstSweepDelayMs);
}

void TfrmPing::closeEvent(QCloseEvent *event)
{
    FStopPing = true;
    FCanClose = true;
    m_firstSweep.stop();
    m_sweepTimer.stop();
    hide();
    m_pool.clear();
    m_pool.waitForDone();
    event->accept();
}

void TfrmPing::CheckAllServers()
{
    for (int i = 0; i < m_lstSvr->topLevelItemCount(); ++i) {
        auto *record = new TCheckRecord;
        record->index = i;
        record->server = m_lstSvr->topLevelItem(i)->text(ColServer);
        m_pool.start([this, record] { CheckServer(record); });
    }
}

// Worker thread: touches only its record, FPing, the two flags it reads and
// the queues.
void TfrmPing::CheckServer(TCheckRecord *record)
{
    try {
        bool mailAlert = false;
        if (!FStopPing) {
            record->status = CheckServerStatus(record->server, m_settings.FRetryTimes, MonitorEchoAttempt(*FPing), mailAlert);
        } else {
            record->status = OfflineStatus;
        }
        if (mailAlert) {
            FQueueDataMail->Push(static_cast<TQueueObject *>(new TCheckRecord(*record)));
            QCoreApplication::postEvent(this, new QEvent(WM_PING_ALERT));
        }
    } catch (...) {
        record->status = OfflineStatus;
    }
    FQueueData->Push(static_cast<TQueueObject *>(record));
    QCoreApplication::postEvent(this, new QEvent(WM_PING_RESULT));
}

bool TfrmPing::event(QEvent *event)
{
    if (event->type() == WM_PING_RESULT) {
        WMPingResult();
        return true;
    }
    if (event->type() == WM_PING_ALERT) {
        WMPingAlert();
        return true;
    }
    return QWidget::event(event);
}

void TfrmPing::WMPingResult()
{
    if (FCanClose)
        return;
    std::unique_ptr<TCheckRecord> record(popRecord(*FQueueData));
    if (!record)
        return;
    if (QTreeWidgetItem *row = m_lstSvr->topLevelItem(record->index)) {
        row->setText(ColStatus, record->status);
        m_lstSvr->viewport()->update();
    }
}

void TfrmPing::WMPingAlert()
{
    if (FCanClose)
        return;
    std::unique_ptr<TCheckRecord> record(popRecord(*FQueueDataMail));
    if (!record || m_settings.FEMail.trimmed().isEmpty())
        return;
    try {
        sendAlert(*record);
    } catch (const TarvixError &error) {
        // One box per failed alert; the monitor goes on.
        TMsgTools::ShowError(error.message());
    }
}

void TfrmPing::sendAlert(const TCheckRecord &record)
{
    if (!m_relayError.isEmpty())
        throw TarvixError(m_relayError);
    const AlertMessage message = AlertMessage::ForServer(record.server, m_settings.FEMail, m_relay.Sender());
    if (!m_mailer)
        m_mailer = std::make_unique<TAlertMailer>(m_relay);
    m_mailer->Send(message);
}

void TfrmPing::actConnectExecute()
{
    QTreeWidgetItem *row = m_lstSvr->currentItem();
    if (!row || !row->isSelected() || !m_openServer)
        return;
    JsonValue *server = m_tree ? m_tree->ItemByKey(row->text(ColKey)) : nullptr;
    if (server)
        m_openServer(server);
}

void TfrmPing::actRefreshExecute()
{
    QTreeWidgetItem *row = m_lstSvr->currentItem();
    if (!row || !row->isSelected())
        return;
    // Queued, so that the sweep runs on the user-interface thread after the key press.
    QMetaObject::invokeMethod(this, &TfrmPing::CheckAllServers, Qt::QueuedConnection);
}

TfrmPing::CellColors TfrmPing::CellColorsFor(bool selected, const QString &status, const QColor &windowColor)
{
    if (selected)
        return {Qt::white, QColor(0, 0, 255)};
    if (status == OfflineStatus)
        return {QColor(255, 0, 0), QColor(160, 160, 164)};
    if (status == OnlineStatus)
        return {QColor(0, 128, 0), windowColor};
    return {Qt::black, windowColor};
}

TfrmPing::CellColors TfrmPing::lstSvrCustomDrawDataCell(int row) const
{
    QTreeWidgetItem *item = m_lstSvr->topLevelItem(row);
    if (!item)
        return {Qt::black, palette().color(QPalette::Base)};
    return CellColorsFor(item->isSelected(), item->text(ColStatus), m_lstSvr->palette().color(QPalette::Base));
}
