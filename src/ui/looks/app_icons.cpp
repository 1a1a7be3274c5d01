/*
 * Draws the app's icons with QPainter at run time, in a caller-given colour except for the badges,
 * which use fixed colours. Each public function hands makeIcon a lambda, and makeIcon renders it
 * twice through drawPixmap, at device pixel ratio 1 and 2, so every lambda draws in the same
 * 24-unit coordinate space. The helpers setPen, outline, filled and fillPolygon change the
 * painter's pen and brush in place and never restore them, so inside a lambda the order of calls
 * decides whether later shapes are stroked, filled or both. outputDevice first tries a tinted
 * resource image and draws its own shape only when that fails.
 */
#include "ui/looks/app_icons.h"

#include "ui/looks/app_resources.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace AppIcons {

namespace {

const QString kOutputDeviceMask = QStringLiteral(":/icons/output-device.png");

// Replaces the whole pen, so the width, cap and join of an earlier call do not carry over.
void setPen(QPainter& p, const QColor& c, qreal width, Qt::PenCapStyle cap = Qt::RoundCap,
            Qt::PenJoinStyle join = Qt::RoundJoin)
{
    p.setPen(QPen(c, width, Qt::SolidLine, cap, join));
}

// Drops only the brush: closed shapes drawn next are stroked with the current pen and left hollow.
void outline(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
}

// Drops only the pen: shapes drawn next are filled with the current brush and have no stroke, and
// drawLine draws nothing until a new pen is set.
void filled(QPainter& p)
{
    p.setPen(Qt::NoPen);
}

void fillPolygon(QPainter& p, std::initializer_list<QPointF> points)
{
    // Because this removes the pen, any stroke drawn after fillPolygon needs setPen again, as mute
    // does after speaker.
    filled(p);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

void drawLetters(QPainter& p, const QColor& c, const QString& text, int pixelSize, bool bold, const QRectF& box)
{
    // Starts from the application font so the letters keep its family, resized to pixelSize.
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    p.setFont(f);
    // Text is drawn with the pen, not the brush, so this sets the letters' colour.
    p.setPen(c);
    p.drawText(box, Qt::AlignCenter, text);
}

QPixmap drawPixmap(const QColor& color, const Drawing& draw, qreal dpr)
{
    // Worked: ratio 1.0 gives a 24-pixel side and 2.0 gives 48; setting the ratio lets the painter
    // keep using 0..24 coordinates for both.
    const int side = qRound(kSize * dpr);
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Default 1.8-unit stroke and solid fill in the colour, so a drawing that calls neither
    // outline nor filled gets both.
    setPen(p, color, 1.8);
    p.setBrush(color);
    draw(p, color);
    p.end();
    return pm;
}

QImage tintedMask(const QImage& mask, const QColor& color, int side)
{
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    // The colour fills a canvas of the mask's size; DestinationIn then keeps it only where the
    // mask has alpha, scaled by that alpha, so a half-transparent mask pixel gives a
    // half-transparent coloured pixel and the mask's own colours are discarded.
    tinted.fill(color);
    {
        // Scoped so this painter ends before tinted is scaled below.
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    // Fits the longer side to side: a 100 x 50 mask at side 24 becomes 24 x 12.
    const QImage scaled = tinted.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Centres the fit: that 24 x 12 image is drawn at (0, 6), leaving transparent bands above and
    // below.
    p.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    return out;
}

void speaker(QPainter& p)
{
    // A box from x 5 to 9 with a cone widening to x 13; shared by mute and unmute, it leaves the
    // pen cleared.
    fillPolygon(p, {{5, 9}, {9, 9}, {13, 5.5}, {13, 18.5}, {9, 15}, {5, 15}});
}

void tile(QPainter& p, const QColor& c)
{
    // A 22-unit rounded square inset one unit from each edge, with no outline; callers set their
    // brush again after it.
    filled(p);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(1, 1, 22, 22), 6, 6);
}

void listLines(QPainter& p, const QColor& c)
{
    setPen(p, c, 1.8, Qt::RoundCap, Qt::BevelJoin);
    // Three strokes 4.5 units apart, the middle one on the centre line y = 12.
    for (qreal y : {7.5, 12.0, 16.5})
        p.drawLine(QPointF(5, y), QPointF(19, y));
}

} // namespace

QIcon makeIcon(const QColor& color, const Drawing& draw)
{
    QIcon icon;
    // Both ratios in one icon, so Qt can pick the 48-pixel pixmap on 2x screens and the 24-pixel
    // one elsewhere.
    icon.addPixmap(drawPixmap(color, draw, 1.0));
    icon.addPixmap(drawPixmap(color, draw, 2.0));
    return icon;
}

QIcon tintedMaskIcon(const QString& path, const QColor& color)
{
    // Called before the path is read, since the path may be a resource path such as
    // kOutputDeviceMask.
    initAppResources();
    QImage mask(path);
    // A missing or unreadable image gives a null icon, which outputDevice checks to choose its
    // fallback.
    if (mask.isNull())
        return QIcon();
    mask = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(tintedMask(mask, color, kSize)));
    // Rendered at 48 pixels and marked ratio 2, so it has the same 24-unit logical size as the
    // first pixmap with twice the detail.
    QPixmap sharp = QPixmap::fromImage(tintedMask(mask, color, kSize * 2));
    sharp.setDevicePixelRatio(2.0);
    icon.addPixmap(sharp);
    return icon;
}

