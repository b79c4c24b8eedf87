// TFileDialog over Qt's widget file dialog (what the offscreen platform
// offers), driven as a user would: type a name, choose a filter, confirm or
// cancel, answer the questions it asks.
#include <unistd.h>

#include <memory>

#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include "tests/ui/ModalScript.h"
#include "ui/FileDialogs.h"

using tovrane::TFileDialog;
using namespace tovrane::test;

namespace {

// PathOnly: a dialog of ours whose file need not exist, only its folder.
enum class Which { AddFile, LoadPlaylist, SavePlaylist, PathOnly };

// The three dialogs with the main window's settings.
std::unique_ptr<TFileDialog> Make(Which which)
{
    switch (which) {
    case Which::AddFile:
        // The filter string holds pairs of label and pattern, split by |; firstUse shows that only
        // the labels reach the filter list. Three pairs give combo box indexes 0 to 2.
        return std::make_unique<TFileDialog>(TFileDialog::Kind::Open, "Add File To Playlist",
            "Mp3 Files (*.mp3)|*.mp3|Wav Files (*.wav)|*.wav|All Files (*.*)|*.*", "",
            TFileDialog::ofHideReadOnly | TFileDialog::ofFileMustExist);
    case Which::LoadPlaylist:
        return std::make_unique<TFileDialog>(TFileDialog::Kind::Open, "Open M3u Playlist",
            "M3u Playlists (*.m3u)|*.m3u|Text Files (*.txt)|*.txt|All Files (*.*)|*.*", "",
            TFileDialog::ofHideReadOnly | TFileDialog::ofPathMustExist | TFileDialog::ofFileMustExist);
    case Which::PathOnly:
        return std::make_unique<TFileDialog>(TFileDialog::Kind::Open, "Path Only", "All Files (*.*)|*.*", "",
            TFileDialog::ofPathMustExist);
    case Which::SavePlaylist:
        break;
    }
    return std::make_unique<TFileDialog>(TFileDialog::Kind::Save, "Save Playlist",
        "M3u Playlists (*.m3u)|*.m3u|Text File (*.txt)|*.txt|All Files (*.*)|*.*", ".m3u",
        TFileDialog::ofOverwritePrompt | TFileDialog::ofHideReadOnly);
}

// A failed QVERIFY leaves only this function: the test is marked as failed, but the caller goes
// on. The file is closed when it goes out of scope, so its content is written before the dialog
// looks at the folder.
void WriteFile(const QString& path, const QByteArray& content = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Reads the names from the file list inside Qt's own dialog, found by its object name listView, so
// it works only with the widget dialog. Only rows under the root index count, which is the folder
// on show. The model fills in the background, so a caller has to wait for the rows it expects.
QStringList ListedNames(QFileDialog* dialog)
{
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    return names;
}

}  // namespace

Q_DECLARE_METATYPE(Which)

class TestFileDialogs : public QObject {
    Q_OBJECT
private slots:
    // Runs before each row, so a row starts with an empty folder and a new owner. Assigning to
    // folder_ destroys the previous QTemporaryDir, which removes its files: no file from one row
    // can set off a replace question in the next.
    void init()
    {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        owner_ = std::make_unique<QWidget>();
        owner_->show();
    }

