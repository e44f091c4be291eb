// The disassembler: its listing says what the source said, and with the
// sample data it compiles back to the very same image.
#include "song/song_disassembler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "synth/output/pcm.h"
#include "tests/song/song_fixture.h"
#include "song/wav_file.h"

namespace korvo::testing {
namespace {

// The expected listing below shows how the compiler rewrites this source. The lead's `set` line
// lands on row 0, the `play` of bass shifts C-2 up to C-3, and the hits string "x.x." becomes
// notes on rows 0 and 2. Channels are listed as c1 to c4 in the order they are declared, because
// no names are passed to listSong.
const char* kSource = R"(
tempo 85
rows-per-beat 4
length 64
tempo-track
  0 rows-per-beat=4 tempo=85
end
pattern bass 8
  0 C-2 cutoff=40
  4 OFF
end
channel lead SuperSynth voices 2 active 15..63
  set unison=3 osc1-wave=saw osc1-transpose=-12 filter=lowpass
  play bass times 4 transpose 12
  2 . [77]
end
channel bass MonoSynth
  set wave1=square
  hits C-1 "x.x."
end
channel kit DrumSampler voices 2
  slot 2 hit file "SAMPLE"
  0 hit:D-4@100+delay3 [9,9,9,9,9]
  1 OFF
end
channel glitch GlitchEffect
  set mode=stretch repeat-style=pingpong
end
route lead -> glitch 120
route kit -> glitch 255
route bass -> master 255
route glitch -> master 250
)";

std::string sourceWithSample(const std::string& wav)
{
    std::string s = kSource;
    // 6 is the length of "SAMPLE", and kSource holds that word exactly once, so find never returns
    // npos here.
    s.replace(s.find("SAMPLE"), 6, wav);
    return s;
}

// Writes 700 mono 16-bit samples at 22050 Hz, the same every run. The count is what the listing
// reports as "samples 700", and what the data-less recompile complains about. A failed ASSERT here
// returns from this helper only, not from the calling test.
void writeNoise(const std::string& path)
{
    std::vector<std::int16_t> pcm(700);
    // The unsigned difference wraps, and the cast brings it back into -10000 ... 9999. For
    // example, i = 2 gives 15838 % 20000 - 10000 = 5838.
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
    song::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, 1, 22050, song::WavWriter::Sample::Int16, error));
    w.write(pcm.data(), pcm.size());
    ASSERT_TRUE(w.close(error));
}

TEST(SongListing, ShowsWhatTheSourceSays)
{
    TempFile wav(".wav");
    writeNoise(wav.path());
    // The path of the freshly written WAV goes into the source, so the drum slot is compiled from
    // real GSM-encoded noise.
    song::CompileResult r = compileText(sourceWithSample(wav.path()));
    ASSERT_TRUE(r.ok) << r.errorText();
    std::string listing, error;
    ASSERT_TRUE(song::listSong(r.image, {}, listing, error)) << error;
    const char* expected[] = {
        "tempo 85\n",
        "rows-per-beat 4\n",
        "length 64\n",
        "tempo-track entries 1\n  0 rows-per-beat=4 tempo=85\nend\n",
        "channel c1 SuperSynth voices 2 active 15..63 rows 29\n",
        "     0 C-3 unison=3 osc1-wave=saw osc1-transpose=-12 filter=lowpass cutoff=40\n",
        "     2 . [77]\n",
        "     4 OFF\n",
        "    24 C-3 cutoff=40\n",
        "channel c2 MonoSynth active always rows 3\n",
        "     0 C-1 wave1=square\n",
        "     2 C-1\n",
        "channel c3 DrumSampler voices 2 active always rows 2\n",
        "  slot 2 s2 gsm-data rate 22050 samples 700\n",
        "    # 195 bytes of GSM 6.10 data (listed with --data)\n",
        "     0 s2:D-4@100+delay3 [9,9,9,9,9]\n",
        "     1 OFF\n",
        "channel c4 GlitchEffect voices 0 active always rows 1\n",
        "     0 mode=stretch repeat-style=pingpong\n",
        ("route c1 -> c4 120\nroute c3 -> c4 255\nroute c2 -> master 255\nroute c4 -> master "
         "250\n"),
        "order c1 c2 c3 c4 master\n",
    };
    // Each fragment is searched for anywhere in the listing, so only its presence is checked, not
    // the order between fragments.
    for (const char* line : expected)
        EXPECT_NE(listing.find(line), std::string::npos) << "missing: " << line << "\nin:\n"
                                                         << listing;
}

