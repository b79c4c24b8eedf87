/*
 * Drives a Playlist while a PlaylistModel watches it and compares the signals, row contents,
 * search results and fatal stops with tables of expected values. Run turns a short text into one
 * Playlist call or command, Announcements logs the signals that follow, and VerifyRows then
 * compares the model with the list. A Playlist is declared before the model that watches it, so
 * the model is destroyed first and never outlives its list. The search tests take their expected
 * rows from Qt's base-class match, called past the model's override. Misuse of the observer calls
 * ends the process, so StopOf makes those calls in a forked child and hands back the outcome as
 * text.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "playlist/Commands.h"
#include "playlist/Failure.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistFile.h"
#include "playlist/PlaylistObserver.h"
#include "ui/base/EntryText.h"
#include "ui/widgets/PlaylistModel.h"

using namespace tovrane;

namespace {

// Entries A, B, C; B carries bytes that only the display conversion shows.
const std::string kEntries[] = {"A", "B\xE9\nb", "C"};
// Three bytes but two characters, X and an e with acute accent in valid UTF-8. The operations that
// need a text take this one, so the operation strings carry only a name and numbers.
const std::string kText = "X\xC3\xA9";

// Runs one operation written as "Name arg arg", e.g. "Exchange 2 0".
void Run(Playlist& playlist, const QString& operation)
{
    // Single spaces separate the words, so neither names nor arguments may contain one. "Exchange
    // 2 0" becomes three words and calls Exchange(2, 0).
    const QStringList words = operation.split(u' ');
    const QString& name = words[0];
    // The word must exist, because operator[] does not check for a missing argument. A word that
    // is not a number converts to 0, so a typing error in a table row would act on row 0 instead
    // of being reported.
    auto arg = [&words](int i) { return words[i].toInt(); };
    // The chain ends in QFAIL, which marks the running test as failed but returns from Run alone;
    // the caller carries on with its comparisons. A Failure thrown by an operation is not caught
    // here and reaches the caller.
    if (name == u"Add") playlist.Add(kText);
    else if (name == u"Insert") playlist.Insert(arg(1), kText);
    else if (name == u"SetStrings") playlist.SetStrings(arg(1), kText);
    else if (name == u"Delete") playlist.Delete(arg(1));
    else if (name == u"Exchange") playlist.Exchange(arg(1), arg(2));
    else if (name == u"Clear") playlist.Clear();
    else if (name == u"SetItemIndex") playlist.SetItemIndex(arg(1));
    else if (name == u"AddFile") AddFile(playlist, kText);
    else if (name == u"InsertFile") InsertFile(playlist, kText);
    else if (name == u"RemoveFile") RemoveFile(playlist);
    else if (name == u"ChangeItem") ChangeItem(playlist, kText);
    else if (name == u"AddText") AddText(playlist, kText);
    else if (name == u"InsertText") InsertText(playlist, kText);
    else if (name == u"MoveUp") MoveUp(playlist);
    else if (name == u"MoveDown") MoveDown(playlist);
    else if (name == u"ClearAll") ClearAll(playlist);
    else if (name == u"SelectItem") (void)SelectItem(playlist);
    else QFAIL(qPrintable("unknown operation " + operation));
}

// Writes down, in order, what the model announced once each change was done.
// The begin* halves are checked by QAbstractItemModelTester.
class Announcements : public QObject {
public:
    // Passing this as the context ends the connections when the log object is destroyed, so no
    // lambda can write to a dead log. Signals sent before construction are not recorded, which
    // lets a test fill the list first and log just the operation under test.
    explicit Announcements(PlaylistModel& model)
    {
        // Writes one row as "1" and several as "0-2", the notation used in the expected lists.
        auto range = [](int first, int last) {
            return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
        };
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this, range](const QModelIndex&, int first, int last) { log << "inserted " + range(first, last); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this, range](const QModelIndex&, int first, int last) { log << "removed " + range(first, last); });
        // Roles and columns are left out of the log; the span of rows is what the tables compare.
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this, range](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    log << "changed " + range(topLeft.row(), bottomRight.row());
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { log << "reset"; });
        // No expected list contains "moved" or "layout". They are logged so that a model that
        // began to answer an operation with either signal would fail the comparison instead of
        // passing unnoticed.
        connect(&model, &QAbstractItemModel::rowsMoved, this, [this] { log << "moved"; });
        connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { log << "layout"; });
        // The selection goes into the same log as the row signals, so the tables also fix their
        // relative order: "inserted 0" has to come before "index 2".
        connect(&model, &PlaylistModel::ItemIndexChanged, this,
                [this](int current) { log << "index " + QString::number(current); });
    }
    // Compared as a whole with the expected list, so an extra, missing or reordered signal fails
    // the test.
    QStringList log;
};

// The model shows exactly the Playlist, row for row.
void VerifyRows(const PlaylistModel& model, const Playlist& playlist)
{
    // A mismatch returns from VerifyRows here, before the loop asks the model for rows it may not
    // have. The calling test still runs on, though it is already marked as failed.
    QCOMPARE(model.rowCount(), playlist.Count());
    for (int row = 0; row < playlist.Count(); ++row) {
        const QModelIndex index = model.index(row);
        // The expected text is converted afresh from the entry's raw bytes, so B, with its lone E9
        // byte and line feed, also checks that the model applies the display conversion.
        QCOMPARE(model.data(index).toString(), EntryToDisplay(playlist.View(row)));
        QCOMPARE(model.data(index, Qt::AccessibleTextRole).toString(), EntryToAccessibleText(playlist.View(row)));
        QCOMPARE(model.flags(index), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
    }
    // One past the last row, index() yields an invalid index, and data() must answer that with an
    // invalid QVariant. For an empty list this is index(0), so the check has a meaning there too.
    QVERIFY(!model.data(model.index(playlist.Count())).isValid());
}

// Makes `calls` ("Name arg arg", separated by ";") to the observer side of a
// model over A B C, as a Playlist would, in a forked child: a call that
// stops the program must not end the test. Returns what the child printed
// when it stopped with SIGABRT, "(went on)" when every call returned.
QString StopOf(const QString& calls)
{
    // channel[0] is the end the parent reads, channel[1] the end the child writes.
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("(no pipe)");
    // The child gets a copy of the test's memory, including output not yet written. It leaves
    // through _exit, which skips exit handlers and stdio flushing, so that the runner's pending
    // output is not printed twice.
    const pid_t pid = ::fork();
    // The child's stdout and stderr are both led into the pipe. The original descriptors are
    // closed after the copying, so the pipe's write side closes completely when the child ends.
    if (pid == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::dup2(channel[1], STDERR_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        // Qt's own way of stopping, not the test runner's report and its
        // stack trace from a debugger.
        qInstallMessageHandler(nullptr);
        // Restores the default action, so that abort() ends the child with SIGABRT itself. That
        // signal is what the parent looks for in the wait status.
        std::signal(SIGABRT, SIG_DFL);
        Playlist playlist;
        for (const std::string& entry : kEntries)
            playlist.Add(entry);
        // No QAbstractItemModelTester is attached here, so its fatal reports cannot be mistaken
        // for the model's own. The three entries were added beforehand, so the model starts with 3
        // rows and no change pending.
        PlaylistModel model(playlist);
        // The model is a PlaylistObserver privately; a C cast reaches the
        // base all the same.
        PlaylistObserver& observer = (PlaylistObserver&)model;
        // The calls run in order on one model, so a pending begin carries over to the next call.
        // The Playlist itself is not touched by them and keeps its three entries.
        for (const QString& call : calls.split(u';')) {
            const QStringList words = call.split(u' ');
            // value() gives an empty string for a missing word, which converts to 0, so the
            // argument-free BeforeReset and AfterReset can share this parsing. An unknown name
            // exits with code 3, which the parent reports as neither a stop nor "(went on)".
            auto arg = [&words](int i) { return words.value(i).toInt(); };
            if (words[0] == u"BeforeInsert") observer.BeforeInsert(arg(1));
            else if (words[0] == u"AfterInsert") observer.AfterInsert(arg(1));
            else if (words[0] == u"BeforeRemove") observer.BeforeRemove(arg(1));
            else if (words[0] == u"AfterRemove") observer.AfterRemove(arg(1));
            else if (words[0] == u"RowsChanged") observer.RowsChanged(arg(1), arg(2));
            else if (words[0] == u"BeforeReset") observer.BeforeReset();
            else if (words[0] == u"AfterReset") observer.AfterReset();
            else ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent has closed its own write end by now; otherwise read() would never report the end
    // of the data. Reading to the end also comes before waitpid, since a child blocked on a full
    // pipe would never exit.
    QByteArray printed;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, n);
    ::close(channel[0]);
    // When fork failed, pid is negative: no process holds the write end any more, the read loop
    // ends at once, and the result is "(no child)". A successful waitpid also reaps the child, so
    // no zombie is left behind.
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return QStringLiteral("(no child)");
    // Only SIGABRT counts as the expected stop. A crash by another signal falls through to the
    // last return and cannot pass as a message from the model.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
        return QString::fromUtf8(printed);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return QStringLiteral("(went on)");
    // The number is the raw wait status, not the exit code: on Linux, _exit(3) shows up as 768,
    // that is 3 times 256.
    return QStringLiteral("(ended with status %1: %2)").arg(status).arg(QString::fromUtf8(printed));
}

}  // namespace

// Qt Test runs the private slots as tests. A slot named like another plus _data runs first and
// supplies its table, so the two names must be changed together, and each QFETCH must repeat a
// column's name and type.
class TestModel : public QObject {
    Q_OBJECT
private slots:
    // Each row starts from A B C (or an empty list) with a selection, runs one
    // operation through a tested model, and lists what it announced.
    void changes_data()
    {
        // The order of the columns is the order in which the row helper streams its values.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("announced");
        // Qt Test requires each streamed value to have its column's type, so the operation is
        // converted to QString here while the table can stay with plain literals.
        auto row = [](const char* name, int count, int selected, const char* operation, bool fails,
                      QStringList announced) {
            QTest::newRow(name) << count << selected << QString::fromLatin1(operation) << fails << announced;
        };

        // The Playlist's own operations.
        row("add_keeps_selection", 3, 1, "Add", false, {"inserted 3"});
        // The selection follows its entry, not its number: with B selected at row 1, an insert at
        // 0 pushes B to row 2, and that is announced after the insertion.
        row("insert_top_moves_selection", 3, 1, "Insert 0", false, {"inserted 0", "index 2"});
        row("insert_at_selection_moves_it", 3, 1, "Insert 1", false, {"inserted 1", "index 2"});
        row("insert_after_selection", 3, 1, "Insert 2", false, {"inserted 2"});
        // Row -1 means append, so it gives the same announcement as inserting at Count(), while -2
        // and Count() + 1 fail without announcing anything.
        row("insert_minus_one_appends", 3, 2, "Insert -1", false, {"inserted 3"});
        row("insert_at_count_appends", 3, -1, "Insert 3", false, {"inserted 3"});
        row("insert_into_empty", 0, -1, "Insert 0", false, {"inserted 0"});
        row("insert_past_count_fails", 3, 1, "Insert 4", true, {});
        row("insert_below_minus_one_fails", 3, 1, "Insert -2", true, {});
        row("set_strings", 3, 1, "SetStrings 1", false, {"changed 1"});
        row("set_strings_at_count_fails", 3, 1, "SetStrings 3", true, {});
        // Deleting the selected entry leaves nothing selected; no neighbour takes over. Deleting
        // an earlier one shifts the selection down, here from 2 to 1.
        row("delete_selected", 3, 1, "Delete 1", false, {"removed 1", "index -1"});
        row("delete_before_selection", 3, 2, "Delete 0", false, {"removed 0", "index 1"});
        row("delete_after_selection", 3, 0, "Delete 2", false, {"removed 2"});
        // Out-of-range deletion is silently ignored, unlike Insert, SetStrings and Exchange, which
        // throw Failure for a bad row.
        row("delete_at_count_ignored", 3, 1, "Delete 3", false, {});
        row("delete_minus_one_ignored", 3, 1, "Delete -1", false, {});
        row("delete_from_empty_ignored", 0, -1, "Delete 0", false, {});
        // The range is announced in ascending order although the arguments are given as 2 and 0,
        // and it spans row 1, which did not change.
        row("exchange_is_one_change", 3, -1, "Exchange 2 0", false, {"changed 0-2"});
        // Row 1 is selected and exchanged, yet no index is announced: Exchange leaves the selected
        // number alone. Moving the selection along is left to MoveUp and MoveDown.
        row("exchange_neighbours", 3, 1, "Exchange 1 2", false, {"changed 1-2"});
        row("exchange_first_out_of_range_fails", 3, 1, "Exchange 3 0", true, {});
        row("exchange_second_out_of_range_fails", 3, 1, "Exchange 0 -1", true, {});
        // The selection is announced after the reset, when the view already sees the empty list,
        // and only if there was one to lose.
        row("clear_with_selection", 3, 1, "Clear", false, {"reset", "index -1"});
        row("clear_without_selection", 3, -1, "Clear", false, {"reset"});
        row("select", 3, -1, "SetItemIndex 2", false, {"index 2"});
        row("select_none", 3, 1, "SetItemIndex -1", false, {"index -1"});
        row("select_same_is_silent", 3, 1, "SetItemIndex 1", false, {});

        // The ten commands, on A B C with nothing, the first, the middle or
        // the last entry selected, and on an empty list.
        for (const char* command : {"AddFile", "AddText"}) {
            // AddFile and AddText append whatever is selected and leave the selection as it is, so
            // one expected list serves all four selections.
            row(qPrintable(QStringLiteral("%1_empty").arg(command)), 0, -1, command, false, {"inserted 0"});
            for (int selected : {-1, 0, 1, 2})
                row(qPrintable(QStringLiteral("%1_selected_%2").arg(command).arg(selected)), 3, selected, command,
                    false, {"inserted 3"});
        }
        for (const char* command : {"InsertFile", "InsertText"}) {
            const QString name = QString::fromLatin1(command);
            row(qPrintable(name + "_empty"), 0, -1, command, false, {"inserted 0"});
            row(qPrintable(name + "_none_selected_appends"), 3, -1, command, false, {"inserted 3"});
            // Two index signals are expected: the insertion first pushes the selected entry from 0
            // to 1, then the command selects the new entry at 0. With nothing selected, the entry
            // is appended and no index is announced.
            row(qPrintable(name + "_first_selected"), 3, 0, command, false, {"inserted 0", "index 1", "index 0"});
            row(qPrintable(name + "_middle_selected"), 3, 1, command, false, {"inserted 1", "index 2", "index 1"});
            row(qPrintable(name + "_last_selected"), 3, 2, command, false, {"inserted 2", "index 3", "index 2"});
        }
        row("RemoveFile_empty", 0, -1, "RemoveFile", false, {});
        row("RemoveFile_none_selected", 3, -1, "RemoveFile", false, {});
        // Removal clears the selection, then the command selects the row before the removed one.
        // For row 0 that would be -1, which is already current, so no second index signal follows.
        row("RemoveFile_first_selected", 3, 0, "RemoveFile", false, {"removed 0", "index -1"});
        // From row 1 the selection goes to -1 and then to 0, both announced.
        row("RemoveFile_middle_selected", 3, 1, "RemoveFile", false, {"removed 1", "index -1", "index 0"});
        row("RemoveFile_last_selected", 3, 2, "RemoveFile", false, {"removed 2", "index -1", "index 1"});
        row("ChangeItem_empty", 0, -1, "ChangeItem", false, {});
        row("ChangeItem_none_selected", 3, -1, "ChangeItem", false, {});
        row("ChangeItem_first_selected", 3, 0, "ChangeItem", false, {"changed 0"});
        row("ChangeItem_last_selected", 3, 2, "ChangeItem", false, {"changed 2"});
        row("MoveUp_empty", 0, -1, "MoveUp", false, {});
        row("MoveUp_none_selected", 3, -1, "MoveUp", false, {});
        row("MoveUp_first_selected", 3, 0, "MoveUp", false, {});
        // The exchange comes first and the selection follows the moved entry, so the view sees the
        // new texts before the new index. At the top row, as with no selection, the command does
        // nothing.
        row("MoveUp_middle_selected", 3, 1, "MoveUp", false, {"changed 0-1", "index 0"});
        row("MoveUp_last_selected", 3, 2, "MoveUp", false, {"changed 1-2", "index 1"});
        row("MoveDown_empty", 0, -1, "MoveDown", false, {});
        row("MoveDown_none_selected", 3, -1, "MoveDown", false, {});
        row("MoveDown_first_selected", 3, 0, "MoveDown", false, {"changed 0-1", "index 1"});
        row("MoveDown_middle_selected", 3, 1, "MoveDown", false, {"changed 1-2", "index 2"});
        // The last row has no lower neighbour, so MoveDown is silent there, the mirror image of
        // MoveUp on row 0.
        row("MoveDown_last_selected", 3, 2, "MoveDown", false, {});
        row("ClearAll_none_selected", 3, -1, "ClearAll", false, {"reset"});
        row("ClearAll_middle_selected", 3, 1, "ClearAll", false, {"reset", "index -1"});
        // SelectItem needs a selection and throws without one; with one it announces nothing,
        // since it changes neither rows nor selection.
        row("SelectItem_empty_fails", 0, -1, "SelectItem", true, {});
        row("SelectItem_none_selected_fails", 3, -1, "SelectItem", true, {});
        row("SelectItem_last_selected", 3, 2, "SelectItem", false, {});
    }
    void changes()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(QString, operation);
        QFETCH(bool, fails);
        QFETCH(QStringList, announced);

        Playlist playlist;
        PlaylistModel model(playlist);
        // Attached while the list is still empty, so the filling below is checked as well. In
        // Fatal mode a broken signal sequence stops the program at that point instead of adding a
        // failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (int i = 0; i < count; ++i)
            playlist.Add(kEntries[i]);
        // Done before Announcements exists, so the starting selection does not show up in the log.
        playlist.SetItemIndex(selected);
        VerifyRows(model, playlist);

        Announcements announcements(model);
        bool failed = false;
        try {
            // Failure is the only exception caught. A failing operation must announce nothing, and
            // the last VerifyRows shows that model and list still agree after it.
            Run(playlist, operation);
        } catch (const Failure&) {
            failed = true;
        }
        QCOMPARE(failed, fails);
        QCOMPARE(announcements.log, announced);
        VerifyRows(model, playlist);
    }

    // Loading fills the list inside a BulkChange: the view hears one reset,
    // never a row at a time, also when nested or cut short by a failure.
    void bulkChange_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("failure");
        QTest::newRow("load") << 1 << false;
        QTest::newRow("nested") << 2 << false;
        QTest::newRow("cut_short_by_failure") << 1 << true;
    }
    void bulkChange()
    {
        QFETCH(int, depth);
        QFETCH(bool, failure);

        Playlist playlist;
        PlaylistModel model(playlist);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (const std::string& entry : kEntries)
            playlist.Add(entry);
        playlist.SetItemIndex(1);

        // Separate spies on both halves of the signals show that no insertion was even begun, and
        // that the reset began and ended exactly once.
        QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy aboutToInsert(&model, &QAbstractItemModel::rowsAboutToBeInserted);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy itemIndex(&model, &PlaylistModel::ItemIndexChanged);
        constexpr int kAdded = 5000;
        try {
            // Leaving the try block destroys the scopes, normally or while a Failure unwinds, so
            // the counts after it are taken with the bulk change finished. With depth 2, the inner
            // scope's end must not cause a reset of its own.
            std::vector<std::unique_ptr<Playlist::BulkChange>> scopes;
            for (int i = 0; i < depth; ++i)
                scopes.push_back(std::make_unique<Playlist::BulkChange>(playlist));
            playlist.Clear();
            for (int i = 0; i < kAdded; ++i)
                playlist.Add("/music/" + std::to_string(i) + ".mp3");
            // Changes and exchanges are covered too: neither may reach the view as dataChanged
            // while a scope is open.
            playlist.SetStrings(0, kText);
            playlist.Exchange(0, 1);
            // After 5000 additions the largest accepted row is 5000, which appends. Row 5001
            // therefore throws, and the entries added before it stay in the list.
            if (failure)
                playlist.Insert(kAdded + 1, kText);
            // Still inside the scopes, so no reset may have been completed yet. The failing case
            // jumps over this check.
            QCOMPARE(reset.count(), 0);
        } catch (const Failure&) {
            QVERIFY(failure);
        }
        QCOMPARE(aboutToReset.count(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(aboutToInsert.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(changed.count(), 0);
        // Clear drops the selection from 1 to -1 and the additions do not set a new one, so a
        // single signal carrying -1 is expected.
        QCOMPARE(itemIndex.count(), 1);
        QCOMPARE(itemIndex.at(0).at(0).toInt(), -1);
        QCOMPARE(model.rowCount(), kAdded);
        VerifyRows(model, playlist);
    }

    // Loading a file is one reset for the view, also when the file is
    // missing (the list was emptied first).
    void loadIsOneReset_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("file_loaded") << true;
        QTest::newRow("file_missing") << false;
    }
    void loadIsOneReset()
    {
        QFETCH(bool, exists);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string name = dir.filePath("list.m3u").toStdString();
        // The file gets a header line and 1000 entries, yet 1000 rows are expected, so the header
        // must not become an entry and the line ends must be stripped.
        std::string text = "#EXTM3U\r\n";
        for (int i = 0; i < 1000; ++i)
            text += "/music/" + std::to_string(i) + ".mp3\r\n";
        // Binary mode keeps the CR LF pairs as written. The stream is a temporary, closed at the
        // end of the statement, so the file is complete before it is loaded.
        if (exists)
            std::ofstream(name, std::ios::binary) << text;

        Playlist playlist;
        PlaylistModel model(playlist);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (const std::string& entry : kEntries)
            playlist.Add(entry);
        playlist.SetItemIndex(2);
        Announcements announcements(model);
        try {
            LoadPlaylist(playlist, name);
        } catch (const Failure&) {
            QVERIFY(!exists);
        }
        // The same log is expected whether the file exists or not; the cases differ in the row
        // count, 1000 or 0. The selection at row 2 is lost either way.
        QCOMPARE(announcements.log, QStringList({"reset", "index -1"}));
        QCOMPARE(model.rowCount(), exists ? 1000 : 0);
        VerifyRows(model, playlist);
    }

    // The byte-wise search finds exactly what Qt's own search finds.
    void matchAgreesWithQt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("hits");
        QTest::addColumn<int>("flags");
        // A hit count of -1 in the table asks for all matches, and the wrap flag continues the
        // search from row 0 after the last row.
        const int wrap = Qt::MatchStartsWith | Qt::MatchWrap;
        const int cased = wrap | Qt::MatchCaseSensitive;
        QTest::newRow("letter_wraps") << "b" << 5 << 1 << wrap;
        QTest::newRow("letter_all_hits") << "b" << 0 << -1 << wrap;
        QTest::newRow("upper_case_insensitive") << "B" << 0 << -1 << wrap;
        QTest::newRow("upper_case_sensitive") << "B" << 0 << -1 << cased;
        QTest::newRow("kelvin_sign_folds_to_k") << "k" << 0 << -1 << wrap;
        QTest::newRow("long_s_folds_to_s") << "s" << 0 << -1 << wrap;
        QTest::newRow("kelvin_sign_case_sensitive") << "K" << 0 << -1 << cased;
        QTest::newRow("prefix_longer_than_entry") << "bee" << 0 << -1 << wrap;
        QTest::newRow("prefix_over_latin1_byte") << "caf" << 0 << -1 << wrap;
        // Starting at row 3 without wrapping, "a" finds the entry with the line feed at row 9 but
        // not "apple" at row 0.
        QTest::newRow("no_wrap") << "a" << 3 << -1 << int(Qt::MatchStartsWith);
        QTest::newRow("nothing_matches") << "q" << 2 << 1 << wrap;
        QTest::newRow("empty_text") << "" << 2 << 3 << wrap;
        // From row 1 the two hits are "Banana" and "b"; the search must stop there, though "beta",
        // "Bee" and "bread" would match as well.
        QTest::newRow("two_hits") << "b" << 1 << 2 << wrap;
        QTest::newRow("non_ascii_text") << QString::fromUtf8("caf\xC3\xA9") << 0 << -1 << wrap;
        QTest::newRow("contains_is_not_byte_wise") << "e" << 0 << -1 << int(Qt::MatchContains | Qt::MatchWrap);
    }
    void matchAgreesWithQt()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, hits);
        QFETCH(int, flags);
        Playlist playlist;
        PlaylistModel model(playlist);
        // Some literals are split in two because a hex escape takes in all hex digits that follow:
        // an "e" or "b" written directly behind it would become part of the number.
        for (const char* entry : {"apple", "Banana", "b", "\xE2\x84\xAA" "ey", "caf\xC3\xA9", "caf\xE9", "beta",
                                  "\xC5\xBF" "un", "sun", "a\nb", "Bee", "\x7F" "b", "bread"})
            playlist.Add(entry);
        const QModelIndex from = model.index(start);
        const auto matchFlags = Qt::MatchFlags(flags);
        // The qualified call bypasses the model's override and runs Qt's own search over data(),
        // which gives the reference. The lists are compared element by element, so the order of
        // the hits counts too.
        const QModelIndexList expected = model.QAbstractListModel::match(from, Qt::DisplayRole, text, hits, matchFlags);
        QCOMPARE(model.match(from, Qt::DisplayRole, text, hits, matchFlags), expected);
    }

    // Type-ahead reads only the entries' first bytes, yet finds, from every
    // row on, the row that Qt's own search of the shown texts finds for the
    // key's last character (as the list searched before, converting rows).
    void findStartingWithAgreesWithQt_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("firstFound");  // from row 0; proves the key finds something
        auto u = [](const char* utf8) { return QString::fromUtf8(utf8); };
        QTest::newRow("ascii_letter") << u("b") << 1;
        QTest::newRow("ascii_upper_finds_lower") << u("A") << 0;
        QTest::newRow("e_acute") << u("\xC3\xA9") << 2;
        QTest::newRow("E_acute_finds_e_acute") << u("\xC3\x89") << 2;
        QTest::newRow("u_diaeresis") << u("\xC3\xBC") << 4;
        QTest::newRow("U_diaeresis") << u("\xC3\x9C") << 4;
        // Row 6 starts with the sharp s itself and row 7 with its capital form; "ss" at row 8 is
        // no match, because one character is compared with one character.
        QTest::newRow("sharp_s_finds_capital_sharp_s_not_ss") << u("\xC3\x9F") << 6;
        QTest::newRow("capital_sharp_s") << u("\xE1\xBA\x9E") << 6;
        QTest::newRow("k_finds_kelvin_sign") << u("k") << 10;
        QTest::newRow("s_finds_long_s") << u("s") << 8;
        QTest::newRow("sigma_finds_final_sigma") << u("\xCF\x83") << 15;
        QTest::newRow("dotted_capital_i") << u("\xC4\xB0") << 20;
        // The entry at row 9 starts with the byte E9, which is not valid UTF-8 there. It is shown
        // as the single unit DCE9, so this key has to find it.
        QTest::newRow("escape_of_a_latin1_byte") << QString(QChar(0xDCE9)) << 9;
        // The line feed starting row 13 is shown as U+240A. Row 14 starts with that symbol as real
        // text and is found when the search begins there.
        QTest::newRow("symbol_of_a_line_feed") << QString(QChar(0x240A)) << 13;
        QTest::newRow("two_keys_search_by_the_last") << u("qb") << 1;
        QTest::newRow("nothing_starts_with_it") << u("q") << -1;
        QTest::newRow("digit") << u("7") << -1;
    }
    void findStartingWithAgreesWithQt()
    {
        QFETCH(QString, key);
        QFETCH(int, firstFound);
        Playlist playlist;
        PlaylistModel model(playlist);
        for (const char* entry :
             {"apple", "Banana", "\xC3\xA9t\xC3\xA9", "\xC3\x89" "cole", "\xC3\xBC" "ber", "\xC3\x9C" "bel",
              "\xC3\x9F" "e", "\xE1\xBA\x9E" "E", "ss", "\xE9t\xE9", "\xE2\x84\xAA" "ey", "\xC5\xBF" "un", "sun",
              "\nx", "\xE2\x90\x8A" "y", "\xCE\xA3", "\xCF\x82", "", "\xF0\x90\x90\x80", "e", "\xC4\xB0" "z",
              "i", "\xC4\xB1", "\xC3", "\xC3\xA9"})
            playlist.Add(entry);
        // A fixed row guards against both searches agreeing on finding nothing by mistake.
        QCOMPARE(model.FindStartingWith(0, key), firstFound);
        // The search includes its starting row and wraps: "b" is found at row 1 from rows 0 and 1,
        // and again at row 1 from row 2 onward, after passing the end.
        for (int from = 0; from < model.rowCount(); ++from) {
            const QModelIndexList expected = model.QAbstractListModel::match(
                model.index(from), Qt::DisplayRole, key.right(1), 1, Qt::MatchStartsWith | Qt::MatchWrap);
            QCOMPARE(model.FindStartingWith(from, key), expected.isEmpty() ? -1 : expected.first().row());
        }
    }

    // A key beyond the Basic Multilingual Plane is one character, found at
    // the start of an entry in either case (Qt's search would compare its
    // second half alone and find nothing).
    void findStartingWithWholeSupplementaryCharacter()
    {
        Playlist playlist;
        PlaylistModel model(playlist);
        for (const char* entry : {"a", "\xF0\x90\x90\xA8" "x", "\xF0\x90\x90\x80" "y"})
            playlist.Add(entry);
        // The key is the capital letter and row 1 starts with its small form, so case must be
        // folded on the whole code point, not on its two UTF-16 halves.
        QCOMPARE(model.FindStartingWith(0, QString::fromUtf8("\xF0\x90\x90\x80")), 1);
        QCOMPARE(model.FindStartingWith(2, QString::fromUtf8("\xF0\x90\x90\xA8")), 2);
        QCOMPARE(model.FindStartingWith(0, QString::fromUtf8("\xF0\x9F\x8E\xB5")), -1);
    }

    // A row of a long entry is built from its start only: short, and the
    // beginning of what the whole entry would show.
    void longEntryRow_data()
    {
        QTest::addColumn<QByteArray>("unit");  // repeated to fill the longest entry
        QTest::addColumn<int>("rowLength");    // UTF-16 units of the row
        constexpr int kBytes = int(PlaylistModel::kRowBytes);
        QTest::newRow("ascii") << QByteArray("/music/a.mp3 ") << kBytes;
        QTest::newRow("two_byte_utf8") << QByteArray("\xC3\xA9") << kBytes / 2;
        // The division rounds down because a character that would cross the limit is left out
        // whole. With a limit of 10 bytes, three characters of 3 bytes would fit and the tenth
        // byte would stay unused.
        QTest::newRow("three_byte_utf8_cut_before_the_limit") << QByteArray("\xE2\x82\xAC") << kBytes / 3;
        // Each character takes four bytes but two UTF-16 units, hence half the byte count. This
        // holds while kRowBytes leaves a remainder of 0 or 1 when divided by four; another limit
        // would need a different formula.
        QTest::newRow("four_byte_utf8") << QByteArray("\xF0\x9F\x8E\xB5") << kBytes / 2;
        QTest::newRow("latin1_bytes") << QByteArray("caf\xE9") << kBytes;
        QTest::newRow("line_feeds") << QByteArray("a\n") << kBytes;
    }
    void longEntryRow()
    {
        QFETCH(QByteArray, unit);
        QFETCH(int, rowLength);
        std::string entry;
        // Whole units are appended while the result stays within kLongestEntry, so the entry ends
        // on a unit boundary and no character is cut by the test itself.
        while (entry.size() + static_cast<std::size_t>(unit.size()) <= tovrane::kLongestEntry)
            entry.append(unit.constData(), static_cast<std::size_t>(unit.size()));
        Playlist playlist;
        PlaylistModel model(playlist);
        playlist.Add("short");
        playlist.Add(entry);
        // Both roles must be shortened to the same length, each a prefix of its own full
        // conversion.
        for (int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole)}) {
            const QString whole = role == Qt::DisplayRole ? EntryToDisplay(entry) : EntryToAccessibleText(entry);
            const QString row = model.data(model.index(1), role).toString();
            QCOMPARE(row.size(), rowLength);
            QVERIFY(whole.startsWith(row));
        }
        QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("short"));
    }

    // An index of another model names no row here, even where this model
    // has a row of that number.
    void indexOfAnotherModelIsNoRow()
    {
        Playlist mine;
        Playlist other;
        for (const std::string& entry : kEntries) {
            mine.Add(entry);
            other.Add("other " + entry);
        }
        PlaylistModel model(mine);
        PlaylistModel otherModel(other);
        // Row 1 exists in both models, so the row number alone cannot tell the index apart; only
        // the model recorded in the index can.
        const QModelIndex foreign = otherModel.index(1);
        QVERIFY(foreign.isValid());
        QVERIFY(!model.data(foreign).isValid());
        QVERIFY(!model.data(foreign, Qt::AccessibleTextRole).isValid());
        QCOMPARE(model.flags(foreign), Qt::NoItemFlags);
        QVERIFY(model.data(model.index(1)).isValid());
    }

    // A call that does not fit the rows as the model knows them stops this
    // build with a message naming it, where a user's build drops it unseen;
    // calls that fit go on. The model shows A B C: 3 rows.
    void callsThatDoNotFitStop_data()
    {
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("stop");  // the message, or "(went on)"
        const QString wentOn = QStringLiteral("(went on)");
        // Inserting at 3 is an append and therefore fits, while the last removable row is 2. Each
        // begin is closed by its own end before the next one starts.
        QTest::newRow("calls_in_order") << "BeforeInsert 3;AfterInsert 3;BeforeRemove 2;AfterRemove 2;"
                                           "RowsChanged 0 2;BeforeReset;AfterReset"
                                        << wentOn;
        // The message gives a first and a last row; calls with one row repeat it, and the reset
        // calls, which have none, show -1 for both.
        QTest::newRow("end_without_begin") << "AfterInsert 1"
                                           << "AfterInsert(1, 1) does not fit: nothing pending, 3 rows";
        QTest::newRow("end_of_another_begin") << "BeforeInsert 1;AfterRemove 1"
                                              << "AfterRemove(1, 1) does not fit: an insert pending, 3 rows";
        QTest::newRow("insert_end_after_a_removal") << "BeforeRemove 1;AfterInsert 1"
                                                    << "AfterInsert(1, 1) does not fit: a removal pending, 3 rows";
        // The first pair is complete, so nothing is pending at the second end. The count is still
        // 3 because the Playlist itself lost no entry.
        QTest::newRow("second_end") << "BeforeRemove 1;AfterRemove 1;AfterRemove 1"
                                    << "AfterRemove(1, 1) does not fit: nothing pending, 3 rows";
        // Row 0 would be a valid place to insert; the pending reset alone makes the call unfit.
        QTest::newRow("begin_inside_a_reset") << "BeforeReset;BeforeInsert 0"
                                              << "BeforeInsert(0, 0) does not fit: a reset pending, 3 rows";
        QTest::newRow("removal_inside_an_insert") << "BeforeInsert 0;BeforeRemove 0"
                                                  << "BeforeRemove(0, 0) does not fit: an insert pending, 3 rows";
        QTest::newRow("reset_inside_a_removal") << "BeforeRemove 0;BeforeReset"
                                                << "BeforeReset(-1, -1) does not fit: a removal pending, 3 rows";
        QTest::newRow("reset_end_without_begin") << "AfterReset"
                                                 << "AfterReset(-1, -1) does not fit: nothing pending, 3 rows";
        QTest::newRow("reset_end_after_an_insert") << "BeforeInsert 0;AfterReset"
                                                   << "AfterReset(-1, -1) does not fit: an insert pending, 3 rows";
        QTest::newRow("insert_beyond_the_end") << "BeforeInsert 4"
                                               << "BeforeInsert(4, 4) does not fit: nothing pending, 3 rows";
        QTest::newRow("insert_before_the_first") << "BeforeInsert -1"
                                                 << "BeforeInsert(-1, -1) does not fit: nothing pending, 3 rows";
        QTest::newRow("remove_beyond_the_last") << "BeforeRemove 3"
                                                << "BeforeRemove(3, 3) does not fit: nothing pending, 3 rows";
        QTest::newRow("remove_before_the_first") << "BeforeRemove -1"
                                                 << "BeforeRemove(-1, -1) does not fit: nothing pending, 3 rows";
        // The first row is valid and the last is not, so both ends of the range have to be
        // checked.
        QTest::newRow("change_beyond_the_last") << "RowsChanged 1 3"
                                                << "RowsChanged(1, 3) does not fit: nothing pending, 3 rows";
        QTest::newRow("change_before_the_first") << "RowsChanged -1 0"
                                                 << "RowsChanged(-1, 0) does not fit: nothing pending, 3 rows";
        // Both rows exist, but the first must not be greater than the last.
        QTest::newRow("change_backwards") << "RowsChanged 2 1"
                                          << "RowsChanged(2, 1) does not fit: nothing pending, 3 rows";
        QTest::newRow("change_during_a_removal") << "BeforeRemove 0;RowsChanged 1 1"
                                                 << "RowsChanged(1, 1) does not fit: a removal pending, 3 rows";
    }

    void callsThatDoNotFitStop()
    {
        QFETCH(QString, calls);
        QFETCH(QString, stop);
        const QString outcome = StopOf(calls);
        // Outcomes worded by StopOf start with a bracket and must match exactly. A stop message is
        // only searched for, as the child's output may hold other text around it; on failure the
        // whole output is printed.
        if (stop.startsWith(u'('))
            QCOMPARE(outcome, stop);
        else
            QVERIFY2(outcome.contains(QStringLiteral("PlaylistModel: ") + stop), qPrintable(outcome));
    }

    // A detached model leaves the Playlist silent; a fresh model takes over.
    void destroyedModelDetaches()
    {
        Playlist playlist;
        {
            PlaylistModel first(playlist);
            playlist.Add("A");
        }
        // Added while no model is attached: a Playlist still holding the destroyed one would call
        // into it here.
        playlist.Add("B");
        PlaylistModel second(playlist);
        // The spy starts after A and B are in, so it counts C alone, while VerifyRows checks that
        // the second model also shows the rows added before it existed.
        QSignalSpy inserted(&second, &QAbstractItemModel::rowsInserted);
        playlist.Add("C");
        QCOMPARE(inserted.count(), 1);
        VerifyRows(second, playlist);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestModel)
#include "test_model.moc"
