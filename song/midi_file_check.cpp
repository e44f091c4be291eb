// The MIDI import's file checker (see midi_import_parts.h).
#include "song/midi_import_parts.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "song/user_text.h"

namespace korvo::song::midi {

namespace {

// Longest track accepted, in pulses: keeps every time inside libsmf's int
// arithmetic and every delta inside a four-byte number.
constexpr std::int64_t kMaxPulses = 0x0FFFFFFF;
// Limits that keep libsmf's work in proportion: it scans every track for each
// event and the tempo map for each event's time.
constexpr int kMaxTracks = 1024;
constexpr int kMaxTempoEvents = 10000;

// Big-endian 32-bit read, the byte order of chunk sizes in the file.
std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Writes v as a MIDI variable-length number: seven bits a byte, high group first, with bit 7 set
// on all but the last byte. For example, 200 becomes 0x81 0x48. tmp collects the groups low first
// and is emitted in reverse.
void putVlq(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7) tmp[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(tmp[--n]);
}

// Big-endian 32-bit write, used for the rebuilt chunk sizes.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}


// Reads one track chunk's events, keeping note messages, tempo and time
// signature changes (with explicit status bytes, no running status) and
// ending the copy with an end-of-track event. False with `error`.
bool checkTrack(const std::uint8_t* data, std::size_t size, int track, std::vector<std::uint8_t>& out,
                std::string& name, int& tempoEvents, std::string& error)
{
    const std::string where = "track " + std::to_string(track);
    std::size_t p = 0;
    // `time` is the absolute pulse of the current event, and `lastKept` that of the last event
    // copied. Deltas of dropped events therefore fold into the next kept one.
    std::int64_t time = 0, lastKept = 0;
    int running = 0;
    // Reads at most four bytes, so a value never passes 0x0FFFFFFF. A fifth continuation byte, or
    // running out of data, fails.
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
    // Appends one event with its delta from the previous kept event. For example, a note at 0, a
    // dropped system message at 100 and a note at 150 are copied with deltas 0 and 150.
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
        // Checked after every addition, so `time` never runs more than one delta past the limit.
        if (time > kMaxPulses) {
            error = where + " is longer than " + std::to_string(kMaxPulses) + " pulses";
            return false;
        }
        if (p >= size) {
            error = where + " ends inside the event at byte " + std::to_string(at);
            return false;
        }
        // Bit 7 marks a status byte. Otherwise the last channel message's status is reused, and a
        // data byte with no status before it is an error.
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
            // Program change and channel pressure (0xC0-0xDF) carry one data byte; the other
            // channel messages carry two.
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
            // Notes are copied with an explicit status byte even where the file used running
            // status. Other channel messages are checked, then dropped.
            if ((status & 0xE0) == 0x80)  // note off and note on
                keep({static_cast<std::uint8_t>(status), data[p], data[p + 1]}, nullptr, 0);
            p += n;
            running = status;
            continue;
        }
        running = 0;  // system and meta events cancel running status
        if (status == 0xF0 || status == 0xF7) {
            std::uint32_t len = 0;
            // The length is compared with what remains rather than adding it to p, so a huge
            // length cannot wrap.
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
        // `tempoEvents` is shared by every track's call, so this limit applies to the whole file.
        if ((type == 0x51 || type == 0x58) && ++tempoEvents > kMaxTempoEvents) {
            error = "more than " + std::to_string(kMaxTempoEvents) +
                    " tempo and time-signature changes";
            return false;
        }
        if (type == 0x51) {
            // A tempo is three big-endian bytes of microseconds a beat and must not be 0. A time
            // signature is four bytes, with a non-zero numerator and a denominator power of at
            // most 6.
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
    // Every copied track ends with an end-of-track event, whether the file had one or its data
    // simply ran out. The event's delta carries the time of the last event read.
    keep({0xFF, 0x2F, 0}, nullptr, 0);
    return true;
}

}  // namespace

// Checks the header, then walks the chunks. The file is rebuilt into file.rebuilt as a 6-byte
// header plus each MTrk chunk as checkTrack reduces it. Track names go to file.trackNames in track
// order. Returns false with `error` at the first problem found.
bool checkFile(std::span<const std::uint8_t> in, CheckedFile& file, std::string& error)
{
    // 14 bytes is the smallest header: "MThd", its size, and six bytes of format, track count and
    // division.
    if (in.size() < 14 || std::memcmp(in.data(), "MThd", 4) != 0) {
        error = "not a Standard MIDI File (it does not start with an MThd header)";
        return false;
    }
    const std::uint32_t headerSize = be32(in.data() + 4);
    // in.size() is at least 14 here, so in.size() - 8 cannot wrap.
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
    // Bit 15 of the division selects SMPTE timing; without it, the value is pulses per quarter
    // note.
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
    // The rebuilt header always has size 6; any extra header bytes in the file are dropped.
    out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    out.insert(out.end(), h, h + 6);
    if (tracks > kMaxTracks) {
        error = counted(tracks, "track") + "; at most " + std::to_string(kMaxTracks) + " are read";
        return false;
    }
    std::size_t at = 8 + headerSize;
    int found = 0, tempoEvents = 0;
    while (found < tracks) {
        // `at` never passes in.size(), because each chunk's size is checked against what remains,
        // so these subtractions cannot wrap.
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
        // Tracks are numbered from 1 in the order found. The same number appears in messages and
        // indexes the importer's track names.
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

}  // namespace korvo::song::midi
