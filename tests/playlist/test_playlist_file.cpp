#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "playlist/Progress.h"
#include "playlist/detail/files/LoadBlockSize.h"
#include "playlist/detail/files/Os.h"
#include "playlist/detail/store/StorageBudget.h"
#include "tests/playlist/FileTestSupport.h"
#include "tests/playlist/SystemCallHooks.h"

namespace tovrane {
namespace {

using namespace test;

using Entries = std::vector<std::string>;
using namespace std::string_literals;

Entries EntriesOf(const Playlist& playlist)
{
    Entries entries;
    for (int i = 0; i < playlist.Count(); ++i)
        entries.push_back(playlist.Strings(i));
    return entries;
}

// The two ways a load reaches a Playlist: straight in, or read on a thread
// of its own into a Playlist no view watches and handed over when it ends
// (also when it fails, with what it read so far), as the window does it.
// Every reading rule holds for both.
struct LoadWay {
    const char* suffix;  // added to a test's name; none for the plain way
    void (*load)(Playlist& playlist, const std::string& fileName);
};

void PrintTo(const LoadWay& way, std::ostream* out)
{
    *out << (*way.suffix != '\0' ? way.suffix + 1 : "plain");
}

void LoadStraightIn(Playlist& playlist, const std::string& fileName)
{
    LoadPlaylist(playlist, fileName);
}

void LoadHandedOver(Playlist& playlist, const std::string& fileName)
{
    Playlist fresh;
    Progress progress;
    auto work = std::async(std::launch::async, [&] { LoadPlaylist(fresh, fileName, progress, playlist.HeldBytes()); });
    try {
        work.get();
    } catch (const Failure&) {
        playlist.TakeEntries(fresh);
        throw;
    }
    playlist.TakeEntries(fresh);
}

const LoadWay kLoadWays[] = {{"", LoadStraightIn}, {"_handed_over", LoadHandedOver}};

// Eight lines that meet every reading rule: comments, an empty line, spaces, a
// lone CR, an LF inside a line, and byte 26 ending the data.
const std::string kMixed = "#EXTM3U\r\n"
                             "#EXTINF:215,Artist - Title\r\n"
                             "D:\\Music\\One.mp3\r\n"
                             "\r\n"
                             "   \r\n"
                             "  #Two.mp3\r"
                             "Three.wav\nFour.wav\r\n"
                             "Five.mp3\x1aSix.mp3\r\n";
const Entries kMixedEntries{"D:\\Music\\One.mp3", "   ", "  #Two.mp3", "Three.wav\nFour.wav", "Five.mp3"};

// ------------------------------------------------------------ reading rules

struct ReadCase {
    const char* name;
    std::string bytes;
    Entries entries;
};

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string kLong(10000, 'x');

const ReadCase kReadCases[] = {
    {"empty_file", "", {}},
    {"only_comments_and_empty_lines", "#EXTM3U\r\n\r\n#EXTINF:1,a\r\n\r\r\n", {}},
    {"last_line_without_line_end", "a\r\nb", {"a", "b"}},
    {"crlf_at_end_gives_no_extra_entry", "a\r\n", {"a"}},
    {"lone_cr_ends_a_line", "a\rb", {"a", "b"}},
    {"one_lf_after_cr_belongs_to_line_end", "a\r\n\n\r\n", {"a", "\n"}},
    {"cr_cr_lf_is_an_empty_line", "a\r\r\nb", {"a", "b"}},
    // The first line end decides how lines end: after a CR (alone or with
    // an LF), a lone LF stays in its line; after a lone LF, every LF ends one.
    {"lf_alone_stays_in_the_line_after_a_first_crlf", "a\r\nb\nc\n", {"a", "b\nc\n"}},
    {"lf_alone_stays_in_the_line_after_a_first_lone_cr", "a\rb\nc", {"a", "b\nc"}},
    {"lf_in_a_line_of_a_file_without_line_end", "#EXTM3U", {}},
    {"lf_file_every_lf_ends_a_line", "a\nb\nc\n", {"a", "b", "c"}},
    {"lf_file_with_header", "#EXTM3U\n#EXTINF:1,a\na.mp3\n\nb.mp3", {"a.mp3", "b.mp3"}},
    {"lf_file_still_ends_lines_at_cr", "a\nb\rc\r\nd\n", {"a", "b", "c", "d"}},
    {"lf_file_lf_then_cr_is_an_empty_line", "a\n\rb", {"a", "b"}},
    {"lf_file_cr_lf_is_one_line_end", "a\nb\r\n\nc", {"a", "b", "c"}},
    {"lf_file_empty_first_line", "\na\nb", {"a", "b"}},
    {"crlf_file_empty_first_line", "\r\na\nb", {"a\nb"}},
    {"lf_file_decided_after_a_long_first_line", kLong + "\n" + "a\nb", {kLong, "a", "b"}},
    {"crlf_file_decided_after_a_long_first_line", kLong + "\r\n" + "a\nb", {kLong, "a\nb"}},
    {"lf_file_decided_after_a_long_comment", "#" + kLong + "\n" + "a\nb", {"a", "b"}},
    {"lf_after_ctrl_z_decides_nothing", "a\x1a\nb\nc", {"a"}},
    {"ctrl_z_mid_line_ends_the_data", "a\r\nb\x1a"
                                      "c\r\nd\r\n",
     {"a", "b"}},
    {"ctrl_z_first_byte", "\x1a"
                          "a\r\n",
     {}},
    {"ctrl_z_after_cr", "a\r\x1a\nb", {"a"}},
    {"ctrl_z_after_crlf", "a\r\n\x1a"
                          "b",
     {"a"}},
    {"ctrl_z_ends_a_comment", "#a\x1a"
                              "b",
     {}},
    {"spaces_and_tabs_kept", " \t \r\n  #Two\r\n", {" \t ", "  #Two"}},
    {"hash_inside_a_line_kept", "a#b\r\n", {"a#b"}},
    // UTF-8's byte-order mark is skipped at the start, and only there.
    {"utf8_bom_skipped_before_header", "\xEF\xBB\xBF#EXTM3U\r\nx", {"x"}},
    {"utf8_bom_skipped_before_lf_file", "\xEF\xBB\xBF#EXTM3U\na\nb\n", {"a", "b"}},
    {"utf8_bom_skipped_before_entry", "\xEF\xBB\xBF"
                                      "a\r\n",
     {"a"}},
    {"utf8_bom_then_empty_line", "\xEF\xBB\xBF\r\nx", {"x"}},
    // The mark is no line end's business: the first CR or LF after it decides.
    {"utf8_bom_then_lone_lf_makes_an_lf_file", "\xEF\xBB\xBF\na\nb", {"a", "b"}},
    {"utf8_bom_then_lone_cr_keeps_lone_lfs", "\xEF\xBB\xBF\ra\nb", {"a\nb"}},
    {"utf8_bom_then_ctrl_z_then_lf_decides_nothing", "\xEF\xBB\xBF" "a\x1a\nb\nc", {"a"}},
    {"utf8_bom_alone", "\xEF\xBB\xBF", {}},
    {"utf8_bom_then_ctrl_z", "\xEF\xBB\xBF\x1a"
                             "a",
     {}},
    {"utf8_bom_twice_keeps_the_second", "\xEF\xBB\xBF\xEF\xBB\xBF#a", {"\xEF\xBB\xBF#a"}},
    {"utf8_bom_on_a_later_line_is_data", "a\r\n\xEF\xBB\xBF#b\r\n", {"a", "\xEF\xBB\xBF#b"}},
    {"utf8_bom_after_a_space_is_data", " \xEF\xBB\xBF", {" \xEF\xBB\xBF"}},
    {"bom_start_alone_is_data", "\xEF\xBB", {"\xEF\xBB"}},
    {"bom_start_then_other_byte_is_data", "\xEF\xBB#x\r\n", {"\xEF\xBB#x"}},
    {"bom_start_then_line_end_is_data", "\xEF\na\nb", {"\xEF", "a", "b"}},
    {"bom_start_then_ctrl_z_is_data", "\xEF\xBB\x1a\xBF", {"\xEF\xBB"}},
    {"bom_start_then_nul", "\xEF\0x"s, {"\xEF"}},
    {"high_bytes_unchanged", "\xE9t\xE9\xFF\x80\r\n", {"\xE9t\xE9\xFF\x80"}},
    {"nul_cuts_the_entry", "ab\0cd\r\n"s, {"ab"}},
    {"nul_first_gives_an_empty_entry", "\0#x\r\n"s, {""}},
    {"hash_before_nul_is_dropped", "#\0x\r\n"s, {}},
    {"nul_then_ctrl_z", "a\0b\x1a"
                        "c"s,
     {"a"}},
    {"long_line_kept_whole", kLong + "\r\n" + kLong, {kLong, kLong}},
    {"mixed_file", kMixed, kMixedEntries},
};

// 0 is the default block size; the small ones put every line end, CR LF
// pair and byte 26 of the table onto a block boundary somewhere.
const std::size_t kBlockSizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 13, 64};

class ReadingRules : public testing::TestWithParam<std::tuple<ReadCase, std::size_t, LoadWay>> {};

TEST_P(ReadingRules, LoadsTheExpectedEntries)
{
    const auto& c = std::get<0>(GetParam());
    const auto blockSize = std::get<1>(GetParam());
    const auto& way = std::get<2>(GetParam());
    TempFolder folder;
    const std::string file = folder / "list.m3u";
    WriteBytes(file, c.bytes);
    BlockSize size(blockSize);

    Playlist playlist;
    playlist.Add("old");
    playlist.SetItemIndex(0);
    way.load(playlist, file);

    EXPECT_EQ(EntriesOf(playlist), c.entries);
    EXPECT_EQ(playlist.ItemIndex(), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadingRules,
                         testing::Combine(testing::ValuesIn(kReadCases), testing::ValuesIn(kBlockSizes),
                                          testing::ValuesIn(kLoadWays)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_block" +
                                    std::to_string(std::get<1>(info.param)) + std::get<2>(info.param).suffix;
                         });

// ----------------------------------------------------------------- saving

struct SaveCase {
    const char* name;
    Entries entries;
    std::string bytes;
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.name;
}

const SaveCase kSaveCases[] = {
    {"empty_playlist_gives_zero_bytes", {}, ""},
    {"one_entry", {"a.mp3"}, "a.mp3\r\n"},
    {"empty_and_hash_entries_written_as_they_are", {"", "#x", "a"}, "\r\n#x\r\na\r\n"},
    {"lf_and_ctrl_z_inside_entries_unchanged", {"a\nb", "c\x1a"}, "\r\na\nb\r\nc\x1a\r\n"},
    {"long_entry_kept_whole", {kLong}, kLong + "\r\n"},
    {"mixed_file", kMixedEntries,
     "D:\\Music\\One.mp3\r\n   \r\n  #Two.mp3\r\nThree.wav\nFour.wav\r\nFive.mp3\r\n"},
    // One empty line goes first where the first entry would otherwise decide
    // how the file reads back, and only there.
    {"lf_in_the_first_entry_gets_an_empty_line_first", {"Three.wav\nFour.wav", "Five.mp3"},
     "\r\nThree.wav\nFour.wav\r\nFive.mp3\r\n"},
    {"lf_starting_the_first_entry_gets_an_empty_line_first", {"\na"}, "\r\n\na\r\n"},
    {"mark_starting_the_first_entry_gets_an_empty_line_first", {"\xEF\xBB\xBF" "a", "b"},
     "\r\n\xEF\xBB\xBF" "a\r\nb\r\n"},
    {"mark_alone_as_the_first_entry_gets_an_empty_line_first", {"\xEF\xBB\xBF"}, "\r\n\xEF\xBB\xBF\r\n"},
    {"cr_before_the_first_lf_adds_nothing", {"a\rb\nc"}, "a\rb\nc\r\n"},
    {"crlf_inside_the_first_entry_adds_nothing", {"a\r\nb"}, "a\r\nb\r\n"},
    {"lf_in_a_later_entry_adds_nothing", {"a", "b\nc"}, "a\r\nb\nc\r\n"},
    {"lf_after_an_empty_first_entry_adds_nothing", {"", "b\nc"}, "\r\nb\nc\r\n"},
    {"part_of_a_mark_adds_nothing", {"\xEF\xBB" "a"}, "\xEF\xBB" "a\r\n"},
    {"mark_inside_the_first_entry_adds_nothing", {"a\xEF\xBB\xBF"}, "a\xEF\xBB\xBF\r\n"},
    {"mark_in_a_later_entry_adds_nothing", {"a", "\xEF\xBB\xBF" "b"}, "a\r\n\xEF\xBB\xBF" "b\r\n"},
};

class SavingRules : public testing::TestWithParam<SaveCase> {};

TEST_P(SavingRules, WritesExactlyTheEntriesEachFollowedByCrLf)
{
    const SaveCase& c = GetParam();
    TempFolder folder;
    const std::string file = folder / "list.m3u";
    WriteBytes(file, std::string(5000, 'o'));  // longer than any new text

    Playlist playlist;
    for (const std::string& entry : c.entries)
        playlist.Add(entry);
    if (!c.entries.empty())
        playlist.SetItemIndex(0);
    SavePlaylist(playlist, file);

    EXPECT_EQ(ReadBytes(file), c.bytes);
    EXPECT_EQ(EntriesOf(playlist), c.entries);
    EXPECT_EQ(playlist.ItemIndex(), c.entries.empty() ? -1 : 0);
    EXPECT_EQ(folder.List(), std::vector<std::string>{"list.m3u"});
}

INSTANTIATE_TEST_SUITE_P(Table, SavingRules, testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A save writes its text a part at a time: a text of many parts comes out
// whole wherever the parts end, inside an entry, between CR and LF, or
// between lines. Short lines after a first entry of 1, 2 or 3 bytes put a
// part's end on each byte of a line in turn; long entries put it inside
// them.
TEST(SavingRules, LongTextComesOutWholeWhereverItsPartsEnd)
{
    TempFolder folder;
    const std::string file = folder / "list.m3u";
    std::vector<Entries> lists;
    for (std::size_t first = 1; first <= 3; ++first) {
        Entries entries(300000, "a");
        entries.front() = std::string(first, 'f');
        lists.push_back(entries);
    }
    Entries longEntries;
    for (std::size_t i = 0; i < 40; ++i)
        longEntries.push_back(std::string(64 * 1024 - i * 7, static_cast<char>('A' + i % 26)));
    lists.push_back(longEntries);
    for (const Entries& entries : lists) {
        SCOPED_TRACE("first entry " + std::to_string(entries.front().size()) + " bytes");
        Playlist playlist;
        std::string expected;
        for (const std::string& entry : entries) {
            playlist.Add(entry);
            expected += entry + "\r\n";
        }
        SavePlaylist(playlist, file);
        const std::string saved = ReadBytes(file);
        ASSERT_EQ(saved.size(), expected.size());
        EXPECT_TRUE(saved == expected);  // too long to print
    }
}

// How lines end is known only at the first line end, which may come many
// blocks into the file: here it falls on every boundary of the small block
// sizes, after a byte-order mark or without one.
struct FirstLineEndCase {
    const char* name;
    std::string firstEnd;  // ends the first line
    std::string rest;      // what follows it
    Entries restEntries;   // the entries `rest` gives
};

void PrintTo(const FirstLineEndCase& c, std::ostream* out)
{
    *out << c.name;
}

const FirstLineEndCase kFirstLineEndCases[] = {
    {"lone_lf", "\n", "b\nc\r\nd\re", {"b", "c", "d", "e"}},
    {"cr_lf", "\r\n", "b\nc\r\nd\re", {"b\nc", "d", "e"}},
    {"lone_cr", "\r", "b\nc\r\nd\re", {"b\nc", "d", "e"}},
    {"lone_lf_after_a_comment", "\n", "b\n#c\nd", {"b", "d"}},
};

class FirstLineEnd : public testing::TestWithParam<std::tuple<FirstLineEndCase, LoadWay>> {};

TEST_P(FirstLineEnd, DecidesOnEveryBlockBoundary)
{
    // Named apart, not bound as a pair: clang 14 cannot capture a structured binding.
    const auto& c = std::get<0>(GetParam());
    const auto& way = std::get<1>(GetParam());
    TempFolder folder;
    const std::string file = folder / "list.m3u";
    for (const std::string& mark : {""s, "\xEF\xBB\xBF"s}) {
        for (std::size_t length = 0; length <= 17; ++length) {
            const std::string first(length, 'x');
            WriteBytes(file, mark + first + c.firstEnd + c.rest);
            Entries expected = c.restEntries;
            if (!first.empty())
                expected.insert(expected.begin(), first);
            for (std::size_t blockSize = 1; blockSize <= 9; ++blockSize) {
                SCOPED_TRACE("mark " + std::to_string(mark.size()) + ", first line " + std::to_string(length) +
                             ", block " + std::to_string(blockSize));
                BlockSize size(blockSize);
                Playlist playlist;
                way.load(playlist, file);
                EXPECT_EQ(EntriesOf(playlist), expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FirstLineEnd,
                         testing::Combine(testing::ValuesIn(kFirstLineEndCases), testing::ValuesIn(kLoadWays)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).suffix;
                         });

// The loader sifts each block 64 bytes at a time: here every byte that
// matters, and a CR LF pair, falls on each side of every such boundary
// within a block and across blocks, in a CR LF file and in an LF file.
TEST(LineEndsInALongBlock, AreFoundWhereverTheyFall)
{
    TempFolder folder;
    const std::string file = folder / "list.m3u";
    struct Kind {
        const char* name;
        std::string end;
        std::string rest;  // what follows the first line
        Entries restEntries;
    };
    const Kind kinds[] = {
        {"crlf", "\r\n", "b\nc\r\n\t#\r\rd\0e\r\n\0\r\n#f\r\ng\x1ah\r\n"s, {"b\nc", "\t#", "d", "", "g"}},
        {"lf", "\n", "b\nc\r\n\t#\n\nd\0e\n\0\r\n#f\ng\x1ah\n"s, {"b", "c", "\t#", "d", "", "g"}},
    };
    for (const Kind& kind : kinds) {
        for (std::size_t length = 0; length <= 140; ++length) {
            const std::string first(length, 'x');
            WriteBytes(file, first + kind.end + kind.rest);
            Entries expected = kind.restEntries;
            if (!first.empty())
                expected.insert(expected.begin(), first);
            for (const std::size_t blockSize : {std::size_t{0}, std::size_t{64}, std::size_t{65}, std::size_t{100}}) {
                for (const LoadWay& way : kLoadWays) {
                    SCOPED_TRACE(std::string(kind.name) + ", first line " + std::to_string(length) + ", block " +
                                 std::to_string(blockSize) + way.suffix);
                    BlockSize size(blockSize);
                    Playlist playlist;
                    way.load(playlist, file);
                    EXPECT_EQ(EntriesOf(playlist), expected);
                }
            }
        }
    }
}

// A saved file reads back as the entries it was saved from: also where the
// first entry holds an LF (its first line end would be a lone LF, making
// every LF of the file end a line) or starts with the bytes of the mark,
// thanks to the empty line written ahead of it.
struct RoundTripCase {
    const char* name;
    Entries saved;
    Entries loaded;
};

void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << c.name;
}

const RoundTripCase kRoundTripCases[] = {
    {"lf_in_a_later_entry_comes_back", {"a", "b\nc", "d\n"}, {"a", "b\nc", "d\n"}},
    {"lf_in_the_first_entry_comes_back", {"a\nb", "c\nd", "e"}, {"a\nb", "c\nd", "e"}},
    {"lf_ending_the_first_entry_comes_back", {"a\n", "b"}, {"a\n", "b"}},
    {"empty_first_entry_leaves_its_crlf_to_decide", {"", "a\nb"}, {"a\nb"}},
    {"mark_at_the_start_of_the_first_entry_comes_back", {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "b"},
     {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "b"}},
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, SavedEntriesLoadBack)
{
    const RoundTripCase& c = GetParam();
    TempFolder folder;
    Playlist playlist;
    for (const std::string& entry : c.saved)
        playlist.Add(entry);
    SavePlaylist(playlist, folder / "list.m3u");
    Playlist again;
    LoadPlaylist(again, folder / "list.m3u");
    EXPECT_EQ(EntriesOf(again), c.loaded);
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where two lists of entries first differ, briefly: random entries run long.
std::string Difference(const Entries& got, const Entries& wanted)
{
    const auto brief = [](const std::string& entry) {
        return std::to_string(entry.size()) + " bytes starting " + testing::PrintToString(entry.substr(0, 40));
    };
    for (std::size_t i = 0; i < std::min(got.size(), wanted.size()); ++i) {
        if (got[i] != wanted[i])
            return "entry " + std::to_string(i) + " is " + brief(got[i]) + ", not " + brief(wanted[i]);
    }
    if (got.size() != wanted.size())
        return std::to_string(got.size()) + " entries, not " + std::to_string(wanted.size());
    return "";
}

// Durability is not what the random round trips check, and two flushes per
// case would make thousands of them slow.
class NoFlush {
public:
    NoFlush() { detail::Sys().fsync = [](int) { return 0; }; }
    ~NoFlush() { detail::Sys() = detail::RealSystemCalls(); }
    NoFlush(const NoFlush&) = delete;
    NoFlush& operator=(const NoFlush&) = delete;
};

// Which bytes an entry can hold in a file is one rule that the window asks
// before it takes text or a file name: every byte, in the first entry and in
// a later one, reads back exactly where the rule says it does, and the
// others change the list.
TEST(RoundTrip, EveryByteReadsBackExactlyWhereTheFileCanHoldIt)
{
    TempFolder folder;
    const std::string file = folder / "list.m3u";
    NoFlush noFlush;
    int refused = 0;
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        const std::string entry = "a"s + byte + "b";
        for (const Entries& saved : {Entries{entry, "last"}, Entries{"first", entry, "last"}}) {
            Playlist playlist;
            for (const std::string& e : saved)
                playlist.Add(e);
            SavePlaylist(playlist, file);
            Playlist again;
            LoadPlaylist(again, file);
            EXPECT_EQ(EntriesOf(again) == saved, FileCanHold(byte))
                << "byte " << value << " in entry " << (saved.size() == 2 ? 1 : 2) << " of " << saved.size();
            EXPECT_EQ(FileCanHold(std::string_view(entry)), FileCanHold(byte)) << "byte " << value;
        }
        refused += FileCanHold(byte) ? 0 : 1;
    }
    EXPECT_EQ(refused, 3);  // CR, 26 and NUL
}

// Random entries: any bytes a file can hold (not NUL, CR or 26).
// The bytes that decide how a file reads (LF, the mark, "#") come often,
// the first entry holds an LF or starts with the mark in many cases, and
// the lengths run up to the longest entry a playlist takes. Now and then an
// entry is empty or starts with "#", which a reader drops by design.
class RandomEntries {
public:
    explicit RandomEntries(std::uint32_t seed) : random_(seed) {}

    Entries Next()
    {
        Entries entries(Pick(1, 12));
        for (std::string& entry : entries) {
            entry = Entry();
            if (Chance(12))
                entry = Chance(2) ? "" : "#" + entry.substr(1);
        }
        std::string& first = entries.front();
        if (Chance(3))
            first.insert(Pick(0, first.size()), "\n");
        if (Chance(4))
            first.insert(0, "\xEF\xBB\xBF");
        return entries;
    }

private:
    std::size_t Pick(std::size_t low, std::size_t high)
    {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }
    bool Chance(std::size_t oneIn) { return Pick(1, oneIn) == 1; }

    char Byte()
    {
        static constexpr char kTelling[] = {'\n', '\n', '#', ' ', '\xEF', '\xBB', '\xBF'};
        if (Chance(4))
            return kTelling[Pick(0, sizeof kTelling - 1)];
        for (;;) {
            const char byte = static_cast<char>(Pick(1, 255));
            if (FileCanHold(byte))
                return byte;
        }
    }

    std::string Entry()
    {
        // Mostly short, as paths are; now and then up to 64 KiB, less room
        // for the LF and the mark that Next may add.
        const std::size_t length =
            Chance(50) ? Pick(4097, 64 * 1024 - 4) : Chance(10) ? Pick(65, 4096) : Pick(1, 64);
        std::string entry;
        entry.reserve(length);
        while (entry.size() < length)
            entry += Byte();
        if (entry.front() == '#')
            entry.front() = '_';
        return entry;
    }

    std::mt19937 random_;
};

// The entries a reader keeps: none empty, none starting with "#".
Entries Kept(const Entries& entries)
{
    Entries kept;
    for (const std::string& entry : entries) {
        if (!entry.empty() && entry.front() != '#')
            kept.push_back(entry);
    }
    return kept;
}

TEST(RoundTrip, RandomEntriesLoadBackTheSame)
{
    TempFolder folder;
    const std::string file = folder / "list.m3u";
    NoFlush noFlush;
    RandomEntries random(20261224);
    for (int round = 0; round < 3000; ++round) {
        const Entries entries = random.Next();
        Playlist playlist;
        for (const std::string& entry : entries)
            playlist.Add(entry);
        SavePlaylist(playlist, file);
        // Small files are also read in tiny blocks, so that the first line
        // end and the mark fall across block boundaries.
        const std::size_t blockSize = ReadBytes(file).size() < 1000 ? 1 + round % 7 : 0;
        BlockSize size(blockSize);
        Playlist again;
        LoadPlaylist(again, file);
        ASSERT_EQ(Difference(EntriesOf(again), Kept(entries)), "") << "round " << round;
    }
}

TEST(MixedFile, LoadsFiveEntriesAndSavesThemIn65Bytes)
{
    TempFolder folder;
    WriteBytes(folder / "in.m3u", kMixed);
    Playlist playlist;
    LoadPlaylist(playlist, folder / "in.m3u");
    ASSERT_EQ(playlist.Count(), 5);
    SavePlaylist(playlist, folder / "out.m3u");
    EXPECT_EQ(ReadBytes(folder / "out.m3u").size(), 65u);

    // What loading dropped stays dropped; the rest comes back byte for byte.
    Playlist again;
    LoadPlaylist(again, folder / "out.m3u");
    EXPECT_EQ(EntriesOf(again), kMixedEntries);
}

// A list long enough that its index moves from the heap to a mapping of its
// own, grows there during the load and is cut back after it; edits and a
// shorter and a longer reload must keep every entry where it belongs.
TEST(LargeList, LoadsEditsAndReloadsWhole)
{
    const auto make = [](int count) {
        std::string bytes = "#EXTM3U\r\n";
        Entries entries;
        for (int i = 0; i < count; ++i) {
            entries.push_back("/music/" + std::to_string(i) + " track.mp3");
            bytes += "#EXTINF:1,Track\r\n" + entries.back() + "\r\n";
        }
        return std::make_pair(bytes, entries);
    };
    TempFolder folder;
    const auto [largeBytes, large] = make(300000);
    const auto [smallBytes, small] = make(1000);
    WriteBytes(folder / "large.m3u", largeBytes);
    WriteBytes(folder / "small.m3u", smallBytes);

    Playlist playlist;
    LoadPlaylist(playlist, folder / "large.m3u");
    ASSERT_EQ(EntriesOf(playlist), large);

    Entries edited = large;
    playlist.Insert(0, "first");
    edited.insert(edited.begin(), "first");
    playlist.Delete(150000);
    edited.erase(edited.begin() + 150000);
    for (int i = 0; i < 20000; ++i) {
        playlist.Add("more " + std::to_string(i));
        edited.push_back("more " + std::to_string(i));
    }
    ASSERT_EQ(EntriesOf(playlist), edited);

    LoadPlaylist(playlist, folder / "small.m3u");
    ASSERT_EQ(EntriesOf(playlist), small);
    LoadPlaylist(playlist, folder / "large.m3u");
    EXPECT_EQ(EntriesOf(playlist), large);
}

// ---------------------------------------------------------- load failures

struct LoadFailureCase {
    const char* name;
    std::function<std::string(const TempFolder&)> path;  // what to load
    std::string message;
    std::function<void(HookState&)> install = {};  // where the kernel is made to refuse
};

void PrintTo(const LoadFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

const LoadFailureCase kLoadFailureCases[] = {
    {"missing_file", [](const TempFolder& f) { return f / "missing.m3u"; }, "File not found"},
    // The folder of "/name" is "/" itself, which is there.
    {"missing_file_at_the_root", [](const TempFolder& f) {
         return "/" + f.Path().substr(f.Path().rfind('/') + 1) + ".m3u";
     }, "File not found"},
    {"dangling_link", [](const TempFolder& f) {
         EXPECT_EQ(::symlink("nowhere.m3u", (f / "link.m3u").c_str()), 0);
         return f / "link.m3u";
     }, "File not found"},
    {"missing_folder", [](const TempFolder& f) { return f / "missing/list.m3u"; }, "Invalid filename"},
    {"file_used_as_folder", [](const TempFolder& f) {
         WriteBytes(f / "file", "x\r\n");
         return f / "file/list.m3u";
     }, "Invalid filename"},
    {"name_too_long", [](const TempFolder& f) { return f / std::string(300, 'n'); }, "Invalid filename"},
    {"empty_name", [](const TempFolder&) { return std::string(); }, "Invalid filename"},
    {"folder_given_as_file", [](const TempFolder& f) { return f.Path(); }, "I/O error " + std::to_string(EISDIR)},
    // EPERM is a refusal as EACCES is (a seal, a security module, a FUSE
    // file system's own rule).
    {"open_not_permitted",
     [](const TempFolder& f) {
         WriteBytes(f / "list.m3u", "a\r\n");
         return f / "list.m3u";
     },
     "File access denied", [](HookState& s) { s.open = [](int, const char*) { return EPERM; }; }},
};

class LoadFailures : public testing::TestWithParam<std::tuple<LoadFailureCase, LoadWay>> {};

TEST_P(LoadFailures, ReportTheMeaningAndLeaveThePlaylistEmpty)
{
    const auto& c = std::get<0>(GetParam());
    const auto& way = std::get<1>(GetParam());
    TempFolder folder;
    const std::string path = c.path(folder);
    Playlist playlist;
    playlist.Add("old");
    playlist.SetItemIndex(0);
    Hooks counting;
    if (c.install)
        c.install(Hooks::state);
    EXPECT_EQ(MessageOf([&] { way.load(playlist, path); }), c.message);
    EXPECT_EQ(playlist.Count(), 0);
    EXPECT_EQ(playlist.ItemIndex(), -1);
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LoadFailures,
                         testing::Combine(testing::ValuesIn(kLoadFailureCases), testing::ValuesIn(kLoadWays)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).suffix;
                         });

TEST(LoadFailuresInChild, UnreadableFileIsAccessDenied)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder folder;
    Own(folder.Path(), 0755, false);
    WriteBytes(folder / "secret.m3u", "a\r\n");
    Own(folder / "secret.m3u", 0600, false);
    const std::string message = InChild(
        [&] {
            Playlist playlist;
            playlist.Add("old");
            const std::string message = MessageOf([&] { LoadPlaylist(playlist, folder / "secret.m3u"); });
            return message + "/" + std::to_string(playlist.Count());
        },
        true);
    EXPECT_EQ(message, "File access denied/0");
}

TEST(LoadFailuresInChild, NoDescriptorLeftIsTooManyOpenFiles)
{
    TempFolder folder;
    WriteBytes(folder / "list.m3u", "a\r\n");
    const std::string message = InChild(
        [&] {
            const rlimit limit{16, 16};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return std::string("(setrlimit failed)");
            std::vector<int> hogs;
            hogs.reserve(16);
            for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
                hogs.push_back(fd);
            Playlist playlist;
            std::string message = "(no failure)";
            try {
                LoadPlaylist(playlist, folder / "list.m3u");
            } catch (const Failure& failure) {
                // Free descriptors first: sanitizers need some to inspect memory.
                for (const int fd : hogs)
                    ::close(fd);
                message = failure.Message();
            }
            return message;
        },
        false);
    EXPECT_EQ(message, "Too many open files");
}

// Failures after opening: what was appended before stays, and a line is
// taken only once its line end has been read.
struct ReadFaultCase {
    const char* name;
    std::string bytes;
    std::size_t blockSize;
    HookState::Read read;
    HookState::Hook close;
    std::string message;
    Entries entries;
};

void PrintTo(const ReadFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

const ReadFaultCase kReadFaultCases[] = {
    {"first_read_fails", "a\r\nb\r\n", 0, FailRead(1, EIO), nullptr, "I/O error 5", {}},
    {"read_fails_mid_file", "a\r\nb\r\nc\r\n", 4, FailRead(2, EIO), nullptr, "I/O error 5", {"a"}},
    {"read_for_lf_after_cr_fails", "a\r\nb", 2, FailRead(2, EIO), nullptr, "I/O error 5", {}},
    {"read_for_end_test_fails", "ab\r\nc", 4, FailRead(2, EIO), nullptr, "I/O error 5", {"ab"}},
    {"read_at_end_of_unended_line_fails", "ab", 2, FailRead(2, EIO), nullptr, "I/O error 5", {}},
    {"read_refused", "a\r\n", 0, FailRead(1, EACCES), nullptr, "File access denied", {}},
    // Nothing after byte 26 is read, so a failure there cannot be met.
    {"nothing_read_after_ctrl_z", "a\x1a"
                                  "b\r\nc\r\n",
     2, FailRead(2, EIO), nullptr, "(no failure)", {"a"}},
    {"other_error_number", "a\r\n", 0, FailRead(1, EOVERFLOW), nullptr, "I/O error " + std::to_string(EOVERFLOW), {}},
    {"reads_interrupted",
     "a\r\nb\r\nc",
     2,
     [](int call, int fd, void* buffer, std::size_t size) -> ssize_t {
         if (call % 2 == 1) {
             errno = EINTR;
             return -1;
         }
         return detail::RealSystemCalls().read(fd, buffer, size);
     },
     nullptr,
     "(no failure)",
     {"a", "b", "c"}},
    {"close_fails", "a\r\nb", 0, nullptr, Hooks::Fail(1, EIO), "I/O error 5", {"a", "b"}},
    {"close_interrupted", "a\r\n", 0, nullptr, Hooks::Fail(1, EINTR), "(no failure)", {"a"}},
    {"read_failure_wins_over_close_failure", "a\r\nb\r\n", 3, FailRead(2, ENXIO), Hooks::Fail(1, EIO),
     "I/O error " + std::to_string(ENXIO), {"a"}},
};

class ReadFaults : public testing::TestWithParam<std::tuple<ReadFaultCase, LoadWay>> {};

TEST_P(ReadFaults, KeepEntriesReadSoFarAndCloseTheFile)
{
    const auto& c = std::get<0>(GetParam());
    const auto& way = std::get<1>(GetParam());
    TempFolder folder;
    WriteBytes(folder / "list.m3u", c.bytes);
    BlockSize size(c.blockSize);
    Hooks hooks;
    Hooks::state.read = c.read;
    Hooks::state.close = c.close;
    Playlist playlist;
    EXPECT_EQ(MessageOf([&] { way.load(playlist, folder / "list.m3u"); }), c.message);
    EXPECT_EQ(EntriesOf(playlist), c.entries);
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadFaults,
                         testing::Combine(testing::ValuesIn(kReadFaultCases), testing::ValuesIn(kLoadWays)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).suffix;
                         });

// ------------------------------------------------------------ long lines

// A line is collected up to kLongestEntry raw bytes; a longer one
// ends the load as an entry Add refuses would, keeping what came before.
// Comment lines are skipped uncollected, whatever their length.
struct LongLineCase {
    const char* name;
    std::function<std::string()> bytes;
    std::string message;  // "(no failure)" when the load must succeed
    Entries entries;
};

void PrintTo(const LongLineCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::size_t kBound = kLongestEntry;
const std::string kAtBound(kBound, 'x');

const LongLineCase kLongLineCases[] = {
    {"line_at_the_bound_loads_whole", [] { return "a\r\n" + kAtBound + "\r\nb"; }, "(no failure)",
     {"a", kAtBound, "b"}},
    {"last_line_at_the_bound_loads_whole", [] { return "a\r\n" + kAtBound; }, "(no failure)", {"a", kAtBound}},
    {"line_at_the_bound_in_an_lf_file", [] { return "a\n" + kAtBound + "\nb"; }, "(no failure)",
     {"a", kAtBound, "b"}},
    {"line_one_past_the_bound_fails", [] { return "a\r\n" + kAtBound + "y\r\nb\r\n"; }, "Unable to insert a line",
     {"a"}},
    {"last_line_one_past_the_bound_fails", [] { return "a\r\n" + kAtBound + "y"; }, "Unable to insert a line",
     {"a"}},
    {"line_one_past_the_bound_in_an_lf_file", [] { return "a\n" + kAtBound + "y\nb\n"; },
     "Unable to insert a line", {"a"}},
    {"first_line_past_the_bound_before_any_line_end", [] { return kAtBound + kAtBound + "\nb"; },
     "Unable to insert a line", {}},
    {"bytes_after_a_nul_count", [] { return "a\r\nb"s + '\0' + kAtBound + "\r\n"; }, "Unable to insert a line",
     {"a"}},
    {"nul_line_at_the_bound_gives_its_first_bytes", [] { return "a\r\nb"s + '\0' + kAtBound.substr(2) + "\r\n"; },
     "(no failure)", {"a", "b"}},
    {"bytes_after_ctrl_z_do_not_count", [] { return "a\r\n" + kAtBound + "\x1a" + kAtBound; }, "(no failure)",
     {"a", kAtBound}},
    {"long_comment_skipped", [] { return "a\r\n#" + kAtBound + kAtBound + "\r\nb"; }, "(no failure)", {"a", "b"}},
    {"long_comment_skipped_in_an_lf_file", [] { return "a\n#" + kAtBound + kAtBound + "\nb"; }, "(no failure)",
     {"a", "b"}},
    {"long_comment_after_a_mark_skipped", [] { return "\xEF\xBB\xBF#" + kAtBound + kAtBound + "\nb"; },
     "(no failure)", {"b"}},
    // Longer than the largest block: it starts in one and goes on in the next.
    {"long_comment_across_blocks_skipped", [] { return "a\r\n#" + kAtBound + kAtBound + kAtBound + kAtBound + "\r\nb"; },
     "(no failure)", {"a", "b"}},
};

// The default, one that does not divide the bound, and one that holds the
// whole file in a single block.
const std::size_t kLongLineBlockSizes[] = {0, 1000, 3 * kBound};

// Entries of 64 KiB make unreadable failure messages: a long entry is
// shown by its length and the bytes it begins and ends with.
Entries Described(const Entries& entries)
{
    Entries described;
    for (const std::string& entry : entries)
        described.push_back(entry.size() <= 16 ? entry
                                               : std::to_string(entry.size()) + " bytes: " + entry.substr(0, 4) +
                                                     "..." + entry.substr(entry.size() - 4));
    return described;
}

class LongLines : public testing::TestWithParam<std::tuple<LongLineCase, std::size_t, LoadWay>> {};

TEST_P(LongLines, AreCollectedUpToTheBound)
{
    const auto& c = std::get<0>(GetParam());
    const auto blockSize = std::get<1>(GetParam());
    const auto& way = std::get<2>(GetParam());
    TempFolder folder;
    WriteBytes(folder / "list.m3u", c.bytes());
    BlockSize size(blockSize);
    Playlist playlist;
    EXPECT_EQ(MessageOf([&] { way.load(playlist, folder / "list.m3u"); }), c.message);
    EXPECT_EQ(Described(EntriesOf(playlist)), Described(c.entries));
}

INSTANTIATE_TEST_SUITE_P(Table, LongLines,
                         testing::Combine(testing::ValuesIn(kLongLineCases), testing::ValuesIn(kLongLineBlockSizes),
                                          testing::ValuesIn(kLoadWays)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_block" +
                                    std::to_string(std::get<1>(info.param)) + std::get<2>(info.param).suffix;
                         });

// A size from /proc/self/status in KiB ("VmHWM", "VmSize"), or 0 if unknown.
std::size_t StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoul(line.substr(field.size() + 1));
    return 0;
}

// The peak resident size in bytes since the last reset.
std::size_t PeakResident()
{
    return StatusKiB("VmHWM") * 1024;
}

bool ResetPeakResident()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return refs.good();
}

// A file without line ends must end the load once the line passes the
// bound, not fill memory: a child with an address-space limit far above
// the bound loads it, reports the failure, and how far its peak resident
// size grew. Without the bound, /dev/zero would hit the limit.
struct EndlessLineCase {
    const char* name;
    std::function<std::string(const TempFolder&)> path;
    Entries entries;  // kept from before the long line
};

void PrintTo(const EndlessLineCase& c, std::ostream* out)
{
    *out << c.name;
}

const EndlessLineCase kEndlessLineCases[] = {
    {"dev_zero", [](const TempFolder&) { return "/dev/zero"s; }, {}},
    {"line_of_twice_the_bound", [](const TempFolder& f) {
         WriteBytes(f / "long.m3u", "a\r\nb\r\n" + std::string(2 * kBound, 'x') + "\r\nc\r\n");
         return f / "long.m3u";
     }, {"a", "b"}},
    {"line_of_twice_the_bound_in_an_lf_file", [](const TempFolder& f) {
         WriteBytes(f / "long.m3u", "a\nb\n" + std::string(2 * kBound, 'x') + "\nc\n");
         return f / "long.m3u";
     }, {"a", "b"}},
};

class EndlessLines : public testing::TestWithParam<std::tuple<EndlessLineCase, LoadWay>> {};

TEST_P(EndlessLines, FailWithBoundedMemory)
{
    const auto& c = std::get<0>(GetParam());
    const auto& way = std::get<1>(GetParam());
    TempFolder folder;
    const std::string path = c.path(folder);
    // Well above what collecting the bound takes (the line, the block, the
    // string's doubling, and under AddressSanitizer its shadow and
    // quarantine, which take it to about 1.8 MB), far below the gigabyte an
    // unbounded line reaches.
    constexpr std::size_t kAllowedGrowth = 64 * kBound;
    const std::string result = InChild(
        [&] {
            ::alarm(20);  // a load that never ends kills the child, and the test fails
            // 1 GiB above what the child maps already (a sanitizer maps a lot).
            const rlim_t mapped = static_cast<rlim_t>(StatusKiB("VmSize")) * 1024;
            const rlimit limit{mapped + (rlim_t{1} << 30), mapped + (rlim_t{1} << 30)};
            if (mapped == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
                return std::string("(setrlimit failed)");
            Playlist playlist;
            if (!ResetPeakResident())
                return std::string("(cannot reset the peak)");
            const std::size_t before = PeakResident();
            std::string message = MessageOf([&] { way.load(playlist, path); });
            const std::size_t growth = PeakResident() - before;
            for (const std::string& entry : EntriesOf(playlist))
                message += "/" + entry;
            return message + (growth <= kAllowedGrowth ? "/bounded" : "/grew " + std::to_string(growth));
        },
        false);
    std::string expected = "Unable to insert a line";
    for (const std::string& entry : c.entries)
        expected += "/" + entry;
    EXPECT_EQ(result, expected + "/bounded");
}

INSTANTIATE_TEST_SUITE_P(Table, EndlessLines,
                         testing::Combine(testing::ValuesIn(kEndlessLineCases), testing::ValuesIn(kLoadWays)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).suffix;
                         });

// Endless input (a FIFO fed by `yes`, a device) stops at the storage budget
// with "Unable to insert a line" and keeps the entries read so far. A
// process of its own feeds the FIFO; it opened it for reading and writing,
// so the load never sees the end of the data, and it is ended afterwards.
struct EndlessInputCase {
    const char* name;
    // The feeder's next bytes; `line` counts the calls.
    std::function<std::string(unsigned line)> bytes;
    // Entry `index` as the load must give it, or nullptr when the bytes
    // are random and only their count and the budget are checked.
    std::function<std::string(unsigned index)> entry;
};

void PrintTo(const EndlessInputCase& c, std::ostream* out)
{
    *out << c.name;
}

const EndlessInputCase kEndlessInputCases[] = {
    {"crlf_lines", [](unsigned line) { return "#EXTINF:1,Track\r\n/music/" + std::to_string(line) + ".mp3\r\n"; },
     [](unsigned index) { return "/music/" + std::to_string(index) + ".mp3"; }},
    {"lf_lines", [](unsigned line) { return "/music/" + std::to_string(line) + ".mp3\n"; },
     [](unsigned index) { return "/music/" + std::to_string(index) + ".mp3"; }},
    {"random_bytes_but_ctrl_z",
     [](unsigned line) {
         std::string bytes(4096, '\0');
         unsigned seed = line * 2654435761u + 1;
         for (char& byte : bytes) {
             seed = seed * 1103515245u + 12345u;
             byte = static_cast<char>(seed >> 24);
             if (byte == '\x1a')
                 byte = '\r';
         }
         return bytes;
     },
     nullptr},
};

class EndlessInput : public testing::TestWithParam<std::tuple<EndlessInputCase, LoadWay>> {};

TEST_P(EndlessInput, StopsAtTheStorageBudgetKeepingTheEntries)
{
    const auto& c = std::get<0>(GetParam());
    const auto& way = std::get<1>(GetParam());
    TempFolder folder;
    const std::string fifo = folder / "endless.m3u";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    constexpr std::size_t kBudget = 8u << 20;
    const std::string result = InChild(
        [&] {
            ::alarm(20);  // a load that never ends kills the child, and the test fails
            int ready[2];
            if (::pipe(ready) != 0)
                return std::string("(pipe failed)");
            const pid_t feeder = ::fork();
            if (feeder == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                const int fd = ::open(fifo.c_str(), O_RDWR);
                if (fd < 0 || ::write(ready[1], "r", 1) != 1)
                    ::_exit(1);
                for (unsigned line = 0;; ++line) {
                    const std::string bytes = c.bytes(line);
                    if (::write(fd, bytes.data(), bytes.size()) < 0)
                        ::_exit(1);
                }
            }
            char byte = 0;
            if (feeder < 0 || ::read(ready[0], &byte, 1) != 1)
                return std::string("(no feeder)");
            // Should the budget fail, the address space ends the load, far above it.
            const rlim_t mapped = static_cast<rlim_t>(StatusKiB("VmSize")) * 1024;
            const rlimit limit{mapped + (rlim_t{1} << 30), mapped + (rlim_t{1} << 30)};
            if (mapped == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
                return std::string("(setrlimit failed)");
            detail::SetStorageBudget(kBudget);
            Playlist playlist;
            std::string outcome = MessageOf([&] { way.load(playlist, fifo); });
            ::kill(feeder, SIGKILL);
            ::waitpid(feeder, nullptr, 0);

            std::size_t held = playlist.OverheadBytes();
            bool asFed = true;
            for (int i = 0; i < playlist.Count(); ++i) {
                held += playlist.View(i).size();
                if (c.entry && playlist.View(i) != c.entry(static_cast<unsigned>(i)))
                    asFed = false;
            }
            // The budget stopped the load, nothing else: what it holds
            // comes close to it (the chunk it could not take is at most a
            // quarter of it), far above what a pipe's buffer holds.
            if (held > kBudget)
                outcome += "/held " + std::to_string(held);
            else
                outcome += held >= kBudget / 2 ? "/filled" : "/held only " + std::to_string(held);
            return outcome + (asFed ? "/as fed" : "/not as fed");
        },
        false);
    EXPECT_EQ(result, "Unable to insert a line/filled/as fed");
}

INSTANTIATE_TEST_SUITE_P(Table, EndlessInput,
                         testing::Combine(testing::ValuesIn(kEndlessInputCases), testing::ValuesIn(kLoadWays)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).suffix;
                         });

TEST(LoadSpecialFiles, PipeWithoutWriterGivesAnEmptyPlaylistInsteadOfHanging)
{
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "pipe.m3u").c_str(), 0644), 0);
    const std::string result = InChild(
        [&] {
            ::alarm(10);  // a hang ends the child, and the test fails
            Playlist playlist;
            playlist.Add("old");
            const std::string message = MessageOf([&] { LoadPlaylist(playlist, folder / "pipe.m3u"); });
            return message + "/" + std::to_string(playlist.Count());
        },
        false);
    EXPECT_EQ(result, "(no failure)/0");
}

