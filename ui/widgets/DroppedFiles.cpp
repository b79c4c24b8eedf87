#include "ui/widgets/DroppedFiles.h"

#include <algorithm>
#include <optional>

#include <QDropEvent>
#include <QMimeData>
#include <QSysInfo>
#include <QWidget>

#include "playlist/PlaylistFile.h"

namespace tovrane {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// A line longer than this names no file: the longest path (PATH_MAX, 4096
// bytes) with every byte escaped is three times as long, and scheme and
// host add little. Such a line is skipped unread, so a list of a single
// huge line costs no more than finding its end.
constexpr qsizetype kLongestLine = 4 * 4096;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QByteArrayView Trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && IsSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && IsSpace(text.back()))
        text.chop(1);
    return text;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes a path's escapes stand for, or nothing when an escape is not
// two hex digits or stands for NUL or "/": those would make the name of
// another file than the one the list names (cut at the NUL, or in another
// folder), so the URI is refused as file managers refuse it. Other bytes,
// a raw one above ASCII included, are taken as they are.
std::optional<std::string> Unescaped(QByteArrayView path)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            bytes.push_back(path[i]);
            continue;
        }
        if (path.size() - i < 3)
            return std::nullopt;
        const int high = HexValue(path[i + 1]);
        const int low = HexValue(path[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const int byte = high * 16 + low;
        if (byte == 0 || byte == '/')
            return std::nullopt;
        bytes.push_back(static_cast<char>(byte));
        i += 2;
    }
    return bytes;
}

bool IsThisHost(QByteArrayView host)
{
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    static const QByteArray machine = QSysInfo::machineHostName().toUtf8();
    return host.compare(machine, Qt::CaseInsensitive) == 0;
}

// The local file a line of the list names, by the rules file managers
// follow: "file:" (any case), then "//host" or not, then an absolute path.
// A "#" anywhere makes the line no file at all, since what follows it may
// or may not belong to the name; a raw "?" is part of the name, as a file
// URI has no query.
std::optional<std::string> LocalFile(QByteArrayView line)
{
    constexpr QByteArrayView kScheme = "file:";
    if (line.size() < kScheme.size() || line.first(kScheme.size()).compare(kScheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QByteArrayView rest = line.sliced(kScheme.size());
    if (rest.contains('#') || rest.contains('\0'))
        return std::nullopt;
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0 || !IsThisHost(rest.first(slash)))
            return std::nullopt;
        rest = rest.sliced(slash);
    }
    if (!rest.startsWith('/'))
        return std::nullopt;
    std::optional<std::string> file = Unescaped(rest);
    // A name with a CR or byte 26 would come back from the saved file as
    // other entries, or end it there: such a file is left out as one that
    // cannot be named.
    if (file && !FileCanHold(*file))
        return std::nullopt;
    return file;
}

// The drop action to take for a drag that offers actions, or IgnoreAction.
Qt::DropAction ActionFor(Qt::DropActions offered)
{
    if (offered & Qt::CopyAction)
        return Qt::CopyAction;
    if (offered & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// The files a drag or drop may hand over: none when it offers no action
// this target takes.
std::vector<std::string> FilesOf(const QDropEvent& event)
{
    if (ActionFor(event.possibleActions()) == Qt::IgnoreAction || event.mimeData() == nullptr)
        return {};
    try {
        return DroppedFiles(*event.mimeData());
    } catch (...) {
        return {};  // no memory to look: no drop
    }
}

}  // namespace

std::vector<std::string> FilesInUriList(const QByteArray& uriList)
{
    std::vector<std::string> files;
    const QByteArrayView list(uriList);
    qsizetype start = 0;
    while (start < list.size()) {
        // A line ends at CR LF, LF or a bare CR alike.
        const auto end = std::find_if(list.begin() + start, list.end(), [](char c) { return c == '\r' || c == '\n'; });
        const qsizetype length = (end - list.begin()) - start;
        const QByteArrayView rawLine = list.sliced(start, length);
        start += length + 1;
        if (rawLine.size() > kLongestLine)
            continue;
        const QByteArrayView line = Trimmed(rawLine);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (std::optional<std::string> file = LocalFile(line))
            files.push_back(std::move(*file));
    }
    return files;
}

std::vector<std::string> DroppedFiles(const QMimeData& data)
{
    if (!data.hasFormat(kUriList))
        return {};
    return FilesInUriList(data.data(kUriList));
}

FileDropTarget::FileDropTarget(QWidget* target, OnDrop onDrop)
    : QObject(target), onDrop_(std::move(onDrop))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Judged once per drag, not at every move of the pointer: the list
        // may name thousands of files.
        if (event->type() == QEvent::DragEnter || drag->mimeData() != judged_) {
            judged_ = drag->mimeData();
            acceptable_ = !FilesOf(*drag).empty();
        }
        if (acceptable_ && ActionFor(drag->possibleActions()) != Qt::IgnoreAction) {
            drag->setDropAction(ActionFor(drag->possibleActions()));
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        judged_ = nullptr;
        event->accept();
        return true;
    case QEvent::Drop: {
        judged_ = nullptr;
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::string> files = FilesOf(*drop);
        if (files.empty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(ActionFor(drop->possibleActions()));
        drop->accept();
        onDrop_(files);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

}  // namespace tovrane
