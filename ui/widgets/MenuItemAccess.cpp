#include "ui/widgets/MenuItemAccess.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QWindow>

namespace tovrane {

namespace {

// Marks the items made here; the factory below looks for it.
constexpr char kAnswerAtOnce[] = "tovraneAnswerPressAtOnce";

// The caption as it is read: "&Add File" is "Add File", "&&" one "&".
QString Spoken(const QString& caption)
{
    QString spoken;
    spoken.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && ++i == caption.size())
            break;
        spoken.append(caption[i]);
    }
    return spoken;
}

// The letter after the one "&" that is not doubled, or none.
QChar AccessLetter(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] != u'&')
            return caption[i + 1];
        ++i;
    }
    return {};
}

// The menu or menu bar that shows the item.
QWidget* MenuOf(const QAction* item)
{
    for (QObject* object : item->associatedObjects()) {
        if (qobject_cast<QMenu*>(object) != nullptr || qobject_cast<QMenuBar*>(object) != nullptr)
            return static_cast<QWidget*>(object);
    }
    return nullptr;
}

// A modal window is up over the window that holds menu, which then takes
// no input. A popup menu belongs to the window of its parent.
bool Blocked(const QWidget* menu)
{
    const QWidget* owner = qobject_cast<const QMenu*>(menu) != nullptr && menu->parentWidget() != nullptr
                               ? menu->parentWidget()->window()
                               : menu->window();
    const QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal != owner;
}

// The item's press is answered before the command runs: it is queued, and
// the D-Bus reply goes out as soon as this returns. Everything else is what
// any menu item tells a screen reader.
class MenuItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QAction* item, QWidget* menu) : item_(item), menu_(menu) {}

    bool isValid() const override { return item_ != nullptr && menu_ != nullptr; }
    QObject* object() const override { return item_; }
    QWindow* window() const override
    {
        // A menu has a window of its own only once it has been shown; till
        // then the window of the one that holds it stands for it.
        for (const QWidget* widget = menu_; widget != nullptr; widget = widget->parentWidget()) {
            if (QWindow* window = widget->windowHandle())
                return window;
        }
        return nullptr;
    }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Name)
            return Spoken(item_->text());
        if (which == QAccessible::Accelerator) {
            if (!item_->shortcut().isEmpty())
                return item_->shortcut().toString();
            const QChar letter = AccessLetter(item_->text());
            if (!letter.isNull())
                return QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + letter;
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        QRect area;
        if (auto* menu = qobject_cast<QMenu*>(menu_.data()))
            area = menu->actionGeometry(item_);
        else if (auto* bar = qobject_cast<QMenuBar*>(menu_.data()))
            area = bar->actionGeometry(item_);
        return area.translated(menu_->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override { return QAccessible::MenuItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !menu_->isVisible() || !item_->isVisible();
        if (auto* menu = qobject_cast<QMenu*>(menu_.data()))
            state.focused = menu->activeAction() == item_;
        else if (auto* bar = qobject_cast<QMenuBar*>(menu_.data()))
            state.focused = bar->activeAction() == item_;
        state.hotTracked = menu_->style()->styleHint(QStyle::SH_Menu_MouseTracking, nullptr, menu_);
        state.disabled = !item_->isEnabled();
        state.checkable = item_->isCheckable();
        state.checked = item_->isChecked();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action != pressAction() || !item_->isEnabled())
            return;
        QMetaObject::invokeMethod(
            item_,
            [item = item_.data(), menu = menu_] {
                if (menu != nullptr && !Blocked(menu))
                    item->trigger();
            },
            Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAction> item_;
    QPointer<QWidget> menu_;
};

QAccessibleInterface* MenuItemAccessibility(const QString&, QObject* object)
{
    auto* item = qobject_cast<QAction*>(object);
    if (item == nullptr || !item->property(kAnswerAtOnce).toBool())
        return nullptr;
    QWidget* menu = MenuOf(item);
    return menu != nullptr ? new MenuItemAccessible(item, menu) : nullptr;
}

}  // namespace

void AnswerPressAtOnce(QAction* item)
{
    // Once for the run, before any item is asked for.
    static const bool installed = (QAccessible::installFactory(MenuItemAccessibility), true);
    (void)installed;
    item->setProperty(kAnswerAtOnce, true);
}

}  // namespace tovrane
