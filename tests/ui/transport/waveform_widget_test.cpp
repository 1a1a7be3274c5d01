// The waveform strip as a user meets it: real mouse events, pixels read back
// from the painted widget.
#include "ui/transport/waveform_widget.h"

#include "qt_test_app.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {


// One minute; the exact-time expectations below, such as 30000 ms and kSongMs on release, depend
// on it.
constexpr qint64 kSongMs = 60000;

// A shown 400 px strip holding a one-minute song.
struct Strip {
    WaveformWidget w;
    // Only a duration is set, no peaks; tests load peaks themselves when they need bars.
    explicit Strip(int width = 400)
    {
        w.resize(width, WaveformWidget::kWaveShownH);
        w.setDurationMs(kSongMs);
        w.resetZoom();
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    QImage image() { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

QList<float> flatPeaks(int n, float value) { return QList<float>(n, value); }

// The background expected in the default look, compared exactly against painted pixels.
QRgb paperBg() { return qRgb(0xFF, 0xF8, 0xF0); }

// Red means red exceeds green by more than 60. The bar scan uses this to skip the playhead's
// pixels.
bool isRed(QRgb c) { return qRed(c) > qGreen(c) + 60; }

class WaveformWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qtt::app(); }
};

TEST_F(WaveformWidgetTest, TimeTexts)
{
    // Negative times clamp to 00:00. Seconds are floored (59999 → 00:59), and an hours field
    // appears from 3600000 on without padding, growing to two digits at 36000000.
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {{-5, "00:00"},          {0, "00:00"},          {59999, "00:59"},     {61000, "01:01"},
                 {187000, "03:07"},      {3599999, "59:59"},    {3600000, "1:00:00"}, {3723000, "1:02:03"},
                 {36000000, "10:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(WaveformWidget::formatTimecode(c.ms), QString::fromUtf8(c.text)) << c.ms;
}

TEST_F(WaveformWidgetTest, GrooveAndBarsSpanTheWidthAt400Px)
{
    Strip s;
    s.w.setPeaks(flatPeaks(2048, -1.0f), flatPeaks(2048, 1.0f), kSongMs);
    // The 2 px playhead goes between two bars, where it hides none of them.
    qint64 head = kSongMs / 2;
    // Steps 1 ms at a time from the middle until the playhead's x reaches 201. Bars sit at 7 + 3i
    // (…, 199, 202), so columns 200–201 are a gap.
    while (s.w.xAtMs(head) < 201)
        ++head;
    s.w.setPlayheadMs(head);
    const QRectF g = s.w.grooveRect();
    EXPECT_DOUBLE_EQ(g.left(), 7.0);
    // At 400 px the groove runs from 7 to 393, a 7 px margin on each side.
    EXPECT_DOUBLE_EQ(g.right(), 393.0);

    const QImage img = s.image();
    // With heights of 82 and 18 this gives (82 − 18 − 6) / 2 = 29, the middle row of the bars.
    const int mid = (WaveformWidget::kWaveShownH - WaveformWidget::kProgressTrackH - 6) / 2;
    QList<int> bars;
    for (int x = 0; x < img.width(); ++x) {
        const QRgb c = img.pixel(x, mid);
        if (c != paperBg() && !isRed(c))
            bars.append(x);
    }
    // 129 bars at a 3 px pitch from x 7 put the last one at 7 + 3·128 = 391, inside the groove's
    // 393.
    ASSERT_EQ(bars.size(), 129);
    for (int i = 0; i < bars.size(); ++i)
        EXPECT_EQ(bars[i], 7 + 3 * i);

    // The groove's middle row: drawn from 7 up to 393, nothing outside.
    const int gy = int(g.top()) + 2;
    EXPECT_EQ(img.pixel(6, gy), paperBg());
    EXPECT_NE(img.pixel(7, gy), paperBg());
    EXPECT_NE(img.pixel(392, gy), paperBg());
    EXPECT_EQ(img.pixel(393, gy), paperBg());
}

TEST_F(WaveformWidgetTest, BarHeightsFollowThePeaks)
{
    Strip s;
    // Thirds of the song: full scale, a tenth, silence.
    QList<float> maxs(2048), mins(2048);
    for (int i = 0; i < 2048; ++i) {
        // 683 and 1366 split the 2048 peaks into thirds.
        const float v = i < 683 ? 1.0f : i < 1366 ? 0.1f : 0.0f;
        maxs[i] = v;
        mins[i] = -v;
    }
    s.w.setPeaks(mins, maxs, kSongMs);
    s.w.setPlayheadMs(kSongMs); // playhead line at the far right, away from the columns read
    const QImage img = s.image();
    const int usable = WaveformWidget::kWaveShownH - WaveformWidget::kProgressTrackH - 6; // 58
    const int amp = usable / 2 - 3;                                                       // 26
    // Columns 70, 199 and 331 lie in the first, second and third thirds of the 400 px strip, away
    // from their borders.
    const struct {
        int x;
        int halfHeight;
    } cases[] = {
        {70, amp},                          // peak 1.0
        {199, int(std::pow(0.1, 0.62) * amp)}, // peak 0.1: about a quarter
        {331, 1},                           // silence still shows a 2 px bar
    };
    for (const auto& c : cases) {
        int top = -1, rows = 0;
        // Counts the coloured rows of a column above the groove's rows, noting the first one. Bars
        // are drawn symmetrically about row 29.
        for (int y = 0; y < usable; ++y) {
            if (img.pixel(c.x, y) != paperBg()) {
                if (top < 0)
                    top = y;
                ++rows;
            }
        }
        EXPECT_EQ(rows, 2 * c.halfHeight) << "x " << c.x;
        // For full scale, half-height 26 gives top row 29 − 26 = 3 and 52 coloured rows.
        EXPECT_EQ(top, usable / 2 - c.halfHeight) << "x " << c.x;
    }
    // 0.1 to the power 0.62 is about 0.24, and 0.24 × 26 truncates to 6.
    EXPECT_EQ(cases[1].halfHeight, 6);
}

TEST_F(WaveformWidgetTest, DraggingAMarkerPastTheOtherKeepsTheOtherFixed)
{
    Strip s;
    // The owner answers every range with setLoopRangeMs, as the window does.
    QObject::connect(&s.w, &WaveformWidget::loopRangeChanged, &s.w, &WaveformWidget::setLoopRangeMs);
    QSignalSpy ranges(&s.w, &WaveformWidget::loopRangeChanged);
    QSignalSpy seeks(&s.w, &WaveformWidget::seekRequested);
    s.w.setLoopRangeMs(10000, 20000);

    const int xa = s.w.xAtMs(10000);
    // Row 30 is in the peaks. The press lands on A, which is then dragged past B at 20000.
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(xa, 30));
    EXPECT_TRUE(s.w.draggingMarker());
    for (int x : {200, 250, 300})
        QTest::mouseMove(&s.w, QPoint(x, 30));
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(300, 30));
    EXPECT_FALSE(s.w.draggingMarker());

    // Four emissions, as asserted: one per move plus one on release.
    ASSERT_EQ(ranges.size(), 4);
    for (const auto& r : ranges) {
        EXPECT_EQ(r.at(0).toLongLong(), 20000); // B stays where it was, now the start
        EXPECT_GT(r.at(1).toLongLong(), 20000);
    }
    EXPECT_EQ(ranges.last().at(1).toLongLong(), s.w.msAtX(300));
    EXPECT_EQ(seeks.size(), 0);
}

TEST_F(WaveformWidgetTest, APressGrabsTheNearerMarker)
{
    Strip s;
    QSignalSpy ranges(&s.w, &WaveformWidget::loopRangeChanged);
    s.w.setLoopRangeMs(10000, 11000);
    const int xa = s.w.xAtMs(10000), xb = s.w.xAtMs(11000);
    ASSERT_LE(xb - xa, 2 * WaveformWidget::kHandlePx); // both within reach of a press between them

    // xb − 1 is nearer to B than to A, so B is the marker that follows the drag.
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(xb - 1, 30));
    QTest::mouseMove(&s.w, QPoint(200, 30));
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(200, 30));
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_EQ(ranges.last().at(0).toLongLong(), 10000);
    EXPECT_EQ(ranges.last().at(1).toLongLong(), s.w.msAtX(200));
}

