/*
 * Tests how AppIcons draws by comparing each icon with a separate rendering of the shape it should
 * have. The shape builders return point-membership closures in the icon's 24-unit logical space.
 * referenceAlpha turns a list of them into per-pixel coverage, rendered turns an icon into an
 * ARGB32 image, and compare reduces the two to a relative and a worst-pixel difference. Other
 * tests check that painted pixels carry only the requested colour, probe single pixels of the
 * restart ring and the badges, tint a mask file and check the embedded images. Each test calls
 * qtt::app() before drawing anything.
 */
#include "ui/looks/app_icons.h"

#include "qt_test_app.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QImage>
#include <QPainterPath>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Reference renderings: each icon's geometry as a point-membership test, sampled
// 8 x 8 times per pixel. Nothing here goes through QPainter, so a wrong coordinate,
// pen width, cap or arc angle in the drawing shows as a coverage difference.
using Shape = std::function<bool(double x, double y)>;

// Projects the point onto the segment's line and clamps the parameter t to [0, 1], so points
// beyond either end are measured to that endpoint. Example: a = (0, 0), b = (10, 0) and the point
// (12, 3) give t = 1.2, clamped to 1, so the distance is hypot(2, 3) ≈ 3.61.
double segmentDistance(double x, double y, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    // For a zero-length segment, len2 is 0 and t is set to 0, so the segment acts as the single
    // point a and nothing is divided by zero.
    double t = len2 > 0 ? ((x - a.x()) * dx + (y - a.y()) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (a.x() + t * dx), y - (a.y() + t * dy));
}

// A line with round caps.
Shape stroke(QPointF a, QPointF b, double width)
{
    // Because segmentDistance clamps to the endpoints, the region within half the width is a
    // capsule, which gives the round caps.
    return [=](double x, double y) { return segmentDistance(x, y, a, b) <= width / 2; };
}

// A closed outline with round joins.
Shape strokedPolygon(std::vector<QPointF> pts, double width)
{
    return [=](double x, double y) {
        for (size_t i = 0; i < pts.size(); ++i) {
            // The modulo joins the last vertex back to the first, which closes the outline; each
            // join is round because every edge is a capsule.
            if (segmentDistance(x, y, pts[i], pts[(i + 1) % pts.size()]) <= width / 2)
                return true;
        }
        return false;
    };
}

// An even-odd ray cast: the point counts as inside when a ray running right from it crosses the
// edges an odd number of times.
Shape polygon(std::vector<QPointF> pts)
{
    return [=](double x, double y) {
        bool inside = false;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const QPointF a = pts[i], b = pts[j];
            // The half-open test (a.y() > y) != (b.y() > y) counts a vertex that sits on the ray
            // once and skips horizontal edges, so the divisor b.y() - a.y() is never zero. The
            // right-hand side is the edge's x at height y.
            if ((a.y() > y) != (b.y() > y) && x < (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()) + a.x())
                inside = !inside;
        }
        return inside;
    };
}

// Clamps the point into the rectangle shrunk by radius on every side and checks that it lies
// within radius of that core. Example with QRectF(6, 5, 4, 14) and radius 1: the corner sample
// (6.2, 5.2) clamps to (7, 6), which is about 1.13 away, so it is outside.
Shape roundedRect(QRectF r, double radius)
{
    return [=](double x, double y) {
        if (!r.contains(x, y))
            return false;
        const double cx = std::clamp(x, r.left() + radius, r.right() - radius);
        const double cy = std::clamp(y, r.top() + radius, r.bottom() - radius);
        return std::hypot(x - cx, y - cy) <= radius;
    };
}

Shape disc(QPointF c, double radius)
{
    return [=](double x, double y) { return std::hypot(x - c.x(), y - c.y()) <= radius; };
}

