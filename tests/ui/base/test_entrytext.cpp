/*
 * Checks the conversions between a playlist entry's raw bytes and the two texts made from it, one
 * for editing and one for a list row. Valid UTF-8 decodes as usual, while a byte that belongs to
 * no valid sequence becomes the lone surrogate 0xDC00 plus its value, so the edit text can be
 * turned back into the same bytes. The list text differs by showing control characters as visible
 * symbols. Tables pin down chosen edge cases, and loops with fixed seeds then check the same rules
 * on random input.
 */
#include <random>
#include <string>

#include <QTest>

#include "ui/base/EntryText.h"

using tovrane::EditToEntry;
using tovrane::EntryToDisplay;
using tovrane::EntryStart;
using tovrane::EntryToEdit;

namespace {

// The explicit size copies zero bytes too, where a plain C string would end at the first.
std::string Bytes(const QByteArray& array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

// Copies the UTF-16 units as they stand, with no decoding step that could replace the lone
// surrogates the tables depend on.
QString Units(std::u16string_view units)
{
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

}  // namespace

// Qt Test calls each slot whose name ends in _data first, then runs the slot it is named after
// once per row.
class TestEntryText : public QObject {
    Q_OBJECT
private slots:
    // Each row: the entry's bytes, the edit field's text, the list's text.
    void conversions_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("display");

        // A literal passed as bytes ends at its first zero byte, so a row cannot hold one;
        // randomBytesRoundTrip covers that value.
        auto row = [](const char* name, QByteArray bytes, std::u16string_view edit, std::u16string_view display) {
            QTest::newRow(name) << bytes << Units(edit) << Units(display);
        };
        row("empty", "", u"", u"");
        row("ascii_path", "/home/user/Music/01 Track.mp3", u"/home/user/Music/01 Track.mp3",
            u"/home/user/Music/01 Track.mp3");
        row("utf8_two_byte", "caf\xC3\xA9", u"caf\u00E9", u"caf\u00E9");
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, the 5 would join \xAC.
        row("utf8_three_byte", "\xE2\x82\xAC" "5", u"\u20AC5", u"\u20AC5");
        row("utf8_four_byte", "\xF0\x9F\x8E\xB5", u"\U0001F3B5", u"\U0001F3B5");
        // U+10080 is a pair whose second half lies in the escape range.
        row("utf8_pair_low_half_in_escape_range", "\xF0\x90\x82\x80", u"\U00010080", u"\U00010080");
        row("utf8_largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", u"\U0010FFFF");
        row("latin1_bytes", "caf\xE9 \xC4", u"caf\xDCE9 \xDCC4", u"caf\xDCE9 \xDCC4");
        row("latin1_byte_before_ascii", "\xE9t\xE9", u"\xDCE9t\xDCE9", u"\xDCE9t\xDCE9");
        row("byte_ff", "\xFF", u"\xDCFF", u"\xDCFF");
        row("byte_80", "\x80", u"\xDC80", u"\xDC80");
        row("lone_continuation", "a\xA9", u"a\xDCA9", u"a\xDCA9");
        // Each byte of a broken sequence gets its own escape, so none is lost on the way back.
        row("truncated_at_end", "x\xE2\x82", u"x\xDCE2\xDC82", u"x\xDCE2\xDC82");
        row("truncated_before_ascii", "\xE2\x82" "A", u"\xDCE2\xDC82" "A", u"\xDCE2\xDC82" "A");
        row("truncated_four_byte", "\xF0\x9F\x8E", u"\xDCF0\xDC9F\xDC8E", u"\xDCF0\xDC9F\xDC8E");
        // Decoded loosely, C0 AF would be a slash, which encodes back as the single byte 2F and
        // changes the entry.
        row("overlong_slash", "\xC0\xAF", u"\xDCC0\xDCAF", u"\xDCC0\xDCAF");
        row("overlong_three_byte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF", u"\xDCE0\xDC80\xDCAF");
        row("overlong_four_byte", "\xF0\x80\x80\xAF", u"\xDCF0\xDC80\xDC80\xDCAF", u"\xDCF0\xDC80\xDC80\xDCAF");
        row("encoded_high_surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80", u"\xDCED\xDCA0\xDC80");
        // These three bytes would decode to U+DCA9, the very unit that stands for a raw byte A9.
        // Accepting them would bring back one byte instead of three.
        row("encoded_low_surrogate", "\xED\xB2\xA9", u"\xDCED\xDCB2\xDCA9", u"\xDCED\xDCB2\xDCA9");
        row("last_before_surrogates", "\xED\x9F\xBF", u"\uD7FF", u"\uD7FF");
        row("above_10ffff", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80", u"\xDCF4\xDC90\xDC80\xDC80");
        row("lead_f5", "\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80", u"\xDCF5\xDC80\xDC80\xDC80");
        // The edit text keeps the line feed; the list text shows 0x2400 + 0x0A = U+240A, which
        // keeps the row on one line.
        row("lf_inside", "Three.wav\nFour.wav", u"Three.wav\nFour.wav", u"Three.wav\u240AFour.wav");
        row("cr", "a\rb", u"a\rb", u"a\u240Db");
        row("tab_and_soh", "\t\x01", u"\t\x01", u"\u2409\u2401");
        // 7F has its own symbol, U+2421, outside the 0x2400-plus-value rule.
        row("byte_7f", "a\x7F", u"a\x7F", u"a\u2421");
        row("c1_control_as_utf8", "\xC2\x85", u"\u0085", u"\u0085");
        row("mixed", "\xC3\xA9\xE9\n\xE2\x82\xAC", u"\u00E9\xDCE9\n\u20AC", u"\u00E9\xDCE9\u240A\u20AC");
    }
    void conversions()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, edit);
        QFETCH(QString, display);
        const std::string entry = Bytes(bytes);
        QCOMPARE(EntryToEdit(entry), edit);
        QCOMPARE(EntryToDisplay(entry), display);
        // The edit text is the one converted back. The list text could not be, since its U+240A
        // may stand for a line feed or for that character itself.
        QCOMPARE(EditToEntry(edit), entry);
    }

