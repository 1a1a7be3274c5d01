/*
 * Exports a section of an audio file as MP3. FfPcm decodes frames at the source rate, and a
 * stretcher built as playback builds it applies pitch and tempo. An EncoderStage then encodes with
 * LAME on its own thread and writes into a QSaveFile. The exporter thread fills the stage's ring
 * blocks through space and added. finishFile either flushes LAME and commits the file or cancels
 * it, so a failure leaves the destination untouched. exportLadder repeats the section at each
 * tempo from ladderTempos, with a four-beat count-in before each step and the step padded to its
 * exact stretched length. cancel sets an atomic flag that the loops poll.
 */
#include "export/mp3_exporter.h"

#include "ff_pcm.h"
#include "library/native_names.h"
#include "sorvane_core.h"
#include "sorvane_touch.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

// Both export paths reject bitrates below this value.
constexpr int kMinBitrateKbps = 32;
// LAME's output rate, and also the rate assumed when the decoder reports 0.
constexpr int kOutRate = 44100;
// Smallest MP3 output buffer; mp3BufferBytes never returns less than this.
constexpr int kMp3BufferBytes = 16384 + 7200;

// Deleter, so the LAME handle is closed on every return path.
struct LameCloser {
    void operator()(lame_global_flags* gfp) const { lame_close(gfp); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

// Rounds down; for example, 1500 ms at 44100 Hz gives 66150 frames, and a non-positive ms gives 0.
uint64_t msToFrames(qint64 ms, uint32_t rate)
{
    if (ms <= 0)
        return 0;
    return uint64_t(std::floor(double(rate) * (double(ms) / 1000.0)));
}

// LAME's bound is 1.25 bytes per input frame plus 7200; it resamples to
// 44.1 kHz, so a low input rate yields more output per input frame.
int mp3BufferBytes(uint32_t inRate, int frames)
{
    // Never below 1; 22050 Hz gives 2.0, and a rate of 0 is treated as 1 to avoid dividing by
    // zero. For 16384 frames at 22050 Hz, ceil(1.25 × 16384 × 2) + 7200 = 48160 bytes.
    const double outPerIn = std::max(1.0, double(kOutRate) / double(std::max<uint32_t>(inRate, 1)));
    const int needed = int(std::ceil(1.25 * frames * outPerIn)) + 7200;
    return std::max(kMp3BufferBytes, needed);
}

// message is dereferenced without a check, so callers must pass a valid pointer; on failure it
// holds the reason and the result is null.
LamePtr openLame(uint32_t rate, int kbps, QString* message)
{
    LamePtr lame(lame_init());
    if (!lame) {
        *message = QStringLiteral("无法初始化 MP3 编码器");
        return nullptr;
    }
    lame_set_in_samplerate(lame.get(), int(rate));
    lame_set_num_channels(lame.get(), Mp3Exporter::kChannels);
    lame_set_mode(lame.get(), JOINT_STEREO);
    lame_set_brate(lame.get(), kbps);
    // Fixed bitrate at kbps and quality 2 on LAME's 0 (best) to 9 scale.
    lame_set_quality(lame.get(), 2);
    lame_set_out_samplerate(lame.get(), kOutRate);
    // The file carries no tags: no ID3 and no Xing/Info frame, whose
    // placeholder would otherwise stay an empty frame at the start.
    lame_set_bWriteVbrTag(lame.get(), 0);
    lame_set_write_id3tag_automatic(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) {
        *message = QStringLiteral("MP3 编码器参数无效");
        return nullptr;
    }
    return lame;
}

// A short write counts as a failure.
bool writeAll(QSaveFile& file, const unsigned char* data, int bytes)
{
    return file.write(reinterpret_cast<const char*>(data), bytes) == bytes;
}

// Encodes and writes on a thread of its own, so that LAME, most of the
// work, runs beside decoding and time stretching. The exporter's thread
// fills blocks of a small ring allocated once per job and hands them over.
class EncoderStage {
public:
    static constexpr int kBlocks = 4;
    // One block holds four chunks; each block's samples are allocated once, in the constructor.
    static constexpr int kBlockFrames = 4 * Mp3Exporter::kChunkFrames;

    // The output buffer is sized for one full block at the input rate, so one encode call always
    // fits.
    EncoderStage(lame_global_flags* lame, QSaveFile& file, uint32_t inRate)
        : lame_(lame), file_(file), mp3_(size_t(mp3BufferBytes(inRate, kBlockFrames)))
    {
        for (Block& b : blocks_)
            b.samples.resize(size_t(kBlockFrames) * Mp3Exporter::kChannels);
    }
    ~EncoderStage() { stop(); }
    EncoderStage(const EncoderStage&) = delete;
    EncoderStage& operator=(const EncoderStage&) = delete;

    // Must be called once before producing; the encoder thread runs until finish or stop.
    void start()
    {
        thread_ = std::thread([this] { encodeLoop(); });
        pthread_setname_np(thread_.native_handle(), "export-encoder");
    }

    // Producer side. Where the next frames go and how many fit (at least 1).
    float* space(int* frames)
    {
        // Free room in the current block is never 0, because added submits a block once it is full
        // and submit clears the next one.
        Block& b = blocks_[size_t(fill_)];
        *frames = kBlockFrames - b.frames;
        return b.samples.data() + size_t(b.frames) * Mp3Exporter::kChannels;
    }
    void added(int frames)
    {
        blocks_[size_t(fill_)].frames += frames;
        // A full block is handed over at once, so the producer's next space call lands in a fresh
        // block.
        if (blocks_[size_t(fill_)].frames == kBlockFrames)
            submit();
    }
    // Hands the rest over and waits until all of it is written.
    bool finish()
    {
        // A partly filled last block is handed over too; closing_ lets encodeLoop return only once
        // full_ drops to 0.
        if (blocks_[size_t(fill_)].frames > 0)
            submit();
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        cv_.notify_all();
        join();
        return !failed_.load();
    }
    // Abandons whatever was not written yet.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        join();
    }
    bool failed() const { return failed_.load(); }
    // Valid once the stage has finished or stopped.
    QString error() const { return error_; }

private:
    struct Block {
        std::vector<float> samples;
        int frames = 0;
    };

    // Blocks the producer while all four blocks are handed over, and wakes when encodeLoop frees
    // one or fails.
    void submit()
    {
        std::unique_lock lock(mutex_);
        ++full_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return full_ < kBlocks || failed_.load(); });
        fill_ = (fill_ + 1) % kBlocks;
        blocks_[size_t(fill_)].frames = 0;
    }

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // error_ is written under the lock before the flag is set, so error() read after the join sees
    // it.
    void fail(const QString& error)
    {
        {
            std::lock_guard lock(mutex_);
            error_ = error;
            failed_.store(true);
        }
        cv_.notify_all();
    }

    // Consumes blocks in order from head_. The LAME call runs outside the lock so the producer can
    // fill other blocks meanwhile. A block stays counted in full_ until its bytes are written, so
    // the producer cannot reuse it early.
    void encodeLoop()
    {
        for (;;) {
            int index = 0;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return full_ > 0 || closing_ || stopping_; });
                // A stop wins over pending blocks; a close ends the loop only when nothing is
                // pending.
                if (stopping_ || full_ == 0)
                    return;
                index = head_;
            }
            const Block& b = blocks_[size_t(index)];
            const int bytes = lame_encode_buffer_interleaved_ieee_float(lame_, b.samples.data(), b.frames, mp3_.data(),
                                                                        int(mp3_.size()));
            if (bytes < 0) {
                fail(QStringLiteral("MP3 编码失败"));
                return;
            }
            if (bytes > 0 && !writeAll(file_, mp3_.data(), bytes)) {
                fail(QStringLiteral("写入 MP3 失败"));
                return;
            }
            {
                std::lock_guard lock(mutex_);
                head_ = (head_ + 1) % kBlocks;
                --full_;
            }
            cv_.notify_all();
        }
    }

    // Not owned; the caller closes LAME and owns the file, both of which must outlive the stage.
    lame_global_flags* lame_;
    QSaveFile& file_;
    std::vector<unsigned char> mp3_;
    std::array<Block, kBlocks> blocks_;
    // Touched only by the producer thread, so it needs no lock.
    int fill_ = 0; // producer's block

    std::mutex mutex_;
    std::condition_variable cv_;
    // head_, full_, closing_ and stopping_ are guarded by mutex_.
    int head_ = 0; // oldest block handed over
    int full_ = 0; // blocks handed over and not yet written
    bool closing_ = false;
    bool stopping_ = false;
    std::atomic<bool> failed_{false};
    QString error_;
    std::thread thread_;
};