// A circular arc with round caps; angles counter-clockwise from 3 o'clock, y down.
Shape arc(QPointF c, double radius, double startDeg, double spanDeg, double width)
{
    // Maps an angle in degrees to a point on the circle. The sine is subtracted because y grows
    // downwards, so positive angles turn counter-clockwise on screen.
    const auto at = [=](double deg) {
        const double a = deg * M_PI / 180;
        return QPointF(c.x() + radius * std::cos(a), c.y() - radius * std::sin(a));
    };
    const QPointF a0 = at(startDeg), a1 = at(startDeg + spanDeg);
    return [=](double x, double y) {
        // These are the round caps: a disc of half the pen width at each end of the arc.
        if (std::hypot(x - a0.x(), y - a0.y()) <= width / 2 || std::hypot(x - a1.x(), y - a1.y()) <= width / 2)
            return true;
        // Rejects any point that lies outside the ring band radius ± width / 2.
        if (std::abs(std::hypot(x - c.x(), y - c.y()) - radius) > width / 2)
            return false;
        // Negating y keeps atan2 in the same counter-clockwise convention, with a result in (-180,
        // 180]. The loop lifts the angle to at least startDeg so that spans crossing 180 compare
        // correctly. Example, the reset arc (start 60, span 240): a point straight below the
        // centre gives -90, which becomes 270 ≤ 300, so it is inside; a point at 3 o'clock gives
        // 0, which becomes 360 > 300, so it is outside.
        double deg = std::atan2(-(y - c.y()), x - c.x()) * 180 / M_PI;
        while (deg < startDeg)
            deg += 360;
        return deg <= startDeg + spanDeg;
    };
}

// Glyph outlines placed where a centred line of text sits in the box.
Shape text(const QString& s, int pixelSize, bool bold, QRectF box)
{
    // Starts from the application font, so the reference uses the same family that the icon would
    // pick up from QApplication.
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    const QFontMetricsF fm(f);
    // Centres the text horizontally by its advance. The baseline is placed one ascent below the
    // top of a line height that is centred vertically in the box.
    const double x = box.center().x() - fm.horizontalAdvance(s) / 2;
    const double baseline = box.center().y() - fm.height() / 2 + fm.ascent();
    QPainterPath path;
    path.addText(x, baseline, f, s);
    // The path is captured by value, so the closure outlives this function's locals.
    return [path](double px, double py) { return path.contains(QPointF(px, py)); };
}

// For each device pixel of the kSize * scale square, takes an 8 x 8 grid of sub-pixel centres and
// divides them by scale to get back to logical coordinates. Each sample that any shape covers
// counts once; the break stops overlapping shapes from counting it twice. Example at scale 2: px =
// 3 and sx = 0 give x = (3 + 0.0625) / 2 = 1.53125.
std::vector<float> referenceAlpha(const std::vector<Shape>& shapes, int scale)
{
    const int side = AppIcons::kSize * scale;
    const int sub = 8;
    std::vector<float> alpha(side * side);
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            int hits = 0;
            for (int sy = 0; sy < sub; ++sy) {
                for (int sx = 0; sx < sub; ++sx) {
                    const double x = (px + (sx + 0.5) / sub) / scale;
                    const double y = (py + (sy + 0.5) / sub) / scale;
                    for (const Shape& s : shapes) {
                        if (s(x, y)) {
                            ++hits;
                            break;
                        }
                    }
                }
            }
            // The coverage is hits out of 64, so each entry lies in [0, 1] and matches an alpha
            // from 0 to 255 divided by 255.
            alpha[py * side + px] = float(hits) / (sub * sub);
        }
    }
    return alpha;
}

QImage rendered(const QIcon& icon, int scale)
{
    // Asks for the logical kSize with a device pixel ratio of scale, so the pixmap is 24 × scale
    // device pixels on a side, matching the size of referenceAlpha's grid.
    const QPixmap pm = icon.pixmap(QSize(AppIcons::kSize, AppIcons::kSize), qreal(scale));
    // Format_ARGB32 is not premultiplied, so qAlpha reads the coverage directly and the colour
    // channels keep the full ink colour.
    return pm.toImage().convertToFormat(QImage::Format_ARGB32);
}

