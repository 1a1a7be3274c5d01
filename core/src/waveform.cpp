// Overview peaks of a whole song: 2048 bins of (min, max), decoded in mono
// with a reader of its own, cancellable from any thread.
#include "sorvane_core.h"

#include "ff_pcm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

constexpr int kBins = SORVANE_WAVEFORM_BINS;
constexpr uint64_t kChunkFrames = 4096;
constexpr uint64_t kMaxUndeclaredSeconds = 21600; // six hours

static_assert(kBins == sizeof(sorvane_waveform::mins) / sizeof(float), "bin count must match the record");

// Every build compares its own number against this; cancel moves it on.
std::atomic<uint64_t> g_job{0};

// Read once when a build starts, so a change never tears a running build's pair.
std::mutex g_progressMutex;
sorvane_waveform_progress_fn g_progress = nullptr;
void* g_progress_user = nullptr;

struct Progress {
    sorvane_waveform_progress_fn fn = nullptr;
    void* user = nullptr;
};

Progress currentProgress()
{
    std::lock_guard<std::mutex> lock(g_progressMutex);
    return {g_progress, g_progress_user};
}

void normalise(sorvane_waveform& w, int bins)
{
    float peak = 0.001f;
    for (int i = 0; i < bins; ++i)
        peak = std::max({peak, std::fabs(w.mins[i]), std::fabs(w.maxs[i])});
    const float scale = 1.0f / peak;
    for (int i = 0; i < bins; ++i) {
        w.mins[i] *= scale;
        w.maxs[i] *= scale;
    }
}

// Bin of frame k; the mapping callers rely on (k / framesPerBin truncated).
inline int binOf(uint64_t k, uint64_t total, double framesPerBin, uint64_t rate)
{
    if (total > 0)
        return static_cast<int>(std::min<double>(kBins - 1, std::trunc(static_cast<double>(k) / framesPerBin)));
    return static_cast<int>(std::min<uint64_t>(kBins - 1, k / rate));
}

// First frame after k that falls into a later bin than bin (k is in bin).
// Found from an estimate and corrected with binOf itself, so the spans agree
// exactly with the per-frame mapping while costing a few divisions per bin.
uint64_t nextBinStart(uint64_t k, int bin, uint64_t total, double framesPerBin, uint64_t rate)
{
    if (bin >= kBins - 1)
        return UINT64_MAX;
    if (total == 0)
        return static_cast<uint64_t>(bin + 1) * rate;
    uint64_t b = static_cast<uint64_t>(std::ceil((bin + 1) * framesPerBin));
    if (b <= k)
        b = k + 1;
    while (b > k + 1 && binOf(b - 1, total, framesPerBin, rate) > bin)
        --b;
    while (binOf(b, total, framesPerBin, rate) <= bin)
        ++b;
    return b;
}

void reportProgress(const Progress& progress, const sorvane_waveform& w, sorvane_waveform* scratch, int filled)
{
    if (!progress.fn || filled <= 0 || !scratch)
        return;
    std::memcpy(scratch, &w, sizeof(w));
    normalise(*scratch, filled);
    progress.fn(progress.user, scratch, filled);
}

