/*
 * Checks what the playlist commands do to the entries and the selection, mostly from a table of
 * expected outcomes. Adapters give the commands one common signature, so a single checker can run
 * a command on a fresh Playlist put in a given start state and compare the result with a short
 * text cell. A parameterized test walks a table row across the start states. The remaining tests
 * cover what the table cannot express: a list of one entry, commands run in sequence, unusual
 * texts, and the order of observer calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "playlist/Commands.h"
#include "playlist/Failure.h"

namespace tovrane {
namespace {

TEST(Commands, InsertTextAtMiddleSelectsNewEntry)
{
    Playlist p;
    p.Add("A");
    p.Add("B");
    p.Add("C");
    p.SetItemIndex(1);
    // X goes in at the selected index 1 and pushes B to 2; the index stays 1 but now names X.
    InsertText(p, "X");
    ASSERT_EQ(p.Count(), 4);
    EXPECT_EQ(p.Strings(1), "X");
    EXPECT_EQ(p.Strings(2), "B");
    EXPECT_EQ(p.ItemIndex(), 1);
}

TEST(Commands, SelectItemWithoutSelectionFails)
{
    Playlist p;
    try {
        SelectItem(p);
        // Reached only when nothing is thrown; without it a SelectItem that succeeded would pass
        // unnoticed.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(), "List index out of bounds (-1)");
    }
}

}  // namespace
}  // namespace tovrane

// ---------------------------------------------------------------------------
// The outcome of every command on the entries A B C, cell by cell: each cell
// is "entries; selected entry" ("empty" for no entries, "none" for no
// selection), "returns T" or "fails, index N". X is the command's argument.

namespace tovrane {
namespace {

using Command = std::function<std::string(Playlist&)>;

// Fixes the argument to "X" and returns an empty string, since these commands return nothing. The
// function pointer is captured by value, so the Command stays usable after this call returns.
Command Taking(void (*command)(Playlist&, std::string_view))
{
    return [command](Playlist& p) { command(p, "X"); return std::string(); };
}

Command Plain(void (*command)(Playlist&))
{
    return [command](Playlist& p) { command(p); return std::string(); };
}

// `selected` is an index into `entries`, or -1 for no selection.
struct StartState {
    const char* name;
    std::vector<std::string> entries;
    int selected;
};

// The order here gives the cells of a CommandRow their meaning: a state added or moved needs the
// same change in the rows of kOutcomes.
const StartState kStartStates[] = {
    {"empty", {}, -1},
    {"no selection", {"A", "B", "C"}, -1},
    {"A selected", {"A", "B", "C"}, 0},
    {"B selected", {"A", "B", "C"}, 1},
    {"C selected", {"A", "B", "C"}, 2},
};

struct CommandRow {
    const char* name;
    Command run;
    std::vector<std::string> cells;  // one per start state, in kStartStates order
};

// Splits at spaces and drops empty pieces: "A B" gives A from 0 to 1, then B from 2 to the end,
// where a failed find is clamped to the size and ends the loop. An entry that holds a space
// therefore cannot be written in a cell.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

std::vector<std::string> EntriesOf(const Playlist& p)
{
    std::vector<std::string> entries;
    for (int i = 0; i < p.Count(); ++i)
        entries.push_back(p.Strings(i));
    return entries;
}

// Runs `command` on a Playlist in `start` and checks the outcome against `cell`.
void ExpectOutcome(const Command& command, const StartState& start, const std::string& cell)
{
    SCOPED_TRACE(std::string("from ") + start.name + ", expected " + cell);
    Playlist p;
    for (const std::string& entry : start.entries)
        p.Add(entry);
    // Set after the entries are in, so that the index names an existing entry.
    p.SetItemIndex(start.selected);

    std::string returned;
    std::string failure;
    // Only a Failure is caught; another exception leaves the helper and fails the test.
    try {
        returned = command(p);
    } catch (const Failure& caught) {
        failure = caught.Message();
    }

    const std::string failsPrefix = "fails, index ";
    const std::string returnsPrefix = "returns ";
    // rfind from position 0 can match only at the start, so this is a prefix test. "fails, index
    // -1" expects the message to end in "(-1)", and a failed command must leave entries and
    // selection as they were.
    if (cell.rfind(failsPrefix, 0) == 0) {
        EXPECT_EQ(failure, "List index out of bounds (" + cell.substr(failsPrefix.size()) + ")");
        EXPECT_EQ(EntriesOf(p), start.entries);
        EXPECT_EQ(p.ItemIndex(), start.selected);
        return;
    }
    // The other cells expect success. A failed ASSERT leaves only this function, so the caller
    // still goes on to its next cell.
    ASSERT_EQ(failure, "");
    if (cell.rfind(returnsPrefix, 0) == 0) {
        EXPECT_EQ(returned, cell.substr(returnsPrefix.size()));
        EXPECT_EQ(EntriesOf(p), start.entries);
        EXPECT_EQ(p.ItemIndex(), start.selected);
        return;
    }

    const std::size_t semicolon = cell.find("; ");
    ASSERT_NE(semicolon, std::string::npos) << "malformed cell";
    const std::string entries = cell.substr(0, semicolon);
    const std::string selected = cell.substr(semicolon + 2);
    // "empty" is a keyword here; Words would turn it into one entry of that name.
    const std::vector<std::string> expected = entries == "empty" ? std::vector<std::string>{} : Words(entries);
    // Must hold before the selection is checked, because the position below is worked out from the
    // expected entries.
    ASSERT_EQ(EntriesOf(p), expected);
    if (selected == "none") {
        EXPECT_EQ(p.ItemIndex(), -1);
    } else {
        // The cell names the selection by its text, so that text must occur exactly once to give
        // one index: "A X B C; X" gives 1.
        ASSERT_EQ(std::count(expected.begin(), expected.end(), selected), 1) << "malformed cell";
        const auto position = std::find(expected.begin(), expected.end(), selected) - expected.begin();
        EXPECT_EQ(p.ItemIndex(), position);
    }
}

// OnASingleSelectedEntry picks rows by index, so reordering them means changing it too. RemoveFile
// shows the selection stepping back by one: from B (1) to A (0), and from A (0) to none (-1).
const CommandRow kOutcomes[] = {
    {"AddFile", Taking(AddFile), {"X; none", "A B C X; none", "A B C X; A", "A B C X; B", "A B C X; C"}},
    {"AddText", Taking(AddText), {"X; none", "A B C X; none", "A B C X; A", "A B C X; B", "A B C X; C"}},
    {"InsertFile", Taking(InsertFile), {"X; none", "A B C X; none", "X A B C; X", "A X B C; X", "A B X C; X"}},
    {"InsertText", Taking(InsertText), {"X; none", "A B C X; none", "X A B C; X", "A X B C; X", "A B X C; X"}},
    {"RemoveFile", Plain(RemoveFile), {"empty; none", "A B C; none", "B C; none", "A C; A", "A B; B"}},
    {"ChangeItem", Taking(ChangeItem), {"empty; none", "A B C; none", "X B C; X", "A X C; X", "A B X; X"}},
    {"MoveUp", Plain(MoveUp), {"empty; none", "A B C; none", "A B C; A", "B A C; B", "A C B; C"}},
    {"MoveDown", Plain(MoveDown), {"empty; none", "A B C; none", "B A C; A", "A C B; B", "A B C; C"}},
    {"ClearAll", Plain(ClearAll), {"empty; none", "empty; none", "empty; none", "empty; none", "empty; none"}},
    {"SelectItem", [](Playlist& p) { return SelectItem(p); },
     {"fails, index -1", "fails, index -1", "returns A", "returns B", "returns C"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in CommandRow's namespace;
// it makes a failure show the command's name as the parameter.
void PrintTo(const CommandRow& row, std::ostream* out)
{
    *out << row.name;
}

class CommandOutcome : public ::testing::TestWithParam<CommandRow> {};

TEST_P(CommandOutcome, OnABCFromEveryStartState)
{
    const CommandRow& row = GetParam();
    // Checked before the loop, which indexes both lists: a short row would silently skip states,
    // and a long one would read past kStartStates.
    ASSERT_EQ(row.cells.size(), std::size(kStartStates));
    for (std::size_t state = 0; state < row.cells.size(); ++state)
        ExpectOutcome(row.run, kStartStates[state], row.cells[state]);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, CommandOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Commands, OnASingleSelectedEntry)
{
    // The one entry is both first and last, so both moves must leave it in place.
    const StartState single{"A alone, selected", {"A"}, 0};
    const std::pair<CommandRow, std::string> cases[] = {
        {kOutcomes[4], "empty; none"},  // RemoveFile
        {kOutcomes[6], "A; A"},         // MoveUp
        {kOutcomes[7], "A; A"},         // MoveDown
        {kOutcomes[2], "X A; X"},       // InsertFile
        {kOutcomes[3], "X A; X"},       // InsertText
    };
    for (const auto& [row, cell] : cases) {
        // ExpectOutcome's own trace gives only the start state and the cell, so the command is
        // named here.
        SCOPED_TRACE(row.name);
        ExpectOutcome(row.run, single, cell);
    }
}

TEST(Commands, TwoMoveDownFromTheFirstEntry)
{
    Playlist p;
    for (const char* text : {"A", "B", "C"})
        p.Add(text);
    p.SetItemIndex(0);
    // The selection has to follow the moved entry: A B C becomes B A C with index 1, then B C A
    // with index 2. Had it stayed at 0, the second call would move B and restore A B C.
    MoveDown(p);
    MoveDown(p);
    EXPECT_EQ(EntriesOf(p), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(p.ItemIndex(), 2);
}

TEST(Commands, AfterRemovingTheFirstEntryTheSelectionCommandsDoNothing)
{
    Playlist p;
    for (const char* text : {"A", "B", "C"})
        p.Add(text);
    p.SetItemIndex(0);
    RemoveFile(p);
    // The calls below test the case of no selection, so they mean nothing unless this holds.
    ASSERT_EQ(p.ItemIndex(), -1);
    RemoveFile(p);
    ChangeItem(p, "X");
    MoveUp(p);
    MoveDown(p);
    EXPECT_EQ(EntriesOf(p), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(p.ItemIndex(), -1);
}

TEST(Commands, TextsAreTakenAsGiven)
{
    Playlist p;
    // An empty text still makes an entry, which the first ChangeItem then replaces; the repeated
    // path must stay as two entries.
    AddText(p, "");
    AddFile(p, "/music/a.mp3");
    AddFile(p, "/music/a.mp3");
    p.SetItemIndex(0);
    ChangeItem(p, "  spaced  ");
    EXPECT_EQ(EntriesOf(p), (std::vector<std::string>{"  spaced  ", "/music/a.mp3", "/music/a.mp3"}));
    ChangeItem(p, "");
    EXPECT_EQ(p.Strings(0), "");
}

// A move is one row update and one selection change for the view.
TEST(Commands, MoveAnnouncesOneUpdateAndTheNewSelection)
{
    // Logs calls as text in one list, so the comparison covers their order and arguments, and an
    // unexpected insert, remove or reset shows up as an extra event.
    struct Log : PlaylistObserver {
        void BeforeInsert(int) noexcept override { events.push_back("BeforeInsert"); }
        void AfterInsert(int) noexcept override { events.push_back("AfterInsert"); }
        void BeforeRemove(int) noexcept override { events.push_back("BeforeRemove"); }
        void AfterRemove(int) noexcept override { events.push_back("AfterRemove"); }
        void RowsChanged(int first, int last) noexcept override
        {
            events.push_back("RowsChanged " + std::to_string(first) + " " + std::to_string(last));
        }
        void BeforeReset() noexcept override { events.push_back("BeforeReset"); }
        void AfterReset() noexcept override { events.push_back("AfterReset"); }
        void SelectionChanged(int previous, int current) noexcept override
        {
            events.push_back("SelectionChanged " + std::to_string(previous) + " " + std::to_string(current));
        }
        std::vector<std::string> events;
    } log;
    Playlist p;
    for (const char* text : {"A", "B", "C"})
        p.Add(text);
    p.SetItemIndex(1);
    // Attached only now, so that the setup's adds and selection are not logged.
    p.SetObserver(&log);
    MoveDown(p);
    MoveUp(p);
    MoveUp(p);
    MoveUp(p);  // first entry: nothing
    p.SetObserver(nullptr);
    // The row range runs from the lower index to the higher whichever way the entry moves, and
    // comes before the selection change: 1 to 2, back to 1, then to 0.
    EXPECT_EQ(log.events, (std::vector<std::string>{"RowsChanged 1 2", "SelectionChanged 1 2", "RowsChanged 1 2",
                                                    "SelectionChanged 2 1", "RowsChanged 0 1",
                                                    "SelectionChanged 1 0"}));
}

}  // namespace
}  // namespace tovrane
