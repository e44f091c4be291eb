// The song disassembler (see song_disassembler.h). The image is read by the
// song parser itself, with placeholder devices, so the listing shows exactly
// the records the player would build from.
#include "song/song_disassembler.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "synth/sample_sources.h"
#include "synth/song_parser.h"
#include "song/user_text.h"
#include "song/vocabulary.h"

namespace korvo::song {

namespace {

// Two lowercase digits per byte, high nibble first: the bytes 0x0a, 0xff give "0aff", and an empty
// span gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * bytes.size());
    for (std::uint8_t b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

// Builds the listing into out_ one line at a time: run lists the header, the tempo track, each
// channel, then the routes and the order. Records come from the parsed sequencer; only the tempo
// track is read from the raw image.
class Lister {
public:
    Lister(const Sequencer& song, std::span<const std::uint8_t> image, const ListingOptions& o)
        : song_(song), image_(image), options_(o)
    {
    }
    std::string run();

private:
    void line(const std::string& text) { out_ += text + "\n"; }
    void header();
    void tempoTrack();
    void channel(int index);
    void samples(const ChannelRecord& r);
    void dataLines(std::span<const std::uint8_t> data, const char* what);
    std::string noteCell(std::uint8_t byte) const;
    std::string drumCell(const ChannelRecord& r, const std::uint8_t* e) const;
    static std::string activeRows(const ChannelRecord& r);
    // Channel 0 is the master bus; channel k takes entry k-1 of the given names when it exists and
    // is not empty, otherwise "c" and its number, so with two names channel 3 is "c3".
    std::string name(int channel) const
    {
        if (channel == 0) return "master";
        const auto& names = options_.channelNames;
        if (static_cast<std::size_t>(channel) <= names.size() && !names[channel - 1].empty())
            return names[channel - 1];
        return "c" + std::to_string(channel);
    }

    const Sequencer& song_;
    std::span<const std::uint8_t> image_;
    ListingOptions options_;
    std::string out_;
};

void Lister::header()
{
    const int n = song_.channelCount();
    // Rows times frames per row over 44,100 Hz, e.g. 64 rows of 5,512 frames make about 8.0 s;
    // tempo track changes are not counted, hence the "at the header's tempo" wording.
    const double seconds =
        static_cast<double>(song_.songLength()) * song_.samplesPerRow() / 44100.0;
    // The channel count includes the master bus, so one is taken off.
    line("# song image: " + counted(static_cast<long long>(image_.size()), "byte") + ", " +
         counted(n - 1, "channel") + " besides the master bus, " +
         counted(static_cast<long long>(song_.routes().size()), "route"));
    char text[200];
    // The verb agrees with the row count: one row "takes", any other count "take".
    std::snprintf(text, sizeof text, "# %s per row; %s %s %.1f s at the header's tempo",
                  counted(song_.samplesPerRow(), "frame").c_str(),
                  counted(song_.songLength(), "row").c_str(),
                  song_.songLength() == 1 ? "takes" : "take", seconds);
    line(text);
    line("tempo " + std::to_string(song_.tempo()));
    line("rows-per-beat " + std::to_string(song_.rowsPerBeat()));
    line("length " + std::to_string(song_.songLength()));
}

void Lister::tempoTrack()
{
    // The tempo track follows the route table; the parser has checked it fits.
    const int n = song_.channelCount();
    // Skips 11 header bytes, two bytes for each of the n channels (master included), one more
    // byte, then three bytes per route; the compiler counts the same parts when it sizes the
    // image.
    const std::size_t at = 11 + 2 * static_cast<std::size_t>(n) + 1 + 3 * song_.routes().size();
    // A little-endian 16-bit count; zero means there is no tempo track and nothing is listed, not
    // even the block's "end".
    const int entries = image_[at] | image_[at + 1] << 8;
    if (entries == 0) return;
    // Three parallel arrays of `entries` bytes each follow the count, gains, then rows per beat,
    // then tempos; entry k uses byte k of each.
    const std::uint8_t* gain = image_.data() + at + 2;
    const std::uint8_t* rows = gain + entries;
    const std::uint8_t* tempo = rows + entries;
    line("");
    line("tempo-track entries " + std::to_string(entries));
    for (int k = 0; k < entries; ++k) {
        std::string text;
        // 255 marks a value the entry does not set and is left out; an entry with all three at 255
        // gets no line, but its index still counts, so listed indexes can skip.
        if (gain[k] != 255) text += " gain=" + std::to_string(gain[k]);
        if (rows[k] != 255) text += " rows-per-beat=" + std::to_string(rows[k]);
        if (tempo[k] != 255) text += " tempo=" + std::to_string(tempo[k]);
        if (!text.empty()) line("  " + std::to_string(k) + text);
    }
    line("end");
}

std::string Lister::noteCell(std::uint8_t byte) const
{
    // Zero is an empty cell; a byte formatNote cannot name is shown as its number in brackets, so
    // nothing is hidden.
    if (byte == 0) return ".";
    const std::string note = formatNote(byte);
    return note.empty() ? "[" + std::to_string(byte) + "]" : note;
}

std::string Lister::drumCell(const ChannelRecord& r, const std::uint8_t* e) const
{
    // Each drum cell is five bytes in this order: note, slot, volume, command, value.
    const std::uint8_t note = e[0], slot = e[1], volume = e[2], command = e[3], value = e[4];
    // All zero is an empty cell; note 255 with the other four bytes zero is a note-off.
    if (note == 0 && slot == 0 && volume == 0 && command == 0 && value == 0) return ".";
    if (note == 255 && slot == 0 && volume == 0 && command == 0 && value == 0) return "OFF";
    // The short form needs a slot the record defines, a nameable note, and either no command or a
    // start offset or delay whose value is not 255; anything else is written as its five raw
    // numbers.
    bool defined = false;
    for (const DrumSlotData& d : r.drumSlots) defined = defined || d.slot == slot;
    const bool named =
        defined && note != 0 && note != 255 && !formatNote(note).empty() &&
        ((command == 0 && value == 0) ||
         ((command == kDrumCommandStartOffset || command == kDrumCommandDelay) && value != 255));
    if (!named)
        return "[" + std::to_string(note) + "," + std::to_string(slot) + "," +
               std::to_string(volume) + "," + std::to_string(command) + "," +
               std::to_string(value) + "]";
    // E.g. slot 2 at the root note with volume 40 and delay 3 gives "s2@40+delay3"; the note is
    // shown only when it differs from kSampleRootNote.
    std::string s = "s" + std::to_string(slot);
    if (note != kSampleRootNote) s += ":" + formatNote(note);
    if (volume != 0) s += "@" + std::to_string(volume);
    if (command == kDrumCommandStartOffset) s += "+start" + std::to_string(value);
    if (command == kDrumCommandDelay) s += "+delay" + std::to_string(value);
    return s;
}

void Lister::dataLines(std::span<const std::uint8_t> data, const char* what)
{
    // Without sample data only the byte count is listed, with a hint that --data lists it.
    if (!options_.sampleData) {
        line("    # " + counted(static_cast<long long>(data.size()), "byte") + " of " + what +
             " (listed with --data)");
        return;
    }
    // Lines of at most 64 bytes; the min keeps the last subspan inside the data, so 130 bytes give
    // lines of 64, 64 and 2.
    for (std::size_t k = 0; k < data.size(); k += 64)
        line("    hex " + hex(data.subspan(k, std::min<std::size_t>(64, data.size() - k))));
}

void Lister::samples(const ChannelRecord& r)
{
    const PrefixKind prefix = deviceType(r.type).prefix;
    if (prefix == PrefixKind::BankSample) {
        const BankSampleRef& b = r.bankSample;
        std::string s = "  sample offset " + std::to_string(b.bankOffset) + " root " +
                        std::to_string(b.rootNote);
        // Flag bits above the low three, or loop mode 3, cannot be said with the loop words, so
        // the raw flags number is written instead.
        if ((b.flags & ~7) != 0 || b.loopMode() == 3) {
            s += " flags " + std::to_string(b.flags);
        } else {
            s += " loop " + formatLoopMode(b.loopMode());
            if (b.grainsForwardOnly()) s += " forward-grains";
        }
        s += " loop-points " + std::to_string(b.loopStart) + ".." + std::to_string(b.loopEnd);
        line(s);
    } else if (prefix == PrefixKind::EmbeddedSample) {
        const EmbeddedSample& e = r.embeddedSample;
        // The rate comes from the stored wave format, which is then compared with the format that
        // rate implies for this kind of data.
        const std::uint32_t rate = WaveFormat::read(e.waveFormat.data()).samplesPerSecond;
        const auto canonical = e.compressed ? gsmWaveFormat(rate) : pcmWaveFormat(rate);
        // A format other than the one the rate implies is written whole, and
        // the rate is left out: the format carries it, and it need not be a
        // rate the text form accepts.
        const bool canonicalFormat =
            std::equal(canonical.begin(), canonical.end(), e.waveFormat.begin());
        std::string s = std::string("  sample ") + (e.compressed ? "gsm-data" : "pcm-data");
        if (canonicalFormat) s += " rate " + std::to_string(rate);
        s += " samples " + std::to_string(e.sampleCount) + " loop " + formatLoopMode(e.loopMode);
        if (!canonicalFormat) s += " format " + hex(e.waveFormat);
        line(s);
        dataLines(e.data, e.compressed ? "GSM 6.10 data" : "PCM data");
    } else if (prefix == PrefixKind::DrumSlots) {
        for (const DrumSlotData& d : r.drumSlots) {
            const std::uint32_t rate = WaveFormat::read(d.waveFormat.data()).samplesPerSecond;
            // Drum slot data is always listed as GSM, so the GSM format is the one compared
            // against.
            const auto canonical = gsmWaveFormat(rate);
            const bool canonicalFormat =
                std::equal(canonical.begin(), canonical.end(), d.waveFormat.begin());
            std::string s =
                "  slot " + std::to_string(d.slot) + " s" + std::to_string(d.slot) + " gsm-data";
            if (canonicalFormat) s += " rate " + std::to_string(rate);
            s += " samples " + std::to_string(d.sampleCount);
            if (!canonicalFormat) s += " format " + hex(d.waveFormat);
            line(s);
            dataLines(d.data, "GSM 6.10 data");
        }
    }
}

// The rows an instrument sounds in, in the listing's numbering. The record
// stores the first and last value of the sequencer's row counter, which
// counts the rows started so far: it is k + 1 while row k plays, so the rows
// are the stored values less one. Effects ignore the range.
std::string Lister::activeRows(const ChannelRecord& r)
{
    switch (deviceType(r.type).role) {
        case DeviceRole::Instrument:
            break;
        case DeviceRole::AlwaysOn:
            return "; an effect, rendered in every block";
        default:
            return "; an effect, rendered while a route feeds it";
    }
    // The stored row counter values less one, with zero clamped to row 0: counter 5 ... 9 lists
    // rows 4 ... 8, and 65535 reads as the end of the song.
    const int first = std::max(r.firstRow - 1, 0), last = r.lastRow - 1;
    if (last < first) return "; it never sounds (its range ends before it starts)";
    return "; sounds during rows " + std::to_string(first) + " ... " +
           (r.lastRow == 65535 ? std::string("the end") : std::to_string(last)) + " (row counter " +
           std::to_string(r.firstRow) + " ... " + std::to_string(r.lastRow) + ")";
}

void Lister::channel(int index)
{
    const ChannelRecord& r = song_.record(index);
    const DeviceTypeInfo& info = deviceType(r.type);
    const DeviceVocabulary& vocab = vocabulary(r.type);
    std::string head = "channel " + name(index) + " " + info.name;
    // Voices are written for device types that scale with voices, and for any other type that has
    // voice columns.
    if (info.scalesWithVoices || r.voiceColumns != 0)
        head += " voices " + std::to_string(r.voiceColumns);
    // Counter values 0 and 65535 together mean always active; otherwise 0 prints as "start", 65535
    // as "end", and any other value as the row before it.
    if (r.firstRow == 0 && r.lastRow == 65535) {
        head += " active always";
    } else {
        head += " active " +
                (r.firstRow == 0 ? std::string("start") : std::to_string(r.firstRow - 1)) + ".." +
                (r.lastRow == 65535 ? std::string("end") : std::to_string(r.lastRow - 1));
    }
    head += " rows " + std::to_string(r.rowCount);
    line("");
    line(head);
    line("  # record at byte " + std::to_string(r.offset) + ": " + std::to_string(r.rowCount) +
         " rows of " + std::to_string(r.rowBytes) + " bytes" + activeRows(r));
    samples(r);

    // Parameter bytes are read from the first f bytes of each row; the notes of the Columns and
    // SingleNote layouts follow at offset f, while drum cells are read from the row's start, five
    // bytes per column.
    const int f = static_cast<int>(vocab.parameters.size());
    for (int i = 0; i < r.rowCount; ++i) {
        const std::uint8_t* row = r.row(i);
        std::string cells;
        switch (vocab.notes) {
            case NoteLayout::Columns: {
                // Trailing empty columns are dropped: notes in columns 0 and 2 of four print three
                // cells, with "." in the middle.
                int last = -1;
                for (int c = 0; c < r.voiceColumns; ++c)
                    if (row[f + c] != 0) last = c;
                for (int c = 0; c <= last; ++c) cells += " " + noteCell(row[f + c]);
                break;
            }
            case NoteLayout::SingleNote:
                if (row[f] != 0) cells = " " + noteCell(row[f]);
                break;
            case NoteLayout::DrumColumns: {
                int last = -1;
                for (int c = 0; c < r.voiceColumns; ++c)
                    for (int k = 0; k < 5; ++k)
                        if (row[5 * c + k] != 0) last = c;
                for (int c = 0; c <= last; ++c) cells += " " + drumCell(r, row + 5 * c);
                break;
            }
            case NoteLayout::None:
                break;
        }
        std::string params;
        for (int j = 0; j < f; ++j)
            if (row[j] != 255)
                params += std::string(" ") + vocab.parameters[j].name + "=" +
                          formatValue(vocab.parameters[j].kind, row[j]);
        // Rows with no notes and no set parameters are skipped, so listed row numbers can have
        // gaps.
        if (cells.empty() && params.empty()) continue;
        char number[16];
        std::snprintf(number, sizeof number, "  %4d", i);
        line(number + cells + params);
    }
    line("end");
}

std::string Lister::run()
{
    header();
    tempoTrack();
    // Starts at 1: channel 0 is the master bus, which has no record to list.
    for (int c = 1; c < song_.channelCount(); ++c) channel(c);
    line("");
    for (const Route& r : song_.routes())
        line("route " + name(r.source) + " -> " + name(r.destination) + " " +
             std::to_string(r.level));
    std::string order = "order";
    // The processing order, written with the same names as the channels and routes.
    for (std::uint8_t ch : song_.order()) order += " " + name(ch);
    line(order);
    return out_;
}

// Stands in for every device while the parser reads the records.
class InertDevice final : public Device {
public:
    // Ignores row changes and renders nothing (render reports false), so the parser can build
    // every record's device without producing sound.
    void nextRow() override {}
    bool render(float*, int, float) override { return false; }
};

}  // namespace

const DeviceFactory& inertDevices()
{
    // Built once on first use and shared; it registers the inert device for every type from 1 up
    // to kDeviceTypeCount - 1.
    static const DeviceFactory factory = [] {
        DeviceFactory f;
        for (int t = 1; t < kDeviceTypeCount; ++t)
            f.set(t, [](const ChannelRecord&, SynthContext&) {
                return std::make_unique<InertDevice>();
            });
        return f;
    }();
    return factory;
}

bool listSong(std::span<const std::uint8_t> image, const ListingOptions& options,
              std::string& listing, std::string& error)
{
    // The real parser reads the image, so any image it refuses fails here with the parser's own
    // error.
    SongParseResult parsed = parseSong(image, inertDevices(), 1);
    if (!parsed.sequencer) {
        error = parsed.error;
        return false;
    }
    // The lister holds a reference to the sequencer owned by `parsed`, which lives until this
    // function returns.
    Lister lister(*parsed.sequencer, image, options);
    listing = lister.run();
    return true;
}

}  // namespace korvo::song
