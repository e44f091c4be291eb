// The sound-bank reader: samples by byte offset, every read bounded by the
// file, one warning line per refused sample, and a missing bank reported once;
// a DLS file read by the offsets of its waves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "synth/sample_sources.h"
#include "tests/synth/sample_source_fixtures.h"

namespace korvo {
namespace {

using testing::TempBankFile;
using namespace testing::dls;

void putU32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The signature and 2 bytes of filler, then at offset 10 a sample of three
// values (6 bytes), then at offset 20 a sample with an odd byte length of 5.
std::vector<std::uint8_t> fixture()
{
    std::vector<std::uint8_t> b(10, 0xAA);
    std::copy(kSoundBankSignature, kSoundBankSignature + 8, b.begin());
    putU32(b, 6);
    for (std::uint8_t v : {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80}) b.push_back(v);  // 1, -1, -32768
    putU32(b, 5);
    for (std::uint8_t v : {0x10, 0x00, 0x20, 0x00, 0x7F}) b.push_back(v);  // 16, 32, odd byte
    return b;
}

TEST(SoundBank, ReadsSamplesByOffsetWithPadding)
{
    TempBankFile file(fixture());
    SoundBank bank(file.path());
    PaddedSample s;
    ASSERT_TRUE(bank.readSample(10, s));
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.data, (std::vector<std::int16_t>{1, -1, -32768, 0, 0}));

    // An odd length drops its last byte: 5 bytes hold two samples.
    ASSERT_TRUE(bank.readSample(20, s));
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.data, (std::vector<std::int16_t>{16, 32, 0, 0}));
}

TEST(SoundBank, RefusesSamplesThatDoNotLieInsideTheFile)
{
    std::vector<std::uint8_t> bytes = fixture();  // 29 bytes
    putU32(bytes, 0);                             // offset 29: an empty sample
    putU32(bytes, 1);                             // offset 33: one byte, no whole sample
    putU32(bytes, 40);                            // offset 37: claims 40 bytes, 2 follow
    bytes.push_back(1);
    bytes.push_back(2);
    putU32(bytes, 0xFFFFFFFFu);  // offset 43: a length near 4 GiB
    TempBankFile file(bytes);
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());

    struct Case {
        const char* what;
        std::int64_t offset;
    };
    const Case cases[] = {
        {"negative offset", -1},
        {"offset at the end", size},
        {"offset far past the end", 1LL << 40},
        {"length field cut by the end", size - 3},
        {"empty sample", 29},
        {"one byte", 33},
        {"length past the end", 37},
        {"huge length", 43},
    };
    SoundBank bank(file.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaddedSample s;
        s.resize(4);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(bank.readSample(c.offset, s));
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s.empty());
        EXPECT_TRUE(s.data.empty());
        // Exactly one line, naming the bank and saying what follows.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(file.path()), std::string::npos) << err;
        EXPECT_NE(err.find("stays silent"), std::string::npos) << err;
    }
    // The bank is still usable after refusals.
    PaddedSample good;
    EXPECT_TRUE(bank.readSample(10, good));
    EXPECT_EQ(good.count, 3u);
}

TEST(SoundBank, MissingBankIsReportedOnce)
{
    for (const std::string& path : {std::string("/nonexistent/korvo/bank.bin"), std::string()}) {
        SCOPED_TRACE(path);
        SoundBank bank(path);
        PaddedSample s;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(bank.readSample(0, s));
        EXPECT_FALSE(bank.readSample(10, s));
        EXPECT_FALSE(bank.available());
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("bank instruments stay silent"), std::string::npos) << err;
        EXPECT_TRUE(s.empty());
    }
}

TEST(SoundBank, AFileWithoutTheSignatureIsNotReadAndSaysSoOnce)
{
    // The same samples at the same offsets, behind another file's first bytes.
    std::vector<std::uint8_t> soundFont = fixture();
    const char riff[] = {'R', 'I', 'F', 'F', 0x10, 0x20, 0, 0, 's', 'f', 'b', 'k'};
    std::copy(riff, riff + 12, soundFont.begin());
    std::vector<std::uint8_t> wave = soundFont;
    std::copy(riff, riff + 8, wave.begin());
    std::copy_n("WAVE", 4, wave.begin() + 8);
    std::vector<std::uint8_t> otherSignature = fixture();
    otherSignature[7] = '2';
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* why;
    };
    const Case cases[] = {
        {"a SoundFont (RIFF)", soundFont, "a RIFF file, perhaps the SoundFont"},
        {"another RIFF form", wave, "a RIFF file of another form"},
        {"a DLS header cut short",
         {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'D', 'L'},
         "a RIFF file of another form"},
        {"another signature", otherSignature, "its signature is missing"},
        {"zeros", std::vector<std::uint8_t>(64, 0), "its signature is missing"},
        {"shorter than the signature", {'K', 'V', 'S'}, "its signature is missing"},
        {"empty", {}, "its signature is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempBankFile file(c.bytes);
        SoundBank bank(file.path());
        PaddedSample s;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(bank.readSample(10, s));
        EXPECT_FALSE(bank.readSample(20, s));
        EXPECT_FALSE(bank.available());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(file.path() + " is not a korvo sound bank or DLS file (" + c.why),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("bank instruments stay silent"), std::string::npos) << err;
    }
}

