// The MIDI import's map files (see midi_import.h and LANGUAGE.md).
#include <sstream>

#include "song/midi_import.h"
#include "song/midi_import_parts.h"
#include "song/user_text.h"
#include "song/vocabulary.h"

namespace korvo::song {

namespace midi {

// Reads map files into a MidiMap, with isMelodicType naming the four types that take melodic
// notes. Each line is split into whitespace words, and a word starting with '#' ends the line. The
// first word chooses melodic, channel or drum. Device statements go through parseDevice, which
// checks the type against the vocabulary, sets its default voices and checks every PARAMETER=VALUE
// word while keeping the word as written. Statements change the caller's map in file order, so
// later lines replace earlier ones. Parsing stops at the first bad line, and the lines before it
// have already been applied.
bool isMelodicType(std::string_view type)
{
    return type == "SuperSynth" || type == "WaveSynth" || type == "BlitSynth" ||
           type == "MonoSynth";
}

}  // namespace midi

namespace {

using midi::isMelodicType;

std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) {
        // Only a word that begins with '#' starts a comment; "x#y" stays one word.
        if (w[0] == '#') break;
        out.push_back(w);
    }
    return out;
}

// TYPE [voices N] [P=V ...] from words[at]; false with `error`.
bool parseDevice(const std::vector<std::string>& w, std::size_t at, MidiDevice& device,
                 std::string& error)
{
    if (at >= w.size()) {
        error = "expected a device type";
        return false;
    }
    const int type = deviceTypeByName(w[at]);
    if (type < 0 || !(isMelodicType(w[at]) || w[at] == "DrumSynth")) {
        error = "'" + shownText(w[at]) +
                "' cannot play imported notes (SuperSynth, WaveSynth, BlitSynth, MonoSynth or "
                "DrumSynth)";
        return false;
    }
    // The device is reset before its options are read, so a repeated statement does not keep
    // voices or settings from an earlier one.
    device = MidiDevice{};
    device.type = w[at];
    // Polyphonic melodic types default to 8 voice columns; MonoSynth and DrumSynth get 0.
    device.voices = isMelodicType(device.type) && device.type != "MonoSynth" ? 8 : 0;
    for (std::size_t i = at + 1; i < w.size(); ++i) {
        if (w[i] == "voices") {
            long long n = 0;
            if (device.type == "MonoSynth" || device.type == "DrumSynth") {
                error = device.type + " has no voice columns";
                return false;
            }
            if (i + 1 >= w.size() || !parseInteger(w[i + 1], n) || n < 1 || n > 10) {
                error = "voices needs a number 1-10";
                return false;
            }
            device.voices = static_cast<int>(n);
            // Skips the number word; a later "voices" word replaces this count.
            ++i;
            continue;
        }
        const std::size_t eq = w[i].find('=');
        if (eq == std::string::npos) {
            error = "expected voices N or PARAMETER=VALUE, not '" + shownText(w[i]) + "'";
            return false;
        }
        const std::string name = w[i].substr(0, eq);
        const int index = findParameter(type, name);
        if (index < 0) {
            error = device.type + " has no parameter '" + shownText(name) +
                    "' (it has: " + parameterList(type) + ")";
            return false;
        }
        int byte = 0;
        std::string why;
        // The parsed byte is used only as a check and then dropped; the settings list keeps the
        // original "P=V" word.
        if (!parseValue(vocabulary(type).parameters[index].kind, w[i].substr(eq + 1), byte, why)) {
            error = name + ": " + why;
            return false;
        }
        device.settings.push_back(w[i]);
    }
    return true;
}

}  // namespace

MidiMap defaultMidiMap()
{
    MidiMap map;
    map.melodic.type = "SuperSynth";
    map.melodic.voices = 8;
    map.drums.type = "DrumSynth";
    for (int n : {35, 36}) map.drumParts[n] = "kick";
    for (int n : {37, 38, 39, 40}) map.drumParts[n] = "snare";
    for (int n : {42, 44, 46, 49, 51, 52, 53, 55, 57, 59}) map.drumParts[n] = "hat";
    return map;
}

bool parseMidiMap(std::string_view text, const std::string& name, MidiMap& map, std::string& error)
{
    text = skipByteOrderMark(text);
    int lineNumber = 0;
    std::size_t start = 0;
    // Using <= reads a last line that has no newline. A trailing newline yields an empty final
    // line, which is skipped. Example: "a\nb" (size 3) reads "a" at 0, then "b" from 2 to 3; start
    // becomes 4 and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::vector<std::string> w = words(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (w.empty()) continue;
        const std::string at = name + ":" + std::to_string(lineNumber) + ": ";
        std::string why;
        long long n = 0;
        if (w[0] == "melodic") {
            if (!parseDevice(w, 1, map.melodic, why)) {
                error = at + why;
                return false;
            }
            // This check comes after parseDevice because parseDevice also accepts DrumSynth.
            if (!isMelodicType(map.melodic.type)) {
                error = at + "melodic channels need a melodic device, not " + map.melodic.type;
                return false;
            }
        } else if (w[0] == "channel") {
            if (w.size() < 2 || !parseInteger(w[1], n) || n < 1 || n > 16) {
                error = at + "channel needs a MIDI channel 1-16";
                return false;
            }
            // MIDI channels 1-16 map to indexes 0-15, so "channel 10" fills channels[9].
            if (!parseDevice(w, 2, map.channels[static_cast<std::size_t>(n - 1)], why)) {
                error = at + why;
                return false;
            }
        } else if (w[0] == "drum") {
            if (w.size() != 3 || !parseInteger(w[1], n) || n < 0 || n > 127) {
                error = at + "expected drum NOTE PART with NOTE 0-127";
                return false;
            }
            if (w[2] == "none") {
                // "none" removes the note's part, so that drum note no longer has one.
                map.drumParts.erase(static_cast<int>(n));
            } else if (w[2] == "kick" || w[2] == "snare" || w[2] == "hat") {
                map.drumParts[static_cast<int>(n)] = w[2];
            } else {
                error = at + "'" + shownText(w[2]) + "' is not a drum part (kick, snare, hat, none)";
                return false;
            }
        } else {
            error = at + "unknown statement '" + shownText(w[0]) +
                    "' (melodic, channel or drum)";
            return false;
        }
    }
    return true;
}

}  // namespace korvo::song