TEST(SongListing, WithItsDataTheListingBuildsTheSameImage)
{
    TempFile wav(".wav");
    writeNoise(wav.path());
    song::CompileResult r = compileText(sourceWithSample(wav.path()));
    ASSERT_TRUE(r.ok) << r.errorText();
    std::string listing, error;
    song::ListingOptions options;
    // With sampleData the listing carries the encoded bytes themselves, which is what lets it
    // compile back without the WAV file.
    options.sampleData = true;
    ASSERT_TRUE(song::listSong(r.image, options, listing, error)) << error;
    song::CompileResult again = compileText(listing);
    ASSERT_TRUE(again.ok) << again.errorText() << listing;
    // Byte-for-byte equality: every field the compiler wrote must come back from the listing text.
    EXPECT_EQ(again.image, r.image);

    // Without the data the listing says where it is missing.
    ASSERT_TRUE(song::listSong(r.image, {}, listing, error));
    // The listing without data still declares a 700-sample slot, and compiling it must fail with
    // that count in the message.
    song::CompileResult partial = compileText(listing);
    EXPECT_FALSE(partial.ok);
    EXPECT_NE(partial.errorText().find("cannot hold 700 samples"), std::string::npos);
}

TEST(SongListing, RawFieldsSurviveTheRoundTrip)
{
    // Values the language writes in raw form: flags of a bank reference, a
    // wave format that is not the usual one (also with a rate the text form
    // refuses, and on a drum slot), a first row of 0, an odd note.
    const std::string source = R"(
tempo 200
rows-per-beat 3
length 5
channel a BankGrainSampler voices 1 active start..-1
  sample offset 12 root -5 flags 0xF8 loop-points 3..4
  0 [13]
end
channel b GrainSampler voices 0
  sample pcm-data samples 2 loop 7 format 0100010044ac000088580100020010000000ffff
  hex 0100ff7f
end
channel c GrainSampler voices 0
  sample pcm-data samples 2 loop 7 format 0100010044ac008088580100020010000000ffff
  hex 0100ff7f
end
channel d DrumSampler voices 1
  slot 4 hit gsm-data samples 320 format 3100010022560080000000004100000002004001
  hex 0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40
  hex 41
  0 hit:D-4@100
end
)";
    song::CompileResult r = compileText(source);
    ASSERT_TRUE(r.ok) << r.errorText();
    std::string listing, error;
    song::ListingOptions options;
    options.sampleData = true;
    ASSERT_TRUE(song::listSong(r.image, options, listing, error)) << error;
    // The empty range start..-1 is listed as written, not normalised away.
    EXPECT_NE(listing.find("active start..-1"), std::string::npos) << listing;
    // 0xF8 comes back in decimal: 15 * 16 + 8 = 248.
    EXPECT_NE(listing.find("flags 248"), std::string::npos) << listing;
    // The nonstandard format record is listed as raw hex so it survives the recompile unchanged.
    EXPECT_NE(listing.find("loop 7 format 0100010044ac"), std::string::npos) << listing;
    song::CompileResult again = compileText(listing);
    ASSERT_TRUE(again.ok) << again.errorText() << listing;
    EXPECT_EQ(again.image, r.image);
}

// Records the rows (counted from 0, as the listing counts them) in which the
// sequencer renders it.
class RowRecorder final : public Device {
public:
    // rendered_ refers to the test's vector, so that vector must outlive the device.
    explicit RowRecorder(std::vector<int>& rendered) : rendered_(rendered) {}
    // row_ starts at -1, so the first nextRow makes it 0, matching the listing's row numbers.
    void nextRow() override { ++row_; }
    bool render(float*, int, float) override
    {
        // A row spans several 64-frame blocks, so a row is appended only when it differs from the
        // last one recorded.
        if (rendered_.empty() || rendered_.back() != row_) rendered_.push_back(row_);
        return false;
    }

private:
    std::vector<int>& rendered_;
    int row_ = -1;
};

