#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "playlist/detail/LoadBlockSize.h"

namespace tovrane {
namespace {

using Entries = std::vector<std::string>;
using namespace std::string_literals;

Entries EntriesOf(const Playlist& playlist)
{
    Entries entries;
    for (int i = 0; i < playlist.Count(); ++i)
        entries.push_back(playlist.Strings(i));
    return entries;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder per test, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tovrane-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        const std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Names in the folder, sorted, without "." and "..".
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path_.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

// Restores the default block size however a test ends.
class BlockSize {
public:
    explicit BlockSize(std::size_t size) { detail::SetLoadBlockSize(size); }
    ~BlockSize() { detail::SetLoadBlockSize(0); }
    BlockSize(const BlockSize&) = delete;
    BlockSize& operator=(const BlockSize&) = delete;
};

// The eight lines of the worked example: comments, an empty line, spaces, a
// lone CR, an LF inside a line, and byte 26 ending the data.
const std::string kExample = "#EXTM3U\r\n"
                             "#EXTINF:215,Artist - Title\r\n"
                             "D:\\Music\\One.mp3\r\n"
                             "\r\n"
                             "   \r\n"
                             "  #Two.mp3\r"
                             "Three.wav\nFour.wav\r\n"
                             "Five.mp3\x1aSix.mp3\r\n";
const Entries kExampleEntries{"D:\\Music\\One.mp3", "   ", "  #Two.mp3", "Three.wav\nFour.wav", "Five.mp3"};

// ------------------------------------------------------------ reading rules

struct ReadCase {
    const char* name;
    std::string bytes;
    Entries entries;
};

const std::string kLong(10000, 'x');

const ReadCase kReadCases[] = {
    {"empty_file", "", {}},
    {"only_comments_and_empty_lines", "#EXTM3U\r\n\r\n#EXTINF:1,a\r\n\r\r\n", {}},
    {"last_line_without_line_end", "a\r\nb", {"a", "b"}},
    {"crlf_at_end_gives_no_extra_entry", "a\r\n", {"a"}},
    {"lone_cr_ends_a_line", "a\rb", {"a", "b"}},
    {"one_lf_after_cr_belongs_to_line_end", "a\r\n\n\r\n", {"a", "\n"}},
    {"cr_cr_lf_is_an_empty_line", "a\r\r\nb", {"a", "b"}},
    {"lf_alone_stays_in_the_line", "a\nb\nc\n", {"a\nb\nc\n"}},
    {"lf_only_file_with_header_is_dropped", "#EXTM3U\na.mp3\n", {}},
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
    {"utf8_bom_before_header_is_an_entry", "\xEF\xBB\xBF#EXTM3U\r\nx", {"\xEF\xBB\xBF#EXTM3U", "x"}},
    {"high_bytes_unchanged", "\xE9t\xE9\xFF\x80\r\n", {"\xE9t\xE9\xFF\x80"}},
    {"nul_cuts_the_entry", "ab\0cd\r\n"s, {"ab"}},
    {"nul_first_gives_an_empty_entry", "\0#x\r\n"s, {""}},
    {"hash_before_nul_is_dropped", "#\0x\r\n"s, {}},
    {"nul_then_ctrl_z", "a\0b\x1a"
                        "c"s,
     {"a"}},
    {"long_line_kept_whole", kLong + "\r\n" + kLong, {kLong, kLong}},
    {"worked_example", kExample, kExampleEntries},
};

// 0 is the default block size; the small ones put every line end, CR LF
// pair and byte 26 of the table onto a block boundary somewhere.
const std::size_t kBlockSizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 13, 64};

class ReadingRules : public testing::TestWithParam<std::tuple<ReadCase, std::size_t>> {};

TEST_P(ReadingRules, LoadsTheExpectedEntries)
{
    const auto& [c, blockSize] = GetParam();
    TempFolder folder;
    const std::string file = folder / "list.m3u";
    WriteBytes(file, c.bytes);
    BlockSize size(blockSize);

    Playlist playlist;
    playlist.Add("old");
    playlist.SetItemIndex(0);
    LoadPlaylist(playlist, file);

    EXPECT_EQ(EntriesOf(playlist), c.entries);
    EXPECT_EQ(playlist.ItemIndex(), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadingRules, testing::Combine(testing::ValuesIn(kReadCases), testing::ValuesIn(kBlockSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_block" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ----------------------------------------------------------------- saving

struct SaveCase {
    const char* name;
    Entries entries;
    std::string bytes;
};

const SaveCase kSaveCases[] = {
    {"empty_playlist_gives_zero_bytes", {}, ""},
    {"one_entry", {"a.mp3"}, "a.mp3\r\n"},
    {"empty_and_hash_entries_written_as_they_are", {"", "#x", "a"}, "\r\n#x\r\na\r\n"},
    {"lf_and_ctrl_z_inside_entries_unchanged", {"a\nb", "c\x1a"}, "a\nb\r\nc\x1a\r\n"},
    {"long_entry_kept_whole", {kLong}, kLong + "\r\n"},
    {"worked_example", kExampleEntries,
     "D:\\Music\\One.mp3\r\n   \r\n  #Two.mp3\r\nThree.wav\nFour.wav\r\nFive.mp3\r\n"},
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
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"list.m3u"});
}

INSTANTIATE_TEST_SUITE_P(Table, SavingRules, testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkedExample, LoadsFiveEntriesAndSavesThemIn65Bytes)
{
    TempFolder folder;
    WriteBytes(folder / "in.m3u", kExample);
    Playlist playlist;
    LoadPlaylist(playlist, folder / "in.m3u");
    ASSERT_EQ(playlist.Count(), 5);
    SavePlaylist(playlist, folder / "out.m3u");
    EXPECT_EQ(ReadBytes(folder / "out.m3u").size(), 65u);

    // What loading dropped stays dropped; the rest comes back byte for byte.
    Playlist again;
    LoadPlaylist(again, folder / "out.m3u");
    EXPECT_EQ(EntriesOf(again), kExampleEntries);
}

}  // namespace
}  // namespace tovrane
