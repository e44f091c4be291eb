// WAV reading and writing for the song tools (see wav_file.h).
#include "song/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/byte_order.h"
#include "platform/file_io.h"
#include "song/user_text.h"

namespace korvo::song {

namespace {

// 256 MiB. Messages print it as kMaxWavBytes >> 20, which is 256.
constexpr long long kMaxWavBytes = 256ll << 20;

}  // namespace

bool readMonoWav(const std::string& path, std::vector<std::int16_t>& pcm, std::uint32_t& rate,
                 std::string& error)
{
    // A sample is a regular file of sensible size (not a device or a pipe
    // that never ends), opened by the platform's file service, which takes
    // the path in UTF-8 on every platform.
    const std::string notAWav =
        path + " is not a WAV file of at most " + std::to_string(kMaxWavBytes >> 20) + " MiB";
    std::string kind;
    std::int64_t size = 0;
    std::FILE* f = openRegularFile(path, "sample", size, error);
    if (f == nullptr) {
        // For device or pipe paths, openRegularFile's message is replaced by the shared size and
        // format message.
        if (isSpecialFile(path, kind)) error = notAWav;
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    // `size` starts at the size reported on opening, and max keeps the larger of that and the
    // bytes actually read. A file reported over the cap is never read, and one that grows while
    // being read stops once it passes the cap.
    for (std::size_t n; size <= kMaxWavBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        size = std::max<std::int64_t>(size, static_cast<std::int64_t>(bytes.size()));
    }
    std::fclose(f);
    if (size > kMaxWavBytes) {
        error = notAWav;
        return false;
    }

    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    const std::uint8_t* format = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t dataBytes = 0;
    // RIFF chunks start at byte 12. Each has a four-byte id, a little-endian 32-bit size and a
    // body padded to even length.
    for (std::size_t at = 12; bytes.size() - at >= 8;) {
        const std::uint32_t size = loadLe32(bytes.data() + at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = bytes.size() - body;
        // A "fmt " chunk counts only when it holds the 16 bytes read below and fits in the file. A
        // later valid one replaces an earlier one.
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16 && size <= available)
            format = bytes.data() + body;
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            data = bytes.data() + body;
            dataBytes = size <= available ? size : available;  // a cut file keeps what it has
        }
        // A chunk that claims more than the file holds ends the walk, since anything after it
        // would lie beyond the end.
        if (size > available) break;
        // Odd-sized bodies are followed by a pad byte; for example, size 7 puts the next chunk at
        // body + 8.
        at = body + size + (size & 1);
    }
    if (format == nullptr || data == nullptr) {
        error = path + " has no format or no data chunk";
        return false;
    }
    // The fmt body holds the format tag at offset 0, the channels at 2, the rate at 4 and the bits
    // per sample at 14.
    const unsigned tag = loadLe16(format), channels = loadLe16(format + 2),
                   bits = loadLe16(format + 14);
    rate = loadLe32(format + 4);
    if (tag != 1 || channels != 1 || bits != 16 || rate == 0) {
        error = path + ": a sample file must be 16-bit PCM with one channel (it has format tag " +
                std::to_string(tag) + ", " + counted(channels, "channel") + ", " +
                counted(bits, "bit") + ")";
        return false;
    }
    // An odd trailing byte is dropped; for example, 1001 data bytes give 500 samples.
    pcm.resize(dataBytes / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(loadLe16(data + 2 * i));
    return true;
}

WavWriter::~WavWriter() = default;

void WavWriter::discard()
{
    // After this, file_ is null, so both write overloads and close refuse to work.
    output_.discard();
    file_ = nullptr;
}

// Every field is reset so the same writer can be opened again. The header is written at once with
// data size 0, and close rewrites it with the real size.
bool WavWriter::open(const std::string& path, int channels, std::uint32_t rate, Sample sample,
                     std::string& error)
{
    path_ = path;
    channels_ = channels;
    rate_ = rate;
    sample_ = sample;
    dataBytes_ = 0;
    failed_ = false;
    failedErrno_ = 0;
    if (!output_.open(path, error)) return false;
    file_ = output_.stream();
    if (!writeHeader()) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        discard();
        return false;
    }
    return true;
}

bool WavWriter::writeHeader()
{
    const bool isFloat = sample_ == Sample::Float32;
    const std::uint32_t bytesPerSample = isFloat ? 4 : 2;
    // The data size is capped so that adding the header bytes (4 + 8 + 18 + 8 at most) cannot
    // overflow the 32-bit RIFF size. Larger outputs get a header that understates their data.
    const std::uint32_t data =
        dataBytes_ > 0xffffffffull - 50 ? 0xffffffffu - 50 : static_cast<std::uint32_t>(dataBytes_);
    // Float data takes the 18-byte format record (extension size 0).
    const std::uint32_t formatBytes = isFloat ? 18 : 16;
    // 46 bytes hold the float layout: 12 of RIFF header, 8 + 18 of format chunk and 8 of data
    // header. PCM uses the first 44.
    std::uint8_t h[46] = {};
    std::memcpy(h, "RIFF", 4);
    storeLe32(h + 4, 4 + 8 + formatBytes + 8 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    storeLe32(h + 16, formatBytes);
    storeLe16(h + 20, isFloat ? 3 : 1);
    storeLe16(h + 22, static_cast<std::uint32_t>(channels_));
    storeLe32(h + 24, rate_);
    // For example, two channels of 16-bit samples at 44100 give 176400 bytes per second and a
    // block align of 4.
    storeLe32(h + 28, rate_ * channels_ * bytesPerSample);
    storeLe16(h + 32, channels_ * bytesPerSample);
    storeLe16(h + 34, 8 * bytesPerSample);
    std::size_t at = 36;
    if (isFloat) {
        storeLe16(h + 36, 0);
        at = 38;
    }
    std::memcpy(h + at, "data", 4);
    storeLe32(h + at + 4, data);
    // The seek to the start lets the same routine write the placeholder header at open and the
    // final one at close.
    return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, at + 8, file_) == at + 8;
}

bool WavWriter::write(const std::int16_t* samples, std::size_t count)
{
    // Each overload accepts only the sample format given to open and refuses the other.
    if (file_ == nullptr || sample_ != Sample::Int16) return false;
    std::uint8_t buffer[8192];
    for (std::size_t done = 0; done < count;) {
        // Samples are converted in chunks of 4096 (2048 for floats) into a little-endian buffer,
        // so the output's byte order does not depend on the host.
        const std::size_t n = std::min<std::size_t>(count - done, sizeof buffer / 2);
        for (std::size_t i = 0; i < n; ++i)
            storeLe16(buffer + 2 * i, static_cast<std::uint16_t>(samples[done + i]));
        // A short write marks the writer failed, but the loop and dataBytes_ carry on. The false
        // result and close report the failure.
        if (std::fwrite(buffer, 2, n, file_) != n) fail();
        done += n;
    }
    // `count` is the number of individual values written, so dataBytes_ grows by two bytes per
    // value.
    dataBytes_ += 2 * count;
    return !failed_;
}

bool WavWriter::write(const float* samples, std::size_t count)
{
    if (file_ == nullptr || sample_ != Sample::Float32) return false;
    std::uint8_t buffer[8192];
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(count - done, sizeof buffer / 4);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t bits;
            // memcpy copies the float's bit pattern into an integer so it can be stored
            // little-endian for format tag 3.
            std::memcpy(&bits, &samples[done + i], 4);
            storeLe32(buffer + 4 * i, bits);
        }
        if (std::fwrite(buffer, 4, n, file_) != n) fail();
        done += n;
    }
    dataBytes_ += 4 * count;
    return !failed_;
}

void WavWriter::fail()
{
    // Only the first failure's errno is kept, so later errors cannot overwrite the original cause.
    if (!failed_) failedErrno_ = errno;
    failed_ = true;
}

std::string WavWriter::failure() const
{
    if (!failed_) return {};
    return "cannot write " + path_ + ": " +
           (failedErrno_ != 0 ? std::strerror(failedErrno_) : "a write failed");
}

bool WavWriter::close(std::string& error)
{
    if (file_ == nullptr) {
        error = "no file open";
        return false;
    }
    // The header is rewritten with the final data size before commit. After an earlier write error
    // or a failed rewrite, the output is discarded instead.
    if (failed_ || !writeHeader()) {
        if (!failed_) fail();
        error = failure();
        discard();
        return false;
    }
    // file_ is cleared before commit, so the writer counts as closed even if commit fails, and a
    // second close reports "no file open".
    file_ = nullptr;
    return output_.commit(error);
}

}  // namespace korvo::song
