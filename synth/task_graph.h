// A fixed set of threads that runs one graph of tasks at a time: a task
// starts once every task before it in the graph has finished, on whichever
// thread is free, the caller's included; among the tasks that are ready the
// one with the highest priority goes first. The threads are created once and
// nothing allocates while a graph runs, so the offline render can use it for
// every block.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace korvo {

// One graph: `count` tasks; `waiting[t]` is the number of edges into task t
// (counted down while the graph runs); the successors of t are
// successors[successorStart[t] ... successorStart[t + 1] - 1], an edge each.
struct TaskGraph {
    int count = 0;
    int* waiting = nullptr;
    const std::uint32_t* successorStart = nullptr;
    const int* successors = nullptr;
    const double* priority = nullptr;
    void (*run)(void* user, int task) = nullptr;
    void* user = nullptr;
};

class TaskGraphRunner {
public:
    // `threads` in all (at least 1): threads - 1 are started here, and the
    // caller of run() is the last one. `maxTasks` bounds a graph's size.
    TaskGraphRunner(int threads, int maxTasks);
    ~TaskGraphRunner();
    TaskGraphRunner(const TaskGraphRunner&) = delete;
    TaskGraphRunner& operator=(const TaskGraphRunner&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs every task of `graph` (at most maxTasks; a graph whose edges form
    // a cycle is not allowed) and returns when all have finished.
    void run(const TaskGraph& graph);

private:
    void work();
    // With the lock held: the ready task of highest priority, removed.
    int takeReady();
    // With the lock held: counts `task` finished and readies its successors.
    void finish(int task);

    std::mutex mutex_;
    std::condition_variable wake_;  // a task became ready, the graph ended, or stop
    const TaskGraph* graph_ = nullptr;
    std::vector<int> ready_;  // capacity maxTasks
    int unfinished_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace korvo
