#pragma once

#include "monitor/ping.h"

#include <memory>

class TPingNode;
struct PingThreadState;

// Watches one server node of the connection tree: pings the node's server
// about once per cycle (the ping, at most 3 s, then 1 s of rest) and
// switches the node's icon on the user-interface thread: 36 when the server
// answers (22 stays while a session is open), 21 when it does not.
//
// Not one operating-system thread per server: every TPingThread is a cycle
// driven by one shared ping engine, so thousands of servers cost a few
// threads and one ICMP socket. The behaviour is that of a thread:
//
//   auto *thread = new TPingThread(true);   // created suspended
//   thread->SetListItem(node);
//   item->PingThd = thread;
//   thread->Resume();                        // starts the loop
//   ...
//   thread->Suspend();  ...  thread->Resume();   // around the editor
//   ...
//   thread->Suspend(); thread->Terminate();  // deleting the server
//   item->PingThd = nullptr;                 // thread frees itself
//
// Contract:
// - Every method is called on the user-interface thread (the thread of the
//   QCoreApplication). The node update runs there too, between cycles: the
//   next ping waits until the update has run, as with a synchronous hand-over.
// - The "server" text is read from the node's item on the user-interface
//   thread (when the loop starts and during each node update), never from
//   the engine's threads.
// - A paused thread sends no request and does not touch its node.
// - After Terminate the thread never touches its node or item again and
//   frees itself; the caller must not use the pointer afterwards.
// - A thread whose loop finds no list item ends and frees itself too.
// - Creating a TPingThread throws TarvixError (from its TPing) when no
//   ICMP socket can be opened.
class TPingThread {
public:
    // CreateSuspended false starts the loop at once, which ends the thread
    // when no list item is set yet: create suspended, then SetListItem.
    explicit TPingThread(bool CreateSuspended = true);
    TPingThread(const TPingThread &) = delete;
    TPingThread &operator=(const TPingThread &) = delete;

    // The node whose server is pinged; not owned.
    void SetListItem(TPingNode *node);
    TPingNode *ListItem() const;

    // Starts or continues the loop.
    void Resume();
    // Pauses the loop: a ping already on its way is not applied.
    void Suspend();
    // Ends the loop for good; the thread frees itself.
    void Terminate();

    bool Suspended() const;
    bool Terminated() const;
    // Result of the last PingHost: replies, 0 no answer, -1 host not found.
    int iRet() const;

    // Ends every ping thread of the process (the tree calls it before its
    // nodes go while threads still refer to them). Items' PingThd pointers
    // are left as they are: clear them, the threads free themselves.
    static void TerminateAll();
    // How many ping threads exist (ended ones are gone).
    static int Count();

    // The rest between cycles, 1000 ms; tests may shorten it.
    static void SetCycleRestMs(int milliseconds);
    // The ping's time-out, 3000 ms (PingHost's default); tests may shorten it.
    static void SetPingTimeOutMs(int milliseconds);

private:
    friend class PingThreadDispatcher;
    ~TPingThread();

    TPing pi;
    std::shared_ptr<PingThreadState> m_state;
};
