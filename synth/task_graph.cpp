// The task-graph threads (see task_graph.h).
#include "synth/task_graph.h"

#include <algorithm>

#include "synth/denormals.h"

namespace korvo {

TaskGraphRunner::TaskGraphRunner(int threads, int maxTasks)
{
    // A task enters ready_ only once, when its waiting count reaches zero. A graph of at most
    // maxTasks tasks therefore never grows the vector past this reserve, and push_back never
    // allocates during run().
    ready_.reserve(static_cast<std::size_t>(std::max(maxTasks, 1)));
    // The loop starts at 1 because the caller of run() is the remaining thread; a threads value of
    // 1 or less starts no worker.
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskGraphRunner::~TaskGraphRunner()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

// This is a linear scan, and on equal priority the earliest slot wins. The chosen slot is
// overwritten by the last entry, so ready_ is unordered. Callers wait for a non-empty ready_
// before calling it.
int TaskGraphRunner::takeReady()
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < ready_.size(); ++i)
        if (graph_->priority[ready_[i]] > graph_->priority[ready_[best]]) best = i;
    const int task = ready_[best];
    ready_[best] = ready_.back();
    ready_.pop_back();
    return task;
}

void TaskGraphRunner::finish(int task)
{
    const TaskGraph& g = *graph_;
    // This consumes graph.waiting: every count ends at zero, so the caller must refill it before
    // running the graph again.
    for (std::uint32_t e = g.successorStart[task]; e < g.successorStart[task + 1]; ++e)
        if (--g.waiting[g.successors[e]] == 0) ready_.push_back(g.successors[e]);
    --unfinished_;
}

void TaskGraphRunner::run(const TaskGraph& graph)
{
    if (graph.count <= 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    graph_ = &graph;
    unfinished_ = graph.count;
    ready_.clear();
    for (int t = 0; t < graph.count; ++t)
        if (graph.waiting[t] == 0) ready_.push_back(t);
    wake_.notify_all();
    while (true) {
        wake_.wait(lock, [this] { return !ready_.empty() || unfinished_ == 0; });
        if (unfinished_ == 0) break;
        const int task = takeReady();
        lock.unlock();
        graph.run(graph.user, task);
        lock.lock();
        finish(task);
        wake_.notify_all();
    }
    graph_ = nullptr;
}

void TaskGraphRunner::work()
{
    // The workers only render: denormals are flushed for their whole life,
    // as the render loop does on the calling thread.
    FlushDenormals flush;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || !ready_.empty(); });
        // Stop is tested before the ready tasks, so a stopping runner leaves them unrun.
        if (stop_) return;
        const int task = takeReady();
        const TaskGraph& graph = *graph_;
        lock.unlock();
        graph.run(graph.user, task);
        lock.lock();
        finish(task);
        wake_.notify_all();
    }
}

}  // namespace korvo
