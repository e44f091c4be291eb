// Standard MIDI File import (see midi_import.h).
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

#include "synth/sequencer.h"
#include "song/song_compiler.h"
#include "song/user_text.h"
#include "song/vocabulary.h"

namespace korvo::song {

namespace {

// Longest track accepted, in pulses: keeps every time inside libsmf's int
// arithmetic and every delta inside a four-byte number.
constexpr std::int64_t kMaxPulses = 0x0FFFFFFF;
// Limits that keep libsmf's work in proportion: it scans every track for each
// event and the tempo map for each event's time.
constexpr int kMaxTracks = 1024;
constexpr int kMaxTempoEvents = 10000;
// Lines of one kind of report before the rest are only counted.
constexpr int kReportLines = 12;

const char* const kPitchNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// "E5 (MIDI 76)": the scientific pitch name of a MIDI note.
std::string midiName(int pitch)
{
    return std::string(kPitchNames[pitch % 12]) + std::to_string(pitch / 12 - 1) + " (MIDI " +
           std::to_string(pitch) + ")";
}

bool isMelodicType(std::string_view type)
{
    return type == "SuperSynth" || type == "WaveSynth" || type == "BlitSynth" ||
           type == "MonoSynth";
}

// The patch every imported channel of a type starts from: one plain voice at
// the note's pitch, a quick attack, the sustain level held until the note's
// note-off (the longest hold these synthesizers have) and a short release,
// so the notes and their lengths are what is heard.
const char* neutralPatch(std::string_view type)
{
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
    return (bytes["attack"] + bytes["decay"]) * 0.01 + bytes["hold"] * 0.1;
}

// ---- the map ------------------------------------------------------------------

std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) {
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
    device = MidiDevice{};
    device.type = w[at];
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
        if (!parseValue(vocabulary(type).parameters[index].kind, w[i].substr(eq + 1), byte, why)) {
            error = name + ": " + why;
            return false;
        }
        device.settings.push_back(w[i]);
    }
    return true;
}

