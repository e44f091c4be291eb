// The song parser: reads a song image (magic "MVM", tempo, channels, routes,
// tempo track and one record per channel) and builds the sequencer with one
// device per channel. Every read is bounded by the image; a malformed or
// inconsistent image is refused with one line naming the channel and the byte
// offset where it goes wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "synth/device_factory.h"
#include "synth/sequencer.h"

namespace korvo {

struct SongParseResult {
    std::unique_ptr<Sequencer> sequencer;  // null when the image is refused
    std::string error;                     // one line, set when refused
};

// Parses `image` (copied; the caller may free it afterwards) and builds each
// channel's device with `devices`. Channel buffers hold 2 * maxBlockFrames
// frames (maxBlockFrames is limited to 1 ... kMaxBlockFrames).
SongParseResult parseSong(std::span<const std::uint8_t> image,
                          const DeviceFactory& devices = builtinDevices(),
                          int maxBlockFrames = kMaxBlockFrames);

}  // namespace korvo
