// Renders the program's own images into resources/icons:
//   draw_images <resources/icons directory>
// The PNGs are committed; run this again after changing a drawing.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

// Fill colours for the drawings: the two greens for the icon tile gradient, cream for the notes,
// mint for the waveform strip, and amber for the dial arc on the about image.
const QColor kGreenTop(0x34, 0x9A, 0x72);
const QColor kGreenBottom(0x1E, 0x5C, 0x44);
const QColor kCream(0xFF, 0xF8, 0xF0);
const QColor kMint(0x9F, 0xDC, 0xC0);
const QColor kAmber(0xF0, 0xB4, 0x4C);

// Two beamed eighth notes, in a 256-unit square.
void drawNotes(QPainter& p, const QColor& c)
{
    // Each note head is an ellipse rotated -22 degrees about its own centre. save() and restore()
    // keep that rotation from reaching the stems and beam. The beam is a four-sided path joining
    // the tops of the two stems.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.save();
    p.translate(86, 170);
    p.rotate(-22);
    p.drawEllipse(QPointF(0, 0), 25, 18);
    p.restore();
    p.save();
    p.translate(172, 150);
    p.rotate(-22);
    p.drawEllipse(QPointF(0, 0), 25, 18);
    p.restore();
    p.drawRect(QRectF(99, 62, 12, 104));
    p.drawRect(QRectF(185, 42, 12, 104));
    QPainterPath beam;
    beam.moveTo(99, 62);
    beam.lineTo(197, 42);
    beam.lineTo(197, 70);
    beam.lineTo(99, 90);
    beam.closeSubpath();
    p.drawPath(beam);
}

void drawAppIcon(QPainter& p, int side)
{
    p.save();
    // The drawing is designed on 256 units and scaled to side. For example, side 16 gives a scale
    // of 0.0625, and a 240-unit tile becomes 15 pixels.
    p.scale(side / 256.0, side / 256.0);
    const QRectF tile(8, 8, 240, 240);
    QLinearGradient fill(0, 8, 0, 248);
    fill.setColorAt(0, kGreenTop);
    fill.setColorAt(1, kGreenBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, 54, 54);
    // The waveform strip is drawn only at 32 pixels and above. Bar x is 40 + i * 18.5, and each
    // bar is centred on y 214, so bar 4, of height 40, spans 194 to 234.
    if (side >= 32) {
        // A waveform strip under the notes: what the player shows while practising.
        p.setBrush(kMint);
        const qreal heights[] = {10, 22, 34, 18, 40, 26, 14, 30, 20, 10};
        for (int i = 0; i < 10; ++i) {
            const qreal x = 40 + i * 18.5;
            const qreal h = heights[i];
            p.drawRoundedRect(QRectF(x, 214 - h / 2, 9, h), 4.5, 4.5);
        }
    }
    // When the strip is drawn the notes move up 14 units to make room for it; otherwise they move
    // down 4.
    p.translate(-6, side >= 32 ? -14 : 4);
    drawNotes(p, kCream);
    p.restore();
}

void drawAbout(QPainter& p, int side)
{
    p.save();
    p.scale(side / 256.0, side / 256.0);
    QRadialGradient glow(128, 128, 124);
    glow.setColorAt(0, QColor(0xF6, 0xEF, 0xE4));
    glow.setColorAt(1, QColor(0xE6, 0xDD, 0xCF));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(128, 128), 124, 124);
    // A tempo dial round the emblem.
    QPen arc(kAmber, 10, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    p.setBrush(Qt::NoBrush);
    // Qt measures arc angles in sixteenths of a degree. The arc starts at 200 degrees and sweeps
    // 220 degrees clockwise.
    p.drawArc(QRectF(22, 22, 212, 212), 200 * 16, -220 * 16);
    // The icon is drawn 160 units wide and centred in the 256-unit square. Its own scale combines
    // with this one, so at side 192 it comes out 120 pixels wide.
    p.translate(128 - 80, 128 - 80);
    drawAppIcon(p, 160);
    p.restore();
}

// The output channel button's shape: a loudspeaker cabinet (only alpha counts).
void drawOutputMask(QPainter& p, int side)
{
    p.save();
    p.scale(side / 96.0, side / 96.0);
    const QColor ink(0, 0, 0);
    p.setPen(QPen(ink, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(21.5, 7.5, 53, 81), 9, 9);
    p.drawEllipse(QPointF(48, 59), 15, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(48, 59), 5, 5);
    p.drawEllipse(QPointF(48, 28), 7.5, 7.5);
    p.restore();
}

bool save(const QString& path, int side, void (*draw)(QPainter&, int))
{
    // The transparent fill keeps everything outside the drawn shapes clear. The painter lives in
    // an inner scope, so it ends before the image is saved.
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        draw(p, side);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // On a failed write, save reports the path and returns false, so the remaining images are
    // still written.
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_images <resources/icons directory>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = save(dir + QStringLiteral("/app.png"), 256, drawAppIcon);
    // save() comes before && ok, so an earlier failure does not skip the later writes.
    ok = save(dir + QStringLiteral("/about.png"), 192, drawAbout) && ok;
    ok = save(dir + QStringLiteral("/output-device.png"), 96, drawOutputMask) && ok;
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        ok = save(dir + QStringLiteral("/hicolor/%1x%1/apps/sorvane.png").arg(side), side, drawAppIcon) && ok;
    // Exit code 2 means wrong usage, 1 means at least one image failed to write, and 0 means all
    // were written.
    return ok ? 0 : 1;
}
