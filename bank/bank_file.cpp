// Writing and reading the sound-bank file (see bank_file.h).
#include "bank/bank_file.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "runtime/byte_order.h"
#include "platform/file_io.h"

namespace korvo::bank {

namespace {

// Appends only the low byte of `v`.
void put8(std::vector<std::uint8_t>& o, unsigned v)
{
    o.push_back(static_cast<std::uint8_t>(v));
}

// Eight signature bytes, then the sample count and index size as 32-bit fields.
constexpr std::size_t kHeaderBytes = 16;
// Five 32-bit fields (20 bytes) plus root key, flags and name length; the name bytes follow.
constexpr std::size_t kEntryFixedBytes = 23;

}  // namespace

// Stops if the target cannot be opened; otherwise the result is that of the OutputFile overload.
bool writeBank(const std::string& path, std::vector<BankSampleData>& samples, std::string& error)
{
    OutputFile file;
    return file.open(path, error) && writeBank(file, samples, error);
}

// Three passes: check names and size the index, assign each sample's offset and count into
// `samples`, then build the whole file in memory so one write stores it.
bool writeBank(OutputFile& file, std::vector<BankSampleData>& samples, std::string& error)
{
    std::set<std::string> names;
    std::size_t indexBytes = 0;
    for (const BankSampleData& s : samples) {
        // A repeated name fails before its length is checked; names compare byte for byte.
        if (!names.insert(s.info.name).second) {
            error = "sample '" + s.info.name + "' is listed twice";
            return false;
        }
        // The length must fit the entry's one-byte length field.
        if (s.info.name.empty() || s.info.name.size() > 255) {
            error = "sample name '" + s.info.name + "' is empty or longer than 255 bytes";
            return false;
        }
        indexBytes += kEntryFixedBytes + s.info.name.size();
    }
    // The first sample's length field follows header and index; with one sample named 'A' that is
    // 16 + 24 = 40.
    std::uint64_t offset = kHeaderBytes + indexBytes;
    for (BankSampleData& s : samples) {
        s.info.offset = static_cast<std::uint32_t>(offset);
        s.info.count = static_cast<std::uint32_t>(s.pcm.size());
        // Each sample takes its 4-byte length plus 2 bytes per sample: 1,000 samples at offset 40
        // put the next at 2,044.
        offset += 4 + 2 * s.pcm.size();
        // Checked after every sample, so each stored offset fits in 31 bits.
        if (offset > 0x7fffffff) {
            error = "the bank would exceed 2 GiB";
            return false;
        }
    }

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(offset));
    out.insert(out.end(), kBankMagic, kBankMagic + 8);
    appendLe32(out, static_cast<std::uint32_t>(samples.size()));
    appendLe32(out, static_cast<std::uint32_t>(indexBytes));
    for (const BankSampleData& s : samples) {
        appendLe32(out, s.info.offset);
        appendLe32(out, s.info.count);
        appendLe32(out, s.info.rate);
        appendLe32(out, static_cast<std::uint32_t>(s.info.loopStart));
        appendLe32(out, static_cast<std::uint32_t>(s.info.loopEnd));
        put8(out, s.info.rootKey);
        put8(out, s.info.loops ? 1 : 0);
        put8(out, static_cast<unsigned>(s.info.name.size()));
        out.insert(out.end(), s.info.name.begin(), s.info.name.end());
    }
    for (const BankSampleData& s : samples) {
        // The length field is in bytes, twice the sample count, which BankReader::read checks.
        appendLe32(out, static_cast<std::uint32_t>(2 * s.pcm.size()));
        for (std::int16_t v : s.pcm) {
            // Taken as unsigned so the two's-complement bits split into a low then a high byte.
            const auto u = static_cast<std::uint16_t>(v);
            put8(out, u & 255);
            put8(out, u >> 8);
        }
    }

    // Written beside the target and renamed, so a failed build never leaves
    // a half-written bank that looks complete.
    if (std::fwrite(out.data(), 1, out.size(), file.stream()) != out.size()) {
        error = "cannot write " + file.path() + ": " + std::strerror(errno);
        // The partial output is dropped rather than committed.
        file.discard();
        return false;
    }
    return file.commit(error);
}

