/*
 * Tests the look module: each look's colour tokens, the parsing of stored ids, titles and
 * swatches, the style sheet template that the tokens fill, and the effect of the sheet and palette
 * on real widgets. token() is a linear lookup over lookTokens. StyledTree builds a window whose
 * object names the sheet selects on. The widget tests set qApp's style sheet and clear it
 * afterwards so later tests start without one; the palette keeps whatever was applied last. The
 * currentLook test ends by setting Paper back.
 */
#include "ui/looks/look.h"

#include "qt_test_app.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Scans the name/value pairs in order and returns the first match. An unknown name gives
// "<missing>", which shows up as a readable mismatch in the expectations.
QString token(LookId look, const QString& name)
{
    for (const auto& [n, v] : lookTokens(look)) {
        if (n == name)
            return v;
    }
    return QStringLiteral("<missing>");
}

// One expected token value, written as the lowercase #rrggbb form that lookTokens produces.
struct TokenCase {
    LookId look;
    const char* name;
    const char* value;
};

// Derived values worked out by hand from the colour table (each channel truncated).
const TokenCase kTokenCases[] = {
    {LookId::Paper, "pressed", "#dfd7cb"},
    {LookId::Paper, "alt", "#f8f0e7"},
    {LookId::Paper, "waveCard", "#fff8f0"},
    {LookId::Paper, "menuBg", "#ffffff"},
    {LookId::Paper, "hover", "#f3ebe0"},
    {LookId::Paper, "sliderFill", "#6ea28a"},
    {LookId::Paper, "disabled", "#a59e95"},
    {LookId::Paper, "bg", "#fff8f0"},
    {LookId::Paper, "onAccent", "#ffffff"},
    {LookId::Night, "menuBg", "#3e4756"},
    {LookId::Night, "waveCard", "#15181c"},
    {LookId::Night, "pressed", "#606978"},
    {LookId::Night, "alt", "#323945"},
    {LookId::Night, "ink", "#e8eaed"},
    {LookId::Night, "onAccent", "#102018"},
    {LookId::Suyue, "waveCard", "#f7f7f4"},
    {LookId::Zhusha, "sliderFill", "#cc8974"},
    {LookId::Zhusha, "accent", "#b4563a"},
};

TEST(LookTokens, DerivedValuesAsComputedFromTheTable)
{
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(lookToId(c.look), QLatin1String(c.name)).toStdString());
        EXPECT_EQ(token(c.look, QLatin1String(c.name)).toStdString(), c.value);
    }
}

// Compares with QColor's own darker and lighter, so the play states must use exactly these
// factors: Paper's hover darkens by 108, and Night's hover lightens by 118 while its press darkens
// by 122.
TEST(LookTokens, PlayStatesFollowTheToolkitsLightenAndDarken)
{
    const QColor paperAccent(0x2A, 0x7A, 0x5A);
    const QColor nightAccent(0x2E, 0xC4, 0x8C);
    EXPECT_EQ(token(LookId::Paper, "playHover"), paperAccent.darker(108).name());
    EXPECT_EQ(token(LookId::Night, "playHover"), nightAccent.lighter(118).name());
    EXPECT_EQ(token(LookId::Night, "playPress"), nightAccent.darker(122).name());
    // A hover that did not move would leave the play button without feedback.
    EXPECT_NE(token(LookId::Paper, "playHover"), token(LookId::Paper, "accent"));
}

TEST(LookTokens, EveryLookGivesTwentyLowerCaseColours)
{
    // Requires exactly six lowercase hex digits after '#', so uppercase digits or an alpha channel
    // fail.
    const QRegularExpression hex(QStringLiteral("^#[0-9a-f]{6}$"));
    for (LookId look : kAllLooks) {
        const auto tokens = lookTokens(look);
        EXPECT_EQ(tokens.size(), 20);
        for (const auto& [name, value] : tokens)
            EXPECT_TRUE(hex.match(value).hasMatch()) << name.toStdString() << " " << value.toStdString();
    }
}

