// import-midi with the MIDI file reader of midi_import.h (see import_midi_command.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_io.h"
#include "tools/import_midi_command.h"
#include "song/midi_import.h"
#include "song/user_text.h"

namespace korvo::song {

int runImportMidi(const ImportMidiJob& job)
{
    // As `new`, never over an existing file (an edited import is the user's song).
    const std::u8string name(job.output.begin(), job.output.end());
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::path(name), ignored)) {
        std::fprintf(stderr,
                     "korvo-song: %s exists; import-midi writes only a file that does not\n",
                     job.output.c_str());
        return 1;
    }
    OutputFile out;
    std::string error;
    if (!out.open(job.output, error)) {
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::uint8_t> bytes;
    if (!readRegularFile(job.input, 64ull << 20, "MIDI file", bytes, error)) {
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return 2;
    }
    MidiImportOptions options;
    options.rowsPerBeat = job.rowsPerBeat;
    const std::size_t slash = job.input.rfind('/');
    options.sourceName = slash == std::string::npos ? job.input : job.input.substr(slash + 1);
    if (!job.map.empty()) {
        std::vector<std::uint8_t> map;
        if (!readRegularFile(job.map, 1u << 20, "map", map, error) ||
            !parseMidiMap(std::string_view(reinterpret_cast<const char*>(map.data()), map.size()),
                          job.map, options.map, error)) {
            std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
            return 2;
        }
    }
    MidiImportResult result;
    if (!importMidi(bytes, options, result, error)) {
        std::fprintf(stderr, "korvo-song: %s: %s\n", job.input.c_str(), error.c_str());
        return 2;
    }
    for (const std::string& line : result.reports)
        std::fprintf(stderr, "korvo-song: %s: %s\n", job.input.c_str(), line.c_str());
    if (std::fwrite(result.text.data(), 1, result.text.size(), out.stream()) !=
            result.text.size() ||
        !out.commit(error)) {
        if (error.empty()) error = "cannot write " + job.output + ": " + std::strerror(errno);
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "korvo-song: wrote %s: %s, %s, %s at %d BPM\n", job.output.c_str(),
                 counted(result.channels, "channel").c_str(), counted(result.notes, "note").c_str(),
                 counted(result.rows, "row").c_str(), result.tempo);
    return 0;
}

}  // namespace korvo::song
