#pragma once

#include <QString>

#include <atomic>
#include <mutex>

// An entry of a TBaseQueue: the caller's pointer and the next cell.
struct TQueueData {
    void *Data = nullptr;
    TQueueData *Next = nullptr;
};

// Data that FreeDataObject may destroy: queues that carry objects carry
// objects of classes derived from this one.
class TQueueObject {
public:
    virtual ~TQueueObject() = default;
};

// The process-wide free list of queue cells, so that a steady flow of
// pushes and pops does not allocate for every item. Keeps at most Size()
// free cells; beyond that, returned cells are released.
class TQueueDataPool {
public:
    explicit TQueueDataPool(int AMaxSize);
    ~TQueueDataPool();
    TQueueDataPool(const TQueueDataPool &) = delete;
    TQueueDataPool &operator=(const TQueueDataPool &) = delete;

    // A cell with Data and Next cleared: a recycled one when there is one.
    TQueueData *Pop();
    // Takes a cell back; a null cell is a programming error (TarvixError
    // "Assertion failure (BaseQueue)").
    void Push(TQueueData *pvQueueData);

    int Count() const;
    int Size() const { return FSize; }

    // The one pool of the process, holding up to 10240 free cells.
    static TQueueDataPool &Instance();

private:
    TQueueData *FFirst = nullptr;
    int FCount = 0;
    const int FSize;
    mutable std::mutex FLocker;
};

// A first-in first-out queue of untyped pointers that any number of threads
// may use at once. The queue never owns the data; whoever pops an entry
// takes it over. Lock order: a queue's lock may be held while the pool's
// lock is taken (only in the destructor), never the reverse.
class TBaseQueue {
public:
    TBaseQueue();
    // Returns the remaining cells to the pool without touching their data:
    // drain a queue of objects with FreeDataObject first.
    ~TBaseQueue();
    TBaseQueue(const TBaseQueue &) = delete;
    TBaseQueue &operator=(const TBaseQueue &) = delete;

    const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }

    void Push(void *AData);
    // Inserts at the head: the next pop returns AData.
    void AddToHead(void *AData);
    // The head entry's data, or nullptr when empty (a queued nullptr looks the same).
    void *Pop();
    // False, with outPointer unchanged, when the queue is empty.
    bool Pop(void *&outPointer);

    // Read without the lock: may be out of date while other threads work.
    int size() const { return FCount.load(std::memory_order_relaxed); }
    bool IsEmpty() const { return size() == 0; }

    // Pops everything; deletes each non-null entry as a TQueueObject.
    void FreeDataObject();
    // Pops everything; releases each non-null entry with std::free.
    void DisposeAllData();

private:
    TQueueData *takeHead();

    QString FName;
    std::mutex FLocker;
    std::atomic<int> FCount{0};
    TQueueData *FHead = nullptr;
    TQueueData *FTail = nullptr;
};
