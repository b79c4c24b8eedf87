// The About window.
#pragma once

#include <QDialog>

namespace tovrane {

class TAboutfrx : public QDialog {
    Q_OBJECT
public:
    explicit TAboutfrx(QWidget* owner = nullptr);
};

}  // namespace tovrane
