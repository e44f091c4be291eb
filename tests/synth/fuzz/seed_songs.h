// Small songs that cover every shape of record: the fuzz corpus seeds.
#pragma once

#include <string>
#include <vector>

#include "synth/song_writer.h"

namespace korvo {

struct SeedSong {
    std::string name;
    std::vector<std::uint8_t> image;
};

inline std::vector<SeedSong> seedSongs()
{
    std::vector<SeedSong> seeds;
    auto add = [&](const char* name, const SongWriter& w) {
        SeedSong s{name, {}};
        std::string error;
        if (w.build(s.image, error)) seeds.push_back(std::move(s));
    };

    SongWriter master;
    master.length = 4;
    master.tempoTrack = {{200, 255, 120}, {255, 8, 255}};
    add("master_only.song", master);

    // Every device type once, two rows each, chained through the effects.
    SongWriter all;
    all.tempo = 140;
    all.length = 8;
    int previous = 0;
    for (int type = 1; type < kDeviceTypeCount; ++type) {
        if (!deviceType(type).exists()) continue;
        ChannelSpec c;
        c.type = static_cast<std::uint8_t>(type);
        c.voiceColumns = deviceType(type).scalesWithVoices ? 2 : 0;
        c.firstRow = 0;
        c.lastRow = deviceType(type).role == DeviceRole::Instrument ? 6 : 65535;
        std::vector<std::uint8_t> row = c.emptyRow();
        for (std::size_t j = 0; j < row.size(); ++j) row[j] = static_cast<std::uint8_t>(40 + 7 * j);
        c.rows = {row, c.emptyRow()};
        if (type == 23) c.bankSample = {1, 12, 0, 10, 200};
        if (type == 21) {
            c.sample.sampleCount = 8;
            c.sample.data = {0, 0, 0, 64, 0, 128, 0, 192, 0, 0, 0, 64, 0, 128, 0, 192};
        }
        if (type == 18)
            c.drumSlots = {
                {2, 320, std::vector<std::uint8_t>(20, 0), std::vector<std::uint8_t>(65, 3)}};
        const int ch = all.addChannel(c);
        if (previous != 0) all.route(previous, ch, 200);
        all.route(ch, 0, 128);
        previous = ch;
    }
    add("every_type.song", all);

    // A compressed embedded sample and a long pattern with a tempo track.
    SongWriter grains;
    grains.length = 16;
    grains.tempoTrack = {{255, 255, 255}, {100, 2, 200}, {255, 255, 60}};
    ChannelSpec g;
    g.type = 21;
    g.voiceColumns = 1;
    g.sample.compressed = true;
    g.sample.sampleCount = 320;
    g.sample.data.assign(65, 9);
    for (int r = 0; r < 16; ++r) {
        std::vector<std::uint8_t> row = g.emptyRow();
        row[16] = r % 4 == 0 ? 0x41 + r / 4 : r % 4 == 2 ? 255 : 0;
        g.rows.push_back(row);
    }
    grains.route(grains.addChannel(g), 0, 255);
    add("grain_sampler.song", grains);

    // What the player plays through with a note: GSM sample counts beyond
    // their data (the rest is silence) and bytes after the last record.
    SongWriter tails;
    tails.length = 4;
    ChannelSpec t = g;
    t.sample.sampleCount = 2000;
    t.rows.resize(4);
    tails.route(tails.addChannel(t), 0, 255);
    ChannelSpec d;
    d.type = 18;
    d.voiceColumns = 1;
    d.firstRow = 0;
    d.lastRow = 8;
    d.drumSlots = {{0, 700, std::vector<std::uint8_t>(20, 0), std::vector<std::uint8_t>(65, 5)}};
    std::vector<std::uint8_t> hit = d.emptyRow();
    hit[0] = 0x41;
    d.rows = {hit, d.emptyRow()};
    tails.route(tails.addChannel(d), 0, 255);
    add("silent_tails.song", tails);
    if (!seeds.empty() && seeds.back().name == "silent_tails.song")
        seeds.back().image.insert(seeds.back().image.end(), {0x4D, 0x56, 0x4D, 0, 7, 7});
    return seeds;
}

}  // namespace korvo