int fillPeaks(FfPcm& reader, uint64_t job, sorvane_waveform* out)
{
    std::memset(out, 0, sizeof(*out));
    out->bin_count = kBins;

    const uint64_t total = reader.lengthFrames();
    const uint64_t rate = reader.sampleRate() ? reader.sampleRate() : 44100;
    if (total > 0)
        out->duration_ms = static_cast<int64_t>(total * 1000 / rate);
    const uint64_t limit = total > 0 ? total : rate * kMaxUndeclaredSeconds;
    const double framesPerBin = total > 0 ? static_cast<double>(total) / kBins : static_cast<double>(rate);

    const Progress progress = currentProgress();
    std::unique_ptr<sorvane_waveform> scratch;
    if (progress.fn)
        scratch = std::make_unique<sorvane_waveform>();
    std::unique_ptr<float[]> buffer(new float[kChunkFrames]);

    uint64_t frameIndex = 0;
    int lastEmit = 0;
    int bin = 0;
    uint64_t binEnd = nextBinStart(0, 0, total, framesPerBin, rate);
    while (frameIndex < limit && g_job.load() == job) {
        uint64_t got = 0;
        reader.readFrames(buffer.get(), kChunkFrames, &got);
        if (got == 0)
            break;
        got = std::min(got, kChunkFrames);

        // Walk the chunk in runs that share one bin.
        uint64_t i = 0;
        while (i < got) {
            const uint64_t k = frameIndex + i;
            if (k >= binEnd) {
                bin = binOf(k, total, framesPerBin, rate);
                binEnd = nextBinStart(k, bin, total, framesPerBin, rate);
            }
            const uint64_t runEnd = binEnd == UINT64_MAX ? got : std::min<uint64_t>(got, binEnd - frameIndex);
            float lo = out->mins[bin];
            float hi = out->maxs[bin];
            for (uint64_t j = i; j < runEnd; ++j) {
                lo = std::min(lo, buffer[j]);
                hi = std::max(hi, buffer[j]);
            }
            out->mins[bin] = lo;
            out->maxs[bin] = hi;
            i = runEnd;
        }
        frameIndex += got;

        int filled;
        if (total > 0)
            filled = static_cast<int>(std::min<double>(kBins, std::trunc(frameIndex / framesPerBin) + 1));
        else
            filled = static_cast<int>(std::min<uint64_t>(kBins, frameIndex / rate + 1));
        if (filled > lastEmit + 31 || filled >= kBins) {
            lastEmit = filled;
            reportProgress(progress, *out, scratch.get(), filled);
        }
    }
    if (g_job.load() != job)
        return SORVANE_ERR;
    if (total > 0 && frameIndex < total && lastEmit < kBins) {
        // The data ended before the declared length (a file cut short): one
        // more report, so the caller learns where it ended.
        const int filled = static_cast<int>(std::min<double>(kBins, std::trunc(frameIndex / framesPerBin) + 1));
        if (frameIndex > 0 && filled != lastEmit)
            reportProgress(progress, *out, scratch.get(), filled);
    }
    if (total == 0 && frameIndex > 0)
        out->duration_ms = static_cast<int64_t>(frameIndex * 1000 / rate);
    normalise(*out, kBins);
    return SORVANE_OK;
}

} // namespace

extern "C" {

void sorvane_waveform_cancel(void)
{
    g_job.fetch_add(1);
}

void sorvane_waveform_set_progress(sorvane_waveform_progress_fn fn, void* user)
{
    std::lock_guard<std::mutex> lock(g_progressMutex);
    g_progress = fn;
    g_progress_user = fn ? user : nullptr;
}

int sorvane_waveform_build_path(const char* utf8_path, sorvane_waveform* out)
{
    if (!utf8_path || !out)
        return SORVANE_ERR;
    const uint64_t job = g_job.load();
    FfPcm reader;
    reader.setRegularFilesOnly(true);
    if (reader.openPathUtf8(utf8_path, 1) != 0)
        return SORVANE_ERR;
    return fillPeaks(reader, job, out);
}

int sorvane_waveform_build_path_w(const wchar_t* path, sorvane_waveform* out)
{
    if (!path || !out)
        return SORVANE_ERR;
    const uint64_t job = g_job.load();
    FfPcm reader;
    reader.setRegularFilesOnly(true);
    if (reader.openPathW(path, 1) != 0)
        return SORVANE_ERR;
    return fillPeaks(reader, job, out);
}

int sorvane_waveform_build_fd(int fd, int take_ownership, sorvane_waveform* out)
{
    if (fd < 0)
        return SORVANE_ERR;
    int result = SORVANE_ERR;
    if (out) {
        const uint64_t job = g_job.load();
        FfPcm reader;
        if (reader.openFd(fd, false, 1) == 0)
            result = fillPeaks(reader, job, out);
    }
    // An owned descriptor is closed on every path, the rejected ones included.
    if (take_ownership)
        ::close(fd);
    return result;
}

} // extern "C"
