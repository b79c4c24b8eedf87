// TFileDialog on its own, then the main window's four file commands through
// it, over Qt's widget file dialog (what the offscreen platform offers),
// driven as a user would: type a name, choose a filter, confirm or cancel,
// answer the questions it asks.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "playlist/Commands.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistFile.h"
#include "tests/ui/ModalScript.h"
#include "tests/ui/WindowWaits.h"
#include "ui/Unit1.h"
#include "ui/base/EntryText.h"
#include "ui/base/FailureDisplay.h"
#include "ui/widgets/FileDialogs.h"
#include "ui/widgets/ListBox.h"

using tovrane::Playlist;
using tovrane::TFileDialog;
using tovrane::TForm1;
using namespace tovrane::test;

namespace {

// PathOnly: a dialog of ours whose file need not exist, only its folder.
enum class Which { AddFile, LoadPlaylist, SavePlaylist, PathOnly };

// The three dialogs with the main window's settings.
std::unique_ptr<TFileDialog> Make(Which which)
{
    switch (which) {
    case Which::AddFile:
        return std::make_unique<TFileDialog>(TFileDialog::Kind::Open, "Add File To Playlist",
            "Mp3 Files (*.mp3)|*.mp3|Wav Files (*.wav)|*.wav|All Files (*.*)|*.*", "",
            TFileDialog::ofHideReadOnly | TFileDialog::ofFileMustExist | TFileDialog::ofNameIsEntry);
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

QStringList ListedNames(QFileDialog* dialog)
{
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    return names;
}

// A file that a second process holds a write lease on: whoever opens it
// waits until that process lets go, or until the kernel breaks the lease
// (lease-break-time, 45 s by default). The holder ignores the kernel's
// request to let go, and ends with this object.
class LeasedFile {
public:
    explicit LeasedFile(const QString& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        holder_ = ::fork();
        if (holder_ == 0) {
            // Only async-signal-safe calls in the child of a threaded process.
            ::close(ready[0]);
            ::close(release_[1]);
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGIO, &ignore, nullptr);
            const int fd = ::open(name.constData(), O_RDWR);
            const char state = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? '1' : '0';
            char byte;
            // Whatever these return, the child has nothing left to do but wait and end.
            if (::write(ready[1], &state, 1) == 1 && ::read(release_[0], &byte, 1) < 0)
                ::_exit(1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char state = '0';
        held_ = holder_ > 0 && ::read(ready[0], &state, 1) == 1 && state == '1';
        ::close(ready[0]);
    }
    ~LeasedFile()
    {
        ::close(release_[1]);
        if (holder_ > 0)
            ::waitpid(holder_, nullptr, 0);
    }
    LeasedFile(const LeasedFile&) = delete;
    LeasedFile& operator=(const LeasedFile&) = delete;

    bool Held() const { return held_; }

private:
    pid_t holder_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

// A dialog that blocks the window's thread cannot fail a check: it never
// returns. The alarm ends the test run with a message instead.
extern "C" void DialogBlocked(int)
{
    constexpr char kMessage[] = "FAIL!  : the file dialog blocked the window's thread on a file's contents\n";
    if (::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1) < 0)
        ::_exit(2);
    ::_exit(1);
}

// Whether a popup (the list of completions) was still open when the
// watched dialog left the screen: one left open holds the keyboard.
class PopupAtHide : public QObject {
public:
    explicit PopupAtHide(QWidget* dialog) { dialog->installEventFilter(this); }
    bool seen = false;
    bool open = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            seen = true;
            open = QApplication::activePopupWidget() != nullptr;
        }
        return false;
    }
};

// Set in the environment of the child that loads an unreadable file: the
// file's path. Root reads every file, so that child gives up root first.
constexpr char kUnreadableFile[] = "TOVRANE_TEST_UNREADABLE_FILE";

}  // namespace

Q_DECLARE_METATYPE(Which)
Q_DECLARE_METATYPE(tovrane::ChoiceRules)
Q_DECLARE_METATYPE(tovrane::FileChoice)

class TestFileDialogs : public QObject {
    Q_OBJECT
private slots:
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
        script.Then<QFileDialog>([&](QFileDialog* d) {
            shownTitle = d->windowTitle();
            QComboBox* list = FilterList(d);
            for (int i = 0; i < list->count(); ++i)
                shownFilters << list->itemText(i);
            shownFilter = list->currentIndex();
            shownName = NameEdit(d)->text();
            shownFileMode = d->fileMode();
            shownAcceptMode = d->acceptMode();
            // Qt's widget dialog, here; and one that could be the desktop's.
            qtWidgets = NameEdit(d)->isVisible() && !d->testAttribute(Qt::WA_DontShowOnScreen)
                && qstrcmp(d->metaObject()->className(), "QFileDialog") == 0;
            overOwner = d->parentWidget() == owner_.get() && d->isModal();
            d->reject();
        });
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
        if (which != Which::SavePlaylist)
            WriteFile(path);
        auto dialog = Make(which);
        {
            ModalScript script;
            script.Then<QFileDialog>([&](QFileDialog* d) {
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

    // Typed as a person types, so the list of completions opens; Enter in
    // it confirms the name, and the list is gone before the dialog is, so
    // that the keys typed next reach the main window.
    void completionsClosedBeforeTheDialog()
    {
        for (const char* name : {"one.m3u", "other.m3u"}) {
            QFile file(folder_->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        auto dialog = Make(Which::LoadPlaylist);
        std::unique_ptr<PopupAtHide> watch;
        bool listShown = false;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            watch = std::make_unique<PopupAtHide>(d);
            QLineEdit* edit = NameEdit(d);
            edit->setFocus();
            d->setDirectory(folder_->path());
            edit->clear();
            // The list opens once the folder is read, on a key typed after
            // that; while it is open it takes the keys.
            for (const QChar c : QStringLiteral("one.m3u")) {
                QWidget* keys = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : edit;
                QTest::keyClicks(keys, QString(c));
                (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 200);
            }
            listShown = QApplication::activePopupWidget() != nullptr;
            QTest::keyClick(listShown ? QApplication::activePopupWidget() : edit, Qt::Key_Return);
        });
        const bool confirmed = dialog->Execute(owner_.get());
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QVERIFY2(listShown, "the list of completions never opened");
        QVERIFY(confirmed);
        QCOMPARE(dialog->FileName(), folder_->filePath("one.m3u"));
        QVERIFY(watch && watch->seen);
        QVERIFY2(!watch->open, "the list of completions was still open when the dialog left the screen");
    }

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
        WriteFile(folder_->filePath("README"));
        WriteFile(folder_->filePath("a.m3u"));
        auto open = Make(Which::LoadPlaylist);
        QStringList listed;
        {
            ModalScript script;
            script.Then<QFileDialog>([&](QFileDialog* d) {
                d->setDirectory(folder_->path());
                ChooseFilter(d, 2);
                (void)QTest::qWaitFor([&] { return ListedNames(d).size() == 2; });
                listed = ListedNames(d);
                TypeAndConfirm(d, folder_->filePath("README"));
            });
            QVERIFY(open->Execute(owner_.get()));
            QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        }
        listed.sort();
        QCOMPARE(listed, (QStringList{"README", "a.m3u"}));
        QCOMPARE(open->FilterIndex(), 3);

        auto save = Make(Which::SavePlaylist);
        QString shownName;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            NameEdit(d)->setText("mix.m3u");
            ChooseFilter(d, 2);
            shownName = NameEdit(d)->text();
            d->reject();
        });
        QVERIFY(!save->Execute(owner_.get()));
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(shownName, QString("mix.m3u"));
    }

