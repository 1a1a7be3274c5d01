/*
 * sorvane_core.h — the playback core's one C interface.
 *
 * Threads. An engine belongs to one application thread: every engine
 * function below is called from that thread, sorvane_poll included, and the
 * event callback runs on it inside sorvane_poll. Each engine runs two threads
 * of its own: a reader that decodes the song ahead into a ring of decoded
 * frames, and the output's audio thread (the PulseAudio stream's or the
 * driver's) that takes frames from the ring, changes tempo and pitch, fades
 * and sets the volume. Neither ever calls back into the application, and the
 * audio thread never waits on a lock, reads a file or allocates. The queries
 * may be called from any thread; they never block. The media helpers and the
 * waveform functions need no engine and may run on any thread.
 *
 * Blocking. Calls that talk to a sound server wait for it, each wait bounded
 * by a few seconds: sorvane_create (the hot-plug watch connects), opening a
 * song, sorvane_play, sorvane_pause, sorvane_stop, sorvane_set_output,
 * sorvane_close, sorvane_destroy and sorvane_list_outputs. Opening a song and
 * probing read the file on the calling thread. Everything else returns at once.
 *
 * Null engine. Every engine function accepts a null engine and then returns
 * the neutral value documented with it.
 *
 * Errors. Functions that can fail return SORVANE_OK or SORVANE_ERR; on failure
 * they write a UTF-8 message into err (truncated to err_cap - 1 bytes, always
 * terminated, nothing written when err is null or err_cap <= 0); on success
 * err is left untouched, so clear it first.
 *
 * Units. Times are signed 64-bit milliseconds; out-of-range values (negative,
 * past the song, INT64_MAX) are clamped to the song, never rejected.
 */
#ifndef SORVANE_CORE_H
#define SORVANE_CORE_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sorvane_engine sorvane_engine;

/* Runs on the application thread inside sorvane_poll; message is never null. */
typedef void (*sorvane_event_fn)(void* user, int event, const char* message);

typedef struct sorvane_output_endpoint {
    int kind;          /* SORVANE_OUT_* */
    char id[256];      /* UTF-8: "" for the default, sink name, or driver id */
    char name[256];    /* UTF-8 display name */
    int channel_l;     /* zero-based, -1 when not applicable */
    int channel_r;     /* zero-based, -1 when not applicable */
} sorvane_output_endpoint;

typedef struct sorvane_waveform {
    float mins[2048];
    float maxs[2048];
    int64_t duration_ms;
    int bin_count;
} sorvane_waveform;

/* Called on the building thread with the partial result. */
typedef void (*sorvane_waveform_progress_fn)(void* user, const sorvane_waveform* partial, int filled);

/* Results of the functions that can fail. */
enum {
    SORVANE_OK = 0,
    SORVANE_ERR = 1
};

/* Events passed to the event callback. */
enum {
    SORVANE_EVENT_ENDED = 1,        /* the song played to its end (once per end) */
    SORVANE_EVENT_LOOP_WRAPPED = 2, /* playback went from the loop end back to its start */
    SORVANE_EVENT_ERROR = 3
};

enum {
    SORVANE_OUT_DEFAULT = 0,
    SORVANE_OUT_WASAPI = 1, /* one shared-mode endpoint (a PulseAudio sink) by id */
    SORVANE_OUT_ASIO = 2
};

/* How tempo and pitch are made (sorvane_set_stretch_quality). */
enum {
    SORVANE_STRETCH_STANDARD = 0, /* SoundTouch: light on the CPU; doubles attacks when slowed down a lot */
    SORVANE_STRETCH_HIGH = 1      /* Rubber Band's finer engine: clean attacks, several times the CPU */
};

enum { SORVANE_WAVEFORM_BINS = 2048 };
enum { SORVANE_KEY_ID_MAX = 16 };

/* ---- lifecycle and events ---- */

