#include "ui/widgets/FileDialogs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QSettings>

#include "playlist/PlaylistFile.h"
#include "ui/base/EntryText.h"
#include "ui/base/FailureDisplay.h"

namespace tovrane {

namespace {

// The filter list of Qt's widget dialog: a private child, found by its
// object name (checked against Qt 6.4.2; test_filedialogs fails if it goes).
const QString kFilterList = QStringLiteral("fileTypeCombo");

struct FilterPair {
    QString description;
    QString patterns;  // ";"-separated, as in "*.mp3;*.wav"
};

// "desc|pattern|desc|pattern"; a description left without a pattern at the
// end is dropped, as the desktop dialogs do.
QList<FilterPair> ParseFilter(const QString& filter)
{
    QList<FilterPair> pairs;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        pairs.push_back({parts[i], parts[i + 1]});
    return pairs;
}

// Qt reads a filter's patterns from the parentheses that end its text, and
// separates them by spaces. "*.*" conventionally means every file, while Qt
// would match only names that contain a dot (and, in a save dialog, would
// turn "list.m3u" into "list.*" when that filter is chosen), so it becomes
// "*". The list shows the description unchanged (see ShowDescriptions).
QString QtNameFilter(const FilterPair& pair)
{
    QStringList patterns;
    for (const QString& pattern : pair.patterns.split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        patterns.push_back(trimmed == u"*.*" ? QStringLiteral("*") : trimmed);
    }
    const QString suffix = u'(' + patterns.join(u' ') + u')';
    if (pair.description.endsWith(suffix))
        return pair.description;
    return pair.description + u' ' + suffix;
}

// A dialog's text holds a byte that is not UTF-8 as EntryToEdit escapes it;
// Qt would encode that escape as another byte, so such a name is looked up
// here by its own bytes.
bool Exists(const std::filesystem::path& name)
{
    std::error_code error;
    return std::filesystem::exists(name, error);
}

bool IsFolder(const std::filesystem::path& name)
{
    std::error_code error;
    return std::filesystem::is_directory(name, error);
}

// Icons and type texts judged by a file's name and kind only. Qt's own
// provider reads a file's first bytes to tell its type when the name does
// not, on the window's thread: a file whose read never returns (/proc/kmsg
// as root, a file behind a lease or a stalled network mount) froze the
// program for good while its folder was listed or typed.
class NameOnlyIcons final : public QFileIconProvider {
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        if (info.isDir())
            return icon(Folder);
        if (info.isFile()) {
            const QMimeType type = TypeByName(info);
            const QIcon themed = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
            if (!themed.isNull())
                return themed;
        }
        return icon(File);
    }

    QString type(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QGuiApplication::translate("QAbstractFileIconProvider", "Drive");
        if (info.isDir())
            return QGuiApplication::translate("QAbstractFileIconProvider", "Folder");
        if (info.isFile()) {
            const QMimeType type = TypeByName(info);
            return type.comment().isEmpty() ? type.name() : type.comment();
        }
        return QGuiApplication::translate("QAbstractFileIconProvider", "Unknown");
    }

private:
    static QMimeType TypeByName(const QFileInfo& info)
    {
        return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
};

// What the file system says of a name that the user confirmed, `completed`
// when the default extension was added to what was typed.
FileChoice LookUp(const QString& chosen, bool completed)
{
    const QFileInfo info(chosen);
    FileChoice choice;
    choice.fileName = info.fileName();
    choice.folder = info.absolutePath();
    choice.bytes = EditToEntry(info.absoluteFilePath());
    choice.completed = completed;
    choice.isFolder = IsFolder(choice.bytes);
    // Qt looks a name up through its own encoding of names, which cannot
    // give a byte that is not UTF-8 (of a name given on the command line,
    // say): such a name is checked here by its bytes, past Qt's checks.
    choice.qtCanName = choice.isFolder || QFile::encodeName(info.absoluteFilePath()).toStdString() == choice.bytes;
    choice.exists = Exists(choice.bytes);
    choice.folderExists = IsFolder(std::filesystem::path(choice.bytes).parent_path());
    return choice;
}

// The QFileDialog that carries out JudgeChoice: the checks that its own
// options do not express (the default extension only while the first
// filter is selected, a folder that must exist, a name that must make an
// entry and, behind the desktop's own dialog, the existence and replace
// checks for the name as completed here).
// No Q_OBJECT: Qt offers the desktop's dialog only to a class whose meta
// object is QFileDialog's own.
class Dialog final : public QFileDialog {
public:
    // rules: the options' part; who checks what is found at each choice.
    Dialog(QWidget* owner, QString defaultExt, const ChoiceRules& rules)
        : QFileDialog(owner), defaultExt_(std::move(defaultExt)), rules_(rules)
    {
    }