TEST_F(WaveformWidgetTest, PressesThatSeek)
{
    // With one marker or none set, presses seek instead of grabbing a marker, even at x 9 and 390
    // near the song's ends.
    const struct {
        const char* what;
        qint64 markA, markB;
        int x;
    } cases[] = {
        {"no marks", -1, -1, 150},
        {"only A set, near the start where an unset B would sit", 30000, -1, 9},
        {"only A set, near the end", 30000, -1, 390},
        {"only B set, near the start", -1, 30000, 9},
    };
    for (const auto& c : cases) {
        Strip s;
        s.w.setLoopRangeMs(c.markA, c.markB);
        QSignalSpy pressed(&s.w, &WaveformWidget::seekPressed);
        QSignalSpy seeks(&s.w, &WaveformWidget::seekRequested);
        QSignalSpy released(&s.w, &WaveformWidget::seekReleased);
        QSignalSpy ranges(&s.w, &WaveformWidget::loopRangeChanged);
        QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(c.x, 30));
        QTest::mouseMove(&s.w, QPoint(c.x + 30, 30));
        QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(c.x + 30, 30));
        EXPECT_EQ(pressed.size(), 1) << c.what;
        // Both the press and the move seek, each at its own x. The release is reported once
        // through seekReleased, and no loop range changes.
        ASSERT_EQ(seeks.size(), 2) << c.what;
        EXPECT_EQ(seeks.at(0).at(0).toLongLong(), s.w.msAtX(c.x)) << c.what;
        EXPECT_EQ(seeks.at(1).at(0).toLongLong(), s.w.msAtX(c.x + 30)) << c.what;
        ASSERT_EQ(released.size(), 1) << c.what;
        EXPECT_EQ(released.at(0).at(0).toLongLong(), s.w.msAtX(c.x + 30)) << c.what;
        EXPECT_EQ(ranges.size(), 0) << c.what;
    }
}