// Ends an export: the encoder's last blocks, LAME's tail and the rename over
// the destination; on a cancel, a failed read (readError) or any other error
// the temporary file is removed instead. True when the file is in place.
bool finishFile(EncoderStage& encoder, lame_global_flags* lame, QSaveFile& file, std::vector<unsigned char>& tail,
                bool cancelled, const QString& readError, QString* message)
{
    QString error;
    // After a cancel, an encoder failure or a read error, pending blocks are dropped; otherwise
    // finish joins the encoder thread before lame_encode_flush, so the two threads never use LAME
    // at once.
    if (cancelled || encoder.failed()) {
        encoder.stop();
        error = encoder.error();
    } else if (!readError.isEmpty()) {
        encoder.stop();
        error = readError;
    } else if (!encoder.finish()) {
        error = encoder.error();
    } else {
        const int bytes = lame_encode_flush(lame, tail.data(), int(tail.size()));
        if (bytes < 0)
            error = QStringLiteral("MP3 编码失败");
        else if (bytes > 0 && !writeAll(file, tail.data(), bytes))
            error = QStringLiteral("写入 MP3 失败");
        else if (!file.commit())
            error = QStringLiteral("写入 MP3 失败");
    }
    // On a cancel the message reports the cancel even when an error also occurred.
    if (cancelled || !error.isEmpty())
        file.cancelWriting(); // the temporary file goes with the QSaveFile
    if (cancelled) {
        *message = QStringLiteral("已取消导出");
        return false;
    }
    if (!error.isEmpty()) {
        *message = error;
        return false;
    }
    return true;
}

} // namespace

