// Song image parser (see song_parser.h). The format is a chain of records
// without sizes or offsets, so each record's size follows from its type and
// header; every read here is checked against the image's end.
#include "synth/song_parser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/byte_order.h"
#include "synth/sample_sources.h"
#include "synth/song_format.h"

// mingw-w64's C99 printf (%zu) is checked as gnu_printf; plain printf there
// means the older Microsoft rules.
#ifdef __MINGW_PRINTF_FORMAT
#define KORVO_PRINTF_LIKE(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define KORVO_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#endif

namespace korvo {

// Builds a Sequencer from an image; any failure sets error_ and stops.
class SongParser {
public:
    SongParser(const DeviceFactory& devices, int maxBlockFrames)
        : devices_(devices), maxBlockFrames_(maxBlockFrames)
    {
    }

    SongParseResult parse(std::span<const std::uint8_t> image);

private:
    bool fail(std::size_t at, const char* format, ...) KORVO_PRINTF_LIKE(3, 4);
    void note(std::size_t at, const char* format, ...) KORVO_PRINTF_LIKE(3, 4);
    std::string located(std::size_t at, const char* format, va_list args) const;
    bool need(std::size_t bytes, const char* what);
    std::uint8_t u8() { return data_[pos_++]; }
    std::uint16_t u16()
    {
        const std::uint16_t v = loadLe16(data_ + pos_);
        pos_ += 2;
        return v;
    }
    std::int32_t i32()
    {
        const std::uint32_t v = loadLe32(data_ + pos_);
        pos_ += 4;
        return static_cast<std::int32_t>(v);
    }
    std::span<const std::uint8_t> take(std::size_t n)
    {
        std::span<const std::uint8_t> s(data_ + pos_, n);
        pos_ += n;
        return s;
    }

    bool parseHeader(Sequencer& s);
    bool parseTempoTrack(Sequencer& s);
    bool parseDeviceRecord(ChannelRecord& record);
    bool parseBankSample(ChannelRecord& record);
    bool parseEmbeddedSample(ChannelRecord& record);
    bool parseDrumSlots(ChannelRecord& record);
    bool checkCompressedCount(std::int64_t count, std::int64_t length, std::size_t at);

