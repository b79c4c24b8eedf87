// Entries are bytes: one chosen by the user, put into the edit field and
// written back with Change, must reach the saved file unchanged, whatever
// its bytes were.
#include <fstream>
#include <iterator>
#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "playlist/PlaylistFile.h"
#include "ui/Unit1.h"
#include "ui/widgets/ListBox.h"
#include "ui/widgets/PlaylistModel.h"

using namespace tovrane;

namespace {

// Valid UTF-8; Latin-1 bytes with an LF inside the line; plain ASCII; and
// bytes that are neither (a cut sequence, an encoded surrogate, 0xFF, DEL).
// The LF is not in the first line: a file whose first line end is a lone LF
// reads as one whose every LF ends a line.
const std::string kFile = "/music/Bj\xC3\xB6rk/J\xC3\xB3ga \xE2\x99\xAB.mp3\r\n"
                          "C:\\Musik\\Caf\xE9 \xC4rger\nZweite Zeile.mp3\r\n"
                          "/music/plain.mp3\r\n"
                          "odd \xE2\x82 \xED\xA0\x80 \xFF\x7F end\r\n";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString Units(std::u16string_view units)
{
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

// What the edit field shows for each entry of kFile.
const QString kEdit[] = {
    Units(u"/music/Bj\u00F6rk/J\u00F3ga \u266B.mp3"),
    Units(u"C:\\Musik\\Caf\xDCE9 \xDCC4rger\nZweite Zeile.mp3"),
    Units(u"/music/plain.mp3"),
    Units(u"odd \xDCE2\xDC82 \xDCED\xDCA0\xDC80 \xDCFF\x7F end"),
};

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

class TestRoundTrip : public QObject {
    Q_OBJECT
private slots:
    void selectChangeSave_data()
    {
        // A key moves on from the row clicked first.
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row");
        QTest::newRow("utf8_by_mouse") << 0 << 0 << 0;
        QTest::newRow("utf8_by_home_key") << 2 << int(Qt::Key_Home) << 0;
        QTest::newRow("latin1_with_lf_by_mouse") << 1 << 0 << 1;
        QTest::newRow("latin1_with_lf_by_down_key") << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("ascii_by_mouse") << 2 << 0 << 2;
        QTest::newRow("invalid_utf8_by_end_key") << 0 << int(Qt::Key_End) << 3;
    }
    void selectChangeSave()
    {
        QFETCH(int, clicked);
        QFETCH(int, key);
        QFETCH(int, row);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string in = dir.filePath("in.m3u").toStdString();
        const std::string out = dir.filePath("out.m3u").toStdString();
        WriteAll(in, kFile);

        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        LoadPlaylist(form.Document(), in);
        QCOMPARE(form.Document().Count(), 4);
        const std::string entry = form.Document().Strings(row);

        ListBox* list = form.ListBox1;
        QVERIFY(!list->model()->data(list->model()->index(row, 0)).toString().contains(u'\n'));
        const QPoint onRow = list->visualRect(list->model()->index(clicked, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onRow);
        if (key != 0)
            QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(form.Document().ItemIndex(), row);
        QCOMPARE(form.Edit1->text(), kEdit[row]);

        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(form.Document().Strings(row), entry);
        SavePlaylist(form.Document(), out);
        QCOMPARE(QByteArray::fromStdString(ReadAll(out)), QByteArray::fromStdString(kFile));
    }

    // A text pasted into the edit field and added is an entry that the
    // saved file reads back: the paste ends where the file could not hold
    // the rest (a byte 26 would end the file's data there, a CR split the
    // line).
    void pasteAddSave_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("byte_26") << QStringLiteral("/m/a\x1A" "b.mp3") << QByteArray("/m/a");
        QTest::newRow("cr") << QStringLiteral("/m/a\rb.mp3") << QByteArray("/m/a");
        QTest::newRow("tab_and_escape_kept") << QStringLiteral("/m/a\tb\x1B.mp3") << QByteArray("/m/a\tb\x1B.mp3");
    }
    void pasteAddSave()
    {
        QFETCH(QString, pasted);
        QFETCH(QByteArray, entry);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string file = dir.filePath("pasted.m3u").toStdString();

        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Document().Add("/m/first.mp3");
        QGuiApplication::clipboard()->setText(pasted);
        form.Edit1->setFocus();
        QTest::keyClick(form.Edit1, Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(form.Button7, Qt::LeftButton);
        form.Document().Add("/m/last.mp3");
        const std::vector<std::string> entries{"/m/first.mp3", entry.toStdString(), "/m/last.mp3"};
        std::vector<std::string> shown;
        for (int i = 0; i < form.Document().Count(); ++i)
            shown.push_back(form.Document().Strings(i));
        QCOMPARE(shown, entries);

        SavePlaylist(form.Document(), file);
        Playlist again;
        LoadPlaylist(again, file);
        std::vector<std::string> loaded;
        for (int i = 0; i < again.Count(); ++i)
            loaded.push_back(again.Strings(i));
        QCOMPARE(loaded, entries);
    }
};

QTEST_MAIN(TestRoundTrip)
#include "test_roundtrip.moc"
