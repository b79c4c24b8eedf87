// Files dropped from a file manager onto ListBox1: added as Add File adds
// them, in order, each as its path's exact bytes; anything else refused.
// The drag events go to the main window as the platform delivers them, so
// Qt itself finds the widget under the drop.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "playlist/PlaylistFile.h"
#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/ModalWatcher.h"
#include "ui/widgets/DroppedFiles.h"

namespace {

// Replays a file drag as enter, move and drop events and checks both the answers and what the list
// holds afterwards. One table tests the parsing of a URI list by itself, with no window; a second
// runs whole drops on the list, then saves and reloads the result; a last test aims at a button
// instead. Drag() sends the events and hands its answers back in a DragResult, whose defaults mean
// refused, so a step that is not reached reads as a refusal. Each test that needs a window opens a
// new one, so rows do not affect each other.
struct DragResult {
    bool enterAccepted = false;
    bool moveAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

// Enter, move and drop at point (main window coordinates). With
// dropWhenRefused the drop is sent even after a refused drag, which a
// platform would not do, so that the drop's own check is seen as well.
DragResult Drag(QWidget* window, QPoint point, const QMimeData& data, Qt::DropActions actions, bool dropWhenRefused = true)
{
    DragResult result;
    // The events go to the QWindow, not to a widget, and a widget has one only once its native
    // window exists. The fixture must therefore have been opened before Drag() is called.
    QWindow* handle = window->windowHandle();
    // The event keeps a pointer to data, not a copy, so the caller's QMimeData has to outlive all
    // three events. sendEvent delivers at once, which is why the answer can be read on the line
    // after each call.
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    result.enterAccepted = enter.isAccepted();
    // One pixel on from the enter, so the target must be more than a pixel wide and high around
    // point. The drop below uses this same position, as a real drop lands where the last move was.
    QDragMoveEvent move(point + QPoint(1, 1), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    result.moveAccepted = move.isAccepted();
    // Only the answer to the move decides this. On the early return dropAccepted stays false and
    // dropAction stays IgnoreAction.
    if (!result.moveAccepted && !dropWhenRefused)
        return result;
    QDropEvent drop(QPointF(point + QPoint(1, 1)), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    result.dropAccepted = drop.isAccepted();
    // A drop event carries a proposed action from the start, even if nobody accepts it. Reading it
    // after a refusal would give, say, CopyAction where the table expects IgnoreAction.
    result.dropAction = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    return result;
}

QPoint Centre(QWidget* window, QWidget* widget)
{
    // mapTo needs window to be an ancestor of widget, and adds up the offsets of all parents
    // between them. That matters for the list's viewport, which lies inside ListBox1 and not
    // directly in the window.
    return widget->mapTo(window, widget->rect().center());
}

}  // namespace

// QTest keeps the values of a column by their meta type, so the "actions" column and its QFETCH in
// drop() depend on this. It specialises a Qt template and so has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Qt::DropActions)

class TestDrop : public QObject {
    Q_OBJECT
private slots:
    void filesInUriList_data()
    {
        QTest::addColumn<QByteArray>("list");
        // The paths are compared as bytes, with no text decoding between, and an empty Entries
        // means that the list yields no file.
        QTest::addColumn<Entries>("files");

        QTest::newRow("plain_paths") << QByteArray("file:///music/a.mp3\r\nfile:///music/b.wav\r\n")
                                     << Entries{"/music/a.mp3", "/music/b.wav"};
        // The escape %E9 and the raw byte in the next row must give the same single byte 0xE9,
        // which alone is not valid UTF-8. Passing the name through a QString as UTF-8 would lose
        // it.
        QTest::newRow("latin1_byte_escaped") << QByteArray("file:///music/caf%E9.mp3\r\n")
                                             << Entries{"/music/caf\xe9.mp3"};
        QTest::newRow("latin1_byte_unescaped") << QByteArray("file:///music/caf\xe9.mp3\r\n")
                                               << Entries{"/music/caf\xe9.mp3"};
        // The literal is split after \x9c because b and e are hex digits too and would be read as
        // part of the escape. The list also has no line end, so this row shows that the last line
        // counts without one.
        QTest::newRow("utf8_escaped") << QByteArray("file:///music/%C3%9Cber%20%E2%80%93%20x.mp3")
                                      << Entries{"/music/\xc3\x9c" "ber \xe2\x80\x93 x.mp3"};
        QTest::newRow("escaped_percent_hash_space") << QByteArray("file:///m/100%25%20%23one%3F.mp3\r\n")
                                                    << Entries{"/m/100% #one?.mp3"};
        QTest::newRow("raw_space_mended") << QByteArray("file:///m/a b.mp3\r\n") << Entries{"/m/a b.mp3"};
        // /a.mp3 comes twice and stays twice, and the order is neither sorted nor reversed.
        QTest::newRow("several_in_order")
            << QByteArray("file:///z.mp3\r\nfile:///a.mp3\r\nfile:///m.mp3\r\nfile:///a.mp3\r\n")
            << Entries{"/z.mp3", "/a.mp3", "/m.mp3", "/a.mp3"};
        QTest::newRow("lf_line_ends") << QByteArray("file:///a.mp3\nfile:///b.mp3") << Entries{"/a.mp3", "/b.mp3"};
        // The # opens a comment only as the first character of a line; the second comment would
        // otherwise be a good file URI.
        QTest::newRow("comment_lines_skipped")
            << QByteArray("# from the file manager\r\nfile:///a.mp3\r\n#file:///b.mp3\r\n") << Entries{"/a.mp3"};
        QTest::newRow("empty_lines_skipped") << QByteArray("\r\n\r\nfile:///a.mp3\r\n\r\n") << Entries{"/a.mp3"};
        QTest::newRow("http_ignored") << QByteArray("http://example.org/a.mp3\r\n") << Entries{};
        QTest::newRow("other_schemes_among_files")
            << QByteArray("file:///a.mp3\r\nhttps://example.org/b.mp3\r\nsmb://host/c.mp3\r\nfile:///d.mp3\r\n")
            << Entries{"/a.mp3", "/d.mp3"};
        QTest::newRow("scheme_in_capitals") << QByteArray("FILE:///a.mp3") << Entries{"/a.mp3"};
        // A host is accepted when it is empty or localhost, since the path is then on this
        // machine; the next row names another host and yields nothing.
        QTest::newRow("localhost") << QByteArray("file://localhost/a.mp3") << Entries{"/a.mp3"};
        QTest::newRow("other_host_ignored") << QByteArray("file://faraway.example/a.mp3") << Entries{};
        QTest::newRow("short_form") << QByteArray("file:/a.mp3") << Entries{"/a.mp3"};
        // Three ways to fall short of an absolute file URI: a scheme with a relative path, a bare
        // name, and an absolute path without a scheme.
        QTest::newRow("relative_or_schemeless_ignored") << QByteArray("file:a.mp3\r\na.mp3\r\n/b.mp3") << Entries{};
        QTest::newRow("empty_list") << QByteArray() << Entries{};

        // Never a name other than the one dropped: a URI that could stand
        // for another file is left out, and only that one.
        QTest::newRow("raw_hash_ignored") << QByteArray("file:///m/a#b.mp3\r\nfile:///m/c.mp3\r\n")
                                          << Entries{"/m/c.mp3"};
        // The # is what rules this one out: two rows down, a.mp3?x=1 without a fragment is kept,
        // with ?x=1 as part of the file name.
        QTest::newRow("query_and_fragment_ignored") << QByteArray("file:///a.mp3?x=1#t") << Entries{};
        QTest::newRow("hash_in_host_ignored") << QByteArray("file://local#host/a.mp3") << Entries{};
        QTest::newRow("raw_question_mark_is_part_of_name") << QByteArray("file:///m/what?.mp3\r\nfile:///m/a.mp3?x=1")
                                                           << Entries{"/m/what?.mp3", "/m/a.mp3?x=1"};
        QTest::newRow("escaped_nul_ignored") << QByteArray("file:///etc/passwd%00.mp3\r\nfile:///m/a.mp3\r\n")
                                             << Entries{"/m/a.mp3"};
        // The length is given because QByteArray would otherwise stop at the NUL: 23 bytes for the
        // first URI with its NUL, 2 for CR LF, 15 for the second URI and 2 more make 42. Change
        // the text and the number must change too.
        QTest::newRow("raw_nul_ignored") << QByteArray("file:///etc/passwd\0.mp3\r\nfile:///m/a.mp3\r\n", 42)
                                         << Entries{"/m/a.mp3"};
        // Decoded, %2F would become a separator and turn one name into several path steps, which
        // no file name can contain. Both the capital and the small hex digit are covered.
        QTest::newRow("escaped_slash_ignored") << QByteArray("file:///m/..%2F..%2Fetc%2fpasswd\r\nfile:///m/a.mp3")
                                               << Entries{"/m/a.mp3"};
        QTest::newRow("escape_not_hex_ignored") << QByteArray("file:///m/100%.mp3\r\nfile:///m/%zz.mp3\r\nfile:///m/a.mp3")
                                                << Entries{"/m/a.mp3"};
        // The first escape has one digit left before the line ends and the second has none; a
        // decoder must not read on into the line end or the next URI.
        QTest::newRow("escape_cut_at_end_ignored") << QByteArray("file:///m/a%4\r\nfile:///m/b%\r\nfile:///m/c.mp3")
                                                   << Entries{"/m/c.mp3"};
        // A playlist line holds an LF of a name, never a CR or byte 26.
        QTest::newRow("escaped_lf_kept_in_name") << QByteArray("file:///m/a%0Ab.mp3") << Entries{"/m/a\nb.mp3"};
        QTest::newRow("escaped_cr_ignored") << QByteArray("file:///m/a%0Ab%0D.mp3\r\nfile:///m/c.mp3")
                                            << Entries{"/m/c.mp3"};
        QTest::newRow("escaped_byte_26_ignored") << QByteArray("file:///m/a%1Ab.mp3\r\nfile:///m/c.mp3")
                                                 << Entries{"/m/c.mp3"};
        // Split for the same reason as the UTF-8 row: b after \x1A would be taken as a further hex
        // digit.
        QTest::newRow("raw_byte_26_ignored") << QByteArray("file:///m/a\x1A" "b.mp3\r\nfile:///m/c.mp3")
                                             << Entries{"/m/c.mp3"};
        QTest::newRow("host_without_path_ignored") << QByteArray("file://localhost\r\nfile://\r\nfile:///a.mp3")
                                                   << Entries{"/a.mp3"};
        // With CR, LF and CR LF all ending a line, a CR LF pair also leaves nothing behind but an
        // empty line at most, which is skipped.
        QTest::newRow("bare_cr_ends_a_line") << QByteArray("file:///a.mp3\rfile:///b.mp3\rfile:///c.mp3\r")
                                             << Entries{"/a.mp3", "/b.mp3", "/c.mp3"};
        QTest::newRow("mixed_line_ends") << QByteArray("file:///a.mp3\r\nfile:///b.mp3\rfile:///c.mp3\nfile:///d.mp3")
                                         << Entries{"/a.mp3", "/b.mp3", "/c.mp3", "/d.mp3"};
        // The longest path with every byte escaped still fits; a line four
        // times as long as any path is skipped, and the next one is read.
        const QByteArray longestPath = "/" + QByteArray(4095, 'x');
        QTest::newRow("longest_path_fully_escaped")
            << "file://localhost" + longestPath.toPercentEncoding("/") << Entries{longestPath.toStdString()};
        QTest::newRow("overlong_line_skipped") << "file:///" + QByteArray(4 * 4096, 'x') + "\r\nfile:///a.mp3"
                                               << Entries{"/a.mp3"};
    }

    void filesInUriList()
    {
        QFETCH(QByteArray, list);
        QFETCH(Entries, files);
        QCOMPARE(tovrane::FilesInUriList(list), files);
    }

    void drop_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<Qt::DropActions>("actions");
        // One column gives two expectations: whether the drag is accepted at all and, if so, which
        // action the source is told.
        QTest::addColumn<Qt::DropAction>("taken");  // IgnoreAction: refused
        QTest::addColumn<Entries>("added");

        const QString uriList = QStringLiteral("text/uri-list");
        // Most rows offer both actions and expect the copy, so the files stay with their source.
        const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
        QTest::newRow("plain_paths") << uriList << QByteArray("file:///music/a.mp3\r\nfile:///music/b.wav\r\n")
                                     << copyOrMove << Qt::CopyAction << Entries{"/music/a.mp3", "/music/b.wav"};
        QTest::newRow("latin1_byte") << uriList << QByteArray("file:///music/caf%E9.mp3\r\n") << copyOrMove
                                     << Qt::CopyAction << Entries{"/music/caf\xe9.mp3"};
        QTest::newRow("several_in_order")
            << uriList << QByteArray("file:///3.mp3\r\nfile:///1.mp3\r\nfile:///2.mp3\r\n") << copyOrMove
            << Qt::CopyAction << Entries{"/3.mp3", "/1.mp3", "/2.mp3"};
        QTest::newRow("comment_line") << uriList << QByteArray("# a comment\r\nfile:///a.mp3\r\n") << copyOrMove
                                      << Qt::CopyAction << Entries{"/a.mp3"};
        QTest::newRow("http_among_files") << uriList << QByteArray("http://example.org/x.mp3\r\nfile:///a.mp3\r\n")
                                          << copyOrMove << Qt::CopyAction << Entries{"/a.mp3"};
        QTest::newRow("http_only_refused") << uriList << QByteArray("http://example.org/x.mp3\r\n") << copyOrMove
                                           << Qt::IgnoreAction << Entries{};
        QTest::newRow("comment_only_refused") << uriList << QByteArray("# nothing\r\n") << copyOrMove
                                              << Qt::IgnoreAction << Entries{};
        QTest::newRow("empty_list_refused") << uriList << QByteArray() << copyOrMove << Qt::IgnoreAction << Entries{};
        QTest::newRow("text_not_uri_list_refused") << QStringLiteral("text/plain") << QByteArray("/music/a.mp3")
                                                   << copyOrMove << Qt::IgnoreAction << Entries{};
        // The source would delete what it believes moved.
        QTest::newRow("move_only_refused") << uriList << QByteArray("file:///a.mp3") << Qt::DropActions(Qt::MoveAction)
                                           << Qt::IgnoreAction << Entries{};
        // A link is taken when it is all the source offers. The last row offers link and copy
        // together and expects the copy, so the order of preference is fixed by these two rows.
        QTest::newRow("link_only_taken_as_link") << uriList << QByteArray("file:///a.mp3")
                                                 << Qt::DropActions(Qt::LinkAction) << Qt::LinkAction << Entries{"/a.mp3"};
        // Each such file is left out and the others are taken; the list
        // saved reads back as it was.
        QTest::newRow("cr_and_byte_26_among_files")
            << uriList << QByteArray("file:///d/a.mp3\r\nfile:///d/a%0Db.mp3\r\nfile:///d/a%0Ab.mp3\r\n"
                                     "file:///d/c%1Ad.mp3\r\nfile:///d/z.mp3\r\n")
            << copyOrMove << Qt::CopyAction << Entries{"/d/a.mp3", "/d/a\nb.mp3", "/d/z.mp3"};
        QTest::newRow("only_cr_refused") << uriList << QByteArray("file:///d/a%0Db.mp3\r\n") << copyOrMove
                                         << Qt::IgnoreAction << Entries{};
        QTest::newRow("link_or_copy_taken_as_copy") << uriList << QByteArray("file:///a.mp3")
                                                    << (Qt::LinkAction | Qt::CopyAction) << Qt::CopyAction
                                                    << Entries{"/a.mp3"};
    }

    // The list had entries, a selection and a text in the edit field: the
    // drop only appends, as Add File does, and asks or shows nothing.
    void drop()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, list);
        QFETCH(Qt::DropActions, actions);
        QFETCH(Qt::DropAction, taken);
        QFETCH(Entries, added);

