// The sections lane of the waveform strip as a user meets it: real mouse
// events on the real widget, pixels read back from what it painted, and the
// whole window in every look saved for people to look at.
#include "ui/transport/waveform_widget.h"
#include "ui/window/main_window.h"

#include "qt_test_app.h"

#include <QApplication>

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFrame>
#include <QHelpEvent>
#include <QToolTip>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr qint64 kSongMs = 60000;

// Six contiguous sections of a one-minute song, two with long names.
QList<SongSection> sixSections()
{
    // The six spans are contiguous, each end equal to the next start, so the lane has shared edges
    // at 6000, 18000, 30000, 36000 and 52000 ms and song edges at 0 and 60000 ms; the drag cases
    // below press on these edges.
    return {
        {QStringLiteral("前奏"), 0, 6000},
        {QStringLiteral("主歌"), 6000, 18000},
        {QStringLiteral("副歌·第一遍高音部分慢练"), 18000, 30000},
        {QStringLiteral("间奏"), 30000, 36000},
        {QStringLiteral("独奏（吉他即兴段落，注意推弦与揉弦）"), 36000, 52000},
        {QStringLiteral("尾奏"), 52000, 60000},
    };
}

// 2048 equal peaks paint the same bar in every column, so any image difference a test finds can
// only come from the lane, the markers or the playhead.
QList<float> flatPeaks(float value) { return QList<float>(2048, value); }