struct StorageCase {
    const char* appearance;
    bool legacyDark;
    LookId expected;
};

TEST(LookIds, StorageIdsAndTheLegacyDarkFlag)
{
    // Ids match exactly, so "Night" and "night " read as Paper. A known id wins over the dark
    // flag. Only an empty id falls back to the flag: true gives Night, false gives Paper. An
    // unknown non-empty id reads as Paper even when the flag is true.
    const StorageCase cases[] = {
        {"night", false, LookId::Night},  {"suyue", true, LookId::Suyue},  {"zhusha", false, LookId::Zhusha},
        {"paper", true, LookId::Paper},   {"Night", false, LookId::Paper}, {"night ", false, LookId::Paper},
        {"", true, LookId::Night},        {"", false, LookId::Paper},      {"bogus", true, LookId::Paper},
    };
    for (const StorageCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.appearance + "' dark=" + (c.legacyDark ? "1" : "0"));
        EXPECT_EQ(lookFromStorage(QString::fromLatin1(c.appearance), c.legacyDark), c.expected);
    }
    // Every look must survive a round trip through its storage id.
    for (LookId look : kAllLooks)
        EXPECT_EQ(lookFromId(lookToId(look)), look);
}

TEST(LookIds, ValuesOutsideTheTableReadAsPaper)
{
    // static_cast produces enum values that name no look; each must fall back to Paper's id, title
    // and swatch.
    for (int raw : {-1, 4, 42}) {
        const auto look = static_cast<LookId>(raw);
        EXPECT_EQ(lookToId(look), QStringLiteral("paper"));
        EXPECT_EQ(lookTitle(look), QStringLiteral("纸砚"));
        EXPECT_EQ(lookSwatch(look).bg, lookSwatch(LookId::Paper).bg);
        EXPECT_FALSE(lookSwatch(look).dark);
    }
    EXPECT_EQ(lookTitle(LookId::Night), QStringLiteral("墨夜"));
    EXPECT_EQ(lookTitle(LookId::Suyue), QStringLiteral("素月"));
    EXPECT_EQ(lookTitle(LookId::Zhusha), QStringLiteral("朱砂"));
    EXPECT_TRUE(lookSwatch(LookId::Night).dark);
    // The played part of the waveform on Night uses the ink colour at alpha 77.
    EXPECT_EQ(lookSwatch(LookId::Night).wavePlayed, QColor(232, 234, 237, 77));
}

TEST(LookStyleSheet, TemplateNamesExactlyTheTokensItUses)
{
    qtt::app();
    QFile file(QStringLiteral(":/theme/sorvane.qss"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The template's first line must name every token as a whole word. The \b in the pattern keeps
    // a short name from matching inside a longer one.
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);

    QSet<QString> known;
    for (const auto& [name, value] : lookTokens(LookId::Paper))
        known.insert(name);
    QSet<QString> used;
    // Captures the word characters between double braces, such as ink from {{ink}}.
    const QRegularExpression tokenRe(QStringLiteral("\\{\\{(\\w+)\\}\\}"));
    for (auto it = tokenRe.globalMatch(text); it.hasNext();)
        used.insert(it.next().captured(1));
    // Set equality works both ways: the template uses no name that lookTokens lacks, and it uses
    // every token it has.
    EXPECT_EQ(used, known);
    for (const QString& name : known)
        EXPECT_TRUE(firstLine.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(name))))
            << name.toStdString();

    for (LookId look : kAllLooks) {
        const QString sheet = lookStyleSheet(look);
        EXPECT_FALSE(sheet.isEmpty());
        // No placeholder may remain after filling. The equal brace counts are a rough check that
        // substitution left every rule block closed.
        EXPECT_FALSE(sheet.contains(QLatin1String("{{"))) << lookToId(look).toStdString();
        EXPECT_EQ(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}')));
    }
    EXPECT_TRUE(lookStyleSheet(LookId::Night).contains(QLatin1String("background: #15181c")));
}

