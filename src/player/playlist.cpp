/*
 * Keeps the list of paths, the current index and the shuffle order in step. Calls that change the
 * paths or the mode rebuild the shuffle order while in Shuffle mode, and removals shift or clear
 * the current index. nextIndex and prevIndex only read this state, and they return -1 when nothing
 * should play.
 */
#include "player/playlist.h"

#include <QSet>

#include <algorithm>
#include <random>

int Playlist::addPaths(const QStringList& paths)
{
    // The set is seeded with the queue, so duplicates are skipped both against the queue and
    // within the input, e.g. queue [a] and input [b,a,b] add only b and return 1.
    QSet<QString> known(paths_.cbegin(), paths_.cend());
    int added = 0;
    for (const QString& path : paths) {
        if (path.isEmpty() || known.contains(path))
            continue;
        known.insert(path);
        paths_.append(path);
        ++added;
    }
    if (added > 0)
        rebuildShuffleIfActive();
    return added;
}

void Playlist::removeAt(int index)
{
    if (index < 0 || index >= size())
        return;
    paths_.removeAt(index);
    // Removing the current entry leaves no current song; removing an entry before it shifts the
    // index down, so it still points at the same path.
    if (index == current_)
        current_ = -1;
    else if (index < current_)
        --current_;
    rebuildShuffleIfActive();
}

void Playlist::clear()
{
    paths_.clear();
    shuffleOrder_.clear();
    current_ = -1;
}

void Playlist::replacePaths(const QStringList& paths)
{
    const QString remembered = currentPath();
    paths_ = paths;
    // The current index follows the path, not the position, and is -1 when the new list lacks it;
    // indexOf takes the first match if the unfiltered list repeats a path.
    current_ = remembered.isEmpty() ? -1 : int(paths_.indexOf(remembered));
    rebuildShuffleIfActive();
}

QString Playlist::currentPath() const
{
    if (current_ < 0 || current_ >= size())
        return {};
    return paths_.at(current_);
}

bool Playlist::setCurrentIndex(int index, bool restartShuffle)
{
    if (index < 0 || index >= size())
        return false;
    current_ = index;
    if (restartShuffle)
        rebuildShuffleIfActive();
    return true;
}

void Playlist::setMode(PlayMode mode)
{
    mode_ = mode;
    rebuildShuffleIfActive();
}

int Playlist::nextIndex(bool userSkip) const
{
    // Without a current entry the result is -1 even when the queue has songs, so a song must first
    // be picked with setCurrentIndex.
    if (paths_.isEmpty() || current_ < 0)
        return -1;
    // With userSkip, RepeatOne and StopAfterOne fall through to the plain next entry, which stops
    // at the end of the list.
    if (!userSkip && mode_ == PlayMode::RepeatOne)
        return current_;
    if (!userSkip && mode_ == PlayMode::StopAfterOne)
        return -1;
    if (mode_ == PlayMode::Shuffle) {
        // The order does not wrap: a full pass ends playback.
        const qsizetype p = shuffleOrder_.indexOf(current_);
        // The order does not wrap, e.g. with order [2,0,1], current 0 gives 1 and current 1 gives
        // -1.
        if (p >= 0 && p + 1 < shuffleOrder_.size())
            return shuffleOrder_.at(p + 1);
        return -1;
    }
    if (current_ + 1 < size())
        return current_ + 1;
    return mode_ == PlayMode::RepeatAll ? 0 : -1;
}

int Playlist::prevIndex() const
{
    if (paths_.isEmpty() || current_ < 0)
        return -1;
    if (mode_ == PlayMode::Shuffle) {
        const qsizetype p = shuffleOrder_.indexOf(current_);
        // At the head of the order, or when current is not in it, previous stays on the current
        // song.
        return p > 0 ? shuffleOrder_.at(p - 1) : current_;
    }
    if (current_ > 0)
        return current_ - 1;
    // At the first entry, RepeatAll wraps to the last entry and every other mode stays on the
    // current one.
    return mode_ == PlayMode::RepeatAll ? size() - 1 : current_;
}

void Playlist::rebuildShuffleIfActive()
{
    if (mode_ == PlayMode::Shuffle)
        rebuildShuffleOrder();
}

void Playlist::rebuildShuffleOrder()
{
    // The current entry is kept out of the shuffle and put back in front, so the pass starts from
    // the song already current, e.g. 4 songs with current 2 give [2, then 0, 1 and 3 in random
    // order].
    shuffleOrder_.clear();
    shuffleOrder_.reserve(paths_.size());
    for (int i = 0; i < size(); ++i) {
        if (i != current_)
            shuffleOrder_.append(i);
    }
    // A fresh generator each time, so no order can be predicted from an earlier one.
    std::random_device device;
    std::mt19937 generator(device());
    std::shuffle(shuffleOrder_.begin(), shuffleOrder_.end(), generator);
    // With no current song every index is shuffled and nothing is put in front.
    if (current_ >= 0)
        shuffleOrder_.prepend(current_);
}
