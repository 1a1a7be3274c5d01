// How far a detuned recording sits from A = 440 Hz, as the key detector
// measures it, for instruments whose partials are not all exact.
#include "key/key_detector.h"

#include "key_fixtures.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(KeyTuningEstimate, DetunedRecordingsAreMeasuredWithinFiveCents)
{
    const struct {
        const char* name;
        kfx::Instrument instrument;
        kfx::Voicing voicing;
        double cents;
    } cases[] = {
        {"tune_sine_up23.wav", kfx::Instrument::Sine, kfx::Voicing::Block, 23},
        {"tune_piano_up23.flac", kfx::Instrument::Piano, kfx::Voicing::Arpeggio, 23},
        {"tune_strings_down35.wav", kfx::Instrument::Strings, kfx::Voicing::Open, -35},
        {"tune_saw_down35.mp3", kfx::Instrument::Saw, kfx::Voicing::Melody, -35},
    };
    for (const auto& c : cases) {
        kfx::Piece p;
        p.tonic = 7;
        p.seconds = 16;
        p.instrument = c.instrument;
        p.voicing = c.voicing;
        p.detuneCents = c.cents;
        const std::string path = kfx::write(c.name, p);
        ASSERT_FALSE(path.empty()) << c.name;
        const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path));
        ASSERT_TRUE(r.ok && r.tuningKnown) << c.name;
        EXPECT_NEAR(r.tuningCents, c.cents, 5.0) << c.name;
    }
}

} // namespace