    // The list shows the descriptions exactly, and the chosen filter's
    // number is read from it, through a private child of Qt's widget dialog
    // found by its object name. Should a Qt release rename it, this fails
    // rather than the list quietly showing Qt's own texts.
    void filterListFoundByName()
    {
        auto dialog = Make(Which::AddFile);
        bool named = false;
        QStringList shown;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            named = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")) != nullptr;
            // Found by what it lists, not by its name.
            for (const QComboBox* list : d->findChildren<QComboBox*>()) {
                QStringList texts;
                for (int i = 0; i < list->count(); ++i)
                    texts << list->itemText(i);
                if (texts.size() == 3 && texts.first().startsWith("Mp3 Files"))
                    shown = texts;
            }
            d->reject();
        });
        QVERIFY(!dialog->Execute(owner_.get()));
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QVERIFY2(named, "Qt's file dialog has no child \"fileTypeCombo\" any more: find its filter list anew");
        QCOMPARE(shown, (QStringList{"Mp3 Files (*.mp3)", "Wav Files (*.wav)", "All Files (*.*)"}));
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
        const std::string bytes = dialog->FileNameBytes();
        QCOMPARE(QByteArray::fromStdString(bytes), path.toUtf8());
        QCOMPARE(::access(bytes.c_str(), F_OK), 0);
    }

    void givenNameNotUtf8_data()
    {
        QTest::addColumn<Which>("which");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("asked");  // the box shown on confirming: "", "warning" or "question"
        QTest::addColumn<bool>("taken");
        QTest::newRow("load_existing") << Which::LoadPlaylist << true << "" << true;
        QTest::newRow("add_existing") << Which::AddFile << true << "" << true;
        QTest::newRow("load_missing_is_refused") << Which::LoadPlaylist << false << "warning" << false;
        QTest::newRow("save_new") << Which::SavePlaylist << false << "" << true;
        QTest::newRow("save_existing_asks_first") << Which::SavePlaylist << true << "question" << true;
    }
    // A name given as bytes that are not UTF-8 (as on the command line) is
    // offered losslessly, and confirming it as offered gives the same bytes:
    // the checks look at the file those bytes name.
    void givenNameNotUtf8()
    {
        QFETCH(Which, which);
        QFETCH(bool, exists);
        QFETCH(QString, asked);
        QFETCH(bool, taken);
        const std::string name = "caf\xe9.m3u";
        const std::string path = QFile::encodeName(folder_->path()).toStdString() + "/" + name;
        if (exists) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        auto dialog = Make(which);
        dialog->Choose(path);
        QCOMPARE(QByteArray::fromStdString(dialog->FileNameBytes()), QByteArray::fromStdString(path));

        QString offered;
        QString box;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            offered = NameEdit(d)->text();
            NameEdit(d)->setFocus();
            QTest::keyClick(NameEdit(d), Qt::Key_Return);
        });
        if (asked == "warning") {
            script.Then<QMessageBox>([&](QMessageBox* b) {
                      box = b->icon() == QMessageBox::Warning ? "warning" : b->text();
                      b->accept();
                  })
                .Then<QFileDialog>([&](QFileDialog* d) { d->reject(); });
        } else if (asked == "question") {
            script.Then<QMessageBox>([&](QMessageBox* b) {
                box = b->standardButtons().testFlag(QMessageBox::Yes) ? "question" : b->text();
                Answer(b, QMessageBox::Yes);
            });
        }
        const bool confirmed = dialog->Execute(owner_.get());
        ::unlink(path.c_str());
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(offered, tovrane::EntryToEdit(name));
        QCOMPARE(box, asked);
        QCOMPARE(confirmed, taken);
        // Kept when refused, taken again when confirmed: the same bytes.
        QCOMPARE(QByteArray::fromStdString(dialog->FileNameBytes()), QByteArray::fromStdString(path));
        QCOMPARE(dialog->FileName(), tovrane::EntryToEdit(path));
    }

    void neverWaitsOnContents_data()
    {
        QTest::addColumn<bool>("fifo");   // else a file behind a lease
        QTest::addColumn<bool>("typed");  // the folder typed into the name field, else opened
        QTest::newRow("fifo_without_writer_listed") << true << false;
        QTest::newRow("fifo_without_writer_typed") << true << true;
        QTest::newRow("file_whose_open_waits_listed") << false << false;
        QTest::newRow("file_whose_open_waits_typed") << false << true;
    }
    // A folder holding a file whose contents cannot be read now (a FIFO no
    // one writes to; a regular file, named without an extension, whose open
    // waits): the dialog lists it and closes at once, since it judges a file
    // by its name and kind only.
    void neverWaitsOnContents()
    {
        QFETCH(bool, fifo);
        QFETCH(bool, typed);
        const QString held = folder_->filePath("held");
        QVERIFY(QDir().mkdir(held));
        const QString name = fifo ? "pipe" : "notes";
        const QString path = held + "/" + name;
        std::unique_ptr<LeasedFile> lease;
        if (fifo) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            WriteFile(path, "no extension tells what this is\n");
            lease = std::make_unique<LeasedFile>(path);
            if (!lease->Held())
                QSKIP("this file system or kernel grants no file leases (F_SETLEASE)");
        }

        auto dialog = Make(Which::AddFile);
        dialog->Choose(QFile::encodeName(folder_->filePath("start.mp3")).toStdString());
        bool listed = false;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            ChooseFilter(d, 2);
            // So that the FIFO is listed too.
            d->setFilter(d->filter() | QDir::System);
            auto* model = d->findChild<QFileSystemModel*>();
            if (typed) {
                // Typed, not set: the completer lists the folder as the
                // name grows.
                NameEdit(d)->setFocus();
                QTest::keyClicks(NameEdit(d), held + "/");
            } else {
                d->setDirectory(held);
            }
            listed = QTest::qWaitFor([&] {
                const QModelIndex folder = model->index(held);
                for (int row = 0; row < model->rowCount(folder); ++row) {
                    if (model->index(row, 0, folder).data().toString() == name)
                        return true;
                }
                return false;
            });
            d->reject();
        });
        struct sigaction blocked {};
        blocked.sa_handler = DialogBlocked;
        ::sigaction(SIGALRM, &blocked, nullptr);
        ::alarm(10);
        QVERIFY(!dialog->Execute(owner_.get()));
        ::alarm(0);
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QVERIFY(listed);
    }

    // Each dialog starts in its own folder: the working folder it was made
    // in, until it returns a file, then that file's. A folder browsed to or
    // confirmed in another dialog, or browsed to and cancelled, moves it
    // nowhere.
    // The judgement of a confirmed name on its own: every rule, and who
    // checks what, Qt's widget dialog or the judgement behind the desktop's.
    void judgement_data()
    {
        using tovrane::ChoiceRules;
        using tovrane::FileChoice;
        using Step = tovrane::Judgement::Step;
        QTest::addColumn<ChoiceRules>("rules");
        QTest::addColumn<FileChoice>("choice");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("text");  // how the text starts
        QTest::addColumn<bool>("pastQtChecks");

        // The dialogs: Qt's widget dialog unless named "desktop".
        ChoiceRules add{.mustExist = true, .nameIsEntry = true};
        ChoiceRules desktopAdd = add;
        desktopAdd.qtChecks = false;
        ChoiceRules load{.mustExist = true, .pathMustExist = true};
        ChoiceRules desktopLoad = load;
        desktopLoad.qtChecks = false;
        ChoiceRules save{.overwritePrompt = true};
        ChoiceRules desktopSave = save;
        desktopSave.qtChecks = false;
        ChoiceRules pathOnly{.pathMustExist = true};

        const auto file = [](const char* name, bool exists) {
            FileChoice choice;
            choice.fileName = QString::fromUtf8(name);
            choice.folder = QStringLiteral("/music");
            choice.bytes = std::string("/music/") + name;
            choice.exists = exists;
            choice.folderExists = true;
            return choice;
        };
        FileChoice song = file("song.mp3", true);
        FileChoice missing = file("gone.mp3", false);
        FileChoice inNoFolder = file("list.m3u", false);
        inNoFolder.folder = QStringLiteral("/nowhere");
        inNoFolder.bytes = "/nowhere/list.m3u";
        inNoFolder.folderExists = false;
        FileChoice withCr = file("a\rb.mp3", true);
        FileChoice with26 = file("a\x1A" "b.mp3", true);
        FileChoice withLf = file("a\nb.mp3", true);
        FileChoice folderWithCr = file("a\rb", true);
        folderWithCr.isFolder = true;
        FileChoice missingWithCr = file("a\rb.mp3", false);
        FileChoice latin1 = file("caf\xE9.mp3", true);  // no name Qt can give
        latin1.fileName = tovrane::EntryToEdit("caf\xE9.mp3");
        latin1.qtCanName = false;
        FileChoice latin1Missing = latin1;
        latin1Missing.exists = false;
        FileChoice completed = file("mix.m3u", true);
        completed.completed = true;
        FileChoice newName = file("new.m3u", false);
        newName.completed = true;

        const int accept = int(Step::Accept), warn = int(Step::Warn), ask = int(Step::AskToReplace);
        const QString notFound = QStringLiteral("gone.mp3\nFile not found.");
        const QString cannotHold = QStringLiteral("a\u240Db.mp3\nA playlist cannot hold this file name");
        QTest::newRow("add_existing") << add << song << accept << QString() << false;
        QTest::newRow("add_missing_left_to_qt") << add << missing << accept << QString() << false;
        QTest::newRow("desktop_add_missing") << desktopAdd << missing << warn << notFound << false;
        QTest::newRow("add_cr") << add << withCr << warn << cannotHold << false;
        QTest::newRow("desktop_add_cr") << desktopAdd << withCr << warn << cannotHold << false;
        QTest::newRow("add_byte_26") << add << with26 << warn << QStringLiteral("a\u241Ab.mp3\n") << false;
        QTest::newRow("add_lf_held") << add << withLf << accept << QString() << false;
        QTest::newRow("add_opens_a_folder_with_cr") << add << folderWithCr << accept << QString() << false;
        QTest::newRow("desktop_add_missing_cr_is_missing")
            << desktopAdd << missingWithCr << warn << QStringLiteral("a\rb.mp3\nFile not found.") << false;
        QTest::newRow("load_cr_is_no_entry") << load << withCr << accept << QString() << false;
        QTest::newRow("add_latin1_past_qt") << add << latin1 << accept << QString() << true;
        // The desktop's dialog has no checks of Qt's to go past.
        QTest::newRow("desktop_add_latin1") << desktopAdd << latin1 << accept << QString() << false;
        QTest::newRow("desktop_save_latin1_asks")
            << desktopSave << latin1 << ask << tovrane::EntryToEdit("caf\xE9.mp3 already exists.") << false;
        QTest::newRow("add_latin1_missing")
            << add << latin1Missing << warn << tovrane::EntryToEdit("caf\xE9.mp3\nFile not found.") << false;
        QTest::newRow("load_in_no_folder_left_to_qt") << load << inNoFolder << accept << QString() << false;
        QTest::newRow("desktop_load_in_no_folder")
            << desktopLoad << inNoFolder << warn << QStringLiteral("list.m3u\nFile not found.") << false;
        QTest::newRow("path_only_in_no_folder")
            << pathOnly << inNoFolder << warn << QStringLiteral("/nowhere\nPath does not exist.") << false;
        QTest::newRow("path_only_new_name") << pathOnly << newName << accept << QString() << false;
        QTest::newRow("save_in_no_folder") << ChoiceRules{.pathMustExist = true, .overwritePrompt = true}
                                           << inNoFolder << warn << QStringLiteral("/nowhere\nPath") << false;
        QTest::newRow("save_completed_left_to_qt") << save << completed << accept << QString() << false;
        QTest::newRow("desktop_save_completed")
            << desktopSave << completed << ask << QStringLiteral("mix.m3u already exists.") << false;
        // The desktop's dialog asked for the name as typed itself.
        QTest::newRow("desktop_save_as_typed") << desktopSave << file("mix.m3u", true) << accept << QString() << false;
        QTest::newRow("desktop_save_new") << desktopSave << newName << accept << QString() << false;
        QTest::newRow("save_latin1_asks_past_qt")
            << save << latin1 << ask << tovrane::EntryToEdit("caf\xE9.mp3 already exists.") << true;
        QTest::newRow("save_latin1_new_past_qt") << save << latin1Missing << accept << QString() << true;
        QTest::newRow("save_cr_is_no_entry") << save << withCr << accept << QString() << false;
    }

    void judgement()
    {
        QFETCH(tovrane::ChoiceRules, rules);
        QFETCH(tovrane::FileChoice, choice);
        QFETCH(int, step);
        QFETCH(QString, text);
        QFETCH(bool, pastQtChecks);
        const tovrane::Judgement judgement = tovrane::JudgeChoice(rules, choice);
        QCOMPARE(int(judgement.step), step);
        if (text.isEmpty())
            QCOMPARE(judgement.text, QString());
        else
            QVERIFY2(judgement.text.startsWith(text), qPrintable(judgement.text));
        QCOMPARE(judgement.pastQtChecks, pastQtChecks);
    }

    void foldersApart()
    {
        QDir top(folder_->path());
        for (const char* sub : {"a", "b", "c", "d"})
            QVERIFY(top.mkdir(sub));
        const QString a = top.filePath("a"), b = top.filePath("b"), c = top.filePath("c"), d = top.filePath("d");
        WriteFile(b + "/abc.m3u", "x\r\n");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(a));
        const auto load = Make(Which::LoadPlaylist), save = Make(Which::SavePlaylist), add = Make(Which::AddFile);
        QVERIFY(QDir::setCurrent(before));

        struct Step {
            TFileDialog* dialog;
            QString browse;   // the folder the user goes to in the dialog
            QString confirm;  // the name then confirmed there; empty: cancel
            QString shown;    // the folder the dialog opened in
        };
        const Step steps[] = {
            {load.get(), b, "abc.m3u", a},
            {save.get(), d, "", a},
            {add.get(), d, "", a},
            {save.get(), c, "out.m3u", a},
            {load.get(), d, "", b},
            {add.get(), QString(), "", a},
            {save.get(), QString(), "", c},
        };
        int number = 0;
        for (const Step& step : steps) {
            ++number;
            QString shown;
            ModalScript script;
            script.Then<QFileDialog>([&](QFileDialog* dialog) {
                shown = dialog->directory().absolutePath();
                if (!step.browse.isEmpty())
                    dialog->setDirectory(step.browse);
                if (step.confirm.isEmpty())
                    dialog->reject();
                else
                    TypeAndConfirm(dialog, step.confirm);
            });
            QCOMPARE(step.dialog->Execute(owner_.get()), !step.confirm.isEmpty());
            QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
            QVERIFY2(shown == step.shown, qPrintable(QStringLiteral("step %1: opened in %2, not %3").arg(number).arg(shown, step.shown)));
        }
        QCOMPARE(load->FileName(), b + "/abc.m3u");
        QCOMPARE(save->FileName(), c + "/out.m3u");
    }

