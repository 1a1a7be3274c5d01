/*
 * Answers a test over standard input and output. A socket notifier on stdin calls readInput, which
 * splits the incoming bytes into lines and, for each line "report", writes the snapshot built by
 * report(). The snapshot is plain key=value lines between "state" and "end". It ends with rect:
 * lines giving the screen rectangles of controls, list rows, header sections, folder entries and
 * the actions of open menus. The helpers in the anonymous namespace each append one line to the
 * output buffer.
 */
#include "main/state_report.h"

#include "audio/audio_engine.h"
#include "player/playlist.h"
#include "ui/compact/compact_mode.h"
#include "ui/compact/compact_player_window.h"
#include "ui/sections/sections_controller.h"
#include "ui/browser/library_browser.h"
#include "ui/looks/look.h"
#include "ui/window/main_window.h"
#include "ui/tracks/track_views.h"
#include "ui/transport/transport_controller.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSlider>
#include <QSocketNotifier>
#include <QToolButton>
#include <QWindow>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

void addRect(QByteArray& out, const QString& name, QWidget* w, QRect r)
{
    // A null or hidden widget, or an empty rectangle, writes no line, so an entry missing from the
    // report means it is not shown.
    if (!w || !w->isVisible() || r.isEmpty())
        return;
    // r is in w's own coordinates; only its top-left corner is mapped to the screen, while width
    // and height are kept, e.g. r = (10,5,40,20) in a widget at screen 100,200 gives
    // "rect:name=110 205 40 20".
    const QPoint at = w->mapToGlobal(r.topLeft());
    out += QStringLiteral("rect:%1=%2 %3 %4 %5\n").arg(name).arg(at.x()).arg(at.y()).arg(r.width()).arg(r.height()).toUtf8();
}

void addWidget(QByteArray& out, const QString& name, QWidget* w)
{
    if (w)
        addRect(out, name, w, w->rect());
}

void addValue(QByteArray& out, const char* key, const QString& value)
{
    // Writes key, '=', the value encoded as UTF-8, and a newline.
    out += key;
    out += '=';
    out += value.toUtf8();
    out += '\n';
}

} // namespace

// Only whether the variable is set matters, not its value.
bool StateReport::wanted() { return qEnvironmentVariableIsSet("SORVANE_STATE_REPORT"); }

StateReport::StateReport(MainWindow& window) : QObject(&window), window_(window)
{
    // The notifier fires whenever standard input has bytes or has reached end of file; it is
    // parented to this object, which the window owns.
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &StateReport::readInput);
}

void StateReport::readInput()
{
    char buf[256];
    // At most 256 bytes per notification; a longer command, or several commands, arrive over
    // several calls and are joined in pending_.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // Zero is end of file and negative is an error; either way the notifier is disabled so it
    // stops firing on a descriptor that stays readable.
    if (n <= 0) {
        input_->setEnabled(false); // the test closed its end
        return;
    }
    pending_.append(buf, qsizetype(n));
    qsizetype nl;
    // Each complete line is handled and removed, and a trailing partial line waits in pending_ for
    // the next read, e.g. "rep" then "ort\nx" gives one report and leaves "x". Any line other than
    // "report" is dropped.
    while ((nl = pending_.indexOf('\n')) >= 0) {
        // Trimming also removes a carriage return, so "report\r\n" counts.
        const QByteArray line = pending_.left(nl).trimmed();
        pending_.remove(0, nl + 1);
        if (line == "report") {
            const QByteArray out = report();
            // The flush matters because stdout piped to a test is fully buffered, and the test
            // would otherwise never see the answer.
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            std::fflush(stdout);
        }
    }
}