    // The edit field may also hold what no entry decodes to.
    void editTextNotFromAnEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // A surrogate that is neither half of a pair nor an escape becomes U+FFFD, the bytes EF BF
        // BD; the text around it stays.
        QTest::newRow("lone_high_surrogate") << Units(u"a\xD800z") << QByteArray("a\xEF\xBF\xBDz");
        QTest::newRow("high_surrogate_at_end") << Units(u"a\xD83C") << QByteArray("a\xEF\xBF\xBD");
        // Escapes run from DC80 to DCFF, so this row and the next lie just outside either end.
        QTest::newRow("low_surrogate_below_escapes") << Units(u"\xDC7F") << QByteArray("\xEF\xBF\xBD");
        QTest::newRow("low_surrogate_above_escapes") << Units(u"\xDD00") << QByteArray("\xEF\xBF\xBD");
        // The pair must be taken whole first: its second half, DFB5, is no escape, while the two
        // units after it give one byte each.
        QTest::newRow("two_escapes_after_pair") << Units(u"\U0001F3B5\xDCE9\xDCFF")
                                                << QByteArray("\xF0\x9F\x8E\xB5\xE9\xFF");
    }
    void editTextNotFromAnEntry()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(EditToEntry(text), Bytes(bytes));
    }

    // The start of an entry for a row: at most `limit` bytes, less by the
    // part of a UTF-8 sequence that the limit would cut.
    void entryStart_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("length");
        QTest::newRow("shorter_than_the_limit") << QByteArray("abc") << 8 << 3;
        QTest::newRow("ascii_at_the_limit") << QByteArray("abcdef") << 4 << 4;
        QTest::newRow("limit_zero") << QByteArray("abc") << 0 << 0;
        QTest::newRow("two_byte_cut") << QByteArray("ab\xC3\xA9") << 3 << 2;
        QTest::newRow("two_byte_ends_at_the_limit") << QByteArray("a\xC3\xA9" "b") << 3 << 3;
        QTest::newRow("three_byte_cut_after_one") << QByteArray("a\xE2\x82\xAC") << 2 << 1;
        // Three bytes would end inside the euro sign, so the start falls back to the "a" alone.
        QTest::newRow("three_byte_cut_after_two") << QByteArray("a\xE2\x82\xAC") << 3 << 1;
        QTest::newRow("four_byte_cut_after_three") << QByteArray("a\xF0\x9F\x8E\xB5") << 4 << 1;
        QTest::newRow("four_byte_whole") << QByteArray("a\xF0\x9F\x8E\xB5z") << 5 << 5;
        QTest::newRow("cut_first_sequence") << QByteArray("\xE2\x82\xAC") << 2 << 0;
        // Bytes that are no sequence are one character each: any cut is clean.
        QTest::newRow("latin1_bytes") << QByteArray("a\xE9\xE9\xE9") << 2 << 2;
        // The first three bytes match the row three_byte_cut_after_two, yet here they stay: the
        // byte past the limit is "A", so E2 82 begins no valid sequence. The cut therefore depends
        // on what follows it.
        QTest::newRow("broken_sequence") << QByteArray("a\xE2\x82" "A") << 3 << 3;
        QTest::newRow("overlong_form") << QByteArray("a\xC0\xAF") << 2 << 2;
        QTest::newRow("continuation_bytes_alone") << QByteArray("\x80\x80\x80\x80\x80") << 4 << 4;
    }
    void entryStart()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, limit);
        QFETCH(int, length);
        const std::string entry = Bytes(bytes);
        const std::string_view start = EntryStart(entry, static_cast<std::size_t>(limit));
        QCOMPARE(static_cast<int>(start.size()), length);
        // The result must be a view into the entry, not a copy, so the entry has to outlive it.
        // The casts make this compare addresses rather than text.
        QCOMPARE(static_cast<const void*>(start.data()), static_cast<const void*>(entry.data()));
        QVERIFY(EntryToDisplay(entry).startsWith(EntryToDisplay(start)));
    }

    // Whatever the bytes and the limit, the row's text is the start of the
    // whole entry's text, cut at most three bytes before the limit.
    void randomEntryStartIsAPrefix()
    {
        std::mt19937 random(8);
        static const char interesting[] = "A\n\x80\xBF\xC2\xC3\xA9\xE0\xE2\x82\xAC\xED\xF0\x9F\x90\xF4\xFF";
        const std::string alphabet(interesting, sizeof interesting - 1);
        std::uniform_int_distribution<int> length(0, 16);
        std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
        for (int round = 0; round < 50000; ++round) {
            std::string entry(static_cast<std::size_t>(length(random)), '\0');
            for (char& c : entry)
                c = alphabet[static_cast<std::size_t>(pick(random))];
            const auto limit = static_cast<std::size_t>(length(random));
            const std::string_view start = EntryStart(entry, limit);
            // A sequence has at most four bytes, so a cut gives up three at most. Adding 3 on the
            // left avoids an unsigned subtraction that would wrap for short entries.
            const bool ok = start.size() <= limit && start.size() + 3 >= std::min(limit, entry.size()) &&
                            EntryToDisplay(entry).startsWith(EntryToDisplay(start));
            if (!ok)
                QFAIL(qPrintable(QStringLiteral("limit %1 of ").arg(limit) + QByteArray::fromStdString(entry).toHex(' ')));
        }
    }

    // Any bytes at all come back unchanged, and the list shows one line per
    // entry with one character per escaped or control byte.
    void randomBytesRoundTrip()
    {
        std::mt19937 random(20261222);
        // Weighted towards the bytes that make or break UTF-8 sequences.
        static const char interesting[] = "\x00\x0A\x0D\x1F\x20" "A\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2"
                                          "\xDF\xE0\xE1\xED\xEF\xF0\xF1\xF4\xF5\xFF";
        // The array starts with a zero byte, so its length must come from sizeof, less one for the
        // terminator.
        const std::string alphabet(interesting, sizeof interesting - 1);
        std::uniform_int_distribution<int> length(0, 24);
        std::uniform_int_distribution<int> anyByte(0, 255);
        std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
        std::bernoulli_distribution fromAlphabet(0.7);
        for (int round = 0; round < 50000; ++round) {
            std::string entry(static_cast<std::size_t>(length(random)), '\0');
            for (char& c : entry)
                c = fromAlphabet(random) ? alphabet[static_cast<std::size_t>(pick(random))]
                                         : static_cast<char>(anyByte(random));
            const QString edit = EntryToEdit(entry);
            const QString display = EntryToDisplay(entry);
            if (EditToEntry(edit) != entry)
                QFAIL(qPrintable("round trip lost bytes of " + QByteArray::fromStdString(entry).toHex(' ')));
            // Symbols replace control characters one for one, so equal lengths let the loop below
            // compare both texts by index.
            QCOMPARE(display.size(), edit.size());
            for (qsizetype i = 0; i < display.size(); ++i) {
                const int e = edit[i].unicode();
                const int d = display[i].unicode();
                const bool control = e < 0x20 || e == 0x7F;
                QCOMPARE(d, control ? (e == 0x7F ? 0x2421 : 0x2400 + e) : e);
            }
        }
    }

    // Valid UTF-8 decodes exactly as Qt decodes it, and encodes back the same.
    void randomValidUtf8MatchesQt()
    {
        std::mt19937 random(4242);
        std::uniform_int_distribution<int> length(0, 12);
        std::uniform_int_distribution<int> plane(0, 3);
        for (int round = 0; round < 20000; ++round) {
            std::u32string codePoints;
            for (int n = length(random); n > 0; --n) {
                // Picking an upper bound first gives short encodings a fair share. One draw over
                // the whole range would yield four-byte characters about 16 times in 17.
                static const char32_t limits[] = {0x80, 0x800, 0x10000, 0x110000};
                char32_t cp = std::uniform_int_distribution<char32_t>(1, limits[plane(random)] - 1)(random);
                // Surrogates have no valid UTF-8 form, so they move down: D800 becomes D000 and
                // DFFF becomes D7FF, still three-byte characters.
                if (cp >= 0xD800 && cp <= 0xDFFF)
                    cp -= 0x800;
                codePoints.push_back(cp);
            }
            const QString text = QString::fromUcs4(codePoints.data(), static_cast<qsizetype>(codePoints.size()));
            const std::string entry = text.toUtf8().toStdString();
            QCOMPARE(EntryToEdit(entry), text);
            QCOMPARE(EditToEntry(text), entry);
        }
    }
};

// The conversions work on strings alone, so no application object is created. The include below
// supplies the meta-object code that Q_OBJECT needs for a class defined in a .cpp file.
QTEST_APPLESS_MAIN(TestEntryText)
#include "test_entrytext.moc"
