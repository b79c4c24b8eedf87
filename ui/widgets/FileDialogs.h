// The main window's file dialogs: each keeps its title, filter, default
// extension and options, and remembers the file name and filter confirmed
// last, for the whole run. Each opens in its own folder: that file's, and
// before it has one the working folder it was made in; never in one that
// another dialog visited. Each use shows a new modal QFileDialog: the
// desktop's own where the platform theme provides one, Qt's otherwise.
//
// A dialog whose name becomes an entry (ofNameIsEntry, Add File and Insert
// File) refuses a file whose name no playlist file can hold, a CR or byte 26
// in it, as it refuses a missing file: the saved list would not read back.
//
// Error contract: Execute reports everything through its result and throws
// no Failure; the refusals and questions of the options are the dialog's
// own message boxes, and the dialog stays open after them (a desktop dialog
// that has closed itself already is shown again).
#pragma once

#include <string>

#include <QString>

class QWidget;

namespace tovrane {

class TFileDialog {
public:
    enum class Kind { Open, Save };
    enum Option {
        ofHideReadOnly = 1 << 0,     // no read-only check box (there never is one)
        ofFileMustExist = 1 << 1,    // open: only an existing file is taken
        ofPathMustExist = 1 << 2,    // only a name in an existing folder is taken
        ofOverwritePrompt = 1 << 3,  // save: asks before an existing file is replaced
        ofNameIsEntry = 1 << 4,      // the name becomes an entry: one no playlist file can hold is refused
    };

    // filter: description and pattern pairs, every part separated by "|";
    // patterns within a pair by ";". defaultExt (".m3u") completes a name
    // typed without an extension while the first filter is selected.
    TFileDialog(Kind kind, QString title, QString filter, QString defaultExt, int options);

    // Runs the dialog modally over owner. True when the user confirmed a
    // file; FileName, FileNameBytes and FilterIndex then hold the new
    // choice. False on cancel or when the dialog cannot be shown; nothing
    // changes then. Either way owner's window is active again on return.
    bool Execute(QWidget* owner);

    // Takes the file name fileName (bytes, made absolute) as if the user had
    // just confirmed it here with the filter at FilterIndex: the next use
    // offers it, and confirming it there gives these bytes again.
    void Choose(const std::string& fileName);

    // The name confirmed or given last, as the dialog shows it: the lossless
    // view of FileNameBytes (EntryToEdit), so that a byte that is not UTF-8
    // survives the trip through the dialog's text.
    const QString& FileName() const { return fileName_; }
    int FilterIndex() const { return filterIndex_; }
    // The same name as the bytes that name the file, for the core.
    const std::string& FileNameBytes() const { return fileNameBytes_; }

    const QString& Title() const { return title_; }
    const QString& Filter() const { return filter_; }
    const QString& DefaultExt() const { return defaultExt_; }
    int Options() const { return options_; }

private:
    Kind kind_;
    QString title_;
    QString filter_;
    QString defaultExt_;
    int options_;
    QString folder_;  // where the dialog opens while it has no file name
    QString fileName_;
    std::string fileNameBytes_;
    int filterIndex_ = 1;
};

// What a file dialog decides when the user confirms a name, from what is
// known of the name alone, so that every rule can be tried without a dialog.
// The first rule that refuses decides: a folder that must exist, then a
// file that must exist, then a name no entry can hold, then the replace
// question.

// The dialog's side: its options, and who checks what.
struct ChoiceRules {
    bool mustExist = false;        // only an existing file is taken
    bool pathMustExist = false;    // only a name in an existing folder is taken
    bool overwritePrompt = false;  // asks before an existing file is replaced
    bool nameIsEntry = false;      // the name becomes a playlist entry
    // Qt's widget dialog, which looks a name up, and asks before replacing
    // it, itself; the desktop's dialog has closed before it is judged.
    bool qtChecks = true;
};

// The name's side: what the file system says of the name as completed.
struct FileChoice {
    QString fileName;        // its last part, as the dialog shows it
    QString folder;          // the folder it lies in, absolute
    std::string bytes;       // the full path as the bytes that name the file
    bool completed = false;  // the default extension was added to what was typed
    bool qtCanName = true;   // Qt's own checks can look it up by its text
    bool exists = false;
    bool isFolder = false;
    bool folderExists = false;
};

struct Judgement {
    enum class Step {
        Accept,        // the dialog closes with the name
        Warn,          // text is shown, and the dialog stays open
        AskToReplace,  // text is asked; yes accepts, no keeps the dialog open
    };
    Step step = Step::Accept;
    QString text;
    // Accepting leaves Qt's widget dialog none of its own checks: it would
    // look the name up by another name than the file's.
    bool pastQtChecks = false;
};

Judgement JudgeChoice(const ChoiceRules& rules, const FileChoice& choice);

}  // namespace tovrane