Mp3Exporter::Mp3Exporter(QObject* parent) : QObject(parent)
{
    // Registered so that ExportJob can cross queued connections.
    qRegisterMetaType<ExportJob>("ExportJob");
}

void Mp3Exporter::cancel() { cancel_.store(true); }

// Exceptions from the export, such as a failed allocation, become a failure with an encoding error
// message.
void Mp3Exporter::run(const ExportJob& job)
{
    // The flag is not cleared here: a cancel that arrives before the run
    // starts must still stop it (one exporter per export).
    QString message;
    bool ok = false;
    try {
        ok = job.ladder ? exportLadder(job, &message) : exportJob(job, &message);
    } catch (const std::exception&) {
        ok = false;
        message = QStringLiteral("MP3 编码失败");
    }
    emit finished(ok, message);
}

bool Mp3Exporter::exportJob(const ExportJob& job, QString* message)
{
    if (job.inputPath.isEmpty() || job.outputPath.isEmpty()) {
        *message = QStringLiteral("未指定输入或输出文件");
        return false;
    }
    if (job.bitrateKbps < kMinBitrateKbps) {
        *message = QStringLiteral("码率无效");
        return false;
    }

    FfPcm pcm;
    if (pcm.openPathUtf8(nativePath(job.inputPath).constData(), kChannels) != 0) {
        *message = QStringLiteral("无法打开音频文件");
        return false;
    }
    const uint64_t lengthFrames = pcm.lengthFrames();
    const uint32_t rate = pcm.sampleRate() ? pcm.sampleRate() : kOutRate;

    uint64_t startFrame = msToFrames(job.startMs, rate);
    // An endMs below 1 means up to the declared length.
    uint64_t endFrame = job.endMs < 1 ? lengthFrames : msToFrames(job.endMs, rate);
    // A stream that declares no length is exported to wherever its data ends.
    const bool toDataEnd = job.endMs < 1 && lengthFrames == 0;
    // With no known length, total becomes huge; the loop then ends on the first short read, and
    // the percentage stays 0.
    if (toDataEnd)
        endFrame = std::numeric_limits<uint64_t>::max();
    // For example, endMs 300000 on a 120 s file at 44100 Hz clamps endFrame to 5292000.
    if (lengthFrames > 0) {
        startFrame = std::min(startFrame, lengthFrames);
        endFrame = std::min(endFrame, lengthFrames);
    }
    // Also rejects a start that the clamp pushed onto the end, as when startMs lies past the file.
    if (startFrame >= endFrame) {
        *message = QStringLiteral("导出区间无效");
        return false;
    }
    if (cancel_.load()) {
        *message = QStringLiteral("已取消导出");
        return false;
    }
    if (startFrame > 0 && pcm.seekFrameExact(startFrame) != 0) {
        *message = QStringLiteral("导出区间无效");
        return false;
    }

    // Set up as playback sets it up, so the file sounds as the player did.
    const std::unique_ptr<sorvane::Stretcher> touch =
        sorvane::makeStretcher(job.highQualityStretch ? SORVANE_STRETCH_HIGH : SORVANE_STRETCH_STANDARD, rate,
                               kChannels, job.pitchSemiTones, job.pitchCents, job.tempoPercent, 0);

    LamePtr lame = openLame(rate, job.bitrateKbps, message);
    if (!lame)
        return false;

    // Written beside the destination and renamed over it only at the end, so
    // the source may be the destination and a failure destroys nothing.
    QSaveFile file(job.outputPath);
    // Unbuffered, so each write from the encoder thread goes straight to the temporary file.
    if (QFileInfo(job.outputPath).isDir() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *message = QStringLiteral("无法写入: %1").arg(job.outputPath);
        return false;
    }

    std::vector<float> decoded(size_t(kChunkFrames) * kChannels);
    std::vector<unsigned char> tail(size_t(mp3BufferBytes(rate, kChunkFrames)));
    // Declared after file, so it is destroyed first: its destructor stops the thread that writes
    // into file.
    EncoderStage encoder(lame.get(), file, rate);
    encoder.start();

    const uint64_t total = endFrame - startFrame;
    uint64_t consumed = 0;
    bool decoderDone = false;
    bool flushed = false;
    int lastPercent = -1;

    // Each pass reads at most one chunk, then moves everything the stretcher holds into the
    // encoder.
    while (!cancel_.load() && !encoder.failed()) {
        if (!decoderDone) {
            const uint64_t want = std::min<uint64_t>(kChunkFrames, total - consumed);
            uint64_t got = 0;
            // A read error is treated like the end of the data.
            if (want > 0 && pcm.readFrames(decoded.data(), want, &got) != 0)
                got = 0;
            got = std::min(got, want);
            consumed += got;
            if (got > 0)
                touch->putSamples(decoded.data(), uint32_t(got));
            // A short read or reaching the section's end flushes the stretcher once, so its
            // buffered tail comes out.
            if (got < want || consumed >= total) {
                decoderDone = true;
                touch->flushWithoutAllocating();
                flushed = true;
            }
        } else if (!flushed) {
            touch->flushWithoutAllocating();
            flushed = true;
        }

        while (touch->numSamples() > 0 && !encoder.failed()) {
            int room = 0;
            float* dst = encoder.space(&room);
            // room is at least 1 and is capped at one chunk.
            const uint32_t n = touch->receiveSamples(dst, uint32_t(std::min(room, kChunkFrames)));
            if (n == 0)
                break;
            encoder.added(int(n));
        }
        if (encoder.failed())
            break;
        // Ends only once the stretcher has been flushed and fully drained.
        if (decoderDone && flushed && touch->numSamples() == 0)
            break;

        // Share of input consumed; for example, 220500 of 441000 frames gives 50.
        const int percent = toDataEnd ? 0 : int(consumed * 100 / total);
        if (percent != lastPercent) {
            lastPercent = percent;
            emit progress(std::min(percent, 100));
        }
    }

    // A section that lies past the data's real end gives no frames.
    const QString readError = consumed == 0 ? QStringLiteral("导出区间无效") : QString();
    if (!finishFile(encoder, lame.get(), file, tail, cancel_.load(), readError, message))
        return false;
    emit progress(100);
    *message = QStringLiteral("已导出 %1").arg(job.outputPath);
    return true;
}

