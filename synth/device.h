// The device framework: the interface every instrument and effect implements
// for the mixer, the generic consumption of pattern rows (the 255 rule), the
// pending note bytes of voice columns, and the two ways of handing notes to
// the two voices of a column (toggle and activity dispatch).
#pragma once

#include <cstdint>

#include "synth/song_format.h"

namespace korvo {

class Device {
public:
    virtual ~Device() = default;
    // Consumes the next pattern row; nothing happens once every row is consumed.
    virtual void nextRow() = 0;
    // Renders `frames` interleaved stereo frames into `buffer`: an instrument
    // overwrites it, an effect processes it in place. `level` is 1.0 from the
    // mixer. Returns whether the buffer holds output to pass on.
    virtual bool render(float* buffer, int frames, float level) = 0;
    // Whether the next render may draw from the synthesizer's shared
    // generator or noise cursor (SynthContext). When channels render at the
    // same time, the renders that may draw keep the song's processing order
    // among themselves; a device that never draws says so and renders
    // alongside them. Asked before each block.
    virtual bool drawsFromContext() const { return true; }
};

constexpr int kMaxParameters = 32;

// Base of every device that reads a pattern: keeps the record, the count of
// rows consumed and the parameter bytes P0 ... P(F-1) (all 0 until a row sets
// them; constructors may preset some).
class PatternDevice : public Device {
public:
    explicit PatternDevice(const ChannelRecord& record);

    // Takes the next row, applies its parameter bytes (255 keeps a value),
    // then hands the whole row to onRow.
    void nextRow() override;

    const ChannelRecord& record() const { return record_; }
    int rowsConsumed() const { return rowsConsumed_; }
    std::uint8_t parameter(int j) const { return params_[j]; }

protected:
    // Called after the parameters of `row` (record().rowBytes bytes) are
    // applied. Polyphonic devices read their note columns here.
    virtual void onRow(const std::uint8_t* row) { (void)row; }

    std::uint8_t params_[kMaxParameters] = {};

private:
    const ChannelRecord& record_;
    int rowsConsumed_ = 0;
};

// The pending note of each voice column: the last nonzero note byte not yet
// acted on. A note byte holds the octave in its high nibble and the semitone
// 1-12 in its low nibble; 255 is note off, 0 nothing.
struct NoteColumns {
    std::uint8_t pending[kMaxVoiceColumns] = {};
    int count = 0;

    // Copies every nonzero byte of `notes` (one byte per column) into pending.
    void collect(const std::uint8_t* notes)
    {
        for (int c = 0; c < count; ++c)
            if (notes[c] != 0) pending[c] = notes[c];
    }
};

constexpr std::uint8_t kNoteOff = 255;

// What a dispatch scheme does to a device's voices. Column c owns voices
// 2c (A) and 2c + 1 (B).
class VoiceControl {
public:
    virtual ~VoiceControl() = default;
    virtual void voiceNoteOn(int voice, std::uint8_t note) = 0;
    virtual void voiceNoteOff(int voice) = 0;
    // Toggle scheme: whether a voice is silent (note off is then not sent).
    virtual bool voiceIdle(int voice)
    {
        (void)voice;
        return false;
    }
    // Activity scheme: let a voice ring out because its partner takes the
    // next note. Defaults to a note off.
    virtual void voiceLetRingOut(int voice) { voiceNoteOff(voice); }
};

// Toggle dispatch: each column alternates its two voices, so a note rings out
// on one while the next starts on the other. Note off (255) stays pending and
// is sent again at every row until a note on replaces it.
class ToggleDispatch {
public:
    std::uint8_t toggle[kMaxVoiceColumns] = {};

    // With `legato` a note on goes to voice 2c + toggle itself, with no note
    // off and no toggle change (a gliding synthesizer).
    void dispatch(NoteColumns& notes, VoiceControl& voices, bool legato = false);
};

// Activity dispatch: voices report whether they still sound (`active`, which
// the device refreshes after rendering them); a new note goes to the free
// voice of the pair and lets the other ring out.
class ActivityDispatch {
public:
    bool active[kMaxVoices] = {};

    void dispatch(NoteColumns& notes, VoiceControl& voices);
};

}  // namespace korvo
