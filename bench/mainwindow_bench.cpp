// GUI BENCHMARK: the main window over the generated 10,000-server database,
// offscreen: start-up until the tree is built and the window shown, its
// peak memory, and editing one server through the connection editor until
// the file is written.
#include "benchdata.h"

#include "app/actionlist.h"
#include "app/frmmain.h"
#include "app/msgtools.h"
#include "tree/pingcontrol.h"
#include "tree/svrnode.h"
#include "tree/svrtree.h"
#include "tree/treebinding.h"
#include "web/webenginesetup.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int Servers = 10000;
constexpr int Folders = 500;

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

QTemporaryDir &benchDir()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        WriteBenchDatabase(dir.path(), Servers, Folders);
        return true;
    }();
    (void)written;
    return dir;
}

std::unique_ptr<TfrmMain> openWindow()
{
    auto window = std::make_unique<TfrmMain>(benchDir().path());
    window->EndProcess = [] {};
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    return window;
}

void BM_MainWindowStartUp(benchmark::State &state)
{
    benchDir();
    long peakKb = 0;
    for (auto _ : state) {
        std::unique_ptr<TfrmMain> window = openWindow();
        benchmark::DoNotOptimize(window->tvSvr->topLevelItemCount());
        state.PauseTiming();
        peakKb = std::max(peakKb, statusKb("VmHWM:"));
        window.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    state.counters["servers"] = Servers;
}

void BM_EditServerAndSave(benchmark::State &state)
{
    std::unique_ptr<TfrmMain> window = openWindow();
    TSvrTree *tree = window->tvSvr;
    TSvrNode *server = nullptr;
    // The 5,000th server: somewhere in the middle of the tree.
    int seen = 0;
    for (int f = 0; f < tree->topLevelItem(1)->childCount() && !server; ++f) {
        QTreeWidgetItem *folder = tree->topLevelItem(1)->child(f);
        for (int s = 0; s < folder->childCount(); ++s)
            if (++seen == Servers / 2) {
                server = static_cast<TSvrNode *>(folder->child(s));
                break;
            }
    }
    if (!server) {
        state.SkipWithError("no server in the tree");
        return;
    }
    tree->clearSelection();
    tree->setCurrentItem(server);
    server->setSelected(true);
    int round = 0;
    for (auto _ : state) {
        std::chrono::steady_clock::time_point okPressed;
        const QString title = QStringLiteral("edited %1").arg(++round);
        QTimer::singleShot(0, [&okPressed, title] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *edtTitle = dialog->findChild<QLineEdit *>(QStringLiteral("edtTitle"));
            edtTitle->setText(title);
            okPressed = std::chrono::steady_clock::now();
            QTest::keyClick(edtTitle, Qt::Key_Return);
        });
        window->Actions().actEditConnect->trigger();
        const auto written = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(written - okPressed).count());
    }
    state.counters["file_MB"] = double(QFile(benchDir().path() + QStringLiteral("/SvrDB.json")).size()) / 1e6;
}

} // namespace

BENCHMARK(BM_MainWindowStartUp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EditServerAndSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngine();
    QApplication app(argc, argv);
    PingControl::SetEnabled(false);
    MessageBoxScript::Start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
