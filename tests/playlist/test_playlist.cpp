// The Playlist's primitive operations: bounds, messages, the selection rules,
// what is stored, and what an observer hears.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "playlist/Commands.h"
#include "playlist/Failure.h"
#include "playlist/Playlist.h"
#include "playlist/detail/store/SpanIndex.h"
#include "playlist/detail/store/Storage.h"
#include "playlist/detail/store/StorageBudget.h"
#include "tests/playlist/FileTestSupport.h"

namespace tovrane {
namespace {

using test::Budget;

const char* const kNoFailure = "(no failure)";

// The message of the Failure that `action` throws, or kNoFailure.
std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.Message();
    }
    return kNoFailure;
}

std::string OutOfBounds(int index)
{
    return "List index out of bounds (" + std::to_string(index) + ")";
}

const std::string kUnableToInsert = "Unable to insert a line";

// Entries joined by spaces, then "; " and the selection, e.g. "A B C; 1".
std::string State(const Playlist& p)
{
    std::string out;
    for (int i = 0; i < p.Count(); ++i)
        out += (i ? " " : "") + p.Strings(i);
    return out + "; " + std::to_string(p.ItemIndex());
}

void Fill(Playlist& p, std::initializer_list<const char*> texts, int selected = -1)
{
    for (const char* text : texts)
        p.Add(text);
    p.SetItemIndex(selected);
}

// ---------------------------------------------------------------------------
// Bounds and messages

