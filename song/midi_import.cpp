// Standard MIDI File import (see midi_import.h): the importer, which lists
// the checked file's events through libsmf and writes the song text. The file
// checker is midi_file_check.cpp, the map parser midi_map.cpp.
#include "song/midi_import.h"

#include <smf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <sstream>

#include "song/midi_import_parts.h"
#include "synth/sequencer.h"
#include "song/song_compiler.h"
#include "song/user_text.h"
#include "song/vocabulary.h"

namespace korvo::song {

namespace {

using midi::CheckedFile;
using midi::checkFile;
using midi::isMelodicType;

// Lines of one kind of report before the rest are only counted.
constexpr int kReportLines = 12;

const char* const kPitchNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// "E5 (MIDI 76)": the scientific pitch name of a MIDI note.
std::string midiName(int pitch)
{
    // Pitch 76 gives "E" and octave 76 / 12 - 1 = 5, so "E5 (MIDI 76)". MIDI 0 is C-1.
    return std::string(kPitchNames[pitch % 12]) + std::to_string(pitch / 12 - 1) + " (MIDI " +
           std::to_string(pitch) + ")";
}

// The patch every imported channel of a type starts from: one plain voice at
// the note's pitch, a quick attack, the sustain level held until the note's
// note-off (the longest hold these synthesizers have) and a short release,
// so the notes and their lengths are what is heard.
const char* neutralPatch(std::string_view type)
{
    // Any type not named here falls through to the drum patch at the end.
    if (type == "SuperSynth")
        return "unison=1 osc1-wave=sine osc1-level=200 osc1-transpose=0 osc2-wave=saw "
               "osc2-level=40 osc2-transpose=0 osc3-wave=none osc3-transpose=0 filter=lowpass "
               "cutoff=150 resonance=10 fenv-depth=128 lfo-depth=128 attack=1 decay=40 "
               "sustain=180 hold=254 release=15 stereo=254";
    if (type == "WaveSynth")
        return "fine=0 wave1=triangle level1=200 detune=0 attack=1 decay=40 sustain=180 "
               "hold=254 release=15";
    if (type == "BlitSynth")
        return "fine=0 detune=0 attack=1 decay=40 sustain=180 hold=254 release=15";
    if (type == "MonoSynth")
        return "wave1=saw level1=180 filter=lowpass cutoff=40 resonance=20";
    // DrumSynth: a kick, a snare and a closed hi-hat.
    return "kick-sweep=37 kick-pitch=5 kick-pitch-time=22 kick-pitch-shape=200 kick-time=75 "
           "kick-shape=90 snare-pitch=18 snare-tone=70 snare-pitch-time=12 "
           "snare-pitch-shape=100 snare-time=55 snare-shape=150 hat-time=9 hat-shape=210";
}

// How long a note of `device` (its neutral patch and the map's settings)
// sounds at most before its release starts by itself: attack, decay and hold.
// 0 for devices that hold a note until its note-off.
double longestHeldNote(const MidiDevice& device)
{
    if (device.type != "SuperSynth" && device.type != "WaveSynth" && device.type != "BlitSynth")
        return 0.0;
    const int type = deviceTypeByName(device.type);
    // The neutral patch is parsed first and the map's settings after it, so a map value replaces
    // the patch's value in `bytes`. Values that fail to parse, or that give 255, are skipped.
    std::map<std::string, int> bytes;
    std::istringstream patch(neutralPatch(device.type));
    std::vector<std::string> settings{std::istream_iterator<std::string>(patch), {}};
    settings.insert(settings.end(), device.settings.begin(), device.settings.end());
    for (const std::string& s : settings) {
        const std::size_t eq = s.find('=');
        const int index = findParameter(type, s.substr(0, eq));
        int byte = 0;
        std::string why;
        if (index >= 0 &&
            parseValue(vocabulary(type).parameters[index].kind, s.substr(eq + 1), byte, why) &&
            byte != 255)
            bytes[s.substr(0, eq)] = byte;
    }
    // Missing keys read as 0. Attack and decay add hundredths of a second and hold adds tenths.
    // For example, bytes of 1, 40 and 254 give 0.41 + 25.4 = 25.81 s.
    return (bytes["attack"] + bytes["decay"]) * 0.01 + bytes["hold"] * 0.1;
}


// libsmf reports through GLib's log; while it reads, the first message is
// kept (for the one-line error) and nothing is printed.
class LibraryMessages {
public:
    // Installs keep with this object as its user data and remembers the handler it replaced, which
    // the destructor puts back. Copying is deleted because the handler holds `this`.
    LibraryMessages() { previous_ = g_log_set_default_handler(&LibraryMessages::keep, this); }
    ~LibraryMessages() { g_log_set_default_handler(previous_, nullptr); }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;
    const std::string& first() const { return first_; }

private:
    static void keep(const gchar*, GLogLevelFlags, const gchar* message, gpointer self)
    {
        auto* m = static_cast<LibraryMessages*>(self);
        // Only the first non-null message is kept; later ones are dropped and nothing is printed.
        if (m->first_.empty() && message != nullptr) m->first_ = message;
    }
    GLogFunc previous_ = nullptr;
    std::string first_;
};

struct SmfDeleter {
    // Lets unique_ptr free libsmf's smf_t through smf_delete.
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// ---- the song -------------------------------------------------------------------

struct Note {
    // track is libsmf's 1-based track number. channel is 0-15, and pitch and velocity are 0-127,
    // as masked in readEvents.
    int track = 0, channel = 0, pitch = 0, velocity = 0;
    // end stays -1 while the note sounds; readEvents sets every end before it returns.
    std::int64_t start = 0, end = -1;  // pulses
};

// A tempo in force from `pulse` onwards. readEvents fills in `seconds` by summing the spans before
// it.
struct TempoChange {
    std::int64_t pulse;
    double secondsPerPulse;
    double seconds = 0.0;  // the time at `pulse`
};
// A time signature from `pulse` onwards. The denominator is stored as the note value (4 for
// quarters), not its power of two.
struct Signature {
    std::int64_t pulse;
    int numerator, denominator;
};

// The base letters of the accented Latin letters U+00C0-U+017F in lower
// case; "" for the two signs among them (multiplication and division).
std::string latinBase(char32_t cp)
{
    // Indexed by cp - 0xC0 for U+00C0-U+00FF.
    static constexpr const char* kLatin1[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};
    // U+0100-U+017F, one letter each but for the ligatures IJ and OE.
    static constexpr char kExtendedA[] =
        "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii..jjkkklllllll"
        "lllnnnnnnnnnoooooo..rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
    // The two ligatures are tested before the U+0100 table, because each of its entries holds a
    // single character.
    if (cp >= 0xC0 && cp <= 0xFF) return kLatin1[cp - 0xC0];
    if (cp == 0x132 || cp == 0x133) return "ij";
    if (cp == 0x152 || cp == 0x153) return "oe";
    if (cp >= 0x100 && cp <= 0x17F) return std::string(1, kExtendedA[cp - 0x100]);
    // Anything else, ASCII included, gives "", which asciiName turns into a separator.
    return {};
}

// A channel name from a track name: the song language names channels in
// ASCII letters, digits, '-' and '_', so letters and digits are kept in lower
// case, accented Latin letters become their base letters and every other
// run of characters (spaces, signs, other scripts, invalid bytes) one '-'.
std::string asciiName(std::string_view track)
{
    // For example, "Bass & Lead 2" gives "bass-lead-2", and a name made only of signs gives "".
    std::string name;
    for (std::size_t at = 0; at < track.size();) {
        char32_t cp = 0;
        // decodeUtf8 returns the number of bytes it used, or 0 for an invalid sequence, which is
        // then skipped one byte at a time.
        const std::size_t n = decodeUtf8(track.substr(at), cp);
        at += n == 0 ? 1 : n;
        std::string letters;
        if (n != 0 && cp < 0x80 && std::isalnum(static_cast<int>(cp)))
            letters = static_cast<char>(std::tolower(static_cast<int>(cp)));
        else if (n != 0)
            letters = latinBase(cp);
        // A '-' is added only after some letter and never twice in a row. The name therefore never
        // starts with '-', and the loop below drops a trailing one.
        if (!letters.empty())
            name += letters;
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name;
}

// Counts a kind of report and keeps its first lines.
class Reports {
public:
    // Appends to the caller's vector, which must outlive this object.
    explicit Reports(std::vector<std::string>& lines) : lines_(lines) {}
    // With 15 lines of one kind, the first 12 are stored and finish later adds one line counting
    // the other 3.
    void add(const std::string& kind, const std::string& line)
    {
        if (++counts_[kind] <= kReportLines) lines_.push_back(line);
    }
    // Call this once, after the last add. The summaries follow in the map's alphabetical order of
    // kinds.
    void finish()
    {
        for (const auto& [kind, count] : counts_)
            if (count > kReportLines)
                lines_.push_back("... and " + counted(count - kReportLines, "more line") +
                                 " of " + kind);
    }

private:
    std::vector<std::string>& lines_;
    std::map<std::string, int> counts_;
};

// Turns the parsed events into song text. run calls readEvents, then writeTempo, then writeChannel
// for each track and channel. All of them fill result_, and reports_ writes into result_.reports.
class Importer {
public:
    Importer(const CheckedFile& file, smf_t* smf, const MidiImportOptions& options,
             MidiImportResult& result)
        : file_(file), smf_(smf), options_(options), result_(result), reports_(result.reports)
    {
    }

    bool run(std::string& error);

private:
    double rowOf(std::int64_t pulse) const
    {
        // For example, with 480 pulses a beat and 4 rows a beat, pulse 120 is row 1.0 and pulse
        // 180 is row 1.5.
        return static_cast<double>(pulse) * options_.rowsPerBeat / file_.ppqn;
    }
    double secondsAt(double pulse) const;
    std::string barBeat(std::int64_t pulse) const;
    void readEvents();
    void writeTempo(std::ostringstream& out, int lengthRows);
    void writeChannel(std::ostringstream& out, const std::vector<const Note*>& notes,
                      const MidiDevice& device, const std::string& name, int lengthRows);

    const CheckedFile& file_;
    smf_t* smf_;
    const MidiImportOptions& options_;
    MidiImportResult& result_;
    Reports reports_;
    std::vector<Note> notes_;
    std::vector<TempoChange> tempos_;
    std::vector<Signature> signatures_;
};

// Needs tempos_ to hold an entry at pulse 0, which readEvents ensures.
double Importer::secondsAt(double pulse) const
{
    // The last change at or before `pulse` (the first is at pulse 0).
    auto after = std::upper_bound(tempos_.begin(), tempos_.end(), pulse,
                                  [](double p, const TempoChange& t) { return p < t.pulse; });
    // The front() fallback serves only pulses before 0.
    const TempoChange& t = after == tempos_.begin() ? tempos_.front() : *(after - 1);
    // For example, at 480 pulses a beat with 120 BPM until pulse 960 (1.0 s) and then 60 BPM,
    // pulse 1440 falls at 1.0 + 480 × 1/480 = 2.0 s.
    return t.seconds + (pulse - static_cast<double>(t.pulse)) * t.secondsPerPulse;
}

// Walks the signatures up to `pulse`. Each finished stretch's bars are rounded up, so a change in
// mid-bar starts a new bar, and 4/4 holds before the first signature. For example, at 480 pulses a
// beat in 4/4, pulse 2000 is 4 whole beats in, giving "bar 2 beat 1".
std::string Importer::barBeat(std::int64_t pulse) const
{
    std::int64_t bar = 0, from = 0;
    int numerator = 4, denominator = 4;
    for (const Signature& s : signatures_) {
        if (s.pulse > pulse) break;
        // A beat is the signature's note value, so 480 pulses a quarter gives 240 in 6/8. The max
        // keeps the beat above 0 when ppqn is small.
        const std::int64_t beat = std::max<std::int64_t>(1, file_.ppqn * 4 / denominator);
        bar += (s.pulse - from + beat * numerator - 1) / (beat * numerator);
        from = s.pulse;
        numerator = s.numerator;
        denominator = s.denominator;
    }
    const std::int64_t beat = std::max<std::int64_t>(1, file_.ppqn * 4 / denominator);
    const std::int64_t beats = (pulse - from) / beat;
    return "bar " + std::to_string(bar + beats / numerator + 1) + " beat " +
           std::to_string(beats % numerator + 1);
}

void Importer::readEvents()
{
    // libsmf numbers tempos from 0 and returns null past the last one.
    for (int i = 0;; ++i) {
        const smf_tempo_t* t = smf_get_tempo_by_number(smf_, i);
        if (t == nullptr) break;
        const double spp = t->microseconds_per_quarter_note / 1e6 / file_.ppqn;
        // A tempo equal to the one before it adds no entry.
        if (tempos_.empty() || tempos_.back().secondsPerPulse != spp)
            tempos_.push_back({t->time_pulses, spp});
    }
    // With no tempo at pulse 0, 120 BPM (half a second a beat) applies from 0 until the first
    // change.
    if (tempos_.empty() || tempos_.front().pulse != 0)
        tempos_.insert(tempos_.begin(), {0, 0.5 / file_.ppqn});
    // Each change's start time is the previous change's time plus its span at the previous rate.
    for (std::size_t i = 1; i < tempos_.size(); ++i)
        tempos_[i].seconds =
            tempos_[i - 1].seconds +
            static_cast<double>(tempos_[i].pulse - tempos_[i - 1].pulse) * tempos_[i - 1].secondsPerPulse;

    // Sounding notes by track, channel and pitch; a repeated note-on ends the
    // note it repeats.
    std::map<std::tuple<int, int, int>, std::size_t> sounding;
    smf_rewind(smf_);
    // `last` is the latest event time of any kind. Notes that never get a note-off end there.
    std::int64_t last = 0;
    while (smf_event_t* e = smf_get_next_event(smf_)) {
        last = std::max<std::int64_t>(last, e->time_pulses);
        const unsigned char* m = e->midi_buffer;
        // The checker allows a denominator power of at most 6, so 1 << m[4] is at most 64; a
        // numerator of 0 becomes 1.
        if (e->midi_buffer_length >= 6 && m[0] == 0xFF && m[1] == 0x58) {
            signatures_.push_back({e->time_pulses, std::max(1, int(m[3])), 1 << m[4]});
            continue;
        }
        // Only note-off (0x8n) and note-on (0x9n) get past this point.
        if (e->midi_buffer_length < 3 || (m[0] & 0xE0) != 0x80) continue;
        const int channel = m[0] & 0x0F, pitch = m[1] & 0x7F, velocity = m[2] & 0x7F;
        const auto key = std::make_tuple(e->track_number, channel, pitch);
        // Any note event on an open key ends that note first. A note-off, a note-on of velocity 0
        // and a repeated note-on all close the sounding note at this time.
        auto open = sounding.find(key);
        if (open != sounding.end()) {
            notes_[open->second].end = e->time_pulses;
            sounding.erase(open);
        }
        // Only a note-on with velocity above 0 opens a note; a note-off with nothing open is
        // ignored.
        if ((m[0] & 0xF0) == 0x90 && velocity > 0) {
            sounding[key] = notes_.size();
            notes_.push_back({e->track_number, channel, pitch, velocity, e->time_pulses, -1});
        }
    }
    for (const auto& [key, index] : sounding) notes_[index].end = last;
    // The sort is stable, so signatures at the same pulse keep file order, and barBeat uses the
    // last of them.
    std::stable_sort(signatures_.begin(), signatures_.end(),
                     [](const Signature& a, const Signature& b) { return a.pulse < b.pulse; });
}

// The header tempo and the tempo track: each row gets the whole BPM nearest
// the MIDI tempo at that row, and where rounding has let the song drift more
// than half a row from the MIDI time, the neighbouring BPM that brings it back.
void Importer::writeTempo(std::ostringstream& out, int lengthRows)
{
    const int rpb = options_.rowsPerBeat;
    const double rowPulses = static_cast<double>(file_.ppqn) / rpb;
    double songFrames = 0.0;
    int current = 0;
    bool reported = false;
    std::ostringstream track;
    for (int r = 0; r < lengthRows; ++r) {
        // Each row's real length comes from the tempo map, so bpm is the MIDI tempo averaged over
        // that row. For example, at 120 BPM and 4 rows a beat, a row lasts 0.125 s and bpm = 60 /
        // 0.5 = 120.
        const double t0 = secondsAt(r * rowPulses), t1 = secondsAt((r + 1) * rowPulses);
        const double bpm = 60.0 / ((t1 - t0) * rpb);
        // The target is the MIDI time at the row's end, in samples at 44,100 a second. songFrames
        // is the sum of the rows already chosen.
        const double target = t1 * 44100.0;
        auto framesWith = [&](int tempo) { return songFrames + samplesPerRowFor(tempo, rpb); };
        // Rounding to six decimals first makes a value that arithmetic leaves a hair under x.5
        // round as x.5 does: 120.4999999997 becomes 121.
        int tempo = static_cast<int>(std::lround(std::round(bpm * 1e6) / 1e6));
        // Only the first out-of-range row is reported, but every such row is clamped.
        if (tempo < 1 || tempo > 254) {
            if (!reported)
                reports_.add("tempo changes",
                             barBeat(static_cast<std::int64_t>(r * rowPulses)) + ": tempo " +
                                 std::to_string(static_cast<int>(std::lround(bpm))) +
                                 " BPM is outside 1-254 and plays at " +
                                 (tempo < 1 ? "1" : "254") + " (try another --rows-per-beat)");
            reported = true;
            tempo = std::clamp(tempo, 1, 254);
        }
        // error > 0 means the song would run late against MIDI time, so the next faster tempo is
        // tried. The neighbouring tempo is taken only if it lands closer.
        const double error = framesWith(tempo) - target;
        if (std::abs(error) > samplesPerRowFor(tempo, rpb) / 2.0) {
            const int other = std::clamp(tempo + (error > 0 ? 1 : -1), 1, 254);
            if (std::abs(framesWith(other) - target) < std::abs(error)) tempo = other;
        }
        // Row 0's tempo becomes the header tempo. Later rows add a tempo-track entry only when the
        // tempo changes.
        if (r == 0) {
            result_.tempo = tempo;
        } else if (tempo != current) {
            track << "  " << r << " tempo=" << tempo << "\n";
        }
        current = tempo;
        // The chosen tempo's row length is added, so any drift carries into the next row's choice.
        songFrames += samplesPerRowFor(tempo, rpb);
    }
    out << "tempo " << result_.tempo << "\nrows-per-beat " << rpb << "\nlength " << lengthRows
        << "\n";
    const std::string entries = track.str();
    if (!entries.empty()) out << "\ntempo-track\n" << entries << "end\n";
}

// Writes one channel block: a comment naming the source, the channel line and patch, one line per
// row of drum hits or note cells, then "end". `notes` is non-empty and sorted by start, then
// pitch.
void Importer::writeChannel(std::ostringstream& out, const std::vector<const Note*>& notes,
                            const MidiDevice& device, const std::string& name, int lengthRows)
{
    const Note& first = *notes.front();
    const std::string origin = "track " + std::to_string(first.track) + " channel " +
                               std::to_string(first.channel + 1);
    const bool drums = device.type == "DrumSynth";
    // Drum channels write named trigger values instead of columns. MonoSynth has one column, and
    // other types have one per voice.
    const int columns = drums ? 0 : device.type == "MonoSynth" ? 1 : device.voices;
    out << "\n# " << origin;
    // Track numbers are 1-based, hence the -1.
    if (const std::string& track = file_.trackNames[first.track - 1]; !track.empty())
        out << " (\"" << shownText(track, 40) << "\")";
    out << "\nchannel " << name << " " << device.type;
    if (device.type != "MonoSynth" && !drums) out << " voices " << columns;
    out << "\n  set " << neutralPatch(device.type) << "\n";
    if (!device.settings.empty()) {
        out << "  set";
        for (const std::string& s : device.settings) out << " " << s;
        out << "\n";
    }
    // Rows as cells (melodic) or trigger values (drums).
    std::map<int, std::vector<std::string>> cells;
    std::map<int, std::map<std::string, int>> hits;
    // busyUntil[c] is the row where column c's note ends; the column is free again from that row.
    std::vector<int> busyUntil(static_cast<std::size_t>(columns), 0);
    std::map<int, int> unmapped;  // drum note -> notes dropped
    const double held = longestHeldNote(device);
    for (const Note* n : notes) {
        const double exact = rowOf(n->start);
        // Start rows are rounded to the nearest row, and the shift is reported when it exceeds
        // kReportedShiftRows.
        const int row = static_cast<int>(std::lround(exact));
        if (row > lengthRows - 1) continue;  // reported with the song length
        if (std::abs(exact - row) > kReportedShiftRows) {
            char moved[16];
            std::snprintf(moved, sizeof moved, "%.2f", std::abs(exact - row));
            reports_.add("notes moved by more than a quarter of a row",
                         barBeat(n->start) + ": " + origin + ": " + midiName(n->pitch) +
                             " moved by " + moved + " of a row to row " + std::to_string(row));
        }
        // Counted here and taken back further down for each note that is dropped.
        ++result_.notes;
        if (drums) {
            auto part = options_.map.drumParts.find(n->pitch);
            if (part == options_.map.drumParts.end()) {
                // Only the first dropped note of each pitch is reported.
                if (unmapped[n->pitch]++ == 0)
                    reports_.add("drum notes without a part",
                                 barBeat(n->start) + ": " + origin + ": drum note " +
                                     std::to_string(n->pitch) +
                                     " has no part in the map (kick, snare, hat); dropped");
                --result_.notes;
                continue;
            }
            int& value = hits[row][part->second];
            // Velocity 0-127 maps to 1-110: 127 gives 110 and 64 gives 55. When several hits share
            // a row and part, the loudest is kept.
            value = std::max(value, std::max(1, static_cast<int>(std::lround(n->velocity * 110 / 127.0))));
            continue;
        }
        // The end row is the rounded note-off row, capped at the last row but at least one row
        // after the start, so a zero-length note still lasts a row.
        int end = std::min(static_cast<int>(std::lround(rowOf(n->end))), lengthRows - 1);
        end = std::max(end, row + 1);
        int column = -1;
        // The first free column wins, so notes that sound together fill columns from the left.
        for (int c = 0; c < columns && column < 0; ++c)
            if (busyUntil[c] <= row) column = c;
        if (column < 0 && device.type == "MonoSynth") {
            column = 0;  // a new note cuts the sounding one short
            // The old note's pending OFF is removed so it cannot cut the new note; a cell holding
            // anything else is left alone.
            if (cells[busyUntil[0]].size() == 1 && cells[busyUntil[0]][0] == "OFF")
                cells[busyUntil[0]][0] = ".";
        }
        if (column < 0) {
            reports_.add("notes dropped for want of voice columns",
                         barBeat(n->start) + ": " + origin + ": more than " +
                             counted(columns, "note") + " at once on " + device.type +
                             " channel " + name + "; dropped " + midiName(n->pitch));
            --result_.notes;
            continue;
        }
        // The note's sounding time, taken from the tempo map, is compared with how long the device
        // holds a note. A device with held equal to 0 is never reported.
        const double seconds =
            secondsAt(static_cast<double>(n->end)) - secondsAt(static_cast<double>(n->start));
        if (held > 0.0 && seconds > held) {
            char lasts[96];
            std::snprintf(lasts, sizeof lasts, "lasts %.1f s; %s releases a note after %.1f s",
                          seconds, device.type.c_str(), held);
            reports_.add("notes longer than their device holds",
                         barBeat(n->start) + ": " + origin + ": " + midiName(n->pitch) + " " +
                             lasts + " (attack, decay and hold)");
        }
        busyUntil[column] = end;
        // The row is padded with "." to the full column count before a cell is set.
        cells[row].resize(static_cast<std::size_t>(columns), ".");
        cells[row][column] = synthNoteForMidi(n->pitch);
        // A note starting on the last row gets end = lengthRows, and so no OFF.
        if (end < lengthRows) {
            cells[end].resize(static_cast<std::size_t>(columns), ".");
            // An OFF never overwrites a note already placed there. A later note starting on that
            // row replaces the OFF.
            if (cells[end][column] == ".") cells[end][column] = "OFF";
        }
    }
    // Only drum channels fill hits and only melodic ones fill cells, so a block holds one kind.
    // Rows come out in ascending order.
    for (const auto& [row, values] : hits) {
        out << "  " << row;
        for (const auto& [part, value] : values) out << " " << part << "=" << value;
        out << "\n";
    }
    for (const auto& [row, line] : cells) {
        std::size_t used = line.size();
        while (used > 0 && line[used - 1] == ".") --used;
        if (used == 0) continue;
        out << "  " << row;
        for (std::size_t c = 0; c < used; ++c) out << " " << line[c];
        out << "\n";
    }
    out << "end\n";
}

// Builds the whole song into result_.text and fills in its counts. Returns false with `error` when
// the file holds no notes or needs more than 254 channels.
bool Importer::run(std::string& error)
{
    readEvents();
    if (notes_.empty()) {
        error = "the file holds no notes";
        return false;
    }
    // Song length: the last note's end plus a beat for its release.
    double lastRow = 0.0;
    int beyond = 0;
    for (const Note& n : notes_) {
        // Notes starting past row 65,534 are left out of the length here; writeChannel skips them
        // as beyond the last row.
        if (std::lround(rowOf(n.start)) > 65534) {
            ++beyond;
            continue;
        }
        lastRow = std::max(lastRow, rowOf(n.end));
    }
    if (beyond > 0)
        reports_.add("notes past the song's last row",
                     counted(beyond, "note") + (beyond == 1 ? " starts" : " start") +
                         " after row 65,534, the last a song can hold; dropped");
    // For example, at 4 rows a beat, a last note ending at row 63.6 gives 64 + 4 + 1 = 69 rows,
    // that is rows 0-68.
    const int lengthRows = static_cast<int>(
        std::min<long long>(65535, std::llround(lastRow) + options_.rowsPerBeat + 1));
    result_.rows = lengthRows;

    std::ostringstream out;
    out << "# Imported by korvo-song import-midi";
    if (!options_.sourceName.empty()) out << " from " << options_.sourceName;
    out << ": format " << file_.format << ", " << file_.trackNames.size() << " track"
        << (file_.trackNames.size() == 1 ? "" : "s") << ", " << file_.ppqn
        << " pulses per quarter note.\n# Notes are quantised to " << options_.rowsPerBeat
        << " rows a beat; synthesizer note names are one octave above the\n# pitch they sound "
           "(MIDI note 69, A4 at 440 Hz, is written A-5).\n\n";
    writeTempo(out, lengthRows);

    // One song channel per track and MIDI channel, in that order.
    std::map<std::pair<int, int>, std::vector<const Note*>> groups;
    // The map's ordering by (track, channel) gives the channel order.
    for (const Note& n : notes_) groups[{n.track, n.channel}].push_back(&n);
    if (groups.size() > 254) {
        error = std::to_string(groups.size()) +
                " tracks and MIDI channels play notes, one song channel each; a song holds at "
                "most 254 channels";
        return false;
    }
    std::set<std::string> names;
    std::vector<std::string> routes;
    for (auto& [key, notes] : groups) {
        std::stable_sort(notes.begin(), notes.end(), [](const Note* a, const Note* b) {
            return a->start != b->start ? a->start < b->start : a->pitch < b->pitch;
        });
        const auto [track, channel] = key;
        // A channel whose type is set in the map uses that device. Otherwise MIDI channel 10
        // (index 9) uses the drum device and every other channel the melodic one.
        const MidiDevice& named = options_.map.channels[static_cast<std::size_t>(channel)];
        const MidiDevice& device = !named.type.empty() ? named
                                   : channel == 9      ? options_.map.drums
                                                       : options_.map.melodic;
        // Names from the track's name where it has one, else track and channel.
        std::string base = asciiName(file_.trackNames[static_cast<std::size_t>(track - 1)]);
        // Names must start with a letter. For example, "3 horns" on track 2 becomes
        // "track2-3-horns", and an empty name becomes "track2".
        if (base.empty() || !std::isalpha(static_cast<unsigned char>(base[0])))
            base = "track" + std::to_string(track) + (base.empty() ? "" : "-" + base);
        std::uint8_t probe = 0;
        // A name that parses as a note, or is "master", is prefixed so it cannot be read as one.
        if (parseNote(base, probe) || base == "master") base = "track-" + base;
        // For example, track "Piano" on MIDI channel 1 gives "piano-ch1". A second "piano-ch1"
        // becomes "piano-ch1-2", then "-3" and so on.
        base += "-ch" + std::to_string(channel + 1);
        std::string name = base;
        for (int k = 2; !names.insert(name).second; ++k) name = base + "-" + std::to_string(k);
        writeChannel(out, notes, device, name, lengthRows);
        routes.push_back(name);
    }
    result_.channels = static_cast<int>(routes.size());
    // Equal levels that leave headroom as channels add up.
    const int level = std::clamp(
        static_cast<int>(std::lround(200.0 / std::sqrt(static_cast<double>(routes.size())))), 40,
        200);
    out << "\n";
    // Every channel is routed to master at 200 / sqrt(n), clamped to 40-200. Four channels get 100
    // each, and 25 or more get 40.
    for (const std::string& name : routes) out << "route " << name << " -> master " << level << "\n";
    // Runs after writeTempo and every writeChannel, so the summaries cover all reports.
    reports_.finish();
    result_.text = out.str();
    return true;
}

}  // namespace

// The octave goes in the high nibble and the semitone + 1 in the low one. MIDI 69 gives octave 5
// and semitone 9, byte 0x5A, which the song's header says is written A-5.
std::string synthNoteForMidi(int pitch)
{
    // A table note of octave o and semitone k sounds at 16.35 Hz * 2^(o + k/12)
    // halved, that is MIDI pitch 12 * o + k.
    return formatNote(static_cast<std::uint8_t>((pitch / 12) << 4 | (pitch % 12 + 1)));
}

// Runs in order: the option check, checkFile's check and rebuild, libsmf's load of the rebuilt
// bytes, Importer::run, then a test compile of the text. `result` is reset first, so nothing from
// an earlier call remains.
bool importMidi(std::span<const std::uint8_t> bytes, const MidiImportOptions& options,
                MidiImportResult& result, std::string& error)
{
    result = MidiImportResult{};
    if (options.rowsPerBeat < 1 || options.rowsPerBeat > 32) {
        error = "rows per beat must be 1-32";
        return false;
    }
    CheckedFile file;
    if (!checkFile(bytes, file, error)) return false;
    std::unique_ptr<smf_t, SmfDeleter> smf;
    {
        // Scoped so GLib's previous handler is restored before the import runs.
        LibraryMessages messages;
        // libsmf reads the rebuilt bytes, not the input, so it sees only what checkFile kept.
        smf.reset(smf_load_from_memory(file.rebuilt.data(), static_cast<int>(file.rebuilt.size())));
        if (!smf) {
            error = "the MIDI reader refused the file" +
                    (messages.first().empty() ? std::string() : ": " + messages.first());
            return false;
        }
    }
    Importer importer(file, smf.get(), options, result);
    if (!importer.run(error)) return false;
    // The text must compile: a fault here is the importer's, said plainly.
    CompileOptions compile;
    CompileResult compiled = compileSong(result.text, "imported.song", compile);
    if (!compiled.ok) {
        std::string first = compiled.errorText();
        // Only the first line of the compiler's report goes into `error`.
        first = first.substr(0, first.find('\n'));
        error = "the imported song does not compile: " + first;
        return false;
    }
    return true;
}

}  // namespace korvo::song
