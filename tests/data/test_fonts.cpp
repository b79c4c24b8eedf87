// A control byte inside an entry (an LF, a tab) is drawn in the list as a
// symbol. Each such symbol must be a real glyph of the list's font or of a
// font it falls back to, not the empty box, and that font must come from a
// package the Debian package depends on or recommends, so that a desktop
// that installs it draws every entry.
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
};

QTEST_MAIN(TestFonts)
#include "test_fonts.moc"
