// Row advance and block mixing (see sequencer.h).
#include "synth/sequencer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "synth/denormals.h"
#include "synth/task_graph.h"

namespace korvo {

namespace {

// The sum along a route, the same code on every render path.
inline void addScaled(float* dst, const float* src, float gain, std::size_t floats)
{
    for (std::size_t k = 0; k < floats; ++k) dst[k] += src[k] * gain;
}

inline float routeGain(const Route& route)
{
    return static_cast<float>(route.level / 255.0);
}

}  // namespace

Sequencer::~Sequencer() = default;

void Sequencer::finishConstruction(int maxBlockFrames)
{
    maxBlockFrames_ = maxBlockFrames;
    const std::size_t perChannel = static_cast<std::size_t>(2 * maxBlockFrames) * 2;
    buffers_.reset(new float[perChannel * channels_.size()]());
    for (std::size_t c = 0; c < channels_.size(); ++c)
        channels_[c].buffer = buffers_.get() + c * perChannel;

    const int n = channelCount();
    routeStart_.assign(n + 1, 0);
    for (const Route& r : routes_) ++routeStart_[r.source + 1];
    for (int c = 0; c < n; ++c) routeStart_[c + 1] += routeStart_[c];
    routesBySource_.resize(routes_.size());
    std::vector<std::uint32_t> fill(routeStart_.begin(), routeStart_.end() - 1);
    for (const Route& r : routes_) routesBySource_[fill[r.source]++] = r;
}

void Sequencer::advanceRow()
{
    for (std::size_t c = 1; c < channels_.size(); ++c) channels_[c].device->nextRow();
    if (rowCounter_ < trackEntries_) {
        if (trackGain_[rowCounter_] != 255) masterGain_ = trackGain_[rowCounter_];
        if (trackRowsPerBeat_[rowCounter_] != 255) rowsPerBeat_ = trackRowsPerBeat_[rowCounter_];
        if (trackTempo_[rowCounter_] != 255) tempo_ = trackTempo_[rowCounter_];
        samplesPerRow_ = samplesPerRowFor(tempo_, rowsPerBeat_);
    }
    ++rowCounter_;
    framesLeftInRow_ = samplesPerRow_;
}

bool Sequencer::channelRuns(const Channel& c) const
{
    switch (c.role) {
        case DeviceRole::Instrument:
            return (c.firstRow <= rowCounter_ && rowCounter_ <= c.lastRow) || c.hasSignal;
        case DeviceRole::AlwaysOn:
            return true;
        default:
            return c.hasSignal;
    }
}

void Sequencer::renderBlock(float* out, int frames)
{
    frames = std::clamp(frames, 0, maxBlockFrames_);
    if (runner_) return renderBlockParallel(out, frames);
    FlushDenormals flush;
    const std::size_t floats = static_cast<std::size_t>(frames) * 2;
    for (Channel& c : channels_) {
        std::memset(c.buffer, 0, floats * sizeof(float));
        c.hasSignal = false;
    }
    const int last = channelCount() - 1;  // the final order entry (the master bus) is not rendered
    for (int i = 0; i < last; ++i) {
        const int ch = order_[i];
        Channel& c = channels_[ch];
        if (!channelRuns(c) || !c.device->render(c.buffer, frames, 1.0f)) continue;
        for (std::uint32_t r = routeStart_[ch]; r < routeStart_[ch + 1]; ++r) {
            const Route& route = routesBySource_[r];
            Channel& d = channels_[route.destination];
            addScaled(d.buffer, c.buffer, routeGain(route), floats);
            d.hasSignal = true;
        }
    }
    std::memcpy(out, channels_[0].buffer, floats * sizeof(float));
}

void Sequencer::setRenderThreads(int threads)
{
    runner_.reset();
    threads = std::clamp(threads, 1, 64);
    if (threads == 1) return;
    // A route from a channel to itself changes the buffer its later routes
    // read while the one-thread render runs them: kept on one thread.
    for (const Route& r : routes_)
        if (r.source == r.destination) return;

    const int n = channelCount();
    const int last = n - 1;  // tasks are the positions before the master bus
    positionOf_.assign(n, 0);
    for (int i = 0; i < n; ++i) positionOf_[order_[i]] = i;
    std::vector<std::vector<Input>> byDestination(n);
    std::vector<std::vector<int>> successors(n);
    lateInputs_.clear();
    for (int i = 0; i < n; ++i) {
        const int ch = order_[i];
        for (std::uint32_t r = routeStart_[ch]; r < routeStart_[ch + 1]; ++r) {
            const Route& route = routesBySource_[r];
            const Input in{route.source, route.destination, routeGain(route)};
            const int to = positionOf_[route.destination];
            if (to > i) {
                byDestination[route.destination].push_back(in);
                if (route.destination != 0) successors[i].push_back(to);
            } else {
                lateInputs_.push_back(in);
            }
        }
    }
    inputs_.clear();
    inputStart_.assign(n + 1, 0);
    for (int c = 0; c < n; ++c) {
        inputs_.insert(inputs_.end(), byDestination[c].begin(), byDestination[c].end());
        inputStart_[c + 1] = static_cast<std::uint32_t>(inputs_.size());
    }
    sourceEdges_.clear();
    sourceEdgeStart_.assign(last + 1, 0);
    for (int p = 0; p < last; ++p) {
        sourceEdges_.insert(sourceEdges_.end(), successors[p].begin(), successors[p].end());
        sourceEdgeStart_[p + 1] = static_cast<std::uint32_t>(sourceEdges_.size());
    }
    edges_.assign(sourceEdges_.size() + static_cast<std::size_t>(last), 0);
    edgeStart_.assign(last + 1, 0);
    waiting_.assign(last, 0);
    nextDrawing_.assign(last, -1);
    cost_.assign(last, 0.0);
    priority_.assign(last, 0.0);
    contributed_.assign(n, 0);
    runner_ = std::make_unique<TaskGraphRunner>(threads, last);
}

int offlineRenderThreads()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
}