QIcon play(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) { fillPolygon(p, {{8, 5}, {19, 12}, {8, 19}}); });
}

QIcon pause(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        filled(p);
        // Two 4-unit bars with a 4-unit gap from x 10 to 14, symmetric about x = 12.
        p.drawRoundedRect(QRectF(6, 5, 4, 14), 1, 1);
        p.drawRoundedRect(QRectF(14, 5, 4, 14), 1, 1);
    });
}

QIcon previous(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        filled(p);
        // Bar on the left and a triangle pointing towards it; next mirrors these points about x =
        // 12, e.g. the bar edge 7.9 becomes 16.1.
        p.drawRoundedRect(QRectF(5.5, 5.5, 2.4, 13), 0.4, 0.4);
        fillPolygon(p, {{18.5, 5.2}, {8.2, 12}, {18.5, 18.8}});
    });
}

QIcon next(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        // fillPolygon has already cleared the pen, so the bar below is filled like the triangle
        // without calling filled.
        fillPolygon(p, {{5.5, 5.2}, {15.8, 12}, {5.5, 18.8}});
        p.drawRoundedRect(QRectF(16.1, 5.5, 2.4, 13), 0.4, 0.4);
    });
}

QIcon toStart(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        filled(p);
        p.drawRect(QRectF(5.2, 5.5, 2.3, 13));
        // Six points trace a thick chevron rather than a triangle: the outer tip at x 11.2 and the
        // inner notch at x 14 make it about 2.8 units wide.
        fillPolygon(p, {{17.8, 6.2}, {11.2, 12}, {17.8, 17.8}, {19.2, 16.4}, {14, 12}, {19.2, 7.6}});
    });
}

QIcon add(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        // outline only drops the brush; the 1.8 pen from drawPixmap draws the plus.
        outline(p);
        p.drawLine(QPointF(12, 5.5), QPointF(12, 18.5));
        p.drawLine(QPointF(5.5, 12), QPointF(18.5, 12));
    });
}

QIcon minus(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.8, Qt::RoundCap, Qt::BevelJoin);
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
    });
}

QIcon markA(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        // The box is the whole 24-unit square, so AlignCenter centres the letter in the icon.
        drawLetters(p, c, QStringLiteral("A"), 13, true, QRectF(0, 0, kSize, kSize));
    });
}

QIcon markB(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        drawLetters(p, c, QStringLiteral("B"), 13, true, QRectF(0, 0, kSize, kSize));
    });
}

