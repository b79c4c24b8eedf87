#include "ui/Shell.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>

#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/base/EntryText.h"
#include "ui/base/FailureDisplay.h"
#include "ui/widgets/AppIcon.h"
#include "ui/widgets/Centring.h"

namespace tovrane {

namespace {

// The write end is written from the signal handler, the read end watched by
// the event loop: a handler may do nothing but the write.
int endSignalPipe[2] = {-1, -1};

void OnEndSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(endSignalPipe[1], &byte, 1);
}

// Logging off or shutting the system down reaches the program as SIGTERM or
// SIGHUP. It always agrees: the event loop ends, the windows go down in
// order, and the exit code is 0, as after a close of the main window.
void EndOnSessionSignals(QApplication& application)
{
    if (endSignalPipe[0] >= 0 || ::pipe2(endSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(endSignalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char bytes[16];
        while (::read(endSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

namespace {

QtMessageHandler messagesBeforeStart = nullptr;

void StartUpMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (messagesBeforeStart != nullptr)
        messagesBeforeStart(type, context, message);
    if (type == QtFatalMsg) {
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace

void ExitOnFailedStart(bool on)
{
    if (on)
        messagesBeforeStart = qInstallMessageHandler(StartUpMessages);
    else
        qInstallMessageHandler(messagesBeforeStart);
}

void PrepareApplication(QApplication& application)
{
    application.setWindowIcon(MainIcon());
    application.setApplicationName(QString::fromLatin1(kTitle));
    // The desktop entry's base name; Wayland sends it as the app id. The X
    // window class stays "tovrane", "Tovrane" (program and application name).
    application.setDesktopFileName(QStringLiteral("org.example.Tovrane"));
    // Only the main window's close ends the program, not the last window
    // that happens to close.
    application.setQuitOnLastWindowClosed(false);
    // A playlist saved into a pipe whose reader has gone, or over the
    // file-size limit, must fail as a write error, not kill the program
    // with the user's unsaved list.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    EndOnSessionSignals(application);
}

QString StartUpFailureText(const QString& kind, const QString& module, const void* address, const std::string& message)
{
    const bool period = !message.empty() && message.back() != '.';
    const QByteArray kindBytes = kind.toLocal8Bit();
    const QByteArray moduleBytes = module.toLocal8Bit();
    // Measured first, then written: the same format both times.
    const auto format = [&](char* out, std::size_t room) {
        return std::snprintf(out, room, "Exception %s in module %s at %p.\n%s%s", kindBytes.constData(),
                             moduleBytes.constData(), address, message.c_str(), period ? "." : "");
    };
    const int size = format(nullptr, 0);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    format(text.data(), text.size() + 1);
    return EntryToEdit(text);
}

namespace {

// The failure's class name without its namespaces ("Failure", "bad_alloc").
QString KindName(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    const qsizetype colon = name.lastIndexOf(QStringLiteral("::"));
    return colon < 0 ? name : name.mid(colon + 2);
}

void ShowStartUpFailure(const QString& kind, const std::string& message, const void* address)
{
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    StartUpFailureText(kind, module, address, message), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The main window's close is the end request: it queues the quit, so the
// events already waiting are handled first. The window has no close handler
// of its own, so nothing ever refuses the close.
class EndRequest : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

void ShowCentred(QWidget* window)
{
    window->adjustSize();
    CentreForFirstShowing(window);
    window->show();
    window->activateWindow();
}

void ShutDown()
{
    if (Aboutfrx != nullptr)
        Aboutfrx->hide();
    if (Form1 != nullptr)
        Form1->hide();
    delete Aboutfrx;
    Aboutfrx = nullptr;
    delete Form1;
    Form1 = nullptr;
}

// Runs one start-up step; on failure shows the box and reports false. Once
// an exception is caught, where it was thrown is gone; the box names the
// code address of the start-up step that failed instead.
template <class Step>
bool StartUpStep(Step&& step) noexcept
{
    try {
        try {
            step();
            return true;
        } catch (const std::exception& error) {
            ShowStartUpFailure(KindName(error), error.what(), __builtin_return_address(0));
        } catch (...) {
            ShowStartUpFailure(QStringLiteral("Exception"), std::string(), __builtin_return_address(0));
        }
    } catch (...) {
        // Not even the box could be shown; the exit code still tells.
    }
    return false;
}

}  // namespace

int RunProgram(const WindowMakers& makers, const std::optional<std::string>& file)
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kTitle));

    // A window whose construction throws is freed by the new-expression, so
    // its reference simply stays empty.
    const bool started = StartUpStep([&] {
        Form1 = makers.makeForm ? makers.makeForm() : new TForm1();
    }) && StartUpStep([&] {
        // The main window has measured the window font already.
        Aboutfrx = makers.makeAbout ? makers.makeAbout() : new TAboutfrx(Form1, Form1->Scale());
        Aboutfrx->hide();
    });
    if (!started || Form1 == nullptr) {
        ShutDown();
        return 1;
    }

    // Title labels the program's task-bar entry; the caption is the window's.
    Form1->setWindowIconText(QString::fromLatin1(kTitle));
    EndRequest endRequest;
    Form1->installEventFilter(&endRequest);
    ShowCentred(Form1);
    // Queued, so the show is complete and the loop runs when the load (and
    // any failure box it brings) begins.
    if (file) {
        QMetaObject::invokeMethod(Form1, [form = Form1, name = *file] { form->LoadGivenFile(name); },
                                  Qt::QueuedConnection);
    }
    // The quit request ends the loop with 0.
    const int exitCode = QApplication::exec();
    Form1->removeEventFilter(&endRequest);
    ShutDown();
    return exitCode;
}

}  // namespace tovrane