struct Difference {
    double relative = 1; // summed |difference| over summed coverage
    double worst = 1;    // largest single-pixel difference
};

// Divides the summed absolute alpha difference by the summed per-pixel maximum, so identical
// images give 0 and images that do not overlap at all give 1. Two blank images also give 1.
// Example for one pixel with a = 0.5 and r = 1: the difference is 0.5, the mass is 1 and the
// result is 0.5. ref must hold width × height entries.
Difference compare(const QImage& img, const std::vector<float>& ref)
{
    double diff = 0, mass = 0, worst = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const double a = qAlpha(img.pixel(x, y)) / 255.0;
            const double r = ref[y * img.width() + x];
            diff += std::abs(a - r);
            mass += std::max(a, r);
            worst = std::max(worst, std::abs(a - r));
        }
    }
    return {mass > 0 ? diff / mass : 1, worst};
}

// One row per icon: the factory, its intended geometry in logical units, and tolerances indexed by
// scale - 1.
struct IconCase {
    const char* name;
    std::function<QIcon(const QColor&)> make;
    std::vector<Shape> geometry;
    double maxRelative[2]; // at 1x and 2x
    double maxWorst[2];
};

std::vector<IconCase> iconCases()
{
    // The stroke width shared by the line icons. The close icon is compared with its own width of
    // 1.7.
    const double pen = 1.8;
    std::vector<QPointF> star;
    // Ten vertices, 36° apart, alternate between an outer radius of 9 and an inner radius of 3.6,
    // starting at -90°, which points up because y grows downwards. Example: i = 0 gives (12, 12.2
    // - 9) = (12, 3.2).
    for (int i = 0; i < 10; ++i) {
        const double a = i * M_PI / 5 - M_PI / 2;
        const double r = i % 2 ? 3.6 : 9.0;
        star.emplace_back(12 + r * std::cos(a), 12.2 + r * std::sin(a));
    }
    // Antialiasing leaves a few percent of the covered mass and no pixel off by more
    // than a third; shifting a shape by one pixel costs far more. Text is hinted to the
    // pixel grid at 1x, so only its 2x rendering is held to a close bound.
    return {
        {"play fill", AppIcons::play, {polygon({{8, 5}, {19, 12}, {8, 19}})}, {0.08, 0.08}, {0.3, 0.3}},
        {"pause rounded bars", AppIcons::pause,
         {roundedRect(QRectF(6, 5, 4, 14), 1), roundedRect(QRectF(14, 5, 4, 14), 1)}, {0.08, 0.08}, {0.3, 0.3}},
        {"add lines", AppIcons::add, {stroke({12, 5.5}, {12, 18.5}, pen), stroke({5.5, 12}, {18.5, 12}, pen)},
         {0.08, 0.08}, {0.3, 0.3}},
        {"close lines", AppIcons::windowClose, {stroke({7, 7}, {17, 17}, 1.7), stroke({17, 7}, {7, 17}, 1.7)},
         {0.08, 0.08}, {0.3, 0.3}},
        {"metronome outline and weight", AppIcons::metronome,
         {strokedPolygon({{12, 3.5}, {19.5, 20.5}, {4.5, 20.5}}, pen), stroke({12, 18.5}, {16.8, 6.5}, pen),
          disc({16.8, 6.8}, 1.9)},
         {0.08, 0.08}, {0.3, 0.3}},
        {"reset arc", AppIcons::reset,
         {arc({12, 12}, 6, 60, 240, pen), polygon({{7, 6}, {11.5, 6.5}, {8, 10.5}})}, {0.08, 0.08}, {0.3, 0.3}},
        {"star fill", AppIcons::starFilled, {polygon(star)}, {0.08, 0.08}, {0.3, 0.3}},
        {"letter A", AppIcons::markA, {text(QStringLiteral("A"), 13, true, QRectF(0, 0, 24, 24))}, {0.4, 0.12},
         {1, 0.4}},
    };
}

