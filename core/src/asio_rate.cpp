/*
 * Wraps libswresample for fixed-ratio conversion of interleaved stereo float. init builds the
 * context and a 256-frame input chunk. pull fills an output block by draining the converter and
 * feeding it new chunks from the callback. reset frees the context, which also makes active()
 * false. init must succeed before pull is called.
 */
#include "asio_rate.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>

namespace sorvane_asio {

RateConverter::~RateConverter() { reset(); }

void RateConverter::reset()
{
    if (swr_)
        swr_free(&swr_);
    swr_ = nullptr;
}

bool RateConverter::init(int inRate, int outRate)
{
    reset();
    // A non-positive rate leaves the converter inactive.
    if (inRate <= 0 || outRate <= 0)
        return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLT, outRate, &stereo, AV_SAMPLE_FMT_FLT, inRate, 0,
                            nullptr) < 0 ||
        swr_init(swr_) < 0) {
        reset();
        return false;
    }
    // Sized here so that pull never allocates.
    in_.assign(size_t(kChunkFrames) * 2, 0.0f);
    return true;
}

void RateConverter::pull(PullFn pull, void* user, float* out, int frames)
{
    int got = 0;
    // Bounded: each round either drains output or feeds one chunk.
    for (int round = 0; got < frames && round < 256; ++round) {
        auto* dst = reinterpret_cast<uint8_t*>(out + size_t(got) * 2);
        const auto* src = reinterpret_cast<const uint8_t*>(in_.data());
        // A non-null input of 0 frames drains what is buffered (null would flush).
        int n = swr_convert(swr_, &dst, frames - got, &src, 0);
        if (n > 0) {
            got += n;
            continue;
        }
        // Zeroed first, so a null pull or a callback that writes less feeds silence.
        std::fill(in_.begin(), in_.end(), 0.0f);
        if (pull)
            pull(user, in_.data(), kChunkFrames);
        n = swr_convert(swr_, &dst, frames - got, &src, kChunkFrames);
        // On an error the loop stops and the rest of out is zero-filled below.
        if (n < 0)
            break;
        got += n;
    }
    // This also happens when 256 rounds did not produce enough frames.
    if (got < frames)
        std::fill(out + size_t(got) * 2, out + size_t(frames) * 2, 0.0f);
}

} // namespace sorvane_asio