    const DeviceFactory& devices_;
    int maxBlockFrames_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    int channel_ = -1;  // the channel being read, for messages
    std::string error_;
    std::vector<std::string> notes_;
    std::int64_t claimedSilence_ = 0;  // samples claimed beyond GSM data, whole song
};

// "channel C, byte B: TEXT" (or "byte B: TEXT" outside a channel record).
std::string SongParser::located(std::size_t at, const char* format, va_list args) const
{
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    char line[400];
    if (channel_ >= 0)
        std::snprintf(line, sizeof line, "channel %d, byte %zu: %s", channel_, at, text);
    else
        std::snprintf(line, sizeof line, "byte %zu: %s", at, text);
    return line;
}

bool SongParser::fail(std::size_t at, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    error_ = "bad song image: " + located(at, format, args);
    va_end(args);
    return false;
}

void SongParser::note(std::size_t at, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    notes_.push_back("song image: " + located(at, format, args));
    va_end(args);
}

bool SongParser::need(std::size_t bytes, const char* what)
{
    if (bytes <= size_ - pos_) return true;
    return fail(pos_, "the image ends inside %s (%zu byte%s needed, %zu left)", what, bytes,
                bytes == 1 ? "" : "s", size_ - pos_);
}

bool SongParser::parseHeader(Sequencer& s)
{
    if (!need(11, "the header")) return false;
    if (std::memcmp(data_, kSongMagic, 4) != 0) return fail(0, "bad magic (expected \"MVM\")");
    pos_ = 4;
    s.tempo_ = u8();
    s.rowsPerBeat_ = u8();
    if (s.tempo_ == 0) return fail(4, "tempo is 0");
    if (s.rowsPerBeat_ == 0) return fail(5, "rows per beat is 0");
    s.samplesPerRow_ = samplesPerRowFor(s.tempo_, s.rowsPerBeat_);
    s.songLength_ = i32();
    if (s.songLength_ < 0) return fail(6, "song length %d is negative", s.songLength_);
    const int n = u8();
    if (n == 0) return fail(10, "the song has no channels");
    if (!need(2 * static_cast<std::size_t>(n) + 1, "the channel table")) return false;

    s.channels_.resize(n);
    s.records_.resize(n);
    for (int c = 0; c < n; ++c) {
        const std::size_t at = pos_;
        const int type = u8();
        s.channels_[c].type = static_cast<std::uint8_t>(type);
        s.channels_[c].role = deviceType(type).role;
        channel_ = c;
        if (c == 0 && type != 0)
            return fail(at, "the master bus (channel 0) has type %d, not 0", type);
        if (c > 0 && !deviceType(type).exists())
            return fail(at, "device type %d is not a device type (1-9, 15-25)", type);
        if (c > 0 && !devices_.supports(type))
            return fail(at, "device type %d is not supported", type);
        channel_ = -1;
    }

    const std::size_t orderAt = pos_;
    s.order_.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    std::vector<bool> seen(n, false);
    for (int i = 0; i < n; ++i) {
        const int ch = s.order_[i];
        if (ch >= n) return fail(orderAt + i, "processing order names channel %d of %d", ch, n);
        if (seen[ch]) return fail(orderAt + i, "processing order lists channel %d twice", ch);
        seen[ch] = true;
    }
    if (s.order_[n - 1] != 0)
        return fail(orderAt + n - 1, "processing order ends with channel %d, not 0",
                    s.order_[n - 1]);

    const int routeCount = u8();
    if (!need(3 * static_cast<std::size_t>(routeCount), "the route table")) return false;
    s.routes_.resize(routeCount);
    for (Route& r : s.routes_) {
        const std::size_t at = pos_;
        r.source = u8();
        r.destination = u8();
        r.level = u8();
        if (r.source >= n || r.destination >= n)
            return fail(at, "route from channel %d to channel %d names a channel beyond %d",
                        r.source, r.destination, n - 1);
        if (r.source == 0) return fail(at, "route from channel 0, which has no device");
    }
    return true;
}

bool SongParser::parseTempoTrack(Sequencer& s)
{
    if (!need(2, "the tempo track")) return false;
    const int entries = u16();
    if (!need(3 * static_cast<std::size_t>(entries), "the tempo track")) return false;
    s.trackEntries_ = entries;
    s.trackGain_ = take(entries);
    const std::size_t rowsAt = pos_;
    s.trackRowsPerBeat_ = take(entries);
    const std::size_t tempoAt = pos_;
    s.trackTempo_ = take(entries);
    for (int k = 0; k < entries; ++k) {
        if (s.trackRowsPerBeat_[k] == 0) return fail(rowsAt + k, "tempo-track rows per beat is 0");
        if (s.trackTempo_[k] == 0) return fail(tempoAt + k, "tempo-track tempo is 0");
    }
    return true;
}

bool SongParser::parseBankSample(ChannelRecord& record)
{
    if (!need(14, "the sound-bank reference")) return false;
    BankSampleRef& b = record.bankSample;
    b.flags = u8();
    b.rootNote = static_cast<std::int8_t>(u8());
    b.bankOffset = i32();
    b.loopStart = i32();
    b.loopEnd = i32();
    return true;
}

// GSM 6.10 turns every 65-byte block into 320 samples. A decoded count beyond
// what the stored data can yield plays the missing samples as silence; that
// silence is allocated, so the whole song's claim is bounded.
bool SongParser::checkCompressedCount(std::int64_t count, std::int64_t length, std::size_t at)
{
    if (count < 0) return fail(at, "sample count %lld is negative", static_cast<long long>(count));
    const std::int64_t most = maxGsm610Samples(length);
    if (count <= most) return true;
    claimedSilence_ += count - most;
    if (claimedSilence_ > kMaxClaimedSilence)
        return fail(at,
                    "sample counts claim %lld samples beyond their GSM data in all (at most "
                    "%lld)",
                    static_cast<long long>(claimedSilence_),
                    static_cast<long long>(kMaxClaimedSilence));
    note(at,
         "sample count %lld exceeds what %lld bytes of GSM data can hold (%lld); the rest plays as "
         "silence",
         static_cast<long long>(count), static_cast<long long>(length),
         static_cast<long long>(most));
    return true;
}

bool SongParser::parseEmbeddedSample(ChannelRecord& record)
{
    if (!need(26, "the sample header")) return false;
    EmbeddedSample& e = record.embeddedSample;
    e.waveFormat = take(kWaveFormatBytes);
    e.loopMode = u8();
    e.compressed = u8() != 0;
    const std::size_t countAt = pos_;
    const std::int32_t first = i32();
    if (e.compressed) {
        if (!need(4, "the sample header")) return false;
        const std::size_t decodedAt = pos_;
        e.sampleCount = i32();
        if (first < 0) return fail(countAt, "GSM data length %d is negative", first);
        if (!checkCompressedCount(e.sampleCount, first, decodedAt)) return false;
        if (!need(static_cast<std::size_t>(first), "the GSM sample data")) return false;
        e.data = take(static_cast<std::size_t>(first));
    } else {
        e.sampleCount = first;
        if (first < 0) return fail(countAt, "sample count %d is negative", first);
        if (!need(2 * static_cast<std::size_t>(first), "the sample data")) return false;
        e.data = take(2 * static_cast<std::size_t>(first));
    }
    return true;
}

bool SongParser::parseDrumSlots(ChannelRecord& record)
{
    if (!need(1, "the sample slots")) return false;
    const int count = u8();
    bool used[kMaxDrumSlots] = {};
    for (int k = 0; k < count; ++k) {
        if (!need(29, "a sample slot")) return false;
        const std::size_t at = pos_;
        DrumSlotData slot;
        slot.slot = u8();
        const std::int32_t length = i32();
        slot.sampleCount = i32();
        slot.waveFormat = take(kWaveFormatBytes);
        if (slot.slot >= kMaxDrumSlots)
            return fail(at, "sample slot number %d is not 0-9", slot.slot);
        if (used[slot.slot]) return fail(at, "sample slot %d occurs twice", slot.slot);
        used[slot.slot] = true;
        if (length <= 0)
            return fail(at + 1, "sample slot %d has GSM data length %d", slot.slot, length);
        if (!checkCompressedCount(slot.sampleCount, length, at + 5)) return false;
        if (!need(static_cast<std::size_t>(length), "the GSM sample data")) return false;
        slot.data = take(static_cast<std::size_t>(length));
        record.drumSlots.push_back(slot);
    }
    return true;
}

bool SongParser::parseDeviceRecord(ChannelRecord& record)
{
    const DeviceTypeInfo& info = deviceType(record.type);
    record.offset = pos_;
    if (!need(7, "the channel header")) return false;
    record.firstRow = u16();
    record.lastRow = u16();
    record.rowCount = u16();
    record.voiceColumns = u8();
    if (record.voiceColumns > kMaxVoiceColumns)
        return fail(pos_ - 1, "%d voice columns (at most %d)", record.voiceColumns,
                    kMaxVoiceColumns);
    record.rowBytes = info.rowBytes(record.voiceColumns);
    record.parameterCount = info.parameterCount();
    record.columnBytes = info.columnBytes();

    switch (info.prefix) {
        case PrefixKind::BankSample:
            if (!parseBankSample(record)) return false;
            break;
        case PrefixKind::EmbeddedSample:
            if (!parseEmbeddedSample(record)) return false;
            break;
        case PrefixKind::DrumSlots:
            if (!parseDrumSlots(record)) return false;
            break;
        case PrefixKind::None:
            break;
    }

    const std::size_t c = static_cast<std::size_t>(record.rowCount);
    const std::size_t b = static_cast<std::size_t>(record.rowBytes);
    if (!need(c * b, "the pattern rows")) return false;
    // Planar storage: byte j of row i lies at j * C + i.
    record.rows.resize(c * b);
    const std::uint8_t* planar = data_ + pos_;
    for (std::size_t i = 0; i < c; ++i)
        for (std::size_t j = 0; j < b; ++j) record.rows[i * b + j] = planar[j * c + i];
    pos_ += c * b;
    return true;
}

SongParseResult SongParser::parse(std::span<const std::uint8_t> image)
{
    SongParseResult result;
    maxBlockFrames_ = std::clamp(maxBlockFrames_, 1, kMaxBlockFrames);
    std::unique_ptr<Sequencer> s(new Sequencer());
    s->image_.assign(image.begin(), image.end());
    data_ = s->image_.data();
    size_ = s->image_.size();
    pos_ = 0;

    bool ok = parseHeader(*s);
    for (int c = 0; ok && c < s->channelCount(); ++c) {
        channel_ = c;
        ChannelRecord& record = s->records_[c];
        record.channel = c;
        record.type = s->channels_[c].type;
        ok = c == 0 ? parseTempoTrack(*s) : parseDeviceRecord(record);
    }
    channel_ = -1;
    // The player reads the records and nothing else: what follows them is ignored.
    if (ok && pos_ != size_)
        note(pos_, "%zu %s the last channel record; %s ignored", size_ - pos_,
             size_ - pos_ == 1 ? "byte follows" : "bytes follow",
             size_ - pos_ == 1 ? "it is" : "they are");

    // Devices are built in channel order: some draw from the shared generator.
    for (int c = 1; ok && c < s->channelCount(); ++c) {
        Channel& channel = s->channels_[c];
        const ChannelRecord& record = s->records_[c];
        channel.firstRow = record.firstRow;
        channel.lastRow = record.lastRow;
        channel.device = devices_.create(record, s->context_);
        if (!channel.device) {
            channel_ = c;
            ok =
                fail(record.offset, "could not create its %s device", deviceType(record.type).name);
        }
    }
    if (!ok) {
        result.error = error_;
        return result;
    }
    s->finishConstruction(maxBlockFrames_);
    result.sequencer = std::move(s);
    result.notes = std::move(notes_);
    return result;
}

SongParseResult parseSong(std::span<const std::uint8_t> image, const DeviceFactory& devices,
                          int maxBlockFrames)
{
    SongParser parser(devices, maxBlockFrames);
    return parser.parse(image);
}

}  // namespace korvo
