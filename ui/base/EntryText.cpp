#include "ui/base/EntryText.h"

namespace tovrane {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // byte b (0x80..0xFF) -> U+DC00 + b
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at p (1..4) with its code
// point in `cp`, or 0 when the byte at p does not begin one. The second byte's
// range is what rules out overlong forms, surrogates and code points above
// U+10FFFF.
int DecodeOne(const unsigned char* p, const unsigned char* end, char32_t& cp)
{
    const unsigned char b0 = p[0];
    const auto left = end - p;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (left < 2 || !IsContinuation(p[1]))
            return 0;
        cp = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
        if (left < 3 || p[1] < lo || p[1] > hi || !IsContinuation(p[2]))
            return 0;
        cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (left < 4 || p[1] < lo || p[1] > hi || !IsContinuation(p[2]) || !IsContinuation(p[3]))
            return 0;
        cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
             (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

template <bool kVisibleControls>
bool IsPlain(unsigned char b)
{
    if constexpr (kVisibleControls)
        return b >= 0x20 && b < 0x7F;
    else
        return b < 0x80;
}

// kReplaceInvalid: a byte outside valid UTF-8 becomes U+FFFD rather than
// its escape, a one-way view.
template <bool kVisibleControls, bool kReplaceInvalid = false>
QString Decode(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();

    // Most entries are plain ASCII paths; Qt's Latin-1 copy is the fast way.
    const unsigned char* plainEnd = p;
    while (plainEnd != end && IsPlain<kVisibleControls>(*plainEnd))
        ++plainEnd;
    if (plainEnd == end)
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

    // Every byte yields at most one UTF-16 unit (a 4-byte sequence yields two),
    // so the byte count bounds the result.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    auto* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    for (; p != plainEnd; ++p)
        *out++ = *p;
    while (p != end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (kVisibleControls && b < 0x20)
                *out++ = char16_t(kControlPictures + b);
            else if (kVisibleControls && b == 0x7F)
                *out++ = kDeletePicture;
            else
                *out++ = b;
            ++p;
            continue;
        }
        char32_t cp = 0;
        const int length = DecodeOne(p, end, cp);
        if (length == 0) {
            *out++ = kReplaceInvalid ? kReplacement : char16_t(kEscapeBase + b);
            ++p;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out++ = char16_t(0xD800 + (cp >> 10));
            *out++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = char16_t(cp);
        }
        p += length;
    }
    text.resize(out - begin);
    return text;
}

}  // namespace

QString EntryToEdit(std::string_view bytes)
{
    return Decode<false>(bytes);
}

QString EntryToDisplay(std::string_view bytes)
{
    return Decode<true>(bytes);
}

QString EntryToAccessibleText(std::string_view bytes)
{
    return Decode<true, true>(bytes);
}

char32_t FirstDisplayed(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char b = *p;
    if (b < 0x20)
        return kControlPictures + b;
    if (b == 0x7F)
        return kDeletePicture;
    if (b < 0x80)
        return b;
    char32_t cp = 0;
    return DecodeOne(p, p + bytes.size(), cp) == 0 ? char32_t(kEscapeBase + b) : cp;
}

std::string_view EntryStart(std::string_view bytes, std::size_t limit)
{
    if (bytes.size() <= limit)
        return bytes;
    const auto* const base = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = base + bytes.size();
    std::size_t cut = limit;
    // A sequence is at most four bytes, so its lead is among the last three
    // before the cut when it reaches past it.
    for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
        const unsigned char* const p = base + limit - back;
        char32_t cp = 0;
        if (static_cast<std::size_t>(DecodeOne(p, end, cp)) > back) {
            cut = limit - back;
            break;
        }
        if (!IsContinuation(*p))
            break;
    }
    return bytes.substr(0, cut);
}

std::string EditToEntry(const QString& text)
{
    const auto* const units = reinterpret_cast<const char16_t*>(text.constData());
    const auto count = text.size();

    qsizetype plain = 0;
    while (plain < count && units[plain] < 0x80)
        ++plain;

    // A UTF-16 unit becomes at most three bytes (a pair of two becomes four).
    std::string bytes(static_cast<std::size_t>(plain + 3 * (count - plain)), '\0');
    char* out = bytes.data();
    for (qsizetype i = 0; i < plain; ++i)
        *out++ = static_cast<char>(units[i]);

    auto put = [&out](unsigned value) { *out++ = static_cast<char>(value); };
    for (qsizetype i = plain; i < count; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // A pair first: EntryToEdit writes pairs whose second half may lie
            // in the escape range.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            put(c - kEscapeBase);
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

}  // namespace tovrane
