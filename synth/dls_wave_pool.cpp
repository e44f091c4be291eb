#include "synth/dls_wave_pool.h"

#include <cstring>

#include "runtime/byte_order.h"

namespace korvo {

namespace {

struct Chunk {
    char id[4] = {};
    std::int64_t start = 0;  // of the eight-byte header
    std::uint32_t size = 0;  // of the data after the header, without the pad byte

    std::int64_t dataStart() const { return start + 8; }
    std::int64_t dataEnd() const { return start + 8 + size; }
    bool is(const char (&name)[5]) const { return std::memcmp(id, name, 4) == 0; }
};

// A chunk identifier as text for messages ('LIST'); bytes outside printable
// ASCII become '?'.
std::string idText(const char* id)
{
    std::string text = "'";
    for (int i = 0; i < 4; ++i) text += (id[i] >= 0x20 && id[i] < 0x7F) ? id[i] : '?';
    return text + "'";
}

// Reads chunk headers with every step bounded by the list that holds them.
class ChunkWalker {
public:
    ChunkWalker(std::FILE* file, std::string& error) : file_(file), error_(error) {}

    bool read(std::int64_t at, void* into, std::size_t n)
    {
        if (std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0 &&
            std::fread(into, 1, n, file_) == n)
            return true;
        error_ = "cannot read the chunk at offset " + std::to_string(at);
        return false;
    }

    // True when `c` is a LIST chunk of the given list type.
    bool isList(const Chunk& c, const char (&type)[5], bool& result)
    {
        result = false;
        if (!c.is("LIST") || c.size < 4) return true;
        char listType[4];
        if (!read(c.dataStart(), listType, 4)) return false;
        result = std::memcmp(listType, type, 4) == 0;
        return true;
    }

    // Calls visit(chunk) for each chunk in [begin, end), `within` naming that
    // span for messages. Fewer than eight bytes left at the end are padding.
    template <class Visit>
    bool forEach(std::int64_t begin, std::int64_t end, const char* within, Visit visit)
    {
        std::int64_t pos = begin;
        while (end - pos >= 8) {
            std::uint8_t header[8];
            if (!read(pos, header, sizeof header)) return false;
            Chunk c;
            std::memcpy(c.id, header, 4);
            c.start = pos;
            c.size = loadLe32(header + 4);
            const std::int64_t room = end - pos - 8;
            if (c.size > room) {
                error_ = "its chunk " + idText(c.id) + " at offset " + std::to_string(pos) +
                         " claims " + std::to_string(c.size) + " bytes but " +
                         std::to_string(room) + " remain in " + within;
                return false;
            }
            if (!visit(c)) return false;
            pos = c.dataEnd() + (c.size & 1);  // chunks start at even offsets
        }
        return true;
    }

private:
    std::FILE* file_;
    std::string& error_;
};

// Adds the wave of the LIST 'wave' chunk `w` to `waves` when it has data.
bool readWave(ChunkWalker& walker, const Chunk& w, std::vector<DlsWave>& waves)
{
    DlsWave wave;
    bool hasData = false;
    const bool ok = walker.forEach(w.dataStart() + 4, w.dataEnd(), "its wave", [&](const Chunk& p) {
        if (p.is("fmt ") && p.size >= 16) {
            std::uint8_t format[16];
            if (!walker.read(p.dataStart(), format, sizeof format)) return false;
            wave.hasFormat = true;
            wave.formatTag = loadLe16(format);
            wave.channels = loadLe16(format + 2);
            wave.bitsPerSample = loadLe16(format + 14);
        } else if (p.is("data") && !hasData) {
            hasData = true;
            wave.lengthOffset = p.start + 4;
            wave.length = p.size;
        }
        return true;
    });
    if (ok && hasData) waves.push_back(wave);
    return ok;
}

// Adds the waves of the LIST 'wvpl' chunk `pool` to `waves`.
bool readPool(ChunkWalker& walker, const Chunk& pool, std::vector<DlsWave>& waves)
{
    return walker.forEach(pool.dataStart() + 4, pool.dataEnd(), "the wave pool",
                          [&](const Chunk& w) {
                              bool isWave = false;
                              if (!walker.isList(w, "wave", isWave)) return false;
                              return !isWave || readWave(walker, w, waves);
                          });
}

}  // namespace

bool isDlsHeader(const std::uint8_t* bytes)
{
    return std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "DLS ", 4) == 0;
}

bool readDlsWavePool(std::FILE* file, std::int64_t size, std::vector<DlsWave>& waves,
                     std::string& error)
{
    waves.clear();
    ChunkWalker walker(file, error);
    std::uint8_t header[12];
    if (size < 12 || !walker.read(0, header, sizeof header) || !isDlsHeader(header)) {
        error = "not a DLS file";
        return false;
    }
    const std::uint32_t riffSize = loadLe32(header + 4);
    if (riffSize > size - 8) {
        error = "its RIFF chunk claims " + std::to_string(riffSize) + " bytes but " +
                std::to_string(size - 8) + " follow its header; the file is cut short";
        return false;
    }
    bool pool = false;
    const bool walked =
        walker.forEach(12, 8 + std::int64_t{riffSize}, "the file", [&](const Chunk& c) {
            bool isPool = false;
            if (!walker.isList(c, "wvpl", isPool)) return false;
            if (!isPool) return true;
            pool = true;
            return readPool(walker, c, waves);
        });
    if (!walked) return false;
    if (!pool) {
        error = "it has no wave pool (no LIST 'wvpl')";
        return false;
    }
    return true;
}

}  // namespace korvo
