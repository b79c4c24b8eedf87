// How many bytes the storage of one Playlist (its TextPool and its index) may
// hold. Endless input (a FIFO fed by `yes`) would otherwise grow a load until
// the system's out-of-memory killer ends this program or another one; with a
// budget the load fails with "Unable to insert a line" and keeps what it has.
//
// Error contract: nothing here throws.
#pragma once

#include <cstddef>

namespace tovrane::detail {

// The lower of the address-space limit (RLIMIT_AS, when one is set) and half
// of physical memory, or what SetStorageBudget set. Read anew on each call,
// so that a limit lowered at run time counts: the storage asks only when it
// is about to take more memory, a few times per mebibyte of text at most.
std::size_t StorageBudget() noexcept;

// Whether storage that holds `held` bytes may take `more`.
bool WithinBudget(std::size_t held, std::size_t more) noexcept;

// For tests: a budget of `bytes`; 0 restores the system's.
void SetStorageBudget(std::size_t bytes) noexcept;

}  // namespace tovrane::detail
