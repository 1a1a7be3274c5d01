// The time-stretch and pitch set-up shared by playback and export, so an
// export always sounds like playback. C++ only; part of what the application
// layers may use of the core.
#pragma once

#include <cstdint>
#include <memory>

namespace soundtouch { class SoundTouch; }

namespace sorvane {

// Rate, channels and the settings playback uses (no quick seek: the best
// splice search, at some CPU cost).
void setupTouch(soundtouch::SoundTouch& touch, uint32_t rate, int channels);
// Pitch in semitones plus cents and tempo in percent, clamped as the player
// clamps them (-12..12, -50..50, 25..225).
void applyTouchParams(soundtouch::SoundTouch& touch, int semitones, int cents, int tempoPercent);
// The tempo alone. Unlike a pitch change it never allocates, so the audio
// thread may make it.
void applyTouchTempo(soundtouch::SoundTouch& touch, int tempoPercent);

// A time-stretch and pitch processor on interleaved stereo float frames, of
// either quality (SORVANE_STRETCH_STANDARD or SORVANE_STRETCH_HIGH). Once
// primed, only setParams may allocate: every other member is safe on the
// audio thread.
class Stretcher {
public:
    virtual ~Stretcher() = default;
    // Pitch and tempo, clamped as applyTouchParams clamps them. Not on the audio thread.
    virtual void setParams(int semitones, int cents, int tempoPercent) = 0;
    // The tempo alone, on any thread that also feeds it.
    virtual void setTempoPercent(int tempoPercent) = 0;
    virtual void putSamples(const float* samples, uint32_t frames) = 0;
    virtual uint32_t receiveSamples(float* out, uint32_t maxFrames) = 0;
    // Output frames ready to be received.
    virtual uint32_t numSamples() const = 0;
    virtual void clear() = 0;
    // Pushes the last frames of the stream through to the output, trimmed to
    // the length the input stands for at the tempo.
    virtual void flushWithoutAllocating() = 0;
    // Input frames fed since the last clear that are not heard yet. A
    // processor fed the newest this many frames of the same input plays on
    // from where this one is.
    virtual uint64_t heldInputFrames() const = 0;
    // The next frames of output are dropped as they come (they stand for
    // input another processor has played already); they count as heard.
    virtual void dropOutput(uint64_t frames) = 0;
    // Too slow to be fed what another processor holds within one period.
    virtual bool costly() const { return false; }
    // A new pitch on the thread that feeds it, without allocating, where the
    // quality can (false: it needs a new processor built for the pitch).
    virtual bool setPitchLive(int /*semitones*/, int /*cents*/) { return false; }
    // Output frames the song's input fed since the last clear stands for that
    // were not taken yet: what a stream ended here still owes the listener.
    virtual uint64_t owedFrames() const = 0;
    // Silence after the song's input, pushing out what it holds; not counted
    // as song (at most a few thousand frames at a time).
    virtual void putSilence(uint32_t frames) = 0;
    // Output frames per input frame at the current tempo.
    virtual double outputPerInput() const = 0;
};

// A processor of the given quality (anything but SORVANE_STRETCH_HIGH is
// standard) for rate and channels (1 or 2), set to the pitch and tempo.
// primeFrames > 0: made ready so that feeding at most primeFrames at a time
// (and clearing) never grows a buffer afterwards: standard is run through the
// extremes of pitch and tempo, high through its resampler's pitches (playback;
// an export needs no priming). Takes a few to some tens of milliseconds.
std::unique_ptr<Stretcher> makeStretcher(int quality, uint32_t rate, int channels, int semitones, int cents,
                                         int tempoPercent, uint32_t primeFrames);

} // namespace sorvane