// ---- checking the file ----------------------------------------------------------

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void putVlq(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7) tmp[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(tmp[--n]);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

struct CheckedFile {
    int format = 0, ppqn = 0;
    std::vector<std::uint8_t> rebuilt;    // what libsmf reads
    std::vector<std::string> trackNames;  // by track, from the first name event
};

// Reads one track chunk's events, keeping note messages, tempo and time
// signature changes (with explicit status bytes, no running status) and
// ending the copy with an end-of-track event. False with `error`.
bool checkTrack(const std::uint8_t* data, std::size_t size, int track, std::vector<std::uint8_t>& out,
                std::string& name, int& tempoEvents, std::string& error)
{
    const std::string where = "track " + std::to_string(track);
    std::size_t p = 0;
    std::int64_t time = 0, lastKept = 0;
    int running = 0;
    auto readVlq = [&](std::uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= size) return false;
            const std::uint8_t b = data[p++];
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    };
    auto keep = [&](std::initializer_list<std::uint8_t> bytes, const std::uint8_t* extra,
                    std::size_t extraSize) {
        putVlq(out, static_cast<std::uint32_t>(time - lastKept));
        lastKept = time;
        out.insert(out.end(), bytes);
        if (extraSize > 0) out.insert(out.end(), extra, extra + extraSize);
    };
    while (p < size) {
        const std::size_t at = p;
        std::uint32_t delta = 0;
        if (!readVlq(delta)) {
            error = where + ": the event at byte " + std::to_string(at) +
                    " has a malformed or cut-short time";
            return false;
        }
        time += delta;
        if (time > kMaxPulses) {
            error = where + " is longer than " + std::to_string(kMaxPulses) + " pulses";
            return false;
        }
        if (p >= size) {
            error = where + " ends inside the event at byte " + std::to_string(at);
            return false;
        }
        int status = data[p];
        if (status & 0x80) {
            ++p;
        } else if (running == 0) {
            error = where + ": data byte 0x" + (std::ostringstream() << std::hex << status).str() +
                    " at byte " + std::to_string(p) + " has no status byte before it";
            return false;
        } else {
            status = running;
        }
        if (status < 0xF0) {
            const std::size_t n = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (p + n > size) {
                error = where + " ends inside the MIDI message at byte " + std::to_string(at);
                return false;
            }
            for (std::size_t k = 0; k < n; ++k)
                if (data[p + k] & 0x80) {
                    error = where + ": the MIDI message at byte " + std::to_string(at) +
                            " is cut short by a status byte";
                    return false;
                }
            if ((status & 0xE0) == 0x80)  // note off and note on
                keep({static_cast<std::uint8_t>(status), data[p], data[p + 1]}, nullptr, 0);
            p += n;
            running = status;
            continue;
        }
        running = 0;  // system and meta events cancel running status
        if (status == 0xF0 || status == 0xF7) {
            std::uint32_t len = 0;
            if (!readVlq(len) || len > size - p) {
                error = where + ": the system-exclusive message at byte " + std::to_string(at) +
                        " runs past the end of the track";
                return false;
            }
            p += len;
            continue;
        }
        if (status != 0xFF) {
            error = where + ": status byte 0x" + (std::ostringstream() << std::hex << status).str() +
                    " at byte " + std::to_string(at) + " is not allowed in a file";
            return false;
        }
        if (p >= size) {
            error = where + " ends inside the meta event at byte " + std::to_string(at);
            return false;
        }
        const std::uint8_t type = data[p++];
        std::uint32_t len = 0;
        if (!readVlq(len) || len > size - p) {
            error = where + ": the meta event at byte " + std::to_string(at) +
                    " runs past the end of the track";
            return false;
        }
        const std::uint8_t* body = data + p;
        p += len;
        if (type == 0x2F) break;  // end of track: anything after it is ignored
        if ((type == 0x51 || type == 0x58) && ++tempoEvents > kMaxTempoEvents) {
            error = "more than " + std::to_string(kMaxTempoEvents) +
                    " tempo and time-signature changes";
            return false;
        }
        if (type == 0x51) {
            if (len != 3 || (body[0] | body[1] | body[2]) == 0) {
                error = where + ": the tempo event at byte " + std::to_string(at) +
                        (len != 3 ? " does not hold three bytes" : " sets 0 microseconds a beat");
                return false;
            }
            keep({0xFF, 0x51, 3}, body, 3);
        } else if (type == 0x58) {
            if (len != 4 || body[0] == 0 || body[1] > 6) {
                error = where + ": the time signature at byte " + std::to_string(at) +
                        " is malformed";
                return false;
            }
            keep({0xFF, 0x58, 4}, body, 4);
        } else if (type == 0x03 && name.empty()) {
            // As the file has it; the channel name and the comment made of
            // it take what the song language allows.
            name.assign(reinterpret_cast<const char*>(body), std::min<std::uint32_t>(len, 256));
        }
    }
    keep({0xFF, 0x2F, 0}, nullptr, 0);
    return true;
}

bool checkFile(std::span<const std::uint8_t> in, CheckedFile& file, std::string& error)
{
    if (in.size() < 14 || std::memcmp(in.data(), "MThd", 4) != 0) {
        error = "not a Standard MIDI File (it does not start with an MThd header)";
        return false;
    }
    const std::uint32_t headerSize = be32(in.data() + 4);
    if (headerSize < 6 || headerSize > in.size() - 8) {
        error = "the MThd header's size (" + std::to_string(headerSize) + ") is " +
                (headerSize < 6 ? "too small" : "larger than the file");
        return false;
    }
    const std::uint8_t* h = in.data() + 8;
    file.format = h[0] << 8 | h[1];
    const int tracks = h[2] << 8 | h[3];
    const int division = h[4] << 8 | h[5];
    if (file.format > 1) {
        error = "format " + std::to_string(file.format) +
                " is not supported (format 0 and 1 are)";
        return false;
    }
    if (division & 0x8000) {
        error = "SMPTE time division is not supported (only pulses per quarter note)";
        return false;
    }
    if (division == 0) {
        error = "the header gives 0 pulses per quarter note";
        return false;
    }
    if (tracks == 0 || (file.format == 0 && tracks != 1)) {
        error = "format " + std::to_string(file.format) + " with " + counted(tracks, "track");
        return false;
    }
    file.ppqn = division;
    std::vector<std::uint8_t>& out = file.rebuilt;
    out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    out.insert(out.end(), h, h + 6);
    if (tracks > kMaxTracks) {
        error = counted(tracks, "track") + "; at most " + std::to_string(kMaxTracks) + " are read";
        return false;
    }
    std::size_t at = 8 + headerSize;
    int found = 0, tempoEvents = 0;
    while (found < tracks) {
        if (in.size() - at < 8) {
            error = "the header announces " + counted(tracks, "track") +
                    " but the file holds " + std::to_string(found);
            return false;
        }
        const std::uint32_t size = be32(in.data() + at + 4);
        if (size > in.size() - at - 8) {
            const std::size_t left = in.size() - at - 8;
            error = "the chunk at byte " + std::to_string(at) + " claims " +
                    counted(size, "byte") + " but " + std::to_string(left) +
                    (left == 1 ? " remains" : " remain");
            return false;
        }
        if (std::memcmp(in.data() + at, "MTrk", 4) == 0) {
            ++found;
            std::vector<std::uint8_t> events;
            std::string name;
            if (!checkTrack(in.data() + at + 8, size, found, events, name, tempoEvents, error))
                return false;
            file.trackNames.push_back(name);
            out.insert(out.end(), {'M', 'T', 'r', 'k'});
            put32(out, static_cast<std::uint32_t>(events.size()));
            out.insert(out.end(), events.begin(), events.end());
        }
        at += 8 + size;  // other chunk types are skipped
    }
    return true;
}

