// A control byte inside an entry (an LF, a tab) is drawn in the list as a
// symbol, and a file name may be Chinese, Japanese or Korean. Each such
// character must be a real glyph of the list's font or of a font it falls
// back to, not the empty box, and that font must come from a package the
// Debian package depends on or recommends, so that a desktop that installs
// it draws every entry.
#include "ui/base/EntryText.h"
#include "ui/widgets/WindowFont.h"

#include <QFile>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextLayout>
#include <QtTest>

#include <string>

namespace {

// fonts-dejavu-core comes with Qt: fontconfig-config, which its libraries
// pull in, depends on it first among the fonts it offers.
const QStringList kFontsQtBrings = {QStringLiteral("fonts-dejavu-core")};

// What the package's settings name as Depends and Recommends.
QStringList DeclaredPackages()
{
    QFile file(QStringLiteral(TOVRANE_PACKAGE_SETTINGS));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList packages = kFontsQtBrings;
    static const QRegularExpression declared(
        QStringLiteral("set\\(CPACK_DEBIAN_PACKAGE_(?:DEPENDS|RECOMMENDS)\\s+\"?([^\")]*)\"?\\)"));
    for (auto match = declared.globalMatch(text); match.hasNext();)
        for (const QString& entry : match.next().captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            for (const QString& alternative : entry.split(QLatin1Char('|')))
                packages << alternative.trimmed().section(QLatin1Char(' '), 0, 0);
    return packages;
}

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The packages whose files of that family hold the character.
QStringList PackagesHolding(const QString& family, char32_t character)
{
    const QString pattern = QStringLiteral(":family=%1:charset=%2").arg(family).arg(uint(character), 0, 16);
    QStringList packages;
    const QString files = Run(QStringLiteral("fc-list"), {QStringLiteral("--format=%{file}\\n"), pattern});
    for (const QString& path : files.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "package: /path"
        const QString owner = Run(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), path});
        if (!owner.isEmpty())
            packages << owner.section(QLatin1Char(':'), 0, 0);
    }
    return packages;
}

}  // namespace

// The font the list draws character with, fallback included, as a run of
// one glyph; fails the test when it is the empty box.
QRawFont DrawnWith(const QString& character, const QFont& font)
{
    QTextLayout layout(character, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.front().glyphIndexes().contains(0))
        return {};
    return runs.front().rawFont();
}

// Empty when the font drawing symbol comes from a package the Debian
// package declares; else what is wrong.
QString UndeclaredFont(const QRawFont& drawnWith, char32_t symbol)
{
    const QStringList declared = DeclaredPackages();
    if (declared.size() <= kFontsQtBrings.size())
        return QStringLiteral("no Depends or Recommends found in the package settings");
    QStringList holders = PackagesHolding(drawnWith.familyName(), symbol);
    holders.removeDuplicates();
    if (holders.isEmpty())
        return drawnWith.familyName() + QStringLiteral(" comes from no package");
    for (const QString& package : holders)
        if (declared.contains(package))
            return {};
    return QStringLiteral("U+%1 drawn with %2 from %3, which the package neither depends on nor recommends")
        .arg(uint(symbol), 4, 16, QLatin1Char('0'))
        .arg(drawnWith.familyName(), holders.join(QStringLiteral(", ")));
}