private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QWidget> owner_;
};

// The four file commands of the main window, reached from every button,
// menu item and shortcut that stands for them.
class TestFileCommands : public QObject {
    Q_OBJECT
private:
    enum Command { Add, Insert, Load, Save };

    // Performs the user's action named as in the window: a button, a menu
    // item or a shortcut.
    void Perform(const QString& trigger)
    {
        TForm1& f = *form_;
        const std::pair<const char*, QPushButton*> buttons[] = {
            {"Button2", f.Button2}, {"Button4", f.Button4}, {"Button5", f.Button5}, {"Button6", f.Button6}};
        for (const auto& [name, button] : buttons) {
            if (trigger == QLatin1String(name))
                return button->click();
        }
        const std::pair<const char*, QAction*> items[] = {
            {"AddFile1", f.AddFile1}, {"AddFile2", f.AddFile2}, {"InsertFile1", f.InsertFile1},
            {"InsertFile2", f.InsertFile2}, {"Open1", f.Open1}, {"LoadPlaylist1", f.LoadPlaylist1},
            {"s1", f.s1}, {"SavePlaylist1", f.SavePlaylist1}};
        for (const auto& [name, item] : items) {
            if (trigger == QLatin1String(name))
                return item->trigger();
        }
        QVERIFY2(trigger.startsWith("Ctrl+"), qPrintable(trigger));
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(trigger));
    }

    // The list a user has built: three entries, the second selected, and a
    // text being typed.
    static void FillIn(Playlist& playlist)
    {
        for (const char* entry : {"one", "two", "three"})
            playlist.Add(entry);
        playlist.SetItemIndex(1);
    }

    static QList<QByteArray> Entries(const Playlist& playlist)
    {
        QList<QByteArray> entries;
        for (int i = 0; i < playlist.Count(); ++i)
            entries << QByteArray::fromStdString(playlist.Strings(i));
        return entries;
    }

