// The main window's file dialogs: each keeps its title, filter, default
// extension and options, and remembers the file name and filter confirmed
// last, for the whole run.
#pragma once

#include <string>

#include <QString>

class QWidget;

namespace tovrane {

class TFileDialog {
public:
    enum class Kind { Open, Save };
    enum Option {
        ofHideReadOnly = 1 << 0,
        ofFileMustExist = 1 << 1,
        ofPathMustExist = 1 << 2,
        ofOverwritePrompt = 1 << 3,
    };

    // filter: description and pattern pairs, every part separated by "|".
    TFileDialog(Kind kind, QString title, QString filter, QString defaultExt, int options);

    // Runs the dialog modally over owner. True when the user confirmed a
    // file; FileName and FilterIndex then hold the new choice. False on
    // cancel or when the dialog cannot be shown; nothing changes then.
    bool Execute(QWidget* owner);

    const QString& FileName() const { return fileName_; }
    int FilterIndex() const { return filterIndex_; }
    // FileName in the platform's file-name encoding, for the core.
    std::string FileNameBytes() const;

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
    QString fileName_;
    int filterIndex_ = 1;
};

}  // namespace tovrane