// Holds one shown strip with peaks and sections loaded; each test builds a fresh one, so no drag,
// zoom or look carries over between cases.
struct Strip {
    WaveformWidget w;
    // The order matters: size first, then peaks with the duration so an ms-to-x scale exists, then
    // resetZoom so the whole minute fills the plot, and sections last so the lane is laid out on a
    // strip that already has its scale.
    explicit Strip(const QList<SongSection>& sections = sixSections(), int width = 600)
    {
        w.resize(width, WaveformWidget::kWaveShownH);
        w.setPeaks(flatPeaks(-0.8f), flatPeaks(0.8f), kSongMs);
        w.resetZoom();
        w.setSections(sections);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The strip reaches its full height only after the lane is laid out, and not within the
        // calls above, so sectionsRect and plotRect are read only once this wait has succeeded.
        EXPECT_TRUE(qtt::waitFor([&] { return w.height() == w.maximumHeight(); }));
    }
    // Converting to RGB32 gives one fixed pixel format, so whole images and single QRgb values can
    // be compared with ==.
    QImage image() { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // A point in the lane's rows at ms.
    QPoint lanePoint(qint64 ms) { return QPoint(w.xAtMs(ms), w.sectionsRect().center().y()); }
    // How many ms one pixel of the plot holds.
    qint64 pixelMs() { return kSongMs / w.plotRect().width() + 1; }
};

class WaveformSectionsTest : public ::testing::Test {
protected:
    // Creates the application once for the suite, before any widget is built.
    static void SetUpTestSuite() { qtt::app(); }
};

TEST_F(WaveformSectionsTest, TheLaneComesAndGoesWithTheSectionsAndThePeaksKeepTheirHeight)
{
    // With an empty list the strip has no lane, so this image and plot rect are the baseline for
    // everything that follows.
    Strip s(QList<SongSection>{});
    EXPECT_EQ(s.w.height(), WaveformWidget::kWaveShownH);
    EXPECT_TRUE(s.w.sectionsRect().isEmpty());
    const QRect plainPlot = s.w.plotRect();
    const QImage plain = s.image();

    s.w.setSections(sixSections());
    // ASSERT rather than EXPECT: the lane rect below is only meaningful once the height has grown.
    ASSERT_TRUE(qtt::waitFor([&] { return s.w.height() > WaveformWidget::kWaveShownH; }));
    const QRect lane = s.w.sectionsRect();
    EXPECT_EQ(lane.top(), 0);
    EXPECT_GE(lane.height(), 20);
    EXPECT_EQ(s.w.height(), WaveformWidget::kWaveShownH + lane.height());
    // The lane takes rows only from the top. The plot keeps its size and moves down by exactly the
    // lane's height, and the strip grows by that same amount.
    EXPECT_EQ(s.w.plotRect(), plainPlot.translated(0, lane.height()));
    // Below the lane the strip is drawn as before, shifted down.
    const QImage withLane = s.image();
    // Cropping from row lane.height() for plain.height() rows must give the baseline pixel for
    // pixel. This shows that the lane changes nothing below itself.
    EXPECT_EQ(withLane.copy(0, lane.height(), withLane.width(), plain.height()), plain);

    // Hidden peaks leave the groove alone, without the lane.
    s.w.setWaveformVisible(false);
    // With the peaks hidden, the strip drops to the groove's height even though six sections are
    // still set. QTRY_COMPARE polls because the height changes only after the event loop runs.
    QTRY_COMPARE(s.w.height(), WaveformWidget::kProgressTrackH);
    // The peaks are shown again before the sections are cleared, so the final image can be
    // compared with the baseline taken with the peaks shown.
    s.w.setWaveformVisible(true);

    s.w.setSections({});
    QTRY_COMPARE(s.w.height(), WaveformWidget::kWaveShownH);
    // Clearing the sections must restore the exact baseline, with no lane remnant or offset left
    // behind.
    EXPECT_EQ(s.image(), plain);
}

TEST_F(WaveformSectionsTest, AClickInTheLanePicksTheSectionUnderIt)
{
    Strip s;
    // Only sectionClicked should fire from the lane. The seek and edge spies check at the end that
    // no click leaked into seeking or edge dragging.
    QSignalSpy clicked(&s.w, &WaveformWidget::sectionClicked);
    QSignalSpy seeks(&s.w, &WaveformWidget::seekRequested);
    QSignalSpy moved(&s.w, &WaveformWidget::sectionEdgeMoved);
    // Each time lies inside one section and away from its edges, so a press cannot grab an edge.
    // For example, 29000 is 1 s before the 30000 edge and belongs to section 2 (18000–30000).
    const struct {
        qint64 ms;
        int index;
    } cases[] = {{3000, 0}, {12000, 1}, {29000, 2}, {33000, 3}, {44000, 4}, {58500, 5}};
    for (const auto& c : cases) {
        clicked.clear();
        // lanePoint puts the press on the lane's vertical centre, above the peaks.
        QTest::mouseClick(&s.w, Qt::LeftButton, {}, s.lanePoint(c.ms));
        ASSERT_EQ(clicked.size(), 1) << c.ms;
        EXPECT_EQ(clicked.at(0).at(0).toInt(), c.index) << c.ms;
    }
    // A gap between sections and the strip's margin pick nothing.
    s.w.setSections({{QStringLiteral("主歌"), 10000, 20000}, {QStringLiteral("副歌"), 40000, 50000}});
    clicked.clear();
    // 30000 ms falls in the gap between the two remaining sections (ending at 20000, starting at
    // 40000). x 2 lies in the strip's margin, left of where ms 0 is drawn.
    for (QPoint p : {s.lanePoint(30000), QPoint(2, s.w.sectionsRect().center().y())})
        QTest::mouseClick(&s.w, Qt::LeftButton, {}, p);
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_EQ(seeks.size(), 0);
    EXPECT_EQ(moved.size(), 0);
}

TEST_F(WaveformSectionsTest, DraggingAnEdgeShowsItMovingAndAnnouncesItOnceOnRelease)
{
    // The shortest span the widget is expected to leave a neighbour. Pushing the 30000 edge to
    // 45000 should stop at 36000 − 50 = 35950, just short of section 3's end.
    const qint64 min = 50;
    const struct {
        const char* what;
        qint64 from;     // the edge pressed
        qint64 to;       // where the pointer is released
        int index;       // what is announced
        bool endEdge;
        qint64 expected; // -1: the release point's own time
    } cases[] = {
        {"a shared edge, later", 18000, 24000, 1, true, -1},
        {"a shared edge, earlier", 18000, 9000, 1, true, -1},
        {"past the neighbour's far end stops short of it", 30000, 45000, 2, true, 36000 - min},
        {"the first start, later", 0, 2500, 0, false, -1},
        {"the last end, earlier", 60000, 57000, 5, true, -1},
    };
    // A new Strip for each case, because each release leaves the widget waiting for an answer that
    // never comes.
    for (const auto& c : cases) {
        Strip s;
        QSignalSpy moved(&s.w, &WaveformWidget::sectionEdgeMoved);
        QSignalSpy clicked(&s.w, &WaveformWidget::sectionClicked);
        const int y = s.w.sectionsRect().center().y();
        const int x0 = s.w.xAtMs(c.from);
        const int x1 = s.w.xAtMs(c.to);
        // First hover over a section's body, far from the edge under test (45000 for early edges,
        // 12000 for later ones), where a pointing hand is expected. Hovering on the edge itself
        // should then show the horizontal resize cursor.
        QTest::mouseMove(&s.w, s.lanePoint(c.from < 30000 ? 45000 : 12000));
        EXPECT_EQ(s.w.cursor().shape(), Qt::PointingHandCursor) << c.what;
        QTest::mouseMove(&s.w, QPoint(x0, y));
        EXPECT_EQ(s.w.cursor().shape(), Qt::SizeHorCursor) << c.what;
        // Taken before the press. It is used twice: to see the lane change mid-drag, and to see it
        // return after release.
        const QImage before = s.image();
        QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(x0, y));
        // Four steps reach x1 at k = 4. Integer division keeps each step on whole pixels between
        // the press and the release point.
        for (int k = 1; k <= 4; ++k)
            QTest::mouseMove(&s.w, QPoint(x0 + (x1 - x0) * k / 4, y));
        EXPECT_EQ(moved.size(), 0) << c.what;
        // The lane shows the edge where the pointer has it, before anything is announced.
        if (std::abs(x1 - x0) > 4) {
            EXPECT_NE(s.image().copy(s.w.sectionsRect()), before.copy(s.w.sectionsRect())) << c.what;
        }
        QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(x1, y));
        ASSERT_EQ(moved.size(), 1) << c.what;
        EXPECT_EQ(moved.at(0).at(0).toInt(), c.index) << c.what;
        // A shared edge is announced as the end of the earlier section: the 18000 edge is section
        // 1's end, not section 2's start. Only the song's first edge is announced as a start.
        EXPECT_EQ(moved.at(0).at(1).toBool(), c.endEdge) << c.what;
        const qint64 want = c.expected >= 0 ? c.expected : c.to;
        // One pixel spans pixelMs ms, so mapping the release x back to time can be off by up to
        // that much from the case's time.
        EXPECT_LE(std::abs(moved.at(0).at(2).toLongLong() - want), s.pixelMs()) << c.what;
        EXPECT_EQ(clicked.size(), 0) << c.what;
        // Until the owner answers with the moved sections, the lane shows them as they were.
        EXPECT_EQ(s.image(), before) << c.what;
    }
}