TEST(PlaylistBounds, ReadingAndWritingStringsOutsideTheEntriesFailsAndChangesNothing)
{
    for (const int index : {-1, 3, 4, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        Playlist p;
        Fill(p, {"A", "B", "C"}, 1);
        EXPECT_EQ(FailureOf([&] { (void)p.Strings(index); }), OutOfBounds(index));
        EXPECT_EQ(FailureOf([&] { (void)p.View(index); }), OutOfBounds(index));
        EXPECT_EQ(FailureOf([&] { p.SetStrings(index, "X"); }), OutOfBounds(index));
        EXPECT_EQ(State(p), "A B C; 1");
    }
    Playlist empty;
    EXPECT_EQ(FailureOf([&] { (void)empty.Strings(0); }), OutOfBounds(0));
}

TEST(PlaylistBounds, WritingStringsKeepsPositionAndSelection)
{
    Playlist p;
    Fill(p, {"A", "B", "C"}, 1);
    p.SetStrings(1, "X");
    EXPECT_EQ(State(p), "A X C; 1");
    p.SetStrings(2, "Y");
    EXPECT_EQ(State(p), "A X Y; 1");
}

TEST(PlaylistBounds, ExchangeChecksTheFirstIndexThenTheSecond)
{
    struct Case {
        int index1, index2;
        std::string message;
    };
    const Case cases[] = {
        {5, -3, OutOfBounds(5)},   // both outside: the first is reported
        {-1, 7, OutOfBounds(-1)},
        {-1, 0, OutOfBounds(-1)},
        {0, 3, OutOfBounds(3)},    // only the second outside
        {2, -1, OutOfBounds(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index1) + "," + std::to_string(c.index2));
        Playlist p;
        Fill(p, {"A", "B", "C"}, 0);
        EXPECT_EQ(FailureOf([&] { p.Exchange(c.index1, c.index2); }), c.message);
        EXPECT_EQ(State(p), "A B C; 0");
    }
}

TEST(PlaylistBounds, ExchangeTradesTextsAndKeepsTheSelectedPosition)
{
    Playlist p;
    Fill(p, {"A", "B", "C"}, 0);
    p.Exchange(0, 2);
    EXPECT_EQ(State(p), "C B A; 0");
    p.Exchange(1, 1);
    EXPECT_EQ(State(p), "C B A; 0");
}

TEST(PlaylistBounds, InsertPositions)
{
    struct Case {
        int index;
        int selected;
        std::string after;  // or the failure message
    };
    const Case cases[] = {
        {-1, -1, "A B C X; -1"},  // -1 appends
        {3, -1, "A B C X; -1"},   // Count appends
        {0, -1, "X A B C; -1"},
        {1, -1, "A X B C; -1"},
        {-1, 2, "A B C X; 2"},    // an append never moves the selection
        {3, 2, "A B C X; 2"},
        {2, 2, "A B X C; 3"},     // at the selected position: it follows its entry
        {0, 1, "X A B C; 2"},
        {2, 1, "A B X C; 1"},     // after the selection: unchanged
        {4, 1, kUnableToInsert},  // Count + 1
        {-2, 1, kUnableToInsert},
        {INT_MIN, 1, kUnableToInsert},
        {INT_MAX, 1, kUnableToInsert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Insert(" + std::to_string(c.index) + ") with " + std::to_string(c.selected));
        Playlist p;
        Fill(p, {"A", "B", "C"}, c.selected);
        const std::string failure = FailureOf([&] { p.Insert(c.index, "X"); });
        if (c.after == kUnableToInsert) {
            EXPECT_EQ(failure, kUnableToInsert);
            EXPECT_EQ(State(p), "A B C; " + std::to_string(c.selected));
        } else {
            EXPECT_EQ(failure, kNoFailure);
            EXPECT_EQ(State(p), c.after);
        }
    }
    Playlist empty;
    EXPECT_EQ(FailureOf([&] { empty.Insert(1, "X"); }), kUnableToInsert);
    empty.Insert(0, "X");
    EXPECT_EQ(State(empty), "X; -1");
}

TEST(PlaylistBounds, DeleteFollowsTheSelectionAndIgnoresIndexesOutside)
{
    struct Case {
        int index;
        int selected;
        std::string after;
    };
    const Case cases[] = {
        {-1, 1, "A B C; 1"},  // ignored
        {3, 1, "A B C; 1"},   // Count: ignored
        {INT_MIN, 1, "A B C; 1"},
        {INT_MAX, 1, "A B C; 1"},
        {0, 1, "B C; 0"},     // before the selection: it shrinks
        {1, 1, "A C; -1"},    // the selected entry itself: none
        {2, 1, "A B; 1"},     // after: unchanged
        {0, -1, "B C; -1"},
        {2, 2, "A B; -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Delete(" + std::to_string(c.index) + ") with " + std::to_string(c.selected));
        Playlist p;
        Fill(p, {"A", "B", "C"}, c.selected);
        EXPECT_EQ(FailureOf([&] { p.Delete(c.index); }), kNoFailure);
        EXPECT_EQ(State(p), c.after);
    }
}

TEST(PlaylistBounds, AddReturnsTheFormerCountAndKeepsTheSelection)
{
    Playlist p;
    EXPECT_EQ(p.Count(), 0);
    EXPECT_EQ(p.ItemIndex(), -1);
    EXPECT_EQ(p.Add("A"), 0);
    p.SetItemIndex(0);
    EXPECT_EQ(p.Add("B"), 1);
    EXPECT_EQ(p.Add("B"), 2);  // duplicates are allowed
    EXPECT_EQ(State(p), "A B B; 0");
}

TEST(PlaylistBounds, ClearLeavesNothingSelected)
{
    Playlist p;
    Fill(p, {"A", "B", "C"}, 2);
    p.Clear();
    EXPECT_EQ(p.Count(), 0);
    EXPECT_EQ(p.ItemIndex(), -1);
    p.Add("D");
    EXPECT_EQ(State(p), "D; -1");
}

// ---------------------------------------------------------------------------
// Writing ItemIndex

// A search over the entries' first bytes: the flagged bytes, between the
// bounds, never an empty entry.
TEST(PlaylistText, FindFirstByte)
{
    Playlist p;
    Fill(p, {"apple", "", "Banana", "\xC3\xA9t\xC3\xA9", "b"});
    auto flags = [](std::initializer_list<unsigned char> bytes) {
        std::array<bool, 256> set {};
        for (const unsigned char b : bytes)
            set[b] = true;
        return set;
    };
    struct Case {
        const char* name;
        int first, end;
        std::array<bool, 256> bytes;
        int found;
    };
    const Case cases[] = {
        {"lower_case_only", 0, 5, flags({'b'}), 4},
        {"either_case", 0, 5, flags({'B', 'b'}), 2},
        {"from_the_first_bound", 3, 5, flags({'B', 'b'}), 4},
        {"up_to_the_end_bound", 3, 4, flags({'b'}), -1},
        {"lead_byte_of_utf8", 0, 5, flags({0xC3}), 3},
        {"empty_entry_has_no_first_byte", 0, 5, flags({0}), -1},
        {"empty_range", 2, 2, flags({'B'}), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.FindFirstByte(c.first, c.end, c.bytes), c.found) << c.name;
    const std::array<bool, 256> any = flags({'a'});
    EXPECT_EQ(FailureOf([&] { p.FindFirstByte(-1, 5, any); }), OutOfBounds(-1));
    EXPECT_EQ(FailureOf([&] { p.FindFirstByte(0, 6, any); }), OutOfBounds(6));
    EXPECT_EQ(FailureOf([&] { p.FindFirstByte(3, 2, any); }), OutOfBounds(2));
}

TEST(PlaylistSelection, WritingItemIndex)
{
    struct Case {
        int before;
        int value;
        int after;
    };
    const Case cases[] = {
        {-1, 0, 0},  {-1, 2, 2},     {1, 1, 1},       {1, -1, -1},
        {1, 0, 0},   {-1, -2, -1},   {1, -2, -1},     // below -1: none
        {1, 3, -1},  {1, 4, -1},     {-1, 3, -1},     // at or after Count: none
        {2, INT_MIN, -1}, {2, INT_MAX, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.value));
        Playlist p;
        Fill(p, {"A", "B", "C"}, c.before);
        EXPECT_EQ(FailureOf([&] { p.SetItemIndex(c.value); }), kNoFailure);
        EXPECT_EQ(p.ItemIndex(), c.after);
        EXPECT_EQ(p.Count(), 3);
    }
    Playlist empty;
    for (const int value : {0, 1, -2}) {
        empty.SetItemIndex(value);
        EXPECT_EQ(empty.ItemIndex(), -1);
    }
}

// ---------------------------------------------------------------------------
// What is stored

TEST(PlaylistText, TextIsCutAtItsFirstNul)
{
    using namespace std::string_view_literals;
    Playlist p;
    p.Add("ab\0cd"sv);
    p.Insert(0, "\0xyz"sv);
    p.Add("tail\0"sv);
    ASSERT_EQ(p.Count(), 3);
    EXPECT_EQ(p.Strings(0), "");
    EXPECT_EQ(p.Strings(1), "ab");
    EXPECT_EQ(p.Strings(2), "tail");
    p.SetStrings(0, "new\0old"sv);
    EXPECT_EQ(p.Strings(0), "new");
    EXPECT_EQ(p.View(0).size(), 3u);
}

TEST(PlaylistText, TextIsStoredExactly)
{
    const std::vector<std::string> texts = {
        "",
        "   ",
        "  padded  ",
        "MiXeD Case.MP3",
        "line\nfeed and\rcarriage",
        "\xe4\xf6\xfc \xc3\xa9 \xff\x01\x1a",
        std::string(4095, 'a'),
        std::string(4096, 'b'),   // longer entries are kept whole
        std::string(kLongestEntry - 3, 'c') + "end",
    };
    Playlist p;
    for (const std::string& text : texts)
        p.Add(text);
    ASSERT_EQ(p.Count(), static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(p.Strings(static_cast<int>(i)), texts[i]) << i;
        EXPECT_EQ(p.View(static_cast<int>(i)), texts[i]) << i;
    }
    p.SetStrings(0, std::string(kLongestEntry, 'z'));
    EXPECT_EQ(p.Strings(0), std::string(kLongestEntry, 'z'));
}

// One bound for every way a text gets in, counted over all the bytes handed
// in (those after a NUL too): a text up to it is stored, a longer one is
// refused with nothing changed, not even the selection.
TEST(PlaylistText, TextsLongerThanTheLongestEntryAreRefused)
{
    using namespace std::string_literals;
    const std::string atBound(kLongestEntry, 'x');
    const std::string pastBound = atBound + "y";
    const std::string nulAtBound = "n\0"s + std::string(kLongestEntry - 2, 'z');
    const std::string nulPastBound = nulAtBound + "z";
    struct Operation {
        const char* name;
        std::function<void(Playlist&, const std::string&)> apply;
        int index;  // where the text lands
    };
    const Operation operations[] = {
        {"Add", [](Playlist& p, const std::string& t) { p.Add(t); }, 3},
        {"Insert", [](Playlist& p, const std::string& t) { p.Insert(0, t); }, 0},
        {"Insert_at_end", [](Playlist& p, const std::string& t) { p.Insert(-1, t); }, 3},
        {"writing_Strings", [](Playlist& p, const std::string& t) { p.SetStrings(2, t); }, 2},
        {"AddText", [](Playlist& p, const std::string& t) { AddText(p, t); }, 3},
        {"InsertText", [](Playlist& p, const std::string& t) { InsertText(p, t); }, 1},
        {"ChangeItem", [](Playlist& p, const std::string& t) { ChangeItem(p, t); }, 1},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        for (const std::string* text : {&atBound, &nulAtBound}) {
            Playlist p;
            Fill(p, {"A", "B", "C"}, 1);
            EXPECT_EQ(FailureOf([&] { op.apply(p, *text); }), kNoFailure);
            EXPECT_EQ(p.View(op.index), text->substr(0, text->find('\0')));
        }
        for (const std::string* text : {&pastBound, &nulPastBound}) {
            Playlist p;
            Fill(p, {"A", "B", "C"}, 1);
            EXPECT_EQ(FailureOf([&] { op.apply(p, *text); }), kUnableToInsert);
            EXPECT_EQ(State(p), "A B C; 1");
        }
    }
}

// A text handed in may be a view of the Playlist's own storage.
TEST(PlaylistText, TextMayComeFromThePlaylistItself)
{
    Playlist p;
    p.Add("seed entry that is long enough to matter");
    for (int i = 0; i < 20000; ++i)
        p.Add(p.View(i));
    p.SetStrings(0, p.View(p.Count() - 1));
    p.Insert(0, p.View(5));
    p.SetStrings(3, p.View(3));
    for (int i = 0; i < p.Count(); ++i)
        ASSERT_EQ(p.View(i), "seed entry that is long enough to matter") << i;
}

// Many edits leave old bytes behind; the entries must survive whatever the
// storage does about it.
TEST(PlaylistText, EntriesSurviveManyRewritesAndRemovals)
{
    Playlist p;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back("entry " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.'));
        p.Add(expected.back());
    }
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
    for (int round = 0; round < 60000; ++round) {
        const int index = static_cast<int>(next() % static_cast<unsigned>(p.Count()));
        switch (next() % 4) {
        case 0: {
            std::string text(next() % 700, static_cast<char>('a' + round % 26));
            p.SetStrings(index, text);
            expected[static_cast<std::size_t>(index)] = text;
            break;
        }
        case 1:
            p.Delete(index);
            expected.erase(expected.begin() + index);
            break;
        case 2: {
            const std::string text = "ins " + std::to_string(round);
            p.Insert(index, text);
            expected.insert(expected.begin() + index, text);
            break;
        }
        default: {
            const int other = static_cast<int>(next() % static_cast<unsigned>(p.Count()));
            p.Exchange(index, other);
            std::swap(expected[static_cast<std::size_t>(index)], expected[static_cast<std::size_t>(other)]);
        }
        }
    }
    ASSERT_EQ(p.Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < p.Count(); ++i)
        ASSERT_EQ(p.Strings(i), expected[static_cast<std::size_t>(i)]) << i;
}

// The index keeps room in front of its first entry, so that edits at the top
// of a long list move nothing; the order must come out the same whichever
// side an edit moves, when the room runs out, and when the index grows or
// leaves the heap with room in front.
TEST(PlaylistText, EditsAtEitherEndOfALongListKeepTheOrder)
{
    Playlist p;
    std::deque<std::string> expected;
    int serial = 0;
    auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            expected.push_back("a" + std::to_string(serial++));
            p.Add(expected.back());
        }
    };
    auto insertAt = [&](int index, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string text = "i" + std::to_string(serial++);
            p.Insert(index, text);
            expected.insert(expected.begin() + index, text);
        }
    };
    auto deleteAt = [&](int index, int count) {
        for (int i = 0; i < count; ++i) {
            p.Delete(index);
            expected.erase(expected.begin() + index);
        }
    };
    auto same = [&] {
        if (p.Count() != static_cast<int>(expected.size()))
            return ::testing::AssertionFailure() << "count " << p.Count() << ", expected " << expected.size();
        for (int i = 0; i < p.Count(); ++i)
            if (p.View(i) != expected[static_cast<std::size_t>(i)])
                return ::testing::AssertionFailure() << "entry " << i << " is " << p.View(i);
        return ::testing::AssertionSuccess();
    };
    add(10);
    deleteAt(0, 3);  // room in front of a small index, on the heap
    add(300);        // which grows on the heap with it
    insertAt(1, 2);
    ASSERT_TRUE(same());
    add(400'000);    // and leaves the heap for a mapped index
    insertAt(0, 5);
    deleteAt(2, 7);
    ASSERT_TRUE(same());
    // A mapped index's room in front is a few MiB: used up, then half the
    // room behind is moved in front, and growing gives more.
    insertAt(0, 530'000);
    ASSERT_TRUE(same());
    add(500'000);
    insertAt(0, 3);
    insertAt(p.Count() - 2, 3);
    deleteAt(p.Count() / 2 - 1, 2);
    deleteAt(p.Count() / 2 + 1, 2);
    deleteAt(p.Count() - 2, 2);
    ASSERT_TRUE(same());
}

// Old bytes of removed and rewritten entries must be given back, or a long
// editing session would grow without bound.
TEST(PlaylistStorage, RemovedAndRewrittenTextIsGivenBack)
{
    Playlist p;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        p.Add(std::string(100, static_cast<char>('a' + i % 26)));
    const std::size_t live = 100u * count;
    const std::size_t bound = live + (2u << 20) + 24u * count;  // index, and chunks half used at worst
    // Most entries are rewritten every round, but a few of each round's new
    // texts then live on for many rounds, scattered through their chunks; no
    // chunk ever empties by itself, and only moving the survivors out frees
    // one.
    std::vector<std::string> expected(count);
    for (int i = 0; i < count; ++i)
        expected[static_cast<std::size_t>(i)] = p.Strings(i);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < count; ++i) {
            if (i % 64 != 0 || i / 64 % 20 == round) {
                std::string text(100, static_cast<char>('A' + (i + round) % 26));
                p.SetStrings(i, text);
                expected[static_cast<std::size_t>(i)] = text;
            }
        }
        ASSERT_LT(p.OverheadBytes(), bound) << "round " << round;
    }
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(p.View(i), expected[static_cast<std::size_t>(i)]) << i;

    while (p.Count() > 1)
        p.Delete(p.Count() > 2 ? 1 : 0);
    EXPECT_LT(p.OverheadBytes(), (2u << 20) + 24u * count);
    EXPECT_EQ(p.View(0), expected.back());
}

