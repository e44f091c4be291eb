// The song disassembler: lists a song image in the song language: header,
// tempo track, each channel with its device type, voices, active range and
// stored rows, its sample references, every row that sets a parameter or
// holds a note, then the routes and the processing order. Channels are named
// c1, c2, ... (unless the caller has their source names) and drum slots
// s0 ... s9, since an image keeps no names. With
// the sample data included the listing compiles back to the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "synth/device_factory.h"

namespace korvo::song {

// A device of every type that plays nothing: for reading an image's records
// with the song parser without rendering it.
const DeviceFactory& inertDevices();

struct ListingOptions {
    bool sampleData = false;  // list embedded sample data as hex lines
    // Names of channels 1, 2, ... (from the source the image was compiled
    // from); channels without one are named c1, c2, ...
    std::vector<std::string> channelNames;
};

// Reads `image` with the song parser; false with the parser's one-line
// verdict in `error` when it refuses the image.
bool listSong(std::span<const std::uint8_t> image, const ListingOptions& options,
              std::string& listing, std::string& error);

}  // namespace korvo::song