// A small DLS file. The 'data' chunks, in order: [0] a stray one outside the
// wave pool; the pool's waves [1] three samples, [2] five bytes (two samples
// and an odd byte), [3] 8-bit, [4] stereo, [5] without a format, [6] with
// its format after the data.
Bytes dlsFixture()
{
    return dls({
        chunk("colh", {6, 0, 0, 0}),
        list("lins", {}),
        chunk("data", pcm({7, 7})),
        list("wvpl",
             {
                 list("wave", {fmt(1, 1, 16), chunk("data", pcm({1, -1, -32768}))}),
                 list("wave", {fmt(1, 1, 16), chunk("data", {0x10, 0, 0x20, 0, 0x7F})}),
                 list("wave", {fmt(1, 1, 8), chunk("data", {1, 2, 3, 4})}),
                 list("wave", {fmt(1, 2, 16), chunk("data", pcm({1, 2}))}),
                 list("wave", {chunk("data", pcm({5}))}),
                 list("wave", {chunk("data", pcm({6, 7})), fmt(1, 1, 16)}),
             }),
        list("INFO", {chunk("INAM", {'x', 0})}),
    });
}

TEST(SoundBankDls, ReadsTheWavesOfItsPoolByOffset)
{
    const Bytes good = dlsFixture();
    const std::vector<std::int64_t> at = dataOffsets(good);
    ASSERT_EQ(at.size(), 7u);
    Bytes trailing = good;  // bytes after the RIFF chunk are not part of it
    trailing.insert(trailing.end(), {1, 2, 3});
    for (const Bytes& bytes : {good, trailing}) {
        TempBankFile file(bytes);
        SoundBank bank(file.path());
        PaddedSample s;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(bank.readSample(at[1], s));
        EXPECT_EQ(s.data, (std::vector<std::int16_t>{1, -1, -32768, 0, 0}));
        ASSERT_TRUE(bank.readSample(at[2], s));
        EXPECT_EQ(s.data, (std::vector<std::int16_t>{16, 32, 0, 0}));
        ASSERT_TRUE(bank.readSample(at[6], s));
        EXPECT_EQ(s.data, (std::vector<std::int16_t>{6, 7, 0, 0}));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(bank.problem().empty());
    }
}

TEST(SoundBankDls, RefusesOffsetsThatAreNoWaveOf16BitMonoPcm)
{
    const Bytes bytes = dlsFixture();
    const std::vector<std::int64_t> at = dataOffsets(bytes);
    ASSERT_EQ(at.size(), 7u);
    TempBankFile file(bytes);
    const std::string notWave = "is not the length field of a wave's data";
    struct Case {
        const char* what;
        std::int64_t offset;
        std::string why;
    };
    const Case cases[] = {
        {"a 'data' chunk outside the wave pool", at[0], notWave},
        {"8-bit", at[3], "is not 16-bit mono PCM (format tag 1, 1 channels, 8 bits)"},
        {"stereo", at[4], "is not 16-bit mono PCM (format tag 1, 2 channels, 16 bits)"},
        {"no format", at[5], "is not 16-bit mono PCM (no wave format)"},
        {"the 'data' identifier", at[1] - 4, notWave},
        {"inside the sample data", at[1] + 4, notWave},
        {"the RIFF size", 4, notWave},
        {"past the end", static_cast<std::int64_t>(bytes.size()), "lies outside the file"},
    };
    SoundBank bank(file.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaddedSample s;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(bank.readSample(c.offset, s));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s.data.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("sound bank " + file.path() + ": "), std::string::npos) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        EXPECT_NE(err.find("that instrument stays silent"), std::string::npos) << err;
    }
    PaddedSample good;
    EXPECT_TRUE(bank.readSample(at[1], good));
    EXPECT_EQ(good.count, 3u);
}

