// Entries are bytes; Qt's widgets speak UTF-16. These conversions are
// lossless: valid UTF-8 is decoded as such, and every byte that is not part
// of valid UTF-8 maps to the lone low surrogate U+DC80 + byte (the
// surrogateescape scheme: no valid UTF-16 text holds a lone surrogate, so
// the escapes never meet a real character), so that
// EditToEntry(EntryToEdit(b)) == b for every byte string b.
//
// "Valid" is strict UTF-8: no overlong forms, no encoded surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF. A lead byte whose sequence is cut
// short or broken is escaped on its own, and decoding resumes at the next
// byte.
//
// Error contract: none of these functions fails (beyond std::bad_alloc).
// Cost is linear in the text, with a fast path for plain ASCII; they are
// meant to be called for the few rows on screen, never for a whole list.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace tovrane {

// For the edit field: control bytes (an LF inside an entry) are kept.
QString EntryToEdit(std::string_view bytes);

// For the list: as EntryToEdit, with control bytes 0x00..0x1F and 0x7F shown
// as their visible symbols U+2400..U+241F and U+2421 (an LF as U+240A), so a
// row is always one line.
QString EntryToDisplay(std::string_view bytes);

// For accessibility, which hands texts on as UTF-8: as EntryToDisplay, with
// each byte that is not part of valid UTF-8 as U+FFFD, as the list draws
// it (an escape would arrive as "?").
QString EntryToAccessibleText(std::string_view bytes);

// The first character EntryToDisplay(bytes) shows, as a code point: for a
// byte that does not begin valid UTF-8 its escape U+DC80 + byte, for a
// control byte its visible symbol; 0 for no bytes. Decodes nothing further,
// so a search can look at the start of every row without building its text.
char32_t FirstDisplayed(std::string_view bytes);

// The first bytes of an entry, at most `limit` of them, for a view that
// shows only the start: a UTF-8 sequence that the limit would cut is left
// out whole, so the cut never shows as escaped bytes.
std::string_view EntryStart(std::string_view bytes, std::size_t limit);

// The inverse of EntryToEdit: U+DC80..U+DCFF standing alone becomes that one
// byte, everything else is UTF-8 encoded. A lone surrogate outside that range
// cannot come from EntryToEdit and cannot be encoded; it becomes U+FFFD.
std::string EditToEntry(const QString& text);

}  // namespace tovrane
