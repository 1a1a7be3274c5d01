/*
 * Keeps a fixed table of the live playback streams and the sink each plays on, and lists the
 * server's sinks as output records. The output layer publishes and withdraws entries, keyed by its
 * own object, while the sink watch asks, under the same mutex, whether a removed sink index or a
 * changed default sink concerns any entry. Listing runs on a private mainloop driven by the
 * calling thread with a deadline, collects names and descriptions through a callback, and then
 * copies them into the caller's array.
 */
#include "pulse_sinks.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// More live streams than this in one process do not happen in practice; an
// extra one takes the last slot (its events are then judged by the newest).
constexpr int kSlots = 8;
// A server that does not answer within this time is listed as having no sinks.
constexpr pa_usec_t kListTimeoutUs = 2 * PA_USEC_PER_SEC;

// An empty slot has a null owner; withdrawing resets a slot to this state.
struct Slot {
    const void* owner = nullptr;
    uint32_t index = PA_INVALID_INDEX;
    bool followsDefault = false;
    // Holds at most 255 bytes plus the terminator, filled through copyField.
    char name[256] = {};
};

std::mutex g_slotsMutex;
Slot g_slots[kSlots];

// Copies text into a record field, never cutting a UTF-8 character in two.
void copyField(char (&dst)[256], const char* src)
{
    // Example: a 300-byte text is cut to 255 bytes; if byte 255 is the second byte of a two-byte
    // character, n steps back once more to its lead byte, so that character is left out whole.
    size_t n = std::strlen(src);
    if (n >= sizeof dst) {
        n = sizeof dst - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

struct SinkList {
    std::vector<std::pair<std::string, std::string>> sinks; // name, description
    bool done = false;
};

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto* list = static_cast<SinkList*>(user);
    // A nonzero eol ends the listing, including when the server reports an error.
    if (eol != 0) {
        list->done = true;
        return;
    }
    // A name that does not fit the id field could not be chosen again: left out.
    if (!info || !info->name || !*info->name || std::strlen(info->name) >= 256)
        return;
    // Without a description, the name stands in for it.
    const char* description = info->description && *info->description ? info->description : info->name;
    list->sinks.emplace_back(info->name, description);
}

} // namespace

void sorvanePulsePublishSink(const void* owner, uint32_t sinkIndex, const char* sinkName, bool followsDefault)
{
    if (!owner)
        return;
    std::lock_guard<std::mutex> lock(g_slotsMutex);
    Slot* slot = nullptr;
    // An entry already held by this owner wins even when a free slot comes before it in the table.
    for (Slot& s : g_slots) {
        if (s.owner == owner) {
            slot = &s;
            break;
        }
        if (!slot && !s.owner)
            slot = &s;
    }
    if (!slot)
        slot = &g_slots[kSlots - 1];
    slot->owner = owner;
    slot->index = sinkIndex;
    slot->followsDefault = followsDefault;
    // A null name is stored as an empty one.
    copyField(slot->name, sinkName ? sinkName : "");
}

void sorvanePulseWithdrawSink(const void* owner)
{
    std::lock_guard<std::mutex> lock(g_slotsMutex);
    for (Slot& s : g_slots) {
        if (s.owner == owner)
            s = Slot{};
    }
}

bool sorvanePulseSinkInUse(uint32_t sinkIndex)
{
    std::lock_guard<std::mutex> lock(g_slotsMutex);
    for (const Slot& s : g_slots) {
        if (s.owner && s.index == sinkIndex)
            return true;
    }
    return false;
}

bool sorvanePulseDefaultStreamOffSink(const char* defaultSink)
{
    if (!defaultSink)
        return false;
    std::lock_guard<std::mutex> lock(g_slotsMutex);
    for (const Slot& s : g_slots) {
        // An empty or different stored name counts as off the default sink.
        if (s.owner && s.followsDefault && std::strcmp(s.name, defaultSink) != 0)
            return true;
    }
    return false;
}

bool sorvanePulseDefaultStreamLive()
{
    std::lock_guard<std::mutex> lock(g_slotsMutex);
    for (const Slot& s : g_slots) {
        if (s.owner && s.followsDefault)
            return true;
    }
    return false;
}

int sorvaneAppendPulseSinks(sorvane_output_endpoint* out, int count, int cap)
{
    // No room left: nothing connects and count comes back unchanged.
    if (!out || count >= cap)
        return count;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return count;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Sorvane播放器");
    SinkList list;
    pa_operation* op = nullptr;
    // A private loop driven here with a deadline: nothing waits longer than that.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const pa_usec_t deadline = pa_rtclock_now() + kListTimeoutUs;
        // Each turn asks for the list once the context is ready, then runs one prepare, poll and
        // dispatch with the time left; it ends on context failure, a finished list, a failed
        // request or the deadline.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state) || list.done)
                break;
            if (state == PA_CONTEXT_READY && !op) {
                op = pa_context_get_sink_info_list(context, onSinkInfo, &list);
                if (!op)
                    break;
            }
            const pa_usec_t now = pa_rtclock_now();
            if (now >= deadline)
                break;
            if (pa_mainloop_prepare(loop, int(deadline - now)) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    if (op) {
        // Cancelled while still running, so onSinkInfo cannot later write into the local list that
        // goes out of scope.
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);

    // Sinks beyond cap are dropped; those listed before a timeout are kept.
    for (const auto& [name, description] : list.sinks) {
        if (count >= cap)
            break;
        sorvane_output_endpoint& e = out[count++];
        // Zeroed first, so fields not set below are zero.
        std::memset(&e, 0, sizeof e);
        e.kind = SORVANE_OUT_WASAPI;
        copyField(e.id, name.c_str());
        copyField(e.name, description.c_str());
        e.channel_l = -1;
        e.channel_r = -1;
    }
    return count;
}
