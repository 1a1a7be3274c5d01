#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

// The four looks. Stored by their id string; any value outside 1-3 reads as Paper.
enum class LookId { Paper = 0, Night = 1, Suyue = 2, Zhusha = 3 };

// The named colours of one look. Everything that follows the look draws from these.
struct LookSwatch {
    QColor bg;       // window background
    QColor ink;      // text and icons
    QColor muted;    // secondary text
    QColor accent;   // play button, checked key cells, slider handle
    QColor onAccent; // text and icons on an accent fill
    QColor sel;      // selection and checked background
    QColor bar;      // control bar background
    QColor sheet;    // hover background, button base
    QColor edge;     // borders of fields and buttons
    QColor field;    // background of input fields
    QColor divider;  // thin lines and borders
    QColor wavePlayed;
    QColor waveAhead;
    QColor waveLoopIn;
    QColor waveLoopOut;
    bool dark = false;
};

inline constexpr LookId kAllLooks[] = {LookId::Paper, LookId::Night, LookId::Suyue, LookId::Zhusha};

QString lookToId(LookId look);
LookId lookFromId(const QString& id);
// An empty appearance falls back to the older dark-theme flag.
LookId lookFromStorage(const QString& appearance, bool legacyDark);
QString lookTitle(LookId look);
LookSwatch lookSwatch(LookId look);

LookId currentLook();
void setCurrentLook(LookId look);

// Token names (without braces) and their "#rrggbb" values, in ascending token order.
QList<QPair<QString, QString>> lookTokens(LookId look);
// The style sheet template filled for the look; empty when the template cannot be read.
QString lookStyleSheet(LookId look);
// Fills a template text; lookStyleSheet uses it on the embedded template.
QString fillLookTemplate(QString text, LookId look);
void applyLookPalette(LookId look);
// Sets the look's style sheet on the application unless it is already there.
void applyLookStyleSheet(LookId look);

// mix(a, b, t) per channel a*(1-t) + b*t truncated toward zero, opaque.
QColor mixLookColors(const QColor& a, const QColor& b, double t);
