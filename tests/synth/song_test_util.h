// Helpers for tests that build songs with the song writer.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synth/song_parser.h"
#include "synth/song_writer.h"

namespace korvo::testing {

inline std::vector<std::uint8_t> buildImage(const SongWriter& writer)
{
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(writer.build(image, error)) << error;
    return image;
}

// A device channel of `type` with `rows` given as row-major byte lists.
inline ChannelSpec channelOf(std::uint8_t type, std::vector<std::vector<std::uint8_t>> rows = {},
                             std::uint8_t voices = 0, std::uint16_t first = 0,
                             std::uint16_t last = 65535)
{
    ChannelSpec c;
    c.type = type;
    c.voiceColumns = voices;
    c.firstRow = first;
    c.lastRow = last;
    c.rows = std::move(rows);
    return c;
}

}  // namespace korvo::testing
