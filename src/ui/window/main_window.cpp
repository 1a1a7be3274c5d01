/*
 * Builds the frameless main window, creates its parts in a set order, wires them together and
 * loads the library. Then, through an application-wide event filter, it routes keyboard and mouse
 * events for every window. The constructor's order matters: look, engine, widget tree, timers,
 * menus, parts, filter, connections, library load, workers, labels, then saved state, with steps
 * needing real geometry deferred to the event loop. Two worker threads, for key detection and
 * waveforms, run QObject workers fed by signals. The destructor and closeEvent save state, stop
 * the workers and take the window down in turn.
 */
#include "ui/window/main_window.h"

#include "app_identity.h"
#include "audio/audio_engine.h"
#include "audio/waveform_builder.h"
#include "key/key_worker.h"
#include "library/native_names.h"
#include "ui/common/transient_notice.h"
#include "ui/compact/compact_mode.h"
#include "ui/compact/compact_player_window.h"
#include "ui/export/export_controller.h"
#include "ui/files/file_operations.h"
#include "ui/browser/folder_keys.h"
#include "ui/dialogs/help_dialogs.h"
#include "ui/keys/key_detection_queue.h"
#include "ui/browser/library_browser.h"
#include "ui/notices/library_notice.h"
#include "ui/looks/looks.h"
#include "ui/window/main_window_layout.h"
#include "ui/mpris/mpris_service.h"
#include "ui/output/output_channel_controller.h"
#include "ui/tracks/track_views.h"
#include "ui/transport/transport_controller.h"
#include "ui/practice/practice_log.h"
#include "ui/practice/speed_trainer_control.h"
#include "ui/sections/sections_controller.h"
#include "ui/transport/waveform_widget.h"
#include "ui/window/window_chrome.h"
#include "ui/window/window_menus.h"
#include "ui/window/window_preferences.h"
#include "ui/window/window_wiring.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // The look goes on before any widget or item exists: each widget is then polished
    // once, instead of the whole tree and the filled views again when the look is applied.
    const LookId look = Looks::savedLook();
    applyLookPalette(look);
    applyLookStyleSheet(look);

    // A child of the window. It exists before the widget tree, so the volume slider's starting
    // value can be pushed into it right after the tree is built.
    engine_ = new AudioEngine(this);

    setAcceptDrops(true);
    setWindowTitle(AppIdentity::kWindowTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setMinimumSize(760, 480);
    resize(1100, 720);

    buildMainWindowTree(this, ui_);
    engine_->setVolume(ui_.controls.volumeSlider->value());

    // The tick fires every 50 ms, i.e. 20 times a second. The search debounce is single-shot, so
    // each start gives one firing 120 ms later.
    ui_.controls.tick = new QTimer(this);
    ui_.controls.tick->setInterval(50);
    ui_.browser.searchDebounce = new QTimer(this);
    ui_.browser.searchDebounce->setSingleShot(true);
    ui_.browser.searchDebounce->setInterval(120);

    // Menus come before the parts, because createParts hands out menu actions such as the speed
    // trainer action and the look menu.
    buildWindowMenus(this, ui_);
    createParts();

    // Every event of every object passes here first (keyboard and chrome routing).
    qApp->installEventFilter(this);

    // Connections need every part created, so they come after createParts.
    wireConnections();

    // The library is loaded before the browser fills its views and before the workers start,
    // because the key worker's first batch is the library's list of songs still needing detection.
    library_.load();
    libraryNotice_->showLoadReport();
    browser_->loadLibraryRoots();
    browser_->scanHome();
    browser_->completeLoadedSongs();
    browser_->refreshFolderList();
    browser_->applyCurrentFilter(false);
    startWorkers();
    transport_->updateButtons();
    transport_->updatePitchLabel();
    transport_->updateCentsLabel();
    transport_->updateTempoLabel();
    transport_->updateAbLabel();
    transport_->refreshHeader();
    // Media keys and the sound menu; nothing to do without a session bus.
    mpris_->registerOnSessionBus();

    // Window state is restored only after the labels have their first text.
    preferences_->restoreWindowState();
    // Before the first song opens, so that it opens on the saved output.
    output_->applySavedOutputDevice();
    // The theme applied here is the look read at the top of the constructor, so palette, style
    // sheet and theme agree.
    looks_->applyTheme(look);
    chrome_->refreshWindowChrome();

    // After the first real geometry: fit the bar, then bring back the last selection.
    QTimer::singleShot(0, chrome_, &WindowChrome::fitControlBar);
    QTimer::singleShot(0, browser_, &LibraryBrowser::restoreSessionSelection);
    // The search field is first in the focus chain, and Space there types a space:
    // start on the song view so the first Space plays.
    QTimer::singleShot(0, this, &MainWindow::focusVisibleSongView);
}

