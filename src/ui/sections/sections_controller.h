#pragma once

#include "library/library_track.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class AudioEngine;
class Library;
class QMenu;
class QWidget;
class TransportController;
class WaveformWidget;

// The open song's sections: made from the A/B loop or by marks at the
// playhead, renamed, deleted (the last deletion can be undone), looped through
// the transport's own A/B path, jumped between, and traded as label files.
// Owns the list while a song is open and stores every change in the library;
// the waveform is handed each new list. May be asked the section under the
// playhead (the compact player shows its name). GUI thread only.
class SectionsController : public QObject {
    Q_OBJECT
public:
    SectionsController(QWidget* window, AudioEngine& engine, Library& library, TransportController& transport,
                       WaveformWidget* waveform, QObject* parent = nullptr);

    const QString& songPath() const { return path_; }
    const QList<SongSection>& sections() const { return sections_; }
    // The name of the section under the playhead; empty in a gap or with none.
    QString currentSectionName() const;
    bool canUndoDelete() const { return undo_.has_value(); }

    // Appends the song's sections (a click loops one) and their commands to menu.
    void fillMenu(QMenu* menu, const QString& path);

    // Label files; false with a Chinese reason, nothing changed.
    bool importLabelFile(const QString& file, QString* error);
    bool exportLabelFile(const QString& file, QString* error) const;

public slots:
    void onSongOpened(const QString& path);
    // "保存为段落…": asks for a name.
    void saveAbAsSection();
    // The same without asking (the dialog's answer).
    bool addSection(qint64 startMs, qint64 endMs, const QString& name);
    void splitAtPlayhead();
    void loopSection(int index);
    void jumpToPrevious();
    void jumpToNext();
    void onSectionEdgeMoved(int index, bool endEdge, qint64 ms);
    bool renameSection(int index, const QString& name);
    void askRenameSection(int index);
    void deleteSection(int index);
    void clearSections();
    void undoDelete();
    void onImportLabels();
    void onExportLabels();

signals:
    // The list changed (menus, the compact player).
    void sectionsChanged();
    void noticeRaised(const QString& text);

private:
    // Stores the list, hands it to the waveform and tells the others.
    void commit(const QList<SongSection>& sections);
    qint64 songLengthMs() const;
    bool isCurrentLoop(const SongSection& s) const;

    QWidget* window_;
    AudioEngine& engine_;
    Library& library_;
    TransportController& transport_;
    WaveformWidget* waveform_;
    QString path_;
    QList<SongSection> sections_;
    // The list before the last deletion or clearing, for that song.
    std::optional<QList<SongSection>> undo_;
};
