#include "show/job_song.h"

#include <span>
#include <string_view>

#include "platform/platform_samples.h"
#include "platform/file_io.h"
#include "show/built_in_song/built_in_song.h"
#include "synth/song_format.h"
#include "synth/song_parser.h"
#include "song/song_compiler.h"
#include "song/user_text.h"

namespace korvo {

SongInput prepareSong(const std::string& songPath, const std::string& soundBankPath,
                      const std::string& output)
{
    SongInput song;
    const std::string name = songPath.empty() ? "the built-in song" : songPath;
    std::string error;
    if (songPath.empty()) {
        const std::span<const std::uint8_t> builtIn = builtInSong();
        song.image.assign(builtIn.begin(), builtIn.end());
    } else if (!song::readSongFile(songPath, song.image, error)) {
        song.messages = "korvo: " + error + "\n";
        return song;
    }
    if (song.image.empty()) {
        song.messages =
            "korvo: " + name + ": the file is empty (neither a song image nor song text)\n";
        return song;
    }
    if (!isSongImage(song.image)) {
        // A MIDI file, a picture or the sound bank would bury the reason
        // under the compiler's errors on its bytes.
        if (!song::looksLikeText(song.image)) {
            song.messages = "korvo: " + name + ": not a song image or song text (binary data)\n";
            return song;
        }
        song::CompileOptions options;
        options.bankPath = korvo::soundBankPath(soundBankPath);
        options.gsm = &platformGsmCodec();
        const std::string_view text(reinterpret_cast<const char*>(song.image.data()),
                                    song.image.size());
        song::CompileResult compiled = song::compileSong(text, songPath, options);
        song.messages = compiled.errorText();
        if (!compiled.ok) return song;
        std::vector<JobInput> read;
        for (const std::string& file : compiled.inputFiles)
            read.push_back({"a file the song reads", file});
        if (!checkOutputIsNoInput(read, output, error)) {
            song.messages += "korvo: " + error + "\n";
            return song;
        }
        song.image = std::move(compiled.image);
    }
    SongParseResult parsed = parseSong(song.image);
    if (!parsed.sequencer) {
        song.messages += "korvo: " + name + ": " + parsed.error + "\n";
        return song;
    }
    for (const std::string& note : parsed.notes) song.messages += "korvo: " + note + "\n";
    song.sequencer = std::move(parsed.sequencer);
    song.ok = true;
    return song;
}

}  // namespace korvo
