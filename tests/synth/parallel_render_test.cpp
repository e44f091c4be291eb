// The render on several threads: the task-graph runner (every task once,
// after all its predecessors, ready tasks by priority) and the sequencer,
// whose buffers, signal flags, output and shared generator must match the
// one-thread render bit for bit in every kind of routing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "synth/sequencer.h"
#include "synth/song_parser.h"
#include "synth/task_graph.h"
#include "tests/synth/alloc_counter.h"
#include "tests/synth/song_test_util.h"

namespace korvo {
namespace {

using testing::buildImage;
using testing::channelOf;

// A graph on `n` tasks with edges i -> j (i < j) chosen by a small generator.
struct RandomGraph {
    std::vector<std::vector<int>> successors;
    std::vector<std::uint32_t> start;
    std::vector<int> flat;
    std::vector<int> indegree;
    std::vector<double> priority;

    RandomGraph(int n, std::uint32_t seed) : successors(n), indegree(n, 0), priority(n)
    {
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                seed = seed * 1103515245u + 12345u;
                if ((seed >> 16) % 4 == 0) {
                    successors[i].push_back(j);
                    ++indegree[j];
                }
            }
            priority[i] = static_cast<double>((i * 7919) % 13);
        }
        start.push_back(0);
        for (auto& s : successors) {
            flat.insert(flat.end(), s.begin(), s.end());
            start.push_back(static_cast<std::uint32_t>(flat.size()));
        }
    }
};

struct Trace {
    std::vector<std::atomic<int>> finishedAt;  // 1 + completion index, 0 not yet
    std::vector<std::atomic<int>> runs;
    std::atomic<int> clock{0};
    const RandomGraph* graph = nullptr;
    std::atomic<int> orderViolations{0};

    explicit Trace(int n) : finishedAt(n), runs(n) {}
};

TEST(TaskGraphRunner, RunsEveryTaskOnceAfterItsPredecessors)
{
    for (int threads : {1, 2, 4}) {
        TaskGraphRunner runner(threads, 40);
        EXPECT_EQ(runner.threads(), threads);
        for (std::uint32_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, graph " << seed);
            const int n = 1 + static_cast<int>(seed % 40);
            RandomGraph g(n, seed);
            Trace trace(n);
            trace.graph = &g;
            std::vector<int> waiting = g.indegree;
            TaskGraph graph;
            graph.count = n;
            graph.waiting = waiting.data();
            graph.successorStart = g.start.data();
            graph.successors = g.flat.data();
            graph.priority = g.priority.data();
            graph.user = &trace;
            graph.run = [](void* user, int task) {
                Trace& t = *static_cast<Trace*>(user);
                // Every predecessor has finished.
                for (int i = 0; i < task; ++i)
                    for (int s : t.graph->successors[i])
                        if (s == task && t.finishedAt[i].load() == 0) ++t.orderViolations;
                ++t.runs[task];
                t.finishedAt[task] = ++t.clock;
            };
            runner.run(graph);
            EXPECT_EQ(trace.orderViolations.load(), 0);
            for (int t = 0; t < n; ++t) EXPECT_EQ(trace.runs[t].load(), 1) << "task " << t;
        }
    }
}

TEST(TaskGraphRunner, OneThreadTakesTheReadyTaskOfHighestPriorityFirst)
{
    // No edges: all ready at once, run in priority order.
    TaskGraphRunner runner(1, 5);
    std::vector<int> waiting(5, 0), order;
    std::vector<std::uint32_t> start(6, 0);
    const double priority[5] = {1.0, 5.0, 3.0, 4.0, 2.0};
    TaskGraph graph;
    graph.count = 5;
    graph.waiting = waiting.data();
    graph.successorStart = start.data();
    graph.priority = priority;
    graph.user = &order;
    graph.run = [](void* user, int task) { static_cast<std::vector<int>*>(user)->push_back(task); };
    runner.run(graph);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 4, 0}));
}

