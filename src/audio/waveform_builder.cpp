#include "audio/waveform_builder.h"

#include "library/native_names.h"

#include <QMetaObject>
#include <QMetaType>

#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex g_observerMutex;
sorvane_waveform_progress_fn g_observer = nullptr;
void* g_observerUser = nullptr;

} // namespace

WaveformBuilder::WaveformBuilder(QObject* parent)
    : QObject(parent)
{
    // The lists of finished cross threads in queued connections.
    qRegisterMetaType<QList<float>>("QVector<float>");
}

void WaveformBuilder::setProgressObserver(sorvane_waveform_progress_fn fn, void* user)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = fn;
    g_observerUser = fn ? user : nullptr;
}

void WaveformBuilder::request(const QString& path)
{
    const quint64 number = job_.fetch_add(1) + 1;
    sorvane_waveform_cancel();
    QMetaObject::invokeMethod(this, [this, path, number] { build(path, number); }, Qt::QueuedConnection);
}

void WaveformBuilder::cancel()
{
    job_.fetch_add(1);
    sorvane_waveform_cancel();
}

// Builder's thread, from inside the core's build. A cancel that fell between
// the request check and the core taking its own job number did not reach the
// core; this check catches it at the next report.
void WaveformBuilder::onCoreProgress(void* user, const sorvane_waveform* partial, int filled)
{
    auto* self = static_cast<WaveformBuilder*>(user);
    if (self->job_.load() != self->running_.load())
        sorvane_waveform_cancel();
    self->lastFilled_ = filled;
    sorvane_waveform_progress_fn fn = nullptr;
    void* fnUser = nullptr;
    {
        std::lock_guard lock(g_observerMutex);
        fn = g_observer;
        fnUser = g_observerUser;
    }
    if (fn)
        fn(fnUser, partial, filled);
}

void WaveformBuilder::build(const QString& path) { build(path, job_.load()); }

void WaveformBuilder::build(const QString& path, quint64 requestNumber)
{
    if (job_.load() != requestNumber)
        return; // superseded before it started
    running_.store(requestNumber);
    lastFilled_ = 0;
    sorvane_waveform_set_progress(&WaveformBuilder::onCoreProgress, this);
    auto peaks = std::make_unique<sorvane_waveform>(); // zeroed; 16 KB is too much for some stacks
    const int result = sorvane_waveform_build_path(nativePath(path).constData(), peaks.get());
    sorvane_waveform_set_progress(nullptr, nullptr); // never leave the core a pointer to this builder
    if (job_.load() != requestNumber)
        return;

    QList<float> mins;
    QList<float> maxs;
    qint64 duration = 0;
    if (result == SORVANE_OK) {
        int bins = peaks->bin_count;
        if (bins < 1 || bins > SORVANE_WAVEFORM_BINS)
            bins = SORVANE_WAVEFORM_BINS;
        mins = QList<float>(peaks->mins, peaks->mins + bins);
        maxs = QList<float>(peaks->maxs, peaks->maxs + bins);
        duration = peaks->duration_ms;
        // The core's last report marks where the data ended when that is before the declared end.
        if (duration > 0 && lastFilled_ > 0 && lastFilled_ < bins)
            emit endFound(path, qint64(lastFilled_ - 1) * duration / bins);
    }
    emit finished(path, mins, maxs, duration);
}
