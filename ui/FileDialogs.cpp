/*
 * Stores a dialog's settings and encodes the remembered file name as bytes; Execute shows no
 * dialog and returns false, leaving the stored choice as it was.
 */
#include "ui/FileDialogs.h"

#include <QFile>

namespace tovrane {

TFileDialog::TFileDialog(Kind kind, QString title, QString filter, QString defaultExt, int options)
    : kind_(kind), title_(std::move(title)), filter_(std::move(filter)), defaultExt_(std::move(defaultExt)), options_(options)
{
}

bool TFileDialog::Execute(QWidget*)
{
    return false;  // interim: behaves as a cancelled dialog
}

std::string TFileDialog::FileNameBytes() const
{
    return QFile::encodeName(fileName_).toStdString();
}

}  // namespace tovrane