QByteArray StateReport::report() const
{
    const MainWindowUi& ui = window_.ui();
    QByteArray out = "state\n";
    // Input reaches only what the display has mapped.
    const auto exposed = [](QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); };
    // A widget that has no native window yet counts as not exposed.
    addValue(out, "exposed", QString::number(exposed(&window_)));
    addValue(out, "volume", QString::number(ui.controls.volumeSlider->value()));
    addValue(out, "muted", QString::number(window_.transport()->isMuted()));
    addValue(out, "semitones", QString::number(ui.controls.pitchSlider->value()));
    addValue(out, "cents", QString::number(ui.controls.centsSlider->value()));
    // The mode is written as its PlayMode integer.
    addValue(out, "mode", QString::number(int(window_.playlist().mode())));
    addValue(out, "look", lookToId(currentLook()));
    addValue(out, "waveform", QString::number(ui.controls.waveToggle->isChecked()));
    addValue(out, "folder", window_.browser()->currentFolder());
    // Empty when the engine has no file.
    addValue(out, "song", window_.engine()->hasFile() ? window_.engine()->currentPath() : QString());
    addValue(out, "playing", QString::number(window_.engine()->isPlaying()));
    QStringList sections;
    // Each section is written as "name start end" in milliseconds, and the sections are joined by
    // ';'.
    for (const SongSection& s : window_.sections()->sections())
        sections << QStringLiteral("%1 %2 %3").arg(s.name).arg(s.startMs).arg(s.endMs);
    addValue(out, "sections", sections.join(u';'));
    addValue(out, "loop", QStringLiteral("%1 %2").arg(window_.transport()->markAMs()).arg(window_.transport()->markBMs()));
    addValue(out, "sortColumn", QString::number(window_.trackViews()->sortColumn()));
    addValue(out, "sortOrder", QString::number(window_.trackViews()->sortOrder()));
    addValue(out, "tiles", QString::number(window_.trackViews()->tilesMode()));
    QStringList labels;
    const QTreeWidgetItem* headerItem = ui.songs.playlistView->headerItem();
    for (int i = 0; i < headerItem->columnCount(); ++i)
        labels << headerItem->text(i);
    addValue(out, "header", labels.join(u'|'));
    addValue(out, "window", QString::number(window_.winId()));
    // The compact player may not exist; its keys appear only when it does.
    if (CompactPlayerWindow* c = window_.compactPlayer()) {
        addValue(out, "compact", QString::number(window_.compactMode()->isCompactMode()));
        addValue(out, "compactExposed", QString::number(exposed(c)));
        // winId() would create a native window, so the handle is checked first and 0 is reported
        // instead of creating one as a side effect.
        addValue(out, "compactWindow", QString::number(c->windowHandle() ? c->winId() : 0));
        addValue(out, "compactPos", QStringLiteral("%1 %2").arg(c->x()).arg(c->y()));
        addValue(out, "compactTitle", c->title());
        addWidget(out, QStringLiteral("compactPlayer"), c);
        addWidget(out, QStringLiteral("compactPlay"), c->playButton());
        addWidget(out, QStringLiteral("compactRestore"), c->restoreButton());
        if (QWidget* name = c->findChild<QWidget*>(QStringLiteral("compactTitle")))
            addWidget(out, QStringLiteral("compactTitle"), name);
    }

    // Named controls from the window's UI struct; addWidget skips any that are null or hidden.
    for (auto [name, w] : {std::pair<const char*, QWidget*>{"volumeSlider", ui.controls.volumeSlider},
                           {"waveToggle", ui.controls.waveToggle},
                           {"muteButton", ui.controls.muteButton},
                           {"pitchUp", ui.controls.pitchUp},
                           {"lookButton", ui.title.lookButton},
                           {"closeButton", ui.title.closeButton},
                           {"compactModeButton", ui.title.compactModeButton}})
        addWidget(out, QString::fromLatin1(name), w);

    QHeaderView* header = ui.songs.playlistView->header();
    // i is the logical section index; positions come from the header viewport, so they reflect
    // horizontal scrolling.
    for (int i = 0; i < header->count(); ++i)
        addRect(out, QStringLiteral("header:%1").arg(i), header->viewport(),
                QRect(header->sectionViewportPosition(i), 0, header->sectionSize(i), header->height()));
    QTreeWidget* list = ui.songs.playlistView;
    // Rows are named by their first column's text, so two rows with the same text give two lines
    // with the same name.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        addRect(out, QStringLiteral("row:") + list->topLevelItem(i)->text(0), list->viewport(),
                list->visualItemRect(list->topLevelItem(i)));
    QTreeWidget* tree = ui.browser.folderView;
    // The std::function lets the lambda call itself and reach every nested folder item;
    // visualItemRect gives an empty rectangle for an item under a collapsed parent, and addRect
    // skips it.
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* it) {
        addRect(out, QStringLiteral("folder:") + it->text(0), tree->viewport(), tree->visualItemRect(it));
        for (int i = 0; i < it->childCount(); ++i)
            visit(it->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        visit(tree->topLevelItem(i));
    // Open menus are separate top-level widgets, so they are looked for among all top-level
    // widgets and not under the window.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(top);
        if (!menu || !menu->isVisible() || !exposed(menu))
            continue;
        for (QAction* a : menu->actions())
            addRect(out, QStringLiteral("menu:") + a->text(), menu, menu->actionGeometry(a));
    }
    // "end" marks the last line, so a reader knows the report is complete.
    out += "end\n";
    return out;
}
