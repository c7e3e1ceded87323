#pragma once

#include "monitor/alertmail.h"
#include "monitor/basequeue.h"
#include "monitor/monitorcheck.h"
#include "monitor/ping.h"

#include <QColor>
#include <QEvent>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class JsonValue;
class QAction;
class QMenu;
class QTreeWidget;
class TAlertMailer;
class TreeNodeAccess;

// The online monitor: a modeless window listing the servers of one folder
// (or of all of "Connections"), checking them 1 s after opening and every
// FInterval minutes, and mailing an alert for every server that stays
// silent. Checks run on the window's own worker pool; results and alerts
// come back through two queues and posted events.
class TfrmPing : public QWidget {
    Q_OBJECT
public:
    // Posted once per queued entry, without parameters.
    static constexpr QEvent::Type WM_PING_RESULT = QEvent::Type(QEvent::User + 0x8000);
    static constexpr QEvent::Type WM_PING_ALERT = QEvent::Type(QEvent::User + 0x8001);

    // Columns of lstSvr; 0, 5 and 6 are hidden.
    enum Column { ColKey, ColServer, ColUser, ColStatus, ColDescription, ColTimeOut, ColEMail, ColumnCount };

    // Opens the server item in a floating session window.
    using OpenServerFunction = std::function<void(JsonValue *server)>;

    // Creates the window (throws TarvixError when no ICMP socket can be
    // opened: then no window is shown), lists the servers of list, reads
    // the settings from params and shows it. tree finds a row's server item
    // by key for actConnect (a deleted server opens nothing). The window
    // frees itself when closed.
    static TfrmPing *ShowServerMonitor(QWidget *owner, const JsonValue *list, const JsonValue *params,
                                       const TreeNodeAccess *tree = nullptr, OpenServerFunction openServer = {});

    explicit TfrmPing(QWidget *owner = nullptr);
    ~TfrmPing() override;

    // Reads "intervaltime", "retrytimes", "email" and the mail relay.
    void ApplySettings(const JsonValue *params);
    void AddRows(const std::vector<MonitorRow> &rows);
    void SetServerOpener(const TreeNodeAccess *tree, OpenServerFunction openServer);

    // One sweep: a check of every row on the worker pool.
    void CheckAllServers();

    QTreeWidget *lstSvr() const { return m_lstSvr; }
    QAction *actConnect() const { return m_actConnect; }
    QAction *actRefresh() const { return m_actRefresh; }
    const MonitorSettings &Settings() const { return m_settings; }
    // The interval of the sweep timer in ms (0 before the first sweep).
    int SweepTimerIntervalMs() const;
    bool MailerConnected() const;

    // The colours a cell of row is drawn in.
    struct CellColors {
        QColor text;
        QColor background;
    };
    CellColors lstSvrCustomDrawDataCell(int row) const;
    static CellColors CellColorsFor(bool selected, const QString &status, const QColor &windowColor);

    // Test seams: the length of a "minute" and the delay of the first sweep.
    static void SetTimeScale(int msPerMinute, int firstSweepDelayMs);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void FormCreate();
    void buildActions();
    void actConnectExecute();
    void actRefreshExecute();
    void CheckServer(TCheckRecord *record);
    void WMPingResult();
    void WMPingAlert();
    void sendAlert(const TCheckRecord &record);

    std::atomic<bool> FStopPing{false}; // read by the checks
    bool FCanClose = false;
    std::unique_ptr<TPing> FPing;
    std::unique_ptr<TBaseQueue> FQueueData;
    std::unique_ptr<TBaseQueue> FQueueDataMail;
    MonitorSettings m_settings;
    MailRelaySettings m_relay;
    QString m_relayError; // why the stored relay settings cannot be used

    QTreeWidget *m_lstSvr = nullptr;
    QAction *m_actConnect = nullptr;
    QAction *m_actRefresh = nullptr;
    QMenu *m_pmLv = nullptr;
    QTimer m_firstSweep;
    QTimer m_sweepTimer;
    QThreadPool m_pool;
    std::unique_ptr<TAlertMailer> m_mailer;
    const TreeNodeAccess *m_tree = nullptr;
    OpenServerFunction m_openServer;
    bool m_shownOnce = false;
};
