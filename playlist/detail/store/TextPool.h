// Where the Playlist keeps the bytes of its entries: large chunks filled back
// to back. An entry costs its own bytes and no allocation of its own, and no
// edit moves the bytes of other entries, so the pool never copies itself
// whole the way one growing block would.
//
// Error contract: Store throws std::bad_alloc when storage runs out, or when
// a new chunk would take the pool and what is held beside it past
// StorageBudget(), and then has changed nothing; nothing else throws.
//
// Removed and rewritten entries leave garbage in their chunks. A chunk whose
// entries are all gone is freed (or, being the one being filled, reused) at
// once; one that is more than half garbage has its live entries moved to the
// chunk being filled by Reclaim, which costs one pass over the index. Each
// chunk can cause that pass only once, so it stays rare, and the garbage
// stays below the live text plus a chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "playlist/detail/store/HugePages.h"
#include "playlist/detail/store/SpanIndex.h"

namespace tovrane::detail {

// Frees a chunk's bytes: unmapped when they were mapped for huge pages
// (`mapped` their length), deleted otherwise.
struct ReleaseChunkBytes {
    std::size_t mapped = 0;
    void operator()(char* bytes) const noexcept;
};

class TextPool {
public:
    // The longest text Store takes: one that fills the largest chunk.
    static constexpr std::size_t kLongestText = kHugePage;
    static_assert(kLongestText < std::size_t{1} << 24, "a Span's length holds it");

    // Copies `text` (at most kLongestText bytes) in. `text` may be an entry
    // of this pool.
    Span Store(std::string_view text)
    {
        // The common case, a text with room for it, is kept inline: a load
        // stores every entry through here.
        return Fits(text) ? StoreFitting(text) : StoreSlowly(text);
    }
    // Whether `text` is not empty and has room in the chunk being filled.
    bool Fits(std::string_view text) const noexcept
    {
        return tail_ != kNone && !text.empty() && text.size() <= chunks_[tail_].capacity - chunks_[tail_].used;
    }
    // Store for a text that Fits; cannot fail.
    Span StoreFitting(std::string_view text) noexcept { return Append(chunks_[tail_], tail_, text); }
    std::string_view Text(Span span) const noexcept
    {
        if (span.length == 0)
            return {"", 0};  // empty entries have no chunk; callers still get a valid pointer
        return {chunks_[span.chunk].bytes.get() + span.offset, span.length};
    }
    // The span's bytes are no longer part of any entry.
    void Release(Span span) noexcept;
    // Moves the live entries out of chunks that are mostly garbage and frees
    // those chunks; `spans` must hold every live span and is updated. Does
    // nothing unless a Release made it worthwhile.
    void Reclaim(SpanIndex& spans) noexcept;
    void Clear() noexcept;
    // Empties the pool like Clear but keeps its chunks for the texts that
    // come next: a load replaces a list with one much like it, and giving
    // the memory back only to fault it in again costs more than reading the
    // file. DropSpares frees what was kept and not used again.
    void Recycle() noexcept;
    void DropSpares() noexcept;

    // Bytes held beside the pool that count against the same budget (the
    // Playlist's index).
    void SetBytesBeside(std::size_t bytes) noexcept { beside_ = bytes; }

    std::size_t LiveBytes() const noexcept { return live_; }
    // Everything the pool holds: chunks and their bookkeeping.
    std::size_t HeldBytes() const noexcept;

private:
    using Bytes = std::unique_ptr<char[], ReleaseChunkBytes>;
    struct Chunk {
        Bytes bytes;  // null once freed
        std::uint32_t capacity = 0;
        std::uint32_t used = 0;
        std::uint32_t live = 0;
        bool evacuate = false;
    };
    static constexpr std::uint32_t kNone = UINT32_MAX;
    // Chunks grow up to one transparent huge page: a long list's text then
    // faults in 2 MiB at a time, not 4 KiB, which on a first load saves more
    // than reading the file costs.
    static constexpr std::size_t kLargestChunk = kLongestText;

    static Bytes Allocate(std::size_t capacity);

    Span Append(Chunk& chunk, std::uint32_t id, std::string_view text) noexcept
    {
        const Span span{id, chunk.used, static_cast<std::uint32_t>(text.size()),
                        static_cast<unsigned char>(text.front())};
        std::memcpy(chunk.bytes.get() + chunk.used, text.data(), text.size());
        chunk.used += span.length;
        chunk.live += span.length;
        live_ += text.size();
        return span;
    }
    Span StoreSlowly(std::string_view text);

    std::uint32_t NewChunk(std::size_t capacity);
    void Free(std::uint32_t id) noexcept;
    bool Wasteful(const Chunk& chunk) const noexcept { return chunk.live < chunk.used / 2; }
    void NoteIfWasteful(std::uint32_t id) noexcept;

    std::vector<Chunk> chunks_;
    std::vector<Chunk> spares_;           // kept by Recycle, taken by NewChunk
    std::vector<std::uint32_t> freeIds_;  // freed chunks' ids; capacity kept >= chunks_.size()
    std::uint32_t tail_ = kNone;          // the chunk being filled
    std::size_t nextChunkSize_ = 0;
    std::size_t live_ = 0;
    std::size_t held_ = 0;                // capacity of all chunks, spares included
    std::size_t beside_ = 0;
    bool wasteful_ = false;               // some chunk is worth reclaiming
};

}  // namespace tovrane::detail
