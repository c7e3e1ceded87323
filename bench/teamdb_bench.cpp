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
// taking a refused change up again on the refreshed tree. Every writer also
// follows the others through a listener of its own, as a client of the team
// does: each change is timed from just before its writer's commit (so the
// commit itself counts) to its arrival, read, at each of the other 19. An
// observer applies everything to a document that must end equal to the
// database. All clients share this process and its two cores with the
// database server. Arguments: the folders the writers share (fewer: more
// conflicts) and the pause in ms between one writer's changes (0: as fast as
// the machine goes, which leaves the listeners little of the processor).
void BM_TwentyClients(benchmark::State &state)
{
    constexpr int Writers = 20;
    constexpr int Changes = 100;
    const unsigned sharedFolders = unsigned(state.range(0));
    const int pauseMs = int(state.range(1));
    const auto writerName = [](int w) { return QStringLiteral("writer%1").arg(w); };
    // key, version and author: one commit, whoever else touched the same key.
    const auto commitId = [](const QString &key, qint64 version, const QString &who) {
        return key + QLatin1Char('|') + QString::number(version) + QLatin1Char('|') + who;
    };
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

        // The writers' clients; each one's document takes in what the others
        // commit, as a client's tree does, so a writer edits the current state.
        struct Client {
            std::mutex mutex;
            std::unique_ptr<TeamDatabase> db;
            std::unique_ptr<JsonValue> document;
        };
        std::vector<std::unique_ptr<Client>> clients;
        for (int w = 0; w < Writers; ++w) {
            auto client = std::make_unique<Client>();
            client->db = std::make_unique<TeamDatabase>(server().options(writerName(w)));
            client->db->Connect();
            client->db->Unlock("bench");
            client->document = client->db->Load();
            clients.push_back(std::move(client));
        }

        std::mutex lock;
        std::unordered_map<QString, Clock::time_point> committedAt;
        std::vector<double> delays;
        std::atomic<int> listening{0};

        // One thread and listener per client; arrivals are stamped on the
        // listener's own thread, so no shared event loop queues them.
        std::vector<std::unique_ptr<QThread>> threads;
        std::vector<TeamListener *> listeners;
        QObject receiver;
        for (int l = 0; l <= Writers; ++l) {
            const bool isObserver = l == Writers;
            auto thread = std::make_unique<QThread>();
            auto *listener = new TeamListener(server().uri);
            listener->moveToThread(thread.get());
            QObject::connect(thread.get(), &QThread::finished, listener, &QObject::deleteLater);
            QObject::connect(listener, &TeamListener::listening, listener, [&] { ++listening; }, Qt::DirectConnection);
            if (isObserver) {
                QObject::connect(listener, &TeamListener::rowsChanged, &receiver,
                                 [&](const QList<TeamRow> &rows, const QStringList &deleted, bool everything) {
                                     std::vector<std::unique_ptr<JsonValue>> removed;
                                     observer.ApplyStoredRows(*seen, {rows.begin(), rows.end()}, deleted, everything,
                                                              removed);
                                 });
            } else {
                const QString me = writerName(l);
                Client *client = clients[std::size_t(l)].get();
                QObject::connect(
                    listener, &TeamListener::rowsChanged, listener,
                    [&, me, client](const QList<TeamRow> &rows, const QStringList &deleted, bool everything) {
                        const auto now = Clock::now();
                        {
                            std::lock_guard guard(lock);
                            for (const TeamRow &row : rows) {
                                if (row.changedBy == me)
                                    continue;
                                auto it = committedAt.find(commitId(row.key, row.version, row.changedBy));
                                if (it != committedAt.end())
                                    delays.push_back(
                                        std::chrono::duration<double, std::milli>(now - it->second).count());
                            }
                        }
                        std::lock_guard guard(client->mutex);
                        std::vector<std::unique_ptr<JsonValue>> removed;
                        client->db->ApplyStoredRows(*client->document, {rows.begin(), rows.end()}, deleted,
                                                    everything, removed);
                    },
                    Qt::DirectConnection);
            }
            thread->start();
            QMetaObject::invokeMethod(listener, &TeamListener::start);
            listeners.push_back(listener);
            threads.push_back(std::move(thread));
        }
        while (listening < Writers + 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        std::atomic<int> committed{0};
        std::atomic<int> conflicts{0};
        // Commits that wrote no row: the change was already there, or lost.
        std::atomic<int> unwritten{0};
        std::atomic<int> done{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < Writers; ++w) {
            workers.emplace_back([&, w] {
                const QString me = writerName(w);
                Client &client = *clients[std::size_t(w)];
                TeamDatabase &db = *client.db;
                std::mt19937 random{unsigned(w)};
                for (int c = 0; c < Changes; ++c) {
                    for (;;) {
                        std::unique_lock held(client.mutex);
                        JsonValue *folders = client.document->ItemByPath(u"Connections/data");
                        // Folders of 20 servers: writers meet on the same rows now and then.
                        JsonValue *folder = folders->Items(int(random() % sharedFolders));
                        JsonValue *data = folder->ItemByName(u"data");
                        JsonValue *item = data->Items(int(random() % unsigned(data->Count())));
                        item->ForcePath(u"description")->SetAsString(QStringLiteral("w%1 c%2").arg(w).arg(c));
                        const QString key = item->ValueByName(u"key", QString());
                        // Stamped before the commit: its notification can arrive before it returns.
                        const QString id = commitId(key, db.VersionOf(key) + 1, me);
                        {
                            std::lock_guard guard(lock);
                            committedAt[id] = Clock::now();
                        }
                        const auto result = db.CommitKeys(*client.document, {key});
                        held.unlock();
                        if (result.committed) {
                            ++committed;
                            if (result.writtenRows == 0)
                                ++unwritten;
                            if (pauseMs > 0)
                                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                            break;
                        }
                        {
                            std::lock_guard guard(lock);
                            committedAt.erase(id);
                        }
                        ++conflicts;
                    }
                }
                ++done;
            });
        }
        while (done < Writers)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (auto &worker : workers)
            worker.join();
        // The last announcements.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (TeamListener *listener : listeners)
            QMetaObject::invokeMethod(listener, &TeamListener::stop, Qt::BlockingQueuedConnection);
        for (auto &thread : threads) {
            thread->quit();
            thread->wait();
        }
        QCoreApplication::processEvents();

        // Counted in the database itself: every commit raised one version.
        TeamDatabase check(server().options(QStringLiteral("check")));
        check.Connect();
        check.Unlock("bench");
        const bool same = check.Load()->AsJson() == seen->AsJson();
        qint64 versionsAfter = 0;
        for (const auto &[key, row] : check.Known())
            versionsAfter += row.version;

        std::sort(delays.begin(), delays.end());
        const auto quantile = [&](double q) {
            return delays.empty() ? -1 : delays[std::size_t(double(delays.size() - 1) * q)];
        };
        state.counters["committed"] = committed.load();
        state.counters["conflicts_retried"] = conflicts.load();
        state.counters["committed_unwritten"] = unwritten.load();
        state.counters["lost"] = double(Writers * Changes - (versionsAfter - versionsBefore));
        state.counters["observer_matches_db"] = same ? 1 : 0;
        state.counters["p50_ms"] = quantile(0.5);
        state.counters["p95_ms"] = quantile(0.95);
        state.counters["max_ms"] = delays.empty() ? -1 : delays.back();
        // Expected: every commit seen by the 19 other writers.
        state.counters["arrivals"] = double(delays.size());
        state.counters["arrivals_expected"] = double(committed.load() * (Writers - 1));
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
