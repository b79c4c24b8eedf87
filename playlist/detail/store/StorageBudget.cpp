/*
 * Sets the byte limit that storage growth is tested against: an override if one is set, otherwise
 * the lower of half the physical memory and the soft address-space limit.
 */
#include "playlist/detail/store/StorageBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace tovrane::detail {
namespace {

std::size_t setBudget = 0;  // 0: the system's

std::size_t HalfOfPhysicalMemory() noexcept
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot give; SIZE_MAX then leaves RLIMIT_AS as the only
    // bound.
    if (pages <= 0 || pageSize <= 0)
        return SIZE_MAX;
    const auto total = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
    return static_cast<std::size_t>(std::min<unsigned long long>(total / 2, SIZE_MAX));
}

}  // namespace

std::size_t StorageBudget() noexcept
{
    if (setBudget != 0)
        return setBudget;
    // Physical memory does not change while the program runs.
    static const std::size_t halfOfMemory = HalfOfPhysicalMemory();
    std::size_t budget = halfOfMemory;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        budget = std::min<std::size_t>(budget, static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, SIZE_MAX)));
    return budget;
}

bool WithinBudget(std::size_t held, std::size_t more) noexcept
{
    const std::size_t budget = StorageBudget();
    // BytesToHold may pass SIZE_MAX as more, so held + more could wrap. Checking held first keeps
    // the subtraction from wrapping: with budget 100 and held 90, 10 passes and 11 fails.
    return held <= budget && more <= budget - held;
}

void SetStorageBudget(std::size_t bytes) noexcept
{
    setBudget = bytes;
}

}  // namespace tovrane::detail
