#include "ui/Unit2.h"

#include <functional>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include "ui/AboutSettings.h"
#include "ui/base/FailureDisplay.h"
#include "ui/widgets/AppIcon.h"
#include "ui/widgets/CaptionBar.h"
#include "ui/widgets/Centring.h"
#include "ui/widgets/UrlOpener.h"
#include "ui/widgets/WindowFont.h"

namespace tovrane {
namespace {

// The links' face is 13 pixels at the window font's 11, and grows with it.
constexpr int kDesignLinkPixels = 13;

QFont LinkFont(const WindowScale& scale)
{
    QFont font = WindowFont(MulDiv(kDesignLinkPixels, scale.fontPixels, kDesignFontPixels));
    font.setBold(true);
    font.setUnderline(true);
    return font;
}

// Sets a label's colours only when they differ, so that the stream of
// mouse moves while the pointer rests on a label repaints nothing.
void SetColours(QLabel* label, const QColor& background, const QColor& text)
{
    QPalette palette = label->palette();
    if (palette.color(QPalette::Window) == background && palette.color(QPalette::WindowText) == text)
        return;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

void SetHighlighted(QLabel* label, bool highlighted)
{
    if (highlighted)
        SetColours(label, Qt::black, Qt::white);
    else
        SetColours(label, Qt::white, Qt::black);
}

QLabel* MakePanel(QWidget* owner, const char* name, const QString& caption, const QRect& geometry)
{
    auto* panel = new QLabel(caption, owner);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(geometry);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
    panel->setAlignment(Qt::AlignCenter);
    panel->setTextFormat(Qt::PlainText);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    // The bevel's edges, which would vanish against black otherwise.
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Dark, QColor(128, 128, 128));
    panel->setPalette(palette);
    return panel;
}

// A link label, with what following it does.
class LinkLabel final : public QLabel {
public:
    // The text is set once the label is a LinkLabel: setting it makes Qt
    // look up the label's accessible interface, once for its life, and
    // inside QLabel's constructor it would find a plain label.
    LinkLabel(const QString& text, QWidget* owner, std::function<void()> follow)
        : QLabel(owner), follow_(std::move(follow))
    {
        setText(text);
    }
    void Follow() const { follow_(); }

private:
    std::function<void()> follow_;
};

// A link label as a screen reader meets it: a link named by its address,
// with a press action that follows it as a click does. It offers no focus
// action: the window keeps the keyboard focus for itself.
class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(which);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<LinkLabel*>(widget())->Follow();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* LinkAccessibility(const QString&, QObject* object)
{
    auto* label = dynamic_cast<LinkLabel*>(object);
    return label != nullptr ? new LinkAccessible(label) : nullptr;
}

QLabel* MakeLink(QWidget* owner, const char* name, const QString& address, const QPoint& at, const QFont& font,
                 std::function<void()> follow)
{
    // Once for the run, before any label is asked for.
    static const bool installed = (QAccessible::installFactory(LinkAccessibility), true);
    (void)installed;
    auto* label = new LinkLabel(address, owner, std::move(follow));
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    label->setAutoFillBackground(true);
    label->setMouseTracking(true);
    SetHighlighted(label, false);
    label->move(at);
    label->adjustSize();
    return label;
}

QLabel* MakeImage(QWidget* owner, const char* name, const QPixmap& picture, const QRect& geometry)
{
    auto* image = new QLabel(owner);
    image->setObjectName(QLatin1String(name));
    image->setGeometry(geometry);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setPixmap(picture);
    image->setAccessibleName(QStringLiteral("Tovrane icon"));
    return image;
}

// O, with or without Alt or Shift: the access key of "&Ok".
bool IsOkKey(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers others = key->modifiers() & ~(Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    return key->key() == Qt::Key_O && others == Qt::NoModifier;
}

}  // namespace

TAboutfrx::TAboutfrx(QWidget* owner) : TAboutfrx(owner, ScreenWindowScale()) {}

TAboutfrx::TAboutfrx(QWidget* owner, const WindowScale& scale)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Aboutfrx"));
    setWindowTitle(QStringLiteral("        About The New Tovrane"));
    setFixedSize(scale.Scale(262), scale.Scale(174));
    setFont(WindowFont(scale.fontPixels));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    // The window, not a control, holds the keyboard focus while shown.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);