bool CanTellPackages()
{
    return !QStandardPaths::findExecutable(QStringLiteral("fc-list")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty();
}

class TestFonts : public QObject {
    Q_OBJECT

private slots:
    void controlSymbolsAreDrawn_data()
    {
        QTest::addColumn<int>("byte");
        for (int byte = 0; byte < 0x80; ++byte) {
            const std::string entry(1, char(byte));
            // Only the bytes the list shows as something other than themselves.
            if (tovrane::EntryToDisplay(entry) != QString(QChar(byte)))
                QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0')))) << byte;
        }
    }

    void controlSymbolsAreDrawn()
    {
        QFETCH(int, byte);
        const QString shown = tovrane::EntryToDisplay(std::string(1, char(byte)));
        QCOMPARE(shown.toUcs4().size(), 1);
        const char32_t symbol = shown.toUcs4().front();
        const QFont font = tovrane::WindowFont(tovrane::kDesignFontPixels);
        QVERIFY2(QFontMetrics(font).inFontUcs4(symbol),
                 qPrintable(QStringLiteral("no installed font has U+%1").arg(uint(symbol), 4, 16, QLatin1Char('0'))));

        // The font the list really draws it with, fallback included.
        QTextLayout layout(shown, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QCOMPARE(runs.size(), 1);
        const QRawFont drawnWith = runs.front().rawFont();
        QVERIFY2(!runs.front().glyphIndexes().contains(0), "drawn as the empty box");
        QVERIFY(drawnWith.supportsCharacter(symbol));

        if (QStandardPaths::findExecutable(QStringLiteral("fc-list")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty())
            QSKIP("fc-list or dpkg-query is missing: cannot tell which package the font comes from");
        const QStringList declared = DeclaredPackages();
        QVERIFY2(declared.size() > kFontsQtBrings.size(), "no Depends or Recommends found in the package settings");
        const QStringList holders = PackagesHolding(drawnWith.familyName(), symbol);
        QVERIFY2(!holders.isEmpty(), qPrintable(drawnWith.familyName() + QStringLiteral(" comes from no package")));
        bool ours = false;
        for (const QString& package : holders)
            ours = ours || declared.contains(package);
        QVERIFY2(ours, qPrintable(QStringLiteral("drawn with %1 from %2, which the package neither depends on nor recommends")
                                      .arg(drawnWith.familyName(), holders.join(QStringLiteral(", ")))));
    }

    // File names as their owners write them, in UTF-8 as the file system
    // holds them: every character of the name is a glyph in the list.
    void cjkNamesAreDrawn_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("chinese_simplified") << QByteArray("/home/li/\xe9\x9f\xb3\xe4\xb9\x90/\xe6\x99\xb4\xe5\xa4\xa9.mp3");
        QTest::newRow("chinese_traditional") << QByteArray("/home/chen/\xe9\x9f\xb3\xe6\xa8\x82/\xe6\x84\x9b.mp3");
        QTest::newRow("japanese") << QByteArray("/home/sato/\xe3\x83\x9f\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xb8\xe3\x83\x83\xe3\x82\xaf/"
                                                "\xe6\xa1\x9c\xe3\x81\xae\xe6\xad\x8c.mp3");
        QTest::newRow("korean") << QByteArray("/home/kim/\xec\x9d\x8c\xec\x95\x85/\xeb\xb4\x84.mp3");
    }
    void cjkNamesAreDrawn()
    {
        QFETCH(QByteArray, entry);
        const QString shown = tovrane::EntryToDisplay(std::string(entry.constData(), entry.size()));
        const QFont font = tovrane::WindowFont(tovrane::kDesignFontPixels);
        QStringList faults;
        for (const char32_t character : shown.toUcs4()) {
            if (character < 0x80)
                continue;
            if (!QFontMetrics(font).inFontUcs4(character))
                QSKIP(qPrintable(QStringLiteral("no installed font has U+%1: fonts-noto-cjk has it "
                                                "(scripts/install-deps --tests installs it)")
                                     .arg(uint(character), 4, 16, QLatin1Char('0'))));
            const QString text = QString::fromUcs4(&character, 1);
            const QRawFont drawnWith = DrawnWith(text, font);
            if (!drawnWith.isValid()) {
                faults << QStringLiteral("U+%1 drawn as the empty box").arg(uint(character), 4, 16, QLatin1Char('0'));
                continue;
            }
            if (!drawnWith.supportsCharacter(character))
                faults << QStringLiteral("U+%1 drawn with %2, which lacks it")
                              .arg(uint(character), 4, 16, QLatin1Char('0'))
                              .arg(drawnWith.familyName());
            else if (CanTellPackages())
                if (const QString fault = UndeclaredFont(drawnWith, character); !fault.isEmpty())
                    faults << fault;
        }
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        if (!CanTellPackages())
            QSKIP("fc-list or dpkg-query is missing: cannot tell which package the font comes from");
    }
};

QTEST_MAIN(TestFonts)
#include "test_fonts.moc"
