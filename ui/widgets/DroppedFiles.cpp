#include "ui/widgets/DroppedFiles.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>

namespace tovrane {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// A list should hold only ASCII, but a byte above it must not turn into
// U+FFFD on its way through QUrl: it is escaped first, as it should have
// been. Other sloppiness (a raw space) QUrl's tolerant parsing mends.
QByteArray Escaped(const QByteArray& line)
{
    QByteArray escaped;
    escaped.reserve(line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            escaped.push_back(c);
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0xF]);
        }
    }
    return escaped;
}

bool IsThisHost(const QString& host)
{
    return host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0 ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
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
    for (const QByteArray& rawLine : uriList.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(Escaped(line));
        if (!url.isValid() || url.scheme() != u"file" || !IsThisHost(url.host()))
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (path.startsWith('/'))
            files.push_back(path.toStdString());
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
