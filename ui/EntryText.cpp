#include "ui/EntryText.h"

namespace tovrane {

// Interim: Latin-1 is lossless both ways; the UTF-8 mapping replaces it.
QString EntryToEdit(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString EntryToDisplay(std::string_view bytes)
{
    return EntryToEdit(bytes);
}

std::string EditToEntry(const QString& text)
{
    return text.toLatin1().toStdString();
}

}  // namespace tovrane
