#pragma once

#include <QObject>

#include <memory>
#include <mutex>
#include <vector>

struct PingThreadState;
class TPingThread;

// Lives on the user-interface thread and applies finished cycles of the
// ping threads there, in batches, so that thousands of servers cost a few
// short events per second.
class PingThreadDispatcher : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Pinged, Skipped };
    struct Delivery {
        std::shared_ptr<PingThreadState> state;
        Outcome outcome;
        int result;
    };

    // The dispatcher of the running QCoreApplication; made on first use.
    static PingThreadDispatcher *Instance();
    // Any thread: hands a finished cycle to the user-interface thread.
    static void Deliver(Delivery delivery);

    // Frees an ended thread later, on the user-interface thread.
    static void DeleteLater(TPingThread *thread);

    ~PingThreadDispatcher() override;

private:
    PingThreadDispatcher() = default;
    Q_INVOKABLE void drain();
    void apply(const Delivery &delivery);
};
