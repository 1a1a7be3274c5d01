#pragma once

#include <string>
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
};

// The container and codec follow the suffix of name: wav (float or s16 by
// codec arg), flac, mp3, m4a (AAC), ogg (Vorbis), opus, aiff, mka, ... .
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
};
std::string progression(const std::string& name, const Progression& p);

// An MP4 whose first stream is video, its second a tone.
std::string videoFirstMp4(const std::string& name, const Tone& t);
// An MP4 that holds only a video stream.
std::string videoOnlyMp4(const std::string& name, double seconds = 1.0);
// A stream whose length is declared neither by the stream nor the container
// (raw ADTS AAC or an MP3 without header); durationMs of the probe is 0.
std::string undeclaredLength(const std::string& name, const Tone& t);
// A file whose stream declares no length but whose container does.
std::string containerLengthOnly(const std::string& name, const Tone& t);

// Writes bytes as given (for corrupted, truncated and tag fixtures).
std::string writeBytes(const std::string& name, const std::vector<unsigned char>& bytes);
std::string writeBytes(const std::string& name, const std::string& bytes);
// Copies the first n bytes of src into name.
std::string truncated(const std::string& name, const std::string& src, size_t n);
std::string randomBytes(const std::string& name, size_t n, unsigned seed = 1);

// Runs ffmpeg with args (quiet, overwriting); true when it succeeded.
bool ffmpeg(const std::string& args);

} // namespace fx
