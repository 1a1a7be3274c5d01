#pragma once

#include <string>
#include <utility>
#include <vector>

// Audio files generated at test time (through the ffmpeg command-line tool)
// into a per-process temporary directory that is removed at exit. Every
// function returns the absolute path of the file it wrote, and reuses a file
// it already wrote with the same name and parameters in this process.
namespace fx {

// Per-process scratch directory (inside $TMPDIR, removed at exit).
const std::string& tempDir();
// Absolute path for a name inside tempDir() (nothing is written).
std::string pathFor(const std::string& name);

enum class Wave { Sine, Square };

struct Tone {
    double freq = 440.0;
    double level = 0.5;     // peak amplitude, 0..1 of full scale
    double seconds = 2.0;
    int rate = 44100;
    int channels = 2;
    Wave wave = Wave::Sine;
    int bitrateKbps = 0;    // lossy formats: 0 = codec default; mp3 is CBR when set
    std::string codec;      // ffmpeg encoder instead of the suffix's default, e.g. "pcm_f32le"
    double rightFreq = 0;   // when > 0, the second channel carries this frequency instead
    std::vector<std::pair<std::string, std::string>> tags; // metadata written by ffmpeg (title, artist, ...)
};

// The container and codec follow the suffix of name: wav (s16; Tone::codec
// "pcm_f32le" for float), flac, mp3, m4a/mp4 (AAC), aac (raw ADTS), ogg (Vorbis),
// opus, webm (Opus), aiff, mka (FLAC), wma; other suffixes get ffmpeg's default.
// The signal is synthesized exactly (sample i of a sine is level*sin(2*pi*f*i/rate)),
// the same on every channel unless rightFreq is set. Names may hold subfolders,
// spaces and any Unicode. Returns "" (and prints why) when ffmpeg failed.
std::string tone(const std::string& name, const Tone& t);
std::string silence(const std::string& name, double seconds, int rate = 44100, int channels = 2);

// Block chords (root-position triads) of the given degrees in a key, each
// lasting secondsPerChord; tonic is a pitch class (0 = C ... 11 = B). Minor
// keys use the natural minor scale. Instrument: 0 sine, 1 sawtooth-like, 2 square.
struct Progression {
    int tonic = 0;
    bool minor = false;
    std::vector<int> degrees{1, 4, 5, 1}; // scale degrees 1..7
    double secondsPerChord = 2.0;
    int repeats = 2;
    int octave = 4;         // octave of the root of degree 1
    int instrument = 0;
    double detuneCents = 0;
    bool drums = false;     // adds a noise-and-thump pattern
    int rate = 44100;
    int bitrateKbps = 0;
};
std::string progression(const std::string& name, const Progression& p);

// An MP4 whose first stream is video, its second a tone.
std::string videoFirstMp4(const std::string& name, const Tone& t);
// An MP4 that holds only a video stream.
std::string videoOnlyMp4(const std::string& name, double seconds = 1.0);
// A stream whose length is declared neither by the stream nor the container
// (FLAC or Matroska written to a pipe: FFmpeg finds no length and estimates
// none; raw ADTS and bare MP3 do not qualify, FFmpeg estimates those from the
// bit rate). Suffix flac: raw FLAC; webm: Opus in WebM; otherwise Matroska with
// FLAC (or Tone::codec).
std::string undeclaredLength(const std::string& name, const Tone& t);
// A file whose stream declares no length but whose container does (Matroska
// with FLAC, or Opus for a webm suffix).
std::string containerLengthOnly(const std::string& name, const Tone& t);

// Writes bytes as given (for corrupted, truncated and tag fixtures).
std::string writeBytes(const std::string& name, const std::vector<unsigned char>& bytes);
std::string writeBytes(const std::string& name, const std::string& bytes);
// Copies the first n bytes of src into name.
std::string truncated(const std::string& name, const std::string& src, size_t n);
std::string randomBytes(const std::string& name, size_t n, unsigned seed = 1);

// Runs ffmpeg with args (quiet, overwriting, no shell: args are split at
// blanks, quotes group); true when it succeeded, else prints its errors.
bool ffmpeg(const std::string& args);
// The same with an argument vector; errors receives ffmpeg's messages (then
// nothing is printed); stdoutPath, when given, receives ffmpeg's standard output.
bool ffmpeg(const std::vector<std::string>& args, std::string* errors = nullptr,
            const std::string& stdoutPath = {});

// Runs a program (found in PATH) without a shell; returns its exit status
// (128 + signal when killed, -1 when it could not start). Captures stdout and
// stderr when given; stdoutPath sends stdout to a file instead.
int run(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr,
        const std::string& stdoutPath = {});

// What ffprobe reports about a file; durations are -1 when not declared.
struct Probe {
    struct Stream {
        std::string type;   // audio, video, ...
        std::string codec;  // ffprobe's codec_name
        int rate = 0;
        int channels = 0;
        double seconds = -1;
    };
    bool ok = false;        // ffprobe could read the file
    std::string format;     // format_name
    double seconds = -1;    // container duration
    std::vector<Stream> streams;
    const Stream* firstAudio() const;
};
Probe probe(const std::string& path);

} // namespace fx
