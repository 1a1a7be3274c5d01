#pragma once

#include "player/play_mode.h"

#include <QList>
#include <QString>
#include <QStringList>

// The play queue: song paths in order, the current entry and the play mode
// that decides what comes next. GUI thread only; paths compare exactly.
class Playlist {
public:
    // Appends new, non-empty paths; returns how many were added.
    int addPaths(const QStringList& paths);
    void removeAt(int index);
    void clear();
    // Takes the list unfiltered and follows the current path into it.
    void replacePaths(const QStringList& paths);

    const QStringList& paths() const { return paths_; }
    int size() const { return int(paths_.size()); }
    bool isEmpty() const { return paths_.isEmpty(); }
    int currentIndex() const { return current_; }
    QString currentPath() const;
    // Position of path in the queue (exact comparison), or -1.
    int indexOfPath(const QString& path) const { return int(paths_.indexOf(path)); }
    // A direct pick passes restartShuffle so the song heads a fresh order.
    bool setCurrentIndex(int index, bool restartShuffle);

    PlayMode mode() const { return mode_; }
    void setMode(PlayMode mode);

    // -1: nothing to play. userSkip: the user asked, rather than a song ending.
    int nextIndex(bool userSkip) const;
    int prevIndex() const;

    // Current first, then every other index once; kept only in Shuffle mode.
    const QList<int>& shuffleOrder() const { return shuffleOrder_; }

private:
    void rebuildShuffleOrder();
    void rebuildShuffleIfActive();

    QStringList paths_;
    int current_ = -1;
    PlayMode mode_ = kDefaultPlayMode;
    QList<int> shuffleOrder_;
};