// Accepts from and to in 25..225 and step in 1..100, otherwise returns an empty list. Both ends
// are included and the last step may be shorter: 80 to 100 by 7 gives 80, 87, 94, 100, and equal
// ends give one entry. Descending runs work the same way, and lists longer than kMaxLadderSteps
// are rejected.
QList<int> ladderTempos(int fromPercent, int toPercent, int stepPercent)
{
    if (fromPercent < 25 || fromPercent > 225 || toPercent < 25 || toPercent > 225 || stepPercent < 1 ||
        stepPercent > 100)
        return {};
    const int direction = toPercent >= fromPercent ? 1 : -1;
    QList<int> tempos;
    for (int t = fromPercent; direction * (toPercent - t) > 0; t += direction * stepPercent)
        tempos << t;
    tempos << toPercent;
    if (tempos.size() > kMaxLadderSteps)
        return {};
    return tempos;
}

namespace {

constexpr int kCountInBeats = 4;
constexpr double kClickSeconds = 0.03;

// One beat of the count-in: a short decaying blip, higher on the first beat, then silence.
std::vector<float> clickBeat(uint32_t rate, int bpm, bool accent)
{
    // For example, 44100 Hz at 120 bpm gives 22050 frames per beat; exportLadder keeps bpm at 30
    // or above.
    const size_t beatFrames = size_t(std::llround(double(rate) * 60.0 / bpm));
    std::vector<float> beat(beatFrames * Mp3Exporter::kChannels, 0.0f);
    const double freq = accent ? 2000.0 : 1500.0;
    // 30 ms is 1323 frames at 44100 Hz, capped at the beat's length.
    const size_t clickFrames = std::min(beatFrames, size_t(kClickSeconds * rate));
    for (size_t i = 0; i < clickFrames; ++i) {
        const double t = double(i) / rate;
        // Amplitude 0.6 decaying with an 8 ms time constant, with the same value in every channel.
        const float v = float(0.6 * std::exp(-t / 0.008) * std::sin(2.0 * M_PI * freq * t));
        for (int c = 0; c < Mp3Exporter::kChannels; ++c)
            beat[i * Mp3Exporter::kChannels + size_t(c)] = v;
    }
    return beat;
}

} // namespace

