#include "ui/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#ifndef TOVRANE_VERSION
#error "TOVRANE_VERSION must be defined by the build"
#endif

namespace tovrane {

namespace {

constexpr char kProgram[] = "tovrane";

struct Option {
    const char* shortName;
    const char* longName;
    const char* description;
};

// The program's own options: the parser and the usage text read both.
constexpr Option kHelp{"h", "help", "show this help and exit"};
constexpr Option kVersion{"v", "version", "show the version and exit"};
constexpr const Option* kOptions[] = {&kHelp, &kVersion};

// The options QApplication takes out of argv, with one dash or two, as it
// compares them: those followed by a value, those on their own, and those
// with the value joined by "=".
// Checked against Qt 6.4.2 (Debian 12's qt6-base-dev), under xcb.
constexpr std::string_view kQtWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowtitle", "title", "qwindowicon", "icon", "session", "style", "stylesheet", "display",
    "name", "visual", "qmljsdebugger",
};
constexpr std::string_view kQtAlone[] = {"reverse", "testability", "widgetcount", "nograb", "dograb", "qdevel", "qdebug"};
constexpr std::string_view kQtJoined[] = {"style=", "stylesheet=", "qmljsdebugger="};

// How many arguments a Qt option starting at arg takes (its value
// included), 0 when arg is not one of Qt's. A value is taken whatever it
// looks like, as Qt takes it.
int QtOptionLength(std::string_view arg)
{
    if (arg.size() < 2 || arg[0] != '-')
        return 0;
    const std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    for (std::string_view option : kQtAlone) {
        if (name == option)
            return 1;
    }
    for (std::string_view option : kQtWithValue) {
        if (name == option)
            return 2;
    }
    for (std::string_view prefix : kQtJoined) {
        if (name.starts_with(prefix))
            return 1;
    }
    return 0;
}

// Whether a Qt option names the platform or the display the window layer
// is to use.
bool NamesDisplay(std::string_view arg)
{
    const std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    return name == "platform" || name == "display";
}

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

QString Decoded(std::string_view bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QCommandLineOption ParserOption(const Option& option)
{
    return QCommandLineOption({QString::fromLatin1(option.shortName), QString::fromLatin1(option.longName)},
                              QString::fromLatin1(option.description));
}

// The parser names an unknown option without its dashes or value; the
// message names it as it was typed.
std::string AsTyped(const std::vector<std::string_view>& arguments, const QString& name)
{
    for (std::string_view arg : arguments) {
        if (arg == "--")
            break;
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        std::string_view typed = arg.substr(0, arg.find('='));
        const std::string_view bare = typed.substr(typed.starts_with("--") ? 2 : 1);
        if (Decoded(bare) == name)
            return std::string(typed);
    }
    return "--" + name.toLocal8Bit().toStdString();
}

// The option given a value it does not take ("--help=3"), as typed, or
// empty when there is none.
std::string GivenValue(const std::vector<std::string_view>& arguments)
{
    for (std::string_view arg : arguments) {
        if (arg == "--")
            break;
        const std::size_t equals = arg.find('=');
        if (arg.size() < 2 || arg[0] != '-' || equals == std::string_view::npos)
            continue;
        const std::string_view typed = arg.substr(0, equals);
        const std::string_view bare = typed.substr(typed.starts_with("--") ? 2 : 1);
        for (const Option* option : kOptions) {
            if (bare == option->shortName || bare == option->longName)
                return std::string(typed);
        }
    }
    return {};
}

CommandLine UsageError(std::string message)
{
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.error = std::move(message);
    return result;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string_view> own;  // the arguments that are not Qt's
    bool displayNamed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        const int length = QtOptionLength(arg);
        if (length == 0) {
            own.push_back(arg);
            continue;
        }
        // Qt ignores such an option when its value is missing.
        if (length == 2 && i + 1 < argc && NamesDisplay(arg))
            displayNamed = true;
        i += length - 1;
    }

    QStringList arguments{QString::fromLatin1(kProgram)};
    for (std::string_view arg : own)
        arguments.push_back(Decoded(arg));
    QCommandLineParser parser;
    // "-help" as "--help", and "-hv" one unknown option rather than two
    // known ones: the way Qt's own options are written.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = ParserOption(kHelp);
    const QCommandLineOption version = ParserOption(kVersion);
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return UsageError("unknown option '" + AsTyped(own, unknown.first()) + "'");
        // Neither option takes a value, so the one other fault the parser
        // finds is a value given to one. Its own text ("Unexpected value
        // after '--help'.") is in another style than these messages.
        const std::string valued = GivenValue(own);
        if (!valued.empty())
            return UsageError("option '" + valued + "' takes no value");
        return UsageError("cannot read the command line");
    }

    CommandLine result;
    result.displayNamed = displayNamed;
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        return result;
    }
    // Every option was one of the two above, so each argument left is a
    // FILE, but for the "--" that ends the options.
    std::vector<std::string_view> files;
    bool ended = false;
    for (std::string_view arg : own) {
        if (!ended && arg == "--")
            ended = true;
        else
            files.push_back(arg);
    }
    if (files.size() > 1)
        return UsageError("more than one FILE given");
    if (!files.empty())
        result.file = std::string(files.front());
    return result;
}

bool DisplayToTry(const CommandLine& commandLine)
{
    // WAYLAND_SOCKET: the connection a compositor hands a client it starts.
    return commandLine.displayNamed || IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") ||
           IsSet("WAYLAND_SOCKET");
}

int AnswerNoDisplay()
{
    std::fprintf(stderr, "%s: cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", kProgram);
    return 1;
}

std::string UsageText()
{
    std::string text = "Usage: tovrane [OPTION]... [FILE]\n"
                       "Edit M3U playlists: lists of audio files, one path per line.\n"
                       "\n"
                       "With FILE, the playlist FILE is loaded once the window is shown, as the\n"
                       "Load button loads it; a failure is shown in a message box. Files dropped\n"
                       "onto the list from a file manager are added at its end, as by Add File.\n"
                       "\n"
                       "Options:\n";
    for (const Option* option : kOptions) {
        std::string names = std::string("  -") + option->shortName + ", --" + option->longName;
        names.resize(17, ' ');
        text += names + option->description + "\n";
    }
    text += "\n"
            "Qt's own options, such as -platform NAME, -style NAME or -display NAME,\n"
            "are passed on to Qt.\n"
            "\n"
            "Exit status: 0 after a normal end, 1 when the window cannot be shown or\n"
            "standard output cannot be written, 2 for a wrong command line.\n";
    return text;
}

std::string VersionText()
{
    return std::string(kProgram) + " " TOVRANE_VERSION "\n";
}

int Answer(const CommandLine& commandLine)
{
    switch (commandLine.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version: {
        const std::string text = commandLine.action == CommandLine::Action::Help ? UsageText() : VersionText();
        const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        return written && std::fflush(stdout) == 0 ? 0 : 1;
    }
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, commandLine.error.c_str(), kProgram);
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    return 0;
}

}  // namespace tovrane
