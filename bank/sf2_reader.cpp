// SoundFont 2 reader (see sf2_reader.h). The file is a RIFF 'sfbk' form with
// an 'sdta' list holding the 16-bit sample data ('smpl') and a 'pdta' list
// of fixed-size records: instruments ('inst', 22 bytes), their zones
// ('ibag', 4 bytes), zone generators ('igen', 4 bytes) and sample headers
// ('shdr', 46 bytes). Each record list ends with a terminal record.
#include "bank/sf2_reader.h"

#include <cerrno>
#include <cstring>

#include "runtime/byte_order.h"
#include "platform/file_io.h"

namespace korvo::bank {

namespace {

// Generator numbers of the instrument zones used here.
constexpr std::uint16_t kSampleModes = 54;
constexpr std::uint16_t kSampleId = 53;
constexpr std::uint16_t kOverridingRootKey = 58;

// Record sizes fixed by the SoundFont 2 format; an 'inst' record holds a 20-byte name followed by
// the 16-bit index of its first zone.
constexpr std::size_t kShdrBytes = 46, kInstBytes = 22, kBagBytes = 4, kGenBytes = 4;
// The record lists of a General MIDI bank are a few hundred kilobytes.
constexpr std::uint32_t kMaxListBytes = 64u << 20;

// Bit of the sample-type field that marks a sample held in ROM.
constexpr std::uint16_t kRomSample = 0x8000;

}  // namespace

Sf2File::~Sf2File()
{
    if (file_ != nullptr) std::fclose(file_);
}

// Always resizes `out` to `n`, then fails unless the whole range lies in the file; `size_ - at` is
// only taken once `at` is known to be in range.
bool Sf2File::readBytes(std::int64_t at, std::size_t n, std::vector<std::uint8_t>& out)
{
    out.resize(n);
    if (at < 0 || at > size_ || static_cast<std::int64_t>(n) > size_ - at) return false;
    return std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0 &&
           std::fread(out.data(), 1, n, file_) == n;
}

// Walks the chunks once, keeping the record lists in memory but only the position of the sample
// data, then decodes the sample headers and lets instrument zones set root key and loop flag.
bool Sf2File::open(const std::string& path, std::string& error)
{
    path_ = path;
    samples_.clear();
    std::int64_t size = 0;
    file_ = openRegularFile(path, "SoundFont", size, error);
    if (file_ == nullptr) return false;
    size_ = size;

    std::vector<std::uint8_t> head;
    if (!readBytes(0, 12, head) || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "sfbk", 4) != 0) {
        error = path + " is not a SoundFont 2 file";
        return false;
    }
    // The RIFF size counts the bytes after its 8-byte id and size, so the form ends 8 bytes past
    // that value.
    const std::int64_t riffEnd = 8 + static_cast<std::int64_t>(loadLe32(head.data() + 4));
    if (riffEnd > size_) {
        error = path + " is cut short (" + std::to_string(size_) + " of " +
                std::to_string(riffEnd) + " bytes)";
        return false;
    }

    std::vector<std::uint8_t> inst, ibag, igen, shdr;
    bool haveData = false;
    std::vector<std::uint8_t> chunk;
    // Reads 12 bytes per top-level chunk so a LIST's type comes with its header; when fewer than
    // 12 remain the walk simply stops.
    for (std::int64_t at = 12; at + 8 <= riffEnd;) {
        if (!readBytes(at, 12, chunk)) break;
        const std::uint32_t size = loadLe32(chunk.data() + 4);
        const std::int64_t body = at + 8;
        if (static_cast<std::int64_t>(size) > riffEnd - body) {
            error = path + ": a chunk at byte " + std::to_string(at) + " runs past the file";
            return false;
        }
        // A LIST needs at least its 4-byte type; other top-level chunks are skipped.
        if (std::memcmp(chunk.data(), "LIST", 4) == 0 && size >= 4) {
            const bool sdta = std::memcmp(chunk.data() + 8, "sdta", 4) == 0;
            const bool pdta = std::memcmp(chunk.data() + 8, "pdta", 4) == 0;
            const std::int64_t listEnd = body + size;
            std::vector<std::uint8_t> sub;
            // Sub-chunks start after the list type; a sub-chunk header that cannot be read ends
            // the list.
            for (std::int64_t s = body + 4; s + 8 <= listEnd;) {
                if (!readBytes(s, 8, sub)) break;
                const std::uint32_t subSize = loadLe32(sub.data() + 4);
                if (static_cast<std::int64_t>(subSize) > listEnd - (s + 8)) {
                    error = path + ": a chunk at byte " + std::to_string(s) + " runs past its list";
                    return false;
                }
                const char* id = reinterpret_cast<const char*>(sub.data());
                if (sdta && std::memcmp(id, "smpl", 4) == 0) {
                    dataAt_ = s + 8;
                    // Bytes halved to 16-bit samples; an odd trailing byte is dropped, and a later
                    // 'smpl' replaces an earlier one.
                    dataSamples_ = subSize / 2;
                    haveData = true;
                } else if (pdta) {
                    // Only the four record lists used here are kept; other 'pdta' chunks are
                    // skipped.
                    std::vector<std::uint8_t>* into = std::memcmp(id, "inst", 4) == 0   ? &inst
                                                      : std::memcmp(id, "ibag", 4) == 0 ? &ibag
                                                      : std::memcmp(id, "igen", 4) == 0 ? &igen
                                                      : std::memcmp(id, "shdr", 4) == 0 ? &shdr
                                                                                        : nullptr;
                    if (into != nullptr) {
                        // The cap bounds what a size field can make this allocate.
                        if (subSize > kMaxListBytes || !readBytes(s + 8, subSize, *into)) {
                            error = path + ": cannot read its " + std::string(id, 4) + " records";
                            return false;
                        }
                    }
                }
                // RIFF pads an odd-sized chunk with one byte, so the next header starts at the
                // next even offset.
                s += 8 + subSize + (subSize & 1);
            }
        }
        at = body + size + (size & 1);
    }
    // At least one record is needed, since the list ends with a terminal record.
    if (!haveData || shdr.size() < kShdrBytes) {
        error = path + " has no sample data or no sample headers";
        return false;
    }