TEST(LoadAnnouncement, IsOneResetWhetherLoadingSucceedsOrFails)
{
    TempFolder folder;
    WriteBytes(folder / "list.m3u", "a\r\nb\r\nc\r\n");
    for (const std::string& name : {std::string("list.m3u"), std::string("missing.m3u")}) {
        for (const LoadWay& way : kLoadWays) {
            SCOPED_TRACE(name + way.suffix);
            Playlist playlist;
            playlist.Add("old");
            CountingObserver observer;
            playlist.SetObserver(&observer);
            MessageOf([&] { way.load(playlist, folder / name); });
            EXPECT_EQ(observer.resets, 1);
            EXPECT_EQ(observer.afterResets, 1);
            EXPECT_EQ(observer.rowCalls, 0);
        }
    }
}

// ---------------------------------------------------------- save failures

const std::string kOldBytes = "old content\r\n";

struct CreateFailureCase {
    const char* name;
    std::function<std::string(const TempFolder&)> path;  // prepared as root
    bool asNobody;
};

void PrintTo(const CreateFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each target here cannot be written; saving must name it and touch nothing.
const CreateFailureCase kCreateFailureCases[] = {
    {"missing_folder", [](const TempFolder& f) { return f / "missing/list.m3u"; }, false},
    {"file_used_as_folder", [](const TempFolder& f) {
         WriteBytes(f / "file", kOldBytes);
         return f / "file/list.m3u";
     }, false},
    {"folder_given_as_file", [](const TempFolder& f) {
         EXPECT_EQ(::mkdir((f / "sub").c_str(), 0755), 0);
         return f / "sub";
     }, false},
    {"read_only_file_in_writable_folder", [](const TempFolder& f) {
         Own(f.Path(), 0755, true);
         WriteBytes(f / "list.m3u", kOldBytes);
         Own(f / "list.m3u", 0444, true);
         return f / "list.m3u";
     }, true},
    {"others_file_without_write_permission", [](const TempFolder& f) {
         Own(f.Path(), 0755, false);
         WriteBytes(f / "list.m3u", kOldBytes);
         Own(f / "list.m3u", 0644, false);
         return f / "list.m3u";
     }, true},
    {"new_file_in_folder_without_write_permission", [](const TempFolder& f) {
         Own(f.Path(), 0755, false);
         return f / "list.m3u";
     }, true},
};

class CreateFailures : public testing::TestWithParam<CreateFailureCase> {};

TEST_P(CreateFailures, NameTheFileAndLeaveItUnchanged)
{
    const CreateFailureCase& c = GetParam();
    if (c.asNobody && Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder folder;
    const std::string path = c.path(folder);
    const std::vector<std::string> namesBefore = folder.List();
    const std::string before = ReadBytes(path);
    const std::string message =
        InChild([&] { return MessageOf([&] { SavePlaylist(NewPlaylist(), path); }); }, c.asNobody);
    EXPECT_EQ(message, "Cannot create file " + path);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(folder.List(), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, CreateFailures, testing::ValuesIn(kCreateFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults of the file system while the new text goes to a temporary file:
// the old file survives whole and no temporary file stays behind.
struct WriteFaultCase {
    const char* name;
    std::function<void(HookState&)> install;
    std::string message;  // "(no failure)" when the save must succeed
};

void PrintTo(const WriteFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

const WriteFaultCase kWriteFaultCases[] = {
    {"writes_interrupted",
     [](HookState& s) {
         s.write = [](int call, int fd, const void* data, std::size_t size) -> ssize_t {
             if (call % 2 == 1) {
                 errno = EINTR;
                 return -1;
             }
             return RealWrite(fd, data, size);
         };
     },
     "(no failure)"},
    {"short_writes",
     [](HookState& s) {
         s.write = [](int, int fd, const void* data, std::size_t size) {
             return RealWrite(fd, data, std::min<std::size_t>(size, 3));
         };
     },
     "(no failure)"},
    {"fsync_interrupted", [](HookState& s) { s.fsync = Hooks::Fail(1, EINTR); }, "(no failure)"},
    {"disk_full",
     [](HookState& s) {
         s.write = [](int, int, const void*, std::size_t) -> ssize_t {
             errno = ENOSPC;
             return -1;
         };
     },
     "Stream write error"},
    {"disk_full_after_a_part",
     [](HookState& s) { s.write = WritePartThenFail(5, ENOSPC); },
     "Stream write error"},
    {"write_makes_no_progress",
     [](HookState& s) { s.write = [](int, int, const void*, std::size_t) -> ssize_t { return 0; }; },
     "Stream write error"},
    {"fsync_fails", [](HookState& s) { s.fsync = Hooks::Fail(1, EIO); }, "Stream write error"},
    // Close 1 is the writability probe of the old file, close 2 the
    // clean-up's listing of the folder, close 3 the new one.
    {"close_fails", [](HookState& s) { s.close = Hooks::Fail(3, EIO); }, "Stream write error"},
    // A file that is a mount point of its own cannot be renamed over, yet it
    // can be written: the text then goes in place.
    {"rename_refused", [](HookState& s) { s.rename = Hooks::Fail(1, EBUSY); }, "(no failure)"},
};

class WriteFaults : public testing::TestWithParam<WriteFaultCase> {};

TEST_P(WriteFaults, NeverLeaveAPartialFile)
{
    const WriteFaultCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    Hooks hooks;
    c.install(Hooks::state);
    const bool succeeds = c.message == "(no failure)";
    const std::string expected = c.message == "Cannot create file " ? c.message + path : c.message;

    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), expected);
    EXPECT_EQ(ReadBytes(path), succeeds ? kNewBytes : kOldBytes);
    EXPECT_EQ(folder.List(), std::vector<std::string>{"list.m3u"});
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFaults, testing::ValuesIn(kWriteFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveFailures, LongNameStillKeepsTheOldFileWhole)
{
    // Long enough that a temporary name built from all of it cannot be made.
    TempFolder folder;
    const std::string name(250, 'n');
    WriteBytes(folder / name, kOldBytes);
    Hooks hooks;
    Hooks::state.write = [](int, int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), folder / name); }), "Stream write error");
    EXPECT_EQ(ReadBytes(folder / name), kOldBytes);
    EXPECT_EQ(folder.List(), std::vector<std::string>{name});
}

TEST(SaveFailures, FailedFolderSyncIsNotASuccess)
{
    TempFolder folder;
    Hooks hooks;
    Hooks::state.fsync = Hooks::Fail(2, EIO);  // 1 is the file, 2 its folder
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), folder / "list.m3u"); }), "Stream write error");
    EXPECT_EQ(Hooks::state.fsyncs, 2);
    // The rename came before the folder's flush: the new text is in, and no
    // temporary name is left.
    EXPECT_EQ(ReadBytes(folder / "list.m3u"), kNewBytes);
    EXPECT_EQ(folder.List(), std::vector<std::string>{"list.m3u"});
}