// A load empties the list and refills it within one bulk change; the old
// list's storage is reused for the new entries, and what they do not take
// is given back when the change closes.
TEST(PlaylistStorage, RefillWithinABulkChange)
{
    Playlist p;
    for (int i = 0; i < 50000; ++i)
        p.Add("old entry " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), '-'));
    p.Add(std::string(kLongestEntry, 'L'));  // the longest there can be
    std::vector<std::string> fresh;
    {
        Playlist::BulkChange bulk(p);
        p.Clear();
        for (int i = 0; i < 10000; ++i) {
            fresh.push_back(std::to_string(i) + " new " + std::string(static_cast<std::size_t>(i % 70), '+'));
            p.Add(fresh.back());
        }
        p.Add(std::string(kLongestEntry, 'M'));
        fresh.push_back(std::string(kLongestEntry, 'M'));
    }
    ASSERT_EQ(p.Count(), static_cast<int>(fresh.size()));
    for (int i = 0; i < p.Count(); ++i)
        ASSERT_EQ(p.View(i), fresh[static_cast<std::size_t>(i)]) << i;
    // The old list held about 2.4 MB; the new one about 0.5 MB.
    EXPECT_LT(p.OverheadBytes(), (1u << 20) + 24u * 10000);
}

// ---------------------------------------------------------------------------
// Storage exhaustion, in a child whose address space is capped and then used
// up, so that only what malloc has free below the size of the new text
// remains (enough for a failure's message).

