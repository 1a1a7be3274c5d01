// The tempo slider's mapping and the time text of the transport.
#include "ui/transport/transport_controller.h"

#include <gtest/gtest.h>

namespace {

TEST(TempoMapping, PercentToSliderPosition)
{
    const struct {
        int percent, position;
    } cases[] = {{100, 500}, {25, 0}, {225, 1000}, {10, 0}, {300, 1000}, {95, 467}, {105, 520}, {50, 167}, {150, 700}};
    for (const auto& c : cases)
        EXPECT_EQ(tempoToSliderPos(c.percent), c.position) << c.percent << " %";
}

TEST(TempoMapping, SliderPositionToPercent)
{
    const struct {
        int position, percent;
    } cases[] = {{0, 25}, {500, 100}, {1000, 225}, {467, 95}, {520, 105}, {-7, 25}, {1200, 225}};
    for (const auto& c : cases)
        EXPECT_EQ(sliderPosToTempo(c.position), c.percent) << "position " << c.position;
}

TEST(TempoMapping, EveryPercentSurvivesTheRoundTrip)
{
    // A step is 5 percentage points wherever the slider stands, so each percent must map back to itself.
    for (int p = 25; p <= 225; ++p)
        EXPECT_EQ(sliderPosToTempo(tempoToSliderPos(p)), p);
    // A step down from 27 % stops at the bottom.
    EXPECT_EQ(sliderPosToTempo(tempoToSliderPos(sliderPosToTempo(tempoToSliderPos(27)) - 5)), 25);
}

TEST(TransportTime, FormatMs)
{
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {{-5, "00:00"}, {0, "00:00"}, {59999, "00:59"}, {187000, "03:07"},
                 {3600000, "1:00:00"}, {3787000, "1:03:07"}, {36000000, "10:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatMs(c.ms), QString::fromUtf8(c.text)) << c.ms;
}

} // namespace
