#include "output_guard.h"
#include "pulse_sinks.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <mutex>

// The sink watch: a connection of its own to the server, subscribed to sink
// and server events, on its own threaded mainloop. Only events that concern a
// sink in use mark the output dead: removal of that sink, or a new default
// sink while a stream follows the default. Everything else (other sinks,
// sources, cards) leaves the user's output alone.
//
// Nothing here waits on the server: the connection is made asynchronously,
// and its callbacks only read the sinks in use and set the flag.

namespace {

struct Watch {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
};

std::mutex g_watchMutex; // start, stop and revive, from application threads
int g_watchUsers = 0;
Watch g_watch;
// The connection has ended (server gone or restarted): revive builds a new one.
std::atomic<bool> g_watchBroken{false};

void onServerInfo(pa_context*, const pa_server_info* info, void*)
{
    if (info && info->default_sink_name && sorvanePulseDefaultStreamOffSink(info->default_sink_name))
        sorvane_pulse_mark_output_dead();
}

void onEvent(pa_context* context, pa_subscription_event_type_t t, uint32_t index, void*)
{
    const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK && type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        if (sorvanePulseSinkInUse(index))
            sorvane_pulse_mark_output_dead();
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && sorvanePulseDefaultStreamLive()) {
        // The event does not say what changed: the default sink is asked for.
        if (pa_operation* op = pa_context_get_server_info(context, onServerInfo, nullptr))
            pa_operation_unref(op);
    }
}

void onState(pa_context* context, void*)
{
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(context, onEvent, nullptr);
        if (pa_operation* op = pa_context_subscribe(
                context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
                nullptr))
            pa_operation_unref(op);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        g_watchBroken = true;
        break;
    default:
        break;
    }
}

// Caller holds g_watchMutex. Never runs on the watch's own thread.
void teardownLocked()
{
    if (!g_watch.loop)
        return;
    pa_threaded_mainloop_lock(g_watch.loop);
    if (g_watch.context) {
        pa_context_set_subscribe_callback(g_watch.context, nullptr, nullptr);
        pa_context_set_state_callback(g_watch.context, nullptr, nullptr);
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(g_watch.context)))
            pa_context_disconnect(g_watch.context);
        pa_context_unref(g_watch.context);
        g_watch.context = nullptr;
    }
    pa_threaded_mainloop_unlock(g_watch.loop);
    pa_threaded_mainloop_stop(g_watch.loop);
    pa_threaded_mainloop_free(g_watch.loop);
    g_watch.loop = nullptr;
}

// Caller holds g_watchMutex.
void startLocked()
{
    g_watchBroken = false;
    g_watch.loop = pa_threaded_mainloop_new();
    if (!g_watch.loop) {
        g_watchBroken = true;
        return;
    }
    g_watch.context = pa_context_new(pa_threaded_mainloop_get_api(g_watch.loop), "Sorvane播放器");
    bool ok = g_watch.context != nullptr;
    if (ok) {
        pa_context_set_state_callback(g_watch.context, onState, nullptr);
        ok = pa_context_connect(g_watch.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
             && pa_threaded_mainloop_start(g_watch.loop) >= 0;
    }
    if (!ok) {
        if (g_watch.context) {
            pa_context_set_state_callback(g_watch.context, nullptr, nullptr);
            if (PA_CONTEXT_IS_GOOD(pa_context_get_state(g_watch.context)))
                pa_context_disconnect(g_watch.context);
            pa_context_unref(g_watch.context);
            g_watch.context = nullptr;
        }
        pa_threaded_mainloop_free(g_watch.loop);
        g_watch.loop = nullptr;
        g_watchBroken = true;
    }
}

} // namespace

void sorvane_pulse_hotplug_start()
{
    std::lock_guard<std::mutex> lock(g_watchMutex);
    if (g_watchUsers++ == 0)
        startLocked();
}

void sorvane_pulse_hotplug_stop()
{
    std::lock_guard<std::mutex> lock(g_watchMutex);
    if (g_watchUsers == 0 || --g_watchUsers > 0)
        return;
    teardownLocked();
    g_watchBroken = false;
}

void sorvane_pulse_hotplug_revive()
{
    if (!g_watchBroken.load())
        return;
    std::lock_guard<std::mutex> lock(g_watchMutex);
    if (g_watchUsers == 0 || !g_watchBroken.load())
        return;
    teardownLocked();
    startLocked();
}
