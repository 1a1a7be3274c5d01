/*
 * Turns a LookId into colours and applies them to the application. A per-look table of hex strings
 * and RGBA quadruples is expanded into a LookSwatch on every lookSwatch call. lookTokens adds
 * derived colours (mixes, lighter and darker accents), and lookStyleSheet writes them all into the
 * embedded template's "{{name}}" placeholders. applyLookPalette and applyLookStyleSheet push the
 * result onto QApplication only when it differs from what is already set. The current look is just
 * a stored value: setCurrentLook applies nothing, so callers pair it with the two apply functions.
 */
#include "ui/looks/look.h"

#include "ui/looks/app_resources.h"

#include <QApplication>
#include <QFile>
#include <QPalette>

#include <algorithm>

namespace {

// Read by currentLook and written only by setCurrentLook; Paper until something sets it.
LookId g_currentLook = LookId::Paper;

QColor hexColor(const char* text)
{
    return QColor(QLatin1String(text));
}

QString hexText(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// Maps the enum onto table rows and clamps anything outside 1-3 to row 0, so a LookId cast from an
// out-of-range integer such as 7 or -1 reads as Paper and never indexes past the four-entry
// tables.
int index(LookId look)
{
    const int i = static_cast<int>(look);
    return (i >= 1 && i <= 3) ? i : 0;
}

struct SwatchText {
    const char* bg;
    const char* ink;
    const char* muted;
    const char* accent;
    const char* onAccent;
    const char* sel;
    const char* bar;
    const char* sheet;
    const char* edge;
    const char* field;
    const char* divider;
    // Each wave colour is red, green, blue and alpha, turned into a QColor by rgba().
    int wavePlayed[4];
    int waveAhead[4];
    int waveLoopIn[4];
    int waveLoopOut[4];
    bool dark;
};

// Indexed by LookId.
const SwatchText kSwatches[4] = {
    {"#FFF8F0", "#2C281F", "#5C564C", "#2A7A5A", "#FFFFFF", "#D0DCCF", "#EDEEE4", "#F3EBE0", "#C8BFB2", "#FFFFFF",
     "#E4DCD0", {44, 40, 31, 71}, {44, 40, 31, 158}, {42, 122, 90, 173}, {139, 90, 50, 133}, false},
    {"#252A31", "#E8EAED", "#C4CAD0", "#2EC48C", "#102018", "#2A4A42", "#263739", "#3E4756", "#8A94A2", "#4A5464",
     "#525A68", {232, 234, 237, 77}, {232, 234, 237, 166}, {46, 196, 140, 173}, {180, 140, 100, 133}, true},
    {"#F7F7F4", "#222226", "#5A5A62", "#3D5A80", "#FFFFFF", "#D4DCE8", "#E8EAE8", "#EEEFEC", "#C0C0BC", "#FFFFFF",
     "#D8D8D4", {34, 34, 38, 71}, {34, 34, 38, 158}, {61, 90, 128, 173}, {139, 90, 50, 133}, false},
    {"#FFF6F1", "#2A221C", "#6B564C", "#B4563A", "#FFFFFF", "#F0D8CC", "#F5E8E0", "#F8EBE4", "#D0C0B4", "#FFFFFF",
     "#E4D4C8", {42, 34, 28, 71}, {42, 34, 28, 158}, {180, 86, 58, 173}, {139, 90, 50, 133}, false},
};

// Positions follow the LookId values, so lookToId and lookFromId depend on this order; these
// strings are what gets saved, so changing one makes saved settings fall back to Paper.
const char* const kIds[4] = {"paper", "night", "suyue", "zhusha"};

QColor rgba(const int (&c)[4])
{
    return QColor(c[0], c[1], c[2], c[3]);
}

} // namespace

QColor mixLookColors(const QColor& a, const QColor& b, double t)
{
    // Worked example: red 200 mixed with red 100 at t = 0.45 gives 200*0.55 + 100*0.45 = 155; any
    // fraction is cut off, and the alpha of both inputs is replaced by 255.
    const auto channel = [t](int x, int y) { return static_cast<int>(x * (1.0 - t) + y * t); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()), 255);
}

QString lookToId(LookId look)
{
    return QString::fromLatin1(kIds[index(look)]);
}

LookId lookFromId(const QString& id)
{
    // Starts at 1 because any unmatched id, "paper" included, reaches the Paper return below; the
    // comparison is case-sensitive, so "Night" also reads as Paper.
    for (int i = 1; i <= 3; ++i) {
        if (id == QLatin1String(kIds[i]))
            return static_cast<LookId>(i);
    }
    return LookId::Paper;
}

LookId lookFromStorage(const QString& appearance, bool legacyDark)
{
    // A non-empty appearance wins over the flag: "suyue" with legacyDark true gives Suyue, while
    // an empty appearance with legacyDark true gives Night.
    if (!appearance.isEmpty())
        return lookFromId(appearance);
    return legacyDark ? LookId::Night : LookId::Paper;
}

QString lookTitle(LookId look)
{
    static const QString titles[4] = {QStringLiteral("纸砚"), QStringLiteral("墨夜"), QStringLiteral("素月"),
                                      QStringLiteral("朱砂")};
    return titles[index(look)];
}

