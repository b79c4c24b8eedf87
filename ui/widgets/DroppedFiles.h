// Files dropped from a file manager: the local files of a text/uri-list,
// each as its path's exact bytes.
//
// A name that is not valid UTF-8 arrives percent-encoded ("caf%E9.mp3"), and
// every conversion through a QString (QUrl::toLocalFile, QFile::encodeName)
// turns such a byte into U+FFFD; the path is therefore percent-decoded from
// its encoded form straight into bytes. Lines of the list that are
// comments, other schemes (http:, ...) or files on another host are not
// local files and are left out. A file URI that could stand for another
// name than the one it spells (one with a "#", an escaped NUL or "/", or a
// broken escape) is left out too, as desktop file managers leave it out, and
// so is a line far longer than any path. So is a file whose name holds a
// byte that no playlist file can hold (a CR or byte 26, FileCanHold): the
// saved list would not read back as the one shown.
//
// Error contract: nothing here throws but std::bad_alloc.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QObject>

class QMimeData;
class QWidget;

namespace tovrane {

// The local files of a text/uri-list (lines ending in CR LF, LF or CR), in
// order.
std::vector<std::string> FilesInUriList(const QByteArray& uriList);

// The local files of dropped data: those of its text/uri-list.
std::vector<std::string> DroppedFiles(const QMimeData& data);

// Makes target take drops of local files, and only those: a drag that
// carries at least one is accepted as a copy (or a link, when the source
// offers no copy; never a move, which would have the source delete its
// files), and the files of its drop are handed to onDrop. The drag events never reach
// target itself. Owned by target.
class FileDropTarget final : public QObject {
public:
    using OnDrop = std::function<void(const std::vector<std::string>& files)>;
    FileDropTarget(QWidget* target, OnDrop onDrop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OnDrop onDrop_;
    const QMimeData* judged_ = nullptr;  // the data of the drag under way
    bool acceptable_ = false;            // whether it holds a local file
};

}  // namespace tovrane