TEST_F(WaveformSectionsTest, PeaksStillSeekAndMarkersStillDragBelowTheLane)
{
    Strip s;
    // Feeding loopRangeChanged back into setLoopRangeMs lets the markers follow the drag, as the
    // window does.
    QObject::connect(&s.w, &WaveformWidget::loopRangeChanged, &s.w, &WaveformWidget::setLoopRangeMs);
    QSignalSpy seeks(&s.w, &WaveformWidget::seekRequested);
    QSignalSpy released(&s.w, &WaveformWidget::seekReleased);
    QSignalSpy ranges(&s.w, &WaveformWidget::loopRangeChanged);
    QSignalSpy clicked(&s.w, &WaveformWidget::sectionClicked);
    // A row in the peaks, below the lane.
    const int y = s.w.plotRect().center().y();

    // A press and release with no move in between gives one seekRequested at the press x. The
    // release x is reported separately through seekReleased.
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(150, y));
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(180, y));
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks.at(0).at(0).toLongLong(), s.w.msAtX(150));
    ASSERT_EQ(released.size(), 1);
    EXPECT_EQ(released.at(0).at(0).toLongLong(), s.w.msAtX(180));

    // The markers sit on section edges; in the peaks' rows they are the markers'.
    s.w.setLoopRangeMs(18000, 30000);
    // Cleared so that only what the marker drag emits is counted.
    seeks.clear();
    // B sits at 30000, the same x as the edge between sections 2 and 3. Pressing in the peaks'
    // rows must grab the marker, not the section edge.
    const int xb = s.w.xAtMs(30000);
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(xb, y));
    EXPECT_TRUE(s.w.draggingMarker());
    QTest::mouseMove(&s.w, QPoint(xb + 60, y));
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(xb + 60, y));
    EXPECT_FALSE(s.w.draggingMarker());
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_EQ(ranges.last().at(0).toLongLong(), 18000);
    // A stays at 18000 and B follows to the release point, measured with the plot's scale.
    EXPECT_EQ(ranges.last().at(1).toLongLong(), s.w.msAtX(xb + 60));
    EXPECT_EQ(seeks.size(), 0);
    EXPECT_EQ(clicked.size(), 0);

    // The groove seeks by its own scale under the lane too.
    const int gy = int(s.w.grooveRect().center().y());
    // msAtProgressX is the groove's own x-to-ms mapping, separate from the plot's msAtX.
    QTest::mouseClick(&s.w, Qt::LeftButton, {}, QPoint(300, gy));
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks.at(0).at(0).toLongLong(), s.w.msAtProgressX(300));
}