TEST(SoundBankDls, AMalformedFileIsNotReadAndSaysSoOnce)
{
    const Bytes good = dlsFixture();
    const std::int64_t wave = dataOffsets(good)[1];
    const auto setU32 = [](Bytes b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    const auto pool = static_cast<std::size_t>(
        std::search(good.begin(), good.end(), "wvpl", "wvpl" + 4) - good.begin());
    struct Case {
        const char* what;
        Bytes bytes;
        std::string why;
    };
    const Case cases[] = {
        {"cut short", Bytes(good.begin(), good.end() - 10), "the file is cut short"},
        {"cut in the wave pool", Bytes(good.begin(), good.begin() + wave + 2),
         "the file is cut short"},
        {"a wave's data runs past its wave", setU32(good, wave, 1000),
         "its chunk 'data' at offset " + std::to_string(wave - 4) +
             " claims 1000 bytes but 6 remain in its wave"},
        {"the wave pool runs past the file", setU32(good, pool - 4, 0xFFFFFF00u),
         "its chunk 'LIST' at offset " + std::to_string(pool - 8) + " claims 4294967040 bytes"},
        {"no wave pool", dls({chunk("colh", {0, 0, 0, 0})}), "it has no wave pool"},
        {"only the header", dls({}), "it has no wave pool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempBankFile file(c.bytes);
        SoundBank bank(file.path());
        PaddedSample s;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(bank.readSample(wave, s));
        EXPECT_FALSE(bank.readSample(wave, s));
        EXPECT_FALSE(bank.available());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s.data.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(file.path() + " is a malformed DLS file ("), std::string::npos) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        EXPECT_NE(err.find("bank instruments stay silent"), std::string::npos) << err;
        EXPECT_EQ(bank.problem().find('\n'), std::string::npos);
    }
}

TEST(WaveFormat, StoredLayoutAndGsmCheck)
{
    WaveFormat f = gsm610Format(44100);
    std::uint8_t bytes[WaveFormat::kStoredSize];
    f.write(bytes);
    const std::uint8_t expected[WaveFormat::kStoredSize] = {
        49, 0, 1, 0, 0x44, 0xAC, 0, 0, 0xFD, 0x22, 0, 0, 65, 0, 0, 0, 2, 0, 0x40, 0x01};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 20),
              std::vector<std::uint8_t>(expected, expected + 20));  // 8957 bytes/s
    WaveFormat back = WaveFormat::read(bytes);
    EXPECT_TRUE(isMonoGsm610(back));
    EXPECT_EQ(back.averageBytesPerSecond, 8957u);

    struct Case {
        const char* what;
        void (*change)(WaveFormat&);
    };
    const Case refused[] = {
        {"PCM", [](WaveFormat& w) { w.formatTag = 1; }},
        {"stereo", [](WaveFormat& w) { w.channels = 2; }},
        {"no rate", [](WaveFormat& w) { w.samplesPerSecond = 0; }},
        {"other block size", [](WaveFormat& w) { w.blockAlign = 33; }},
        {"other block length", [](WaveFormat& w) { w.samplesPerBlock = 160; }},
    };
    for (const Case& c : refused) {
        WaveFormat w = gsm610Format(8000);
        c.change(w);
        EXPECT_FALSE(isMonoGsm610(w)) << c.what;
    }
}

// A codec that records whether it was called, for the decodeGsm entry point.
class CountingCodec : public GsmCodec {
public:
    int calls = 0;
    std::size_t decode(const WaveFormat&, const std::uint8_t*, std::size_t, std::int16_t*,
                       std::size_t capacityBytes) override
    {
        ++calls;
        return capacityBytes;
    }
    std::vector<std::uint8_t> encode(const std::int16_t*, std::size_t, std::uint32_t,
                                     WaveFormat&) override
    {
        return {};
    }
};

TEST(DecodeGsm, RefusesOtherFormatsAndMissingCodecWithOneLine)
{
    SampleSources saved = sampleSources();
    CountingCodec codec;
    std::uint8_t data[65] = {};
    std::int16_t out[320] = {};

    setSampleSources({&codec, nullptr});
    WaveFormat pcm = gsm610Format(44100);
    pcm.formatTag = 1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(decodeGsm(pcm, data, 65, out, sizeof out, "slot 3"), 0u);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(codec.calls, 0);
    EXPECT_NE(err.find("slot 3 is not mono GSM 6.10 (tag 1"), std::string::npos) << err;

    EXPECT_EQ(decodeGsm(gsm610Format(44100), data, 65, out, sizeof out, "slot 3"), sizeof out);
    EXPECT_EQ(codec.calls, 1);

    setSampleSources({nullptr, nullptr});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(decodeGsm(gsm610Format(44100), data, 65, out, sizeof out, "the sample"), 0u);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no GSM 6.10 decoder"), std::string::npos) << err;
    setSampleSources(saved);
}

}  // namespace
}  // namespace korvo