bool Mp3Exporter::exportLadder(const ExportJob& job, QString* message)
{
    if (job.inputPath.isEmpty() || job.outputPath.isEmpty()) {
        *message = QStringLiteral("未指定输入或输出文件");
        return false;
    }
    if (job.bitrateKbps < kMinBitrateKbps) {
        *message = QStringLiteral("码率无效");
        return false;
    }
    const QList<int> tempos = ladderTempos(job.ladderFromPercent, job.ladderToPercent, job.ladderStepPercent);
    if (tempos.isEmpty() || job.ladderRepeats < 1 || job.ladderRepeats > 20 || job.clickBpm < 30 ||
        job.clickBpm > 300) {
        *message = QStringLiteral("阶梯练习设置无效");
        return false;
    }
    // Unlike exportJob, the ladder needs an explicit end after the start.
    if (job.startMs < 0 || job.endMs <= job.startMs) {
        *message = QStringLiteral("导出区间无效");
        return false;
    }

    FfPcm pcm;
    if (pcm.openPathUtf8(nativePath(job.inputPath).constData(), kChannels) != 0) {
        *message = QStringLiteral("无法打开音频文件");
        return false;
    }
    const uint64_t lengthFrames = pcm.lengthFrames();
    const uint32_t rate = pcm.sampleRate() ? pcm.sampleRate() : kOutRate;
    uint64_t startFrame = msToFrames(job.startMs, rate);
    uint64_t endFrame = msToFrames(job.endMs, rate);
    if (lengthFrames > 0) {
        startFrame = std::min(startFrame, lengthFrames);
        endFrame = std::min(endFrame, lengthFrames);
    }
    if (startFrame >= endFrame) {
        *message = QStringLiteral("导出区间无效");
        return false;
    }
    const uint64_t sectionFrames = endFrame - startFrame;

    // The same processor as playback's, so each step sounds as the player did;
    // a new one per step, which starts as playback's does after a seek.
    const int quality = job.highQualityStretch ? SORVANE_STRETCH_HIGH : SORVANE_STRETCH_STANDARD;
    // Built anew for each tempo inside the loop.
    std::unique_ptr<sorvane::Stretcher> touch;
    LamePtr lame = openLame(rate, job.bitrateKbps, message);
    if (!lame)
        return false;

    QSaveFile file(job.outputPath);
    if (QFileInfo(job.outputPath).isDir() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *message = QStringLiteral("无法写入: %1").arg(job.outputPath);
        return false;
    }

    const std::vector<float> accent = clickBeat(rate, job.clickBpm, true);
    const std::vector<float> beat = clickBeat(rate, job.clickBpm, false);
    std::vector<float> decoded(size_t(kChunkFrames) * kChannels);
    std::vector<unsigned char> tail(size_t(mp3BufferBytes(rate, kChunkFrames)));
    EncoderStage encoder(lame.get(), file, rate);
    encoder.start();

    // Copies frames into the encoder's blocks; false once the encoder failed.
    auto emitFrames = [&](const float* src, uint64_t frames) {
        while (frames > 0 && !encoder.failed()) {
            int room = 0;
            float* dst = encoder.space(&room);
            const int n = int(std::min<uint64_t>(uint64_t(room), frames));
            std::copy(src, src + size_t(n) * kChannels, dst);
            encoder.added(n);
            src += size_t(n) * kChannels;
            frames -= uint64_t(n);
        }
        return !encoder.failed();
    };
    // Takes what the stretcher holds, never more than `room` frames of the step in all.
    auto drain = [&](uint64_t* left) {
        while (*left > 0 && touch->numSamples() > 0 && !encoder.failed()) {
            int room = 0;
            float* dst = encoder.space(&room);
            const uint want = uint(std::min<uint64_t>(uint64_t(std::min(room, kChunkFrames)), *left));
            const uint n = touch->receiveSamples(dst, want);
            if (n == 0)
                break;
            encoder.added(int(n));
            *left -= n;
        }
    };

    // Progress denominator; for example, 441000 frames × 3 repeats × 4 tempos = 5292000.
    const uint64_t totalInput = sectionFrames * uint64_t(job.ladderRepeats) * uint64_t(tempos.size());
    uint64_t consumed = 0;
    int lastPercent = -1;
    bool readFailed = false;
    for (const int tempo : tempos) {
        if (cancel_.load() || encoder.failed())
            break;
        // The count-in is written at the source rate, with the accent first, and is not stretched.
        for (int b = 0; b < kCountInBeats; ++b) {
            const std::vector<float>& click = b == 0 ? accent : beat;
            emitFrames(click.data(), click.size() / kChannels);
        }
        touch = sorvane::makeStretcher(quality, rate, kChannels, job.pitchSemiTones, job.pitchCents, tempo, 0);
        // Exactly the stretched length: flushing pads with silence that would
        // lengthen the step and shift the next count-in.
        uint64_t left = uint64_t(std::llround(double(sectionFrames) * job.ladderRepeats * 100.0 / tempo));
        for (int r = 0; r < job.ladderRepeats && !cancel_.load() && !encoder.failed(); ++r) {
            // Each repeat seeks back to the section's start.
            if (pcm.seekFrameExact(startFrame) != 0) {
                readFailed = true;
                break;
            }
            uint64_t read = 0;
            while (read < sectionFrames && !cancel_.load() && !encoder.failed()) {
                const uint64_t want = std::min<uint64_t>(kChunkFrames, sectionFrames - read);
                uint64_t got = 0;
                if (pcm.readFrames(decoded.data(), want, &got) != 0)
                    got = 0;
                got = std::min(got, want);
                if (got == 0) {
                    // Only a repeat that read nothing counts as a failure; a repeat cut short
                    // later just ends, and the silence below fills the gap.
                    readFailed = read == 0;
                    break;
                }
                read += got;
                consumed += got;
                touch->putSamples(decoded.data(), uint32_t(got));
                drain(&left);
                const int percent = int(consumed * 100 / totalInput);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    // Capped at 99, so 100 is emitted only after the file is committed.
                    emit progress(std::min(percent, 99));
                }
            }
            if (readFailed)
                break;
        }
        if (readFailed || cancel_.load() || encoder.failed())
            break;
        touch->flushWithoutAllocating();
        drain(&left);
        // A section cut short by the data's real end still keeps the ladder's rhythm.
        std::fill(decoded.begin(), decoded.end(), 0.0f);
        while (left > 0 && !encoder.failed()) {
            const uint64_t n = std::min<uint64_t>(left, kChunkFrames);
            emitFrames(decoded.data(), n);
            left -= n;
        }
    }
    touch.reset();

    const QString readError = readFailed ? QStringLiteral("导出区间无效") : QString();
    if (!finishFile(encoder, lame.get(), file, tail, cancel_.load(), readError, message))
        return false;
    emit progress(100);
    *message = QStringLiteral("已导出 %1").arg(job.outputPath);
    return true;
}