LookSwatch lookSwatch(LookId look)
{
    const SwatchText& s = kSwatches[index(look)];
    LookSwatch w;
    w.bg = hexColor(s.bg);
    w.ink = hexColor(s.ink);
    w.muted = hexColor(s.muted);
    w.accent = hexColor(s.accent);
    w.onAccent = hexColor(s.onAccent);
    w.sel = hexColor(s.sel);
    w.bar = hexColor(s.bar);
    w.sheet = hexColor(s.sheet);
    w.edge = hexColor(s.edge);
    w.field = hexColor(s.field);
    w.divider = hexColor(s.divider);
    w.wavePlayed = rgba(s.wavePlayed);
    w.waveAhead = rgba(s.waveAhead);
    w.waveLoopIn = rgba(s.waveLoopIn);
    w.waveLoopOut = rgba(s.waveLoopOut);
    w.dark = s.dark;
    return w;
}

LookId currentLook()
{
    return g_currentLook;
}

void setCurrentLook(LookId look)
{
    g_currentLook = look;
}

QList<QPair<QString, QString>> lookTokens(LookId look)
{
    const LookSwatch s = lookSwatch(look);
    // Besides the eleven base colours, the derived entries reuse them: hover equals sheet, pressed
    // moves sheet 45% toward edge, alt matches the AlternateBase mix in applyLookPalette, and
    // waveCard on dark looks is a fixed colour outside the table.
    QList<QPair<QString, QString>> tokens = {
        {QStringLiteral("bg"), hexText(s.bg)},
        {QStringLiteral("ink"), hexText(s.ink)},
        {QStringLiteral("muted"), hexText(s.muted)},
        {QStringLiteral("accent"), hexText(s.accent)},
        {QStringLiteral("onAccent"), hexText(s.onAccent)},
        {QStringLiteral("sel"), hexText(s.sel)},
        {QStringLiteral("bar"), hexText(s.bar)},
        {QStringLiteral("sheet"), hexText(s.sheet)},
        {QStringLiteral("edge"), hexText(s.edge)},
        {QStringLiteral("field"), hexText(s.field)},
        {QStringLiteral("divider"), hexText(s.divider)},
        {QStringLiteral("hover"), hexText(s.sheet)},
        {QStringLiteral("pressed"), hexText(mixLookColors(s.sheet, s.edge, 0.45))},
        {QStringLiteral("alt"), hexText(mixLookColors(s.bg, s.sheet, 0.55))},
        {QStringLiteral("menuBg"), hexText(s.dark ? s.sheet : s.field)},
        {QStringLiteral("playHover"), hexText(s.dark ? s.accent.lighter(118) : s.accent.darker(108))},
        {QStringLiteral("playPress"), hexText(s.accent.darker(122))},
        {QStringLiteral("sliderFill"), hexText(mixLookColors(s.accent, s.bg, 0.32))},
        {QStringLiteral("waveCard"), s.dark ? QStringLiteral("#15181c") : hexText(s.bg)},
        {QStringLiteral("disabled"), hexText(mixLookColors(s.muted, s.bg, 0.45))},
    };
    // Sorted by token name using QString ordering, so callers get a fixed order whatever order the
    // list is written in.
    std::sort(tokens.begin(), tokens.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return tokens;
}

QString fillLookTemplate(QString text, LookId look)
{
    // Each pass replaces every "{{name}}" occurrence; placeholders whose name is not a token stay
    // in the text unchanged.
    for (const auto& [name, value] : lookTokens(look))
        text.replace(QLatin1String("{{") + name + QLatin1String("}}"), value);
    return text;
}

QString lookStyleSheet(LookId look)
{
    // Registers the resources if nothing has done so yet; repeated calls do nothing more.
    initAppResources();
    QFile file(QStringLiteral(":/theme/sorvane.qss"));
    // An unreadable template yields an empty string, which applyLookStyleSheet then sets, clearing
    // any earlier sheet.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return fillLookTemplate(QString::fromUtf8(file.readAll()), look);
}

void applyLookPalette(LookId look)
{
    const LookSwatch s = lookSwatch(look);
    // Starting from the current palette keeps every role not set below at its existing value.
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Window, s.bg);
    pal.setColor(QPalette::WindowText, s.ink);
    pal.setColor(QPalette::Base, s.field);
    pal.setColor(QPalette::AlternateBase, mixLookColors(s.bg, s.sheet, 0.55));
    pal.setColor(QPalette::Text, s.ink);
    pal.setColor(QPalette::Button, s.sheet);
    pal.setColor(QPalette::ButtonText, s.ink);
    pal.setColor(QPalette::Highlight, s.sel);
    pal.setColor(QPalette::HighlightedText, s.ink);
    pal.setColor(QPalette::PlaceholderText, s.muted);
    pal.setColor(QPalette::Light, s.bar);
    pal.setColor(QPalette::Mid, s.edge);
    pal.setColor(QPalette::Dark, s.divider);
    // Setting an equal palette still sends a change to every widget.
    if (pal != QApplication::palette())
        QApplication::setPalette(pal);
}

void applyLookStyleSheet(LookId look)
{
    // Setting the same sheet again still repolishes every widget and relays out the views.
    const QString sheet = lookStyleSheet(look);
    if (sheet != qApp->styleSheet())
        qApp->setStyleSheet(sheet);
}