    // 0-based; the list's own index where Qt's widget dialog is in use,
    // since its entries show the descriptions rather than Qt's filter texts.
    int SelectedFilter() const
    {
        if (!native_) {
            if (const auto* combo = findChild<QComboBox*>(kFilterList))
                return std::max(0, combo->currentIndex());
        }
        return std::max<int>(0, static_cast<int>(nameFilters().indexOf(selectedNameFilter())));
    }

    // Set when a desktop dialog had to be closed to refuse its choice; the
    // caller shows a new one with this name.
    const QString& Refused() const { return refused_; }

    void accept() override
    {
        // The desktop's dialog runs on its own; this widget is never shown then.
        native_ = testAttribute(Qt::WA_DontShowOnScreen);

        setDefaultSuffix(QString());
        const QString typed = selectedFiles().value(0);
        setDefaultSuffix(SelectedFilter() == 0 ? defaultExt_ : QString());
        const QString chosen = selectedFiles().value(0);
        if (chosen.isEmpty()) {
            QFileDialog::accept();
            return;
        }

        ChoiceRules rules = rules_;
        rules.mustExist = fileMode() == ExistingFile;
        rules.qtChecks = !native_;
        const Judgement judgement = JudgeChoice(rules, LookUp(chosen, chosen != typed));
        switch (judgement.step) {
        case Judgement::Step::Warn:
            QMessageBox::warning(native_ ? parentWidget() : this, windowTitle(), judgement.text);
            Refuse(chosen);
            return;
        case Judgement::Step::AskToReplace:
            if (QMessageBox::warning(parentWidget(), windowTitle(), judgement.text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes) {
                Refuse(chosen);
                return;
            }
            break;
        case Judgement::Step::Accept:
            break;
        }
        if (judgement.pastQtChecks)
            QDialog::accept();
        else
            QFileDialog::accept();
    }

    // A name typed into Qt's dialog may leave the list of completions open
    // when Enter confirms it. That list holds the keyboard; were it closed
    // only with the dialog's destruction, after the dialog had gone from
    // the screen, the keys typed in between (a Ctrl+S at once, say) would
    // reach the window being destroyed and be lost. Closed first, its grab
    // ends before the dialog disappears.
    void done(int result) override
    {
        for (int open = 0; open < 8 && QApplication::activePopupWidget() != nullptr; ++open)
            QApplication::activePopupWidget()->close();
        QFileDialog::done(result);
    }

private:
    // Qt's dialog simply stays open; a desktop dialog has already closed
    // itself, so it is dismissed here and shown again by the caller.
    void Refuse(const QString& name)
    {
        if (native_) {
            refused_ = name;
            QDialog::done(Rejected);
        }
    }

    QString defaultExt_;
    ChoiceRules rules_;
    bool native_ = false;
    QString refused_;
};

// Qt's widget dialog lists the filters by Qt's texts; show the descriptions
// exactly as given instead.
void ShowDescriptions(QFileDialog& dialog, const QList<FilterPair>& pairs)
{
    auto* combo = dialog.findChild<QComboBox*>(kFilterList);
    if (!combo || combo->count() != pairs.size())
        return;
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemText(i, pairs[i].description);
}

// Qt's widget dialog keeps its folder history, the folder visited last,
// its view and the width of its side bar in a settings file of the user's
// (QtProject.conf), writes it whenever a dialog goes and reads it whenever
// one is made, and has no way to be told otherwise. The program keeps
// nothing between runs: the settings of every scope are pointed at a folder
// that cannot be made (a name under a file), so that nothing is read or
// written there. Nothing else of the program keeps settings.
void KeepNoSettings()
{
    static const bool pointed = [] {
        const QString nowhere = QStringLiteral("/dev/null/tovrane-keeps-no-settings");
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, nowhere);
        return true;
    }();
    (void)pointed;
}

}  // namespace

TFileDialog::TFileDialog(Kind kind, QString title, QString filter, QString defaultExt, int options)
    : kind_(kind),
      title_(std::move(title)),
      filter_(std::move(filter)),
      defaultExt_(std::move(defaultExt)),
      options_(options),
      folder_(QDir::currentPath())
{
    KeepNoSettings();
}

bool TFileDialog::Execute(QWidget* owner)
{
    const QList<FilterPair> pairs = ParseFilter(filter_);
    QStringList nameFilters;
    for (const FilterPair& pair : pairs)
        nameFilters.push_back(QtNameFilter(pair));

    // ofHideReadOnly needs nothing: neither Qt's dialog nor the desktop's has
    // a read-only check box.
    ChoiceRules rules;
    rules.pathMustExist = (options_ & ofPathMustExist) != 0;
    rules.overwritePrompt = (options_ & ofOverwritePrompt) != 0;
    rules.nameIsEntry = (options_ & ofNameIsEntry) != 0;
    QString start = fileName_;
    int startFilter = filterIndex_;
    for (;;) {
        // Declared before the dialog, which uses it until its last moment.
        NameOnlyIcons icons;
        // A new dialog each time, so that only FileName and FilterIndex carry
        // over: no folder the user browsed to and then cancelled.
        Dialog dialog(owner, defaultExt_, rules);
        // Before the event loop runs: the folder listed from here on is
        // judged by it.
        dialog.setIconProvider(&icons);
        dialog.setWindowTitle(title_);
        if (kind_ == Kind::Save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            if (!(options_ & ofOverwritePrompt))
                dialog.setOption(QFileDialog::DontConfirmOverwrite);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode((options_ & ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        }
        if (!nameFilters.isEmpty()) {
            dialog.setNameFilters(nameFilters);
            // Before selectFile: in a save dialog Qt rewrites the extension of
            // the name shown when a filter is selected.
            dialog.selectNameFilter(nameFilters.value(startFilter - 1, nameFilters.first()));
            ShowDescriptions(dialog, pairs);
        }
        // Qt's widget dialogs share one last-visited folder, which would
        // carry a folder from one dialog to the next; a name of our own
        // moves the dialog on to that name's folder.
        dialog.setDirectory(folder_);
        if (!start.isEmpty())
            dialog.selectFile(start);

        const int result = dialog.exec();
        // The owner's window is active again, with the focus where it was.
        if (owner)
            Reactivate(owner->window());
        if (result == QDialog::Accepted) {
            const QStringList files = dialog.selectedFiles();
            if (files.size() != 1)
                return false;
            fileName_ = files.first();
            fileNameBytes_ = EditToEntry(fileName_);
            filterIndex_ = dialog.SelectedFilter() + 1;
            return true;
        }
        if (dialog.Refused().isEmpty())
            return false;
        start = dialog.Refused();
        startFilter = dialog.SelectedFilter() + 1;
    }
}

Judgement JudgeChoice(const ChoiceRules& rules, const FileChoice& choice)
{
    using Step = Judgement::Step;
    if (rules.pathMustExist && !rules.mustExist && !choice.isFolder && !choice.folderExists)
        return {Step::Warn,
                QFileDialog::tr("%1\nPath does not exist.\nPlease verify the correct path was given.")
                    .arg(QDir::toNativeSeparators(choice.folder))};
    // Qt's widget dialog looks a name up, and asks before replacing it, on
    // the completed name itself, where it can name the file.
    const bool ownChecks = !rules.qtChecks || !choice.qtCanName;
    if (ownChecks && rules.mustExist && !choice.exists)
        return {Step::Warn, QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                                .arg(choice.fileName)};
    // Shown with its control bytes made visible: the CR itself would break
    // the line of the warning.
    if (rules.nameIsEntry && !choice.isFolder && !FileCanHold(choice.bytes))
        return {Step::Warn,
                QFileDialog::tr("%1\nA playlist cannot hold this file name: it holds a line break or byte 26.\n"
                                "Please rename the file or choose another one.")
                    .arg(EntryToDisplay(std::filesystem::path(choice.bytes).filename().native()))};
    const bool pastQtChecks = rules.qtChecks && !choice.qtCanName;
    if (ownChecks && rules.overwritePrompt && (choice.completed || !choice.qtCanName) && choice.exists)
        return {Step::AskToReplace, QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(choice.fileName),
                pastQtChecks};
    return {Step::Accept, QString(), pastQtChecks};
}

void TFileDialog::Choose(const std::string& fileName)
{
    std::string absolute = fileName;
    if (!fileName.starts_with('/')) {
        // The working folder as bytes too: its name need not be UTF-8.
        std::string folder(256, '\0');
        while (::getcwd(folder.data(), folder.size()) == nullptr && errno == ERANGE)
            folder.resize(folder.size() * 2);
        folder.resize(std::char_traits<char>::length(folder.c_str()));
        if (!folder.empty())
            absolute = folder + (folder.ends_with('/') ? "" : "/") + fileName;
    }
    fileNameBytes_ = std::move(absolute);
    fileName_ = EntryToEdit(fileNameBytes_);
}

}  // namespace tovrane