    void firstUse_data()
    {
        QTest::addColumn<Which>("which");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("acceptMode");
        QTest::newRow("add_file") << Which::AddFile << "Add File To Playlist"
            << QStringList{"Mp3 Files (*.mp3)", "Wav Files (*.wav)", "All Files (*.*)"}
            << int(QFileDialog::ExistingFile) << int(QFileDialog::AcceptOpen);
        QTest::newRow("load_playlist") << Which::LoadPlaylist << "Open M3u Playlist"
            << QStringList{"M3u Playlists (*.m3u)", "Text Files (*.txt)", "All Files (*.*)"}
            << int(QFileDialog::ExistingFile) << int(QFileDialog::AcceptOpen);
        QTest::newRow("save_playlist") << Which::SavePlaylist << "Save Playlist"
            << QStringList{"M3u Playlists (*.m3u)", "Text File (*.txt)", "All Files (*.*)"}
            << int(QFileDialog::AnyFile) << int(QFileDialog::AcceptSave);
    }
    // What a dialog shows the first time, and that cancelling it keeps its
    // empty state.
    void firstUse()
    {
        QFETCH(Which, which);
        QFETCH(QString, title);
        QFETCH(QStringList, filters);
        QFETCH(int, fileMode);
        QFETCH(int, acceptMode);
        auto dialog = Make(which);

        QString shownTitle, shownName;
        QStringList shownFilters;
        int shownFilter = -1, shownFileMode = -1, shownAcceptMode = -1;
        bool qtWidgets = false, overOwner = false;
        ModalScript script;
        // The step only records what it sees. A failed QCOMPARE in here would return from the
        // lambda before reject() and leave the modal dialog open, so the checks wait until Execute
        // has returned.
        script.Then<QFileDialog>([&](QFileDialog* d) {
            shownTitle = d->windowTitle();
            QComboBox* list = FilterList(d);
            for (int i = 0; i < list->count(); ++i)
                shownFilters << list->itemText(i);
            shownFilter = list->currentIndex();
            shownName = NameEdit(d)->text();
            shownFileMode = d->fileMode();
            shownAcceptMode = d->acceptMode();
            // Qt sets WA_DontShowOnScreen on a file dialog when a native one is shown in its
            // place; without it, and with a visible name field, the widgets the script works on
            // are the real ones.
            qtWidgets = NameEdit(d)->isVisible() && !d->testAttribute(Qt::WA_DontShowOnScreen);
            overOwner = d->parentWidget() == owner_.get() && d->isModal();
            d->reject();
        });
        // Execute returns only when the dialog is closed, so the script has to be set up before
        // the call; here its reject() gives false.
        QVERIFY(!dialog->Execute(owner_.get()));
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));