void MainWindow::focusVisibleSongView()
{
    if (QWidget* view = ui_.songs.trackStack->currentWidget())
        view->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow()
{
    // The filter goes first, so no event is routed to parts while they are being destroyed.
    qApp->removeEventFilter(this);
    // The library's last write (its destructor flushes) has no one to tell.
    libraryNotice_->detach();
    // The compact player was created without a parent, so the window deletes it itself, hidden
    // first.
    if (compactPlayer_) {
        compactPlayer_->hide();
        delete compactPlayer_;
        compactPlayer_ = nullptr;
    }
    stopWorkers();
    // The widgets outlive the library, playlist and engine members: hidden
    // first, so no row is painted or asked for its data while they go.
    hide();
}

// Order matters: transport_ exists before the parts that take it (trainer, MPRIS, export,
// sections); browser_ and trackViews_ exist before preferences_ gets them; compactPlayer_ exists
// before compact_.
void MainWindow::createParts()
{
    chrome_ = new WindowChrome(ui_.title, ui_.controls, this, this);
    preferences_ = new WindowPreferences(ui_, this, this);
    help_ = new HelpDialogs(this);
    transport_ = new TransportController(ui_.controls, ui_.wave, this, *engine_, library_, playlist_, this);
    trainer_ = new SpeedTrainerControl(this, ui_.menus.speedTrainerAction, ui_.controls.trainerStatus, *engine_, library_,
                                       *transport_, this);
    practiceLog_ = new PracticeLog(*engine_, library_, this);
    mpris_ = new MprisService(this, ui_.controls.volumeSlider, *transport_, *engine_, library_, playlist_, this);
    browser_ = new LibraryBrowser(ui_.browser, this, *engine_, library_, playlist_, this);
    trackViews_ = new TrackViews(ui_.songs, this, *engine_, library_, playlist_, this);
    trackViews_->setBrowser(browser_);
    preferences_->setParts(transport_, browser_, trackViews_);
    fileOps_ = new FileOperations(ui_.browser, ui_.songs, this, library_, playlist_, this);
    keyQueue_ = new KeyDetectionQueue(this, library_, this);
    export_ = new ExportController(this, *transport_, *engine_, library_, this);
    // The lambda reads export_ each time it is called, so it follows whatever the member holds
    // then.
    fileOps_->setExportRunningSource([this] { return export_->isExporting(); });
    output_ = new OutputChannelController(this, ui_.controls.outputDeviceButton, *engine_, this);
    compactPlayer_ = new CompactPlayerWindow;
    compactPlayer_->setWindowIcon(windowIcon());
    compact_ = new CompactMode(ui_.controls, ui_.wave, this, *engine_, playlist_, compactPlayer_, this);
    preferences_->setCompactMode(compact_);
    looks_ = new Looks(ui_.menus.lookMenu, ui_.menus.lookGroup, this);
    libraryNotice_ = new LibraryNotice(ui_.centralRoot, library_, this, this);
    // Parented to the central widget, so it is shown over the window's content.
    notice_ = new TransientNotice(centralWidget());
    sections_ = new SectionsController(this, *engine_, library_, *transport_,
                                       static_cast<WaveformWidget*>(ui_.wave.waveformView), this);
}

void MainWindow::wireConnections()
{
    keyQueue_->setEngine(engine_);
    wireShortcuts();
    // Every part goes to the shared wiring in one bundle; only the connections that need the
    // window itself follow below.
    const WindowParts parts{engine_, transport_, trainer_, practiceLog_, browser_, trackViews_, fileOps_, keyQueue_,
                            export_, output_, chrome_, compact_, compactPlayer_, looks_, mpris_, help_, sections_};
    wireWindowParts(ui_, parts);

    // What only the window itself answers.
    connect(this, &MainWindow::playPauseRequested, transport_, &TransportController::onPlayPause);
    connect(transport_, &TransportController::noticeRaised, notice_, &TransientNotice::showNotice);
    connect(browser_, &LibraryBrowser::noticeRaised, notice_, &TransientNotice::showNotice);
    connect(sections_, &SectionsController::noticeRaised, notice_, &TransientNotice::showNotice);
    connect(ui_.controls.waveToggle, &QToolButton::toggled, this, &MainWindow::onWaveformToggled);
    connect(ui_.title.minButton, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(ui_.title.closeButton, &QToolButton::clicked, this, &QWidget::close);
    connect(ui_.menus.quitAction, &QAction::triggered, this, &QWidget::close);
    // The desktop's raise brings up the window a second start would.
    connect(mpris_, &MprisService::raiseRequested, this, [this] { activateFromOtherInstance({}); });
}

void MainWindow::wireShortcuts()
{
    // Delete works only while the track stack or one of its children has focus; Find works
    // anywhere in the window. The [ and ] shortcuts keep the default window context.
    auto* del = new QShortcut(QKeySequence::Delete, ui_.songs.trackStack);
    del->setContext(Qt::WidgetWithChildrenShortcut);
    connect(del, &QShortcut::activated, trackViews_, &TrackViews::onRemoveSelected);
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] { ui_.browser.searchEdit->setFocus(Qt::ShortcutFocusReason); });
    auto* setA = new QShortcut(QKeySequence(Qt::Key_BracketLeft), this);
    connect(setA, &QShortcut::activated, transport_, &TransportController::onSetA);
    auto* setB = new QShortcut(QKeySequence(Qt::Key_BracketRight), this);
    connect(setB, &QShortcut::activated, transport_, &TransportController::onSetB);
}

