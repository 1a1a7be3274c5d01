#include "sorvane_touch.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>

namespace sorvane {

void setupTouch(soundtouch::SoundTouch& touch, uint32_t rate, int channels)
{
    touch.setSampleRate(rate);
    touch.setChannels(uint32_t(channels));
    touch.setSetting(SETTING_USE_QUICKSEEK, 0);
}

void applyTouchParams(soundtouch::SoundTouch& touch, int semitones, int cents, int tempoPercent)
{
    touch.setPitchSemiTones(double(std::clamp(semitones, -12, 12)) + double(std::clamp(cents, -50, 50)) / 100.0);
    applyTouchTempo(touch, tempoPercent);
}

void applyTouchTempo(soundtouch::SoundTouch& touch, int tempoPercent)
{
    touch.setTempo(double(std::clamp(tempoPercent, 25, 225)) / 100.0);
}

} // namespace sorvane
