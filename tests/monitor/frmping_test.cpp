#include "ui/msgtools.h"
#include "common/treenodeaccess.h"
#include "database/jsonvalue.h"
#include "monitor/frmping.h"

#include "monitorfixtures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 8000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

void runEventsFor(int ms) { waitFor([] { return false; }, ms); }

std::unique_ptr<JsonValue> parse(const QString &json)
{
    auto value = std::make_unique<JsonValue>();
    value->Parse(json);
    return value;
}

QString serverJson(int n, const QString &address)
{
    return QStringLiteral(R"({"key":"{K%1}","type":2,"server":"%2","user":"user%1","description":"d%1"})").arg(n).arg(address);
}

// The tree as the monitor asks it: items by key.
class FakeTree : public TreeNodeAccess {
public:
    explicit FakeTree(JsonValue *list)
        : m_list(list)
    {
    }
    JsonValue *ItemByKey(const QString &key) const override
    {
        for (const auto &item : *m_list)
            if (item->ValueByName(u"key", QString()) == key)
                return item.get();
        return nullptr;
    }
    int NodeImage(const QString &) const override { return -1; }
    void SetNodeImage(const QString &, int) override {}
    void AddTreeNode(JsonValue *, JsonValue *) override {}
    void UpdateNodeText(const QString &) override {}

private:
    JsonValue *m_list;
};

class MonitorWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "frmping_test";
        static char *argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        TfrmPing::SetTimeScale(60000, 50);
    }
    void SetUp() override { MessageBoxScript::Start(); }
    void TearDown() override
    {
        MessageBoxScript::Stop();
        TfrmPing::SetTimeScale(60000, 50);
    }

    static QString status(TfrmPing *form, int row) { return form->lstSvr()->topLevelItem(row)->text(TfrmPing::ColStatus); }
    static bool allChecked(TfrmPing *form)
    {
        for (int i = 0; i < form->lstSvr()->topLevelItemCount(); ++i)
            if (status(form, i).isEmpty())
                return false;
        return true;
    }
};

} // namespace