// Test devices whose output depends on their state, their input and, for
// some, the shared generator; each type says whether it draws from it.
//  type 1 (instrument): a tone of P0 cycles per 1000 frames with a per-frame
//         noise draw; returns P1 == 0
//  type 20 (instrument): the same tone without drawing
//  type 2 (effect): a one-pole filter with coefficient P0 / 256, no draws
//  type 5 (always-on effect): adds a random draw to a decaying echo of its input
class Tone : public PatternDevice {
public:
    Tone(const ChannelRecord& r, SynthContext& c, bool draws)
        : PatternDevice(r), context_(c), draws_(draws)
    {
    }
    bool render(float* buffer, int frames, float level) override
    {
        for (int i = 0; i < frames; ++i) {
            const float noise = draws_ ? context_.nextNoise() * 0.01f : 0.0f;
            const float x = std::sin(phase_) * level * 0.3f + noise;
            phase_ += static_cast<float>(params_[0]) * 0.00628f;
            buffer[2 * i] = x;
            buffer[2 * i + 1] = -0.5f * x;
        }
        return params_[1] == 0;
    }
    bool drawsFromContext() const override { return draws_; }

private:
    SynthContext& context_;
    bool draws_;
    float phase_ = 0.0f;
};

class OnePole : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float) override
    {
        const float a = static_cast<float>(params_[0]) / 256.0f;
        for (int i = 0; i < 2 * frames; ++i) {
            float& y = state_[i & 1];
            y = y + a * (buffer[i] - y);
            buffer[i] = y;
        }
        return true;
    }
    bool drawsFromContext() const override { return false; }

private:
    float state_[2] = {};
};

class NoisyEcho : public PatternDevice {
public:
    NoisyEcho(const ChannelRecord& r, SynthContext& c) : PatternDevice(r), context_(c) {}
    bool render(float* buffer, int frames, float) override
    {
        for (int i = 0; i < 2 * frames; ++i) {
            echo_ = echo_ * 0.99f + buffer[i] * 0.1f;
            buffer[i] += echo_ + context_.rand01() * 0.001f;
        }
        return true;
    }

private:
    SynthContext& context_;
    float echo_ = 0.0f;
};

DeviceFactory mixFactory()
{
    DeviceFactory f;
    f.set(1, [](const ChannelRecord& r, SynthContext& c) -> std::unique_ptr<Device> {
        return std::make_unique<Tone>(r, c, true);
    });
    f.set(20, [](const ChannelRecord& r, SynthContext& c) -> std::unique_ptr<Device> {
        return std::make_unique<Tone>(r, c, false);
    });
    f.set(2, [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<OnePole>(r);
    });
    f.set(5, [](const ChannelRecord& r, SynthContext& c) -> std::unique_ptr<Device> {
        return std::make_unique<NoisyEcho>(r, c);
    });
    return f;
}

ChannelSpec tone(int type, int cycles, std::uint16_t first = 0, std::uint16_t last = 65535,
                 int silentFromRow = -1)
{
    ChannelSpec c = channelOf(type, {}, 0, first, last);
    for (int r = 0; r < 12; ++r) {
        std::vector<std::uint8_t> row = c.emptyRow();
        row[0] = static_cast<std::uint8_t>(cycles + r);
        row[1] = silentFromRow >= 0 && r >= silentFromRow ? 1 : 0;
        c.rows.push_back(row);
    }
    return c;
}

ChannelSpec pole(int coefficient)
{
    return channelOf(2, {{static_cast<std::uint8_t>(coefficient), 255}});
}

struct RoutingCase {
    const char* name;
    SongWriter (*song)();
};

// Sources and effects in a diamond, a chain and a fan into the master bus,
// with drawing and non-drawing devices side by side.
SongWriter diamond()
{
    SongWriter w;
    const int a = w.addChannel(tone(1, 3)), b = w.addChannel(tone(20, 5));
    const int c = w.addChannel(tone(1, 7, 2, 6)), d = w.addChannel(tone(20, 11, 0, 65535, 4));
    const int f1 = w.addChannel(pole(40)), f2 = w.addChannel(pole(90));
    const int echo = w.addChannel(channelOf(5)), f3 = w.addChannel(pole(200));
    w.route(a, f1, 200);
    w.route(b, f1, 100);
    w.route(b, f2, 255);
    w.route(c, f2, 30);
    w.route(d, echo, 150);
    w.route(f1, f3, 255);
    w.route(f2, f3, 120);
    w.route(echo, f3, 77);
    w.route(f3, 0, 255);
    w.route(a, 0, 20);
    w.route(d, 0, 60);
    return w;
}