/* Creates an engine; null when memory runs out. Side effects: the first engine
 * of the process starts the output hot-plug watch (a thread with its own
 * connection to the sound server, shared by all engines and ended with the
 * last one) and installs the crash guard's handlers for SIGSEGV, SIGBUS,
 * SIGILL and SIGFPE (once per process; faults outside the professional output's
 * writes into driver memory are passed on to the handlers found before). The
 * calling thread becomes the engine's application thread. Blocks briefly. */
sorvane_engine* sorvane_create(void);
/* Stops the output, closes the song, ends the engine's threads and frees it.
 * May be called from inside the event callback: the engine is then freed when
 * that sorvane_poll returns, and no later event of it is delivered. Null: no-op. */
void sorvane_destroy(sorvane_engine* engine);
/* The function sorvane_poll calls for each event; null stops delivery. Events
 * already queued are delivered to the callback set at the time of the poll;
 * those polled while no callback is set are dropped. Null engine: no-op. */
void sorvane_set_event_callback(sorvane_engine* engine, sorvane_event_fn fn, void* user);
/* Call it regularly (every 20-50 ms) on the application thread: checks the
 * output (restarts it on the system default when it has gone, which may
 * block briefly), finishes fades that have reached silence, then delivers the
 * events queued until now. The callback may call any sorvane_ function,
 * sorvane_destroy included. Null: no-op. */
void sorvane_poll(sorvane_engine* engine);

/* ---- opening ---- */

/* Stops playback and closes the current song, then opens the file and the
 * output for it (the open output is kept when it can play the file's rate,
 * so a song change costs no new stream). On success the engine is paused at 0 with the loop cleared;
 * volume, pitch, cents, tempo and fade settings are kept. On failure no song
 * is open and err holds "无法打开音频文件: <path>" (or the output's error).
 * Only regular files open: a FIFO or a device named like a song is refused at
 * once instead of blocking. Null engine: SORVANE_ERR. */
int sorvane_open_path(sorvane_engine* engine, const char* utf8_path, char* err, int err_cap);
/* The same for a UTF-32 wide path (converted to the file system's UTF-8). */
int sorvane_open_path_w(sorvane_engine* engine, const wchar_t* path, char* err, int err_cap);
/* Plays from an open descriptor, read from its current state. Ownership:
 * with take_ownership != 0 the engine closes fd when the open fails, when the
 * song is closed or replaced, or on destroy; with 0 the caller keeps it and
 * must keep it open until then. The current path reads "fd:<n>". */
int sorvane_open_fd(sorvane_engine* engine, int fd, int take_ownership, char* err, int err_cap);
/* Stops playback and closes the song (and an owned descriptor). Null: no-op. */
void sorvane_close(sorvane_engine* engine);

/* ---- media helpers, no engine needed, any thread ---- */

/* 1 when the name ends in a suffix the player lists (case-insensitive). */
int sorvane_is_supported_media_name(const char* name);
/* The song's length, 0 when it cannot be told (or the path is not a regular
 * file). Reads the file's header; decodes nothing. */
int sorvane_probe_duration_ms(const char* utf8_path);
int sorvane_probe_duration_ms_w(const wchar_t* path);

/* ---- transport and parameters (null engine: no-op) ---- */

/* Starts or resumes playback. With a loop set and the position outside it
 * (and not 0), playback starts at the loop start. With fading in on, the gain
 * rises over 0.5 s; during a fade-out, playback continues from the current
 * gain. */
void sorvane_play(sorvane_engine* engine);
/* With fading out on and playing: starts a 0.5 s fade-out and returns; the
 * output stops when the fade has reached silence, at a later sorvane_poll
 * (sorvane_is_playing stays 1 until then). Otherwise stops the output at once
 * and keeps the position. */
void sorvane_pause(sorvane_engine* engine);
/* Stops at once, without a fade, and goes to 0: the next play starts the song
 * from the beginning (with a fade in when fading in is on). */
void sorvane_pause_at_start(sorvane_engine* engine);
/* Like pause, then goes to the loop start (or 0 without a loop). With fading
 * out on, the stop completes asynchronously at the end of the fade; a stop
 * during a pause's fade turns it into a stop. */
