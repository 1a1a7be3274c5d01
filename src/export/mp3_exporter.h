#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

// One export request: a song or a section of it, rendered with the practice
// key and tempo and written as a constant-bit-rate MP3.
struct ExportJob {
    QString inputPath;
    QString outputPath;     // replaced when the export succeeds
    qint64 startMs = 0;     // <= 0: from the beginning
    qint64 endMs = 0;       // < 1: to the end of the song
    int pitchSemiTones = 0;
    int pitchCents = 0;     // used clamped to -50..50
    int tempoPercent = 100; // used clamped to 25..225
    int bitrateKbps = 192;  // below 32 is refused
    bool highQualityStretch = false; // as playback: Rubber Band instead of SoundTouch
    // Practice ladder: the section (both ends required) played repeats times at
    // each tempo from ladderFromPercent to ladderToPercent in steps of
    // ladderStepPercent, each step after a count-in of four clicks at clickBpm.
    // tempoPercent is not used then.
    bool ladder = false;
    int ladderFromPercent = 70;
    int ladderToPercent = 100;
    int ladderStepPercent = 5;
    int ladderRepeats = 2;
    int clickBpm = 100;
};
Q_DECLARE_METATYPE(ExportJob)

// Runs one ExportJob on the thread it lives on. Decoding, processing and
// encoding happen inside run(); the job's thread is busy until it returns.
class Mp3Exporter : public QObject {
    Q_OBJECT
public:
    static constexpr int kChannels = 2;
    static constexpr int kChunkFrames = 2048;
    static constexpr int kExportRates[] = {128, 160, 192, 256, 320};
    static constexpr int kExportRateCount = 5;
    static constexpr int kDefaultExportKbps = 192;

    explicit Mp3Exporter(QObject* parent = nullptr);

signals:
    void progress(int percent);
    void finished(bool ok, const QString& message);

public slots:
    // Emits finished exactly once. The MP3 is written beside the destination
    // and moved over it only on success, so a failed or cancelled export
    // leaves whatever stood at outputPath untouched (even the input itself).
    void run(const ExportJob& job);
    // Safe from any thread, also before run() starts; run() stops at the next
    // chunk and reports "已取消导出". An exporter serves one export.
    void cancel();

private:
    bool exportJob(const ExportJob& job, QString* message);
    bool exportLadder(const ExportJob& job, QString* message);

    std::atomic<bool> cancel_{false};
};

// The tempos of a practice ladder, first to last; empty when the settings are out of range
// (tempos 25..225, step 1..100, at most kMaxLadderSteps steps). The last step is always `to`.
inline constexpr int kMaxLadderSteps = 64;
QList<int> ladderTempos(int fromPercent, int toPercent, int stepPercent);

// The offered rate nearest to sourceKbps (ties go up); 192 when unknown.
int snapExportBitrateKbps(int sourceKbps);
// Whole-file size over duration, in kbit/s; 0 when it cannot be told.
int estimateFileBitrateKbps(const QString& path, qint64 durationMs);