private slots:
    void init()
    {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        form_ = std::make_unique<TForm1>();
        QVERIFY(ShowActive(*form_));
        FillIn(form_->Document());
        form_->Edit1->setText("typed");
        form_->Edit1->setFocus();
    }
    void cleanup() { form_.reset(); }

    void everyWayIn_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("filters");
        const QString add = "Add File To Playlist", load = "Open M3u Playlist", save = "Save Playlist";
        const QStringList audio{"Mp3 Files (*.mp3)", "Wav Files (*.wav)", "All Files (*.*)"};
        const QStringList lists{"M3u Playlists (*.m3u)", "Text Files (*.txt)", "All Files (*.*)"};
        const QStringList saves{"M3u Playlists (*.m3u)", "Text File (*.txt)", "All Files (*.*)"};
        QTest::newRow("Button2") << "Button2" << int(Add) << add << audio;
        QTest::newRow("AddFile1") << "AddFile1" << int(Add) << add << audio;
        QTest::newRow("AddFile2") << "AddFile2" << int(Add) << add << audio;
        QTest::newRow("Button4") << "Button4" << int(Insert) << add << audio;
        QTest::newRow("InsertFile1") << "InsertFile1" << int(Insert) << add << audio;
        QTest::newRow("InsertFile2") << "InsertFile2" << int(Insert) << add << audio;
        QTest::newRow("Button5") << "Button5" << int(Load) << load << lists;
        QTest::newRow("Open1") << "Open1" << int(Load) << load << lists;
        QTest::newRow("Ctrl+O") << "Ctrl+O" << int(Load) << load << lists;
        QTest::newRow("LoadPlaylist1") << "LoadPlaylist1" << int(Load) << load << lists;
        QTest::newRow("Button6") << "Button6" << int(Save) << save << saves;
        QTest::newRow("s1") << "s1" << int(Save) << save << saves;
        QTest::newRow("Ctrl+S") << "Ctrl+S" << int(Save) << save << saves;
        QTest::newRow("SavePlaylist1") << "SavePlaylist1" << int(Save) << save << saves;
    }
    // Each way opens its command's dialog over the window and hands the
    // confirmed full path to the command; the window is active again
    // afterwards, its focus where it was.
    void everyWayIn()
    {
        QFETCH(QString, trigger);
        QFETCH(int, command);
        QFETCH(QString, title);
        QFETCH(QStringList, filters);
        const QString song = folder_->filePath("song.mp3");
        const QString list = folder_->filePath("list.m3u");
        WriteFile(song);
        WriteFile(list, "#EXTM3U\r\nA.mp3\r\n\r\nB.mp3\r\n");

        Playlist expected;
        FillIn(expected);
        QString typed;
        switch (command) {
        case Add: typed = song; tovrane::AddFile(expected, song.toStdString()); break;
        case Insert: typed = song; tovrane::InsertFile(expected, song.toStdString()); break;
        case Load: typed = list; tovrane::LoadPlaylist(expected, list.toStdString()); break;
        case Save: typed = folder_->filePath("saved"); break;
        }

        QString shownTitle;
        QStringList shownFilters;
        QWidget* over = nullptr;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            shownTitle = d->windowTitle();
            for (int i = 0; i < FilterList(d)->count(); ++i)
                shownFilters << FilterList(d)->itemText(i);
            over = d->parentWidget();
            TypeAndConfirm(d, typed);
        });
        Perform(trigger);
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownFilters, filters);
        QCOMPARE(over, form_.get());
        QCOMPARE(Entries(form_->Document()), Entries(expected));
        QCOMPARE(form_->Document().ItemIndex(), expected.ItemIndex());
        QCOMPARE(form_->Edit1->text(), QString("typed"));
        QCOMPARE(QApplication::activeWindow(), form_.get());
        QCOMPARE(QApplication::focusWidget(), form_->Edit1);
        if (command == Save)
            QCOMPARE(ReadFile(folder_->filePath("saved.m3u")), QByteArray("one\r\ntwo\r\nthree\r\n"));
    }

    void cancelChangesNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("add_file") << "Button2";
        QTest::newRow("insert_file") << "Button4";
        QTest::newRow("load") << "Button5";
        QTest::newRow("save") << "Button6";
    }
    // Cancelling changes nothing, and the window ignores clicks while the
    // dialog is open.
    void cancelChangesNothing()
    {
        QFETCH(QString, trigger);
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
            d->setDirectory(folder_->path());
            NameEdit(d)->setText("typed but cancelled");
            // The window takes no input meanwhile: a click on Remove File,
            // delivered as the window system would, does nothing.
            const QPoint remove = form_->Button3->mapTo(form_.get(), form_->Button3->rect().center());
            QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, {}, remove);
            d->reject();
        });
        Perform(trigger);
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(Entries(form_->Document()), (QList<QByteArray>{"one", "two", "three"}));
        QCOMPARE(form_->Document().ItemIndex(), 1);
        QCOMPARE(form_->Edit1->text(), QString("typed"));
        QCOMPARE(QDir(folder_->path()).entryList(QDir::Files), QStringList());
        for (const TFileDialog* dialog : {form_->OpenDialog1, form_->OpenDialog2, form_->SaveDialog1})
            QCOMPARE(dialog->FileName(), QString());
    }

    void openDialogsCompleteNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("existing");
        QTest::newRow("add_file") << "Button2" << "song.mp3";
        QTest::newRow("load") << "Button5" << "list.m3u";
    }
    // Only the save dialog has a default extension: in the open dialogs a
    // name typed without one names no file, even beside one with it.
    void openDialogsCompleteNothing()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, existing);
        WriteFile(folder_->filePath(existing), "x\r\n");
        bool warned = false;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) { TypeAndConfirm(d, folder_->filePath(QFileInfo(existing).baseName())); })
            .Then<QMessageBox>([&](QMessageBox* box) {
                warned = box->icon() == QMessageBox::Warning;
                box->accept();
            })
            .Then<QFileDialog>([](QFileDialog* d) { d->reject(); });
        Perform(trigger);
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QVERIFY(warned);
        QCOMPARE(Entries(form_->Document()), (QList<QByteArray>{"one", "two", "three"}));
    }

    // Add File and Insert File share one remembered file; loading and
    // saving keep theirs apart, so Save never offers the loaded file.
    void remembersPerDialog()
    {
        const QString song = folder_->filePath("song.mp3");
        WriteFile(song);
        const QString loaded = folder_->filePath("loaded.m3u");
        WriteFile(loaded, "x\r\n");
        const QString saved = folder_->filePath("saved.m3u");
        QStringList offered;  // what each dialog showed in its name field
        const auto step = [&](const QString& name) {
            return [&, name](QFileDialog* d) {
                offered << NameEdit(d)->text();
                if (name.isEmpty())
                    d->reject();
                else
                    TypeAndConfirm(d, name);
            };
        };
        const std::pair<const char*, QString> actions[] = {
            {"Button2", song},     // Add File: first use
            {"Button4", QString()},  // Insert File offers the same file
            {"Button5", loaded},   // Load
            {"Button6", saved},    // Save: first use, not the loaded file
            {"Button5", loaded},   // Load again
            {"Button6", QString()},  // Save offers the saved file
        };
        for (const auto& [trigger, name] : actions) {
            ModalScript script;
            script.Then<QFileDialog>(step(name));
            Perform(trigger);
            QVERIFY2(script.Fault().isEmpty(), qPrintable(QString(trigger) + ": " + script.Fault()));
        }
        QCOMPARE(offered, (QStringList{"", "song.mp3", "", "", "loaded.m3u", "saved.m3u"}));
    }

    void refusesNameNoFileHolds_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("shown");  // how the warning names it
        QTest::newRow("add_file_cr") << "Button2" << "a\rb.mp3" << "a\u240Db.mp3";
        QTest::newRow("insert_file_byte_26") << "Button4" << "a\x1A" "b.mp3" << "a\u241Ab.mp3";
        QTest::newRow("context_add_file_cr") << "AddFile2" << "\rlead.mp3" << "\u240Dlead.mp3";
    }
    // A file whose name no playlist file can hold is refused as a missing
    // one is: a warning naming it, and the dialog stays open; the file then
    // chosen is taken, and the list saves and reads back as it was.
    void refusesNameNoFileHolds()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, refused);
        QFETCH(QString, shown);
        WriteFile(folder_->filePath(refused));
        const QString good = folder_->filePath("good.mp3");
        WriteFile(good);
        QString warning;
        bool stillOpen = false;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) { TypeAndConfirm(d, folder_->filePath(refused)); })
            .Then<QMessageBox>([&](QMessageBox* box) {
                if (box->icon() == QMessageBox::Warning)
                    warning = box->text();
                box->accept();
            })
            .Then<QFileDialog>([&](QFileDialog* d) {
                stillOpen = true;
                // As a click on the other file in the list does.
                d->findChild<QListView*>(QStringLiteral("listView"))->clearSelection();
                TypeAndConfirm(d, good);
            });
        Perform(trigger);
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QVERIFY2(warning.startsWith(shown + u'\n'), qPrintable(warning));
        QVERIFY(stillOpen);
        QCOMPARE(form_->OpenDialog1->FileName(), good);

        QList<QByteArray> expected{"one", "two", "three"};
        expected.insert(trigger == u"Button4" ? 1 : 3, good.toUtf8());
        QCOMPARE(Entries(form_->Document()), expected);
        const std::string saved = folder_->filePath("saved.m3u").toStdString();
        tovrane::SavePlaylist(form_->Document(), saved);
        Playlist again;
        tovrane::LoadPlaylist(again, saved);
        QCOMPARE(Entries(again), expected);
    }

    // "No" to the replace question goes back to the dialog; nothing is
    // written, also after the dialog is then cancelled.
    void replaceAnsweredNoWritesNothing()
    {
        const QString existing = folder_->filePath("old.m3u");
        WriteFile(existing, "keep\r\n");
        bool backInDialog = false;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) { TypeAndConfirm(d, folder_->filePath("old")); })
            .Then<QMessageBox>([](QMessageBox* box) { Answer(box, QMessageBox::No); })
            .Then<QFileDialog>([&](QFileDialog* d) {
                backInDialog = true;
                d->reject();
            });
        Perform("Ctrl+S");
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QVERIFY(backInDialog);
        QCOMPARE(ReadFile(existing), QByteArray("keep\r\n"));
    }

    void emptyListSavesEmptyFile()
    {
        form_->Document().Clear();
        WriteFile(folder_->filePath("empty.m3u"), "old content\r\n");
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) { TypeAndConfirm(d, folder_->filePath("empty.m3u")); })
            .Then<QMessageBox>([](QMessageBox* box) { Answer(box, QMessageBox::Yes); });
        Perform("Ctrl+S");
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(ReadFile(folder_->filePath("empty.m3u")), QByteArray());
    }

    void failureIsShown_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");  // %1: the folder
        QTest::addColumn<QList<QByteArray>>("entries");
        // Another program removes the file between the confirmation and the
        // load; the load has already emptied the list.
        QTest::newRow("load_of_vanished_file") << "Button5" << "gone.m3u" << "File not found." << QList<QByteArray>{};
        // The save dialog does not insist on an existing folder.
        QTest::newRow("save_into_missing_folder") << "Button6" << "no folder/list.m3u"
            << "Cannot create file %1/no folder/list.m3u." << QList<QByteArray>{"one", "two", "three"};
    }
    void failureIsShown()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QList<QByteArray>, entries);
        const QString path = folder_->filePath(typed);
        if (trigger == "Button5")
            WriteFile(path, "x\r\n");

        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) {
                connect(d, &QFileDialog::fileSelected, d, [](const QString& file) { QFile::remove(file); });
                TypeAndConfirm(d, path);
            })
            .Then<QMessageBox>([&](QMessageBox* box) {
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
                box->accept();
            });
        Perform(trigger);
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(caption, QString("Tovrane"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(text, message.arg(folder_->path()));
        QCOMPARE(Entries(form_->Document()), entries);
        QVERIFY(!QFileInfo::exists(path));
    }

    // A file the dialog accepts, since it exists, but that the load cannot
    // open: the failure box says so and the list is left empty.
    void unreadableFileFailsTheLoad()
    {
        if (geteuid() != 0)
            QSKIP("needs root, to run the load as an unprivileged user");
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QString locked = shared.filePath("locked.m3u");
        WriteFile(locked, "x\r\n");
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0), 0);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kUnreadableFile, locked);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"loadUnreadableAsChild"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestFileCommands::loadUnreadableAsChild()"), output.constData());
    }

    // The child's half of unreadableFileFailsTheLoad.
    void loadUnreadableAsChild()
    {
        if (!qEnvironmentVariableIsSet(kUnreadableFile))
            QSKIP("runs in the child of unreadableFileFailsTheLoad");
        QVERIFY(geteuid() != 0);
        const QString locked = qEnvironmentVariable(kUnreadableFile);
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* d) { TypeAndConfirm(d, locked); })
            .Then<QMessageBox>([&](QMessageBox* box) {
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
                box->accept();
            });
        Perform("Button5");
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(caption, QString("Tovrane"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(text, QString("File access denied."));
        QCOMPARE(Entries(form_->Document()), QList<QByteArray>{});
        QCOMPARE(form_->Edit1->text(), QString("typed"));
    }

private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TForm1> form_;
};

int main(int argc, char** argv)
{
    // The child of unreadableFileFailsTheLoad gives up root before anything
    // else, and runs only its own half.
    const bool child = qEnvironmentVariableIsSet(kUnreadableFile);
    if (child && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 125;

    // Qt's file dialog keeps its history in the user's configuration; keep
    // the tests apart from it and from each other's runs.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    TestFileCommands commands;
    if (child)
        return QTest::qExec(&commands, argc, argv);
    TestFileDialogs dialogs;
    int failed = QTest::qExec(&dialogs, argc, argv);
    failed += QTest::qExec(&commands, argc, argv);
    return failed;
}

#include "test_filedialogs.moc"