    Panel1 = MakePanel(this, "Panel1", QString::fromUtf8(about::kAuthorLine), scale.Scale(QRect(40, 8, 185, 33)));
    Panel2 = MakePanel(this, "Panel2", QStringLiteral("Version 1.0 - Initial Release"), scale.Scale(QRect(40, 48, 185, 33)));
    const QFont linkFont = LinkFont(scale);
    Label1 = MakeLink(this, "Label1", QString::fromUtf8(about::kHomePage), scale.Scale(QRect(40, 88, 0, 0)).topLeft(), linkFont,
                      [this] { Label1Click(); });
    Label2 = MakeLink(this, "Label2", QString::fromUtf8(about::kEmail), scale.Scale(QRect(56, 112, 0, 0)).topLeft(), linkFont,
                      [this] { Label2Click(); });
    // The icon keeps its size; only the areas it sits in grow.
    const QPixmap icon = QPixmap::fromImage(MainIconImage());
    Image1 = MakeImage(this, "Image1", icon, scale.Scale(QRect(3, 8, 33, 33)));
    Image2 = MakeImage(this, "Image2", icon, scale.Scale(QRect(229, 8, 33, 33)));

    SpeedButton1 = new QPushButton(QStringLiteral("&Ok"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(scale.Scale(QRect(40, 136, 185, 33)));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setAutoDefault(false);
    SpeedButton1->setDefault(false);
    connect(SpeedButton1, &QPushButton::clicked, this, &TAboutfrx::SpeedButton1Click);

    // A move over anything but the labels and the bare window must not
    // reach the window, or it would clear the highlight. Qt already drops
    // moves over controls without mouse tracking; this keeps it so.
    for (QWidget* quiet : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Panel2),
                           static_cast<QWidget*>(Image1), static_cast<QWidget*>(Image2),
                           static_cast<QWidget*>(SpeedButton1)})
        quiet->setAttribute(Qt::WA_NoMousePropagation);
    Label1->installEventFilter(this);
    Label2->installEventFilter(this);
}

void TAboutfrx::setVisible(bool visible)
{
    if (visible != isVisible()) {
        if (visible)
            Place();
        else
            lastPosition_ = pos();
    }
    QDialog::setVisible(visible);
}

// Centred on the screen the first time; afterwards where the user left it.
// Placing it ourselves also keeps QDialog from centring it over the main
// window at every showing.
void TAboutfrx::Place()
{
    if (placed_) {
        move(lastPosition_);
        return;
    }
    placed_ = true;
    CentreForFirstShowing(this);
}

void TAboutfrx::Label1MouseMove()
{
    Guard([this] {
        SetHighlighted(Label1, true);
        SetHighlighted(Label2, false);
    });
}

void TAboutfrx::Label2MouseMove()
{
    Guard([this] {
        SetHighlighted(Label1, false);
        SetHighlighted(Label2, true);
    });
}

void TAboutfrx::FormMouseMove()
{
    Guard([this] {
        SetHighlighted(Label1, false);
        SetHighlighted(Label2, false);
    });
}

void TAboutfrx::Label1Click()
{
    Guard([] { OpenUrl(QUrl(QString::fromUtf8(about::kHomePage))); });
}

void TAboutfrx::Label2Click()
{
    Guard([] { OpenUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(about::kEmail))); });
}

void TAboutfrx::SpeedButton1Click()
{
    Guard([this] { close(); });
}

bool TAboutfrx::event(QEvent* event)
{
    // The window has a caption bar and nothing else in it (no window menu,
    // no minimize, maximize or close button), as the flags above say; the
    // window manager hears it from each new native window.
    if (event->type() == QEvent::WinIdChange)
        AskForCaptionBarOnly(this);
    // Claim O and Alt+O before the button's own mnemonic shortcut does, so
    // that both arrive as key presses and close the window at once.
    if (event->type() == QEvent::ShortcutOverride && IsOkKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

bool TAboutfrx::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    if (label != Label1 && label != Label2)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        if (label == Label1)
            Label1MouseMove();
        else
            Label2MouseMove();
        // Taken here: passed on, it would reach the window as a move over
        // its bare surface.
        return true;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            pressed_ = label;
        return true;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        const bool click = pressed_ == label && label->rect().contains(mouse->position().toPoint());
        pressed_ = nullptr;
        if (click) {
            if (label == Label1)
                Label1Click();
            else
                Label2Click();
        }
        return true;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void TAboutfrx::keyPressEvent(QKeyEvent* event)
{
    if (IsOkKey(event)) {
        SpeedButton1->click();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // No default and no cancel button here: these keys do nothing.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TAboutfrx::mouseMoveEvent(QMouseEvent* event)
{
    FormMouseMove();
    event->accept();
}

}  // namespace tovrane