TEST_F(WaveformWidgetTest, GrooveSeeksByItsOwnScale)
{
    Strip s;
    QSignalSpy seeks(&s.w, &WaveformWidget::seekRequested);
    QSignalSpy released(&s.w, &WaveformWidget::seekReleased);
    // Height − 9 is a row inside the groove.
    const int y = s.w.height() - 9;
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(200, y));
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(393, y));
    ASSERT_EQ(seeks.size(), 1);
    // The groove maps 7..393 (386 px) linearly: (200 − 7) / 386 × 60000 = 30000.
    EXPECT_EQ(seeks.at(0).at(0).toLongLong(), qint64(kSongMs * (200 - 7) / 386.0));
    ASSERT_EQ(released.size(), 1);
    // Releasing at the groove's right end, x 393, gives the full song length.
    EXPECT_EQ(released.at(0).at(0).toLongLong(), kSongMs);
}

TEST_F(WaveformWidgetTest, NothingSeeksAnEmptyPlayer)
{
    Strip s;
    // With peaks cleared, neither the plot rows nor the groove emit seekPressed or seekRequested.
    s.w.clearPeaks();
    QSignalSpy pressed(&s.w, &WaveformWidget::seekPressed);
    QSignalSpy seeks(&s.w, &WaveformWidget::seekRequested);
    for (int y : {30, s.w.height() - 9}) {
        QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(200, y));
        QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(200, y));
    }
    EXPECT_EQ(pressed.size(), 0);
    EXPECT_EQ(seeks.size(), 0);
}

TEST_F(WaveformWidgetTest, HiddenPlotLeavesOnlyTheGroove)
{
    Strip s;
    s.w.setWaveformVisible(false);
    // With the plot hidden, the strip is the groove alone, 18 px high.
    QTRY_COMPARE(s.w.height(), 18);
    EXPECT_EQ(s.w.plotRect().height(), 0);
    const QRectF g = s.w.grooveRect();
    // The groove narrows to leave room for a time label on each side, beyond the 8 px margins.
    EXPECT_GT(g.left(), 8 + 24);
    EXPECT_LT(g.right(), 400 - 8 - 23);
    EXPECT_DOUBLE_EQ(g.left() - 24, 400 - 23 - g.right()); // both labels the same width

    QSignalSpy seeks(&s.w, &WaveformWidget::seekRequested);
    // Beside the groove (the left label) nothing happens; on it the groove seeks.
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(2, 9));
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(2, 9));
    EXPECT_EQ(seeks.size(), 0);
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(200, 9));
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(200, 9));
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks.at(0).at(0).toLongLong(), s.w.msAtProgressX(200));

    s.w.setWaveformVisible(true);
    // Showing the peaks again restores the full 82 px height.
    QTRY_COMPARE(s.w.height(), 82);
}

TEST_F(WaveformWidgetTest, PlaceholderTextsAndLoopColours)
{
    Strip s;
    s.w.clearPeaks();
    s.w.setDurationMs(kSongMs);
    // The loading image is taken with no peaks and loading on.
    s.w.setLoading(true);
    const QImage loading = s.image();
    s.w.setPeaks({}, {}, kSongMs); // a song that could not be decoded
    EXPECT_FALSE(s.w.isLoading());
    const QImage none = s.image();
    EXPECT_NE(loading, none); // "波形加载中…" gives way to "波形"

    // Inside the A/B section the bars take the loop colour, outside the other one.
    s.w.setPeaks(flatPeaks(2048, -1.0f), flatPeaks(2048, 1.0f), kSongMs);
    s.w.setLoopRangeMs(20000, 40000);
    const QImage looped = s.image();
    // Row 29, the middle row of the bars.
    const int mid = 29;
    // x / 3 · 3 + 1 snaps to a bar column: bars sit at 7 + 3i, which leave remainder 1 when
    // divided by 3.
    const QRgb inside = looped.pixel(s.w.xAtMs(30000) / 3 * 3 + 1, mid);
    const QRgb outside = looped.pixel(s.w.xAtMs(50000) / 3 * 3 + 1, mid);
    EXPECT_GT(qGreen(inside), qRed(inside));   // green-teal loop colour
    EXPECT_GT(qRed(outside), qBlue(outside) + 20); // brown outside

    // A lead-in: the span heard before A is drawn apart from both, and only that span.
    s.w.setLeadInMs(6000);
    const QImage led = s.image();
    const QRgb lead = led.pixel(s.w.xAtMs(17000) / 3 * 3 + 1, mid);
    const QRgb before = led.pixel(s.w.xAtMs(10000) / 3 * 3 + 1, mid);
    EXPECT_NE(lead, before);
    EXPECT_NE(lead, led.pixel(s.w.xAtMs(30000) / 3 * 3 + 1, mid));
    // Columns before the lead-in keep exactly the colour they had without it.
    EXPECT_EQ(before, looped.pixel(s.w.xAtMs(10000) / 3 * 3 + 1, mid));
    s.w.setLeadInMs(0);
    // Setting the lead-in back to 0 restores the looped image exactly.
    EXPECT_EQ(s.image(), looped);
}

} // namespace
