#include "ui/Shell.h"

#include <QMessageBox>

namespace tovrane {

std::string WithPeriod(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message.push_back('.');
    return message;
}

void ReportFailure(const std::string& message)
{
    const std::string text = WithPeriod(message);
    QMessageBox::critical(nullptr, QString::fromLatin1(kTitle), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace tovrane
