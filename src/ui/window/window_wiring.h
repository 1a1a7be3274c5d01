#pragma once

// The connections between the window's parts, and from the widgets to the parts that
// drive them. MainWindow makes them all; a test rig that builds only some of the parts
// calls the same functions, so a rig is wired exactly as the window is.

class AudioEngine;
class CompactMode;
class CompactPlayerWindow;
class ExportController;
class FileOperations;
class HelpDialogs;
class KeyDetectionQueue;
class LibraryBrowser;
class Looks;
class MprisService;
class OutputChannelController;
class PracticeLog;
class SectionsController;
class SpeedTrainerControl;
class TrackViews;
class TransportController;
class WindowChrome;
struct BrowserUi;
struct ControlBarUi;
struct MainWindowUi;
struct SongsUi;
struct WaveUi;

// Every part the whole window builds.
struct WindowParts {
    AudioEngine* engine;
    TransportController* transport;
    SpeedTrainerControl* trainer;
    PracticeLog* practiceLog;
    LibraryBrowser* browser;
    TrackViews* views;
    FileOperations* files;
    KeyDetectionQueue* keys;
    ExportController* exporter;
    OutputChannelController* output;
    WindowChrome* chrome;
    CompactMode* compact;
    CompactPlayerWindow* compactPlayer;
    Looks* looks;
    MprisService* mpris;
    HelpDialogs* help;
    SectionsController* sections;
};

// The whole window's wiring between its parts: the feature groups below, and what
// only the whole window has (trainer, practice log, looks, compact player, menus).
void wireWindowParts(const MainWindowUi& ui, const WindowParts& parts);

// The bar's buttons and sliders, the position timer, the waveform's seeks and marks,
// and the engine's end of song.
void wireTransport(const ControlBarUi& controls, const WaveUi& wave, AudioEngine& engine,
                   TransportController* transport);

// The search, the folder tree and the two song views, and what the browser tells the views.
void wireBrowserAndTracks(const BrowserUi& browserUi, const SongsUi& songsUi, LibraryBrowser* browser,
                          TrackViews* views);

// What the file operations ask of the browser, the views, the transport and the key
// queue (keys may be null): the questions through interfaces, the changes by signal.
void wireFileOperations(FileOperations* files, LibraryBrowser* browser, TrackViews* views,
                        TransportController* transport, KeyDetectionQueue* keys);

// The context menus of the folder tree and the song views.
void wireFileMenus(const BrowserUi& browserUi, const SongsUi& songsUi, FileOperations* files);

// The Delete key on the selected songs goes to the file operations' one delete.
void wireSongDelete(TrackViews* views, FileOperations* files);

// The open song's sections: the waveform's clicks and edge drags, the A/B menu and
// the song menu's section entries, the compact player's section name.
void wireSections(const MainWindowUi& ui, const WindowParts& parts);

// Opening, resuming and closing songs from the browser and the views, and what the
// transport tells them back.
void wireBrowserToTransport(LibraryBrowser* browser, TrackViews* views, TransportController* transport);

// A favourite set or cleared: the favourites folder is filtered again, any other
// folder only redraws the song's star.
void wireFavorites(LibraryBrowser* browser, TrackViews* views, TransportController* transport);

// Key detection results to the views, the header and the search; the song menu's key commands.
void wireKeyQueue(KeyDetectionQueue* keys, TrackViews* views, TransportController* transport,
                  LibraryBrowser* browser, FileOperations* files);