TEST(SongListing, TheActiveCommentNamesTheRowsTheInstrumentSoundsIn)
{
    struct Case {
        const char* active;
        const char* comment;
        // first and last are -1 when the instrument must never be rendered.
        int first, last;  // rows the sequencer renders it in (of rows 0 ... 19)
    };
    // Each comment gives the listing rows and the matching row-counter range. Numeric rows appear
    // one higher in the counter (5..9 gives 6 ... 10), start maps to 0, and end maps to 65535.
    const Case cases[] = {
        {"active 5..9", "; sounds during rows 5 ... 9 (row counter 6 ... 10)\n", 5, 9},
        {"active 0..0", "; sounds during rows 0 ... 0 (row counter 1 ... 1)\n", 0, 0},
        {"active start..3", "; sounds during rows 0 ... 3 (row counter 0 ... 4)\n", 0, 3},
        {"active 12..end", "; sounds during rows 12 ... the end (row counter 13 ... 65535)\n", 12,
         19},
        {"active always", "; sounds during rows 0 ... the end (row counter 0 ... 65535)\n", 0, 19},
        {"active start..-1", "; it never sounds (its range ends before it starts)\n", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        // A 20-row song with a single instrument, whose only range is the one under test.
        song::CompileResult r = compileText(std::string("length 20\nchannel a SuperSynth ") +
                                            c.active + "\nend\nroute a -> master 255\n");
        ASSERT_TRUE(r.ok) << r.errorText();
        std::string listing, error;
        ASSERT_TRUE(song::listSong(r.image, {}, listing, error)) << error;
        EXPECT_NE(listing.find(c.comment), std::string::npos) << listing;

        std::vector<int> rendered;
        DeviceFactory recorder;
        // Every device the factory builds under key 20 becomes a RowRecorder that writes into
        // `rendered`.
        recorder.set(20, [&](const ChannelRecord&, SynthContext&) -> std::unique_ptr<Device> {
            return std::make_unique<RowRecorder>(rendered);
        });
        SongParseResult parsed = parseSong(r.image, recorder, 64);
        ASSERT_TRUE(parsed.sequencer) << parsed.error;
        Sequencer& s = *parsed.sequencer;
        float block[2 * 64];
        std::int16_t pcm[2 * 64];
        while (s.rowCounter() <= 20) renderPcmBlock(s, 64, block, pcm);
        if (c.first < 0) {
            EXPECT_TRUE(rendered.empty());
        } else {
            ASSERT_FALSE(rendered.empty());
            EXPECT_EQ(rendered.front(), c.first);
            EXPECT_EQ(rendered.back(), c.last);
            // The count check rules out gaps: for 5..9 it must be exactly 5 rows.
            EXPECT_EQ(rendered.size(), static_cast<std::size_t>(c.last - c.first + 1));
        }
    }

    // Effects ignore the range.
    song::CompileResult r =
        compileText("channel v Reverb active 3..4\nend\nchannel f Clipper\nend\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    std::string listing, error;
    ASSERT_TRUE(song::listSong(r.image, {}, listing, error)) << error;
    EXPECT_NE(listing.find("bytes; an effect, rendered in every block\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("bytes; an effect, rendered while a route feeds it\n"),
              std::string::npos)
        << listing;
    // No "row counter" text anywhere shows that the range is not described for effects.
    EXPECT_EQ(listing.find("row counter"), std::string::npos) << listing;
}

TEST(SongListing, ChannelNamesFromTheSourceAreKept)
{
    song::CompileResult r = compileText(
        "channel lead SuperSynth\nend\nchannel room Reverb\nend\nchannel dry Clipper\nend\n"
        "route lead -> room 9\nroute room -> dry 9\nroute dry -> master 9\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    song::ListingOptions options;
    // channelNames comes from the compile result, so names from the source are carried separately
    // from the image.
    options.channelNames = r.channelNames;
    // Index 2 is the third channel, "dry", which must then be listed as c3.
    options.channelNames[2].clear();  // a channel without a name keeps its number
    std::string listing, error;
    ASSERT_TRUE(song::listSong(r.image, options, listing, error)) << error;
    for (const char* line :
         {"channel lead SuperSynth", "channel room Reverb", "channel c3 Clipper",
          "route lead -> room 9\n", "route room -> c3 9\n", "order lead room c3 master\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    song::CompileResult again = compileText(listing);
    ASSERT_TRUE(again.ok) << again.errorText();
    // The listing used "c3" where the source said "dry", yet the image is the same, so channel
    // names do not change the image.
    EXPECT_EQ(again.image, r.image);
}

TEST(SongListing, RefusedImageGivesTheParsersVerdict)
{
    // A short hand-built byte vector that the parser refuses. listSong must then fail and pass on
    // the parser's "bad song image" message.
    std::vector<std::uint8_t> image = {'M', 'V', 'M', 0, 85, 4, 0, 0, 0, 0, 2, 0, 20};
    std::string listing, error;
    EXPECT_FALSE(song::listSong(image, {}, listing, error));
    EXPECT_NE(error.find("bad song image"), std::string::npos) << error;
}

}  // namespace
}  // namespace korvo::testing
