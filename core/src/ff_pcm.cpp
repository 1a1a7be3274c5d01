#include "ff_pcm.h"

#include "sorvane_core.h"
#include "utf8.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::once_flag g_logLevelOnce;

// Lossy decoders need some audio before the target to rebuild their state
// (overlap, bit reservoir); lossless intra-only ones start clean at any frame.
constexpr int64_t kExactPrerollMs = 200;

// Ogg dates a packet only where a page ends, so the page a seek lands in (the
// one holding the seek's time) cannot place a frame; the next one can. Where
// that next page starts after the target's pre-roll, the seek is made again
// this much further back, until it lands a page earlier.
constexpr int64_t kOggPageLeadMs[] = {0, 100, 200, 350, 500, 750, 1000, 4000};

// Opens a file for reading. With regularOnly a FIFO, a device or a folder is
// refused at once: without O_NONBLOCK a FIFO named like a song would block the
// open until a writer came.
int openReadOnly(const char* path, bool regularOnly)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 || !regularOnly)
        return fd;
    struct stat sb{};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int probeMs(FfPcm& pcm)
{
    if (pcm.sampleRate() == 0 || pcm.lengthFrames() == 0)
        return 0;
    uint64_t ms = pcm.lengthFrames() * 1000 / pcm.sampleRate();
    return ms > uint64_t(INT_MAX) ? INT_MAX : int(ms);
}

} // namespace

FfPcm::~FfPcm() { close(); }

int FfPcm::openPathUtf8(const char* path, int outChannels)
{
    close();
    // The bytes are already the file system's encoding: open them as they are,
    // so names that are not valid UTF-8 still open.
    if (!path || !*path)
        return 1;
    int fd = openReadOnly(path, regularOnly_);
    if (fd < 0)
        return 1;
    fd_ = fd;
    closeFd_ = true;
    return finishOpen(outChannels);
}

int FfPcm::openPathW(const wchar_t* path, int outChannels)
{
    close();
    if (!path || !*path)
        return 1;
    std::string utf8;
    if (!sorvaneWideToUtf8(path, utf8, true))
        return 1;
    int fd = openReadOnly(utf8.c_str(), regularOnly_);
    if (fd < 0)
        return 1;
    fd_ = fd;
    closeFd_ = true;
    return finishOpen(outChannels);
}

int FfPcm::openFd(int fd, bool takeOwnership, int outChannels)
{
    close();
    if (fd < 0)
        return 1;
    fd_ = fd;
    closeFd_ = takeOwnership;
    return finishOpen(outChannels);
}