// Columns of the lane holding text: pixels of the name's rows that differ from
// the box's own colour at its top row, where no text reaches.
QList<int> textColumns(const QImage& img, const QRect& lane)
{
    QList<int> cols;
    for (int x = 0; x < img.width(); ++x) {
        // For each column, the row two pixels below the lane's top serves as that column's fill
        // colour.
        const QRgb fill = img.pixel(x, lane.top() + 2);
        // Scanning from top+4 up to, but not including, bottom−3 covers the rows where a name can
        // be drawn. The first pixel that differs from the fill counts the column once, then the
        // scan stops.
        for (int y = lane.top() + 4; y < lane.bottom() - 3; ++y) {
            if (img.pixel(x, y) != fill) {
                cols.append(x);
                break;
            }
        }
    }
    return cols;
}

TEST_F(WaveformSectionsTest, NamesStayInsideTheirSpansAndANarrowSpanShowsNone)
{
    // The 0–300 ms span is only a few pixels wide even at 1000 px, and 5000–5600 ms is also too
    // narrow for a name. The long names force elision.
    const QList<SongSection> crowded = {
        {QStringLiteral("前奏"), 0, 300},                                 // a few pixels: no room
        {QStringLiteral("主歌（第一段歌词，慢速跟唱练习）"), 300, 5000}, // elided
        {QStringLiteral("副歌"), 5000, 5600},                             // too narrow
        {QStringLiteral("间奏"), 5600, 30000},
        {QStringLiteral("桥段与转调之前的长过门"), 30000, 33000},         // elided hard
        {QStringLiteral("自由练习"), 33000, 60000},
    };
    // Three widths change how much of each name fits, but the same spans must stay empty or
    // filled.
    for (int width : {300, 600, 1000}) {
        SCOPED_TRACE(width);
        Strip s(crowded, width);
        const QImage img = s.image();
        const QRect lane = s.w.sectionsRect();
        const QList<int> cols = textColumns(img, lane);
        ASSERT_FALSE(cols.isEmpty());
        QList<int> owners;
        for (int x : cols) {
            int owner = -1;
            // Spans do not overlap, so at most one i matches. owner stays −1 only for text outside
            // every span's inner area.
            for (int i = 0; i < crowded.size(); ++i)
                // Inside the span, clear of its edge line and of the next one's.
                if (x >= s.w.xAtMs(crowded[i].startMs) + 2 && x < s.w.xAtMs(crowded[i].endMs) - 1)
                    owner = i;
            EXPECT_GE(owner, 0) << "text at x " << x << " outside every span";
            if (!owners.contains(owner))
                owners.append(owner);
        }
        // At every width the two narrow spans draw no text, while the two widest spans (5600–30000
        // and 33000–60000) always do.
        EXPECT_FALSE(owners.contains(0));
        EXPECT_FALSE(owners.contains(2));
        EXPECT_TRUE(owners.contains(3));
        EXPECT_TRUE(owners.contains(5));
        // The texts drawn are whole names or names cut with an ellipsis, apart from each other.
        const auto labels = s.w.sectionLabels();
        for (int i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(labels[i].second.endsWith(QStringLiteral("…"))
                        || std::any_of(crowded.begin(), crowded.end(),
                                       [&](const SongSection& c) { return c.name == labels[i].second; }))
                << labels[i].second.toStdString();
            if (i > 0) {
                // Each rect ends strictly left of the next one's start, so the labels are listed
                // left to right and never touch.
                EXPECT_LT(labels[i - 1].first.right(), labels[i].first.left());
            }
        }
    }
    // A name cut short is read whole in the tooltip over its span.
    Strip s(crowded, 300);
    const QPoint over = s.lanePoint(2500);
    // A ToolTip help event carries both local and global positions, as Qt sends it when the
    // pointer rests over a widget.
    QHelpEvent help(QEvent::ToolTip, over, s.w.mapToGlobal(over));
    QApplication::sendEvent(&s.w, &help);
    ASSERT_TRUE(qtt::waitFor([] { return QToolTip::isVisible(); }));
    // The tooltip gives the full name, two spaces, then the span's start and end formatted as
    // mm:ss with an en dash. Here 300 ms shows as 00:00 and 5000 ms as 00:05.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("主歌（第一段歌词，慢速跟唱练习）  00:00–00:05"));
    // Hidden so the tooltip cannot be seen by later tests in the same process.
    QToolTip::hideText();
}

