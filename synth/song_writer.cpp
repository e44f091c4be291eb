// Song image encoder (see song_writer.h).
#include "synth/song_writer.h"

#include <cstring>

#include "runtime/byte_order.h"

namespace korvo {

namespace {

// Only the low 8 bits are kept, so put8(o, 256) writes 0; build() checks the channel and route
// counts against 255 before writing them.
void put8(std::vector<std::uint8_t>& o, int v)
{
    o.push_back(static_cast<std::uint8_t>(v));
}
void putBytes(std::vector<std::uint8_t>& o, const std::vector<std::uint8_t>& bytes)
{
    o.insert(o.end(), bytes.begin(), bytes.end());
}

// Channel numbers in messages are 1-based, matching addChannel(), because channel 0 has no record.
std::string channelError(int channel, const std::string& text)
{
    return "channel " + std::to_string(channel) + ": " + text;
}

}  // namespace

// Starts with every byte 0, then sets the first parameterCount() bytes to 255.
std::vector<std::uint8_t> ChannelSpec::emptyRow() const
{
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes()), 0);
    std::memset(row.data(), 255, static_cast<std::size_t>(deviceType(type).parameterCount()));
    return row;
}

// Returns the vector's size after the push, so the first call returns 1; channel 0 is implicit,
// which is why channelCount() adds one.
int SongWriter::addChannel(ChannelSpec spec)
{
    channels_.push_back(std::move(spec));
    return static_cast<int>(channels_.size());
}

// Each value is stored as a byte; build() checks source and destination against the channel count,
// not this call.
void SongWriter::route(int source, int destination, int level)
{
    routes.push_back({static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(destination),
                      static_cast<std::uint8_t>(level)});
}

// Topological order by repeatedly taking free channels. pending counts incoming routes per
// channel, ignoring self-routes and routes into channel 0. Each round takes the lowest-numbered
// unplaced channel from 1 up whose pending count is 0, then discounts its outgoing routes. Example
// with channels 0 to 3 and routes 2->1 and 1->0: round one takes 2, which frees 1; then 1, then 3;
// the result is 2, 1, 3, 0.
bool SongWriter::deriveOrder(std::vector<std::uint8_t>& out, std::string& error) const
{
    const int n = channelCount();
    std::vector<int> pending(n, 0);
    for (const Route& r : routes)
        if (r.destination != 0 && r.source != r.destination) ++pending[r.destination];
    std::vector<bool> placed(n, false);
    out.clear();
    while (static_cast<int>(out.size()) < n - 1) {
        int next = -1;
        for (int c = 1; c < n && next < 0; ++c)
            if (!placed[c] && pending[c] == 0) next = c;
        // No unplaced channel is free, so every channel left waits on another.
        if (next < 0) {
            error = "the routes form a cycle; give the processing order";
            return false;
        }
        placed[next] = true;
        out.push_back(static_cast<std::uint8_t>(next));
        for (const Route& r : routes)
            if (r.source == next && r.destination != 0 && r.destination != next)
                --pending[r.destination];
    }
    // Channel 0 is placed last without being checked.
    out.push_back(0);
    return true;
}

