// SuperSynth (type 20): the polyphonic workhorse. Each voice runs three
// oscillators in unison (up to 32 copies, detuned and spread across the
// stereo field), a biquad filter redesigned every frame from a base cutoff,
// a filter envelope and an LFO, an amplitude envelope, and optional glide:
// with a glide time, a note that arrives while the voice still sounds slides
// its pitch instead of retriggering.
#pragma once

#include <cstdint>
#include <memory>

#include "synth/device.h"
#include "synth/dsp.h"
#include "synth/super_synth_parameters.h"

namespace korvo {

constexpr int kMaxUnison = 32;

// One voice's state and its parameter copies (converted once per row).
struct SuperSynthVoice {
    Envelope amplitude, filter;  // both start released and finished
    float lfoPhase = 0.0f;       // radians
    float lfoRate = 0.0f;        // radians per frame

    int unison = 1;           // U, 1 ... 32
    int waveform[3] = {};     // waveFunction index 0 ... 5
    float oscLevel[3] = {};   // 0 ... 1
    int transpose[3] = {};    // semitones
    float detune = 0.0f;      // cycles per frame across the unison
    int filterType = 0;       // 0 bypass, 1 ... 6 biquad types
    float baseCutoff = 0.0f;  // Hz
    float q = 0.0f;
    float envelopeDepth = 0.0f;    // Hz
    float lfoDepth = 0.0f;         // Hz
    std::int32_t glideFrames = 0;  // 0: no glide
    float blend = 0.0f;            // 0 alternate hard left/right ... 1 centred

    double phase[3][kMaxUnison] = {};  // cycles, never wrapped
    float increment[3] = {};           // cycles per frame
    double glideDelta[3] = {};         // per-frame change of each increment
    std::int32_t glideCountdown = 0;
    bool done = true;
    Biquad left, right;
    // What the filters were last designed for (type 0: not yet).
    float designedCutoff = 0.0f, designedQ = 0.0f;
    int designedType = 0;

    void updateFromParameters(const std::uint8_t* p);
    void noteOn(std::uint8_t note);
    void noteOff();
};

// Renders one voice, adding into `out`; the device's renderer (optimised)
// and the plain reference the tests compare it with share this signature.
using SuperSynthVoiceRenderer = void (*)(SuperSynthVoice& voice, float* out, int frames,
                                         float level, SynthContext& context);

// Its parameter bytes are listed in synth/super_synth_parameters.h.
class SuperSynth final : public PatternDevice, private VoiceControl {
public:
    SuperSynth(const ChannelRecord& record, SynthContext& context);

    bool render(float* buffer, int frames, float level) override;
    // Only the noise waveform draws from the shared generator.
    bool drawsFromContext() const override;

    int voiceCount() const { return 2 * notes_.count; }
    SuperSynthVoice& voice(int i) { return voices_[i]; }
    void setVoiceRenderer(SuperSynthVoiceRenderer renderer) { renderer_ = renderer; }

protected:
    void onRow(const std::uint8_t* row) override;

private:
    void voiceNoteOn(int voice, std::uint8_t note) override { voices_[voice].noteOn(note); }
    void voiceNoteOff(int voice) override { voices_[voice].noteOff(); }
    bool voiceIdle(int voice) override { return voices_[voice].done; }

    SynthContext& context_;
    NoteColumns notes_;
    ToggleDispatch dispatch_;
    SuperSynthVoice voices_[kMaxVoices];
    SuperSynthVoiceRenderer renderer_;
};

// The filter cutoff limited to 10 ... 22,000 Hz; both limits test for the
// value not lying inside, so NaN becomes 22,000.
inline float limitSuperSynthCutoff(float cutoff)
{
    if (!(cutoff < 22000.0f)) cutoff = 22000.0f;
    if (!(cutoff > 10.0f)) cutoff = 10.0f;
    return cutoff;
}

// The optimised voice renderer the device uses.
void renderSuperSynthVoice(SuperSynthVoice& voice, float* out, int frames, float level,
                           SynthContext& context);

std::unique_ptr<Device> makeSuperSynth(const ChannelRecord& record, SynthContext& context);

}  // namespace korvo
