/*
 * Runs folder walks and song reads on a single worker thread, while every change to the library
 * happens on the GUI thread. scan and enqueue put jobs on two deques under mutex_ and wake the
 * worker, which starts on first use and ends only in the destructor. run takes walks before songs
 * and sends results back through queued calls to deliverWalk and deliver. The counters total_,
 * done_, walksPending_ and generation_ are used only on the object's own thread. finished is
 * emitted by whichever of deliver, deliverWalk or cancel sees the last pending work end.
 */
#include "library/library_scanner.h"

#include "library/library.h"

#include <QMetaObject>

#include <chrono>

namespace {

// A batch goes to the GUI thread after this many songs or this long, whichever comes first.
constexpr int kBatchSongs = 64;
constexpr auto kBatchTime = std::chrono::milliseconds(150);

} // namespace

LibraryScanner::LibraryScanner(Library& library, QObject* parent) : QObject(parent), library_(library) {}

// stop_ is set under the lock so the worker sees it at its next check; clearing the deques makes
// it stop after the current read instead of draining them.
LibraryScanner::~LibraryScanner()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
        walks_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join(); // at most one file read away; batches still queued to this object are dropped with it
}

void LibraryScanner::scan(const QStringList& groupFolders)
{
    // Counted before the job is queued, so isBusy stays true until deliverWalk runs for it.
    ++walksPending_;
    {
        std::lock_guard lock(mutex_);
        walks_.push_back(WalkJob{groupFolders, library_.tracks().pointers(), generation_});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void LibraryScanner::deliverWalk(const WalkChanges& changes, int generation)
{
    --walksPending_;
    // This walk was already on the worker when cancel ran, so cancel left it counted. The last
    // such walk to land emits the finished that cancel could not.
    if (generation != generation_) {
        if (!isBusy()) {
            total_ = done_ = 0;
            cancelled_ = false;
            emit finished(true);
        }
        return;
    }
    int changed = 0;
    QList<SongProbe> fresh = library_.applyWalkChanges(changes, &changed);
    // Records load() left without credits are completed on the way, unless
    // songs are being read already (they may be among them).
    if (total_ == done_)
        fresh += changes.incomplete;
    const int pending = enqueue(std::move(fresh));
    emit skipped(changes.skipped);
    emit walked(changed, pending);
    if (pending == 0 && total_ > 0 && done_ >= total_) {
        // Songs read while this walk ran: their scan ends now.
        const bool cancelled = cancelled_;
        total_ = done_ = 0;
        cancelled_ = false;
        emit finished(cancelled);
    }
}

int LibraryScanner::completeLoaded() { return enqueue(library_.incompleteSongs()); }

int LibraryScanner::enqueue(QList<SongProbe> probes)
{
    if (probes.isEmpty())
        return 0;
    // Counters restart at zero when nothing is outstanding, so progress counts only the songs
    // queued since the worker was last idle.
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
    int walksDropped = 0;
    {
        std::lock_guard lock(mutex_);
        dropped = qsizetype(queue_.size());
        queue_.clear();
        walksDropped = int(walks_.size());
        walks_.clear();
    }
    // A walk on the worker now is dropped when it lands.
    ++generation_;
    walksPending_ -= walksDropped;
    if (total_ == done_) {
        if (walksDropped > 0 && !isBusy())
            emit finished(true);
        return;
    }
    cancelled_ = true;
    // Only songs not yet read leave the total. For example, total 100, done 40 and 50 still queued
    // gives total 50; the 10 being read or in flight still arrive through deliver and end the
    // scan.
    total_ -= int(dropped);
    if (total_ == done_ && walksPending_ == 0) {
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
    // While a walk is pending, finishing is left to its deliverWalk.
    if (done_ >= total_ && walksPending_ == 0) {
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
    auto post = [this](QList<SongProbe>& b) {
        QMetaObject::invokeMethod(this, [this, b = std::move(b)] { deliver(b); }, Qt::QueuedConnection);
        b = {};
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_)
            return;
        if (!walks_.empty()) {
            WalkJob job = std::move(walks_.front());
            walks_.pop_front();
            lock.unlock();
            if (!batch.isEmpty())
                post(batch); // songs read before this walk land before it
            WalkChanges changes = Library::compareWalk(FolderWalk::run(job.groups), job.records);
            changes.incomplete = Library::incompleteSongs(job.records, true);
            job.records.clear(); // the records are the library's again, before the GUI thread's next change
            QMetaObject::invokeMethod(
                this, [this, c = std::move(changes), g = job.generation] { deliverWalk(c, g); }, Qt::QueuedConnection);
            lock.lock();
            continue;
        }
        // The queue has run dry, so a partial batch goes out now rather than waiting for more
        // songs.
        if (queue_.empty() && !batch.isEmpty()) {
            lock.unlock();
            post(batch);
            lock.lock();
            continue;
        }
        wake_.wait(lock, [this] { return stop_ || !queue_.empty() || !walks_.empty(); });
        if (stop_)
            return;
        if (queue_.empty())
            continue;
        SongProbe probe = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        if (batch.isEmpty())
            batchStart = std::chrono::steady_clock::now();
        runSongProbe(probe);
        batch.append(std::move(probe));
        // The time is checked only after a read, so one slow file can make a batch older than
        // kBatchTime.
        if (batch.size() >= kBatchSongs || std::chrono::steady_clock::now() - batchStart >= kBatchTime)
            post(batch);
        lock.lock();
    }
}