// libsmf reports through GLib's log; while it reads, the first message is
// kept (for the one-line error) and nothing is printed.
class LibraryMessages {
public:
    LibraryMessages() { previous_ = g_log_set_default_handler(&LibraryMessages::keep, this); }
    ~LibraryMessages() { g_log_set_default_handler(previous_, nullptr); }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;
    const std::string& first() const { return first_; }

private:
    static void keep(const gchar*, GLogLevelFlags, const gchar* message, gpointer self)
    {
        auto* m = static_cast<LibraryMessages*>(self);
        if (m->first_.empty() && message != nullptr) m->first_ = message;
    }
    GLogFunc previous_ = nullptr;
    std::string first_;
};

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// ---- the song -------------------------------------------------------------------

struct Note {
    int track = 0, channel = 0, pitch = 0, velocity = 0;
    std::int64_t start = 0, end = -1;  // pulses
};

struct TempoChange {
    std::int64_t pulse;
    double secondsPerPulse;
    double seconds = 0.0;  // the time at `pulse`
};
struct Signature {
    std::int64_t pulse;
    int numerator, denominator;
};

// The base letters of the accented Latin letters U+00C0-U+017F in lower
// case; "" for the two signs among them (multiplication and division).
std::string latinBase(char32_t cp)
{
    static constexpr const char* kLatin1[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};
    // U+0100-U+017F, one letter each but for the ligatures IJ and OE.
    static constexpr char kExtendedA[] =
        "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii..jjkkklllllll"
        "lllnnnnnnnnnoooooo..rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
    if (cp >= 0xC0 && cp <= 0xFF) return kLatin1[cp - 0xC0];
    if (cp == 0x132 || cp == 0x133) return "ij";
    if (cp == 0x152 || cp == 0x153) return "oe";
    if (cp >= 0x100 && cp <= 0x17F) return std::string(1, kExtendedA[cp - 0x100]);
    return {};
}

