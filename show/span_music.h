// The music of a captured span, as --render and --join make it: the song
// played from its first frame through the same sequencer and 16-bit
// conversion as the live output, the part before the span rendered and
// dropped so the devices are in the state a real run has when it begins.
//
// The song is rendered in the blocks the offline --wav render uses (a whole
// row at a time) whatever pieces the caller asks for, since some devices'
// output depends on how a row is split into blocks: the music is then the
// --wav render of the span, whatever the frame rate of the video it goes with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "synth/output/pcm.h"
#include "synth/sequencer.h"

namespace korvo {

class SpanMusic {
public:
    // `startFrame`: the song frame (44,100 Hz) the span's music starts at.
    SpanMusic(Sequencer& sequencer, std::int64_t startFrame)
        : sequencer_(sequencer),
          start_(startFrame),
          block_(2 * static_cast<std::size_t>(kMaxBlockFrames)),
          pcm_(2 * static_cast<std::size_t>(kMaxBlockFrames))
    {
    }

    // Renders the song up to song frame `until` (exclusive) and hands the
    // span's part to sink(const std::int16_t* interleaved, std::size_t frames)
    // piece by piece. False as soon as the sink returns false. Allocates
    // nothing.
    template <class Sink>
    bool feedUntil(std::int64_t until, Sink&& sink)
    {
        while (next_ < until) {
            if (next_ == rendered_) {
                const int got = renderPcmBlock(sequencer_, kMaxBlockFrames, block_.data(),
                                               pcm_.data());
                if (got == 0) continue;  // a row boundary
                blockStart_ = rendered_;
                rendered_ += got;
            }
            const std::int64_t end = std::min(until, rendered_);
            const std::int64_t from = std::max(next_, start_);
            next_ = end;
            if (end <= from) continue;  // before the span
            if (!sink(pcm_.data() + (from - blockStart_) * 2, static_cast<std::size_t>(end - from)))
                return false;
        }
        return true;
    }

    // The next song frame to be handed on.
    std::int64_t position() const { return next_; }

private:
    Sequencer& sequencer_;
    std::int64_t start_;
    std::int64_t next_ = 0;        // next song frame to hand on (or skip)
    std::int64_t rendered_ = 0;    // song frames rendered so far
    std::int64_t blockStart_ = 0;  // song frame of pcm_[0]
    std::vector<float> block_;
    std::vector<std::int16_t> pcm_;
};

}  // namespace korvo
