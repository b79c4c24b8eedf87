#include "playlist/Progress.h"

namespace tovrane {
namespace {

enum State : int {
    kRunning = 0,
    kCommitted = 1,
    kCancelled = 2,
};

}  // namespace

void Progress::Start(std::uint64_t total) noexcept
{
    total_.store(total, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
}

void Progress::Advance(std::uint64_t done) noexcept
{
    done_.store(done, std::memory_order_relaxed);
}

void Progress::Commit()
{
    int expected = kRunning;
    if (!state_.compare_exchange_strong(expected, kCommitted) && expected == kCancelled)
        throw Cancelled();
}

void Progress::ThrowIfCancelled() const
{
    if (state_.load() == kCancelled)
        throw Cancelled();
}

std::uint64_t Progress::Total() const noexcept
{
    return total_.load(std::memory_order_relaxed);
}

std::uint64_t Progress::Done() const noexcept
{
    return done_.load(std::memory_order_relaxed);
}

bool Progress::Cancellable() const noexcept
{
    return state_.load() != kCommitted;
}

bool Progress::Cancel() noexcept
{
    // A save reads entries only while it holds the lock, and looks at the
    // state each time it takes it: once the state is set here under the
    // lock, it never reads another.
    const std::lock_guard<std::mutex> hold(entries_);
    int expected = kRunning;
    return state_.compare_exchange_strong(expected, kCancelled) || expected == kCancelled;
}

}  // namespace tovrane
