// The failure display: the period rule, the box, the guard around every
// handler, and the activation handed back after the box.
#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <QWidget>

#include <stdexcept>

#include "tests/ui/ModalWatcher.h"
#include "tests/ui/WindowWaits.h"
#include "ui/base/FailureDisplay.h"

using tovrane::test::ShowActive;

class TestFailureDisplay : public QObject {
    Q_OBJECT
private slots:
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
        const std::string message = std::string("caf") + static_cast<char>(last);
        QCOMPARE(tovrane::WithPeriod(message), message + ".");
    }

    // The failure box: caption Title, the text with the period rule, the
    // error icon named "Error" for a screen reader, one OK button, over the active window and modal for the
    // whole application; after it the next handler runs as usual.
    void failureBox_data()
    {
        QTest::addColumn<int>("thrown");  // 0 a Failure, 1 another std::exception, 2 an int
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("file_not_found") << 0 << "File not found" << "File not found.";
        QTest::newRow("list_index") << 0 << "List index out of bounds (7)" << "List index out of bounds (7)";
        QTest::newRow("empty") << 0 << "" << "";
        QTest::newRow("std_exception") << 1 << "disk full" << "disk full.";
        // Carries no message; the box still tells the user that the command failed.
        QTest::newRow("not_a_std_exception") << 2 << "" << "Unknown failure.";
        // A file name is shown as it is, never as markup.
        QTest::newRow("name_with_markup") << 0 << "Cannot create file /no/<b>x</b>.m3u"
                                          << "Cannot create file /no/<b>x</b>.m3u.";
    }
    void failureBox()
    {
        QFETCH(int, thrown);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QWidget window;
        window.resize(200, 120);
        QVERIFY(ShowActive(window));
        ModalWatcher watcher;
        bool after = false;
        tovrane::Guard([&] {
            if (thrown == 0)
                throw tovrane::Failure(message.toStdString());
            if (thrown == 1)
                throw std::runtime_error(message.toStdString());
            throw 42;
        });
        tovrane::Guard([&] { after = true; });
        QVERIFY(after);
        QCOMPARE(watcher.Seen().size(), 1);
        const SeenModal& box = watcher.Seen().first();
        QCOMPARE(box.title, QStringLiteral("Tovrane"));
        QCOMPARE(box.text, text);
        QCOMPARE(box.shownText, text);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.iconName, QStringLiteral("Error"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.buttonCount, 1);
        QCOMPARE(box.parent.data(), &window);
        QCOMPARE(box.modality, Qt::ApplicationModal);
    }

    // With no window active (none shown yet), the box still comes, owned by
    // the application.
    void failureBoxWithoutActiveWindow()
    {
        QVERIFY(QApplication::activeWindow() == nullptr);
        ModalWatcher watcher;
        tovrane::Guard([] { throw tovrane::Failure("File not found"); });
        QCOMPARE(watcher.Seen().size(), 1);
        QVERIFY(!watcher.Seen().first().hasParent);
        QCOMPARE(watcher.Seen().first().modality, Qt::ApplicationModal);
    }

    // However short the message, the box leaves its caption bar room for
    // "Tovrane" in the bar's (bold) font beside four square buttons as high
    // as a caption bar (1.4 lines at the least) and a line's padding at
    // either end: sized to "I/O error 5." alone (139 pixels here), it showed
    // "T... e" under openbox.
    void boxWideEnoughForCaption_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("short_message") << "I/O error 5";
        QTest::newRow("empty_message") << "";
    }
    void boxWideEnoughForCaption()
    {
        QFETCH(QString, message);
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        const QFontMetrics caption(font);
        const int captionBar =
            caption.horizontalAdvance(QStringLiteral("Tovrane")) + 4 * (caption.height() * 7 / 5) + 2 * caption.height();
        ModalWatcher watcher;
        tovrane::Guard([&] { throw tovrane::Failure(message.toStdString()); });
        QCOMPARE(watcher.Seen().size(), 1);
        const int width = watcher.Seen().first().width;
        QVERIFY2(width >= captionBar, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(captionBar)));
    }

    // After the failure box, the window that was active before it is active
    // again, not merely some window of the program.
    void activeAgainAfterTheBox_data()
    {
        QTest::addColumn<int>("active");  // which of the two windows was active
        QTest::newRow("first_window") << 0;
        QTest::newRow("second_window") << 1;
    }
    void activeAgainAfterTheBox()
    {
        QFETCH(int, active);
        QWidget windows[2];
        for (QWidget& window : windows) {
            window.resize(120, 80);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        QWidget& before = windows[active];
        QWidget& other = windows[1 - active];
        QVERIFY(ShowActive(before));
        ModalWatcher watcher;
        tovrane::Guard([] { throw tovrane::Failure("File not found"); });
        QCOMPARE(watcher.Seen().size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::activeWindow(), &before);
        QVERIFY(QApplication::activeWindow() != &other);
    }

    // A window that is not shown is never activated: it would take the
    // keyboard from the one on screen.
    void hiddenWindowStaysInactive_data()
    {
        QTest::addColumn<bool>("everShown");
        QTest::newRow("never_shown") << false;
        QTest::newRow("hidden_again") << true;
    }
    void hiddenWindowStaysInactive()
    {
        QFETCH(bool, everShown);
        QWidget shown;
        shown.resize(120, 80);
        QVERIFY(ShowActive(shown));
        QWidget hidden;
        hidden.resize(120, 80);
        if (everShown) {
            hidden.show();
            QVERIFY(QTest::qWaitForWindowExposed(&hidden));
            hidden.hide();
            QVERIFY(ShowActive(shown));
        }
        tovrane::Reactivate(&hidden);
        tovrane::Reactivate(nullptr);
        QCOMPARE(QApplication::activeWindow(), &shown);
    }
};

QTEST_MAIN(TestFailureDisplay)
#include "test_failuredisplay.moc"