TEST_F(WaveformSectionsTest, EachKindHasItsColourInEveryLookAndFreeNamesShareANeutralOne)
{
    // The first seven names are expected to get a distinct colour each; the last two are free
    // names expected to share one.
    const QStringList kinds = {QStringLiteral("前奏"), QStringLiteral("主歌"), QStringLiteral("副歌"),
                               QStringLiteral("间奏"), QStringLiteral("独奏"), QStringLiteral("尾奏"),
                               QStringLiteral("桥段"), QStringLiteral("练习一"), QStringLiteral("练习二")};
    QList<SongSection> sections;
    // Section i covers 6000·i+1 to 6000·(i+1), so neighbours meet 1 ms apart. The nine sections
    // end at 54000, leaving the last 6 s bare.
    for (int i = 0; i < kinds.size(); ++i)
        sections.append({kinds[i], 6000 * i + 1, 6000 * (i + 1)});
    for (LookId look : kAllLooks) {
        SCOPED_TRACE(lookToId(look).toStdString());
        Strip s(sections, 900);
        s.w.setLook(look);
        // 60000 is past the last section's end at 54000, so no box is drawn as the current section
        // and every fill is its plain colour.
        s.w.setPlayheadMs(kSongMs); // past every section: none is the current one
        const QImage img = s.image();
        // x 2 is in the margin, outside every section, so it reads the lane's own background.
        const QRgb strip = img.pixel(2, s.w.sectionsRect().top() + 3);
        QList<QRgb> fills;
        // Sampled 3 px left of each section's end, inside the box and clear of its edge line.
        for (const SongSection& sec : sections)
            fills.append(img.pixel(s.w.xAtMs(sec.endMs) - 3, s.w.sectionsRect().top() + 3));
        // Each of the seven kinds differs from the background, from every other kind and from the
        // shared neutral colour. The two free names must match each other.
        for (int i = 0; i < 7; ++i) {
            EXPECT_NE(fills[i], strip) << i;
            for (int j = i + 1; j < 7; ++j)
                EXPECT_NE(fills[i], fills[j]) << i << " " << j;
            EXPECT_NE(fills[i], fills[7]) << i;
        }
        EXPECT_EQ(fills[7], fills[8]);
    }
}

TEST_F(WaveformSectionsTest, TheSectionUnderThePlayheadIsMarkedAndRead)
{
    Strip s;
    const int y = s.w.sectionsRect().top() + 3;
    // 17000 ms is inside section 1 (6000–18000), the verse, 1 s before its end.
    const int inVerse = s.w.xAtMs(17000);
    s.w.setPlayheadMs(3000);
    // With the playhead in the intro, this is the verse's colour while it is not the current
    // section.
    const QRgb calm = s.image().pixel(inVerse, y);
    // The suffix gives the current section as a 1-based position out of the total count, then its
    // name.
    EXPECT_TRUE(s.w.accessibleDescription().endsWith(QStringLiteral("，段落 1/6 前奏")))
        << s.w.accessibleDescription().toStdString();
    s.w.setPlayheadMs(12000);
    // Moving the playhead into the verse repaints it as the current section.
    EXPECT_NE(s.image().pixel(inVerse, y), calm);
    EXPECT_TRUE(s.w.accessibleDescription().endsWith(QStringLiteral("，段落 2/6 主歌")));
    s.w.setSections({{QStringLiteral("主歌"), 20000, 30000}});
    // The only section (20000–30000) does not contain the playhead at 12000, so the suffix gives
    // just the count.
    EXPECT_TRUE(s.w.accessibleDescription().endsWith(QStringLiteral("，1 个段落")));
    s.w.setSections({});
    // With no sections the description is only position / duration, with no suffix.
    EXPECT_EQ(s.w.accessibleDescription(), QStringLiteral("00:12 / 01:00"));
}

class WaveformSectionsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application must exist before the window is built; SetUp gives each test a new
        // window.
        qtt::app();
        window_ = std::make_unique<MainWindow>();
    }
    void pickLook(LookId look)
    {
        QAction* action = nullptr;
        // Finds the look menu's action by its data, which holds the look's id string.
        for (QAction* a : window_->ui().menus.lookGroup->actions())
            if (a->data().toString() == lookToId(look))
                action = a;
        ASSERT_NE(action, nullptr);
        bool clicked = false;
        // Queued before the button is clicked, so it runs from the event loop while the menu is
        // being opened. It waits for the menu to show, then clicks the action at its on-screen
        // centre.
        QTimer::singleShot(0, [&] {
            QMenu* menu = window_->ui().menus.lookMenu;
            // If the menu never appears, clicked stays false and the wait below fails the test.
            if (!qtt::waitFor([&] { return menu->isVisible(); }))
                return;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            clicked = true;
        });
        QTest::mouseClick(window_->ui().title.lookButton, Qt::LeftButton);
        // Both conditions are needed: the click happened, and the chosen look became current.
        ASSERT_TRUE(qtt::waitFor([&] { return clicked && currentLook() == look; }));
        // Lets pending repaints run so the grab shows the new look.
        QCoreApplication::processEvents();
    }
    std::unique_ptr<MainWindow> window_;
};

// The window with six sections in every look, and at its smallest, for people to look at.
TEST_F(WaveformSectionsWindowTest, ScreenshotsOfSixSectionsInEveryLook)
{
    // The directory comes from a build-time macro; mkpath creates it if absent.
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    window_->resize(1100, 720);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    auto* wave = static_cast<WaveformWidget*>(window_->ui().wave.waveformView);
    QList<float> mins(2048), maxs(2048);
    for (int i = 0; i < 2048; ++i) {
        // v = 0.25 + 0.7·|sin(0.021·i)|·(0.6 + 0.4·sin(0.0031·i)) stays within 0.25 to 0.95 (i = 0
        // gives 0.25), giving a varied but never silent waveform.
        const float v = float(0.25 + 0.7 * std::abs(std::sin(i * 0.021)) * (0.6 + 0.4 * std::sin(i * 0.0031)));
        maxs[i] = v;
        mins[i] = -v;
    }
    wave->setPeaks(mins, maxs, kSongMs);
    wave->setLoopRangeMs(18000, 30000);
    wave->setPlayheadMs(23500);
    wave->setSections(sixSections());
    // Waits until the lane is laid out and the strip is at full height before any screenshot.
    ASSERT_TRUE(qtt::waitFor([&] { return wave->height() == wave->maximumHeight() && !wave->sectionsRect().isEmpty(); }));

    for (LookId look : kAllLooks) {
        SCOPED_TRACE(lookToId(look).toStdString());
        pickLook(look);
        const QImage shot = window_->grab().toImage();
        // One PNG per look, named after the look's id.
        ASSERT_TRUE(shot.save(dir + QStringLiteral("/waveform_sections_%1.png").arg(lookToId(look))));
    }

    // At the smallest size the lane still fits, and so does every control below it.
    window_->resize(760, 480);
    ASSERT_TRUE(qtt::waitFor([&] { return window_->size() == QSize(760, 480); }));
    QCoreApplication::processEvents();
    // Even at the smallest size the strip keeps its full height, lane included.
    EXPECT_EQ(wave->height(), wave->maximumHeight());
    const QWidget* bar = window_->ui().controls.controlBar;
    EXPECT_GE(bar->height(), bar->minimumSizeHint().height());
    // The control bar is not squeezed below its size hint, and its bottom edge still lies inside
    // the window.
    EXPECT_LE(bar->mapTo(window_.get(), QPoint(0, bar->height())).y(), window_->height());
    ASSERT_TRUE(window_->grab().toImage().save(dir + QStringLiteral("/waveform_sections_760x480.png")));
}

} // namespace
