#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AudioEngine;
class Library;
class Mp3Exporter;
class QBoxLayout;
class QCheckBox;
class QSpinBox;
struct ExportJob;
class QProgressDialog;
class QThread;
class TransportController;
class QWidget;

// The A/B time editor and the MP3 export with its progress. GUI thread only;
// the export itself runs on a thread of its own, one export at a time.
class ExportController : public QObject {
    Q_OBJECT
public:
    ExportController(QWidget* window, TransportController& transport, AudioEngine& engine, Library& library,
                     QObject* parent = nullptr);
    // A running export is cancelled and waited for: its thread belongs to the window.
    ~ExportController() override;

    // One field of the editor in ms: "1:23", "1:15:30", "0:05.5"; -1 with ok true
    // for a mark that is not set (empty, "未设", "—", "开头", "结尾").
    static qint64 parseTimeText(const QString& text, bool* ok);

    bool isExporting() const { return exporting_; }
    QProgressDialog* progressDialog() const;

signals:
    // An export was written to path (it may have replaced a song of the library).
    void exported(const QString& path);

public slots:
    void onEditAbTimes();
    void onExportMp3(const QString& presetPath = QString());
    void onExportProgress(int percent);
    void onExportFinished(bool ok, const QString& message);

private:
    void startExport(const ExportJob& job);
    // The practice-ladder choice under the export settings; fields: from, to, step, repeats, BPM.
    QCheckBox* addLadderChoice(QBoxLayout* layout, qint64 sectionMs, QList<QSpinBox*>* fields);

    QWidget* window_ = nullptr;
    TransportController& transport_;
    AudioEngine& engine_;
    Library& library_;

    // The last practice ladder asked for, offered again while the program runs.
    struct LadderSettings {
        int fromPercent = 70;
        int toPercent = 100;
        int stepPercent = 5;
        int repeats = 2;
        int clickBpm = 100;
    } ladder_;

    bool exporting_ = false;
    QString exportDest_;
    QPointer<QProgressDialog> exportProgress_;
    // Alive while exporting_ is set: deleted on this thread only after onExportFinished.
    Mp3Exporter* exporter_ = nullptr;
    QThread* exportThread_ = nullptr;
};