BankReader::~BankReader()
{
    if (file_ != nullptr) std::fclose(file_);
}

// Each call clears the previous path and samples and closes any open stream, so a failed open
// leaves an empty index.
bool BankReader::open(const std::string& path, std::string& error)
{
    path_ = path;
    samples_.clear();
    if (file_ != nullptr) std::fclose(file_);
    file_ = openRegularFile(path, "sound bank", size_, error);
    if (file_ == nullptr) return false;

    std::uint8_t header[kHeaderBytes];
    // The size test comes first, so a file shorter than the header is rejected before any read.
    if (size_ < static_cast<std::int64_t>(kHeaderBytes) ||
        std::fread(header, 1, kHeaderBytes, file_) != kHeaderBytes ||
        std::memcmp(header, kBankMagic, 8) != 0) {
        error = path + " is not a korvo sound bank";
        return false;
    }
    const std::uint32_t count = loadLe32(header + 8);
    const std::uint32_t indexBytes = loadLe32(header + 12);
    // The index must fit after the header, and the count cannot exceed what it holds at 23 bytes
    // an entry: a 46-byte index allows at most two.
    if (indexBytes > size_ - static_cast<std::int64_t>(kHeaderBytes) ||
        count > indexBytes / kEntryFixedBytes) {
        error = path + ": the sample index does not fit the file";
        return false;
    }
    std::vector<std::uint8_t> index(indexBytes);
    if (std::fread(index.data(), 1, indexBytes, file_) != indexBytes) {
        error = path + ": cannot read the sample index";
        return false;
    }
    std::size_t at = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        // Remaining bytes are checked before each fixed part and again before its name, so no read
        // leaves the index buffer.
        if (index.size() - at < kEntryFixedBytes) {
            error = path + ": sample index entry " + std::to_string(k) + " is cut short";
            return false;
        }
        const std::uint8_t* p = index.data() + at;
        BankSample s;
        s.offset = loadLe32(p);
        s.count = loadLe32(p + 4);
        s.rate = loadLe32(p + 8);
        s.loopStart = static_cast<std::int32_t>(loadLe32(p + 12));
        s.loopEnd = static_cast<std::int32_t>(loadLe32(p + 16));
        s.rootKey = p[20];
        s.loops = (p[21] & 1) != 0;
        const std::size_t nameLength = p[22];
        at += kEntryFixedBytes;
        if (index.size() - at < nameLength) {
            error = path + ": sample index entry " + std::to_string(k) + " is cut short";
            return false;
        }
        s.name.assign(reinterpret_cast<const char*>(index.data() + at), nameLength);
        at += nameLength;
        // Summed in 64 bits so a large offset or count cannot wrap past the file-size test.
        if (static_cast<std::int64_t>(s.offset) + 4 + 2 * static_cast<std::int64_t>(s.count) >
            size_) {
            error = path + ": sample '" + s.name + "' lies past the end of the file";
            return false;
        }
        samples_.push_back(std::move(s));
    }
    return true;
}

// Linear scan; the first entry with the name wins.
const BankSample* BankReader::find(std::string_view name) const
{
    for (const BankSample& s : samples_)
        if (s.name == name) return &s;
    return nullptr;
}

// Seeks to the entry's length field and requires it to equal twice the count, catching an index
// that disagrees with the data before any PCM is read.
bool BankReader::read(const BankSample& sample, std::vector<std::int16_t>& pcm, std::string& error)
{
    std::uint8_t length[4];
    if (file_ == nullptr || std::fseek(file_, sample.offset, SEEK_SET) != 0 ||
        std::fread(length, 1, 4, file_) != 4 || loadLe32(length) != 2 * sample.count) {
        error = path_ + ": sample '" + sample.name + "' does not match its index entry";
        return false;
    }
    std::vector<std::uint8_t> bytes(2 * static_cast<std::size_t>(sample.count));
    if (std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        error = path_ + ": cannot read sample '" + sample.name + "'";
        return false;
    }
    pcm.resize(sample.count);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return true;
}

}  // namespace korvo::bank
