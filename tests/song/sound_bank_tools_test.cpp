// The sound-bank tools: the bank file written and read back (and refused when
// damaged), the SoundFont reader on small hand-made SoundFonts, the bank list,
// and the rate conversion to 44,100 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "synth/sample_sources.h"
#include "tests/song/song_fixture.h"
#include "bank/bank_builder.h"
#include "bank/bank_file.h"
#include "bank/sf2_reader.h"

namespace korvo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v)
{
    // Little-endian: the low byte goes first and the cast drops everything above bit 15, so
    // put16(b, 0x1234) appends 0x34 then 0x12.
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v)
{
    // Writing the low half and then the high half gives 32-bit little-endian order, so 0x00010002
    // becomes 02 00 01 00.
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
// Builds one RIFF chunk from four id bytes, the body size, the body, and a zero pad byte when the
// size is odd. The size field counts the body alone, so a 5-byte body makes a 14-byte chunk whose
// size field says 5.
Bytes chunk(const char* id, const Bytes& body)
{
    Bytes b(id, id + 4);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}
// A LIST chunk's body is its four-byte type followed by the nested chunks back to back, and the
// size that chunk writes covers the type too.
Bytes list(const char* type, const std::vector<Bytes>& chunks)
{
    Bytes body(type, type + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk("LIST", body);
}

// One sample header as the shdr records hold it; type defaults to 1, and only the terminal record
// below passes 0.
struct ShdrSpec {
    const char* name;
    std::uint32_t start, end, loopStart, loopEnd, rate;
    std::uint8_t pitch;
    std::uint16_t type = 1;
};

// Lays out each header in 46 bytes: a 20-byte zero-padded name, five 32-bit fields, the pitch
// byte, a zero byte, a zero 16-bit field and the type. A name of 20 or more characters fills all
// 20 bytes and gets no terminating zero.
Bytes shdr(const std::vector<ShdrSpec>& samples)
{
    Bytes b;
    auto one = [&](const ShdrSpec& s) {
        char name[20] = {};
        std::memcpy(name, s.name, std::min<std::size_t>(std::strlen(s.name), 20));
        b.insert(b.end(), name, name + 20);
        put32(b, s.start);
        put32(b, s.end);
        put32(b, s.loopStart);
        put32(b, s.loopEnd);
        put32(b, s.rate);
        b.push_back(s.pitch);
        b.push_back(0);
        put16(b, 0);
        put16(b, s.type);
    };
    for (const ShdrSpec& s : samples) one(s);
    // The list ends with an all-zero record named EOS, so three specs give four records.
    one({"EOS", 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// Two instruments: the first has a global zone (root 70, looped) and one zone
// for sample 0; the second plays sample 1 with an overriding root of 50 and no
// loop. Sample 2 is in no zone.
Bytes soundFont(std::uint32_t dataSamples = 100)
{
    Bytes smpl;
    // Sample i holds the value i * 100, so any range read back can be checked by arithmetic: Hit's
    // samples 50 to 59 read as 5000 to 5900.
    for (std::uint32_t i = 0; i < dataSamples; ++i) put16(smpl, i * 100);
    Bytes inst;
    // Each instrument record is a 20-byte name and the index of its first bag. Its bags run up to
    // the next record's index, so Looped owns bags 0 and 1, Plain owns bag 2, and the EOI record
    // closes the list at 3.
    auto instRecord = [&](const char* name, unsigned bag) {
        char n[20] = {};
        std::memcpy(n, name, std::min<std::size_t>(std::strlen(name), 20));
        inst.insert(inst.end(), n, n + 20);
        put16(inst, bag);
    };
    instRecord("Looped", 0);
    instRecord("Plain", 2);
    instRecord("EOI", 3);
    Bytes ibag;
    // Each bag is its first generator's index plus a modulator index of 0. Bag 0 takes generators
    // 0 and 1, bag 1 takes generator 2, bag 2 takes generators 3 and 4, and the terminal bag
    // points at 5.
    for (unsigned gen : {0u, 2u, 3u, 5u}) {
        put16(ibag, gen);
        put16(ibag, 0);
    }
    Bytes igen;
    auto gen = [&](unsigned oper, unsigned amount) {
        put16(igen, oper);
        put16(igen, amount);
    };
    // Bag 0 has no operator 53, unlike bags 1 and 2, and the test expects its root 70 and looping
    // to reach the sample named in bag 1.
    gen(58, 70);  // global zone of "Looped"
    gen(54, 1);
    gen(53, 0);   // zone: sample 0
    gen(58, 50);  // "Plain": root 50, sample 1
    gen(53, 1);
    gen(0, 0);  // terminal
    // Pad(L) spans samples 10 to 50 with a loop from 20 to 40 at 22,050 Hz, Hit spans 50 to 60,
    // and Loose spans 60 to 80 with header pitch 200. Ends are exclusive, as Hit's ten samples
    // show.
    const Bytes pdta = list("pdta", {chunk("phdr", Bytes(38, 0)), chunk("inst", inst),
                                     chunk("ibag", ibag), chunk("igen", igen),
                                     chunk("shdr", shdr({{"Pad(L)", 10, 50, 20, 40, 22050, 60},
                                                         {"Hit", 50, 60, 0, 0, 44100, 61},
                                                         {"Loose", 60, 80, 0, 0, 44100, 200}}))});
    // The form type sfbk comes first, then the INFO, sdta and pdta lists in that order, all inside
    // a RIFF header whose size counts the form type and the lists. With the default 100 samples
    // the whole file is 636 bytes.
    Bytes body = {'s', 'f', 'b', 'k'};
    const Bytes info = list("INFO", {chunk("ifil", Bytes{2, 0, 1, 0})});
    const Bytes sdta = list("sdta", {chunk("smpl", smpl)});
    for (const Bytes* part : {&info, &sdta, &pdta})
        body.insert(body.end(), part->begin(), part->end());
    Bytes file = {'R', 'I', 'F', 'F'};
    put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(Sf2Reader, ReadsHeadersRootKeysLoopsAndData)
{
    TempFile f(".sf2");
    f.write(soundFont());
    bank::Sf2File sf2;
    std::string error;
    ASSERT_TRUE(sf2.open(f.path(), error)) << error;
    // Three headers are reported; the EOS terminator is not among them.
    ASSERT_EQ(sf2.samples().size(), 3u);
    const bank::Sf2Sample* pad = sf2.find("Pad(L)");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->rate, 22050u);
    EXPECT_EQ(pad->rootKey, 70);  // from the instrument's global zone
    EXPECT_TRUE(pad->loops);
    const bank::Sf2Sample* hit = sf2.find("Hit");
    EXPECT_EQ(hit->rootKey, 50);  // the zone's overriding root key
    EXPECT_FALSE(hit->loops);
    EXPECT_EQ(sf2.find("Loose")->rootKey, 60);  // header pitch 200 is no key
    EXPECT_EQ(sf2.find("Nothing"), nullptr);
    std::vector<std::int16_t> pcm;
    // Hit spans samples 50 to 60, so the read yields ten values starting at 50 * 100.
    ASSERT_TRUE(sf2.read(*hit, pcm, error)) << error;
    ASSERT_EQ(pcm.size(), 10u);
    EXPECT_EQ(pcm[0], 5000);
    EXPECT_EQ(pcm[9], 5900);
}

TEST(Sf2Reader, RefusesDamagedFiles)
{
    const Bytes good = soundFont();
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    // Halving keeps 318 of the 636 bytes and cuts inside the pdta list, while the RIFF header
    // still claims 628 bytes after it.
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes notRiff = good;
    notRiff[0] = 'X';
    Bytes longChunk = good;
    // The first chunk inside the RIFF form claims more bytes than there are.
    longChunk[16] = 0xff;
    // Bytes 16 to 19 hold the INFO list's little-endian size. Setting the low two to 0xff makes it
    // at least 65535, far beyond the file, while the RIFF size stays correct.
    longChunk[17] = 0xff;
    const Case cases[] = {
        {"empty", {}, "not a SoundFont 2 file"},
        {"not RIFF", notRiff, "not a SoundFont 2 file"},
        {"cut short", cut, "cut short"},
        {"chunk past the end", longChunk, "runs past"},
    };
    for (const Case& c : cases) {
        TempFile f(".sf2");
        f.write(c.bytes);
        bank::Sf2File sf2;
        std::string error;
        // Each case must fail and leave a message naming its own problem; the substring checks
        // tell the short file apart from the overlong chunk.
        EXPECT_FALSE(sf2.open(f.path(), error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    bank::Sf2File missing;
    std::string error;
    // A missing file fails in open, and the message names the path it tried.
    EXPECT_FALSE(missing.open("/no/such.sf2", error));
    EXPECT_NE(error.find("cannot read SoundFont /no/such.sf2"), std::string::npos);
}

TEST(Sf2Reader, SampleOutsideTheDataIsRefusedOnRead)
{
    TempFile f(".sf2");
    // With 70 data samples Hit (50 to 60) still fits but Loose (60 to 80) does not. Open accepts
    // the file, so a sample's bounds are checked only when that sample is read.
    f.write(soundFont(70));  // "Loose" ends at sample 80
    bank::Sf2File sf2;
    std::string error;
    ASSERT_TRUE(sf2.open(f.path(), error)) << error;
    std::vector<std::int16_t> pcm;
    EXPECT_FALSE(sf2.read(*sf2.find("Loose"), pcm, error));
    EXPECT_NE(error.find("outside the sample data"), std::string::npos) << error;
    EXPECT_TRUE(sf2.read(*sf2.find("Hit"), pcm, error)) << error;
}

TEST(BankBuilder, CollectsListedSamplesAt44100WithScaledLoops)
{
    TempFile f(".sf2");
    f.write(soundFont());
    TempFile listFile(".txt");
    {
        std::ofstream out(listFile.path());
        out << "# drums and pads\n\n  Pad(L)  \n  # Hit\nHit\n";
    }
    std::vector<bank::BankListEntry> entries;
    std::string error;
    ASSERT_TRUE(bank::readBankList(listFile.path(), entries, error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Pad(L)");
    EXPECT_EQ(entries[0].line, 3);
    bank::Sf2File sf2;
    ASSERT_TRUE(sf2.open(f.path(), error)) << error;
    std::vector<bank::BankSampleData> samples;
    ASSERT_TRUE(bank::collectBankSamples(sf2, entries, listFile.path(), samples, error)) << error;
    ASSERT_EQ(samples.size(), 2u);
    // The rate doubles, so the count doubles, and both loop points, measured from the sample's
    // start, double too; the loop end becomes (40 - 10) * 2.
    EXPECT_EQ(samples[0].pcm.size(), 80u);     // 40 samples at 22,050 Hz
    EXPECT_EQ(samples[0].info.loopStart, 20);  // (20 - 10) * 2
    EXPECT_EQ(samples[0].info.loopEnd, 60);
    EXPECT_EQ(samples[0].info.rootKey, 70);
    // Hit is already at 44,100 Hz, so its values come through unchanged.
    EXPECT_EQ(samples[1].pcm, (std::vector<std::int16_t>{5000, 5100, 5200, 5300, 5400, 5500, 5600,
                                                         5700, 5800, 5900}));

    EXPECT_EQ(entries[1].line, 5);
    // The line number comes from the entry and not from the file, so 9 appears in the message
    // though the list has only five lines.
    entries.push_back({"Snare", 9});
    samples.clear();
    // One unknown name fails the whole collection, with a path:line: message.
    EXPECT_FALSE(bank::collectBankSamples(sf2, entries, listFile.path(), samples, error));
    EXPECT_EQ(error, listFile.path() + ":9: the SoundFont has no sample 'Snare'");
}

TEST(BankBuilder, RateConversionKeepsPitchAndTime)
{
    // A 500 Hz sine at 32 kHz converted to 44.1 kHz lines up with the same
    // sine computed at 44.1 kHz (away from the edges).
    std::vector<std::int16_t> in(3200);
    // 3200 samples at 32 kHz last 0.1 s, which is 4410 samples at 44.1 kHz; 500 Hz is 64 samples
    // per cycle going in and 88.2 coming out.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 500.0 * i / 32000));
    std::vector<std::int16_t> out = bank::resampleTo44100(in, 32000);
    ASSERT_EQ(out.size(), 4410u);
    double worst = 0;
    // The 200 samples at each end are left out; the limit of 150 is 1.5 % of the 10000 amplitude.
    for (std::size_t i = 200; i < out.size() - 200; ++i) {
        const double expected = 10000 * std::sin(2 * M_PI * 500.0 * i / 44100);
        worst = std::max(worst, std::abs(out[i] - expected));
    }
    EXPECT_LT(worst, 150) << "largest difference from the ideal sine";
    // At the target rate the input comes back exactly.
    EXPECT_EQ(bank::resampleTo44100(in, 44100), in);
}

TEST(BankFile, WritesAndReadsNamedSamples)
{
    TempFile f(".bin");
    std::vector<bank::BankSampleData> samples(2);
    samples[0].info.name = "one";
    samples[0].info.rootKey = 48;
    samples[0].info.loops = true;
    samples[0].info.loopStart = 1;
    samples[0].info.loopEnd = 2;
    samples[0].pcm = {1, -2, 3};
    samples[1].info.name = "two";
    samples[1].pcm = {32767, -32768};
    std::string error;
    ASSERT_TRUE(bank::writeBank(f.path(), samples, error)) << error;

    bank::BankReader reader;
    ASSERT_TRUE(reader.open(f.path(), error)) << error;
    ASSERT_EQ(reader.samples().size(), 2u);
    const bank::BankSample* one = reader.find("one");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->offset, samples[0].info.offset);
    EXPECT_EQ(one->count, 3u);
    EXPECT_EQ(one->rootKey, 48);
    EXPECT_TRUE(one->loops);
    EXPECT_EQ(one->loopEnd, 2);
    std::vector<std::int16_t> pcm;
    // Values at both ends of the 16-bit range must survive the round trip.
    ASSERT_TRUE(reader.read(*reader.find("two"), pcm, error));
    EXPECT_EQ(pcm, samples[1].pcm);

    // The player's reader finds the same sample by its offset alone.
    SoundBank playerBank(f.path());
    PaddedSample sample;
    // SoundBank looks up by offset only, with no name, and must find the same three values.
    ASSERT_TRUE(playerBank.readSample(one->offset, sample));
    ASSERT_EQ(sample.count, 3u);
    EXPECT_EQ(sample.data[1], -2);

    samples.push_back(samples[0]);
    // One repeated name refuses the whole write.
    EXPECT_FALSE(bank::writeBank(f.path(), samples, error));
    EXPECT_EQ(error, "sample 'one' is listed twice");
}

TEST(BankFile, RefusesDamagedBanks)
{
    std::vector<bank::BankSampleData> samples(1);
    samples[0].info.name = "s";
    samples[0].pcm.assign(10, 7);
    TempFile good(".bin");
    std::string error;
    ASSERT_TRUE(bank::writeBank(good.path(), samples, error));
    Bytes bytes;
    {
        std::ifstream in(good.path(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    // Each copy damages one thing in an otherwise valid one-entry bank of ten samples.
    Bytes badMagic = bytes, bigIndex = bytes, cut = bytes, manyEntries = bytes;
    badMagic[0] = 'X';
    bigIndex[13] = 0x10;         // index size beyond the file
    // Dropping the last byte leaves the tenth sample only half present.
    cut.resize(cut.size() - 1);  // the sample runs past the end
    manyEntries[8] = 2;          // two entries where one is stored
    const Case cases[] = {
        {"magic", badMagic, "is not a korvo sound bank"},
        {"index size", bigIndex, "index does not fit"},
        {"cut", cut, "lies past the end"},
        {"entry count", manyEntries, "index does not fit"},
    };
    for (const Case& c : cases) {
        TempFile f(".bin");
        f.write(c.bytes);
        bank::BankReader reader;
        EXPECT_FALSE(reader.open(f.path(), error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
}  // namespace korvo::testing
