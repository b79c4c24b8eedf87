#include "ui/widgets/PlaylistModel.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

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

namespace {

// Every code point whose simple case folding is another code point, as
// (folding, code point), sorted: the inverse of QChar::toCaseFolded, built
// once (a millisecond or two) at the first search.
const std::vector<std::pair<char32_t, char32_t>>& Unfoldings()
{
    static const std::vector<std::pair<char32_t, char32_t>> table = [] {
        std::vector<std::pair<char32_t, char32_t>> pairs;
        for (char32_t c = 0; c <= 0x10FFFF; ++c)
            if (const char32_t folded = QChar::toCaseFolded(c); folded != c)
                pairs.emplace_back(folded, c);
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return table;
}

// Marks the first byte of every entry whose first shown character could be
// `c` (EntryToDisplay's rules, see EntryText.h).
void MarkFirstByte(char32_t c, std::array<bool, 256>& firstBytes)
{
    if (c >= 0xDC80 && c <= 0xDCFF) {  // the escape of a byte that is not UTF-8
        firstBytes[c - 0xDC00] = true;
        return;
    }
    if (c >= 0xD800 && c <= 0xDFFF)  // no other lone surrogate is ever shown
        return;
    if (c >= 0x2400 && c <= 0x241F)  // a control byte's symbol, or the symbol itself
        firstBytes[c - 0x2400] = true;
    if (c == 0x2421)
        firstBytes[0x7F] = true;
    if (c < 0x20 || c == 0x7F)  // shown as symbols, never as themselves
        return;
    const char32_t lead = c < 0x80 ? c : c < 0x800 ? 0xC0 | (c >> 6) : c < 0x10000 ? 0xE0 | (c >> 12) : 0xF0 | (c >> 18);
    firstBytes[lead] = true;
}

}  // namespace

// Qt's case-insensitive startsWith compares the case foldings of the first
// characters. The key's folding and every code point that folds to it give
// the few first bytes a matching entry can have; only an entry that begins
// with one of those has its first character decoded and folded. A key
// outside the Basic Multilingual Plane is taken whole (Qt would compare its
// second half alone, which no shown text begins with).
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

    std::array<bool, 256> firstBytes {};
    MarkFirstByte(wanted, firstBytes);
    MarkFirstByte(folded, firstBytes);
    const auto& unfoldings = Unfoldings();
    for (auto it = std::lower_bound(unfoldings.begin(), unfoldings.end(), std::pair<char32_t, char32_t>(folded, 0));
         it != unfoldings.end() && it->first == folded; ++it)
        MarkFirstByte(it->second, firstBytes);

    auto matches = [&](int row) {
        const std::string_view entry = playlist_.View(row);
        return !entry.empty() && firstBytes[static_cast<unsigned char>(entry.front())] &&
               QChar::toCaseFolded(FirstDisplayed(entry)) == folded;
    };
    from = std::clamp(from, 0, count - 1);
    for (int row = from; row < count; ++row)
        if (matches(row))
            return row;
    for (int row = 0; row < from; ++row)
        if (matches(row))
            return row;
    return -1;
}

void PlaylistModel::BeforeInsert(int index) noexcept
{
    // Qt trusts begin/end calls blindly; a wrong row would corrupt every
    // attached view, so refuse it here.
    if (pending_ != Pending::None || index < 0 || index > playlist_.Count())
        return;
    pending_ = Pending::Insert;
    beginInsertRows({}, index, index);
}

void PlaylistModel::AfterInsert(int) noexcept
{
    if (pending_ != Pending::Insert)
        return;
    pending_ = Pending::None;
    endInsertRows();
}

void PlaylistModel::BeforeRemove(int index) noexcept
{
    if (pending_ != Pending::None || index < 0 || index >= playlist_.Count())
        return;
    pending_ = Pending::Remove;
    beginRemoveRows({}, index, index);
}

void PlaylistModel::AfterRemove(int) noexcept
{
    if (pending_ != Pending::Remove)
        return;
    pending_ = Pending::None;
    endRemoveRows();
}

void PlaylistModel::RowsChanged(int first, int last) noexcept
{
    if (pending_ != Pending::None || first < 0 || first > last || last >= playlist_.Count())
        return;
    emit dataChanged(index(first), index(last), {Qt::DisplayRole, Qt::AccessibleTextRole});
}

void PlaylistModel::BeforeReset() noexcept
{
    if (pending_ != Pending::None)
        return;
    pending_ = Pending::Reset;
    beginResetModel();
}

void PlaylistModel::AfterReset() noexcept
{
    if (pending_ != Pending::Reset)
        return;
    pending_ = Pending::None;
    endResetModel();
}

void PlaylistModel::SelectionChanged(int, int current) noexcept
{
    emit ItemIndexChanged(current);
}

}  // namespace tovrane
