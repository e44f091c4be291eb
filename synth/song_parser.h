// The song parser: reads a song image (magic "MVM", tempo, channels, routes,
// tempo track and one record per channel) and builds the sequencer with one
// device per channel. Every read is bounded by the image; a malformed or
// inconsistent image is refused with one line naming the channel and the byte
// offset where it goes wrong. Two inconsistencies the player can play through
// are accepted with a note instead: bytes after the last record (ignored) and
// a GSM sample count beyond what its data can yield (the rest is silence).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "synth/device_factory.h"
#include "synth/sequencer.h"

namespace korvo {

struct SongParseResult {
    std::unique_ptr<Sequencer> sequencer;  // null when the image is refused
    std::string error;                     // one line, set when refused
    // One line each, about what an accepted image holds that the player
    // passes over or fills in; the program shows them to the user.
    std::vector<std::string> notes;
};

// The most samples, over the whole song, that GSM sample counts may claim
// beyond what their data can yield: that silence is allocated like the rest of
// the sample, so an image is refused when it claims more (about six minutes).
constexpr std::int64_t kMaxClaimedSilence = std::int64_t{1} << 24;

// Parses `image` (copied; the caller may free it afterwards) and builds each
// channel's device with `devices`. Channel buffers hold 2 * maxBlockFrames
// frames (maxBlockFrames is limited to 1 ... kMaxBlockFrames).
SongParseResult parseSong(std::span<const std::uint8_t> image,
                          const DeviceFactory& devices = builtinDevices(),
                          int maxBlockFrames = kMaxBlockFrames);

}  // namespace korvo
