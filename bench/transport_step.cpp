// GUI-thread time (the step and the events it sets off) of one tempo step and one key step while a song of a
// 20 000-song library is open (each tempo step stores the song's settings),
// against the same steps with a one-song library, measured in the same run.
// The full write of library.json is shown beside them: that is what the GUI
// thread would pay per step if saves were not taken off it.
// Needs a sound server: run under scripts/with-servers.
//   bench_transport_step [steps]
#include "audio/audio_engine.h"
#include "fixtures.h"
#include "library/library.h"
#include "player/playlist.h"
#include "ui/window/main_window_ui.h"
#include "ui/transport/transport_controller.h"
#include "bench_library.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

void writeLibrary(const QString& file, const QString& openSong, int songs)
{
    QJsonArray tracks;
    tracks.append(QJsonObject{{"id", "00000000-0000-4000-8000-000000000000"}, {"path", openSong}, {"tempoPercent", 100}});
    for (int i = 1; i < songs; ++i) {
        QJsonObject song = benchlib::songRecord(i);
        song.insert("tempoPercent", 100 - i % 30);
        song.insert("markAMs", i % 4 ? -1 : 30000);
        song.insert("markBMs", i % 4 ? -1 : 60000);
        song.insert("favorite", i % 11 == 0);
        song.insert("played", i % 2 == 0);
        tracks.append(song);
    }
    benchlib::writeLibraryFile(file, tracks);
}

struct Figures {
    double tempoStepMs = 0;
    double tempoWorstMs = 0;
    double keyStepMs = 0;
    double flushMs = 0;
};

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Figures measure(const QString& song, int songs, int steps)
{
    Library probe;
    writeLibrary(probe.filePath(), song, songs);

    QMainWindow window;
    MainWindowUi ui;
    ui.window = &window;
    ui.controls.pitchSlider = new QSlider(&window);
    ui.controls.pitchSlider->setRange(-12, 12);
    ui.controls.centsSlider = new QSlider(&window);
    ui.controls.centsSlider->setRange(-50, 50);
    ui.controls.tempoSlider = new QSlider(&window);
    ui.controls.tempoSlider->setRange(0, kTempoSliderMax);
    ui.controls.tempoSlider->setValue(kTempoSliderMax / 2);
    ui.controls.pitchLabel = new QLabel(&window);
    ui.controls.tempoLabel = new QLabel(&window);
    ui.wave.titleLabel = new QLabel(&window);
    ui.wave.subtitleLabel = new QLabel(&window);

    AudioEngine engine;
    Library library;
    library.load();
    Playlist playlist;
    playlist.replacePaths({song});
    TransportController t(ui.controls, ui.wave, &window, engine, library, playlist);
    QObject::connect(ui.controls.tempoSlider, &QSlider::valueChanged, &t, &TransportController::onTempoChanged);
    QObject::connect(ui.controls.pitchSlider, &QSlider::valueChanged, &t, &TransportController::onPitchChanged);
    if (!t.playIndex(0, false, true, true)) {
        std::fprintf(stderr, "cannot open the song (no sound server? run under scripts/with-servers)\n");
        std::exit(1);
    }

    std::vector<double> tempo, key;
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer timer;
        timer.start();
        t.onTempoStep(i % 2 ? -5 : 5);
        QCoreApplication::processEvents();
        tempo.push_back(double(timer.nsecsElapsed()) / 1e6);
        // A slider drag sends steps a few milliseconds apart.
        QThread::msleep(5);
        timer.restart();
        t.onPitchStep(i % 2 ? -1 : 1);
        QCoreApplication::processEvents();
        key.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    Figures f;
    f.tempoStepMs = medianMs(tempo);
    // The first change after the writer takes its snapshot copies the song list.
    f.tempoWorstMs = *std::max_element(tempo.begin(), tempo.end());
    f.keyStepMs = medianMs(key);
    QElapsedTimer timer;
    timer.start();
    library.setDurationMs(song, 2001);
    library.flush();
    f.flushMs = double(timer.nsecsElapsed()) / 1e6;
    engine.closeFile();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("sorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane播放器"));
    const int steps = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;

    fx::Tone tone;
    tone.seconds = 2;
    const QString song = QString::fromStdString(fx::tone("step.wav", tone));

    const Figures small = measure(song, 1, steps);
    const Figures big = measure(song, 20000, steps);
    std::printf("%-44s %8.3f ms   one-song library %8.3f ms   ratio %6.2f\n", "tempo step, 20 000 songs (GUI thread)",
                big.tempoStepMs, small.tempoStepMs, big.tempoStepMs / small.tempoStepMs);
    std::printf("%-44s %8.3f ms   one-song library %8.3f ms   ratio %6.2f\n", "worst tempo step, 20 000 songs",
                big.tempoWorstMs, small.tempoWorstMs, big.tempoWorstMs / small.tempoWorstMs);
    std::printf("%-44s %8.3f ms   one-song library %8.3f ms   ratio %6.2f\n", "key step, 20 000 songs (GUI thread)",
                big.keyStepMs, small.keyStepMs, big.keyStepMs / small.keyStepMs);
    std::printf("%-44s %8.3f ms   (what a synchronous save would cost per step: ratio %.1f to the tempo step)\n",
                "full write of library.json, 20 000 songs", big.flushMs, big.flushMs / big.tempoStepMs);
    return 0;
}