void sorvane_stop(sorvane_engine* engine);
/* Goes to a place in the song (clamped to 0..length). The position reads as
 * the target at once; the sound follows within a period or two (a few at
 * small periods in the high quality, which fills its processor over them). */
void sorvane_seek_ms(sorvane_engine* engine, int64_t milliseconds);
/* Volume in percent, clamped to 0..100: a linear gain of percent / 100 on
 * every sample (no curve), applied with the fades. */
void sorvane_set_volume(sorvane_engine* engine, int percent);
/* Fading in on play and fading out on pause, stop and the song's end (0.5 s
 * before it). Take effect at the next transport call. */
void sorvane_set_fade_in(sorvane_engine* engine, int enabled);
void sorvane_set_fade_out(sorvane_engine* engine, int enabled);
/* Pitch in semitones (-12..12) and cents (-50..50), added together; tempo in
 * percent (25..225). Clamped. Heard within a period or two of the output. A
 * pitch in the standard quality builds new filters on the calling thread
 * (which blocks for a few milliseconds); the high quality takes it as it plays. */
void sorvane_set_pitch(sorvane_engine* engine, int semitones);
void sorvane_set_pitch_cents(sorvane_engine* engine, int cents);
void sorvane_set_tempo(sorvane_engine* engine, int percent);
/* SORVANE_STRETCH_STANDARD (the default) or SORVANE_STRETCH_HIGH; any other
 * value is standard. Kept across opens. While a song plays the change joins
 * at a period boundary with a short crossfade, keeping the position: the
 * processor is built on the calling thread (which blocks for a few
 * milliseconds), never on the audio thread. */
void sorvane_set_stretch_quality(sorvane_engine* engine, int quality);
/* The A/B loop: at end_ms playback continues from start_ms, sample-exact, and
 * each pass raises SORVANE_EVENT_LOOP_WRAPPED as the next starts to be heard.
 * Every pass is heard through to end_ms (what the time-stretch still holds is
 * played out) and joined to the next with a 3 ms crossfade, so a pass lasts
 * (end - start) / tempo. Both are clamped to the song; start >= end (after
 * clamping) clears the loop, as does opening a song. */
void sorvane_set_loop_ms(sorvane_engine* engine, int64_t start_ms, int64_t end_ms);
/* The lead-in before each pass of the loop, clamped to 0..5000 (default 0):
 * every wrap continues milliseconds before start_ms (not before 0), so the
 * listener hears the run-up. SORVANE_EVENT_LOOP_WRAPPED is raised at the wrap
 * and the position reads from the lead-in's start. Playing or stopping with a
 * loop goes to the lead-in's start too. Kept across songs and loop changes;
 * a change is heard from the next pass (application thread). */
void sorvane_set_loop_preroll_ms(sorvane_engine* engine, int64_t milliseconds);
/* Silence between passes of the loop, clamped to 0..10000 ms (default 0):
 * after the loop end, this long is silent before the next pass; the silence
 * settles from the pass's last sample within 6 ms and the next pass fades in
 * as long, so neither edge clicks. The wrap
 * event comes at the start of the gap, and the position holds at the next
 * pass's start throughout it. A seek ends a gap. Kept across songs; heard
 * from the next wrap (application thread). */
void sorvane_set_loop_gap_ms(sorvane_engine* engine, int64_t milliseconds);
void sorvane_clear_loop(sorvane_engine* engine);

/* ---- queries (any thread, never block; null engine: value in brackets) ---- */

int sorvane_is_playing(const sorvane_engine* engine);        /* [0] */
int sorvane_is_fading_out(const sorvane_engine* engine);     /* [0] */
int sorvane_fade_in_enabled(const sorvane_engine* engine);   /* [0] */
int sorvane_fade_out_enabled(const sorvane_engine* engine);  /* [0] */
int sorvane_has_file(const sorvane_engine* engine);          /* [0] */
int sorvane_has_loop(const sorvane_engine* engine);          /* [0] */
/* 0 when the song does not declare its length. [0] */
int64_t sorvane_duration_ms(const sorvane_engine* engine);
/* What the listener hears now: output still queued is not counted yet. It
 * never goes back except by a seek, a loop wrap, a stop or an open. [0] */