// A processing order against some routes (they land after their destination
// has rendered), two routes between the same pair, an instrument fed by a
// route, and a channel routed nowhere.
SongWriter backwards()
{
    SongWriter w;
    const int a = w.addChannel(tone(20, 4)), b = w.addChannel(tone(1, 9));
    const int f1 = w.addChannel(pole(60)), f2 = w.addChannel(pole(150));
    const int c = w.addChannel(tone(20, 6, 3, 8)), echo = w.addChannel(channelOf(5));
    const int lost = w.addChannel(tone(1, 2));
    w.route(a, f1, 255);
    w.route(a, f1, 40);
    w.route(f1, b, 100);   // into an instrument
    w.route(b, f2, 200);
    w.route(f2, a, 90);    // backwards: a renders first
    w.route(c, echo, 180);
    w.route(echo, f1, 70);  // backwards
    w.route(f2, 0, 255);
    w.route(echo, 0, 100);
    w.route(b, 0, 50);
    (void)lost;
    w.order = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(f1),
               static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(lost),
               static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(echo),
               static_cast<std::uint8_t>(f2), 0};
    return w;
}

// A route from a channel to itself: rendered on one thread.
SongWriter selfRoute()
{
    SongWriter w;
    const int a = w.addChannel(tone(1, 3)), f = w.addChannel(pole(50));
    w.route(a, f, 255);
    w.route(f, f, 100);
    w.route(f, 0, 255);
    w.order = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(f), 0};
    return w;
}

// Everything one block leaves: each channel's buffer and signal flag, the
// output and the shared generator's state.
struct Snapshot {
    std::vector<float> data;
    std::vector<bool> signal;
    std::uint32_t random = 0;
};

std::vector<Snapshot> renderAll(const SongWriter& w, int threads, int* usedThreads = nullptr)
{
    SongParseResult r = parseSong(buildImage(w), mixFactory());
    EXPECT_TRUE(r.sequencer) << r.error;
    std::vector<Snapshot> blocks;
    if (!r.sequencer) return blocks;
    Sequencer& s = *r.sequencer;
    s.setRenderThreads(threads);
    if (usedThreads) *usedThreads = s.renderThreads();
    std::vector<float> out(2 * kMaxBlockFrames);
    while (s.rowCounter() <= 11) {
        const int n = s.blockFrames(700);  // blocks that do not line up with the rows
        if (n > 0) {
            s.renderBlock(out.data(), n);
            Snapshot snap;
            snap.data.assign(out.begin(), out.begin() + 2 * n);
            for (int c = 0; c < s.channelCount(); ++c) {
                snap.data.insert(snap.data.end(), s.channel(c).buffer,
                                 s.channel(c).buffer + 2 * n);
                snap.signal.push_back(s.channel(c).hasSignal);
            }
            snap.random = s.context().randomState();
            blocks.push_back(std::move(snap));
        }
        s.finishBlock(n);
    }
    return blocks;
}

TEST(ParallelRender, BuffersOutputAndGeneratorMatchTheOneThreadRender)
{
    const RoutingCase cases[] = {
        {"diamond", diamond}, {"backwards", backwards}, {"self route", selfRoute}};
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SongWriter w = c.song();
        const std::vector<Snapshot> reference = renderAll(w, 1);
        ASSERT_GT(reference.size(), 10u);
        for (int threads : {2, 3, 5}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            int used = 0;
            const std::vector<Snapshot> got = renderAll(w, threads, &used);
            EXPECT_EQ(used, std::string(c.name) == "self route" ? 1 : threads);
            ASSERT_EQ(got.size(), reference.size());
            for (std::size_t b = 0; b < got.size(); ++b) {
                ASSERT_EQ(got[b].data.size(), reference[b].data.size());
                ASSERT_EQ(std::memcmp(got[b].data.data(), reference[b].data.data(),
                                      got[b].data.size() * sizeof(float)),
                          0)
                    << "block " << b;
                ASSERT_EQ(got[b].signal, reference[b].signal) << "block " << b;
                ASSERT_EQ(got[b].random, reference[b].random) << "block " << b;
            }
        }
    }
}

TEST(ParallelRender, RenderingOnSeveralThreadsAllocatesNothing)
{
    SongParseResult r = parseSong(buildImage(diamond()), mixFactory());
    ASSERT_TRUE(r.sequencer) << r.error;
    Sequencer& s = *r.sequencer;
    s.setRenderThreads(3);
    std::vector<float> out(2 * kMaxBlockFrames);
    testing::AllocationCounter counter;
    for (int pass = 0; pass < 400; ++pass) {
        int n = s.blockFrames(pass % 7 == 0 ? 44100 : 129);
        if (n > 0) s.renderBlock(out.data(), n);
        s.finishBlock(n);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(s.rowCounter(), 3);
}

}  // namespace
}  // namespace korvo
