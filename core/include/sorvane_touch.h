// The time-stretch and pitch set-up shared by playback and export, so an
// export always sounds like playback. C++ only; part of what the application
// layers may use of the core.
#pragma once

#include <cstdint>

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

} // namespace sorvane