// A channel name from a track name: the song language names channels in
// ASCII letters, digits, '-' and '_', so letters and digits are kept in lower
// case, accented Latin letters become their base letters and every other
// run of characters (spaces, signs, other scripts, invalid bytes) one '-'.
std::string asciiName(std::string_view track)
{
    std::string name;
    for (std::size_t at = 0; at < track.size();) {
        char32_t cp = 0;
        const std::size_t n = decodeUtf8(track.substr(at), cp);
        at += n == 0 ? 1 : n;
        std::string letters;
        if (n != 0 && cp < 0x80 && std::isalnum(static_cast<int>(cp)))
            letters = static_cast<char>(std::tolower(static_cast<int>(cp)));
        else if (n != 0)
            letters = latinBase(cp);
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
    explicit Reports(std::vector<std::string>& lines) : lines_(lines) {}
    void add(const std::string& kind, const std::string& line)
    {
        if (++counts_[kind] <= kReportLines) lines_.push_back(line);
    }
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

double Importer::secondsAt(double pulse) const
{
    // The last change at or before `pulse` (the first is at pulse 0).
    auto after = std::upper_bound(tempos_.begin(), tempos_.end(), pulse,
                                  [](double p, const TempoChange& t) { return p < t.pulse; });
    const TempoChange& t = after == tempos_.begin() ? tempos_.front() : *(after - 1);
    return t.seconds + (pulse - static_cast<double>(t.pulse)) * t.secondsPerPulse;
}

std::string Importer::barBeat(std::int64_t pulse) const
{
    std::int64_t bar = 0, from = 0;
    int numerator = 4, denominator = 4;
    for (const Signature& s : signatures_) {
        if (s.pulse > pulse) break;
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
    for (int i = 0;; ++i) {
        const smf_tempo_t* t = smf_get_tempo_by_number(smf_, i);
        if (t == nullptr) break;
        const double spp = t->microseconds_per_quarter_note / 1e6 / file_.ppqn;
        if (tempos_.empty() || tempos_.back().secondsPerPulse != spp)
            tempos_.push_back({t->time_pulses, spp});
    }
    if (tempos_.empty() || tempos_.front().pulse != 0)
        tempos_.insert(tempos_.begin(), {0, 0.5 / file_.ppqn});
    for (std::size_t i = 1; i < tempos_.size(); ++i)
        tempos_[i].seconds =
            tempos_[i - 1].seconds +
            static_cast<double>(tempos_[i].pulse - tempos_[i - 1].pulse) * tempos_[i - 1].secondsPerPulse;

    // Sounding notes by track, channel and pitch; a repeated note-on ends the
    // note it repeats.
    std::map<std::tuple<int, int, int>, std::size_t> sounding;
    smf_rewind(smf_);
    std::int64_t last = 0;
    while (smf_event_t* e = smf_get_next_event(smf_)) {
        last = std::max<std::int64_t>(last, e->time_pulses);
        const unsigned char* m = e->midi_buffer;
        if (e->midi_buffer_length >= 6 && m[0] == 0xFF && m[1] == 0x58) {
            signatures_.push_back({e->time_pulses, std::max(1, int(m[3])), 1 << m[4]});
            continue;
        }
        if (e->midi_buffer_length < 3 || (m[0] & 0xE0) != 0x80) continue;
        const int channel = m[0] & 0x0F, pitch = m[1] & 0x7F, velocity = m[2] & 0x7F;
        const auto key = std::make_tuple(e->track_number, channel, pitch);
        auto open = sounding.find(key);
        if (open != sounding.end()) {
            notes_[open->second].end = e->time_pulses;
            sounding.erase(open);
        }
        if ((m[0] & 0xF0) == 0x90 && velocity > 0) {
            sounding[key] = notes_.size();
            notes_.push_back({e->track_number, channel, pitch, velocity, e->time_pulses, -1});
        }
    }
    for (const auto& [key, index] : sounding) notes_[index].end = last;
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
        const double t0 = secondsAt(r * rowPulses), t1 = secondsAt((r + 1) * rowPulses);
        const double bpm = 60.0 / ((t1 - t0) * rpb);
        const double target = t1 * 44100.0;
        auto framesWith = [&](int tempo) { return songFrames + samplesPerRowFor(tempo, rpb); };
        int tempo = static_cast<int>(std::lround(std::round(bpm * 1e6) / 1e6));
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
        const double error = framesWith(tempo) - target;
        if (std::abs(error) > samplesPerRowFor(tempo, rpb) / 2.0) {
            const int other = std::clamp(tempo + (error > 0 ? 1 : -1), 1, 254);
            if (std::abs(framesWith(other) - target) < std::abs(error)) tempo = other;
        }
        if (r == 0) {
            result_.tempo = tempo;
        } else if (tempo != current) {
            track << "  " << r << " tempo=" << tempo << "\n";
        }
        current = tempo;
        songFrames += samplesPerRowFor(tempo, rpb);
    }
    out << "tempo " << result_.tempo << "\nrows-per-beat " << rpb << "\nlength " << lengthRows
        << "\n";
    const std::string entries = track.str();
    if (!entries.empty()) out << "\ntempo-track\n" << entries << "end\n";
}

void Importer::writeChannel(std::ostringstream& out, const std::vector<const Note*>& notes,
                            const MidiDevice& device, const std::string& name, int lengthRows)
{
    const Note& first = *notes.front();
    const std::string origin = "track " + std::to_string(first.track) + " channel " +
                               std::to_string(first.channel + 1);
    const bool drums = device.type == "DrumSynth";
    const int columns = drums ? 0 : device.type == "MonoSynth" ? 1 : device.voices;
    out << "\n# " << origin;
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
    std::vector<int> busyUntil(static_cast<std::size_t>(columns), 0);
    std::map<int, int> unmapped;  // drum note -> notes dropped
    const double held = longestHeldNote(device);
    for (const Note* n : notes) {
        const double exact = rowOf(n->start);
        const int row = static_cast<int>(std::lround(exact));
        if (row > lengthRows - 1) continue;  // reported with the song length
        if (std::abs(exact - row) > kReportedShiftRows) {
            char moved[16];
            std::snprintf(moved, sizeof moved, "%.2f", std::abs(exact - row));
            reports_.add("notes moved by more than a quarter of a row",
                         barBeat(n->start) + ": " + origin + ": " + midiName(n->pitch) +
                             " moved by " + moved + " of a row to row " + std::to_string(row));
        }
        ++result_.notes;
        if (drums) {
            auto part = options_.map.drumParts.find(n->pitch);
            if (part == options_.map.drumParts.end()) {
                if (unmapped[n->pitch]++ == 0)
                    reports_.add("drum notes without a part",
                                 barBeat(n->start) + ": " + origin + ": drum note " +
                                     std::to_string(n->pitch) +
                                     " has no part in the map (kick, snare, hat); dropped");
                --result_.notes;
                continue;
            }
            int& value = hits[row][part->second];
            value = std::max(value, std::max(1, static_cast<int>(std::lround(n->velocity * 110 / 127.0))));
            continue;
        }
        int end = std::min(static_cast<int>(std::lround(rowOf(n->end))), lengthRows - 1);
        end = std::max(end, row + 1);
        int column = -1;
        for (int c = 0; c < columns && column < 0; ++c)
            if (busyUntil[c] <= row) column = c;
        if (column < 0 && device.type == "MonoSynth") {
            column = 0;  // a new note cuts the sounding one short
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
        cells[row].resize(static_cast<std::size_t>(columns), ".");
        cells[row][column] = synthNoteForMidi(n->pitch);
        if (end < lengthRows) {
            cells[end].resize(static_cast<std::size_t>(columns), ".");
            if (cells[end][column] == ".") cells[end][column] = "OFF";
        }
    }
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
        const MidiDevice& named = options_.map.channels[static_cast<std::size_t>(channel)];
        const MidiDevice& device = !named.type.empty() ? named
                                   : channel == 9      ? options_.map.drums
                                                       : options_.map.melodic;
        // Names from the track's name where it has one, else track and channel.
        std::string base = asciiName(file_.trackNames[static_cast<std::size_t>(track - 1)]);
        if (base.empty() || !std::isalpha(static_cast<unsigned char>(base[0])))
            base = "track" + std::to_string(track) + (base.empty() ? "" : "-" + base);
        std::uint8_t probe = 0;
        if (parseNote(base, probe) || base == "master") base = "track-" + base;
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
    for (const std::string& name : routes) out << "route " << name << " -> master " << level << "\n";
    reports_.finish();
    result_.text = out.str();
    return true;
}

}  // namespace

std::string synthNoteForMidi(int pitch)
{
    // A table note of octave o and semitone k sounds at 16.35 Hz * 2^(o + k/12)
    // halved, that is MIDI pitch 12 * o + k.
    return formatNote(static_cast<std::uint8_t>((pitch / 12) << 4 | (pitch % 12 + 1)));
}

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
            if (!isMelodicType(map.melodic.type)) {
                error = at + "melodic channels need a melodic device, not " + map.melodic.type;
                return false;
            }
        } else if (w[0] == "channel") {
            if (w.size() < 2 || !parseInteger(w[1], n) || n < 1 || n > 16) {
                error = at + "channel needs a MIDI channel 1-16";
                return false;
            }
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
        LibraryMessages messages;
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
        first = first.substr(0, first.find('\n'));
        error = "the imported song does not compile: " + first;
        return false;
    }
    return true;
}

}  // namespace korvo::song