        MainWindowFixture f;
        QVERIFY(f.Open({"one", "two"}, 0, QStringLiteral("typed")));
        QMimeData data;
        data.setData(format, list);
        ModalWatcher watcher;
        // The point lies in the viewport, the part of an item view that shows its rows.
        // dropWhenRefused keeps its default, so refused rows get a drop as well and must still
        // leave the entries alone.
        const DragResult result = Drag(f.form.get(), Centre(f.form.get(), f.form->ListBox1->viewport()), data, actions);

        // Enter, move and drop must agree: a list with no usable file is already turned down on
        // entering, before the user lets go.
        const bool accepted = taken != Qt::IgnoreAction;
        QCOMPARE(result.enterAccepted, accepted);
        QCOMPARE(result.moveAccepted, accepted);
        QCOMPARE(result.dropAccepted, accepted);
        QCOMPARE(result.dropAction, taken);
        // A refused row has no added entries, so the same comparison then proves that the list is
        // unchanged.
        Entries entries{"one", "two"};
        entries.insert(entries.end(), added.begin(), added.end());
        QCOMPARE(f.Entries(), entries);
        QCOMPARE(f.ItemIndex(), 0);
        QCOMPARE(f.ViewRow(), 0);
        QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
        QVERIFY(watcher.Seen().isEmpty());