#if defined(__SANITIZE_ADDRESS__)
#define TOVRANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRANE_ASAN 1
#endif
#endif

#ifndef TOVRANE_ASAN
long VirtualBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}
#endif

TEST(PlaylistStorage, ExhaustedStorageRefusesTheTextAndChangesNothing)
{
#ifdef TOVRANE_ASAN
    GTEST_SKIP() << "the sanitizer's allocator does not report exhaustion as bad_alloc";
#else
    // In a child, where the cap and the memory it takes stay. It sends back
    // the first check that failed and what it met instead, or nothing.
    const std::string failed = test::InChild(
        [] {
            Playlist p;
            Fill(p, {"A", "B", "C"}, 1);
            const std::string huge(kLongestEntry, 'h');
            // Each must fail as the storage refusing the text, and change nothing.
            const std::pair<const char*, std::function<void()>> refusals[] = {
                {"Add", [&] { p.Add(huge); }},
                {"Insert", [&] { p.Insert(0, huge); }},
                {"SetStrings", [&] { p.SetStrings(1, huge); }},
                {"InsertText", [&] { InsertText(p, huge); }},  // the selection is not adjusted
                {"ChangeItem", [&] { ChangeItem(p, huge); }},
            };
            const rlim_t cap = static_cast<rlim_t>(VirtualBytes()) + (32u << 20);
            const rlimit limit{cap, cap};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                return std::string("setrlimit(RLIMIT_AS) failed");
            // What the cap leaves is taken: the address space by mappings, then
            // whatever malloc holds free by blocks the size of the new text.
            for (std::size_t size : {std::size_t{1} << 20, std::size_t{4096}})
                while (mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) !=
                       MAP_FAILED) {
                }
            for (;;) {
                void* volatile block = std::malloc(kLongestEntry);  // volatile, or the call may be dropped
                if (block == nullptr)
                    break;
            }
            for (const auto& [name, refusal] : refusals) {
                const std::string failure = FailureOf(refusal);
                if (failure != kUnableToInsert || State(p) != "A B C; 1")
                    return std::string(name) + " of a text the storage cannot hold: " + failure + ", leaving " +
                           State(p);
            }
            // Still usable afterwards.
            p.Add("D");
            if (State(p) != "A B C D; 1")
                return "Add after the refusals leaves " + State(p);
            return std::string();
        },
        false);
    EXPECT_EQ(failed, "");
