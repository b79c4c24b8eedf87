#include "ui/widgets/PlaylistModel.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "ui/base/EntryText.h"

namespace tovrane {

// checkIndex would do, but it logs a warning for every invalid index, and
// views and testers ask with those routinely.
bool PlaylistModel::IsRow(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.column() == 0 && index.row() >= 0 &&
           index.row() < playlist_.Count();
}

PlaylistModel::PlaylistModel(Playlist& playlist, QObject* parent)
    : QAbstractListModel(parent), playlist_(playlist)
{
    playlist_.SetObserver(this);
}

PlaylistModel::~PlaylistModel()
{
    playlist_.SetObserver(nullptr);
}

QModelIndex PlaylistModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || row >= playlist_.Count() || parent.isValid())
        return {};
    return createIndex(row, 0);
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : playlist_.Count();
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (!IsRow(index))
        return {};
    const std::string_view start = EntryStart(playlist_.View(index.row()), kRowBytes);
    // Qt's accessible row reads this role before the display role.
    return role == Qt::AccessibleTextRole ? EntryToAccessibleText(start) : EntryToDisplay(start);
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex& index) const
{
    if (!IsRow(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

namespace {

bool IsPrintableAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            return false;
    return true;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Byte for byte while the entry's bytes are ASCII (each is then its own
// character, and a control byte never equals a printable one). From the
// first other byte on, the row's text is decoded and compared as Qt would: a
// character such as the Kelvin sign folds to an ASCII letter.
bool PlaylistModel::StartsWith(int row, const QByteArray& prefix, const QString& text, Qt::CaseSensitivity cs) const
{
    const std::string_view entry = playlist_.View(row);
    const auto length = static_cast<std::size_t>(prefix.size());
    for (std::size_t i = 0; i < length; ++i) {
        if (i == entry.size())
            return false;
        const char b = entry[i];
        if (static_cast<unsigned char>(b) >= 0x80)
            return EntryToDisplay(EntryStart(entry, kRowBytes)).startsWith(text, cs);
        const char p = prefix[static_cast<qsizetype>(i)];
        if (cs == Qt::CaseSensitive ? b != p : Lower(b) != Lower(p))
            return false;
    }
    return true;
}

QModelIndexList PlaylistModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                     Qt::MatchFlags flags) const
{
    const Qt::MatchFlags kind = flags & Qt::MatchTypeMask;
    const bool fast = (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && kind == Qt::MatchStartsWith &&
                      value.userType() == QMetaType::QString && IsRow(start) && IsPrintableAscii(value.toString());
    if (!fast)
        return QAbstractListModel::match(start, role, value, hits, flags);

    const QString text = value.toString();
    const QByteArray prefix = text.toLatin1();
    const Qt::CaseSensitivity cs = flags & Qt::MatchCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int count = playlist_.Count();
    const int from = start.row();
    QModelIndexList found;
    auto scan = [&](int first, int end) {
        for (int row = first; row < end && (hits == -1 || found.size() < hits); ++row)
            if (StartsWith(row, prefix, text, cs))
                found.append(createIndex(row, 0));
    };
    scan(from, count);
    if (flags & Qt::MatchWrap)
        scan(0, from);
    return found;
}

// Qt's case-insensitive startsWith compares the case foldings of the first
// characters: the key's folding is compared with that of each row's first
// character. An entry that begins with a byte below 0x80 shows that byte (or
// a control byte's symbol) first, so those 128 bytes are folded once per
// search and the rows that begin with one that cannot match are passed over
// in the index, their text unread; any other first byte has its character
// decoded and folded as the row is met. A key outside the Basic
// Multilingual Plane is taken whole (Qt would compare its second half
// alone, which no shown text begins with).
int PlaylistModel::FindStartingWith(int from, const QString& key) const
{
    const int count = playlist_.Count();
    if (key.isEmpty() || count == 0)
        return -1;
    const qsizetype last = key.size() - 1;
    char32_t wanted = key[last].unicode();
    if (last > 0 && key[last].isLowSurrogate() && key[last - 1].isHighSurrogate())
        wanted = QChar::surrogateToUcs4(key[last - 1], key[last]);
    const char32_t folded = QChar::toCaseFolded(wanted);

    std::array<bool, 256> candidates {};
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        candidates[static_cast<std::size_t>(byte)] =
            byte >= 0x80 || QChar::toCaseFolded(FirstDisplayed(std::string_view(&c, 1))) == folded;
    }
    auto find = [&](int first, int end) {
        for (int row = first; (row = playlist_.FindFirstByte(row, end, candidates)) >= 0; ++row)
            if (QChar::toCaseFolded(FirstDisplayed(playlist_.View(row))) == folded)
                return row;
        return -1;
    };
    from = std::clamp(from, 0, count - 1);
    if (const int row = find(from, count); row >= 0)
        return row;
    return find(0, from);
}

// Qt trusts begin/end calls blindly: a row that does not exist, or an end
// without its begin, would corrupt every attached view. Such a call is a
// fault of the Playlist's announcements. A build for debugging or for the
// tests (TOVRANE_CHECK_CALLS) stops at it with a message naming it, so that
// the fault is found where it happens; a user's build drops the call
// before anything is announced.
bool PlaylistModel::Fits(bool fits, [[maybe_unused]] const char* call, [[maybe_unused]] int first,
                         [[maybe_unused]] int last) const noexcept
{
#if defined(TOVRANE_CHECK_CALLS) || !defined(NDEBUG)
    if (!fits) {
        const char* pending = "nothing";
        switch (pending_) {
        case Pending::None: break;
        case Pending::Insert: pending = "an insert"; break;
        case Pending::Remove: pending = "a removal"; break;
        case Pending::Reset: pending = "a reset"; break;
        }
        qFatal("PlaylistModel: %s(%d, %d) does not fit: %s pending, %d rows", call, first, last, pending,
               playlist_.Count());
    }
#endif
    return fits;
}

void PlaylistModel::BeforeInsert(int index) noexcept
{
    if (!Fits(pending_ == Pending::None && index >= 0 && index <= playlist_.Count(), "BeforeInsert", index, index))
        return;
    pending_ = Pending::Insert;
    beginInsertRows({}, index, index);
}

void PlaylistModel::AfterInsert(int index) noexcept
{
    if (!Fits(pending_ == Pending::Insert, "AfterInsert", index, index))
        return;
    pending_ = Pending::None;
    endInsertRows();
}

void PlaylistModel::BeforeRemove(int index) noexcept
{
    if (!Fits(pending_ == Pending::None && index >= 0 && index < playlist_.Count(), "BeforeRemove", index, index))
        return;
    pending_ = Pending::Remove;
    beginRemoveRows({}, index, index);
}

void PlaylistModel::AfterRemove(int index) noexcept
{
    if (!Fits(pending_ == Pending::Remove, "AfterRemove", index, index))
        return;
    pending_ = Pending::None;
    endRemoveRows();
}

void PlaylistModel::RowsChanged(int first, int last) noexcept
{
    if (!Fits(pending_ == Pending::None && first >= 0 && first <= last && last < playlist_.Count(), "RowsChanged",
              first, last))
        return;
    emit dataChanged(index(first), index(last), {Qt::DisplayRole, Qt::AccessibleTextRole});
}

void PlaylistModel::BeforeReset() noexcept
{
    if (!Fits(pending_ == Pending::None, "BeforeReset", -1, -1))
        return;
    pending_ = Pending::Reset;
    beginResetModel();
}

void PlaylistModel::AfterReset() noexcept
{
    if (!Fits(pending_ == Pending::Reset, "AfterReset", -1, -1))
        return;
    pending_ = Pending::None;
    endResetModel();
}

void PlaylistModel::SelectionChanged(int, int current) noexcept
{
    emit ItemIndexChanged(current);
}

}  // namespace tovrane