void MainWindow::startWorkers()
{
    // Each worker is created without a parent and moved to its thread; it is deleted with
    // deleteLater once that thread's loop finishes.
    keyThread_ = new QThread(this);
    keyWorker_ = new KeyWorker;
    keyWorker_->moveToThread(keyThread_);
    connect(keyThread_, &QThread::finished, keyWorker_, &QObject::deleteLater);
    keyQueue_->setWorker(keyWorker_);
    keyThread_->start(QThread::InheritPriority);
    // The library's backlog of songs without a key is queued as soon as the thread runs; folders
    // the browser adds later are queued through its signal.
    keyQueue_->enqueueKeyDetection(library_.pathsNeedingKeyDetection(), false);
    connect(browser_, &LibraryBrowser::keyDetectionWanted, keyQueue_,
            [this](const QStringList& paths) { keyQueue_->enqueueKeyDetection(paths, false); });

    waveThread_ = new QThread(this);
    waveBuilder_ = new WaveformBuilder;
    waveBuilder_->moveToThread(waveThread_);
    connect(waveThread_, &QThread::finished, waveBuilder_, &QObject::deleteLater);
    // The builder lives in another thread, so its results reach the transport queued on the GUI
    // thread.
    connect(waveBuilder_, &WaveformBuilder::endFound, transport_, &TransportController::onWaveformEndFound);
    connect(waveBuilder_, &WaveformBuilder::finished, transport_, &TransportController::onWaveformReady);
    transport_->setWaveformBuilder(waveBuilder_);
    waveThread_->start(QThread::InheritPriority);
}

void MainWindow::stopWorkers()
{
    // Work in progress is cancelled only on threads still running, before each thread is asked to
    // quit.
    if (waveBuilder_ && waveThread_ && waveThread_->isRunning())
        waveBuilder_->cancel();
    if (keyWorker_ && keyThread_ && keyThread_->isRunning())
        keyWorker_->cancel();
    // A thread that will not stop is left to end with the process: destroying a
    // running QThread aborts the program.
    for (QThread* thread : {waveThread_, keyThread_}) {
        if (!thread)
            continue;
        thread->quit();
        // A thread given 3 seconds that still runs loses its parent, so the window's child cleanup
        // never destroys it while it is running.
        if (!thread->wait(3000))
            thread->setParent(nullptr);
    }
}