int64_t sorvane_position_ms(const sorvane_engine* engine);
int sorvane_pitch(const sorvane_engine* engine);             /* [0] */
int sorvane_pitch_cents(const sorvane_engine* engine);       /* [0] */
int sorvane_tempo(const sorvane_engine* engine);             /* [100] */
int sorvane_stretch_quality(const sorvane_engine* engine);   /* [SORVANE_STRETCH_STANDARD] */
int64_t sorvane_loop_start_ms(const sorvane_engine* engine); /* [0] */
int64_t sorvane_loop_end_ms(const sorvane_engine* engine);   /* [0] */
int64_t sorvane_loop_preroll_ms(const sorvane_engine* engine); /* [0] */
int64_t sorvane_loop_gap_ms(const sorvane_engine* engine);   /* [0] */
/* Where a loop pass starts: the loop start less the pre-roll, not before 0. [0] */
int64_t sorvane_loop_restart_ms(const sorvane_engine* engine);
/* Owned by the engine, valid until the next open or close (application
 * thread only). [""] */
const char* sorvane_current_path(const sorvane_engine* engine);

/* ---- outputs ---- */

/* Record 0 is the system default, then every PulseAudio sink, then every
 * channel pair of every professional driver; returns the number of records
 * written (0 for a null out or cap < 1). Asks the sound servers: blocks up to
 * a few seconds (a JACK server that does not answer is given up on after
 * 2.5 s and left out; its late answer is dropped by a helper thread, and until
 * it comes further lists leave that server out at once). Any thread. */
int sorvane_list_outputs(sorvane_output_endpoint* out, int cap);
/* The same, and writes into note (UTF-8, truncated to note_cap - 1 bytes,
 * always terminated; nothing written for a null note or note_cap <= 0) one
 * line per professional driver left out because it did not answer, e.g.
 * "ASIO · JACK (default) · 服务器没有响应", lines joined by '\n'; "" when
 * every driver answered. */
int sorvane_list_outputs_ex(sorvane_output_endpoint* out, int cap, char* note, int note_cap);
/* Chooses the output (kind, id and channels as listed). Without a song open
 * the choice is only stored (SORVANE_OK) and tried at the next open, where a
 * professional driver that fails leaves its text in err and the system
 * default plays instead. With a song open the output restarts there, playing
 * on when it was playing; when the chosen output cannot be opened (a driver
 * that fails, or no sound server), err holds its text, the previous choice is
 * restored and reopened (playing on when it was playing) and the result is
 * SORVANE_ERR. A JACK server that does not answer fails after 2.5 s.
 * Null engine: SORVANE_ERR. */
int sorvane_set_output(sorvane_engine* engine, int kind, const char* id, int channel_l, int channel_r,
                       char* err, int err_cap);
/* Null engine: kind 0, empty id, channels -1 (each only for non-null out-parameters). */
void sorvane_get_output(const sorvane_engine* engine, int* kind, char* id, int id_cap, int* channel_l,
                        int* channel_r);

/* ---- waveform peaks (any thread; meant for a worker) ---- */

/* Stops every build running now; later builds are unaffected. */
void sorvane_waveform_cancel(void);
/* Applies to all later builds; null removes the callback. A build whose data
 * ends before the length the file declares reports once more at that end:
 * its last `filled` is the bin where the data ended. */
void sorvane_waveform_set_progress(sorvane_waveform_progress_fn fn, void* user);
int sorvane_waveform_build_path(const char* utf8_path, sorvane_waveform* out);
int sorvane_waveform_build_path_w(const wchar_t* path, sorvane_waveform* out);
int sorvane_waveform_build_fd(int fd, int take_ownership, sorvane_waveform* out);

#ifdef __cplusplus
}
#endif

#endif