QIcon clearLoop(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        QFont f = QApplication::font();
        f.setPixelSize(11);
        f.setBold(false);
        // Spacing of -1 pulls the two letters together so "AB" stays narrow at 11 pixels.
        f.setLetterSpacing(QFont::AbsoluteSpacing, -1);
        p.setFont(f);
        // This pen only gives the text its colour; the strike-through gets its own wider pen next.
        setPen(p, c, 1, Qt::SquareCap, Qt::BevelJoin);
        p.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, QStringLiteral("AB"));
        setPen(p, c, 1.8, Qt::RoundCap, Qt::BevelJoin);
        // Drawn after the text so the stroke crosses both letters at mid height.
        p.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
    });
}

QIcon editAb(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        outline(p);
        p.drawLine(QPointF(6, 18), QPointF(18, 18));
        // The slanted four-point outline is the pencil body, above the baseline at y 18.
        p.drawPolygon(QPolygonF({{7, 14.5}, {14.8, 6.7}, {17.3, 9.2}, {9.5, 17}}));
    });
}

void drawRepeatArrows(QPainter& p, const QColor& color)
{
    // Sets its own fill and no pen, so it draws the same whatever the caller set before.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath upper;
    upper.moveTo(7, 7);
    // Upper arrow: a bar along y 5..7 from x 5, with a leg down to y 11 at the left and its head
    // tipping right at (21, 6).
    for (QPointF pt : {QPointF(17, 7), QPointF(17, 10), QPointF(21, 6), QPointF(17, 2), QPointF(17, 5), QPointF(5, 5),
                       QPointF(5, 11), QPointF(7, 11)})
        upper.lineTo(pt);
    upper.closeSubpath();
    QPainterPath lower;
    lower.moveTo(17, 17);
    // The lower arrow is the upper one turned half a turn about (12, 12): each point (x, y)
    // becomes (24 − x, 24 − y), e.g. the tip (21, 6) becomes (3, 18).
    for (QPointF pt : {QPointF(7, 17), QPointF(7, 14), QPointF(3, 18), QPointF(7, 22), QPointF(7, 19), QPointF(19, 19),
                       QPointF(19, 13), QPointF(17, 13)})
        lower.lineTo(pt);
    lower.closeSubpath();
    p.drawPath(upper);
    p.drawPath(lower);
}

QIcon modeSequential(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) { drawRepeatArrows(p, c); });
}

QIcon modeRepeatOne(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        drawRepeatArrows(p, c);
        // A small box between the arrows' bars, from y 7 to 18, keeps the digit clear of them.
        drawLetters(p, c, QStringLiteral("1"), 8, true, QRectF(8, 7, 8, 11));
    });
}

QIcon modePlayOrder(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.6);
        p.drawLine(QPointF(5.2, 6.5), QPointF(18.8, 6.5));
        p.drawLine(QPointF(5.2, 12), QPointF(14.2, 12));
        p.drawLine(QPointF(5.2, 17.5), QPointF(14.2, 17.5));
        fillPolygon(p, {{16, 10.6}, {21, 14.8}, {16, 19}});
    });
}

QIcon modeShuffle(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.8);
        outline(p);
        // The two polylines cross at the centre; they are drawn before the heads because
        // fillPolygon drops the pen.
        p.drawPolyline(QPolygonF({{4.8, 6.8}, {9.2, 6.8}, {14.8, 17.2}, {19.2, 17.2}}));
        p.drawPolyline(QPolygonF({{4.8, 17.2}, {9.2, 17.2}, {14.8, 6.8}, {19.2, 6.8}}));
        // outline cleared the brush, so it is set back for the two arrowheads.
        p.setBrush(c);
        fillPolygon(p, {{16.6, 4.6}, {21.2, 6.8}, {16.6, 9}});
        fillPolygon(p, {{16.6, 15}, {21.2, 17.2}, {16.6, 19.4}});
    });
}

QIcon modeStopAfterOne(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.25);
        outline(p);
        const QRectF box(4, 4, 16, 16);
        p.drawRoundedRect(box, 2, 2);
        // Same box as the frame, so the digit is centred inside it.
        drawLetters(p, c, QStringLiteral("1"), 11, true, box);
    });
}

