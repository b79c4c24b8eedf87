// Entries are bytes; Qt's widgets speak UTF-16. These conversions are
// lossless: valid UTF-8 is decoded as such, and every byte that is not part
// of valid UTF-8 maps to the private code point U+DC80 + byte, so that
// EditToEntry(EntryToEdit(b)) == b for every byte string b.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace tovrane {

// For the edit field: control bytes (an LF inside an entry) are kept.
QString EntryToEdit(std::string_view bytes);

// For the list: as EntryToEdit, with control bytes shown as visible symbols.
QString EntryToDisplay(std::string_view bytes);

// The inverse of EntryToEdit.
std::string EditToEntry(const QString& text);

}  // namespace tovrane