#endif
}

// ---------------------------------------------------------------------------
// The storage budget

// Everything the Playlist holds, its entries' text included.
std::size_t HeldBytes(const Playlist& p)
{
    std::size_t bytes = p.OverheadBytes();
    for (int i = 0; i < p.Count(); ++i)
        bytes += p.View(i).size();
    return bytes;
}

// Adding until the budget is spent: the Add that would pass it fails and
// changes nothing, and so do the other ways in that need the same room.
// Texts spend it on chunks of text, empty entries on the index alone.
TEST(PlaylistStorage, BudgetRefusesWhatWouldPassItAndChangesNothing)
{
    constexpr std::size_t kBudget = 4u << 20;
    struct Case {
        const char* name;
        std::string text;
        bool rewriteNeedsRoom;  // writing Strings with `text` takes storage
    };
    const Case cases[] = {
        {"texts", std::string(1000, 't'), true},
        {"empty_entries", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playlist p;
        Fill(p, {"A", "B", "C"}, 1);
        Budget budget(kBudget);
        std::string failure = kNoFailure;
        const std::size_t most = 2 * kBudget / (c.text.size() + sizeof(detail::Span));  // twice what fits
        for (std::size_t i = 0; i < most && failure == kNoFailure; ++i)
            failure = FailureOf([&] { p.Add(c.text); });
        ASSERT_EQ(failure, kUnableToInsert);
        EXPECT_LE(HeldBytes(p), kBudget);
        const int count = p.Count();
        EXPECT_GT(count, 1000);
        const auto unchanged = [&] {
            if (p.Count() != count || p.ItemIndex() != 1 || p.View(0) != "A" || p.View(2) != "C")
                return false;
            for (int i = 3; i < count; ++i)
                if (p.View(i) != c.text)
                    return false;
            return true;
        };
        EXPECT_TRUE(unchanged());
        EXPECT_EQ(FailureOf([&] { p.Insert(0, c.text); }), kUnableToInsert);
        EXPECT_EQ(FailureOf([&] { InsertText(p, c.text); }), kUnableToInsert);
        if (c.rewriteNeedsRoom) {
            EXPECT_EQ(FailureOf([&] { ChangeItem(p, c.text); }), kUnableToInsert);
        }
        EXPECT_EQ(p.View(1), "B");
        EXPECT_TRUE(unchanged());

        detail::SetStorageBudget(0);  // the system's again
        EXPECT_EQ(FailureOf([&] { p.Add(c.text); }), kNoFailure);
        EXPECT_EQ(p.Count(), count + 1);
    }
}

// Without a budget set, it is the lower of the address-space limit and half
// of physical memory.
TEST(PlaylistStorage, DefaultBudgetIsTheAddressSpaceLimitOrHalfOfMemory)
{
    const std::size_t half = static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) *
                             static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 2;
    // In a child, where the lowered limit and the set budget stay. It sends
    // back the first check that failed, or nothing.
    const std::string failed = test::InChild(
        [half] {
            const auto budget = [](const char* when, std::size_t expected) {
                const std::size_t got = detail::StorageBudget();
                return got == expected ? std::string()
                                       : std::string(when) + ": the budget is " + std::to_string(got) + ", not " +
                                             std::to_string(expected);
            };
            rlimit limit{};
            if (getrlimit(RLIMIT_AS, &limit) != 0)
                return std::string("getrlimit(RLIMIT_AS) failed");
            const std::size_t before =
                limit.rlim_cur == RLIM_INFINITY ? half : std::min<std::size_t>(half, limit.rlim_cur);
            if (std::string failure = budget("at first", before); !failure.empty())
                return failure;
            // Lowered at run time, the limit counts at once; the hard limit is
            // kept so that only the soft one moves.
            limit.rlim_cur = 1u << 30;
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                return std::string("setrlimit(RLIMIT_AS) failed");
            if (std::string failure = budget("with the limit lowered to 1 GiB", std::min<std::size_t>(half, 1u << 30));
                !failure.empty())
                return failure;
            detail::SetStorageBudget(12345);
            return budget("once set", 12345);
        },
        false);
    EXPECT_EQ(failed, "");
}