QIcon reset(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        outline(p);
        // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock: this
        // draws 240° starting at 60°, leaving a 120° gap on the right.
        p.drawArc(QRectF(6, 6, 12, 12), 60 * 16, 240 * 16);
        // outline left no brush, so the arrowhead's fill takes the pen's colour.
        p.setBrush(p.pen().color());
        fillPolygon(p, {{7, 6}, {11.5, 6.5}, {8, 10.5}});
    });
}

QIcon restartAlt(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        const qreal cx = 12, cy = 13;
        // ki and ko are ri and ro times about 0.5523, the usual control distance for a quarter
        // circle as a cubic Bézier: 6 × 0.5523 ≈ 3.31, 8 × 0.5523 ≈ 4.42.
        const qreal ri = 6, ki = 3.31, ro = 8, ko = 4.42;
        QPainterPath path;
        // Winding fill keeps every enclosed part of this single path filled instead of alternating
        // by crossing count.
        path.setFillRule(Qt::WindingFill);
        // Starts at the outer ring's top (cy − ro = 5), runs up the arrow's back, out to the tip
        // at (7, 6) and down to the inner ring's top (cy − ri = 7).
        path.moveTo(12, 5);
        path.lineTo(12, 1);
        path.lineTo(7, 6);
        path.lineTo(12, 11);
        path.lineTo(12, 7);
        // Inner edge, clockwise on screen: top, right, bottom, left.
        path.cubicTo(cx + ki, cy - ri, cx + ri, cy - ki, cx + ri, cy);
        path.cubicTo(cx + ri, cy + ki, cx + ki, cy + ri, cx, cy + ri);
        path.cubicTo(cx - ki, cy + ri, cx - ri, cy + ki, cx - ri, cy);
        // Across to the outer edge and back round to the top.
        path.lineTo(cx - ro, cy);
        path.cubicTo(cx - ro, cy + ko, cx - ko, cy + ro, cx, cy + ro);
        path.cubicTo(cx + ko, cy + ro, cx + ro, cy + ko, cx + ro, cy);
        path.cubicTo(cx + ro, cy - ko, cx + ko, cy - ro, cx, cy - ro);
        path.closeSubpath();
        filled(p);
        p.drawPath(path);
    });
}

QIcon metronome(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        outline(p);
        p.drawPolygon(QPolygonF({{12, 3.5}, {19.5, 20.5}, {4.5, 20.5}}));
        p.drawLine(QPointF(12, 18.5), QPointF(16.8, 6.5));
        // The brush takes the pen colour before filled drops the pen, so the weight is a solid dot
        // at the pendulum's top.
        p.setBrush(p.pen().color());
        filled(p);
        p.drawEllipse(QPointF(16.8, 6.8), 1.9, 1.9);
    });
}

QIcon tuningFork(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        outline(p);
        p.drawLine(QPointF(12, 14), QPointF(12, 20.5));
        p.drawLine(QPointF(15.5, 14), QPointF(8.5, 14));
        p.drawLine(QPointF(8.5, 4.5), QPointF(8.5, 14));
        p.drawLine(QPointF(15.5, 4.5), QPointF(15.5, 14));
        // Arcs from 0° to 180° are upper halves, rounding off the prong tops at x 8.5 and 15.5.
        p.drawArc(QRectF(6.6, 2.8, 3.8, 3.8), 0, 180 * 16);
        p.drawArc(QRectF(13.6, 2.8, 3.8, 3.8), 0, 180 * 16);
        p.setBrush(p.pen().color());
        filled(p);
        p.drawRoundedRect(QRectF(10.2, 18.2, 3.6, 4.2), 1.2, 1.2);
    });
}

QIcon mute(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        speaker(p);
        // speaker cleared the pen, so the cross needs a new one.
        setPen(p, c, 1.8, Qt::RoundCap, Qt::BevelJoin);
        p.drawLine(QPointF(16, 9), QPointF(20, 15));
        p.drawLine(QPointF(20, 9), QPointF(16, 15));
    });
}