int FfPcm::finishOpen(int outChannels)
{
    std::call_once(g_logLevelOnce, [] { av_log_set_level(AV_LOG_ERROR); });
    outChannels_ = outChannels > 1 ? 2 : 1;

    avioBlock_ = static_cast<uint8_t*>(av_malloc(kAvioBlock));
    if (!avioBlock_) {
        close();
        return 1;
    }
    avio_ = avio_alloc_context(avioBlock_, kAvioBlock, 0, this, &FfPcm::avioRead, nullptr, &FfPcm::avioSeek);
    if (!avio_) {
        close();
        return 1;
    }
    avioBlock_ = nullptr; // owned by avio_ now (and it may replace the buffer)

    fmt_ = avformat_alloc_context();
    if (!fmt_) {
        close();
        return 1;
    }
    fmt_->pb = avio_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&fmt_, "", nullptr, nullptr) < 0) {
        fmt_ = nullptr; // freed by the failed open; avio_ stays ours
        close();
        return 1;
    }
    // A failure here still leaves usable streams for many files; the decoder
    // open below catches those that are not.
    avformat_find_stream_info(fmt_, nullptr);

    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
        if (fmt_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            streamIndex_ = int(i);
            break;
        }
    }
    if (streamIndex_ < 0) {
        close();
        return 1;
    }
    // The demuxer can skip what we never decode (video in a film, other tracks).
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
        if (int(i) != streamIndex_)
            fmt_->streams[i]->discard = AVDISCARD_ALL;
    }

    AVStream* st = fmt_->streams[streamIndex_];
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!dec) {
        close();
        return 1;
    }
    codec_ = avcodec_alloc_context3(dec);
    if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0) {
        close();
        return 1;
    }
    if (codec_->ch_layout.nb_channels <= 0) {
        av_channel_layout_uninit(&codec_->ch_layout);
        av_channel_layout_default(&codec_->ch_layout, 2);
    }
    codec_->pkt_timebase = st->time_base;
    codec_->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    if (avcodec_open2(codec_, dec, nullptr) < 0) {
        close();
        return 1;
    }
    outRate_ = codec_->sample_rate >= 1 ? uint32_t(codec_->sample_rate) : 44100;

    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) {
        close();
        return 1;
    }

    // Hold the stream's first packet: its timestamp is where "the start" is for
    // later seeks (it may lie before frame 0, e.g. encoder priming).
    while (av_read_frame(fmt_, packet_) >= 0) {
        if (packet_->stream_index == streamIndex_) {
            firstPktPts_ = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            packetHeld_ = true;
            break;
        }
        av_packet_unref(packet_);
    }

    const AVRational outTb{1, int(outRate_)};
    if (st->duration >= 1 && st->time_base.num >= 1 && st->time_base.den >= 1) {
        lengthFrames_ = uint64_t(av_rescale_q_rnd(st->duration, st->time_base, outTb, AV_ROUND_NEAR_INF));
    } else if (fmt_->duration > 0) {
        lengthFrames_ = uint64_t(av_rescale_rnd(fmt_->duration, outRate_, AV_TIME_BASE, AV_ROUND_NEAR_INF));
    } else {
        lengthFrames_ = 0;
    }

    // Ogg's demuxer can date the packets after a seek by a later packet of the
    // same page (its index holds page positions with packet times): after a
    // seek only the times from the next page on place a frame exactly.
    seekTsExact_ = std::strcmp(fmt_->iformat->name, "ogg") != 0;
    pcmPos_ = 0;
    eof_ = false;
    atStart_ = true;
    return 0;
}

void FfPcm::close()
{
    pending_.clear();
    pendingHead_ = 0;
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (fmt_)
        avformat_close_input(&fmt_); // leaves a custom pb alone
    if (avio_) {
        av_freep(&avio_->buffer);
        avio_context_free(&avio_);
    }
    av_freep(&avioBlock_);
    if (closeFd_ && fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    closeFd_ = false;
    streamIndex_ = -1;
    lengthFrames_ = 0;
    pcmPos_ = 0;
    eof_ = false;
    inLayout_ = 0;
    inRate_ = 0;
    inFmt_ = 0;
    inCh_ = 0;
    flushed_ = false;
    decoderEof_ = false;
    atStart_ = false;
    originKnown_ = false;
    originPts_ = AV_NOPTS_VALUE;
    lastFramePts_ = AV_NOPTS_VALUE;
    firstPktPts_ = AV_NOPTS_VALUE;
    packetHeld_ = false;
}

int FfPcm::ensureConvert(const AVFrame* frame)
{
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : codec_->sample_rate;
    const int fmt = frame->format;
    const AVChannelLayout* src = frame->ch_layout.nb_channels > 0 ? &frame->ch_layout : &codec_->ch_layout;
    const int ch = src->nb_channels;
    const int64_t key = src->order == AV_CHANNEL_ORDER_NATIVE ? int64_t(src->u.mask) : 0;
    if (swr_ && rate == inRate_ && fmt == inFmt_ && ch == inCh_ && key == inLayout_)
        return 0;

    swr_free(&swr_);
    if (rate <= 0 || ch <= 0 || fmt < 0)
        return 1;
    AVChannelLayout inLayout{};
    if (src->order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, ch); // the mixer needs named channels
    else if (av_channel_layout_copy(&inLayout, src) < 0)
        return 1;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, int(outChannels_));
    int r = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, int(outRate_), &inLayout,
                                AVSampleFormat(fmt), rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (r < 0 || !swr_ || swr_init(swr_) < 0) {
        swr_free(&swr_);
        return 1;
    }
    inRate_ = rate;
    inFmt_ = fmt;
    inCh_ = ch;
    inLayout_ = key;
    return 0;
}