        // Entries in memory could look right and still break the file format. In the row with a
        // line feed in a name, five entries are saved; if that name were read back as two lines,
        // six would come out.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::string saved = folder.filePath(QStringLiteral("saved.m3u")).toStdString();
        tovrane::SavePlaylist(f.form->Document(), saved);
        tovrane::Playlist again;
        tovrane::LoadPlaylist(again, saved);
        Entries loaded;
        for (int i = 0; i < again.Count(); ++i)
            loaded.push_back(again.Strings(i));
        QCOMPARE(loaded, entries);
    }

    // Only the list takes files: over a button nothing accepts the drag.
    void dropBesideTheList()
    {
        MainWindowFixture f;
        QVERIFY(f.Open({"one"}, -1));
        QMimeData data;
        // The same kind of URI and the same actions are accepted on the list in drop_data, so a
        // refusal here comes from the place and not from the data.
        data.setData(QStringLiteral("text/uri-list"), "file:///a.mp3\r\n");
        // The false stops after a refused move, as a platform would. Were the move accepted, the
        // drop would be sent and the check of the entries would show whether a file was added.
        const DragResult result =
            Drag(f.form.get(), Centre(f.form.get(), f.form->Button7), data, Qt::CopyAction | Qt::MoveAction, false);
        QVERIFY(!result.enterAccepted);
        QVERIFY(!result.moveAccepted);
        QCOMPARE(f.Entries(), Entries{"one"});
    }
};

// Supplies main() with the QApplication that the widgets need, and runs the private slots, pairing
// each test with the _data slot of its name. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDrop)
#include "test_drop.moc"
