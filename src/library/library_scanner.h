#pragma once

#include "library/folder_walk.h"
#include "library/library_tracks_view.h"
#include "library/song_probe.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class Library;

// Brings group folders into the library without freezing the window.
//
// scan() returns at once: a worker thread lists the folders and compares
// what it found with a snapshot of the records (the file system is never
// touched on the GUI thread). The result comes back to the GUI thread, which
// applies what needs no file reading: categories of known songs and the
// removal of songs whose files are gone (walked). New songs need their length
// and tags read: the worker reads them, in the walk's order, and hands them
// over in batches; each batch is added to the library on the GUI thread, the
// only thread that changes it. Records that load() found without a length or
// credits are completed the same way by completeLoaded(); a scan completes
// those without credits.
//
// Signals (GUI thread):
//   walked(changes, pending) once per scan, when its walk is applied: records
//                         changed at once (categories, removals) and new
//                         songs queued for reading
//   skipped(items)        once per scan, just before walked: what its walk
//                         could not take in (empty when nothing)
//   songsAdded(paths)     after each batch: the songs just added or completed
//   progress(done, total) after each batch; total counts every song queued
//                         since the worker was last idle ("正在扫描… 1234/5000")
//   finished(cancelled)   once the queue is empty and its last batch stored;
//                         only after songs were queued, or a cancel dropped
//                         a walk not yet applied
// cancel() drops the walks not yet applied and the songs not yet read (the
// next scan finds them again); destroying the scanner cancels and joins the
// worker. The library must outlive the scanner.
class LibraryScanner : public QObject {
    Q_OBJECT
public:
    explicit LibraryScanner(Library& library, QObject* parent = nullptr);
    ~LibraryScanner() override;

    void scan(const QStringList& groupFolders);
    // Queues the records load() left without a length or credits; returns how many.
    int completeLoaded();
    void cancel();
    // A walk not yet applied, or songs not yet stored.
    bool isBusy() const { return walksPending_ > 0 || total_ > done_; }

signals:
    void walked(int changes, int pending);
    void skipped(const QList<ScanSkip>& items);
    void songsAdded(const QStringList& paths);
    void progress(int done, int total);
    void finished(bool cancelled);

private:
    int enqueue(QList<SongProbe> probes);
    void run();
    void deliver(const QList<SongProbe>& batch);
    void deliverWalk(const WalkChanges& changes, int generation);

    struct WalkJob {
        QStringList groups;
        LibraryTracksView::List records; // snapshot taken when the scan was asked for
        int generation = 0;
    };

    Library& library_;
    // GUI thread: counted when queued, when stored, and when dropped by cancel.
    int total_ = 0;
    int done_ = 0;
    bool cancelled_ = false;
    int walksPending_ = 0;
    int generation_ = 0; // a cancel starts a new one; older walks are dropped

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<SongProbe> queue_;
    std::deque<WalkJob> walks_;
    bool stop_ = false;
    std::thread thread_;
};
