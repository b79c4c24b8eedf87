/*
 * Feeds tovrane::WithPeriod one message per data row and compares the result with the expected
 * text.
 */
#include <QTest>

#include "ui/Shell.h"

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void periodRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "File not found" << "File not found.";
        // No period follows a closing parenthesis here, whereas StartUpFailureText must turn
        // "Index (3)" into "Index (3).".
        QTest::newRow("closing_parenthesis") << "List index out of bounds (-1)" << "List index out of bounds (-1)";
        // An empty message must not become a lone period.
        QTest::newRow("empty") << "" << "";
    }
    void periodRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(tovrane::WithPeriod(message.toStdString())), shown);
    }
};

QTEST_MAIN(TestShell)
#include "test_shell.moc"
