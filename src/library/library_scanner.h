#pragma once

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
// scan() walks the folders on the calling (GUI) thread (directory listings
// only) and applies at once what needs no file reading: categories of known
// songs and the removal of songs whose files are gone. A rescan that finds
// nothing new is therefore complete when scan() returns. New songs need their
// length and tags read, which is slow for thousands of files or a network
// share: a worker thread reads them, in the walk's order, and hands them over
// in batches; each batch is added to the library on the GUI thread, the only
// thread that changes it. Records that load() found without a length or
// credits are completed the same way by completeLoaded(); a scan completes
// those without credits.
//
// Signals (GUI thread):
//   songsAdded(paths)     after each batch: the songs just added or completed
//   progress(done, total) after each batch; total counts every song queued
//                         since the worker was last idle ("正在扫描… 1234/5000")
//   finished(cancelled)   once the queue is empty and its last batch stored;
//                         only after work was queued (scan() returning 0
//                         pending songs emits nothing)
// cancel() drops the songs not yet read (the next scan finds them again);
// destroying the scanner cancels and joins the worker. The library must
// outlive the scanner.
class LibraryScanner : public QObject {
    Q_OBJECT
public:
    explicit LibraryScanner(Library& library, QObject* parent = nullptr);
    ~LibraryScanner() override;

    struct Started {
        int changes = 0; // changed at once (categories, removals)
        int pending = 0; // new songs handed to the worker
    };
    Started scan(const QStringList& groupFolders);
    // Queues the records load() left without a length or credits; returns how many.
    int completeLoaded();
    void cancel();
    bool isBusy() const { return total_ > done_; }

signals:
    void songsAdded(const QStringList& paths);
    void progress(int done, int total);
    void finished(bool cancelled);

private:
    int enqueue(QList<SongProbe> probes);
    void run();
    void deliver(const QList<SongProbe>& batch);

    Library& library_;
    // GUI thread: counted when queued, when stored, and when dropped by cancel.
    int total_ = 0;
    int done_ = 0;
    bool cancelled_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<SongProbe> queue_;
    bool stop_ = false;
    std::thread thread_;
};
