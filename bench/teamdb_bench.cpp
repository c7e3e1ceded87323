// The team database on a PostgreSQL of the benchmark's own (started through
// tools/pg-test-server.sh on a Unix socket, stopped at the end): opening the
// 10,000-server tree, one edit, and 20 clients changing at once while a 21st
// follows through its listener.
#include "benchdata.h"

#include "teamdb/pgconnection.h"
#include "teamdb/teamdatabase.h"
#include "teamdb/teamlistener.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

QString script() { return QStringLiteral(TARVIX_SOURCE_DIR "/tools/pg-test-server.sh"); }

struct Server {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tarvix-pgbench-XXXXXX")};
    QString uri;
    Server()
    {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                              QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther);
        QProcess process;
        process.start(script(), {QStringLiteral("start"), dir.path() + QStringLiteral("/pg")});
        process.waitForFinished(60000);
        if (process.exitCode() != 0)
            qFatal("pg-test-server: %s", process.readAllStandardError().constData());
        const QString host = dir.path() + QStringLiteral("/pg");
        PgConnection(QStringLiteral("postgresql:///postgres?host=%1&user=tarvix").arg(host))
            .exec("CREATE DATABASE team");
        uri = QStringLiteral("postgresql:///team?host=%1&user=tarvix").arg(host);
        // The benchmark tree, pushed once.
        TeamDatabase db(options(QStringLiteral("pusher")));
        db.Connect();
        db.Unlock("bench");
        db.Load();
        auto document = GenerateBenchDatabase(10000, 500);
        if (!db.Commit(*document, true).committed)
            qFatal("push failed");
    }
    ~Server() { QProcess::execute(script(), {QStringLiteral("stop"), dir.path() + QStringLiteral("/pg")}); }

    TeamDatabase::Options options(const QString &who) const
    {
        TeamDatabase::Options o;
        o.uri = uri;
        o.who = who;
        o.kdf.passes = 1;
        o.kdf.memoryBytes = 8 << 20;
        return o;
    }
};

Server &server()
{
    static Server instance;
    return instance;
}