// Renders every case in one fixed colour at both scales. The trace names the icon and the scale
// when a bound fails.
TEST(AppIcons, DrawingsMatchTheirGeometryAtOneAndTwoTimes)
{
    qtt::app();
    const QColor colour(0x2a, 0x7a, 0x5a);
    for (const IconCase& c : iconCases()) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) + "x");
            const QImage img = rendered(c.make(colour), scale);
            // This check comes first so that compare never reads ref outside the grid.
            ASSERT_EQ(img.size(), QSize(24 * scale, 24 * scale));
            const Difference d = compare(img, referenceAlpha(c.geometry, scale));
            EXPECT_LE(d.relative, c.maxRelative[scale - 1]);
            EXPECT_LE(d.worst, c.maxWorst[scale - 1]);
        }
    }
}

// Checks that the comparison can tell a correct drawing from a mirrored one and from a blurred
// one, so the tolerances above have meaning.
TEST(AppIcons, ReferenceTellsNeighbouringShapesApart)
{
    qtt::app();
    const QColor colour(Qt::black);
    // previous and next are mirror images; a drawing that swapped them must fail.
    const QImage prev = rendered(AppIcons::previous(colour), 1);
    const auto nextRef = referenceAlpha({polygon({{5.5, 5.2}, {15.8, 12}, {5.5, 18.8}}),
                                         roundedRect(QRectF(16.1, 5.5, 2.4, 13), 0.4)},
                                        1);
    const auto prevRef = referenceAlpha({polygon({{18.5, 5.2}, {8.2, 12}, {18.5, 18.8}}),
                                         roundedRect(QRectF(5.5, 5.5, 2.4, 13), 0.4)},
                                        1);
    EXPECT_LE(compare(prev, prevRef).relative, 0.08);
    // The mismatch against the mirror image must reach 0.3, well above the 0.08 allowed for a
    // match.
    EXPECT_GE(compare(prev, nextRef).relative, 0.3);
    // A 2x icon drawn at 1x and scaled up is blurred well past the tolerance.
    const QImage blurred = rendered(AppIcons::play(colour), 1).scaled(48, 48, Qt::IgnoreAspectRatio,
                                                                       Qt::SmoothTransformation);
    const auto playRef2 = referenceAlpha({polygon({{8, 5}, {19, 12}, {8, 19}})}, 2);
    EXPECT_LE(compare(rendered(AppIcons::play(colour), 2), playRef2).relative, 0.08);
    // The upscaled icon must exceed the same 0.08 bound that the true 2x rendering meets.
    EXPECT_GT(compare(blurred, playRef2).relative, 0.08);
}

// Every painted pixel carries the requested colour (antialiasing changes only alpha).
void expectOnlyColour(const QImage& img, const QColor& colour)
{
    // Only pixels with an alpha of at least 96 are checked. Each colour channel must be within 3
    // of the colour, and the ASSERTs return from this helper at the first pixel that fails.
    int painted = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            if (qAlpha(px) < 96)
                continue;
            ++painted;
            ASSERT_NEAR(qRed(px), colour.red(), 3) << x << "," << y;
            ASSERT_NEAR(qGreen(px), colour.green(), 3) << x << "," << y;
            ASSERT_NEAR(qBlue(px), colour.blue(), 3) << x << "," << y;
        }
    }
    // More than ten checked pixels are required, so an icon that draws nothing or only faint
    // pixels fails rather than passing without any check.
    EXPECT_GT(painted, 10);
}

