// Offline rendering for the song tools: plays a song from its first row for
// its stored length through the player's sequencer and 16-bit conversion, and
// lets the caller look at every block: the 16-bit mix and, in the sequencer's
// channel buffers, what each channel put out. `renderSongFiles` writes the
// mix and, on request, one stem per channel; the mix checks use the same
// road.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "synth/sequencer.h"
#include "song/song_compiler.h"

namespace korvo::song {

// Called after each block; `mix` and `pcm` hold 2 * frames samples.
// Returning false stops the render.
using BlockObserver = std::function<bool(const Sequencer& sequencer, const float* mix,
                                         const std::int16_t* pcm, int frames)>;

struct RenderTotals {
    std::int64_t frames = 0;
    std::int64_t clampedSamples = 0;  // changed by more than truncation in the 16-bit conversion
    int peak = 0;                     // largest |16-bit sample|
    double seconds = 0.0;             // wall-clock time
    std::vector<std::string> notes;   // the parser's notes about the image, one line each
    bool outputIsInput = false;       // refused: the mix or a stem is one of the inputs
};

RenderTotals renderSong(Sequencer& sequencer, const BlockObserver& observer);

struct MixReport;

struct RenderOptions {
    std::string wavPath;
    std::vector<SectionMark> sections;      // for the report
    std::string stemDirectory;              // empty: no stems
    std::vector<std::string> channelNames;  // for stem file names, by channel 1, 2, ...
    std::vector<JobInput> inputs;           // the files the render reads: none is written
};

// Parses `image` with the built-in devices (the sample sources must be
// installed) and writes the 16-bit stereo mix to options.wavPath; with a stem
// directory also DIR/NN-NAME.wav per channel: its output as 32-bit float
// stereo, silent where it did not play. With `report` the mix is measured
// (see mix_analysis.h). False with a one-line `error`.
//
// Before anything is written the render is refused when the mix or a stem is
// one of options.inputs (totals.outputIsInput is set), a stem is the mix, or
// the stem directory holds a file named like a stem (two or more digits, '-',
// a name, ".wav") that this render does not make: a stem of an earlier render
// whose channel was renamed or removed would misdescribe the mix, and it is
// not deleted, as it may be the user's own file.
bool renderSongFiles(std::span<const std::uint8_t> image, const RenderOptions& options,
                     RenderTotals& totals, std::string& error, MixReport* report = nullptr);

}  // namespace korvo::song