QIcon unmute(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        speaker(p);
        setPen(p, c, 1.6, Qt::RoundCap, Qt::BevelJoin);
        outline(p);
        // Spans −70° to +70° about three o'clock: a wave opening to the right of the cone.
        p.drawArc(QRectF(13.5, 8, 6, 8), -70 * 16, 140 * 16);
    });
}

QIcon outputDevice(const QColor& color)
{
    // The drawn speaker below is used only when the resource image gives a null icon.
    const QIcon tinted = tintedMaskIcon(kOutputDeviceMask, color);
    if (!tinted.isNull())
        return tinted;
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        fillPolygon(p, {{2.2, 8.4}, {7.6, 8.4}, {13.8, 3.6}, {13.8, 20.4}, {7.6, 15.6}, {2.2, 15.6}});
        setPen(p, c, 1.7, Qt::RoundCap, Qt::BevelJoin);
        outline(p);
        p.drawArc(QRectF(14.2, 7.6, 4.8, 8.8), -72 * 16, 144 * 16);
        // Both arcs span 144°; this box is larger and further right, giving the outer wave.
        p.drawArc(QRectF(15.6, 4.6, 7.4, 14.8), -72 * 16, 144 * 16);
    });
}

QIcon waveform(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.8, Qt::RoundCap, Qt::BevelJoin);
        const std::pair<qreal, qreal> bars[] = {{4.5, 12}, {8, 8}, {11.5, 5}, {15, 9}, {18.5, 12}};
        // Each pair is an x and a top y; every bar ends at y 16, so a smaller top makes a taller
        // bar.
        for (const auto& [x, top] : bars)
            p.drawLine(QPointF(x, top), QPointF(x, 16));
    });
}

QPolygonF materialStar()
{
    QPolygonF star;
    // Ten corners alternate between radius 9 and 3.6, 36° apart; starting at −90° puts corner 0
    // straight up because y grows downward: (12, 12.2 − 9) = (12, 3.2).
    for (int i = 0; i < 10; ++i) {
        const double angle = i * 2.0 * M_PI / 10.0 - M_PI / 2.0;
        const double r = (i % 2 == 0) ? 9.0 : 3.6;
        star << QPointF(12 + r * std::cos(angle), 12.2 + r * std::sin(angle));
    }
    return star;
}

QIcon star(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.6);
        outline(p);
        p.drawPolygon(materialStar());
    });
}

QIcon starFilled(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        filled(p);
        p.drawPolygon(materialStar());
    });
}

QIcon songBadge(bool favorite)
{
    // Fixed colours, so the badge ignores the colour of the current look.
    return makeIcon(QColor(74, 127, 168), [favorite](QPainter& p, const QColor&) {
        tile(p, QColor(215, 232, 248));
        p.setBrush(QColor(74, 127, 168));
        p.drawEllipse(QPointF(8.2, 17), 3.1, 2.2);
        p.drawRoundedRect(QRectF(10.4, 5.8, 1.9, 11.4), 0.7, 0.7);
        p.drawPolygon(QPolygonF({{12.1, 5.7}, {18.4, 7.7}, {18.4, 11}, {12.1, 9}}));
        if (favorite) {
            // save and restore keep this transform and the red brush from reaching anything drawn
            // later.
            p.save();
            p.translate(2, 2);
            // Translate then scale 0.3125 shrinks the star into about 7.5 units: its centre (12,
            // 12.2) lands near (5.75, 5.8), in the tile's top-left corner.
            p.scale(0.3125, 0.3125);
            p.setBrush(QColor(229, 57, 53));
            p.drawPolygon(materialStar());
            p.restore();
        }
    });
}

QIcon folderBadge()
{
    return makeIcon(QColor(196, 132, 42), [](QPainter& p, const QColor& c) {
        tile(p, QColor(255, 231, 194));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(5.2, 9.2, 13.6, 8.4), 1.4, 1.4);
        // The tab overlaps the body's top-left edge, giving the folder outline.
        p.drawRoundedRect(QRectF(5.2, 7, 6.5, 3.2), 1, 1);
    });
}

