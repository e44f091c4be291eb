// The sequencer and mixer: turns a parsed song into stereo float frames. At
// each row boundary every device consumes one pattern row and the tempo track
// may change tempo and master gain; between boundaries blocks are rendered by
// running the channels' devices in the song's processing order and summing
// their outputs along the routes into the master bus, channel 0.
//
// A Sequencer is built by parseSong (song_parser.h), which owns the song
// image's bytes for it. Everything here runs on one thread, unless the caller
// gives the render more threads (setRenderThreads, for the offline renders);
// nothing allocates after that.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "synth/device.h"
#include "synth/device_factory.h"
#include "synth/dsp.h"
#include "synth/song_format.h"
#include "synth/task_graph.h"

namespace korvo {

constexpr int kMaxBlockFrames = 44100;

struct Route {
    std::uint8_t source = 0;
    std::uint8_t destination = 0;
    std::uint8_t level = 0;  // 0-255, applied as level / 255
};

struct Channel {
    std::uint8_t type = 0;
    DeviceRole role = DeviceRole::None;
    std::unique_ptr<Device> device;  // empty for channel 0
    int firstRow = 0;
    int lastRow = 0;
    float* buffer = nullptr;  // interleaved stereo, 2 * maxBlockFrames frames
    bool hasSignal = false;
};

class Sequencer {
public:
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;
    ~Sequencer();

    // Consumes one row on every device and applies the tempo-track entry of
    // this row; the next row lasts samplesPerRow frames.
    void advanceRow();
    // Renders `frames` (1 ... framesLeftInRow, at most maxBlockFrames) frames
    // of interleaved stereo into `out`.
    void renderBlock(float* out, int frames);

    // Renders on `threads` threads from now on (the caller's and threads - 1
    // started here; 1, the default, renders on the caller's alone): channels
    // whose inputs are complete render at the same time, each into its own
    // buffer, and every sum along a route is still formed in the order of
    // the one-thread render, so every buffer and the output stay bit for bit
    // the same. A song with a route from a channel to itself renders on one
    // thread. Allocates; nothing allocates in renderBlock afterwards.
    void setRenderThreads(int threads);
    int renderThreads() const;

    // The render loop in two halves around the caller's use of the block:
    // blockFrames gives how many frames to render now (at most `available`,
    // never past the row boundary); finishBlock counts them and consumes the
    // next row when the row is complete. At the very start no frames are left
    // in the row, so the first pass renders nothing and starts row 0.
    int blockFrames(int available) const;
    void finishBlock(int frames);

    int tempo() const { return tempo_; }
    int rowsPerBeat() const { return rowsPerBeat_; }
    int samplesPerRow() const { return samplesPerRow_; }
    int framesLeftInRow() const { return framesLeftInRow_; }
    int rowCounter() const { return rowCounter_; }
    std::uint8_t masterGain() const { return masterGain_; }
    int songLength() const { return songLength_; }  // rows, from the header
    int maxBlockFrames() const { return maxBlockFrames_; }

    int channelCount() const { return static_cast<int>(channels_.size()); }
    const Channel& channel(int index) const { return channels_[index]; }
    Device* device(int index) const { return channels_[index].device.get(); }
    const ChannelRecord& record(int index) const { return records_[index]; }
    const std::vector<std::uint8_t>& order() const { return order_; }
    const std::vector<Route>& routes() const { return routes_; }
    SynthContext& context() { return context_; }

private:
    friend class SongParser;
    Sequencer() = default;
    void finishConstruction(int maxBlockFrames);
    void renderBlockParallel(float* out, int frames);
    // The work of the channel at `position` in the processing order in a
    // parallel render: its inputs summed, then its device rendered.
    void renderChannel(int position, int frames);
    bool channelRuns(const Channel& c) const;

    std::vector<std::uint8_t> image_;  // the song's bytes; records point into them
    SynthContext context_;
    std::vector<ChannelRecord> records_;
    std::vector<Channel> channels_;
    std::vector<std::uint8_t> order_;
    std::vector<Route> routes_;
    // Routes grouped by source channel, each group in route-table order.
    std::vector<Route> routesBySource_;
    std::vector<std::uint32_t> routeStart_;  // channelCount + 1 offsets into routesBySource_

    std::span<const std::uint8_t> trackGain_, trackRowsPerBeat_, trackTempo_;
    int trackEntries_ = 0;

    int tempo_ = 0;
    int rowsPerBeat_ = 0;
    int samplesPerRow_ = 0;
    int framesLeftInRow_ = 0;
    int rowCounter_ = 0;
    std::uint8_t masterGain_ = 254;
    int songLength_ = 0;
    int maxBlockFrames_ = kMaxBlockFrames;
    std::unique_ptr<float[]> buffers_;

    // The parallel render (setRenderThreads). A channel's inputs, as
    // (source, gain) pairs in the order the one-thread render adds them: by
    // the source's processing position, then route-table order. Routes from a
    // channel that comes later in the processing order land after the
    // destination has rendered; they are added at the end of the block, in
    // the same order.
    struct Input {
        std::uint8_t source = 0;
        std::uint8_t destination = 0;
        float gain = 0.0f;
    };
    std::unique_ptr<TaskGraphRunner> runner_;
    std::vector<Input> inputs_;               // grouped by destination channel
    std::vector<std::uint32_t> inputStart_;   // channelCount + 1 offsets into inputs_
    std::vector<Input> lateInputs_;           // in the one-thread render's order
    std::vector<std::uint8_t> contributed_;   // per channel: rendered output this block
    std::vector<int> positionOf_;             // per channel
    // The graph of one block, over processing positions: edges from each
    // channel's sources (fixed) and between the renders that draw from the
    // shared generator (asked per block).
    std::vector<std::uint32_t> sourceEdgeStart_;  // positions + 1 offsets
    std::vector<int> sourceEdges_;                // successor positions
    std::vector<std::uint32_t> edgeStart_;
    std::vector<int> edges_;
    std::vector<int> waiting_;
    std::vector<int> nextDrawing_;  // per position: the next render that may draw, or -1
    std::vector<double> cost_;      // per position: seconds its last render took
    std::vector<double> priority_;  // per position: the longest path from it, in seconds
    int blockFrames_ = 0;
};

// The render threads for offline work: one per processor (at most 8).
int offlineRenderThreads();

// 2646000 / (tempo * rowsPerBeat): frames per row at 44,100 frames per second.
inline int samplesPerRowFor(int tempo, int rowsPerBeat)
{
    return 2646000 / (tempo * rowsPerBeat);
}

}  // namespace korvo
