#include "tree/pingcontrol.h"

#include "database/jsonvalue.h"
#include "tree/svrnode.h"

// TARVIX_HAVE_PING_THREAD is defined by the build once the monitor's
// ping thread is part of it.
#ifdef TARVIX_HAVE_PING_THREAD
#include "monitor/pingthread.h"
#endif

namespace {
bool g_enabled = true;
}

namespace PingControl {

void SetEnabled(bool enabled) { g_enabled = enabled; }
bool Enabled() { return g_enabled; }

void Start(TSvrNode *node)
{
#ifdef TARVIX_HAVE_PING_THREAD
    if (!g_enabled || !node || !node->Item())
        return;
    auto *thread = new TPingThread(true);
    thread->SetListItem(node);
    node->Item()->PingThd = thread;
    thread->Resume();
#else
    (void)node;
#endif
}

void Pause(JsonValue *item)
{
#ifdef TARVIX_HAVE_PING_THREAD
    if (item && item->PingThd)
        item->PingThd->Suspend();
#else
    (void)item;
#endif
}

void Resume(JsonValue *item)
{
#ifdef TARVIX_HAVE_PING_THREAD
    if (item && item->PingThd)
        item->PingThd->Resume();
#else
    (void)item;
#endif
}

void End(JsonValue *item)
{
    if (!item)
        return;
#ifdef TARVIX_HAVE_PING_THREAD
    if (item->PingThd) {
        item->PingThd->Suspend();
        item->PingThd->Terminate();
    }
#endif
    item->PingThd = nullptr;
}

void EndAll()
{
#ifdef TARVIX_HAVE_PING_THREAD
    TPingThread::TerminateAll();
#endif
}

} // namespace PingControl