// Whatever the index held before Clear no longer counts against the
// budget: text worth most of it fits afterwards.
TEST(PlaylistStorage, ClearGivesTheOldIndexBackToTheBudget)
{
    constexpr std::size_t kBudget = 3u << 20;
    Budget budget(kBudget);
    Playlist p;
    // Empty entries take only the index: about 2 MB of it.
    for (int i = 0; i < 120'000; ++i)
        ASSERT_EQ(FailureOf([&] { p.Add(""); }), kNoFailure) << i;
    p.Clear();
    const std::string text(1000, 't');
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(FailureOf([&] { p.Add(text); }), kNoFailure) << i;
    EXPECT_LE(HeldBytes(p), kBudget);
}

// ---------------------------------------------------------------------------
// Garbage given back

// Entries deleted and as many added in their place, round after round, with
// a few of each round's kept for good, scattered through their chunks: no
// chunk empties by itself, and only moving the survivors out frees one.
TEST(PlaylistStorage, DeleteThenAddRoundsGiveTheirTextBack)
{
    constexpr int kCount = 8000;
    const std::string body(200, 'x');
    Playlist p;
    std::vector<std::string> expected;
    int serial = 0;
    const auto refill = [&] {
        while (p.Count() < kCount) {
            expected.push_back(std::to_string(serial++) + ' ' + body);
            p.Add(expected.back());
        }
    };
    const auto survives = [](const std::string& text) { return std::stoi(text) % 64 == 0; };
    refill();
    const std::size_t live = kCount * (body.size() + 6);
    const std::size_t bound = live + (2u << 20) + 24u * kCount;  // index, and chunks half used at worst
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> kept;
        for (const std::string& text : expected) {
            if (survives(text))
                kept.push_back(text);
            else
                p.Delete(static_cast<int>(kept.size()));
        }
        expected = std::move(kept);
        refill();
        ASSERT_LT(p.OverheadBytes(), bound) << "round " << round;
    }
    ASSERT_EQ(p.Count(), kCount);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(p.View(i), expected[static_cast<std::size_t>(i)]) << i;
}

// One entry deleted and added again and again: the chunk being filled
// empties each time and is filled again from its start, so the list never
// needs more than its first chunk.
TEST(PlaylistStorage, AnEmptiedChunkBeingFilledIsReused)
{
    const std::string text(1000, 'e');
    Playlist p;
    for (int round = 0; round < 1000; ++round) {
        p.Add(text);
        p.Delete(0);
    }
    p.Add(text);
    EXPECT_EQ(p.View(0), text);
    EXPECT_LT(p.OverheadBytes(), 8u << 10);
}

// Chunks left less than half live have their entries moved out and are
// freed, so the garbage stays below half the live text; those left more
// than half live are kept as they are, for a pass over the whole index
// costs more than their garbage.
TEST(PlaylistStorage, ChunksLessThanHalfLiveAreReclaimed)
{
    constexpr int kCount = 100'000;
    const std::string text(100, 'r');
    struct Case {
        int emptiedInTen;  // of every ten entries, how many lose their text
        bool reclaimed;
    };
    for (const Case c : {Case{6, true}, Case{4, false}}) {
        SCOPED_TRACE(c.emptiedInTen);
        Playlist p;
        for (int i = 0; i < kCount; ++i)
            p.Add(text);
        std::vector<const char*> before;
        for (int i = 0; i < kCount; ++i)
            before.push_back(p.View(i).data());
        for (int i = 0; i < kCount; ++i)
            if (i % 10 < c.emptiedInTen)
                p.SetStrings(i, "");
        int moved = 0;
        for (int i = 0; i < kCount; ++i)
            moved += i % 10 >= c.emptiedInTen && p.View(i).data() != before[static_cast<std::size_t>(i)];
        if (!c.reclaimed) {
            EXPECT_EQ(moved, 0);
            continue;
        }
        EXPECT_GT(moved, 0);
        const std::size_t live = static_cast<std::size_t>(kCount / 10 * (10 - c.emptiedInTen)) * text.size();
        const std::size_t index = 16u * kCount, slack = 2u << 20;
        EXPECT_LT(p.OverheadBytes(), live / 2 + index + slack);
    }
}