TEST(LookStyleSheet, FillReplacesEveryOccurrenceAndLeavesUnknownTokens)
{
    // Every occurrence of a known token is replaced, and an unknown placeholder such as {{nope}}
    // stays exactly as written.
    const QString filled = fillLookTemplate(QStringLiteral("a{{ink}}b{{ink}}c{{nope}}{{waveCard}}"), LookId::Night);
    EXPECT_EQ(filled, QStringLiteral("a#e8eaedb#e8eaedc{{nope}}#15181c"));
}

// A window tree carrying the object names the sheet selects on.
struct StyledTree {
    QWidget root;
    QFrame* titleBar = nullptr;
    QFrame* waveCard = nullptr;
    QFrame* card = nullptr;
    QFrame* controlBar = nullptr;
    QToolButton* play = nullptr;
    QLabel* barLabel = nullptr;
    QLineEdit* search = nullptr;

    // The layouts reparent the frames, button and label into root, which owns and deletes them.
    // The search field is a child of the title bar outside any layout, so it sits at the bar's
    // top-left corner; the bar is sampled near its right edge, away from it.
    StyledTree()
    {
        root.setObjectName(QStringLiteral("centralRoot"));
        auto* v = new QVBoxLayout(&root);
        titleBar = new QFrame;
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(40);
        search = new QLineEdit(titleBar);
        search->setObjectName(QStringLiteral("librarySearch"));
        card = new QFrame;
        card->setObjectName(QStringLiteral("card"));
        waveCard = new QFrame;
        waveCard->setObjectName(QStringLiteral("waveCard"));
        controlBar = new QFrame;
        controlBar->setObjectName(QStringLiteral("controlBar"));
        auto* h = new QHBoxLayout(controlBar);
        play = new QToolButton;
        play->setObjectName(QStringLiteral("primaryPlay"));
        barLabel = new QLabel(QStringLiteral("00:00"));
        h->addWidget(play);
        h->addWidget(barLabel);
        h->addStretch();
        v->addWidget(titleBar);
        v->addWidget(card, 1);
        v->addWidget(waveCard, 1);
        v->addWidget(controlBar);
        root.resize(400, 400);
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
    // functions returning void.
    QImage shot()
    {
        root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
        return root.grab().toImage();
    }
};

// grab() captures the whole window, so widget-local points are mapped to window coordinates before
// the pixel is read.
QColor colourAt(const QImage& img, QWidget* w, QPoint local)
{
    return img.pixelColor(w->mapTo(w->window(), local));
}

TEST(LookStyleSheet, RealWidgetsTakeTheLooksColours)
{
    qtt::app();
    for (LookId look : kAllLooks) {
        SCOPED_TRACE(lookToId(look).toStdString());
        const LookSwatch s = lookSwatch(look);
        // The palette and the sheet are both applied before the tree is built, so the new widgets
        // are polished with this look.
        applyLookPalette(look);
        qApp->setStyleSheet(lookStyleSheet(look));
        StyledTree tree;
        const QImage img = tree.shot();
        const QPoint inside(30, 20);
        EXPECT_EQ(colourAt(img, tree.titleBar, QPoint(tree.titleBar->width() - 5, 10)), s.bg);
        // Dark looks paint the card with sheet and light looks with field. The waveform card is
        // the fixed #15181c on dark looks and bg on light ones.
        EXPECT_EQ(colourAt(img, tree.card, inside), s.dark ? s.sheet : s.field);
        EXPECT_EQ(colourAt(img, tree.waveCard, inside), s.dark ? QColor(0x15, 0x18, 0x1c) : s.bg);
        EXPECT_EQ(colourAt(img, tree.controlBar, QPoint(tree.controlBar->width() - 10, 30)), s.bar);
        EXPECT_EQ(tree.play->size(), QSize(44, 44));
        EXPECT_EQ(colourAt(img, tree.play, QPoint(22, 22)), s.accent);
        // The label is checked through its palette rather than by pixel, because its sampled
        // pixels would mix text and background.
        EXPECT_EQ(tree.barLabel->palette().color(tree.barLabel->foregroundRole()), s.ink);
        EXPECT_EQ(colourAt(img, tree.search, QPoint(tree.search->width() / 2, tree.search->height() / 2)), s.field);
    }
    qApp->setStyleSheet(QString());
}

TEST(LookStyleSheet, ButtonsComeOutAtTheirDesignedSizes)
{
    qtt::app();
    qApp->setStyleSheet(lookStyleSheet(LookId::Paper));
    // Each object name paired with the square side, in pixels, that the sheet must give a button
    // of that name.
    const std::pair<const char*, int> cases[] = {
        {"primaryPlay", 44}, {"compactPlay", 24}, {"stepTiny", 18},     {"lookMenu", 36},
        {"titleMenu", 36},   {"winClose", 36},    {"trackViewMenu", 32}, {"trackCaptionBtn", 32},
    };
    QWidget root;
    auto* row = new QHBoxLayout(&root);
    std::vector<QToolButton*> buttons;
    for (const auto& [name, side] : cases) {
        auto* b = new QToolButton;
        b->setObjectName(QLatin1String(name));
        // Every button gets the same 24 x 24 icon size, so any difference in the final size comes
        // from the sheet.
        b->setIconSize(QSize(24, 24));
        row->addWidget(b);
        buttons.push_back(b);
    }
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->size(), QSize(cases[i].second, cases[i].second)) << cases[i].first;
    qApp->setStyleSheet(QString());
}

