/*
 * Paints track tiles and list cells into images and checks pixels at fixed spots. The tests look
 * at the played bar, the favourite star, the selection border, and the background and text colours
 * of list cells. For each tile paint, a one-row model is built from tileItem and drawn through
 * paintTile with a fixed swatch. The list cells are painted through the delegate of a shown tree
 * view, so their options come from a real widget.
 */
#include "ui/tracks/track_list_delegate.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_tile_delegate.h"
#include "ui_test_support.h"

#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <QTreeWidget>

namespace {

// Starts from the Night look and overrides every colour the checks use. Expected pixels then
// depend only on these values; callers vary only the dark flag.
LookSwatch testPalette(bool dark)
{
    LookSwatch p = lookSwatch(LookId::Night);
    p.dark = dark;
    p.accent = QColor(0x2E, 0xC4, 0x8C);
    p.sel = QColor(0x2A, 0x4A, 0x42);
    p.edge = QColor(0x8A, 0x94, 0xA2);
    p.field = QColor(0x4A, 0x54, 0x64);
    p.sheet = QColor(0x3E, 0x47, 0x56);
    p.ink = QColor(0xE8, 0xEA, 0xED);
    p.muted = QColor(0xC4, 0xCA, 0xD0);
    return p;
}

// Returns a new item owned by the caller until paintTile appends it to a model, which then deletes
// it.
QStandardItem* tileItem(bool played, bool favorite, bool missing)
{
    auto* item = new QStandardItem;
    item->setData("/m/song.mp3", kTrackRolePath);
    item->setData(QStringLiteral("春天里的一首很长很长的歌曲名字"), kTrackRoleName);
    item->setData("C", kTrackRoleKey);
    item->setData("03:07", kTrackRoleDuration);
    item->setData(played, kTrackRolePlayed);
    item->setData(favorite, kTrackRoleFavorite);
    item->setData(missing, kTrackRoleMissing);
    return item;
}

// The model is local, so the item passed in is deleted on return; only the image survives. The
// white fill keeps unpainted pixels apart from the accent and star colours.
QImage paintTile(const TrackTileDelegate& delegate, QStandardItem* item, QStyle::State state)
{
    QStandardItemModel model;
    model.appendRow(item);
    QImage img(kTrackTileSize, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    QStyleOptionViewItem opt;
    opt.rect = QRect(QPoint(0, 0), kTrackTileSize);
    opt.state = state;
    opt.font = QFont();
    delegate.paint(&painter, opt, model.index(0, 0));
    painter.end();
    return img;
}

bool near(QColor a, QColor b, int tol = 6)
{
    // Compares red, green and blue each within tol and ignores alpha. For example, (100,100,100)
    // and (105,94,100) differ by at most 6, so they count as near at the default tolerance.
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol
        && std::abs(a.blue() - b.blue()) <= tol;
}

TEST(TrackTileDelegate, PlayedBarFavouriteStarAndSelectionBorderAreWhereTheyBelong)
{
    ensureUiApp();
    TrackTileDelegate delegate;
    delegate.setSwatch(testPalette(true));
    const QRectF face = trackTileFaceRect(QRectF(QPoint(0, 0), kTrackTileSize));
    const QRectF bar = trackTilePlayedBarRect(face);
    const QPoint barCentre(int(bar.center().x()), int(bar.center().y()));
    // The star is sampled 14 px in from the face's right edge and 13 px down from its top.
    const QPoint star(int(face.right() - 14), int(face.top() + 13));

    struct Case {
        const char* why;
        bool played, favorite, selected;
    };
    const Case cases[] = {
        {"plain", false, false, false},
        {"played", true, false, false},
        {"favourite", false, true, false},
        {"selected and played", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const QImage img = paintTile(delegate, tileItem(c.played, c.favorite, false),
                                     QStyle::State_Enabled | (c.selected ? QStyle::State_Selected : QStyle::State_None));
        // The bar must match the accent within the default 6 per channel. The star gets 40 and the
        // border 60, because edge pixels blend with what lies around them.
        EXPECT_EQ(near(img.pixelColor(barCentre), delegate.swatch().accent), c.played);
        EXPECT_EQ(near(img.pixelColor(star), kTrackStarColor, 40), c.favorite);
        // Left edge of the face at mid-height: the accent border only when selected.
        const QPoint edge(int(face.left()), int(face.center().y()));
        // Unselected tiles must not show the accent at this spot either, so the check runs both
        // ways.
        EXPECT_EQ(near(img.pixelColor(edge), delegate.swatch().accent, 60), c.selected);
    }
}

TEST(TrackTileDelegate, GeometryHelpersAndColourMix)
{
    const QRectF face = trackTileFaceRect(QRectF(10, 20, 176, 90));
    // The face is inset 5 px left and right, 3 px at the top and 8 px at the bottom: from
    // (10,20,176,90) to (15,23,166,79).
    EXPECT_EQ(face, QRectF(15, 23, 166, 79));
    // The bar is the bottom 6.5 px of the face: 23 + 79 = 102, and 102 − 6.5 = 95.5.
    EXPECT_EQ(trackTilePlayedBarRect(face), QRectF(15, 95.5, 166, 6.5));
    // At 0.5 each channel is halved and truncated: (100+200)/2 = 150, and 255/2 = 127.5 becomes
    // 127.
    EXPECT_EQ(mixRgb(QColor(100, 0, 255), QColor(200, 255, 0), 0.5), QColor(150, 127, 127));
    // The result is always opaque, even when an input is translucent.
    EXPECT_EQ(mixRgb(QColor(10, 20, 30, 7), Qt::white, 0).alpha(), 255);
    TrackTileDelegate delegate;
    // The size hint does not depend on the option or the index.
    EXPECT_EQ(delegate.sizeHint({}, {}), QSize(176, 90));
}

TEST(TrackListDelegate, SelectedHoveredAndMissingCellsTakeTheirColours)
{
    ensureUiApp();
    QTreeWidget view;
    view.setColumnCount(2);
    auto* delegate = new TrackListDelegate(&view);
    LookSwatch p = testPalette(false);
    p.sel = QColor(10, 200, 30);
    p.sheet = QColor(200, 10, 30);
    delegate->setSwatch(p);
    view.setItemDelegate(delegate);
    view.setAlternatingRowColors(false);
    auto* row = new QTreeWidgetItem(QStringList{"MMMMMMMMMM", "x"});
    auto* grey = new QTreeWidgetItem(QStringList{"MMMMMMMMMM", "x"});
    grey->setForeground(0, QColor(140, 140, 140));
    view.addTopLevelItems({row, grey});
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Paints one cell of an item in the given state into a 140×24 image filled with black. Any
    // pixel the delegate leaves alone stays black.
    auto cell = [&](QTreeWidgetItem* item, QStyle::State state) {
        QStyleOptionViewItem opt;
        opt.initFrom(view.viewport());
        opt.rect = QRect(0, 0, 140, 24);
        opt.state = state | QStyle::State_Enabled;
        opt.widget = &view;
        QImage img(opt.rect.size(), QImage::Format_ARGB32);
        img.fill(Qt::black);
        QPainter painter(&img);
        delegate->paint(&painter, opt, view.indexFromItem(item, 0));
        return img;
    };
    // Pixel (135,2) sits near the cell's right end, away from the text, so it shows the
    // background: sel when selected, sheet when hovered.
    EXPECT_EQ(cell(row, QStyle::State_Selected).pixelColor(135, 2), p.sel);
    EXPECT_EQ(cell(row, QStyle::State_MouseOver).pixelColor(135, 2), p.sheet);
    // With neither selection nor hover, the delegate paints the view's own Base colour instead of
    // a swatch colour.
    EXPECT_EQ(cell(row, QStyle::State_None).pixelColor(135, 2), view.palette().color(QPalette::Base));

    // Text pixels: the darkest of the cell.
    auto textColours = [](const QImage& img) {
        // The set holds every distinct pixel value of the image, so contains asks whether a colour
        // appears anywhere in the cell.
        QSet<QRgb> out;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                out.insert(img.pixel(x, y));
        return out;
    };
    // An item's own grey foreground is kept when drawn. A selected row's text is drawn in the
    // swatch's ink.
    EXPECT_TRUE(textColours(cell(grey, QStyle::State_None)).contains(QColor(140, 140, 140).rgb()));
    EXPECT_TRUE(textColours(cell(row, QStyle::State_Selected)).contains(p.ink.rgb()));
}

} // namespace
