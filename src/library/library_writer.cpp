/*
 * Turns dirty marks into atomic writes of the tag and track lists on a background thread that
 * starts on the first mark, and lets the owning thread write directly through flush and writeNow.
 * All flags live under mutex_. writeLocked takes a snapshot under that lock, drops it to serialise
 * and write, then takes it again to record the result. writing_ and idle_ keep two writes from
 * overlapping.
 */
#include "library/library_writer.h"

#include "library/library_file.h"

LibraryWriter::LibraryWriter(const QList<LibraryTag>& tags, const LibraryTracksView::List& tracks)
    : tags_(tags), tracks_(tracks)
{
}

LibraryWriter::~LibraryWriter()
{
    // Flushing before stop_ is set writes what is pending on this thread, so a last change is not
    // lost when the loop is told to quit.
    flush();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void LibraryWriter::startThread()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void LibraryWriter::markDirty(const QString& path)
{
    {
        std::lock_guard lock(mutex_);
        path_ = path;
        dirty_ = true;
        // Only the first mark of a burst sets dueSince_: marks at 0, 10 and 30 ms all count from
        // 0, so one write follows at 40 ms if the last write ended long enough ago.
        if (!due_) {
            due_ = true;
            dueSince_ = Clock::now();
        }
        startThread();
    }
    wake_.notify_one();
}

void LibraryWriter::setAsideBeforeNextWrite(bool on)
{
    std::lock_guard lock(mutex_);
    setAside_ = on;
}

void LibraryWriter::refuseWrites(const QString& reason)
{
    std::lock_guard lock(mutex_);
    refusal_ = reason;
}

void LibraryWriter::setResultObserver(ResultObserver observer)
{
    std::lock_guard lock(observerMutex_);
    observer_ = std::move(observer);
}

QString LibraryWriter::lastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

bool LibraryWriter::hasPendingChanges() const
{
    std::lock_guard lock(mutex_);
    return dirty_ || writing_;
}

bool LibraryWriter::flush()
{
    std::unique_lock lock(mutex_);
    // A background write in progress carries an older snapshot: let it land first.
    idle_.wait(lock, [this] { return !writing_; });
    if (!dirty_)
        return lastOk_;
    return writeLocked(lock);
}

bool LibraryWriter::writeNow(const QString& path)
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !writing_; });
    path_ = path;
    return writeLocked(lock);
}

int LibraryWriter::writeCount() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

bool LibraryWriter::writeLocked(std::unique_lock<std::mutex>& lock)
{
    // The copies share the lists' data: O(1) here. While this snapshot is
    // alive the GUI thread's next change copies the pointers, never a record.
    QList<LibraryTag> tags = tags_;
    LibraryTracksView::List tracks = tracks_;
    const QString path = path_;
    const bool setAside = setAside_;
    const QString refusal = refusal_;
    // These are cleared before the lock is released, so a change made while this write runs marks
    // the lists dirty again and is written next.
    dirty_ = false;
    due_ = false;
    writing_ = true;
    lock.unlock();

    QString error = refusal;
    bool ok = false;
    bool asideOk = false;
    if (error.isEmpty()) {
        QByteArray bytes = LibraryFile::serialize(tags, tracks);
        tags.clear();
        tracks.clear();
        asideOk = !setAside || LibraryFile::setAside(path, nullptr, &error);
        ok = asideOk && LibraryFile::writeAtomic(path, bytes, &error);
    }
    tags.clear();
    tracks.clear();
    {
        std::lock_guard observing(observerMutex_);
        if (observer_)
            observer_(ok, ok ? QString() : error);
    }

    lock.lock();
    writing_ = false;
    ++writes_;
    lastOk_ = ok;
    lastError_ = ok ? QString() : error;
    // The set-aside is done only once: it stays pending when it failed and is cleared only after
    // it succeeded.
    if (setAside && asideOk)
        setAside_ = false;
    if (!ok)
        dirty_ = true; // retried at the next change or flush, not in a loop
    lastWriteEnd_ = Clock::now();
    idle_.notify_all();
    return ok;
}

void LibraryWriter::run()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait(lock, [this] { return stop_ || due_; });
        if (stop_)
            break;
        // Example: the last write ended at 1000 ms and a change came at 1100 ms, so at = max(1140,
        // 1400) = 1400.
        const Clock::time_point at = std::max(dueSince_ + kGather, lastWriteEnd_ + kInterval);
        // The owner's flush (or the destructor) may take the write over meanwhile.
        wake_.wait_until(lock, at, [this] { return stop_ || !due_; });
        // If a write by the owner's thread is still under way, the loop starts over rather than
        // run a second write alongside it.
        if (stop_ || !due_ || writing_)
            continue;
        if (Clock::now() < at)
            continue;
        writeLocked(lock);
    }
}