TEST(SaveFailures, FullDeviceIsAStreamWriteErrorAlsoThroughALink)
{
    TempFolder folder;
    ASSERT_EQ(::symlink("/dev/full", (folder / "full.m3u").c_str()), 0);
    for (const std::string& path : {std::string("/dev/full"), folder / "full.m3u"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "Stream write error");
    }
    EXPECT_TRUE(S_ISLNK(StatOf(folder / "full.m3u").st_mode));
    EXPECT_EQ(folder.List(), std::vector<std::string>{"full.m3u"});
}

TEST(SaveFailures, FileSizeLimitKeepsTheOldFileWhole)
{
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    const std::string message = SaveUnderFileSizeLimit(path, 100);
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(ReadBytes(path), kOldBytes);
    EXPECT_EQ(folder.List(), std::vector<std::string>{"list.m3u"});
}

// ------------------------------------------------------- what saving keeps

TEST(SaveKeeps, PermissionBitsAndOwnerOfTheOldFile)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRootToGiveAway;
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    // The set-user-ID, set-group-ID and sticky bits too, which giving the
    // replacement its owner would clear.
    for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0600}, mode_t{04755}, mode_t{02750}, mode_t{01644},
                              mode_t{07777}}) {
        SCOPED_TRACE(mode);
        WriteBytes(path, kOldBytes);
        Own(path, mode, true);
        const ino_t inode = StatOf(path).st_ino;
        SavePlaylist(NewPlaylist(), path);
        const struct stat info = StatOf(path);
        EXPECT_NE(info.st_ino, inode) << "written in place, not replaced";
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(ReadBytes(path), kNewBytes);
    }
}