// Returns the entry of kExportRates closest to the source, with ties going to the higher rate; a
// non-positive source gives the default. For example, if the table holds 128 and 160, a source of
// 144 is 16 from each, so the result is 160.
int snapExportBitrateKbps(int sourceKbps)
{
    if (sourceKbps <= 0)
        return Mp3Exporter::kDefaultExportKbps;
    int best = Mp3Exporter::kExportRates[0];
    for (int i = 0; i < Mp3Exporter::kExportRateCount; ++i) {
        const int rateKbps = Mp3Exporter::kExportRates[i];
        const int d = std::abs(rateKbps - sourceKbps);
        const int bestD = std::abs(best - sourceKbps);
        if (d < bestD || (d == bestD && rateKbps > best))
            best = rateKbps;
    }
    return best;
}

int estimateFileBitrateKbps(const QString& path, qint64 durationMs)
{
    if (path.isEmpty() || durationMs <= 0)
        return 0;
    const qint64 size = QFileInfo(path).size();
    // The upper bound keeps size * 8 from overflowing.
    if (size <= 0 || size > std::numeric_limits<qint64>::max() / 8)
        return 0;
    // A long file that claims a very short length would overflow int.
    return int(std::min<qint64>(size * 8 / durationMs, std::numeric_limits<int>::max()));
}
