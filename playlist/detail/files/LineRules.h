// How a playlist file's bytes make lines: the rules by which the loader
// (PlaylistFile.cpp) reads and for which the save (SaveFile.cpp) writes.
// They live together because every entry must read back as it was saved: a
// rule changed on one side only would break that for some entry.
//
// Error contract: nothing here fails.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovrane::detail {

inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
// Ends the data: nothing after it is read.
inline constexpr char kEndOfData = 26;
// A line that begins with it is a comment, dropped on loading.
inline constexpr char kComment = '#';
// UTF-8's byte-order mark: no data, but only as the file's first bytes.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What ends a line. The first line end of the file decides: files written
// here, and on Windows, end their lines in CR LF, and there a lone LF is a
// byte of the entry; a file whose first line end is a lone LF was written by
// a tool of this platform, where every LF ends a line.
enum class LineEnds {
    Unknown,  // no line end met yet
    Cr,       // CR LF or a lone CR
    CrOrLf,   // CR LF, a lone CR or a lone LF
};

// The line ends of a file whose first line end starts with `byte` (kCr or
// kLf).
constexpr LineEnds LineEndsAfter(char byte) noexcept
{
    return byte == kLf ? LineEnds::CrOrLf : LineEnds::Cr;
}

// Whether `byte` ends a line of a file whose line ends are `ends`, as its
// first CR or LF (this byte or an earlier one) decided them: a CR always,
// an LF only in a file of lone LFs. An LF directly after a CR is the rest
// of that CR's line end, in either kind of file.
constexpr bool EndsLine(char byte, LineEnds ends) noexcept
{
    return byte == kCr || (byte == kLf && ends == LineEnds::CrOrLf);
}

// Whether a line that begins with these bytes is a comment, whatever
// follows them.
constexpr bool IsComment(std::string_view line) noexcept
{
    return line.starts_with(kComment);
}

// Whether a whole line is dropped on loading instead of becoming an entry:
// an empty line or a comment. A line is judged before it is cut at its
// first NUL, so one that starts with NUL is an empty entry.
constexpr bool Dropped(std::string_view line) noexcept
{
    return line.empty() || IsComment(line);
}

// Whether the file must start with an empty line for `first`, the first
// entry, to read back as it is: were its first line end a lone LF, every LF
// of the file would end a line, and a mark at its start would be taken for
// no data. Loading drops empty lines, so the one written ahead costs
// nothing on the way back.
constexpr bool NeedsLeadingLine(std::string_view first) noexcept
{
    static_assert(Dropped(""), "the line written ahead must read back as nothing");
    constexpr char kEnds[] = {kCr, kLf, '\0'};
    const std::size_t end = first.find_first_of(kEnds);
    return (end != std::string_view::npos && EndsLine(kLf, LineEndsAfter(first[end]))) ||
           first.starts_with(kByteOrderMark);
}

// The bytes no entry can hold and read back as it was saved: a CR ends the
// line wherever it stands, byte 26 ends the data and loses every entry after
// it, and loading cuts an entry at its first NUL. An LF can be held: the
// save's leading line keeps it the entry's own. The core stores these bytes
// as any others; what the user brings in through the window is kept free of
// them.
inline constexpr std::string_view kBytesNoEntryHolds{"\r\x1A\0", 3};

constexpr bool EntryCanHold(char byte) noexcept
{
    return kBytesNoEntryHolds.find(byte) == std::string_view::npos;
}

}  // namespace tovrane::detail
