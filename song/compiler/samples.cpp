// The song compiler's samples: sample, slot and hex statements, bank samples,
// sample files (cut, faded, converted to 44,100 Hz) and GSM encoding (see
// compiler.h).
#include "song/compiler/compiler.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "runtime/byte_order.h"
#include "song/sample_rate.h"
#include "song/user_text.h"
#include "song/wav_file.h"
#include "synth/sample_sources.h"

namespace korvo::song::compiler {

// Opens the sound bank on first use and keeps it for later calls. A failure is remembered in
// bankFailed_, so the full reason is reported once and each later use only points back to it. The
// bank path is noted as an input on every call, before these checks, so it is recorded even when
// opening fails.
bank::BankReader* Compiler::bank(const Token& at)
{
    if (!options_.bankPath.empty()) inputFiles_.insert(options_.bankPath);
    if (bank_) return bank_.get();
    if (bankFailed_) {
        error(at, "no sound bank (see the first error)");
        return nullptr;
    }
    auto reader = std::make_unique<bank::BankReader>();
    std::string why;
    if (options_.bankPath.empty()) {
        why = "no sound bank given (build it with korvo-soundbank and pass --bank)";
    } else if (reader->open(options_.bankPath, why)) {
        bank_ = std::move(reader);
        return bank_.get();
    }
    // Reached both when no path was given and when open fails; why holds the message in either
    // case.
    bankFailed_ = true;
    error(at, why);
    return nullptr;
}

// The bank sample a quoted name names, noted among the song's bank samples,
// with the bank it is in; null after an error.
const bank::BankSample* Compiler::bankSample(const Token& name, bank::BankReader*& reader)
{
    reader = bank(name);
    if (reader == nullptr) return nullptr;
    const bank::BankSample* s = reader->find(name.text);
    if (s == nullptr) {
        error(name,
              "the sound bank " + reader->path() + " has no sample '" + shownText(name.text) + "'");
        return nullptr;
    }
    // Recorded only after the lookup succeeds, so a name the bank lacks is not noted.
    bankNames_.insert(name.text);
    return s;
}

// A `loop` value: none, forward, pingpong or a number 0 ... 255.
bool Compiler::loopMode(const Token& t, int& mode)
{
    if (parseLoopMode(t.text, mode)) return true;
    // A word that looks like an integer but was refused is out of range, so the range is reported;
    // any other word is simply not a loop mode.
    error(t, looksLikeInteger(t.text) ? outsideRange("loop mode", t.text, 0, 255)
                                      : "expected a loop mode: none, forward or pingpong");
    return false;
}

// `bank "NAME"` or `file "PATH"` at line[i]; advances i past them.
bool Compiler::loadSource(const Line& line, std::size_t& i, std::vector<std::int16_t>& pcm,
                          std::uint32_t& rate, bool& fromBank)
{
    // Needs the keyword at line[i] and a quoted token after it. On failure the error points at
    // line[i], or at the line's first token when i is already past the end.
    if (i + 1 >= line.size() || !line[i + 1].quoted ||
        (line[i].text != "bank" && line[i].text != "file")) {
        error(i < line.size() ? line[i] : line[0], "expected bank \"NAME\" or file \"PATH\"");
        return false;
    }
    const Token& name = line[i + 1];
    fromBank = line[i].text == "bank";
    // Advanced before reading, so on success i stands at the first token after the quoted name.
    i += 2;
    std::string why;
    if (fromBank) {
        bank::BankReader* b = nullptr;
        const bank::BankSample* s = bankSample(name, b);
        if (s == nullptr) return false;
        if (!b->read(*s, pcm, why)) {
            error(name, why);
            return false;
        }
        // The rate comes from the bank entry rather than being assumed.
        rate = s->rate;
        return true;
    }
    // A relative name is read from the song file's folder (or the given base).
    // Paths are UTF-8 on every platform: a char8_t string says so to
    // std::filesystem, which on Windows throws for bytes that are not UTF-8.
    // Such a name is taken as written, and reading it says what is wrong.
    const auto fsPath = [](const std::string& p) {
        return std::filesystem::path(std::u8string(p.begin(), p.end()));
    };
    std::string path = name.text;
    bool relative = false;
    std::u8string folder;
    try {
        // An empty path is not treated as relative and goes to readMonoWav as written.
        relative = !path.empty() && !fsPath(path).is_absolute();
        if (relative) folder = fsPath(file_).parent_path().u8string();
    } catch (const std::filesystem::filesystem_error&) {
        // If either path cannot be built, for example from bytes that are not UTF-8 on Windows,
        // the name is used unchanged.
        relative = false;
    }
    if (relative) {
        // A given base directory wins over the song's folder. When both are empty the current
        // directory is used, so "kick.wav" becomes "./kick.wav".
        std::string base = options_.baseDirectory;
        if (base.empty()) {
            base.assign(folder.begin(), folder.end());
            if (base.empty()) base = ".";
        }
        path = base + "/" + path;
    }
    // Noted before reading, so a file that fails to load is still listed as an input.
    inputFiles_.insert(path);
    if (!readMonoWav(path, pcm, rate, why)) {
        error(name, why);
        return false;
    }
    return true;
}

// [from N] [length N] [fade N] [gain PERCENT] applied to `pcm`, starting at
// line[i]; stops at the first other word.
bool Compiler::shapeOptions(const Line& line, std::size_t& i, std::vector<std::int16_t>& pcm)
{
    // length and fade use -1 for "not given"; gain 100 leaves samples unchanged.
    long long from = 0, length = -1, fade = -1, gain = 100;
    // Options are read as key/value pairs. A lone word at the end of the line is not read here and
    // is left for the caller.
    for (; i + 1 < line.size(); i += 2) {
        const std::string& key = line[i].text;
        long long* target = key == "from"     ? &from
                            : key == "length" ? &length
                            : key == "fade"   ? &fade
                            : key == "gain"   ? &gain
                                              : nullptr;
        if (target == nullptr) break;
        // Every value is limited to 0 ... 2^26.
        if (!number(line[i + 1], 0, 1 << 26, *target, key.c_str())) return false;
    }
    // from must leave at least one sample, so from equal to the size is refused too.
    if (from >= static_cast<long long>(pcm.size())) {
        error(line[0], "the sample has " + counted(static_cast<long long>(pcm.size()), "sample") +
                           "; 'from' starts past its end");
        return false;
    }
    pcm.erase(pcm.begin(), pcm.begin() + from);
    // A length at or beyond the remaining size is no cut, so it brings no default fade.
    const bool cut = length >= 0 && length < static_cast<long long>(pcm.size());
    if (cut) pcm.resize(static_cast<std::size_t>(length));
    // Only a cut sample gets the default fade. An uncut one keeps its end untouched unless fade is
    // given.
    if (fade < 0) fade = cut ? kDefaultFadeSamples : 0;
    fade = std::min<long long>(fade, static_cast<long long>(pcm.size()));
    for (long long k = 0; k < fade; ++k) {
        const std::size_t at = pcm.size() - 1 - static_cast<std::size_t>(k);
        // The last sample is scaled by 0.5/fade, and the scale grows by 1/fade per step back. With
        // fade 4, the last four samples get 0.875, 0.625, 0.375 and 0.125, the final one being
        // quietest.
        pcm[at] = static_cast<std::int16_t>(pcm[at] * (k + 0.5) / fade);
    }
    // Gain works in whole percent with truncating division and is clamped to 16 bits. For example,
    // 200 on 20000 gives 40000, which becomes 32767.
    if (gain != 100)
        for (std::int16_t& v : pcm)
            v = static_cast<std::int16_t>(std::clamp<long long>(v * gain / 100, -32768, 32767));
    // Checked after cutting, so length 0 ends here: it cuts to nothing and its fade is capped to
    // 0.
    if (pcm.empty()) {
        error(line[0], "the sample is empty");
        return false;
    }
    return true;
}

// A GrainSampler plays its sample as 44,100 Hz: a file of another rate
// is converted (after its cut, which counts the file's own samples), or
// refused where this build has no converter. Bank samples are at 44,100 Hz.
bool Compiler::convertSampleFile(const Token& name, std::vector<std::int16_t>& pcm,
                                 std::uint32_t& rate)
{
    // Files already at 44,100 Hz pass unchanged.
    if (rate == 44100) return true;
    const std::string file =
        "sample file '" + shownText(name.text) + "' is at " + std::to_string(rate) + " Hz";
    // A sample plays at most 2^24 samples: a longer one is not made.
    const double length = static_cast<double>(pcm.size()) * 44100.0 / rate;
    // A value below 1 catches a source so short that it would leave no samples.
    if (length > static_cast<double>(1 << 24) || length < 1.0) {
        error(name, file + "; at 44,100 Hz it would be " + std::to_string(std::llround(length)) +
                        " samples (1 to 16,777,216 play)");
        return false;
    }
    std::string why;
    std::vector<std::int16_t> converted;
    // An empty result counts as failure even when the converter reports success.
    if (!convertTo44100(pcm, rate, converted, why) || converted.empty()) {
        error(name, file + "; convert it to 44,100 Hz (" +
                        (why.empty() ? "the converter made no samples" : why) + ")");
        return false;
    }
    // A successful conversion is still reported, as a warning.
    warning(name, file + "; converted to 44,100 Hz");
    pcm = std::move(converted);
    // The caller's later wave format then uses 44,100 Hz.
    rate = 44100;
    return true;
}

// Encodes with the encoder supplied in the options, which also fills the wave format. The format
// bytes are written before the empty-data check, so they are set even when the failure is
// reported.
bool Compiler::encodeGsm(const Token& at, const std::vector<std::int16_t>& pcm, std::uint32_t rate,
                         std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& format)
{
    if (options_.gsm == nullptr) {
        error(at, "no GSM 6.10 encoder is available to this compiler");
        return false;
    }
    WaveFormat f;
    data = options_.gsm->encode(pcm.data(), pcm.size(), rate, f);
    // Sized and zeroed to kWaveFormatBytes before f writes into it.
    format.assign(kWaveFormatBytes, 0);
    f.write(format.data());
    if (data.empty()) {
        error(at, "the GSM 6.10 encoder failed");
        return false;
    }
    return true;
}

// Reads a wave format as exactly two hex digits per byte, with no prefix. Each pair gets "0x" in
// front so that parseInteger reads it as hex.
bool Compiler::parseFormat(const Token& t, std::vector<std::uint8_t>& format)
{
    if (t.text.size() != 2 * kWaveFormatBytes) {
        error(t, "a wave format is 40 hex digits (20 bytes)");
        return false;
    }
    // Overwritten from the start; a bad pair leaves it partly filled.
    format.assign(kWaveFormatBytes, 0);
    for (std::size_t k = 0; k < kWaveFormatBytes; ++k) {
        long long v = 0;
        if (!parseInteger("0x" + t.text.substr(2 * k, 2), v)) {
            error(t, "a wave format is 40 hex digits (20 bytes)");
            return false;
        }
        format[k] = static_cast<std::uint8_t>(v);
    }
    return true;
}

namespace {

// Turns each sample's bits into an unsigned 16-bit value and appends it with appendLe16, two bytes
// per sample.
std::vector<std::uint8_t> pcmBytes(const std::vector<std::int16_t>& pcm)
{
    std::vector<std::uint8_t> out;
    out.reserve(2 * pcm.size());
    for (std::int16_t v : pcm) appendLe16(out, static_cast<std::uint16_t>(v));
    return out;
}

}  // namespace

// Parses a channel's one sample statement. A bank-sample channel gets a reference into the sound
// bank. Other channels get audio that is loaded, shaped, converted and encoded here, or a raw
// declaration whose bytes come from later hex lines.
void Compiler::runSample(ChannelDef& c, const Line& line)
{
    if (!c.playsOneSample()) {
        error(line[0], std::string("'sample' belongs to GrainSampler and BankGrainSampler "
                                   "channels; use 'slot' for a DrumSampler"));
        return;
    }
    if (c.hasSample) {
        error(line[0], "channel '" + shownText(c.name) + "' already has its sample");
        return;
    }
    // Set before the line is checked, so a failed statement still counts as the channel's sample
    // and a second one is refused.
    c.hasSample = true;
    if (line.size() < 2) {
        error(line[0], "'sample' needs a source");
        return;
    }
    std::size_t i = 1;
    if (c.prefix() == PrefixKind::BankSample) {
        // sample bank "NAME" | sample offset N, then root / loop / loop-points /
        // forward-grains / flags.
        BankSampleRef& ref = c.spec.bankSample;
        int loop = 0;
        // Defaults for an offset reference: root 60, no loop and loop points 0..0. flags -1 means
        // the byte is derived from loop and forward-grains.
        long long loopStart = 0, loopEnd = 0, root = 60, flags = -1;
        bool forward = false;
        if (line[1].text == "bank" && line.size() > 2 && line[2].quoted) {
            bank::BankReader* b = nullptr;
            const bank::BankSample* s = bankSample(line[2], b);
            if (s == nullptr) return;
            // The bank entry supplies offset, root and loop, and the settings that follow may
            // override them. A non-looping entry gets loop points over all its samples, 0 ...
            // count - 1.
            ref.bankOffset = static_cast<std::int32_t>(s->offset);
            root = s->rootKey;
            loop = s->loops ? 1 : 0;
            loopStart = s->loops ? s->loopStart : 0;
            loopEnd = s->loops ? s->loopEnd : static_cast<long long>(s->count) - 1;
            i = 3;
        } else if (line[1].text == "offset" && line.size() > 2) {
            long long offset = 0;
            if (!number(line[2], 0, 0x7fffffff, offset, "bank offset")) return;
            ref.bankOffset = static_cast<std::int32_t>(offset);
            i = 3;
        } else {
            error(line[1], "expected sample bank \"NAME\" or sample offset N");
            return;
        }
        // forward-grains takes no value; every other setting consumes the next token.
        for (; i < line.size(); ++i) {
            const Token& key = line[i];
            if (key.text == "forward-grains") {
                forward = true;
                continue;
            }
            if (i + 1 >= line.size()) {
                error(key, "'" + shownText(key.text) + "' needs a value");
                return;
            }
            const Token& v = line[++i];
            if (key.text == "root") {
                if (!number(v, -128, 127, root, "root note")) return;
            } else if (key.text == "loop") {
                if (!loopMode(v, loop)) return;
            } else if (key.text == "loop-points") {
                std::string problem;
                // Loop points must be START..END, with END not before START.
                if (!parseRange(v.text, loopStart, loopEnd, false, 0, 0x7fffffff, "loop point",
                                problem) ||
                    loopEnd < loopStart) {
                    error(v,
                          problem.empty() ? "expected loop points START..END in samples" : problem);
                    return;
                }
            } else if (key.text == "flags") {
                if (!number(v, 0, 255, flags, "flags")) return;
            } else {
                error(key, "unknown sample setting '" + shownText(key.text) +
                               "' (root, loop, loop-points, forward-grains or flags)");
                return;
            }
        }
        ref.rootNote = static_cast<std::int8_t>(root);
        ref.loopStart = static_cast<std::int32_t>(loopStart);
        ref.loopEnd = static_cast<std::int32_t>(loopEnd);
        // An explicit flags value replaces the derived byte entirely. Otherwise the loop mode goes
        // in bits 0-1 and forward-grains in bit 2, so loop 1 with forward-grains gives 5.
        ref.flags = flags >= 0 ? static_cast<std::uint8_t>(flags)
                               : static_cast<std::uint8_t>((loop & 3) | (forward ? 4 : 0));
        return;
    }

    // GrainSampler: sample gsm|pcm SOURCE [shape] [loop MODE], or the raw
    // gsm-data / pcm-data forms followed by hex lines.
    SampleSpec& s = c.spec.sample;
    const std::string& kind = line[1].text;
    // rate, samples and format are used only by the raw forms; samples -1 means "not given".
    long long rate = 44100, samples = -1;
    int loop = 0;
    std::vector<std::uint8_t> format;
    // Reads the remaining key/value settings from index from. A word where shapeOptions stopped
    // lands here, so an unknown one is reported.
    auto readTail = [&](std::size_t from) {
        for (std::size_t k = from; k < line.size(); k += 2) {
            const Token& key = line[k];
            if (k + 1 >= line.size()) {
                error(key, "'" + shownText(key.text) + "' needs a value");
                return false;
            }
            const Token& v = line[k + 1];
            if (key.text == "loop") {
                if (!loopMode(v, loop)) return false;
            } else if (key.text == "rate") {
                if (!number(v, 1, 1000000, rate, "sample rate")) return false;
            } else if (key.text == "samples") {
                if (!number(v, 0, 0x7fffffff, samples, "sample count")) return false;
            } else if (key.text == "format") {
                if (!parseFormat(v, format)) return false;
            } else {
                error(key, "unknown sample setting '" + shownText(key.text) + "'");
                return false;
            }
        }
        return true;
    };
    if (kind == "gsm" || kind == "pcm") {
        std::vector<std::int16_t> pcm;
        std::uint32_t sourceRate = 0;
        bool fromBank = false;
        i = 2;
        // loadSource, shapeOptions and readTail run in this order and share i. line[3] is the
        // quoted source name, because loadSource starts at index 2. Bank audio is never converted.
        if (!loadSource(line, i, pcm, sourceRate, fromBank) || !shapeOptions(line, i, pcm) ||
            !readTail(i) || (!fromBank && !convertSampleFile(line[3], pcm, sourceRate)))
            return;
        s.loopMode = static_cast<std::uint8_t>(loop);
        // The count is taken after shaping and conversion.
        s.sampleCount = static_cast<std::int32_t>(pcm.size());
        if (kind == "gsm") {
            s.compressed = true;
            encodeGsm(line[1], pcm, sourceRate, s.data, s.waveFormat);
        } else {
            s.compressed = false;
            // Uncompressed data is stored as raw bytes at the final rate.
            s.waveFormat = pcmWaveFormat(sourceRate);
            s.data = pcmBytes(pcm);
        }
        return;
    }
    if (kind == "gsm-data" || kind == "pcm-data") {
        if (!readTail(2)) return;
        // samples is required so that finishHex can check the hex data against it.
        if (samples < 0) {
            error(line[1], "'" + shownText(kind) + "' needs 'samples N'");
            return;
        }
        s.compressed = kind == "gsm-data";
        s.loopMode = static_cast<std::uint8_t>(loop);
        s.sampleCount = static_cast<std::int32_t>(samples);
        // Without a format token, a default is built from rate. A given format is used as written,
        // and rate then has no effect.
        if (format.empty()) {
            format = s.compressed ? gsmWaveFormat(static_cast<std::uint32_t>(rate))
                                  : pcmWaveFormat(static_cast<std::uint32_t>(rate));
        }
        s.waveFormat = format;
        // Later hex lines append to s.data through this pointer, and finishHex checks the result
        // against samples.
        c.hexTargets.push_back({&s.data, line[1], s.compressed, samples});
        return;
    }
    error(line[1],
          "expected sample gsm|pcm bank \"NAME\", sample gsm|pcm file \"PATH\", "
          "gsm-data or pcm-data");
}

// Defines one drum slot with a number and a name. Its audio comes either from a bank or file
// source, which is shaped and then GSM-encoded, or from raw gsm-data followed by hex lines.
void Compiler::runSlot(ChannelDef& c, const Line& line)
{
    if (c.prefix() != PrefixKind::DrumSlots) {
        error(line[0], "'slot' belongs to DrumSampler channels");
        return;
    }
    if (line.size() < 4) {
        error(line[0], "expected 'slot N NAME bank \"SAMPLE\"' (or file \"PATH\", or gsm-data)");
        return;
    }
    long long number = 0;
    // this-> is needed because the local number hides the member function.
    if (!this->number(line[1], 0, kMaxDrumSlots - 1, number, "slot number")) return;
    const Token& name = line[2];
    std::uint8_t probe = 0;
    // Names that parse as notes are refused, as are quoted words and non-identifiers.
    if (name.quoted || !isIdentifier(name.text) || parseNote(name.text, probe)) {
        error(name,
              "'" + shownText(name.text) +
                  "' cannot name a slot (ASCII letters, digits, '-' and '_', from a letter or "
                  "'_', and not a note)");
        return;
    }
    // The number is checked first, so a repeated number leaves slotNames unchanged.
    for (const DrumSlotSpec& other : c.spec.drumSlots)
        if (other.slot == number) {
            error(line[1], "slot " + std::to_string(number) + " is defined twice");
            return;
        }
    // emplace fails for a name that is already present. The name is recorded before the source is
    // read, so a slot whose source fails still keeps its name.
    if (!c.slotNames.emplace(name.text, static_cast<int>(number)).second) {
        error(name, "slot name '" + shownText(name.text) + "' is used twice");
        return;
    }
    DrumSlotSpec slot;
    slot.slot = static_cast<std::uint8_t>(number);
    std::size_t i = 3;
    if (line[3].text == "gsm-data") {
        long long rate = 44100, samples = -1;
        std::vector<std::uint8_t> format;
        // Raw slot settings come in pairs from index 4; a slot has no loop setting.
        for (i = 4; i < line.size(); i += 2) {
            if (i + 1 >= line.size()) {
                error(line[i], "'" + shownText(line[i].text) + "' needs a value");
                return;
            }
            const Token& v = line[i + 1];
            if (line[i].text == "rate") {
                if (!this->number(v, 1, 1000000, rate, "sample rate")) return;
            } else if (line[i].text == "samples") {
                if (!this->number(v, 0, 0x7fffffff, samples, "sample count")) return;
            } else if (line[i].text == "format") {
                if (!parseFormat(v, format)) return;
            } else {
                error(line[i], "unknown slot setting '" + shownText(line[i].text) +
                                   "' (rate, samples or format)");
                return;
            }
        }
        if (samples < 0) {
            error(line[3], "'gsm-data' needs 'samples N'");
            return;
        }
        if (format.empty()) format = gsmWaveFormat(static_cast<std::uint32_t>(rate));
        slot.sampleCount = static_cast<std::int32_t>(samples);
        slot.waveFormat = format;
        c.spec.drumSlots.push_back(slot);
        // The pointer is taken from the stored copy, not from the local slot, so hex lines fill
        // the entry in drumSlots.
        c.hexTargets.push_back({&c.spec.drumSlots.back().data, line[3], true, samples});
        return;
    }
    std::vector<std::int16_t> pcm;
    std::uint32_t rate = 0;
    bool fromBank = false;
    if (!loadSource(line, i, pcm, rate, fromBank) || !shapeOptions(line, i, pcm)) return;
    // Any word left after the shape options is an error for a slot.
    if (i < line.size()) {
        error(line[i],
              "unknown slot setting '" + shownText(line[i].text) + "' (from, length, fade, gain)");
        return;
    }
    slot.sampleCount = static_cast<std::int32_t>(pcm.size());
    // Slot audio is not converted to 44,100 Hz; the source rate goes to the encoder.
    if (!encodeGsm(line[2], pcm, rate, slot.data, slot.waveFormat)) return;
    // Added only after encoding succeeds.
    c.spec.drumSlots.push_back(std::move(slot));
}

// Appends hex bytes to the most recent raw sample's data. Each token needs an even number of
// digits, so "0a12" gives 0x0A then 0x12.
void Compiler::runHex(ChannelDef& c, const Line& line)
{
    if (c.hexTargets.empty()) {
        error(line[0], "'hex' continues a gsm-data or pcm-data sample");
        return;
    }
    std::vector<std::uint8_t>& out = *c.hexTargets.back().bytes;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const std::string& h = line[i].text;
        for (std::size_t k = 0; k < h.size(); k += 2) {
            long long v = 0;
            if (k + 1 >= h.size() || !parseInteger("0x" + h.substr(k, 2), v)) {
                Token where = line[i];
                where.column += static_cast<int>(k);
                error(where, "expected pairs of hex digits");
                // Bytes already appended from this line stay in place.
                return;
            }
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
}

// Checks every pending raw sample against its declared count. GSM data must be non-empty and able
// to hold that many samples; PCM data needs exactly two bytes per sample, so samples 3 needs 6
// bytes. The pending list is then emptied.
void Compiler::finishHex(ChannelDef& c)
{
    for (const HexTarget& h : c.hexTargets) {
        const std::int64_t bytes = static_cast<std::int64_t>(h.bytes->size());
        if (h.compressed) {
            const std::int64_t most = maxGsm610Samples(bytes);
            if (bytes == 0 || h.samples > most)
                error(h.at, "the GSM data (" + counted(bytes, "byte") + " in 'hex' lines) " +
                                "cannot hold " + counted(h.samples, "sample"));
        } else if (bytes != 2 * h.samples) {
            error(h.at, "the PCM data has " + counted(bytes, "byte") + " in 'hex' lines; " +
                            counted(h.samples, "sample") + (h.samples == 1 ? " needs " : " need ") +
                            std::to_string(2 * h.samples));
        }
    }
    c.hexTargets.clear();
}

// Runs the sample statements (slot, sample and their hex lines) of a channel:
// they come first so that rows may name the slots wherever they stand.
void Compiler::loadSamples(ChannelDef& c)
{
    Placement top;
    // Counting errors from here makes sampleErrors true for any error these lines report,
    // including the hex checks.
    const int errorsBefore = errors_;
    for (const Line* line : c.body) {
        const std::string& key = (*line)[0].text;
        if (key == "slot" || key == "sample" || key == "hex") {
            // A slot or sample line closes the previous raw data before it starts; hex lines keep
            // that data open.
            if (key != "hex") finishHex(c);
            runLine(c, *line, top);
        } else {
            // Any other line also ends a run of hex lines.
            finishHex(c);
        }
    }
    finishHex(c);
    // A sample statement that failed has been reported: the channel is not
    // also said to lack one.
    c.sampleErrors = errors_ > errorsBefore;
}

}  // namespace korvo::song::compiler
