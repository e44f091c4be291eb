// The song compiler: turns the text song language into a song image. The
// text names channels and their device types, sets parameters by name, writes
// notes as note names in rows of patterns that are placed, repeated and
// transposed, routes channels by name and refers to samples by name (in the
// project's sound bank) or by file; the compiler resolves all of it into the
// bytes the song parser reads, through the song writer. Compiling the same
// text with the same bank gives the same bytes.
//
// The language is described in song/LANGUAGE.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "synth/song_format.h"

namespace korvo {
class GsmCodec;
}

namespace korvo::song {

// A message about a place in the source: "file:line:column: error: text".
struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
    bool warning = false;

    std::string text() const;
};

// A named section of the song (`section ROW "NAME"`): not stored in the
// image, used by reports.
struct SectionMark {
    int row = 0;
    std::string name;
};

struct CompileOptions {
    // The sound bank that bank samples are looked up in (opened on first use).
    std::string bankPath;
    // Encodes GSM samples; without one, a GSM sample is an error.
    GsmCodec* gsm = nullptr;
    // Sample files are read relative to this folder (default: the source
    // file's folder).
    std::string baseDirectory;
    // The largest image the compiler makes; a song that would be larger is
    // refused before its patterns are expanded. Tests lower it.
    std::uint64_t maxImageBytes = kMaxSongImageBytes;
};

struct CompileResult {
    bool ok = false;
    std::vector<std::uint8_t> image;
    std::vector<Diagnostic> diagnostics;    // errors and warnings, in source order
    std::vector<std::string> bankSamples;   // every bank sample name the song uses
    std::vector<std::string> channelNames;  // channels 1, 2, ... as the source names them
    std::vector<SectionMark> sections;      // in row order
    // Every file read, in name order: sample files (also missing ones), the
    // bank if used, and the song text itself when compileSongFile read it.
    std::vector<std::string> inputFiles;

    std::string errorText() const;  // all diagnostics, one per line
};

// The largest song text the tools read: room for the `dump --data` listing of
// the largest song image (about 2.2 characters per byte of sample data).
constexpr std::uint64_t kMaxSongTextBytes = 256ull << 20;

// Reads the song image or song text at `path` (a regular file): an image,
// told by its magic, of at most kMaxSongImageBytes (the song format's limit),
// text of at most kMaxSongTextBytes. False with a one-line `error` that says
// which of the two the file is.
bool readSongFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

CompileResult compileSong(std::string_view source, const std::string& fileName,
                          const CompileOptions& options);
// Reads `path` (a regular file of at most kMaxSongTextBytes) and compiles it;
// a file that cannot be read is one error.
CompileResult compileSongFile(const std::string& path, const CompileOptions& options);

}  // namespace korvo::song
