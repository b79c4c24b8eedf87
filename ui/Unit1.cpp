#include "ui/Unit1.h"

#include <QListView>

#include "ui/PlaylistModel.h"

namespace tovrane {

TForm1::TForm1(QWidget* owner) : QMainWindow(owner)
{
    setWindowTitle(QStringLiteral("T O V R A N E"));
    model_ = new PlaylistModel(playlist_, this);
    auto* list = new QListView(this);
    list->setModel(model_);
    setCentralWidget(list);
}

TForm1::~TForm1() = default;

}  // namespace tovrane