float* FfPcm::growPending(size_t samples)
{
    // Compact only when the consumed head outweighs what is left, so each
    // sample is moved at most once on average.
    if (pendingHead_ > 0) {
        const size_t live = pending_.size() - pendingHead_;
        if (live == 0) {
            pending_.clear();
            pendingHead_ = 0;
        } else if (pendingHead_ >= live) {
            std::memmove(pending_.data(), pending_.data() + pendingHead_, live * sizeof(float));
            pending_.resize(live);
            pendingHead_ = 0;
        }
    }
    const size_t old = pending_.size();
    pending_.resize(old + samples);
    return pending_.data() + old;
}

int FfPcm::drainPacket()
{
    for (;;) {
        int r = avcodec_receive_frame(codec_, frame_);
        if (r == AVERROR(EAGAIN))
            return 1;
        if (r == AVERROR_EOF) {
            decoderEof_ = true;
            return -1;
        }
        if (r < 0)
            return -1;

        lastFramePts_ = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : frame_->best_effort_timestamp;
        if (atStart_ && !originKnown_) {
            originPts_ = lastFramePts_;
            originKnown_ = true;
        }
        if (ensureConvert(frame_) != 0) {
            av_frame_unref(frame_);
            return -1;
        }
        const int64_t cap =
            av_rescale_rnd(swr_get_delay(swr_, inRate_) + frame_->nb_samples, outRate_, inRate_, AV_ROUND_UP) + 32;
        float* out = growPending(size_t(cap) * outChannels_);
        const size_t base = size_t(out - pending_.data());
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out)};
        int produced = swr_convert(swr_, outPlanes, int(cap), const_cast<const uint8_t**>(frame_->extended_data),
                                   frame_->nb_samples);
        av_frame_unref(frame_);
        if (produced < 0) {
            pending_.resize(base);
            return -1;
        }
        pending_.resize(base + size_t(produced) * outChannels_);
        if (produced > 0)
            return 0;
    }
}

int FfPcm::drainResampler()
{
    if (swr_) {
        const size_t base = size_t(growPending(4096 * outChannels_) - pending_.data());
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(pending_.data() + base)};
        int produced = swr_convert(swr_, outPlanes, 4096, nullptr, 0);
        pending_.resize(base + size_t(produced > 0 ? produced : 0) * outChannels_);
        if (produced > 0) {
            lastFramePts_ = AV_NOPTS_VALUE;
            eof_ = true;
            return 0;
        }
    }
    eof_ = true;
    return -1;
}

int FfPcm::decodeFrameToPending()
{
    for (;;) {
        int r = drainPacket();
        if (r == 0)
            return 0;
        if (r < 0) {
            if (decoderEof_)
                return drainResampler();
            eof_ = true; // a decode error ends the data
            return -1;
        }
        if (flushed_) {
            eof_ = true;
            return -1;
        }
        if (packetHeld_) {
            packetHeld_ = false;
            r = 0;
        } else {
            av_packet_unref(packet_);
            r = av_read_frame(fmt_, packet_);
        }
        if (r < 0) {
            // End of file or a read error: whatever the decoder still holds is
            // valid audio, so flush it out either way.
            flushed_ = true;
            if (avcodec_send_packet(codec_, nullptr) < 0) {
                eof_ = true;
                return -1;
            }
            continue;
        }
        if (packet_->stream_index != streamIndex_) {
            av_packet_unref(packet_);
            continue;
        }
        r = avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
        // A packet the decoder rejects is skipped; the next one may decode.
        (void)r;
    }
}