        QCOMPARE(shownTitle, title);
        QCOMPARE(shownFilters, filters);
        QCOMPARE(shownFilter, 0);
        QCOMPARE(shownName, QString());
        QCOMPARE(shownFileMode, fileMode);
        QCOMPARE(shownAcceptMode, acceptMode);
        QVERIFY(qtWidgets);
        QVERIFY(overOwner);
        QCOMPARE(dialog->FileName(), QString());
        // FilterIndex counts from 1, the combo box from 0: index 0 shown above is filter 1 here.
        QCOMPARE(dialog->FilterIndex(), 1);
    }

    void remembersConfirmedChoice_data()
    {
        QTest::addColumn<Which>("which");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::newRow("add_file_second_filter") << Which::AddFile << 1 << "Song.wav";
        // Qt's save dialog rewrites the shown name's extension to the
        // selected filter's: the remembered name must survive that.
        QTest::newRow("save_name_unlike_its_filter") << Which::SavePlaylist << 1 << "mix.m3u";
    }
    // A confirmed choice is the full path and the filter then selected; the
    // next use opens with both, in that file's folder; a cancel keeps them.
    void remembersConfirmedChoice()
    {
        QFETCH(Which, which);
        QFETCH(int, filter);
        QFETCH(QString, name);
        const QString path = folder_->filePath(name);
        // The open dialog accepts only an existing file. For the save dialog the file must not
        // exist, or the replace question would come up and the script has no step for it.
        if (which != Which::SavePlaylist)
            WriteFile(path);
        auto dialog = Make(which);
        {
            ModalScript script;
            script.Then<QFileDialog>([&](QFileDialog* d) {
                // The filter comes first: in the save dialog a change of filter rewrites the shown
                // extension and would alter a name already typed. The full path makes the dialog's
                // current folder irrelevant.
                ChooseFilter(d, filter);
                TypeAndConfirm(d, path);
            });
            QVERIFY(dialog->Execute(owner_.get()));
            QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        }
        QCOMPARE(dialog->FileName(), path);
        QCOMPARE(dialog->FilterIndex(), filter + 1);

        QString shownName, shownFolder;
        int shownFilter = -1;
        {
            ModalScript script;
            script.Then<QFileDialog>([&](QFileDialog* d) {
                shownName = NameEdit(d)->text();
                shownFolder = d->directory().absolutePath();
                shownFilter = FilterList(d)->currentIndex();
                // Change both filter and name before cancelling, so that the checks below would
                // notice a cancel that took them over: FilterIndex would be 3 instead of 2.
                ChooseFilter(d, 2);
                NameEdit(d)->setText("elsewhere.mp3");
                d->reject();
            });
            QVERIFY(!dialog->Execute(owner_.get()));
            QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        }
        QCOMPARE(shownName, name);
        QCOMPARE(shownFolder, QDir(folder_->path()).absolutePath());
        QCOMPARE(shownFilter, filter);
        QCOMPARE(dialog->FileName(), path);
        QCOMPARE(dialog->FilterIndex(), filter + 1);
    }

    // Between them the rows cover both existence options: Add File has only ofFileMustExist, Path
    // Only has only ofPathMustExist, and Load Playlist has both.
    void openRefusesMissing_data()
    {
        QTest::addColumn<Which>("which");
        QTest::addColumn<QString>("typed");
        QTest::newRow("add_missing_file") << Which::AddFile << "missing.mp3";
        QTest::newRow("load_missing_file") << Which::LoadPlaylist << "missing.m3u";
        QTest::newRow("load_missing_folder") << Which::LoadPlaylist << "no such folder/list.m3u";
        QTest::newRow("path_only_missing_folder") << Which::PathOnly << "no such folder/list.m3u";
    }
    // The warning is shown and the dialog stays open with its name; only the
    // user's cancel ends it, and nothing is taken over.
    void openRefusesMissing()
    {
        QFETCH(Which, which);
        QFETCH(QString, typed);
        auto dialog = Make(which);
        bool warned = false, stillOpen = false;
        ModalScript script;
        // Steps run in the order given: the dialog, the warning on top of it, then the same dialog
        // again. The third step runs only if the dialog outlived the warning.
        script.Then<QFileDialog>([&](QFileDialog* d) { TypeAndConfirm(d, folder_->filePath(typed)); })
            .Then<QMessageBox>([&](QMessageBox* box) {
                warned = box->icon() == QMessageBox::Warning;
                box->accept();
            })
            .Then<QFileDialog>([&](QFileDialog* d) {
                stillOpen = true;
                d->reject();
            });
        QVERIFY(!dialog->Execute(owner_.get()));
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QVERIFY(warned);
        QVERIFY(stillOpen);
        QCOMPARE(dialog->FileName(), QString());
    }

    // A file that need not exist is taken as typed, in an existing folder.
    void pathOnlyTakesNewName()
    {
        auto dialog = Make(Which::PathOnly);
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) { TypeAndConfirm(d, folder_->filePath("new.m3u")); });
        QVERIFY(dialog->Execute(owner_.get()));
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(dialog->FileName(), folder_->filePath("new.m3u"));
    }

    // The default extension is added only with the first filter and only to a name without one:
    // list becomes list.m3u, list.txt stays. The second filter adds nothing, not even its own
    // .txt.
    void defaultExtension_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("first_filter_completes") << 0 << "list" << "list.m3u";
        QTest::newRow("first_filter_keeps_typed_extension") << 0 << "list.txt" << "list.txt";
        QTest::newRow("second_filter_adds_nothing") << 1 << "list" << "list";
        QTest::newRow("third_filter_adds_nothing") << 2 << "list" << "list";
    }
    void defaultExtension()
    {
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        auto dialog = Make(Which::SavePlaylist);
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            ChooseFilter(d, filter);
            TypeAndConfirm(d, folder_->filePath(typed));
        });
        QVERIFY(dialog->Execute(owner_.get()));
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(dialog->FileName(), folder_->filePath(chosen));
        QCOMPARE(dialog->FilterIndex(), filter + 1);
    }

    // The typed old is completed to old.m3u, which exists, so the question has to be asked after
    // the completion; testing the typed name alone would find no file and raise no question.
    void replaceQuestion_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("replace");
        QTest::newRow("full_name_answered_no") << 0 << "old.m3u" << false;
        QTest::newRow("completed_name_answered_no") << 0 << "old" << false;
        QTest::newRow("completed_name_answered_yes") << 0 << "old" << true;
        QTest::newRow("other_filter_answered_yes") << 2 << "old.m3u" << true;
    }
    // The question names the file that would be replaced, also when that
    // name came from the default extension; "no" goes back to the dialog.
    void replaceQuestion()
    {
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(bool, replace);
        const QString existing = folder_->filePath("old.m3u");
        // The content is compared at the end, also after a yes: the dialog only returns a name and
        // must not empty the file itself.
        WriteFile(existing, "keep\r\n");
        auto dialog = Make(Which::SavePlaylist);

        QString question;
        bool backInDialog = false;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
                ChooseFilter(d, filter);
                TypeAndConfirm(d, folder_->filePath(typed));
            })
            .Then<QMessageBox>([&](QMessageBox* box) {
                question = box->text();
                Answer(box, replace ? QMessageBox::Yes : QMessageBox::No);
            });
        // Only a no leads back to the dialog. After a yes Execute returns, and a third step would
        // have no dialog to act on.
        if (!replace) {
            script.Then<QFileDialog>([&](QFileDialog* d) {
                backInDialog = true;
                d->reject();
            });
        }
        QCOMPARE(dialog->Execute(owner_.get()), replace);
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QVERIFY2(question.contains("old.m3u"), qPrintable(question));
        QCOMPARE(backInDialog, !replace);
        QCOMPARE(dialog->FileName(), replace ? existing : QString());
        QCOMPARE(ReadFile(existing), QByteArray("keep\r\n"));
    }

    // "All Files (*.*)" lists names without a dot too, and choosing it in the
    // save dialog leaves the shown name's extension alone.
    void allFilesMeansEveryFile()
    {
        // Read literally, *.* would ask for a dot and hide README.
        WriteFile(folder_->filePath("README"));
        WriteFile(folder_->filePath("a.m3u"));
        auto open = Make(Which::LoadPlaylist);
        QStringList listed;
        {
            ModalScript script;
            script.Then<QFileDialog>([&](QFileDialog* d) {
                d->setDirectory(folder_->path());
                // Index 2 is All Files. The folder is read in the background, so the step waits
                // for both names; the wait's result is dropped because the comparison below shows
                // which names came.
                ChooseFilter(d, 2);
                (void)QTest::qWaitFor([&] { return ListedNames(d).size() == 2; });
                listed = ListedNames(d);
                TypeAndConfirm(d, folder_->filePath("README"));
            });
            QVERIFY(open->Execute(owner_.get()));
            QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        }
        // Sorted so that the dialog's own order does not matter; R comes before a by character
        // code. The extra parentheses below keep the commas in the braces from splitting the
        // macro's arguments.
        listed.sort();
        QCOMPARE(listed, (QStringList{"README", "a.m3u"}));
        QCOMPARE(open->FilterIndex(), 3);

        auto save = Make(Which::SavePlaylist);
        QString shownName;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            // The opposite order to the other save tests: the name is there before the filter
            // changes, so a rewritten extension would show at once.
            NameEdit(d)->setText("mix.m3u");
            ChooseFilter(d, 2);
            shownName = NameEdit(d)->text();
            d->reject();
        });
        QVERIFY(!save->Execute(owner_.get()));
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(shownName, QString("mix.m3u"));
    }

    // The bytes handed to the core name the very file the user chose.
    void fileNameBytes()
    {
        const QString path = folder_->filePath(QString::fromUtf8("Caf\u00e9 \u2013 \u00dcber.mp3"));
        WriteFile(path);
        auto dialog = Make(Which::AddFile);
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) { TypeAndConfirm(d, path); });
        QVERIFY(dialog->Execute(owner_.get()));
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        // The local string stays alive while access() reads it through c_str(). With F_OK the
        // system itself is asked whether a file has exactly this name, which the UTF-8 comparison
        // alone would not prove.
        const std::string bytes = dialog->FileNameBytes();
        QCOMPARE(QByteArray::fromStdString(bytes), path.toUtf8());
        QCOMPARE(::access(bytes.c_str(), F_OK), 0);
    }

private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QWidget> owner_;
};

// Own main instead of QTEST_MAIN, since XDG_CONFIG_HOME has to be set before the application
// exists. The order of the locals matters: they are destroyed in reverse, so test deletes its
// owner_ widget while app still lives, and the config folder goes last.
int main(int argc, char** argv)
{
    // Qt's file dialog keeps its history in the user's configuration; keep
    // the tests apart from it and from each other's runs.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    TestFileDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_filedialogs.moc"
