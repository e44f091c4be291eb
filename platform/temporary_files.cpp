// The table of live temporary files and the interrupt flag (see
// temporary_files.h), compiled into each platform's file library.
#include "platform/temporary_files.h"

#include <atomic>
#include <cstring>

#include "platform/file_io.h"

namespace korvo {

namespace temporaries {

namespace {

// The live temporary files. A song renders one stem per channel (at most
// 255) besides its mix, so the table holds a few more than that.
constexpr int kSlots = 288;
enum SlotState : int { Free, Claimed, Live, Cleaning };
struct Slot {
    std::atomic<int> state{Free};
    char path[kMaxPath];
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
Slot slots[kSlots];

std::atomic<int> interruptScopes{0};
std::atomic<bool> interruptRequested{false};

}  // namespace

int claim(const std::string& path)
{
    if (path.size() >= kMaxPath) return -1;
    for (int k = 0; k < kSlots; ++k) {
        int expected = Free;
        if (!slots[k].state.compare_exchange_strong(expected, Claimed)) continue;
        std::memcpy(slots[k].path, path.c_str(), path.size() + 1);
        slots[k].state.store(Live);
        return k;
    }
    return -1;
}

void release(int slot)
{
    if (slot < 0) return;
    int expected = Live;
    slots[slot].state.compare_exchange_strong(expected, Free);
}

bool isLive(const std::string& path)
{
    for (const Slot& slot : slots)
        if (slot.state.load() == Live && path == slot.path) return true;
    return false;
}

void removeTemporaries()
{
    for (Slot& slot : slots) {
        int expected = Live;
        // A slot being cleaned is never handed out again: the process ends.
        if (slot.state.compare_exchange_strong(expected, Cleaning)) removeFile(slot.path);
    }
}

bool takeInterrupt()
{
    if (interruptScopes.load() == 0) return false;
    interruptRequested.store(true);
    return true;
}

unsigned long leftoverProcessId(const std::string& name, const std::string& prefix)
{
    if (name.size() <= prefix.size() + 1 + kRandomLetters ||
        name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const std::size_t dot = name.size() - kRandomLetters - 1;
    if (name[dot] != '.' || name.find_first_not_of(kLetters, dot + 1) != std::string::npos)
        return 0;
    const std::string digits = name.substr(prefix.size(), dot - prefix.size());
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoul(digits);
}

}  // namespace temporaries

InterruptScope::InterruptScope()
{
    temporaries::installCleanup();
    if (temporaries::interruptScopes.fetch_add(1) == 0)
        temporaries::interruptRequested.store(false);
}

InterruptScope::~InterruptScope()
{
    temporaries::interruptScopes.fetch_sub(1);
}

bool InterruptScope::requested()
{
    return temporaries::interruptRequested.load();
}

}  // namespace korvo