int FfPcm::readFrames(float* dst, uint64_t want, uint64_t* got)
{
    if (got)
        *got = 0;
    if (!dst || want == 0 || !codec_)
        return 1;
    uint64_t written = 0;
    while (written < want) {
        if (pending_.size() - pendingHead_ < outChannels_) {
            if (eof_ || decodeFrameToPending() != 0)
                break;
            if (pending_.size() - pendingHead_ < outChannels_)
                break;
        }
        const uint64_t avail = (pending_.size() - pendingHead_) / outChannels_;
        const uint64_t n = std::min(want - written, avail);
        std::memcpy(dst + written * outChannels_, pending_.data() + pendingHead_, n * outChannels_ * sizeof(float));
        pendingHead_ += size_t(n) * outChannels_;
        written += n;
        pcmPos_ += n;
    }
    if (got)
        *got = written;
    return 0;
}

int64_t FfPcm::originTs() const
{
    if (originKnown_ && originPts_ != AV_NOPTS_VALUE)
        return originPts_;
    const AVStream* st = fmt_->streams[streamIndex_];
    return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
}

int64_t FfPcm::startTs() const
{
    return firstPktPts_ != AV_NOPTS_VALUE ? std::min(firstPktPts_, originTs()) : originTs();
}

int FfPcm::seekToTs(int64_t ts)
{
    avcodec_flush_buffers(codec_);
    av_packet_unref(packet_);
    packetHeld_ = false;
    pending_.clear();
    pendingHead_ = 0;
    eof_ = false;
    flushed_ = false;
    decoderEof_ = false;
    atStart_ = false;
    // The converter is kept across seeks. Converting format and channels at
    // the same rate holds no samples between calls; only a resampling one
    // (the rate changed inside the stream) carries input from before the seek,
    // so that one is reset in place, not freed and built again.
    if (swr_ && inRate_ != int(outRate_) && swr_init(swr_) < 0) {
        swr_free(&swr_);
        inLayout_ = 0;
        inRate_ = inFmt_ = inCh_ = 0;
    }
    if (av_seek_frame(fmt_, streamIndex_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(fmt_, streamIndex_, INT64_MIN, ts, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return 1;
    return 0;
}

int FfPcm::seekFrame(uint64_t frame)
{
    if (!fmt_ || streamIndex_ < 0 || !codec_)
        return 1;
    const AVStream* st = fmt_->streams[streamIndex_];
    // Frame 0 is the first sample the decoder delivers, which need not sit at
    // timestamp 0 (encoder delay, streams that start late).
    if (frame == 0) {
        if (atStart_ && packetHeld_) {
            pcmPos_ = 0; // nothing consumed since open
            return 0;
        }
        // Going back to the start must give what the first read gave, which
        // can start after the first packet (priming, pre-skip): cheap to get right.
        return seekFrameExact(0);
    }
    const int64_t ts = originTs() + av_rescale_q(int64_t(frame), AVRational{1, int(outRate_)}, st->time_base);
    seekToTs(ts);
    // A failed seek leaves the demuxer where it was; reading on is the best we can do.
    pcmPos_ = frame;
    return 0;
}

int FfPcm::dropFromStart(uint64_t frame)
{
    if (seekToTs(startTs()) != 0)
        return 1;
    atStart_ = true;
    // The first frame's time places the count: after a rewind some demuxers
    // no longer trim the decoder's pre-skip, which the first read did.
    const AVRational outTb{1, int(outRate_)};
    const AVRational tb = fmt_->streams[streamIndex_]->time_base;
    int64_t pos = 0; // output frame at the front of what is pending
    bool placed = false;
    for (;;) {
        if (pending_.size() - pendingHead_ < outChannels_) {
            pending_.clear();
            pendingHead_ = 0;
            if (decodeFrameToPending() != 0)
                break;
            if (!placed && originPts_ != AV_NOPTS_VALUE && lastFramePts_ != AV_NOPTS_VALUE)
                pos = av_rescale_q_rnd(lastFramePts_ - originPts_, tb, outTb, AV_ROUND_NEAR_INF);
            placed = true;
        }
        const int64_t avail = int64_t((pending_.size() - pendingHead_) / outChannels_);
        if (pos + avail > int64_t(frame)) {
            pendingHead_ += size_t(std::max<int64_t>(0, int64_t(frame) - pos)) * outChannels_;
            break;
        }
        pos += avail;
        pendingHead_ = pending_.size();
    }
    pcmPos_ = frame;
    return 0;
}

int FfPcm::learnOrigin()
{
    // Learn where frame 0 sits from the first decoded frame. Right after open the
    // reader is still at the start; otherwise go back there once.
    if (originKnown_)
        return 0;
    if (!atStart_ && seekToTs(startTs()) != 0)
        return 1;
    atStart_ = true;
    if (pending_.size() == pendingHead_ && decodeFrameToPending() != 0)
        return 2;
    if (!originKnown_) {
        originKnown_ = true;
        originPts_ = AV_NOPTS_VALUE;
    }
    return 0;
}

int FfPcm::seekFrameExact(uint64_t frame)
{
    if (!fmt_ || streamIndex_ < 0 || !codec_)
        return 1;
    if (const int r = learnOrigin(); r != 0) {
        if (r == 1)
            return 1;
        pcmPos_ = frame; // no audio at all: reads return nothing
        return 0;
    }
    if (originPts_ == AV_NOPTS_VALUE)
        return dropFromStart(frame);
    return seekFromSeekPoint(frame) == 0 ? 0 : dropFromStart(frame);
}

int FfPcm::seekFromSeekPoint(uint64_t frame)
{
    if (seekTsExact_)
        return seekFromSeekPoint(frame, 0);
    // Page times count in the decoder's own samples; a resampler in between
    // would shift the count by its delay.
    if (inRate_ != 0 && inRate_ != int(outRate_))
        return 2;
    for (int64_t leadMs : kOggPageLeadMs) {
        const int r = seekFromSeekPoint(frame, int64_t(outRate_) * leadMs / 1000);
        if (r != 3)
            return r;
    }
    return 2;
}

int FfPcm::seekFromSeekPoint(uint64_t frame, int64_t lead)
{
    const AVStream* st = fmt_->streams[streamIndex_];
    const AVRational outTb{1, int(outRate_)};
    const bool pageTimes = !seekTsExact_;
    const int64_t preroll = prerollFrames();
    const int64_t from = std::max<int64_t>(0, int64_t(frame) - preroll - lead);
    // From the start the first page's times are worked out by the demuxer
    // alone; counting from the start is what places them there, and it is cheap.
    if (pageTimes && from == 0)
        return 2;
    const int64_t ts = from == 0 ? startTs() : originPts_ + av_rescale_q(from, outTb, st->time_base);
    if (seekToTs(ts) != 0)
        return 1;

    // With page times, the packets of the page the seek landed in are passed
    // over undecoded: decoding starts with the next page, whose times are its own.
    if (pageTimes) {
        int64_t landed = INT64_MIN;
        while (av_read_frame(fmt_, packet_) >= 0) {
            if (packet_->stream_index == streamIndex_) {
                if (packet_->pos < 0)
                    break;
                if (landed == INT64_MIN)
                    landed = packet_->pos;
                if (packet_->pos != landed) {
                    packetHeld_ = true;
                    break;
                }
            }
            av_packet_unref(packet_);
        }
        if (!packetHeld_) {
            av_packet_unref(packet_);
            return landed == INT64_MIN ? 2 : 3; // no times here, or the song ended in that page
        }
    }
    bool placed = false;
    for (;;) {
        // Everything still pending lies before the target.
        pending_.clear();
        pendingHead_ = 0;
        if (decodeFrameToPending() != 0) {
            if (!placed && pageTimes)
                return 3; // nothing dated before the end
            break; // the target lies past the end
        }
        if (lastFramePts_ == AV_NOPTS_VALUE) {
            if (placed || !pageTimes)
                return 2;
            continue; // decoded, not dated: the decoder warms up
        }
        const int64_t pos = av_rescale_q_rnd(lastFramePts_ - originPts_, st->time_base, outTb, AV_ROUND_NEAR_INF);
        if (!placed && pos > int64_t(frame))
            return pageTimes && from > 0 ? 3 : 2; // the seek point came after the target
        // Placed late, the decoder has not had its pre-roll before the target.
        if (!placed && pageTimes && from > 0 && pos > int64_t(frame) - preroll)
            return 3;
        placed = true;
        const int64_t n = int64_t(pending_.size() / outChannels_);
        if (pos + n > int64_t(frame)) {
            const int64_t skip = std::max<int64_t>(0, int64_t(frame) - pos);
            pendingHead_ = size_t(skip) * outChannels_;
            break;
        }
    }
    pcmPos_ = frame;
    return 0;
}

int64_t FfPcm::prerollFrames() const
{
    const AVCodecDescriptor* desc = avcodec_descriptor_get(codec_->codec_id);
    const bool clean = desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    if (clean)
        return 0;
    int64_t preroll = int64_t(outRate_) * kExactPrerollMs / 1000;
    const AVStream* st = fmt_->streams[streamIndex_];
    if (st->codecpar->seek_preroll > 0)
        preroll = std::max<int64_t>(preroll, st->codecpar->seek_preroll);
    return preroll;
}

int FfPcm::seekFrameWarm(uint64_t frame)
{
    if (!fmt_ || streamIndex_ < 0 || !codec_)
        return 1;
    if (frame == 0)
        return seekFrame(0); // the start is exact already, and cheap right after open
    if (seekTsExact_)
        return seekFrameExact(frame);
    if (learnOrigin() == 0 && originPts_ != AV_NOPTS_VALUE && seekFromSeekPoint(frame) == 0)
        return 0;
    // The page times could not place it: land where seekFrame lands for the
    // pre-roll's start and decode the pre-roll away, never from the start.
    const uint64_t from = uint64_t(std::max<int64_t>(0, int64_t(frame) - prerollFrames()));
    if (seekFrame(from) != 0)
        return 1;
    float scratch[1024 * 8];
    const uint64_t perRead = sizeof scratch / sizeof scratch[0] / std::max<uint32_t>(1, outChannels_);
    for (uint64_t left = frame - from; left > 0;) {
        uint64_t got = 0;
        if (readFrames(scratch, std::min(left, perRead), &got) != 0 || got == 0)
            break;
        left -= got;
    }
    pcmPos_ = frame;
    return 0;
}

int FfPcm::avioRead(void* opaque, uint8_t* buf, int size)
{
    auto* self = static_cast<FfPcm*>(opaque);
    if (!self || self->fd_ < 0 || size <= 0 || !buf)
        return AVERROR_EOF;
    ssize_t n;
    do {
        n = ::read(self->fd_, buf, size_t(size));
    } while (n < 0 && errno == EINTR);
    if (n == 0)
        return AVERROR_EOF;
    if (n < 0)
        return AVERROR(EIO);
    return int(n);
}

int64_t FfPcm::avioSeek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<FfPcm*>(opaque);
    if (!self || self->fd_ < 0)
        return -1;
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        struct stat sb;
        if (::fstat(self->fd_, &sb) == 0 && S_ISREG(sb.st_mode))
            return int64_t(sb.st_size);
        const off_t cur = ::lseek(self->fd_, 0, SEEK_CUR);
        if (cur < 0)
            return -1;
        const off_t end = ::lseek(self->fd_, 0, SEEK_END);
        ::lseek(self->fd_, cur, SEEK_SET);
        return end < 0 ? -1 : int64_t(end);
    }
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -1;
    const off_t r = ::lseek(self->fd_, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

extern "C" int sorvane_probe_duration_ms(const char* utf8_path)
{
    FfPcm pcm;
    pcm.setRegularFilesOnly(true);
    if (pcm.openPathUtf8(utf8_path, 1) != 0)
        return 0;
    return probeMs(pcm);
}

extern "C" int sorvane_probe_duration_ms_w(const wchar_t* path)
{
    FfPcm pcm;
    pcm.setRegularFilesOnly(true);
    if (pcm.openPathW(path, 1) != 0)
        return 0;
    return probeMs(pcm);
}
