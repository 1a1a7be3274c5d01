/*
 * Gives C callers a flat set of functions, each forwarding to one member of a sorvane_engine and
 * hiding the C++ type behind a pointer. The engine is made by sorvane_create and released by
 * sorvane_destroy. Every other call in between takes that pointer, so a caller can drop it at any
 * time by passing null. Listing outputs is the one call that needs no engine, because it asks
 * OutputController directly. Getters that return text or fill out-parameters always leave the
 * caller something readable, even without an engine.
 */
#include "engine.h"

#include "sorvane_core.h"

#include <new>

// Every entry accepts a null engine and then returns its neutral value.

extern "C" {

sorvane_engine* sorvane_create(void)
{
    try {
        // std::nothrow turns an allocation failure into a null return, and the catch also covers
        // an exception thrown by the engine's constructor, so no C++ exception ever crosses into a
        // C caller.
        return new (std::nothrow) sorvane_engine();
    } catch (...) {
        return nullptr;
    }
}

void sorvane_destroy(sorvane_engine* e)
{
    if (!e)
        return;
    // From inside the event callback the engine is still in use by the poll
    // that called it: that poll destroys it on its way out.
    if (e->dispatching()) {
        e->destroyAfterDispatch();
        return;
    }
    delete e;
}

void sorvane_set_event_callback(sorvane_engine* e, sorvane_event_fn fn, void* user)
{
    if (e)
        e->setEventCallback(fn, user);
}

// Static on OutputController, so endpoints can be listed before any engine exists.
int sorvane_list_outputs(sorvane_output_endpoint* out, int cap) { return OutputController::list(out, cap); }

int sorvane_list_outputs_ex(sorvane_output_endpoint* out, int cap, char* note, int note_cap)
{
    return OutputController::list(out, cap, note, note_cap);
}

void sorvane_poll(sorvane_engine* e)
{
    if (e)
        e->poll();
}

int sorvane_open_path(sorvane_engine* e, const char* utf8_path, char* err, int err_cap)
{
    // With a null engine the error buffer is left untouched and only SORVANE_ERR signals the
    // failure.
    return e ? e->openPathUtf8(utf8_path, err, err_cap) : SORVANE_ERR;
}

int sorvane_open_path_w(sorvane_engine* e, const wchar_t* path, char* err, int err_cap)
{
    return e ? e->openPathW(path, err, err_cap) : SORVANE_ERR;
}

int sorvane_open_fd(sorvane_engine* e, int fd, int take_ownership, char* err, int err_cap)
{
    return e ? e->openFd(fd, take_ownership != 0, err, err_cap) : SORVANE_ERR;
}

void sorvane_close(sorvane_engine* e)
{
    if (e)
        e->closeFile();
}

// Builds the no-argument commands below, each a null-checked call of one engine member.
#define SORVANE_FORWARD(name, member) \
    void name(sorvane_engine* e)      \
    {                                 \
        if (e)                        \
            e->member();              \
    }
SORVANE_FORWARD(sorvane_play, play)
SORVANE_FORWARD(sorvane_pause, pause)
SORVANE_FORWARD(sorvane_pause_at_start, pauseAtStart)
SORVANE_FORWARD(sorvane_stop, stop)
SORVANE_FORWARD(sorvane_clear_loop, clearLoop)
#undef SORVANE_FORWARD

void sorvane_seek_ms(sorvane_engine* e, int64_t ms)
{
    if (e)
        e->seekMs(ms);
}

void sorvane_set_volume(sorvane_engine* e, int percent)
{
    if (e)
        e->setVolume(percent);
}

void sorvane_set_fade_in(sorvane_engine* e, int enabled)
{
    if (e)
        e->setFadeInEnabled(enabled != 0);
}

void sorvane_set_fade_out(sorvane_engine* e, int enabled)
{
    if (e)
        e->setFadeOutEnabled(enabled != 0);
}

void sorvane_set_pitch(sorvane_engine* e, int semitones)
{
    if (e)
        e->setPitchSemiTones(semitones);
}

void sorvane_set_pitch_cents(sorvane_engine* e, int cents)
{
    if (e)
        e->setPitchCents(cents);
}

void sorvane_set_tempo(sorvane_engine* e, int percent)
{
    if (e)
        e->setTempoPercent(percent);
}

void sorvane_set_stretch_quality(sorvane_engine* e, int quality)
{
    if (e)
        e->setStretchQuality(quality);
}

void sorvane_set_loop_ms(sorvane_engine* e, int64_t start_ms, int64_t end_ms)
{
    if (e)
        e->setLoopRangeMs(start_ms, end_ms);
}

void sorvane_set_loop_preroll_ms(sorvane_engine* e, int64_t ms)
{
    if (e)
        e->setLoopPreRollMs(ms);
}

void sorvane_set_loop_gap_ms(sorvane_engine* e, int64_t ms)
{
    if (e)
        e->setLoopGapMs(ms);
}

int64_t sorvane_loop_preroll_ms(const sorvane_engine* e) { return e ? e->loopPreRollMs() : 0; }
int64_t sorvane_loop_gap_ms(const sorvane_engine* e) { return e ? e->loopGapMs() : 0; }
int sorvane_is_playing(const sorvane_engine* e) { return e && e->isPlaying() ? 1 : 0; }
int sorvane_is_fading_out(const sorvane_engine* e) { return e && e->isFadingOut() ? 1 : 0; }
int sorvane_fade_in_enabled(const sorvane_engine* e) { return e && e->fadeInEnabled() ? 1 : 0; }
int sorvane_fade_out_enabled(const sorvane_engine* e) { return e && e->fadeOutEnabled() ? 1 : 0; }
int sorvane_has_file(const sorvane_engine* e) { return e && e->hasFile() ? 1 : 0; }
int sorvane_has_loop(const sorvane_engine* e) { return e && e->hasLoop() ? 1 : 0; }
int64_t sorvane_duration_ms(const sorvane_engine* e) { return e ? e->durationMs() : 0; }
int64_t sorvane_position_ms(const sorvane_engine* e) { return e ? e->positionMs() : 0; }
int sorvane_pitch(const sorvane_engine* e) { return e ? e->pitchSemiTones() : 0; }
int sorvane_pitch_cents(const sorvane_engine* e) { return e ? e->pitchCents() : 0; }
int sorvane_tempo(const sorvane_engine* e) { return e ? e->tempoPercent() : 100; }
int sorvane_stretch_quality(const sorvane_engine* e) { return e ? e->stretchQuality() : SORVANE_STRETCH_STANDARD; }
int64_t sorvane_loop_start_ms(const sorvane_engine* e) { return e ? e->loopStartMs() : 0; }
int64_t sorvane_loop_end_ms(const sorvane_engine* e) { return e ? e->loopEndMs() : 0; }
int64_t sorvane_loop_restart_ms(const sorvane_engine* e) { return e ? e->loopRestartMs() : 0; }
// Returns an empty literal rather than null, so a caller can print or copy the result without
// checking it.
const char* sorvane_current_path(const sorvane_engine* e) { return e ? e->currentPath() : ""; }

int sorvane_set_output(sorvane_engine* e, int kind, const char* id, int channel_l, int channel_r, char* err,
                       int err_cap)
{
    return e ? e->setOutput(kind, id, channel_l, channel_r, err, err_cap) : SORVANE_ERR;
}

void sorvane_get_output(const sorvane_engine* e, int* kind, char* id, int id_cap, int* channel_l, int* channel_r)
{
    if (e) {
        e->getOutput(kind, id, id_cap, channel_l, channel_r);
        return;
    }
    // Without an engine, each non-null out-parameter gets the value of an unset output: the
    // default kind, an empty id and -1 for both channels.
    if (kind)
        *kind = SORVANE_OUT_DEFAULT;
    // A terminator is written only when there is room for one, so a zero or negative capacity
    // leaves id untouched.
    if (id && id_cap > 0)
        id[0] = '\0';
    if (channel_l)
        *channel_l = -1;
    if (channel_r)
        *channel_r = -1;
}

} // extern "C"
