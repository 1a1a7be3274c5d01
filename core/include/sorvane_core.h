/*
 * sorvane_core.h — the playback core's one C interface.
 *
 * Threading: one application thread calls every function below, including
 * sorvane_poll; the event callback runs on that thread inside sorvane_poll and
 * may call any sorvane_ function. Rendering happens on the output's own thread
 * and never calls back into the application.
 *
 * Every engine function accepts a null engine and then returns the neutral
 * value documented with it. Functions that can fail return SORVANE_OK or
 * SORVANE_ERR; on failure they write a UTF-8 message into err (truncated to
 * err_cap - 1 bytes, always terminated, nothing written when err is null or
 * err_cap <= 0); on success err is left untouched, so clear it first.
 *
 * Units: times are signed 64-bit milliseconds; out-of-range values are
 * clamped, never rejected.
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

enum {
    SORVANE_OK = 0,
    SORVANE_ERR = 1,
    SORVANE_EVENT_ENDED = 1,
    SORVANE_EVENT_LOOP_WRAPPED = 2,
    SORVANE_EVENT_ERROR = 3
};

enum {
    SORVANE_OUT_DEFAULT = 0,
    SORVANE_OUT_WASAPI = 1, /* one shared-mode endpoint (a PulseAudio sink) by id */
    SORVANE_OUT_ASIO = 2
};

enum { SORVANE_WAVEFORM_BINS = 2048 };
enum { SORVANE_KEY_ID_MAX = 16 };

/* ---- lifecycle and events ---- */

/* Null when memory runs out. Starts the hot-plug watch. */
sorvane_engine* sorvane_create(void);
/* Stops the output and the hot-plug watch, closes the file. Null: no-op. */
void sorvane_destroy(sorvane_engine* engine);
/* Null: no-op. Events queued before a callback exists are dropped by the next poll. */
void sorvane_set_event_callback(sorvane_engine* engine, sorvane_event_fn fn, void* user);
/* Health check, device recovery, then dispatch of queued events. Null: no-op. */
void sorvane_poll(sorvane_engine* engine);

/* ---- opening ---- */

/* Stops current playback; on success the engine is paused at 0. Null: SORVANE_ERR. */
int sorvane_open_path(sorvane_engine* engine, const char* utf8_path, char* err, int err_cap);
int sorvane_open_path_w(sorvane_engine* engine, const wchar_t* path, char* err, int err_cap);
/* take_ownership != 0: the engine closes fd on close or when the open fails. */
int sorvane_open_fd(sorvane_engine* engine, int fd, int take_ownership, char* err, int err_cap);
void sorvane_close(sorvane_engine* engine);

/* ---- media helpers, no engine needed, any thread ---- */

int sorvane_is_supported_media_name(const char* name);
/* 0 when the duration cannot be told. Decodes nothing. */
int sorvane_probe_duration_ms(const char* utf8_path);
int sorvane_probe_duration_ms_w(const wchar_t* path);

/* ---- transport and parameters (null engine: no-op) ---- */

void sorvane_play(sorvane_engine* engine);
void sorvane_pause(sorvane_engine* engine);
void sorvane_pause_at_start(sorvane_engine* engine);
void sorvane_stop(sorvane_engine* engine);
void sorvane_seek_ms(sorvane_engine* engine, int64_t milliseconds);  /* 0..length */
void sorvane_set_volume(sorvane_engine* engine, int percent);         /* 0..100 */
void sorvane_set_fade_in(sorvane_engine* engine, int enabled);
void sorvane_set_fade_out(sorvane_engine* engine, int enabled);
void sorvane_set_pitch(sorvane_engine* engine, int semitones);        /* -12..12 */
void sorvane_set_pitch_cents(sorvane_engine* engine, int cents);      /* -50..50 */
void sorvane_set_tempo(sorvane_engine* engine, int percent);          /* 25..225 */
void sorvane_set_loop_ms(sorvane_engine* engine, int64_t start_ms, int64_t end_ms);
/* Kept for compatibility: the pre-roll always stays 0. */
void sorvane_set_loop_preroll_ms(sorvane_engine* engine, int64_t milliseconds);
void sorvane_clear_loop(sorvane_engine* engine);

/* ---- queries (never block the audio thread; null engine: value in brackets) ---- */

int sorvane_is_playing(const sorvane_engine* engine);        /* [0] */
int sorvane_is_fading_out(const sorvane_engine* engine);     /* [0] */
int sorvane_fade_in_enabled(const sorvane_engine* engine);   /* [0] */
int sorvane_fade_out_enabled(const sorvane_engine* engine);  /* [0] */
int sorvane_has_file(const sorvane_engine* engine);          /* [0] */
int sorvane_has_loop(const sorvane_engine* engine);          /* [0] */
int64_t sorvane_duration_ms(const sorvane_engine* engine);   /* [0] */
int64_t sorvane_position_ms(const sorvane_engine* engine);   /* [0] */
int sorvane_pitch(const sorvane_engine* engine);             /* [0] */
int sorvane_pitch_cents(const sorvane_engine* engine);       /* [0] */
int sorvane_tempo(const sorvane_engine* engine);             /* [100] */
int64_t sorvane_loop_start_ms(const sorvane_engine* engine); /* [0] */
int64_t sorvane_loop_end_ms(const sorvane_engine* engine);   /* [0] */
/* Takes the engine lock briefly. [0] */
int64_t sorvane_loop_restart_ms(const sorvane_engine* engine);
/* Owned by the engine, valid until the next open or close. [""] */
const char* sorvane_current_path(const sorvane_engine* engine);

/* ---- outputs ---- */

/* Record 0 is the system default; returns the number of records written. */
int sorvane_list_outputs(sorvane_output_endpoint* out, int cap);
/* Null engine: SORVANE_ERR. */
int sorvane_set_output(sorvane_engine* engine, int kind, const char* id, int channel_l, int channel_r,
                       char* err, int err_cap);
/* Null engine: kind 0, empty id, channels -1 (each only for non-null out-parameters). */
void sorvane_get_output(const sorvane_engine* engine, int* kind, char* id, int id_cap, int* channel_l,
                        int* channel_r);

/* ---- waveform peaks (any thread; meant for a worker) ---- */

/* Stops every build running now; later builds are unaffected. */
void sorvane_waveform_cancel(void);
/* Applies to all later builds; null removes the callback. */
void sorvane_waveform_set_progress(sorvane_waveform_progress_fn fn, void* user);
int sorvane_waveform_build_path(const char* utf8_path, sorvane_waveform* out);
int sorvane_waveform_build_path_w(const wchar_t* path, sorvane_waveform* out);
int sorvane_waveform_build_fd(int fd, int take_ownership, sorvane_waveform* out);

#ifdef __cplusplus
}
#endif

#endif
