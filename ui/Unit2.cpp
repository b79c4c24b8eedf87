#include "ui/Unit2.h"

namespace tovrane {

TAboutfrx::TAboutfrx(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("        About The New Tovrane"));
}

}  // namespace tovrane
