#pragma once

#include "library/library_track.h"
#include "library/library_tracks_view.h"

#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Writes library.json off the GUI thread. A change only marks the library
// dirty; the writer thread then copies the lists (an implicitly shared copy of
// the tags and of the records' pointers, taken under the change lock; records
// are never changed in place) and writes that newest snapshot atomically, at
// most a few times a second, so a burst of changes costs a handful of writes
// and a crash loses at most the last second. flush() writes what is pending
// before it returns; the destructor flushes too.
//
// Threads: every member except the writer thread's loop is for the thread
// that owns the lists (the GUI thread). That thread holds lockForChange()
// while it changes the lists; reading them needs no lock, since only it
// changes them.
class LibraryWriter {
public:
    LibraryWriter(const QList<LibraryTag>& tags, const LibraryTracksView::List& tracks);
    ~LibraryWriter();
    LibraryWriter(const LibraryWriter&) = delete;
    LibraryWriter& operator=(const LibraryWriter&) = delete;

    [[nodiscard]] std::unique_lock<std::mutex> lockForChange() { return std::unique_lock(mutex_); }
    // After a change: the file at path is to be rewritten soon.
    void markDirty(const QString& path);
    // The file on disk is damaged: move it aside before the next write replaces it.
    void setAsideBeforeNextWrite(bool on);
    // The file on disk could not be read: every write fails with reason (empty: writes allowed).
    void refuseWrites(const QString& reason);
    // Called after every write with its outcome, on the thread that wrote (the
    // writer thread or the caller of flush). Cleared with an empty function;
    // once that returns, no call is under way.
    using ResultObserver = std::function<void(bool ok, const QString& error)>;
    void setResultObserver(ResultObserver observer);
    // Why the last write failed; empty after a write that succeeded.
    QString lastError() const;
    // Changes not yet in the file.
    bool hasPendingChanges() const;
    // Writes pending changes now, on the calling thread. True when the file
    // holds the lists as they are (also when nothing was pending and the last
    // write succeeded).
    bool flush();
    // Writes the lists now even when nothing changed.
    bool writeNow(const QString& path);

    // How many times the file was written (benchmarks and tests).
    int writeCount() const;

    static constexpr std::chrono::milliseconds kGather{40};    // a tight loop of changes becomes one write
    static constexpr std::chrono::milliseconds kInterval{400}; // between two background writes

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void startThread();
    // mutex_ held on entry and on return; released while serialising and writing.
    bool writeLocked(std::unique_lock<std::mutex>& lock);

    const QList<LibraryTag>& tags_;
    const LibraryTracksView::List& tracks_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    QString path_;
    bool dirty_ = false;     // the lists differ from the file
    bool due_ = false;       // a background write is wanted
    bool writing_ = false;   // a write is in progress (either thread)
    bool setAside_ = false;
    bool lastOk_ = true;
    QString lastError_;
    QString refusal_;
    bool stop_ = false;
    int writes_ = 0;
    Clock::time_point dueSince_;
    Clock::time_point lastWriteEnd_;
    std::thread thread_;

    std::mutex observerMutex_; // held while the observer runs, so clearing it waits for a call under way
    ResultObserver observer_;
};
