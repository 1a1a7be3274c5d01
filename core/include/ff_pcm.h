#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AVIOContext;
struct SwrContext;

// Reads any file FFmpeg can demux into interleaved float frames (mono or
// stereo) at the decoder's own rate. One thread at a time per instance.
// Int results: 0 success, 1 failure.
class FfPcm {
public:
    static constexpr int kAvioBlock = 65536;

    FfPcm() = default;
    ~FfPcm();
    FfPcm(const FfPcm&) = delete;
    FfPcm& operator=(const FfPcm&) = delete;

    // Every open closes first; outChannels > 1 gives stereo, else mono. A failed
    // open leaves the reader closed (and closes a descriptor it was to own).
    int openPathUtf8(const char* path, int outChannels);
    // wchar_t is UTF-32 here; the name is opened as UTF-8.
    int openPathW(const wchar_t* path, int outChannels);
    int openFd(int fd, bool takeOwnership, int outChannels);
    // Path opens refuse what is not a regular file (a FIFO, a device) at once
    // instead of waiting on it. Off by default: a pipe may be read on purpose.
    void setRegularFilesOnly(bool on) { regularOnly_ = on; }
    // Up to want frames into dst; a short count means the data has ended (or a
    // decode error stopped it). Fails, with got = 0, for a null dst, want 0 or no file.
    int readFrames(float* dst, uint64_t want, uint64_t* got);
    // Lands on the container's seek point at or before frame (frame 0 exactly):
    // cheap, for playback.
    int seekFrame(uint64_t frame);
    // The next read starts exactly at frame, as a read from the start would
    // deliver it: decodes from a seek point before it and drops the frames in
    // between. Costs some decoding; for export and analysis.
    int seekFrameExact(uint64_t frame);
    // For going round a loop: the next read starts at frame with the decoder
    // warmed up (a lossy decoder started cold gives silence, then fades in).
    // Exact where packet or page times allow it; otherwise as close as
    // seekFrame gets, after decoding a pre-roll, never from the start of the song.
    int seekFrameWarm(uint64_t frame);
    void close();

    uint32_t sampleRate() const { return outRate_; }
    uint32_t channels() const { return outChannels_; }
    uint64_t lengthFrames() const { return lengthFrames_; }

private:
    int finishOpen(int outChannels);
    int ensureConvert(const AVFrame* frame);
    int drainPacket();
    int decodeFrameToPending();
    int drainResampler();
    float* growPending(size_t samples);
    int64_t originTs() const;
    int64_t startTs() const;
    int seekToTs(int64_t ts);
    int dropFromStart(uint64_t frame);
    // 0: originPts_ is known (none where the stream has no times); 1: failed; 2: no audio.
    int learnOrigin();
    // Exact from a seek point before frame; 2 where the times cannot place it.
    int seekFromSeekPoint(uint64_t frame);
    // One try, decoding from lead frames before the pre-roll; 3: try further back.
    int seekFromSeekPoint(uint64_t frame, int64_t lead);
    int64_t prerollFrames() const;
    static int avioRead(void* opaque, uint8_t* buf, int size);
    static int64_t avioSeek(void* opaque, int64_t offset, int whence);

    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVIOContext* avio_ = nullptr;
    SwrContext* swr_ = nullptr;
    uint8_t* avioBlock_ = nullptr;
    int streamIndex_ = -1;
    int fd_ = -1;
    bool closeFd_ = false;
    bool regularOnly_ = false;
    uint32_t outRate_ = 44100;
    uint32_t outChannels_ = 2;
    uint64_t lengthFrames_ = 0;
    uint64_t pcmPos_ = 0;
    int64_t inLayout_ = 0;
    int inRate_ = 0;
    int inFmt_ = 0;
    int inCh_ = 0;
    bool eof_ = false;
    std::vector<float> pending_;
    size_t pendingHead_ = 0; // consumed samples at the front of pending_
    bool flushed_ = false;     // the demuxer ran dry and the decoder was told so
    bool decoderEof_ = false;  // the decoder has given out everything
    bool atStart_ = false;     // no seek since open: decoding from the first packet
    bool originKnown_ = false;
    int64_t originPts_ = INT64_MIN;    // stream timestamp of output frame 0 (none: no timestamps)
    int64_t lastFramePts_ = INT64_MIN; // timestamp of the frame converted last
    int64_t firstPktPts_ = INT64_MIN;  // timestamp of the stream's first packet (none: unknown)
    bool packetHeld_ = false;  // packet_ holds a packet not yet sent to the decoder
    bool seekTsExact_ = true;  // packet times after a seek can be trusted to the sample
};