TEST(SaveKeeps, NewFileGetsTheUsualBits)
{
    TempFolder folder;
    const mode_t saved = ::umask(022);
    SavePlaylist(NewPlaylist(), folder / "new.m3u");
    ::umask(saved);
    EXPECT_EQ(StatOf(folder / "new.m3u").st_mode & 07777, 0644u);
}

TEST(SaveKeeps, SymbolicLinksLinks)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "real").c_str(), 0755), 0);
    WriteBytes(folder / "real/list.m3u", kOldBytes);
    ASSERT_EQ(::symlink("real/list.m3u", (folder / "link.m3u").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.m3u", (folder / "dangling.m3u").c_str()), 0);

    SavePlaylist(NewPlaylist(), folder / "link.m3u");
    SavePlaylist(NewPlaylist(), folder / "dangling.m3u");

    for (const char* link : {"link.m3u", "dangling.m3u"})
        EXPECT_TRUE(S_ISLNK(StatOf(folder / link).st_mode)) << link;
    EXPECT_EQ(ReadBytes(folder / "real/list.m3u"), kNewBytes);
    EXPECT_EQ(ReadBytes(folder / "real/new.m3u"), kNewBytes);
}

TEST(SaveKeeps, HardLinksTogetherByWritingInPlace)
{
    TempFolder folder;
    WriteBytes(folder / "one.m3u", kOldBytes);
    ASSERT_EQ(::link((folder / "one.m3u").c_str(), (folder / "two.m3u").c_str()), 0);
    SavePlaylist(NewPlaylist(), folder / "one.m3u");
    EXPECT_EQ(ReadBytes(folder / "two.m3u"), kNewBytes);
    EXPECT_EQ(StatOf(folder / "one.m3u").st_nlink, 2u);
}

TEST(SaveKeeps, WritableFileInAFolderWithoutWritePermission)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    // No temporary file can be made next to it, so it is written in place.
    TempFolder folder;
    Own(folder.Path(), 0755, false);
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    Own(path, 0644, true);
    const ino_t inode = StatOf(path).st_ino;
    const std::string message =
        InChild([&] { return MessageOf([&] { SavePlaylist(NewPlaylist(), path); }); }, true);
    EXPECT_EQ(message, "(no failure)");
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(StatOf(path).st_ino, inode);
}

TEST(SaveKeeps, DevicesThatCannotBeSyncedStillTakeTheText)
{
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), "/dev/null"); }), "(no failure)");
}

}  // namespace
}  // namespace tovrane