// A small load after a large one keeps none of the large one's chunks, and
// its index goes back to the heap.
TEST(PlaylistStorage, ASmallLoadAfterALargeOneHoldsLittle)
{
    Playlist p;
    for (int i = 0; i < 300'000; ++i)
        p.Add("large " + std::to_string(i) + std::string(60, '-'));
    ASSERT_GT(p.OverheadBytes(), 4u << 20);  // a mapped index
    {
        Playlist::BulkChange bulk(p);
        p.Clear();
        for (int i = 0; i < 10; ++i)
            p.Add("small " + std::to_string(i));
    }
    ASSERT_EQ(p.Count(), 10);
    EXPECT_EQ(p.View(9), "small 9");
    EXPECT_LT(p.OverheadBytes(), 64u << 10);
}

// A text staged for an insert that never comes gives its room back when
// the stage goes, so that a failure between the two steps holds nothing.
TEST(PlaylistStorage, AStagedTextNeverInsertedIsGivenBack)
{
    detail::Storage storage;
    const std::string text(1000, 's');
    for (int i = 0; i < 10'000; ++i)
        (void)storage.Stage(text);
    EXPECT_EQ(storage.Size(), 0u);
    EXPECT_LT(storage.OverheadBytes(), 16u << 10);
    storage.Insert(0, storage.Stage(text));
    EXPECT_EQ(storage.Text(0), text);
}

// Erases at the top leave the index's block as it was, room in front and
// all, and every byte of it still counts, on the heap and mapped.
TEST(PlaylistStorage, TheIndexCountsItsRoomInFront)
{
    for (const int count : {100'000, 400'000}) {
        SCOPED_TRACE(count);
        Playlist p;
        for (int i = 0; i < count; ++i)
            p.Add("");
        const std::size_t held = p.OverheadBytes();
        for (int i = 0; i < count / 2; ++i)
            p.Delete(0);
        EXPECT_EQ(p.OverheadBytes(), held);
    }
}

// Room that erases at the top of a long list leave in front is given back
// as the index grows again: the list then holds about what one of its
// length made by appends alone does.
TEST(PlaylistStorage, RoomErasesLeftInFrontIsGivenBackAsTheIndexGrows)
{
    constexpr int kErased = 3'000'000, kCount = 5'000'000;
    Playlist churned, appended;
    for (int i = 0; i < kErased + 1000; ++i)
        churned.Add("");
    for (int i = 0; i < kErased; ++i)
        churned.Delete(0);
    while (churned.Count() < kCount)
        churned.Add("");
    for (int i = 0; i < kCount; ++i)
        appended.Add("");
    EXPECT_LT(churned.OverheadBytes(), appended.OverheadBytes() + (12u << 20));
}

// Room added in front of a mapped index is a mapping of its own; once an
// insert at the top has touched it, the index still grows past it.
TEST(PlaylistStorage, AnIndexWithRoomAddedInFrontStillGrows)
{
    Playlist p;
    std::deque<std::string> expected;
    for (int i = 0; i < 1'200'000; ++i) {
        if (i % 200'000 == 199'999) {
            expected.push_front("top " + std::to_string(i));
            p.Insert(0, expected.front());
        }
        expected.push_back(std::to_string(i));
        ASSERT_EQ(FailureOf([&] { p.Add(expected.back()); }), kNoFailure) << i;
    }
    ASSERT_EQ(p.Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < p.Count(); ++i)
        ASSERT_EQ(p.View(i), expected[static_cast<std::size_t>(i)]) << i;
}

// ---------------------------------------------------------------------------
// Announcements

class Recorder : public PlaylistObserver {
public:
    explicit Recorder(const Playlist& playlist) : playlist_(playlist) {}

    // Each event carries the Count the observer saw when it was called, which
    // tells a Before from an After.
    void BeforeInsert(int index) noexcept override { Log("BeforeInsert", index); }
    void AfterInsert(int index) noexcept override { Log("AfterInsert", index); }
    void BeforeRemove(int index) noexcept override { Log("BeforeRemove", index); }
    void AfterRemove(int index) noexcept override { Log("AfterRemove", index); }
    void RowsChanged(int first, int last) noexcept override
    {
        std::string texts;
        for (int i = first; i <= last; ++i)
            texts += std::string(playlist_.View(i));
        Log("RowsChanged", first, last, " " + texts);
    }
    void BeforeReset() noexcept override { Log("BeforeReset"); }
    void AfterReset() noexcept override { Log("AfterReset"); }
    void SelectionChanged(int previous, int current) noexcept override
    {
        Log("SelectionChanged", previous, current);
        if (current != playlist_.ItemIndex())
            events.push_back("announced selection differs from ItemIndex");
    }

    std::vector<std::string> Take() { return std::exchange(events, {}); }

    std::vector<std::string> events;

private:
    void Log(const char* what, int a = INT_MIN, int b = INT_MIN, const std::string& extra = "")
    {
        std::string line = what;
        if (a != INT_MIN)
            line += " " + std::to_string(a);
        if (b != INT_MIN)
            line += " " + std::to_string(b);
        line += extra + " [" + std::to_string(playlist_.Count()) + "]";
        events.push_back(line);
    }

    const Playlist& playlist_;
};

using Events = std::vector<std::string>;

class PlaylistAnnouncements : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fill(p, {"A", "B", "C"}, 1);
        p.SetObserver(&recorder);
    }
    void TearDown() override { p.SetObserver(nullptr); }

    Playlist p;
    Recorder recorder{p};
};