TEST_F(MonitorWindowTest, ListsTheServersOfTheListWithHiddenColumns)
{
    const auto list = parse(QStringLiteral("[%1,{\"type\":3,\"data\":[%2,{\"type\":1,\"key\":\"{C}\",\"server\":\"card\"}]},{\"type\":5}]")
                                .arg(serverJson(1, QStringLiteral("127.0.0.1")), serverJson(2, QStringLiteral("web"))));
    const auto params = parse(QStringLiteral(R"({"intervaltime":2})"));
    QPointer<TfrmPing> form = TfrmPing::ShowServerMonitor(nullptr, list.get(), params.get());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "检查服务器是否在线");
    EXPECT_EQ(form->size(), QSize(748, 393));
    EXPECT_TRUE(form->isVisible());
    QTreeWidget *grid = form->lstSvr();
    ASSERT_EQ(grid->topLevelItemCount(), 3);
    EXPECT_EQ(grid->topLevelItem(0)->text(TfrmPing::ColKey), "{K1}");
    EXPECT_EQ(grid->topLevelItem(0)->text(TfrmPing::ColUser), "user1");
    EXPECT_EQ(grid->topLevelItem(0)->text(TfrmPing::ColDescription), "d1");
    EXPECT_EQ(grid->topLevelItem(2)->text(TfrmPing::ColServer), "card");
    for (int column : {0, 5, 6})
        EXPECT_TRUE(grid->isColumnHidden(column)) << column;
    const QStringList visible{"Server", "User", "Status", "Description"};
    for (int i = 0; i < visible.size(); ++i)
        EXPECT_EQ(grid->headerItem()->text(i + 1), visible[i]);
    EXPECT_EQ(form->actConnect()->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(form->actRefresh()->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(form->SweepTimerIntervalMs(), 5 * 60000) << "an interval of 2 sweeps every 5 minutes";
    form->close();

    const auto ten = parse(QStringLiteral(R"({"intervaltime":10})"));
    form = TfrmPing::ShowServerMonitor(nullptr, list.get(), ten.get());
    EXPECT_EQ(form->SweepTimerIntervalMs(), 10 * 60000);
    form->close();
    EXPECT_TRUE(waitFor([&] { return form.isNull(); })) << "the window frees itself when closed";
}

TEST_F(MonitorWindowTest, SweepsShowStatusColoursAndMailTheSilentServer)
{
    SilentHost silent;
    if (silent.address().isEmpty())
        GTEST_SKIP() << silent.why().toStdString();
    SmtpTestServer smtp;
    if (smtp.port() == 0)
        GTEST_SKIP() << smtp.why().toStdString();
    const auto list = parse(QStringLiteral("[%1,%2]").arg(serverJson(1, QStringLiteral("127.0.0.1")), serverJson(2, silent.address())));
    const auto params = parse(QStringLiteral(R"({"email":"ops@example.org","smtphost":"127.0.0.1","smtpport":%1})").arg(smtp.port()));
    QElapsedTimer clock;
    clock.start();
    QPointer<TfrmPing> form = TfrmPing::ShowServerMonitor(nullptr, list.get(), params.get());
    ASSERT_TRUE(waitFor([&] { return allChecked(form); }));
    EXPECT_GE(clock.elapsed(), 50) << "the first sweep waits after opening";
    EXPECT_EQ(status(form, 0), "Online");
    EXPECT_EQ(status(form, 1), "Offline");
    ASSERT_TRUE(smtp.WaitForMessages(1));
    runEventsFor(200);
    EXPECT_EQ(smtp.MessageCount(), 1) << "one mail per silent server and sweep";
    const QJsonObject mail = smtp.Message(1);
    EXPECT_EQ(mail["subject"].toString(), "远程服务器无法连接");
    EXPECT_EQ(mail["body"].toString(), QStringLiteral("远程服务器%1无法连接,请检查一下\r\n").arg(silent.address()));
    EXPECT_EQ(mail["charset"].toString(), "gb2312");

    const QColor window = form->lstSvr()->palette().color(QPalette::Base);
    QTreeWidget *grid = form->lstSvr();
    EXPECT_EQ(form->lstSvrCustomDrawDataCell(0).text, QColor(0, 128, 0));
    EXPECT_EQ(form->lstSvrCustomDrawDataCell(0).background, window);
    grid->setCurrentItem(grid->topLevelItem(1));
    EXPECT_EQ(form->lstSvrCustomDrawDataCell(1).text, QColor(Qt::white));
    EXPECT_EQ(form->lstSvrCustomDrawDataCell(1).background, QColor(0, 0, 255));
    grid->setCurrentItem(grid->topLevelItem(0));
    EXPECT_EQ(form->lstSvrCustomDrawDataCell(1).text, QColor(255, 0, 0));
    EXPECT_EQ(form->lstSvrCustomDrawDataCell(1).background, QColor(160, 160, 164));
    EXPECT_EQ(TfrmPing::CellColorsFor(false, QString(), window).text, QColor(Qt::black));

    // F5 with a row selected sweeps every row again.
    grid->topLevelItem(0)->setText(TfrmPing::ColStatus, QString());
    form->activateWindow();
    form->actRefresh()->trigger();
    EXPECT_TRUE(waitFor([&] { return allChecked(form) && smtp.MessageCount() == 2; }));
    EXPECT_EQ(smtp.ConnectionCount(), 1) << "the connection stays open between alerts";
    EXPECT_TRUE(form->MailerConnected());
    form->close();
}

TEST_F(MonitorWindowTest, RefreshAndConnectNeedASelectedRow)
{
    const auto list = parse(QStringLiteral("[%1]").arg(serverJson(1, QStringLiteral("127.0.0.1"))));
    const auto params = parse(QStringLiteral(R"({})"));
    TfrmPing::SetTimeScale(60000, 60000); // no timed sweep during this test
    FakeTree tree(list.get());
    JsonValue *opened = nullptr;
    QPointer<TfrmPing> form = TfrmPing::ShowServerMonitor(nullptr, list.get(), params.get(), &tree,
                                                          [&](JsonValue *server) { opened = server; });
    form->actRefresh()->trigger();
    form->actConnect()->trigger();
    runEventsFor(300);
    EXPECT_EQ(status(form, 0), "") << "F5 without a selection does nothing";
    EXPECT_EQ(opened, nullptr) << "F3 without a selection does nothing";

    QTreeWidget *grid = form->lstSvr();
    grid->setCurrentItem(grid->topLevelItem(0));
    form->actConnect()->trigger();
    EXPECT_EQ(opened, list->Items(0));
    form->actRefresh()->trigger();
    EXPECT_TRUE(waitFor([&] { return status(form, 0) == "Online"; }));
    form->close();
}

TEST_F(MonitorWindowTest, MailFailuresShowOneBoxEachAndEmptyAddressesMailNothing)
{
    SmtpTestServer smtp;
    if (smtp.port() == 0)
        GTEST_SKIP() << smtp.why().toStdString();
    // Servers that are not found: offline at once, two alerts per sweep.
    const auto list = parse(QStringLiteral("[%1,%2]").arg(serverJson(1, QString()), serverJson(2, QString())));
    const auto failing = parse(QStringLiteral(R"({"email":"a@b.c","smtphost":"127.0.0.1","smtpport":1,"retrytimes":1})"));
    QPointer<TfrmPing> form = TfrmPing::ShowServerMonitor(nullptr, list.get(), failing.get());
    ASSERT_TRUE(waitFor([&] { return allChecked(form); }));
    runEventsFor(300);
    const auto shown = MessageBoxScript::TakeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].text.contains("127.0.0.1:1")) << shown[0].text.toStdString();
    EXPECT_EQ(status(form, 1), "Offline");
    form->close();

    const auto silentMail = parse(QStringLiteral(R"({"email":"","smtphost":"127.0.0.1","smtpport":%1,"retrytimes":0})").arg(smtp.port()));
    form = TfrmPing::ShowServerMonitor(nullptr, list.get(), silentMail.get());
    ASSERT_TRUE(waitFor([&] { return allChecked(form); }));
    runEventsFor(300);
    EXPECT_EQ(smtp.ConnectionCount(), 0) << "no address: no connection";
    EXPECT_FALSE(form->MailerConnected());
    EXPECT_TRUE(MessageBoxScript::TakeShown().isEmpty());
    form->close();
}

TEST_F(MonitorWindowTest, ClosingWaitsForRunningChecksAndAppliesNothingAfterwards)
{
    SilentHost silent;
    if (silent.address().isEmpty())
        GTEST_SKIP() << silent.why().toStdString();
    SmtpTestServer smtp;
    if (smtp.port() == 0)
        GTEST_SKIP() << smtp.why().toStdString();
    QStringList servers;
    for (int i = 0; i < 300; ++i)
        servers << serverJson(i, silent.address());
    const auto list = parse(QLatin1Char('[') + servers.join(QLatin1Char(',')) + QLatin1Char(']'));
    const auto params = parse(QStringLiteral(R"({"email":"a@b.c","smtphost":"127.0.0.1","smtpport":%1,"retrytimes":3})").arg(smtp.port()));
    QPointer<TfrmPing> form = TfrmPing::ShowServerMonitor(nullptr, list.get(), params.get());
    runEventsFor(120); // the first sweep has begun: its checks wait 3 x 30 ms each
    form->close();
    EXPECT_FALSE(form && form->isVisible());
    const int mails = smtp.MessageCount();
    runEventsFor(500);
    EXPECT_EQ(smtp.MessageCount(), mails) << "no mail after closing";
    EXPECT_TRUE(form.isNull());
}
