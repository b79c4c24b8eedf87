#include "playlist/detail/store/TextPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "playlist/detail/store/HugePages.h"
#include "playlist/detail/store/StorageBudget.h"

namespace tovrane::detail {
namespace {

// Chunks start small so that a short list holds little, and double up to
// kLargestChunk, at which the slack of the chunk being filled is negligible
// per entry for a long list.
constexpr std::size_t kFirstChunk = 4 * 1024;

}  // namespace

void ReleaseChunkBytes::operator()(char* bytes) const noexcept
{
    if (mapped != 0)
        ::munmap(bytes, mapped);
    else
        delete[] bytes;
}

// A chunk of whole huge pages is mapped on a huge-page boundary and marked
// for them; smaller ones come from the heap.
TextPool::Bytes TextPool::Allocate(std::size_t capacity)
{
    if (capacity == 0 || capacity % kHugePage != 0)
        return Bytes(new char[capacity]);
    char* const aligned = static_cast<char*>(MapHugeAligned(capacity, PROT_READ | PROT_WRITE, 0));
    if (aligned == nullptr)
        throw std::bad_alloc();
    ::madvise(aligned, capacity, MADV_HUGEPAGE);  // a hint; without it only speed suffers
    return Bytes(aligned, ReleaseChunkBytes{capacity});
}

std::uint32_t TextPool::NewChunk(std::size_t capacity)
{
    // Everything that can fail comes first, so a failure changes nothing.
    Bytes bytes;
    std::size_t spare = spares_.size();
    for (std::size_t i = 0; i < spares_.size(); ++i) {
        const std::size_t size = spares_[i].capacity;
        if (size >= capacity && size <= 2 * capacity && (spare == spares_.size() || size < spares_[spare].capacity))
            spare = i;
    }
    if (spare == spares_.size()) {
        // Reusing a spare takes no more memory; only a new chunk can pass
        // the budget.
        if (!WithinBudget(held_ + beside_, capacity))
            throw std::bad_alloc();
        bytes = Allocate(capacity);
    } else {
        capacity = spares_[spare].capacity;
    }
    std::uint32_t id;
    if (!freeIds_.empty()) {
        id = freeIds_.back();
        freeIds_.pop_back();
    } else {
        if (chunks_.size() >= kNone)
            throw std::bad_alloc();
        freeIds_.reserve(chunks_.size() + 1);  // lets Free push without allocating
        chunks_.emplace_back();
        id = static_cast<std::uint32_t>(chunks_.size() - 1);
    }
    Chunk& chunk = chunks_[id];
    if (bytes) {
        chunk.bytes = std::move(bytes);
        held_ += capacity;  // only once the chunk is in place: a failure above holds nothing
    } else {
        chunk.bytes = std::move(spares_[spare].bytes);
        spares_[spare] = std::move(spares_.back());
        spares_.pop_back();
    }
    chunk.capacity = static_cast<std::uint32_t>(capacity);
    chunk.used = 0;
    chunk.live = 0;
    chunk.evacuate = false;
    return id;
}

void TextPool::Free(std::uint32_t id) noexcept
{
    Chunk& chunk = chunks_[id];
    held_ -= chunk.capacity;
    chunk = Chunk{};
    freeIds_.push_back(id);
}

Span TextPool::StoreSlowly(std::string_view text)
{
    const std::size_t length = text.size();
    if (length == 0)
        return {};
    if (tail_ == kNone || chunks_[tail_].capacity - chunks_[tail_].used < length) {
        const std::size_t size = std::max(std::max(nextChunkSize_, kFirstChunk), length);
        // The text may lie in the chunk being replaced: chunks never move
        // their bytes, so it stays readable.
        const std::uint32_t fresh = NewChunk(size);
        nextChunkSize_ = std::min(size * 2, kLargestChunk);
        const std::uint32_t previous = tail_;
        tail_ = fresh;
        if (previous != kNone) {
            if (chunks_[previous].live == 0)
                Free(previous);
            else
                NoteIfWasteful(previous);
        }
    }
    return Append(chunks_[tail_], tail_, text);
}

void TextPool::NoteIfWasteful(std::uint32_t id) noexcept
{
    if (id != tail_ && Wasteful(chunks_[id]))
        wasteful_ = true;
}

void TextPool::Release(Span span) noexcept
{
    if (span.length == 0)
        return;
    Chunk& chunk = chunks_[span.chunk];
    chunk.live -= span.length;
    live_ -= span.length;
    if (chunk.live != 0) {
        NoteIfWasteful(span.chunk);
    } else if (span.chunk == tail_) {
        chunk.used = 0;
    } else {
        Free(span.chunk);
    }
}

void TextPool::Reclaim(SpanIndex& spans) noexcept
{
    if (!wasteful_)
        return;
    wasteful_ = false;
    bool any = false;
    for (std::uint32_t id = 0; id < chunks_.size(); ++id) {
        Chunk& chunk = chunks_[id];
        chunk.evacuate = chunk.bytes && id != tail_ && Wasteful(chunk);
        any = any || chunk.evacuate;
    }
    if (!any)
        return;
    bool failed = false;
    try {
        for (Span& span : spans) {
            if (span.length == 0 || !chunks_[span.chunk].evacuate)
                continue;
            // Store before Release: the old bytes are the source.
            const Span moved = Store(Text(span));
            Release(span);  // frees the chunk with its last entry
            span = moved;
        }
    } catch (const std::bad_alloc&) {
        // Reclaiming is only economy; without memory for it every span still
        // points at its bytes, and a later Release will try again.
        failed = true;
    }
    // Filling may have retired a chunk that is itself mostly garbage; that
    // one waits for the next call.
    wasteful_ = false;
    for (std::uint32_t id = 0; id < chunks_.size(); ++id) {
        Chunk& chunk = chunks_[id];
        chunk.evacuate = false;
        if (!failed && chunk.bytes && id != tail_ && Wasteful(chunk))
            wasteful_ = true;
    }
}

void TextPool::Clear() noexcept
{
    std::vector<Chunk>().swap(chunks_);
    std::vector<Chunk>().swap(spares_);
    std::vector<std::uint32_t>().swap(freeIds_);
    tail_ = kNone;
    nextChunkSize_ = 0;
    live_ = 0;
    held_ = 0;
    wasteful_ = false;
}

void TextPool::Recycle() noexcept
{
    try {
        spares_.reserve(spares_.size() + chunks_.size());
    } catch (const std::bad_alloc&) {
        Clear();
        return;
    }
    for (Chunk& chunk : chunks_) {
        if (chunk.bytes)
            spares_.push_back(std::move(chunk));
    }
    chunks_.clear();
    freeIds_.clear();
    tail_ = kNone;
    nextChunkSize_ = 0;
    live_ = 0;
    wasteful_ = false;
}

void TextPool::DropSpares() noexcept
{
    for (const Chunk& chunk : spares_)
        held_ -= chunk.capacity;
    std::vector<Chunk>().swap(spares_);
}

std::size_t TextPool::HeldBytes() const noexcept
{
    return held_ + (chunks_.capacity() + spares_.capacity()) * sizeof(Chunk) +
           freeIds_.capacity() * sizeof(std::uint32_t);
}

}  // namespace tovrane::detail