TEST_F(PlaylistAnnouncements, InsertAndDeleteArePairedAroundTheChange)
{
    p.Insert(1, "X");  // at the selection: it moves along
    EXPECT_EQ(recorder.Take(), (Events{"BeforeInsert 1 [3]", "AfterInsert 1 [4]", "SelectionChanged 1 2 [4]"}));
    p.Add("Y");
    EXPECT_EQ(recorder.Take(), (Events{"BeforeInsert 4 [4]", "AfterInsert 4 [5]"}));
    p.Delete(0);
    EXPECT_EQ(recorder.Take(), (Events{"BeforeRemove 0 [5]", "AfterRemove 0 [4]", "SelectionChanged 2 1 [4]"}));
    p.Delete(3);
    EXPECT_EQ(recorder.Take(), (Events{"BeforeRemove 3 [4]", "AfterRemove 3 [3]"}));
    p.Delete(1);
    EXPECT_EQ(recorder.Take(), (Events{"BeforeRemove 1 [3]", "AfterRemove 1 [2]", "SelectionChanged 1 -1 [2]"}));
}

TEST_F(PlaylistAnnouncements, TextChangesAreAnnouncedAfterTheFact)
{
    p.SetStrings(2, "Z");
    EXPECT_EQ(recorder.Take(), (Events{"RowsChanged 2 2 Z [3]"}));
    // Exchange is one update covering both rows, sent when both are written.
    p.Exchange(2, 0);
    EXPECT_EQ(recorder.Take(), (Events{"RowsChanged 0 2 ZBA [3]"}));
    p.Exchange(0, 1);
    EXPECT_EQ(recorder.Take(), (Events{"RowsChanged 0 1 BZ [3]"}));
}

TEST_F(PlaylistAnnouncements, ClearIsOneReset)
{
    p.Clear();
    EXPECT_EQ(recorder.Take(), (Events{"BeforeReset [3]", "AfterReset [0]", "SelectionChanged 1 -1 [0]"}));
}

TEST_F(PlaylistAnnouncements, SelectionChangedOnlyOnRealChanges)
{
    p.SetItemIndex(1);
    p.Add("D");
    p.Insert(2, "E");  // after the selection
    p.SetStrings(1, "F");
    p.Exchange(1, 0);
    recorder.Take();
    p.SetItemIndex(1);
    EXPECT_EQ(recorder.Take(), Events{});
    p.SetItemIndex(0);
    EXPECT_EQ(recorder.Take(), (Events{"SelectionChanged 1 0 [5]"}));
    p.SetItemIndex(-1);
    p.SetItemIndex(-2);   // stays none
    p.SetItemIndex(99);
    EXPECT_EQ(recorder.Take(), (Events{"SelectionChanged 0 -1 [5]"}));
    p.SetItemIndex(2);
    p.SetItemIndex(99);   // at or after Count: the selection goes
    EXPECT_EQ(recorder.Take(), (Events{"SelectionChanged -1 2 [5]", "SelectionChanged 2 -1 [5]"}));
}

TEST_F(PlaylistAnnouncements, FailuresAndIgnoredCallsAnnounceNothing)
{
    const std::function<void()> calls[] = {
        [&] { (void)p.Strings(3); },     [&] { p.SetStrings(-1, "X"); },
        [&] { p.Exchange(0, 3); },       [&] { p.Exchange(-1, 0); },
        [&] { p.Insert(5, "X"); },       [&] { p.Insert(-2, "X"); },
        [&] { p.Delete(-1); },           [&] { p.Delete(3); },
        [&] { SelectItem(p); },
    };
    for (const auto& call : calls) {
        try {
            call();
        } catch (const Failure&) {
        }
    }
    EXPECT_EQ(recorder.Take(), Events{});
    EXPECT_EQ(State(p), "A B C; 1");
}

TEST_F(PlaylistAnnouncements, BulkChangeIsExactlyOneReset)
{
    {
        Playlist::BulkChange bulk(p);
        p.Clear();
        for (int i = 0; i < 100; ++i)
            p.Add("entry");
        p.Insert(0, "first");
        p.SetStrings(1, "x");
        p.Exchange(1, 2);
        p.Delete(5);
        p.SetItemIndex(3);
        {
            Playlist::BulkChange nested(p);
            p.Add("more");
        }
        p.SetItemIndex(-1);
        EXPECT_EQ(recorder.events, Events{"BeforeReset [3]"});
    }
    // The selection was 1 before and is -1 now: that is the one real change.
    EXPECT_EQ(recorder.Take(), (Events{"BeforeReset [3]", "AfterReset [101]", "SelectionChanged 1 -1 [101]"}));

    {
        Playlist::BulkChange bulk(p);
        p.SetItemIndex(4);
        p.SetItemIndex(-1);
    }
    EXPECT_EQ(recorder.Take(), (Events{"BeforeReset [101]", "AfterReset [101]"}));
}

TEST_F(PlaylistAnnouncements, BulkChangeClosesItsResetWhenUnwinding)
{
    try {
        Playlist::BulkChange bulk(p);
        p.Clear();
        p.Add("only");
        (void)p.Strings(7);  // throws out of the scope
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(), OutOfBounds(7));
    }
    EXPECT_EQ(recorder.Take(), (Events{"BeforeReset [3]", "AfterReset [1]", "SelectionChanged 1 -1 [1]"}));

    // Announcements resume once the scope is gone.
    p.Add("next");
    EXPECT_EQ(recorder.Take(), (Events{"BeforeInsert 1 [1]", "AfterInsert 1 [2]"}));
}

TEST_F(PlaylistAnnouncements, DetachedObserverHearsNothing)
{
    p.SetObserver(nullptr);
    p.Add("D");
    p.Clear();
    {
        Playlist::BulkChange bulk(p);
        p.Add("E");
    }
    EXPECT_EQ(recorder.Take(), Events{});
}

}  // namespace
}  // namespace tovrane