// Validation comes first. The image is built in a local vector and assigned only on success, so a
// failed call leaves `image` as it was.
bool SongWriter::build(std::vector<std::uint8_t>& image, std::string& error) const
{
    const int n = channelCount();
    if (n > 255) {
        error = "a song holds at most 255 channels";
        return false;
    }
    if (routes.size() > 255) {
        error = "a song holds at most 255 routes";
        return false;
    }
    if (tempoTrack.size() > 65535) {
        error = "the tempo track holds at most 65535 entries";
        return false;
    }
    for (const Route& r : routes)
        if (r.source >= n || r.destination >= n) {
            error = "route " + std::to_string(r.source) + " -> " + std::to_string(r.destination) +
                    " names a channel that does not exist";
            return false;
        }
    std::vector<std::uint8_t> processing = order;
    // deriveOrder() indexes pending by route destination, so it must run after the route bounds
    // check above.
    if (processing.empty() && !deriveOrder(processing, error)) return false;
    // A given order is checked only for its length. A derived one always has n entries.
    if (static_cast<int>(processing.size()) != n) {
        error = "the processing order lists " + std::to_string(processing.size()) +
                " channels, the song has " + std::to_string(n);
        return false;
    }

    std::vector<std::uint8_t> o(kSongMagic, kSongMagic + 4);
    put8(o, tempo);
    put8(o, rowsPerBeat);
    appendLe32(o, length);
    // The channel count, then a zero byte. The type list after it covers only channels 1 to n - 1,
    // because channels_ omits channel 0.
    put8(o, n);
    put8(o, 0);
    for (const ChannelSpec& c : channels_) put8(o, c.type);
    putBytes(o, processing);
    put8(o, static_cast<int>(routes.size()));
    for (const Route& r : routes) {
        put8(o, r.source);
        put8(o, r.destination);
        put8(o, r.level);
    }

    // The tempo track is stored by column: every gain, then every rows-per-beat value, then every
    // tempo, behind a 16-bit count.
    appendLe16(o, static_cast<int>(tempoTrack.size()));
    for (const TempoEntry& e : tempoTrack) put8(o, e.gain);
    for (const TempoEntry& e : tempoTrack) put8(o, e.rowsPerBeat);
    for (const TempoEntry& e : tempoTrack) put8(o, e.tempo);

    // Records follow in channel order, not processing order. Errors found here can come after the
    // header bytes are written, but those bytes are discarded with o.
    for (int i = 0; i < n - 1; ++i) {
        const ChannelSpec& c = channels_[i];
        const int number = i + 1;
        const DeviceTypeInfo& info = deviceType(c.type);
        if (!info.exists()) {
            error =
                channelError(number, "type " + std::to_string(c.type) + " is not a device type");
            return false;
        }
        if (c.voiceColumns > kMaxVoiceColumns) {
            error = channelError(number, "more than 10 voice columns");
            return false;
        }
        if (c.rows.size() > 65535) {
            error = channelError(number, "more than 65535 rows");
            return false;
        }
        // Every row must be exactly this long, because the planar copy below reads byte j of every
        // row.
        const std::size_t b = static_cast<std::size_t>(c.rowBytes());
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            if (c.rows[r].size() != b) {
                error = channelError(number, "row " + std::to_string(r) + " has " +
                                                 std::to_string(c.rows[r].size()) +
                                                 " bytes, the type needs " + std::to_string(b));
                return false;
            }
        appendLe16(o, c.firstRow);
        appendLe16(o, c.lastRow);
        appendLe16(o, static_cast<int>(c.rows.size()));
        put8(o, c.voiceColumns);

        switch (info.prefix) {
            case PrefixKind::BankSample:
                put8(o, c.bankSample.flags);
                put8(o, static_cast<std::uint8_t>(c.bankSample.rootNote));
                appendLe32(o, c.bankSample.bankOffset);
                appendLe32(o, c.bankSample.loopStart);
                appendLe32(o, c.bankSample.loopEnd);
                break;
            case PrefixKind::EmbeddedSample: {
                const SampleSpec& s = c.sample;
                // Uncompressed data is 16-bit PCM, so a 100-sample sample needs 200 bytes.
                // Compressed data is checked only for the wave format size.
                if (s.waveFormat.size() != kWaveFormatBytes ||
                    (!s.compressed &&
                     s.data.size() != 2 * static_cast<std::size_t>(s.sampleCount))) {
                    error = channelError(number, "sample format or data size does not match");
                    return false;
                }
                putBytes(o, s.waveFormat);
                put8(o, s.loopMode);
                put8(o, s.compressed ? 1 : 0);
                // Compressed samples store the GSM byte length before the decoded sample count;
                // PCM stores only the count, since its length follows from it.
                if (s.compressed) {
                    appendLe32(o, static_cast<std::int32_t>(s.data.size()));
                    appendLe32(o, s.sampleCount);
                } else {
                    appendLe32(o, s.sampleCount);
                }
                putBytes(o, s.data);
                break;
            }
            case PrefixKind::DrumSlots:
                if (c.drumSlots.size() > kMaxDrumSlots) {
                    error = channelError(number, "more than 10 sample slots");
                    return false;
                }
                // The slot count fits in one byte because it has already been checked against
                // kMaxDrumSlots.
                put8(o, static_cast<int>(c.drumSlots.size()));
                for (const DrumSlotSpec& s : c.drumSlots) {
                    if (s.waveFormat.size() != kWaveFormatBytes) {
                        error = channelError(number, "a slot's wave format is not 20 bytes");
                        return false;
                    }
                    put8(o, s.slot);
                    appendLe32(o, static_cast<std::int32_t>(s.data.size()));
                    appendLe32(o, s.sampleCount);
                    putBytes(o, s.waveFormat);
                    putBytes(o, s.data);
                }
                break;
            case PrefixKind::None:
                break;
        }
        // Planar: all first bytes of every row, then all second bytes, ...
        for (std::size_t j = 0; j < b; ++j)
            for (const auto& row : c.rows) o.push_back(row[j]);
    }
    image = std::move(o);
    return true;
}

}  // namespace korvo