int Sequencer::renderThreads() const
{
    return runner_ ? runner_->threads() : 1;
}

void Sequencer::renderChannel(int position, int frames)
{
    const auto started = std::chrono::steady_clock::now();
    const int ch = order_[position];
    Channel& c = channels_[ch];
    const std::size_t floats = static_cast<std::size_t>(frames) * 2;
    std::memset(c.buffer, 0, floats * sizeof(float));
    c.hasSignal = false;
    for (std::uint32_t k = inputStart_[ch]; k < inputStart_[ch + 1]; ++k) {
        const Input& in = inputs_[k];
        if (!contributed_[in.source]) continue;
        addScaled(c.buffer, channels_[in.source].buffer, in.gain, floats);
        c.hasSignal = true;
    }
    if (position == channelCount() - 1) return;  // the master bus: its sum alone
    contributed_[ch] = channelRuns(c) && c.device->render(c.buffer, frames, 1.0f);
    cost_[position] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void Sequencer::renderBlockParallel(float* out, int frames)
{
    FlushDenormals flush;
    const int last = channelCount() - 1;
    // This block's graph: the fixed edges from sources to destinations, and
    // a chain through the renders that may draw from the shared generator.
    int previousDrawing = -1;
    std::uint32_t e = 0;
    std::fill(waiting_.begin(), waiting_.end(), 0);
    for (int p = last - 1; p >= 0; --p) {
        nextDrawing_[p] = -1;
        if (channels_[order_[p]].device->drawsFromContext()) {
            nextDrawing_[p] = previousDrawing;
            previousDrawing = p;
        }
    }
    for (int p = 0; p < last; ++p) {
        edgeStart_[p] = e;
        for (std::uint32_t k = sourceEdgeStart_[p]; k < sourceEdgeStart_[p + 1]; ++k)
            edges_[e++] = sourceEdges_[k];
        if (nextDrawing_[p] >= 0) edges_[e++] = nextDrawing_[p];
    }
    edgeStart_[last] = e;
    for (std::uint32_t k = 0; k < e; ++k) ++waiting_[edges_[k]];
    // Longest path on from each task, by the time each took last block: the
    // threads start the long chains first.
    for (int p = last - 1; p >= 0; --p) {
        double longest = 0.0;
        for (std::uint32_t k = edgeStart_[p]; k < edgeStart_[p + 1]; ++k)
            longest = std::max(longest, priority_[edges_[k]]);
        priority_[p] = cost_[p] + longest;
    }

    blockFrames_ = frames;
    TaskGraph graph;
    graph.count = last;
    graph.waiting = waiting_.data();
    graph.successorStart = edgeStart_.data();
    graph.successors = edges_.data();
    graph.priority = priority_.data();
    graph.user = this;
    graph.run = [](void* user, int task) {
        Sequencer* s = static_cast<Sequencer*>(user);
        s->renderChannel(task, s->blockFrames_);
    };
    runner_->run(graph);

    // The master bus sums its inputs; then the routes that run backwards in
    // the processing order land where the one-thread render puts them.
    renderChannel(last, frames);
    const std::size_t floats = static_cast<std::size_t>(frames) * 2;
    for (const Input& in : lateInputs_) {
        if (!contributed_[in.source]) continue;
        Channel& d = channels_[in.destination];
        addScaled(d.buffer, channels_[in.source].buffer, in.gain, floats);
        d.hasSignal = true;
    }
    std::memcpy(out, channels_[0].buffer, floats * sizeof(float));
}

int Sequencer::blockFrames(int available) const
{
    return std::max(0, std::min({available, framesLeftInRow_, maxBlockFrames_}));
}

void Sequencer::finishBlock(int frames)
{
    framesLeftInRow_ -= frames;
    if (framesLeftInRow_ <= 0) advanceRow();
}

}  // namespace korvo
