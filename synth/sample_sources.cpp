// Sample sources of the sample instruments: the GSM decoding entry point
// over the installed codec, and the bounded sound-bank reader (the project's bank or a DLS file).
#include "synth/sample_sources.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "runtime/byte_order.h"
#include "platform/file_io.h"

namespace korvo {

namespace {

SampleSources installedSources;

}  // namespace

void PaddedSample::resize(std::uint32_t n)
{
    data.assign(static_cast<std::size_t>(n) + kPadding, 0);
    count = n;
}

SoundBank::SoundBank(std::string path) : path_(std::move(path)) {}

SoundBank::~SoundBank()
{
    if (file_ != nullptr) std::fclose(file_);
}

void SoundBank::fail(const std::string& problem, const char* consequence)
{
    if (problem_.empty()) problem_ = problem;
    if (!quiet_) synthWarning("%s; %s", problem.c_str(), consequence);
}

bool SoundBank::available()
{
    if (triedOpen_) return file_ != nullptr;
    triedOpen_ = true;
    constexpr const char* kSilent = "bank instruments stay silent";
    if (path_.empty()) {
        fail("no sound bank is installed", kSilent);
        return false;
    }
    // Only a regular file: a directory cannot be read and a FIFO never ends.
    std::string error;
    file_ = openRegularFile(path_, "sound bank", size_, error);
    if (file_ == nullptr) {
        fail(error, kSilent);
        return false;
    }
    // The project's bank by its signature, or a DLS file by its RIFF header.
    std::uint8_t header[12] = {};
    std::rewind(file_);
    const std::size_t got = std::fread(header, 1, sizeof header, file_);
    if (got >= sizeof kSoundBankSignature &&
        std::memcmp(header, kSoundBankSignature, sizeof kSoundBankSignature) == 0)
        return true;
    if (got == sizeof header && isDlsHeader(header)) {
        std::string error;
        if (readDlsWavePool(file_, size_, dlsWaves_, error)) {
            dls_ = true;
            return true;
        }
        fail(path_ + " is a malformed DLS file (" + error + ")", kSilent);
    } else {
        // A SoundFont is the likeliest mistake: the bank is built from one.
        const bool riff = got >= 4 && std::memcmp(header, "RIFF", 4) == 0;
        const bool soundFont =
            riff && got == sizeof header && std::memcmp(header + 8, "sfbk", 4) == 0;
        fail(path_ + " is not a korvo sound bank or DLS file (" +
                 (soundFont ? "a RIFF file, perhaps the SoundFont; korvo-soundbank builds the "
                              "bank from it"
                  : riff    ? "a RIFF file of another form"
                            : "its signature is missing") +
                 ")",
             kSilent);
    }
    std::fclose(file_);
    file_ = nullptr;
    return false;
}

bool SoundBank::readSample(std::int64_t offset, PaddedSample& sample)
{
    sample = PaddedSample();
    if (!available()) return false;
    constexpr const char* kSilent = "that instrument stays silent";
    const std::string bank = "sound bank " + path_ + ": ";
    if (offset < 0 || offset > size_ - 4) {
        fail(bank + "sample offset " + std::to_string(offset) + " lies outside the file (" +
                 std::to_string(size_) + " bytes)",
             kSilent);
        return false;
    }
    if (dls_ && !dlsWaveReadable(offset)) return false;
    std::uint8_t lengthField[4];
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(lengthField, 1, 4, file_) != 4) {
        fail(bank + "cannot read the sample at offset " + std::to_string(offset), kSilent);
        return false;
    }
    std::uint32_t length = loadLe32(lengthField);
    std::uint32_t count = length >> 1;
    std::int64_t room = size_ - offset - 4;
    if (count == 0 || static_cast<std::int64_t>(count) * 2 > room) {
        fail(bank + "the sample at offset " + std::to_string(offset) + " claims " +
                 std::to_string(length) + " bytes but " + std::to_string(room) +
                 " follow in the file",
             kSilent);
        return false;
    }
    sample.resize(count);
    if (std::fread(sample.data.data(), 2, count, file_) != count) {
        fail(bank + "the sample at offset " + std::to_string(offset) + " is cut short", kSilent);
        sample = PaddedSample();
        return false;
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (std::uint32_t i = 0; i < count; ++i) {
            auto v = static_cast<std::uint16_t>(sample.data[i]);
            sample.data[i] = static_cast<std::int16_t>((v >> 8) | (v << 8));
        }
    }
    return true;
}

bool SoundBank::dlsWaveReadable(std::int64_t offset)
{
    constexpr const char* kSilent = "that instrument stays silent";
    const std::string bank = "sound bank " + path_ + ": ";
    const auto wave =
        std::lower_bound(dlsWaves_.begin(), dlsWaves_.end(), offset,
                         [](const DlsWave& w, std::int64_t at) { return w.lengthOffset < at; });
    if (wave == dlsWaves_.end() || wave->lengthOffset != offset) {
        fail(bank + "sample offset " + std::to_string(offset) +
                 " is not the length field of a wave's data in the DLS file's wave pool",
             kSilent);
        return false;
    }
    if (!wave->isMono16BitPcm()) {
        fail(bank + "the wave at offset " + std::to_string(offset) + " is not 16-bit mono PCM (" +
                 (wave->hasFormat ? "format tag " + std::to_string(wave->formatTag) + ", " +
                                        std::to_string(wave->channels) + " channels, " +
                                        std::to_string(wave->bitsPerSample) + " bits"
                                  : std::string("no wave format")) +
                 ")",
             kSilent);
        return false;
    }
    return true;
}

void setSampleSources(const SampleSources& sources)
{
    installedSources = sources;
}

const SampleSources& sampleSources()
{
    return installedSources;
}

std::size_t decodeGsm(const WaveFormat& format, const std::uint8_t* data, std::size_t length,
                      std::int16_t* destination, std::size_t capacityBytes, const char* what)
{
    if (!isMonoGsm610(format)) {
        synthWarning("%s is not mono GSM 6.10 (%s); it stays silent", what,
                     describeFormat(format).c_str());
        return 0;
    }
    GsmCodec* codec = installedSources.gsm;
    if (codec == nullptr) {
        synthWarning("no GSM 6.10 decoder is installed; %s stays silent", what);
        return 0;
    }
    return codec->decode(format, data, length, destination, capacityBytes);
}

void synthWarning(const char* format, ...)
{
    char line[512];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "korvo: %s\n", line);
}

}  // namespace korvo