TEST(AppIcons, EveryColouredIconPaintsInItsColourOnly)
{
    qtt::app();
    const QColor ink(0xe8, 0xea, 0xed);
    // Every factory here takes a colour. The badges take no colour and appear only on the sheet
    // below.
    const std::function<QIcon(const QColor&)> all[] = {
        AppIcons::play,          AppIcons::pause,        AppIcons::previous,       AppIcons::next,
        AppIcons::toStart,       AppIcons::add,          AppIcons::minus,          AppIcons::markA,
        AppIcons::markB,         AppIcons::clearLoop,    AppIcons::editAb,         AppIcons::modeSequential,
        AppIcons::modeRepeatOne, AppIcons::modePlayOrder, AppIcons::modeShuffle,   AppIcons::modeStopAfterOne,
        AppIcons::reset,         AppIcons::restartAlt,   AppIcons::metronome,      AppIcons::tuningFork,
        AppIcons::mute,          AppIcons::unmute,       AppIcons::outputDevice,   AppIcons::waveform,
        AppIcons::star,          AppIcons::starFilled,   AppIcons::hamburger,      AppIcons::viewList,
        AppIcons::viewTiles,     AppIcons::clearPlayed,  AppIcons::tshirt,         AppIcons::compactMode,
        AppIcons::windowMin,     AppIcons::windowMax,    AppIcons::windowRestore,  AppIcons::windowClose,
    };
    for (size_t i = 0; i < std::size(all); ++i) {
        SCOPED_TRACE("icon " + std::to_string(i));
        for (int scale : {1, 2})
            expectOnlyColour(rendered(all[i](ink), scale), ink);
    }

    // A sheet of every icon at 1x and 2x on the dark look's bar, for people to look at.
    const int cell = 56;
    // There are 8 columns, and each row of icons is two cells tall: the 1x copy on top and the 2x
    // copy below. The row count is the factories plus three badges, rounded up by adding 7 before
    // dividing by 8. With 36 factories this gives 46 / 8 = 5 rows and a height of 560.
    QImage sheet(cell * 8, cell * 2 * int((std::size(all) + 3 + 7) / 8), QImage::Format_ARGB32);
    sheet.fill(QColor(0x26, 0x37, 0x39));
    {
        QPainter p(&sheet);
        std::vector<QIcon> icons;
        for (const auto& make : all)
            icons.push_back(make(ink));
        icons.push_back(AppIcons::songBadge(false));
        icons.push_back(AppIcons::songBadge(true));
        icons.push_back(AppIcons::searchBadge());
        for (size_t i = 0; i < icons.size(); ++i) {
            // The offset 16 centres the 24-pixel 1x image in a 56-pixel cell, and the offset 4
            // centres the 48-pixel 2x image.
            const int x = int(i % 8) * cell, y = int(i / 8) * cell * 2;
            p.drawImage(x + 16, y + 4, rendered(icons[i], 1));
            p.drawImage(QRect(x + 4, y + cell, 48, 48), rendered(icons[i], 2));
        }
    }
    // SORVANE_SCREENSHOT_DIR must be defined at build time; mkpath creates the directory if it is
    // absent.
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/icons.png")));
}

TEST(AppIcons, RestartRingLeavesItsCentreOpenAndArrowPointsLeft)
{
    qtt::app();
    const QImage img = rendered(AppIcons::restartAlt(Qt::black), 2);
    // Maps logical coordinates to the 2x image by doubling and truncating. Example: (5, 13.5)
    // reads pixel (10, 27).
    const auto alphaAt = [&](double x, double y) { return qAlpha(img.pixel(int(x * 2), int(y * 2))); };
    EXPECT_EQ(alphaAt(12, 13), 0);     // centre of the ring
    EXPECT_GT(alphaAt(19, 13), 200);   // right side of the ring, inner radius 6 to outer 8
    EXPECT_GT(alphaAt(12, 20), 200);   // bottom
    EXPECT_GT(alphaAt(5, 13.5), 200);  // the ring reaches round to the left side
    EXPECT_EQ(alphaAt(6.5, 9), 0);     // but leaves the upper-left quarter open
    EXPECT_GT(alphaAt(9, 6), 200);     // arrowhead body
    EXPECT_EQ(alphaAt(13.5, 3), 0);    // nothing right of the arrowhead's back
}

