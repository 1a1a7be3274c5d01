#include "export/mp3_exporter.h"

#include "ff_pcm.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <lame/lame.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kMinBitrateKbps = 32;
constexpr int kOutRate = 44100;
constexpr int kProcessedFloats = 16384;
constexpr int kMp3BufferBytes = 16384 + 7200;

struct LameCloser {
    void operator()(lame_global_flags* gfp) const { lame_close(gfp); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

uint64_t msToFrames(qint64 ms, uint32_t rate)
{
    if (ms <= 0)
        return 0;
    return uint64_t(std::floor(double(rate) * (double(ms) / 1000.0)));
}

// LAME resamples to 44.1 kHz, so a low input rate yields more output per
// input frame than its default buffer bound assumes.
int mp3BufferBytes(uint32_t inRate)
{
    const double outPerIn = std::max(1.0, double(kOutRate) / double(std::max<uint32_t>(inRate, 1)));
    const int needed = int(std::ceil(1.25 * Mp3Exporter::kChunkFrames * outPerIn)) + 7200;
    return std::max(kMp3BufferBytes, needed);
}

bool writeAll(QSaveFile& file, const unsigned char* data, int bytes)
{
    return file.write(reinterpret_cast<const char*>(data), bytes) == bytes;
}

} // namespace

Mp3Exporter::Mp3Exporter(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<ExportJob>("ExportJob");
}

void Mp3Exporter::cancel() { cancel_.store(true); }

void Mp3Exporter::run(const ExportJob& job)
{
    cancel_.store(false);
    QString message;
    bool ok = false;
    try {
        ok = exportJob(job, &message);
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
    if (pcm.openPathUtf8(QFile::encodeName(job.inputPath).constData(), kChannels) != 0) {
        *message = QStringLiteral("无法打开音频文件");
        return false;
    }
    const uint64_t lengthFrames = pcm.lengthFrames();
    const uint32_t rate = pcm.sampleRate() ? pcm.sampleRate() : kOutRate;

    uint64_t startFrame = msToFrames(job.startMs, rate);
    uint64_t endFrame = job.endMs < 1 ? lengthFrames : msToFrames(job.endMs, rate);
    // A stream that declares no length is exported to wherever its data ends.
    const bool toDataEnd = job.endMs < 1 && lengthFrames == 0;
    if (toDataEnd)
        endFrame = std::numeric_limits<uint64_t>::max();
    if (lengthFrames > 0) {
        startFrame = std::min(startFrame, lengthFrames);
        endFrame = std::min(endFrame, lengthFrames);
    }
    if (startFrame >= endFrame) {
        *message = QStringLiteral("导出区间无效");
        return false;
    }
    if (startFrame > 0 && pcm.seekFrameExact(startFrame) != 0) {
        *message = QStringLiteral("导出区间无效");
        return false;
    }

    soundtouch::SoundTouch touch;
    touch.setSampleRate(rate);
    touch.setChannels(kChannels);
    touch.setSetting(SETTING_USE_QUICKSEEK, 0);
    const int cents = std::clamp(job.pitchCents, -50, 50);
    touch.setPitchSemiTones(job.pitchSemiTones + cents / 100.0);
    touch.setTempo(std::clamp(job.tempoPercent, 25, 225) / 100.0);

    LamePtr lame(lame_init());
    if (!lame) {
        *message = QStringLiteral("无法初始化 MP3 编码器");
        return false;
    }
    lame_set_in_samplerate(lame.get(), int(rate));
    lame_set_num_channels(lame.get(), kChannels);
    lame_set_mode(lame.get(), JOINT_STEREO);
    lame_set_brate(lame.get(), job.bitrateKbps);
    lame_set_quality(lame.get(), 2);
    lame_set_out_samplerate(lame.get(), kOutRate);
    // The file carries no tags: no ID3 and no Xing/Info frame, whose
    // placeholder would otherwise stay an empty frame at the start.
    lame_set_bWriteVbrTag(lame.get(), 0);
    lame_set_write_id3tag_automatic(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) {
        *message = QStringLiteral("MP3 编码器参数无效");
        return false;
    }

    // Written beside the destination and renamed over it only at the end, so
    // the source may be the destination and a failure destroys nothing.
    QSaveFile file(job.outputPath);
    if (QFileInfo(job.outputPath).isDir() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *message = QStringLiteral("无法写入: %1").arg(job.outputPath);
        return false;
    }

    std::vector<float> decoded(size_t(kChunkFrames) * kChannels);
    std::vector<float> processed(kProcessedFloats);
    std::vector<unsigned char> mp3(size_t(mp3BufferBytes(rate)));
    const int mp3Size = int(mp3.size());

    const uint64_t total = endFrame - startFrame;
    uint64_t consumed = 0;
    bool decoderDone = false;
    bool flushed = false;
    int lastPercent = -1;
    QString error;

    while (!cancel_.load()) {
        if (!decoderDone) {
            const uint64_t want = std::min<uint64_t>(kChunkFrames, total - consumed);
            uint64_t got = 0;
            if (want > 0 && pcm.readFrames(decoded.data(), want, &got) != 0)
                got = 0;
            got = std::min(got, want);
            consumed += got;
            if (got > 0)
                touch.putSamples(decoded.data(), uint(got));
            if (got < want || consumed >= total) {
                decoderDone = true;
                touch.flush();
                flushed = true;
            }
        } else if (!flushed) {
            touch.flush();
            flushed = true;
        }

        while (touch.numSamples() > 0) {
            const uint n = touch.receiveSamples(processed.data(), uint(kChunkFrames));
            if (n == 0)
                break;
            const int bytes = lame_encode_buffer_interleaved_ieee_float(lame.get(), processed.data(), int(n),
                                                                        mp3.data(), mp3Size);
            if (bytes < 0) {
                error = QStringLiteral("MP3 编码失败");
                break;
            }
            if (bytes > 0 && !writeAll(file, mp3.data(), bytes)) {
                error = QStringLiteral("写入 MP3 失败");
                break;
            }
        }
        if (!error.isEmpty())
            break;
        if (decoderDone && flushed && touch.numSamples() == 0)
            break;

        const int percent = toDataEnd ? 0 : int(consumed * 100 / total);
        if (percent != lastPercent) {
            lastPercent = percent;
            emit progress(std::min(percent, 100));
        }
    }

    const bool cancelled = cancel_.load();
    if (!cancelled && error.isEmpty() && consumed == 0)
        error = QStringLiteral("导出区间无效"); // the section lies past the data's real end
    if (!cancelled && error.isEmpty()) {
        const int bytes = lame_encode_flush(lame.get(), mp3.data(), mp3Size);
        if (bytes < 0)
            error = QStringLiteral("MP3 编码失败");
        else if (bytes > 0 && !writeAll(file, mp3.data(), bytes))
            error = QStringLiteral("写入 MP3 失败");
        else if (!file.commit())
            error = QStringLiteral("写入 MP3 失败");
        else
            emit progress(100);
    }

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
    *message = QStringLiteral("已导出 %1").arg(job.outputPath);
    return true;
}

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
    if (size <= 0)
        return 0;
    return int(size * 8 / durationMs);
}
