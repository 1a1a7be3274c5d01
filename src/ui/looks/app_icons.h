#pragma once

#include <QColor>
#include <QIcon>
#include <QPolygonF>
#include <QString>

#include <functional>

class QPainter;

// Icons drawn at run time in the colours of the current look, so a look change
// can redraw them. Each icon holds a 24 x 24 pixmap and a 48 x 48 one for 2x screens.
namespace AppIcons {

inline constexpr int kSize = 24;

using Drawing = std::function<void(QPainter&, const QColor&)>;

// Runs the drawing on a transparent square with the standard pen and brush of the colour.
QIcon makeIcon(const QColor& color, const Drawing& draw);
// The image's alpha as a shape in the colour, fitted and centred in the square;
// a null icon when the image cannot be loaded.
QIcon tintedMaskIcon(const QString& path, const QColor& color);

QIcon play(const QColor& color);
QIcon pause(const QColor& color);
QIcon previous(const QColor& color);
QIcon next(const QColor& color);
QIcon toStart(const QColor& color);
QIcon add(const QColor& color);
QIcon minus(const QColor& color);
QIcon markA(const QColor& color);
QIcon markB(const QColor& color);
QIcon clearLoop(const QColor& color);
QIcon editAb(const QColor& color);
void drawRepeatArrows(QPainter& p, const QColor& color);
QIcon modeSequential(const QColor& color);
QIcon modeRepeatOne(const QColor& color);
QIcon modePlayOrder(const QColor& color);
QIcon modeShuffle(const QColor& color);
QIcon modeStopAfterOne(const QColor& color);
QIcon reset(const QColor& color);
QIcon restartAlt(const QColor& color);
QIcon metronome(const QColor& color);
QIcon tuningFork(const QColor& color);
QIcon mute(const QColor& color);
QIcon unmute(const QColor& color);
QIcon outputDevice(const QColor& color);
QIcon waveform(const QColor& color);
QPolygonF materialStar();
QIcon star(const QColor& color);
QIcon starFilled(const QColor& color);
QIcon songBadge(bool favorite);
QIcon folderBadge();
QIcon searchBadge();
QIcon hamburger(const QColor& color);
QIcon viewList(const QColor& color);
QIcon viewTiles(const QColor& color);
QIcon clearPlayed(const QColor& color);
QIcon tshirt(const QColor& color);
QIcon compactMode(const QColor& color);
QIcon windowMin(const QColor& color);
QIcon windowMax(const QColor& color);
QIcon windowRestore(const QColor& color);
QIcon windowClose(const QColor& color);

} // namespace AppIcons