TEST(LookPalette, ApplicationPaletteAndToolkitDialogsFollowTheLook)
{
    qtt::app();
    // With the sheet cleared, only the palette decides the colours checked below, including those
    // of the message box.
    qApp->setStyleSheet(QString());
    for (LookId look : kAllLooks) {
        SCOPED_TRACE(lookToId(look).toStdString());
        const LookSwatch s = lookSwatch(look);
        applyLookPalette(look);
        const QPalette pal = QApplication::palette();
        // The main roles must be the same in all three colour groups, so inactive and disabled
        // windows do not change colour.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_EQ(pal.color(group, QPalette::Window), s.bg);
            EXPECT_EQ(pal.color(group, QPalette::WindowText), s.ink);
            EXPECT_EQ(pal.color(group, QPalette::Base), s.field);
            EXPECT_EQ(pal.color(group, QPalette::Highlight), s.sel);
            EXPECT_EQ(pal.color(group, QPalette::PlaceholderText), s.muted);
        }
        // AlternateBase must equal mixLookColors of bg and sheet with a weight of 0.55.
        EXPECT_EQ(pal.color(QPalette::AlternateBase), mixLookColors(s.bg, s.sheet, 0.55));
        EXPECT_EQ(pal.color(QPalette::Button), s.sheet);
        EXPECT_EQ(pal.color(QPalette::Light), s.bar);
        EXPECT_EQ(pal.color(QPalette::Mid), s.edge);
        EXPECT_EQ(pal.color(QPalette::Dark), s.divider);

        QMessageBox box(QMessageBox::Information, QStringLiteral("Sorvane播放器"),
                        QStringLiteral("收藏不能导入音频。"));
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        const QImage img = box.grab().toImage();
        // The corner pixel of a stock dialog must be the look's bg, which shows that toolkit
        // dialogs follow the application palette.
        EXPECT_EQ(img.pixelColor(2, 2), s.bg);
        box.hide();
    }
}

TEST(LookCurrent, StartsAsPaperAndIsProcessWide)
{
    EXPECT_EQ(currentLook(), LookId::Paper);
    setCurrentLook(LookId::Zhusha);
    EXPECT_EQ(currentLook(), LookId::Zhusha);
    // Puts Paper back so that the process-wide current look is left as this test found it.
    setCurrentLook(LookId::Paper);
}

} // namespace
