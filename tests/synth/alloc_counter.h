// Counts the calls of operator new made while a counter is alive, to show
// that a piece of code allocates nothing. The test binary that links
// alloc_counter.cpp replaces the global operator new for that.
#pragma once

namespace korvo::testing {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    int count() const;
};

}  // namespace korvo::testing
