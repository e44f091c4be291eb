// Generic row consumption and the two note-dispatch schemes (see device.h).
#include "synth/device.h"

namespace korvo {

PatternDevice::PatternDevice(const ChannelRecord& record) : record_(record) {}

// Each call consumes one row; once all `rowCount` rows are read, the parameters keep their last
// values. A byte of 255 leaves its parameter unchanged. `onRow` sees the raw row after the
// parameters are updated.
void PatternDevice::nextRow()
{
    if (rowsConsumed_ >= record_.rowCount) return;
    const std::uint8_t* row = record_.row(rowsConsumed_++);
    int count = record_.parameterCount < kMaxParameters ? record_.parameterCount : kMaxParameters;
    for (int j = 0; j < count; ++j)
        if (row[j] != 255) params_[j] = row[j];
    onRow(row);
}

// Column c owns voices 2c and 2c + 1, and `toggle[c]` picks the current one. Without legato, the
// note releases the current voice and starts the other, so the old release overlaps the new note.
// With legato, the current voice is retriggered. A note of 0 means nothing to play.
void ToggleDispatch::dispatch(NoteColumns& notes, VoiceControl& voices, bool legato)
{
    for (int c = 0; c < notes.count; ++c) {
        std::uint8_t note = notes.pending[c];
        int a = 2 * c;
        if (note == kNoteOff) {
            if (!voices.voiceIdle(a)) voices.voiceNoteOff(a);
            if (!voices.voiceIdle(a + 1)) voices.voiceNoteOff(a + 1);
        } else if (note != 0) {
            if (legato) {
                voices.voiceNoteOn(a + toggle[c], note);
            } else {
                voices.voiceNoteOff(a + toggle[c]);
                voices.voiceNoteOn(a + 1 - toggle[c], note);
                toggle[c] = static_cast<std::uint8_t>(1 - toggle[c]);
            }
            notes.pending[c] = 0;
        }
    }
}

// The voice pair is chosen from this object's own `active` flags rather than the voices' state. If
// `a` is active, `a` rings out and `b` starts. If neither is active, `a` starts. If only `b` is
// active, `a` starts and `b` rings out.
void ActivityDispatch::dispatch(NoteColumns& notes, VoiceControl& voices)
{
    for (int c = 0; c < notes.count; ++c) {
        std::uint8_t note = notes.pending[c];
        int a = 2 * c, b = a + 1;
        if (note == kNoteOff) {
            if (active[a]) voices.voiceNoteOff(a);
            if (active[b]) voices.voiceNoteOff(b);
        } else if (note != 0) {
            if (active[a]) {
                voices.voiceLetRingOut(a);
                voices.voiceNoteOn(b, note);
                active[b] = true;
            } else if (!active[b]) {
                voices.voiceNoteOn(a, note);
                active[a] = true;
            } else {
                voices.voiceNoteOn(a, note);
                voices.voiceLetRingOut(b);
                active[a] = true;
            }
            notes.pending[c] = 0;
        }
    }
}

}  // namespace korvo