TEST(AppIcons, SongBadgeShowsTheRedStarOnlyForFavourites)
{
    qtt::app();
    // The colours are compared exactly at 1x, so these are the exact values the badge paints: the
    // favourite star, the tile and the note.
    const QColor red(229, 57, 53), tile(215, 232, 248), note(74, 127, 168);
    const QImage plain = rendered(AppIcons::songBadge(false), 1);
    const QImage fav = rendered(AppIcons::songBadge(true), 1);
    // The small star's centre sits at (2 + 12 * 0.3125, 2 + 12.2 * 0.3125).
    EXPECT_EQ(fav.pixelColor(5, 5), red);
    EXPECT_EQ(plain.pixelColor(5, 5), tile);
    EXPECT_EQ(plain.pixelColor(11, 12), note); // the stem
    EXPECT_EQ(plain.pixelColor(20, 20), tile);
    EXPECT_EQ(qAlpha(plain.pixel(0, 0)), 0);   // rounded corner outside the tile
    // The folder badge is checked at a single pixel for its exact colour.
    EXPECT_EQ(rendered(AppIcons::folderBadge(), 1).pixelColor(12, 13), QColor(196, 132, 42));
}

TEST(AppIcons, TintedMaskKeepsShapeAndAspectInTheColour)
{
    qtt::app();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 40 x 20: left half opaque, right half at half alpha.
    QImage mask(40, 20, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x)
            mask.setPixel(x, y, qRgba(0, 0, 0, x < 20 ? 255 : 128));
    }
    const QString path = dir.filePath(QStringLiteral("mask.png"));
    ASSERT_TRUE(mask.save(path));

    const QColor colour(200, 30, 60);
    const QImage img = rendered(AppIcons::tintedMaskIcon(path, colour), 1);
    ASSERT_EQ(img.size(), QSize(24, 24));
    // Fitted to 24 x 12 and centred: rows 6 to 17 hold the shape.
    for (int y : {0, 5, 18, 23})
        EXPECT_EQ(qAlpha(img.pixel(12, y)), 0) << y;
    // Logical x = 4 comes from the mask's opaque left half (mask x < 20 scales to x < 12), so it
    // must be the colour exactly. x = 20 comes from the half-alpha side.
    EXPECT_EQ(img.pixelColor(4, 12), colour);
    EXPECT_NEAR(qAlpha(img.pixel(20, 12)), 128, 3);
    EXPECT_NEAR(qRed(img.pixel(20, 12)), colour.red(), 3);

    // A missing file and a file that does not decode both give a null icon, not an empty drawing.
    EXPECT_TRUE(AppIcons::tintedMaskIcon(dir.filePath(QStringLiteral("absent.png")), colour).isNull());
    QFile junk(dir.filePath(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    EXPECT_TRUE(AppIcons::tintedMaskIcon(junk.fileName(), colour).isNull());
}

TEST(AppIcons, OutputDeviceComesFromTheEmbeddedMask)
{
    qtt::app();
    const QColor ink(0x2c, 0x28, 0x1f);
    const QImage img = rendered(AppIcons::outputDevice(ink), 1);
    expectOnlyColour(img, ink);
    // The cabinet's middle (between tweeter and woofer ring) is open, its side wall painted.
    const QImage mask = QImage(QStringLiteral(":/icons/output-device.png")).scaled(24, 24, Qt::KeepAspectRatio,
                                                                                   Qt::SmoothTransformation);
    ASSERT_FALSE(mask.isNull());
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x)
            ASSERT_NEAR(qAlpha(img.pixel(x, y)), qAlpha(mask.pixel(x, y)), 24) << x << "," << y;
    }
}

TEST(AppIcons, TheProgramsOwnImagesAreEmbedded)
{
    qtt::app();
    // Each entry gives a resource path and the side length that the square image must have.
    const std::pair<const char*, int> images[] = {
        {":/icons/app.png", 256}, {":/icons/about.png", 192}, {":/icons/output-device.png", 96}};
    for (const auto& [path, side] : images) {
        const QImage img{QString::fromLatin1(path)};
        ASSERT_FALSE(img.isNull()) << path;
        EXPECT_EQ(img.size(), QSize(side, side)) << path;
        EXPECT_TRUE(img.hasAlphaChannel()) << path;
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << path; // transparent corners, no square backdrop
    }
}

} // namespace
