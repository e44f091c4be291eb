// The glitch effect's four modes (see glitch_effect.h).
#include "synth/glitch_effect.h"

#include <algorithm>
#include <cmath>

#include "synth/effect_level.h"

namespace korvo {

namespace {

using P = GlitchEffectParameter;

// A period parameter of 0 would divide by zero in the frame arithmetic.
inline std::uint32_t period(std::uint8_t p, std::uint32_t unit)
{
    // Example: a byte of 10 with unit 88 gives 880 frames.
    return (p == 0 ? 1u : p) * unit;
}

}  // namespace

// Mode 255 marks that no new mode is pending. Gate and Repeat start at 1, which gives 88-frame
// periods.
GlitchEffect::GlitchEffect(const ChannelRecord& record)
    : PatternDevice(record), capture_(2 * static_cast<std::size_t>(kCaptureFrames), 0.0f)
{
    params_[P::Mode] = 255;
    params_[P::Gate] = 1;
    params_[P::Repeat] = 1;
}

bool GlitchEffect::render(float* buffer, int frames, float level)
{
    // A pending mode is taken at the start of the block: the counter and read heads restart and
    // the byte is set back to 255, so later blocks continue without a reset. Mode 0 and modes
    // outside 1 ... 4 leave the buffer unchanged.
    if (params_[P::Mode] != 255) {
        counter_ = 0;
        readA_ = readB_ = accumulator_ = 0.0f;
        crossfade_ = 0;
        mode_ = params_[P::Mode];
        params_[P::Mode] = 255;
    }
    switch (mode_) {
        case 1:
            gate(buffer, frames);
            break;
        case 2:
            repeat(buffer, frames);
            break;
        case 3:
            crush(buffer, frames, level);
            break;
        case 4:
            stretch(buffer, frames);
            break;
        default:
            break;
    }
    return true;
}

// The gate cycles over 2b frames. The first half passes unchanged; the second half is muted, with
// a 100-frame fade out at its start and a fade in before its end. With Gate 1 (b = 88), the muted
// half is shorter than the fade, so the gain runs from 1.00 at l = 88 down to 0.13 at l = 175.
void GlitchEffect::gate(float* buffer, int frames)
{
    const std::uint32_t b = period(params_[P::Gate], 88);
    for (int i = 0; i < frames; ++i) {
        std::uint32_t l = counter_ % (2 * b);
        ++counter_;
        float gain;
        if (l < b)
            continue;
        else if (l < b + 100)
            gain = static_cast<float>(static_cast<std::int32_t>(b - l) + 100) / 100.0f;
        else if (2 * b - l < 100)
            gain = static_cast<float>(static_cast<std::int32_t>(l + 100 - 2 * b)) / 100.0f;
        else
            gain = 0.0f;
        buffer[2 * i] *= gain;
        buffer[2 * i + 1] *= gain;
    }
}

// The first 44100 frames after the mode starts are captured. Styles 0 and 1 replace each frame
// with captured frame counter % c, and style 1 plays every second period backwards. The read index
// never exceeds counter, so it only reads frames already captured. Other styles pass the input
// through.
void GlitchEffect::repeat(float* buffer, int frames)
{
    const std::uint32_t c = period(params_[P::Repeat], 88);
    const int style = params_[P::RepeatStyle];
    for (int i = 0; i < frames; ++i) {
        float* frame = buffer + 2 * i;
        if (counter_ < 44100) {
            capture_[2 * counter_] = frame[0];
            capture_[2 * counter_ + 1] = frame[1];
        }
        std::uint32_t at = counter_ % c;
        if (style == 1 && counter_ % (2 * c) >= c) at = c - at;
        if (style == 0 || style == 1) {
            frame[0] = capture_[2 * at];
            frame[1] = capture_[2 * at + 1];
        }
        ++counter_;
    }
}

// Every hold frames, each sample is normalised, turned into 16.16 fixed point, truncated towards
// zero to a multiple of q, and held across blocks in held_. Example: CrushBits 12 gives q = 4096,
// so 0.3 becomes 19660, then 16384, then 0.25.
void GlitchEffect::crush(float* buffer, int frames, float level)
{
    if (silencedByZeroLevel(buffer, frames, level)) return;
    // The quantum reaches 2^31; 64-bit integers keep the division exact.
    const std::int64_t q = std::int64_t{1} << (params_[P::CrushBits] % 32);
    const std::uint32_t hold = period(params_[P::CrushHold], 1);
    for (int i = 0; i < frames; ++i) {
        if (counter_ % hold == 0) {
            for (int ch = 0; ch < 2; ++ch) {
                double scaled = static_cast<double>(buffer[2 * i + ch] / level) * 65536.0;
                // The clamp keeps the conversion to int64 inside its range.
                scaled = std::clamp(scaled, -9.0e18, 9.0e18);
                std::int64_t v = static_cast<std::int64_t>(scaled);
                held_[ch] = static_cast<float>(q * (v / q)) / 65536.0f * level;
            }
        }
        buffer[2 * i] = held_[0];
        buffer[2 * i + 1] = held_[1];
        ++counter_;
    }
}

// Every segment frames, head A jumps to the accumulator, which advances by speed per frame, and
// the old A becomes B for a 64-frame crossfade. Both heads move one frame per output frame, so
// speed below 1 stretches time. Example: speed 0.5 with segment 80 starts segments at 0, 40, 80
// and so on.
void GlitchEffect::stretch(float* buffer, int frames)
{
    const std::uint32_t segment = period(params_[P::StretchSegment], 8);
    // A StretchSpeed of 254 gives speed 1, where each segment starts where the previous one ends.
    const float speed = params_[P::StretchSpeed] / 254.0f;
    for (int i = 0; i < frames; ++i) {
        float* frame = buffer + 2 * i;
        if (counter_ < 88200) {
            capture_[2 * counter_] = frame[0];
            capture_[2 * counter_ + 1] = frame[1];
        }
        if (counter_ % segment == 0) {
            readB_ = readA_;
            crossfade_ = 0;
            readA_ = accumulator_;
        }
        if (readA_ < 88200.0f) {
            float w = static_cast<float>(std::min(crossfade_, 64)) / 64.0f;
            ++crossfade_;
            // B trails A by less than one segment, inside the capture buffer.
            std::size_t a = static_cast<std::size_t>(readA_);
            std::size_t b = std::min(static_cast<std::size_t>(readB_),
                                     static_cast<std::size_t>(kCaptureFrames - 1));
            frame[0] = capture_[2 * a] * w + capture_[2 * b] * (1.0f - w);
            frame[1] = capture_[2 * a + 1] * w + capture_[2 * b + 1] * (1.0f - w);
        } else {
            // Once head A passes the captured range, the output is silent.
            frame[0] = frame[1] = 0.0f;
        }
        readA_ += 1.0f;
        readB_ += 1.0f;
        ++counter_;
        accumulator_ += speed;
    }
}

std::unique_ptr<Device> makeGlitchEffect(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<GlitchEffect>(r);
}

}  // namespace korvo
