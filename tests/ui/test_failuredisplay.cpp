/*
 * Checks how a failure's message gets its closing period and how an exception thrown in a handler
 * reaches the user. The period tests call WithPeriod directly with plain strings, so they need no
 * window. The box test throws inside Guard and reads the one message box that a ModalWatcher
 * recorded, so the watcher has to exist before Guard runs. Its expected texts follow the same
 * period rule.
 */
#include <QTest>

#include <stdexcept>

#include "tests/ui/ModalWatcher.h"
#include "ui/FailureDisplay.h"

class TestFailureDisplay : public QObject {
    Q_OBJECT
private slots:
    // The last character decides: one above the period, 0x2E, gets a period added, and the period
    // itself or one below it does not. So / (0x2F) becomes /., while - (0x2D) and ) (0x29) stay as
    // they are. An empty message stays empty.
    void periodRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "File not found" << "File not found.";
        QTest::newRow("closing_parenthesis") << "List index out of bounds (-1)" << "List index out of bounds (-1)";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("digit") << "I/O error 5" << "I/O error 5.";
        QTest::newRow("colon") << "Cannot open:" << "Cannot open:.";
        QTest::newRow("question_mark") << "Why?" << "Why?.";
        QTest::newRow("period") << "Stream write error." << "Stream write error.";
        QTest::newRow("exclamation_mark") << "Stop!" << "Stop!";
        QTest::newRow("hyphen") << "half-" << "half-";
        QTest::newRow("space") << "trailing " << "trailing ";
        QTest::newRow("line_break") << "two\nlines\n" << "two\nlines\n";
        QTest::newRow("tab") << "tab\t" << "tab\t";
        QTest::newRow("slash") << "C:/" << "C:/.";
        QTest::newRow("lowest_above_period_is_slash") << "/" << "/.";
    }
    void periodRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(tovrane::WithPeriod(message.toStdString())), shown);
    }

    // Compared as an unsigned byte: every byte above 0x7F gets a period.
    void periodAfterHighBytes_data()
    {
        QTest::addColumn<int>("last");
        QTest::newRow("0x80") << 0x80;
        QTest::newRow("latin1_e_acute") << 0xE9;
        QTest::newRow("0xFF") << 0xFF;
    }
    void periodAfterHighBytes()
    {
        QFETCH(int, last);
        // Where char is signed, 0xE9 is -23 and would compare below the period, so these rows fail
        // if the comparison is made on plain char.
        const std::string message = std::string("caf") + static_cast<char>(last);
        QCOMPARE(tovrane::WithPeriod(message), message + ".");
    }

    // The failure box: caption Title, the text with the period rule, the
    // error icon, one OK button, owned by the application and modal; after
    // it the next handler runs as usual.
    void failureBox_data()
    {
        QTest::addColumn<bool>("failure");  // a Failure, else another std::exception
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("file_not_found") << true << "File not found" << "File not found.";
        QTest::newRow("list_index") << true << "List index out of bounds (7)" << "List index out of bounds (7)";
        QTest::newRow("empty") << true << "" << "";
        QTest::newRow("std_exception") << false << "disk full" << "disk full.";
    }
    void failureBox()
    {
        QFETCH(bool, failure);
        QFETCH(QString, message);
        QFETCH(QString, text);
        ModalWatcher watcher;
        bool after = false;
        tovrane::Guard([&] {
            if (failure)
                throw tovrane::Failure(message.toStdString());
            throw std::runtime_error(message.toStdString());
        });
        // The exception must not leave the first Guard, or this line would not be reached. The
        // count below then also shows that a handler that succeeds opens no box.
        tovrane::Guard([&] { after = true; });
        QVERIFY(after);
        QCOMPARE(watcher.Seen().size(), 1);
        const SeenModal& box = watcher.Seen().first();
        QCOMPARE(box.title, QStringLiteral("Tovrane"));
        QCOMPARE(box.text, text);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.buttonCount, 1);
        QVERIFY(!box.hasParent);
        QCOMPARE(box.modality, Qt::ApplicationModal);
    }
};

QTEST_MAIN(TestFailureDisplay)
#include "test_failuredisplay.moc"
