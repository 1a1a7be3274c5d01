#include "library/library_scanner.h"

#include "library/folder_walk.h"
#include "library/library.h"

#include <QMetaObject>

#include <chrono>

namespace {

// A batch goes to the GUI thread after this many songs or this long, whichever comes first.
constexpr int kBatchSongs = 64;
constexpr auto kBatchTime = std::chrono::milliseconds(150);

} // namespace

LibraryScanner::LibraryScanner(Library& library, QObject* parent) : QObject(parent), library_(library) {}

LibraryScanner::~LibraryScanner()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join(); // at most one file read away; batches still queued to this object are dropped with it
}

LibraryScanner::Started LibraryScanner::scan(const QStringList& groupFolders)
{
    Started s;
    QList<SongProbe> fresh = library_.applyWalk(FolderWalk::run(groupFolders), &s.changes);
    // Records load() left without credits are completed on the way.
    if (!isBusy())
        fresh += library_.incompleteSongs(true);
    s.pending = enqueue(std::move(fresh));
    return s;
}

int LibraryScanner::completeLoaded() { return enqueue(library_.incompleteSongs()); }

int LibraryScanner::enqueue(QList<SongProbe> probes)
{
    if (probes.isEmpty())
        return 0;
    if (total_ == done_) {
        total_ = done_ = 0;
        cancelled_ = false;
    }
    const int n = int(probes.size());
    total_ += n;
    {
        std::lock_guard lock(mutex_);
        for (SongProbe& p : probes)
            queue_.push_back(std::move(p));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    emit progress(done_, total_);
    return n;
}

void LibraryScanner::cancel()
{
    qsizetype dropped = 0;
    {
        std::lock_guard lock(mutex_);
        dropped = qsizetype(queue_.size());
        queue_.clear();
    }
    if (total_ == done_)
        return;
    cancelled_ = true;
    total_ -= int(dropped);
    if (total_ == done_) {
        emit finished(true);
        total_ = done_ = 0;
    }
}

void LibraryScanner::deliver(const QList<SongProbe>& batch)
{
    const QStringList touched = library_.applyProbes(batch);
    done_ += int(batch.size());
    if (!touched.isEmpty())
        emit songsAdded(touched);
    emit progress(done_, total_);
    if (done_ >= total_) {
        const bool cancelled = cancelled_;
        total_ = done_ = 0;
        cancelled_ = false;
        emit finished(cancelled);
    }
}

void LibraryScanner::run()
{
    QList<SongProbe> batch;
    auto batchStart = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() && !batch.isEmpty()) {
            lock.unlock();
            QMetaObject::invokeMethod(this, [this, b = std::move(batch)] { deliver(b); }, Qt::QueuedConnection);
            batch = {};
            lock.lock();
            continue;
        }
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        SongProbe probe = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        if (batch.isEmpty())
            batchStart = std::chrono::steady_clock::now();
        runSongProbe(probe);
        batch.append(std::move(probe));
        if (batch.size() >= kBatchSongs || std::chrono::steady_clock::now() - batchStart >= kBatchTime) {
            QMetaObject::invokeMethod(this, [this, b = std::move(batch)] { deliver(b); }, Qt::QueuedConnection);
            batch = {};
        }
        lock.lock();
    }
}