QIcon searchBadge()
{
    return makeIcon(QColor(196, 132, 42), [](QPainter& p, const QColor& c) {
        tile(p, QColor(255, 231, 194));
        setPen(p, c, 2.1, Qt::RoundCap, Qt::BevelJoin);
        outline(p);
        p.drawEllipse(QRectF(5.4, 4.8, 10.2, 10.2));
        p.drawLine(QPointF(13.6, 13.4), QPointF(18.4, 18.4));
    });
}

QIcon hamburger(const QColor& color)
{
    // Same three lines as viewList, so the two icons are identical.
    return makeIcon(color, listLines);
}

QIcon viewList(const QColor& color)
{
    return makeIcon(color, listLines);
}

QIcon viewTiles(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor&) {
        filled(p);
        // Four 5.6-unit squares on an 8-unit grid, leaving 2.4 units between them.
        for (QPointF at : {QPointF(5.2, 5.2), QPointF(13.2, 5.2), QPointF(5.2, 13.2), QPointF(13.2, 13.2)})
            p.drawRoundedRect(QRectF(at, QSizeF(5.6, 5.6)), 1, 1);
    });
}

QIcon clearPlayed(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        filled(p);
        p.drawRoundedRect(QRectF(5, 16.2, 14, 3.2), 1.4, 1.4);
        setPen(p, c, 1.8, Qt::RoundCap, Qt::BevelJoin);
        p.drawLine(QPointF(8.2, 6.2), QPointF(15.8, 13.8));
        p.drawLine(QPointF(15.8, 6.2), QPointF(8.2, 13.8));
    });
}

QIcon tshirt(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        QPainterPath path;
        path.moveTo(9.2, 6.2);
        // The neckline dips to y 8.1 at its middle, the midpoint of a quadratic with ends at 6.2
        // and control at 10.
        path.quadTo(12, 10, 14.8, 6.2);
        for (QPointF pt : {QPointF(16.8, 7.4), QPointF(21.2, 10.6), QPointF(18.4, 12.8), QPointF(18.4, 19.2),
                           QPointF(5.6, 19.2), QPointF(5.6, 12.8), QPointF(2.8, 10.6), QPointF(7.2, 7.4)})
            path.lineTo(pt);
        path.closeSubpath();
        setPen(p, c, 1.6);
        outline(p);
        p.drawPath(path);
    });
}

QIcon compactMode(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.6);
        outline(p);
        p.drawRoundedRect(QRectF(4.5, 8, 15, 9.5), 1.6, 1.6);
        p.drawLine(QPointF(6.8, 11), QPointF(16.8, 11));
        p.drawLine(QPointF(6.8, 14), QPointF(12.2, 14));
    });
}

QIcon windowMin(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.6, Qt::RoundCap, Qt::BevelJoin);
        p.drawLine(QPointF(6, 16), QPointF(18, 16));
    });
}

QIcon windowMax(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.6);
        outline(p);
        p.drawRoundedRect(QRectF(6.5, 6.5, 11, 11), 1.2, 1.2);
    });
}

QIcon windowRestore(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.5);
        outline(p);
        p.drawRect(QRectF(8.5, 5.5, 9, 9));
        // The back square sits down and to the left; only its edges outside the front square are
        // drawn, so the front one appears to cover it.
        p.drawLine(QPointF(6.5, 17.5), QPointF(6.5, 8.5));
        p.drawLine(QPointF(15.5, 17.5), QPointF(6.5, 17.5));
        p.drawLine(QPointF(8.5, 8.5), QPointF(6.5, 8.5));
        p.drawLine(QPointF(15.5, 17.5), QPointF(15.5, 15.5));
    });
}

QIcon windowClose(const QColor& color)
{
    return makeIcon(color, [](QPainter& p, const QColor& c) {
        setPen(p, c, 1.7, Qt::RoundCap, Qt::BevelJoin);
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
    });
}

} // namespace AppIcons