    // Sample headers, without the terminal record.
    const std::size_t sampleCount = shdr.size() / kShdrBytes - 1;
    // Division drops a partial trailing record; 184 bytes hold 4 records and give 3 samples.
    samples_.resize(sampleCount);
    for (std::size_t k = 0; k < sampleCount; ++k) {
        const std::uint8_t* p = shdr.data() + k * kShdrBytes;
        Sf2Sample& s = samples_[k];
        // The 20-byte name field ends at its first NUL, or after 20 bytes when it has none.
        s.name.assign(reinterpret_cast<const char*>(p),
                      strnlen(reinterpret_cast<const char*>(p), 20));
        s.start = loadLe32(p + 20);
        s.end = loadLe32(p + 24);
        s.loopStart = loadLe32(p + 28);
        s.loopEnd = loadLe32(p + 32);
        s.rate = loadLe32(p + 36);
        // An original pitch outside MIDI's 0 to 127 falls back to key 60.
        s.rootKey = p[40] <= 127 ? p[40] : 60;
        s.rom = (loadLe16(p + 44) & kRomSample) != 0;
    }

    // Root keys and loop modes from the instrument zones: the first zone that
    // plays a sample decides, with the instrument's global zone as default.
    std::vector<bool> assigned(sampleCount, false);
    // Counts of whole records only.
    const std::size_t instCount = inst.size() / kInstBytes;
    const std::size_t bagCount = ibag.size() / kBagBytes;
    const std::size_t genCount = igen.size() / kGenBytes;
    // An instrument's zones run up to the next instrument's first zone, so the last record only
    // closes the range of the one before.
    for (std::size_t i = 0; i + 1 < instCount; ++i) {
        const std::size_t firstBag = loadLe16(inst.data() + i * kInstBytes + 20);
        const std::size_t lastBag = loadLe16(inst.data() + (i + 1) * kInstBytes + 20);
        int globalRoot = -1, globalModes = 0;
        // Likewise a zone's generators end at the next zone's first generator, hence b + 1 <
        // bagCount; both loops stay inside the record counts.
        for (std::size_t b = firstBag; b < lastBag && b + 1 < bagCount; ++b) {
            const std::size_t firstGen = loadLe16(ibag.data() + b * kBagBytes);
            const std::size_t lastGen = loadLe16(ibag.data() + (b + 1) * kBagBytes);
            int root = -1, modes = -1, sample = -1;
            for (std::size_t g = firstGen; g < lastGen && g < genCount; ++g) {
                const std::uint16_t oper = loadLe16(igen.data() + g * kGenBytes);
                const std::uint16_t amount = loadLe16(igen.data() + g * kGenBytes + 2);
                // Read as signed so an amount above 32,767 turns negative and, like the unset -1,
                // is never applied.
                if (oper == kOverridingRootKey) root = static_cast<std::int16_t>(amount);
                if (oper == kSampleModes) modes = amount & 3;
                if (oper == kSampleId) sample = amount;
            }
            // A zone without a sample id sets the defaults only as the instrument's first zone;
            // any other such zone is ignored.
            if (sample < 0) {  // a global zone
                if (b == firstBag) {
                    globalRoot = root;
                    globalModes = modes < 0 ? 0 : modes;
                }
                continue;
            }
            // Zones are visited in instrument order and the first to name a sample claims it; ids
            // past the headers are ignored.
            if (static_cast<std::size_t>(sample) >= sampleCount || assigned[sample]) continue;
            assigned[sample] = true;
            // With no root key of its own or from the global zone, the header's original pitch
            // stays.
            if (root < 0) root = globalRoot;
            if (root >= 0 && root <= 127)
                samples_[sample].rootKey = static_cast<std::uint8_t>(root);
            // Modes 1 and 3 loop, so bit 0 decides; an unset mode takes the global zone's, which
            // defaults to 0.
            samples_[sample].loops = ((modes < 0 ? globalModes : modes) & 1) != 0;
        }
    }
    return true;
}

// Linear scan; when names repeat, the first header wins.
const Sf2Sample* Sf2File::find(std::string_view name) const
{
    for (const Sf2Sample& s : samples_)
        if (s.name == name) return &s;
    return nullptr;
}

// ROM samples are refused because their data is not in the file.
bool Sf2File::read(const Sf2Sample& sample, std::vector<std::int16_t>& pcm, std::string& error)
{
    if (sample.rom) {
        error = path_ + ": sample '" + sample.name + "' lives in a ROM";
        return false;
    }
    // `end` is exclusive; start < end keeps the sample nonempty and end within the 'smpl' count
    // keeps the read inside the data chunk.
    if (sample.start >= sample.end || sample.end > dataSamples_) {
        error = path_ + ": sample '" + sample.name + "' lies outside the sample data";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    const std::size_t count = sample.end - sample.start;
    // Start 100 and end 1,100 read 2,000 bytes from 200 bytes into the data; readBytes also checks
    // the range against the file.
    if (!readBytes(dataAt_ + 2 * static_cast<std::int64_t>(sample.start), 2 * count, bytes)) {
        error = path_ + ": cannot read sample '" + sample.name + "'";
        return false;
    }
    pcm.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>(loadLe16(&bytes[2 * i]));
    return true;
}

}  // namespace korvo::bank