void MainWindow::activateFromOtherInstance(const QStringList& paths)
{
    // In compact mode the compact player is the window to bring up; the main window stays hidden.
    QWidget* target = compact_->isCompactMode() && compactPlayer_ ? static_cast<QWidget*>(compactPlayer_) : this;
    // A minimized window keeps its other state bits, loses the minimized one and is marked active.
    if (target->isMinimized())
        target->setWindowState((target->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    target->show();
    target->raise();
    target->activateWindow();
    // Paths are opened one after another in the order given; an empty list only raises the window.
    for (const QString& p : paths)
        openSongPath(p);
}

void MainWindow::openSongPath(const QString& path)
{
    // An empty path is ignored. Any other is made absolute and cleaned, and announced before the
    // checks, so listeners hear even of files that are then refused.
    if (path.isEmpty())
        return;
    const QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    emit songPathRequested(abs);
    if (!isNativeFile(abs) || !isSupportedAudioPath(abs)) {
        QMessageBox::warning(this, AppIdentity::kWindowTitle, QStringLiteral("无法打开：%1").arg(readableName(abs)));
        return;
    }
    // A song under a group folder plays in its folder, with that folder as the queue;
    // any other song is known for this run only (nothing written) and queued alone.
    const bool underHome = browser_->pathIsUnderHome(abs);
    // A song under home is added to the stored library and its folder is then refreshed, selected
    // and filtered; any other is added for this session only.
    if (underHome)
        library_.addTracks({abs});
    else
        library_.addSessionTrack(abs);
    if (underHome) {
        browser_->refreshFolderList();
        browser_->selectFolder(QFileInfo(abs).absolutePath());
        browser_->applyCurrentFilter(false);
    }
    browser_->queueSongAlone(abs);
    // Plays at once as a user's pick, not quietly, after the queue holds just this song.
    transport_->playPath(abs, true, true, false);
    // Its key mark reads "1=?" until detection has looked at it: first, before the library's backlog.
    keyQueue_->detectFirst(abs);
}

bool MainWindow::searchEditHasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    // True when the focus is the search field or any widget inside it.
    return ui_.browser.searchEdit && focus && (focus == ui_.browser.searchEdit || ui_.browser.searchEdit->isAncestorOf(focus));
}

bool MainWindow::spaceShouldTogglePlay(QObject* watched) const
{
    // Space and section keys stay with a modal dialog, an open popup or the search field.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget() || searchEditHasFocus())
        return false;
    QWidget* widget = qobject_cast<QWidget*>(watched);
    // Events for non-widget objects are judged by the active window. Only the main window and the
    // compact player take the keys.
    if (!widget)
        widget = QApplication::activeWindow();
    if (!widget)
        return false;
    QWidget* top = widget->window();
    return top == this || (compactPlayer_ && top == compactPlayer_);
}

bool MainWindow::isWaveCardWidget(QObject* object) const
{
    // Walks up from the object through its parents; a match on the waveform view or on any
    // ancestor named "waveCard" counts.
    for (QWidget* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget()) {
        if (w == ui_.wave.waveformView || w->objectName() == QLatin1String("waveCard"))
            return true;
    }
    return false;
}

void MainWindow::releaseSearchFocusForWave()
{
    if (!searchEditHasFocus())
        return;
    ui_.browser.searchEdit->clearFocus();
    ui_.wave.waveformView->setFocus(Qt::MouseFocusReason);
}

bool MainWindow::handleSectionKey(QObject* watched, QKeyEvent* key)
{
    const int k = key->key();
    const bool digit = k >= Qt::Key_1 && k <= Qt::Key_9;
    // Only 1-9, M, comma and period are taken, with no modifier besides the keypad and no
    // auto-repeat, so holding a key fires it once.
    if (!(digit || k == Qt::Key_M || k == Qt::Key_Comma || k == Qt::Key_Period) || key->isAutoRepeat() ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Before the views see it: their type-ahead would take digits and letters as a search.
    QWidget* focus = QApplication::focusWidget();
    // Text and number inputs keep these keys for typing.
    if (!spaceShouldTogglePlay(watched) || (focus && focus->inherits("QLineEdit")) ||
        (focus && focus->inherits("QAbstractSpinBox")) || (focus && focus->inherits("QTextEdit")) ||
        (focus && focus->inherits("QPlainTextEdit")))
        return false;
    // The ShortcutOverride is accepted so no shortcut claims the key and it arrives again as a
    // KeyPress, which acts.
    if (key->type() == QEvent::ShortcutOverride) {
        key->accept();
        return true;
    }
    // Digits count from zero: key 3 loops the section at index 2.
    if (digit)
        sections_->loopSection(k - Qt::Key_1);
    else if (k == Qt::Key_M)
        sections_->splitAtPlayhead();
    else if (k == Qt::Key_Comma)
        sections_->jumpToPrevious();
    else
        sections_->jumpToNext();
    return true;
}

void MainWindow::onWaveformToggled(bool visible)
{
    transport_->onWaveformToggled(visible);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();

    // The caption is refreshed after its resize, and the event still goes on to the label.
    if (watched == ui_.songs.trackCaptionTitle && type == QEvent::Resize) {
        trackViews_->refreshTrackCaption();
        return false;
    }
    // A press on the wave card takes focus from the search field, so the following keys reach the
    // window; the press itself is not consumed.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && isWaveCardWidget(watched))
        releaseSearchFocusForWave();
    if (type == QEvent::MouseButtonPress && watched == ui_.songs.tileView->viewport() &&
        trackViews_->handleTileViewportPress(static_cast<QMouseEvent*>(event)))
        return true;

    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleSectionKey(watched, key))
            return true;
        // Space acts the same way as the section keys: accepted on ShortcutOverride, and
        // play/pause requested on the KeyPress; both are consumed.
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat() && key->modifiers() == Qt::NoModifier &&
            spaceShouldTogglePlay(watched)) {
            if (type == QEvent::ShortcutOverride)
                event->accept();
            else
                emit playPauseRequested();
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }

    // Mouse moves, hovers and presses are offered to the chrome, which may consume them; a left
    // release on the subtitle opens the original-key edit.
    switch (type) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (chrome_->handleMouseEvent(watched, event))
            return true;
        break;
    case QEvent::MouseButtonRelease:
        if (watched == ui_.wave.subtitleLabel && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            keyQueue_->onEditOriginalKey();
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The control bar is refitted after every resize, once the base class has applied it.
    chrome_->fitControlBar();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The chrome is refreshed after each minimize, maximize or restore; the check skips the
    // refresh while chrome_ is unset.
    if (event->type() == QEvent::WindowStateChange && chrome_)
        chrome_->refreshWindowChrome();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The song's playback settings and the practice log are written before asking, so the
    // confirmation sees them; a refused close keeps them written and leaves the window open.
    transport_->persistCurrentTrackPlayback();
    practiceLog_->flush();
    // The musician's changes are on disk, or they chose to leave them.
    if (!libraryNotice_->confirmClose()) {
        event->ignore();
        return;
    }
    preferences_->saveWindowState();
    compact_->closeWithWindow();
    output_->persistOutputDevice();
    Looks::saveLook(currentLook());
    // Background work is cancelled, the tick stopped and the file closed before the base class
    // closes the window.
    if (waveBuilder_)
        waveBuilder_->cancel();
    browser_->cancelScan();
    ui_.controls.tick->stop();
    engine_->closeFile();
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag carrying URLs is accepted here; the drop keeps only local files.
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    if (event->mimeData()) {
        for (const QUrl& url : event->mimeData()->urls()) {
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
    }
    // The drop is accepted even when it held no local file; then nothing is imported.
    event->acceptProposedAction();
    if (paths.isEmpty())
        return;
    // After the drag has ended: the import may ask questions.
    QTimer::singleShot(0, fileOps_, [ops = fileOps_, paths] { ops->importPaths(paths); });
}