void BM_OpenTenThousandServers(benchmark::State &state)
{
    TeamDatabase db(server().options(QStringLiteral("reader")));
    db.Connect();
    db.Unlock("bench");
    for (auto _ : state) {
        auto document = db.Load();
        benchmark::DoNotOptimize(document.get());
    }
    state.counters["rows"] = double(db.Known().size());
}
BENCHMARK(BM_OpenTenThousandServers)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// From the dialog's OK (the item changed in the document) to committed:
// with the key the command knows it touched (arg 1), or by comparing every
// item with what was last read (arg 0).
void BM_OneEdit(benchmark::State &state)
{
    const bool byKey = state.range(0) == 1;
    TeamDatabase db(server().options(QStringLiteral("editor")));
    db.Connect();
    db.Unlock("bench");
    auto document = db.Load();
    JsonValue *item = document->ItemByPath(u"Connections/data/[7]/data/[3]");
    const QString key = item->ValueByName(u"key", QString());
    int n = 0;
    for (auto _ : state) {
        item->ForcePath(u"description")->SetAsString(QStringLiteral("edit %1").arg(++n));
        const auto result = byKey ? db.CommitKeys(*document, {key}) : db.Commit(*document);
        if (!result.committed)
            state.SkipWithError("conflict");
    }
}
BENCHMARK(BM_OneEdit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// 20 writers make 100 changes each on servers of a shared range of folders,
// taking a refused change up again on the refreshed tree; an observer's
// listener times each change from its commit to its arrival. All clients
// share this process and its two cores with the database server. Arguments:
// the folders the writers share (fewer: more conflicts) and the pause in ms
// between one writer's changes (0: as fast as the machine goes, which leaves
// the observer little of the processor).
void BM_TwentyClients(benchmark::State &state)
{
    constexpr int Writers = 20;
    constexpr int Changes = 100;
    const unsigned sharedFolders = unsigned(state.range(0));
    const int pauseMs = int(state.range(1));
    for (auto _ : state) {
        TeamDatabase observer(server().options(QStringLiteral("observer")));
        observer.Connect();
        observer.Unlock("bench");
        auto seen = observer.Load();
        const qint64 versionsBefore = [&] {
            qint64 sum = 0;
            for (const auto &[key, row] : observer.Known())
                sum += row.version;
            return sum;
        }();

        std::mutex lock;
        std::unordered_map<QString, Clock::time_point> committedAt; // key + version
        std::vector<double> delays;
        QThread thread;
        auto *listener = new TeamListener(server().uri);
        listener->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, listener, &QObject::deleteLater);
        std::atomic<bool> listening{false};
        QObject receiver;
        QObject::connect(listener, &TeamListener::listening, &receiver, [&] { listening = true; });
        QObject::connect(listener, &TeamListener::rowsChanged, &receiver,
                         [&](const QList<TeamRow> &rows, const QStringList &deleted, bool everything) {
                             const auto now = Clock::now();
                             {
                                 std::lock_guard guard(lock);
                                 for (const TeamRow &row : rows) {
                                     auto it = committedAt.find(row.key + QString::number(row.version));
                                     if (it != committedAt.end())
                                         delays.push_back(
                                             std::chrono::duration<double, std::milli>(now - it->second).count());
                                 }
                             }
                             std::vector<std::unique_ptr<JsonValue>> removed;
                             observer.ApplyStoredRows(*seen, {rows.begin(), rows.end()}, deleted, everything, removed);
                         });
        thread.start();
        QMetaObject::invokeMethod(listener, &TeamListener::start);
        while (!listening)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        std::atomic<int> committed{0};
        std::atomic<int> conflicts{0};
        std::atomic<int> done{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < Writers; ++w) {
            writers.emplace_back([&, w] {
                TeamDatabase db(server().options(QStringLiteral("writer%1").arg(w)));
                db.Connect();
                db.Unlock("bench");
                auto document = db.Load();
                JsonValue *folders = document->ItemByPath(u"Connections/data");
                std::mt19937 random{unsigned(w)};
                for (int c = 0; c < Changes; ++c) {
                    for (;;) {
                        // Folders of 20 servers: writers meet on the same rows now and then.
                        JsonValue *folder = folders->Items(int(random() % sharedFolders));
                        JsonValue *data = folder->ItemByName(u"data");
                        JsonValue *item = data->Items(int(random() % unsigned(data->Count())));
                        item->ForcePath(u"description")->SetAsString(QStringLiteral("w%1 c%2").arg(w).arg(c));
                        const QString key = item->ValueByName(u"key", QString());
                        const auto result = db.CommitKeys(*document, {key});
                        if (result.committed) {
                            std::lock_guard guard(lock);
                            committedAt[key + QString::number(db.VersionOf(key))] = Clock::now();
                            ++committed;
                            if (pauseMs > 0)
                                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                            break;
                        }
                        ++conflicts;
                    }
                }
                ++done;
            });
        }
        while (done < Writers)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (auto &writer : writers)
            writer.join();
        // The last announcements.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        thread.quit();
        thread.wait();

        qint64 versionsAfter = 0;
        for (const auto &[key, row] : observer.Known())
            versionsAfter += row.version;
        TeamDatabase check(server().options(QStringLiteral("check")));
        check.Connect();
        check.Unlock("bench");
        const bool same = check.Load()->AsJson() == seen->AsJson();

        std::sort(delays.begin(), delays.end());
        const double p95 = delays.empty() ? -1 : delays[std::size_t(double(delays.size() - 1) * 0.95)];
        state.counters["committed"] = committed.load();
        state.counters["conflicts_retried"] = conflicts.load();
        state.counters["lost"] = double(Writers * Changes - (versionsAfter - versionsBefore));
        state.counters["observer_matches_db"] = same ? 1 : 0;
        state.counters["p95_ms"] = p95;
        state.counters["max_ms"] = delays.empty() ? -1 : delays.back();
        state.counters["timed"] = double(delays.size());
    }
}
BENCHMARK(BM_TwentyClients)
    ->Args({50, 20})
    ->Args({10, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
