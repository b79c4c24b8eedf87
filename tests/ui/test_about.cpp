/*
 * Drives the About window with synthetic mouse, key, close and accessibility events and checks its
 * look, highlighting, links, closing and place in a program run. Tests that need the window modal
 * hand a lambda to RunModal, which blocks in the dialog's own loop; the lambda acts and records
 * into the test's locals, and most checks follow once the loop has ended. The URL opener, the
 * desktop URL handlers and the global Aboutfrx pointer outlive a single test, so a test that
 * replaces one puts it back or clears it. Work meant for inside a blocking call has to be queued
 * on a timer before that call.
 */
#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "playlist/Failure.h"
#include "tests/ui/WindowWaits.h"
#include "ui/AboutSettings.h"
#include "ui/Shell.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/widgets/UrlOpener.h"

using tovrane::TAboutfrx;
using tovrane::test::Settle;

namespace {

// Looks a child up by object name and type, at any depth below the window. A miss, or a child of
// another type, ends the whole test program through qFatal, so callers use the result without a
// null check.
template <class Widget = QWidget>
Widget* Control(TAboutfrx& about, const char* name)
{
    auto* widget = about.findChild<Widget*>(QLatin1String(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

QWidget* Target(TAboutfrx& about, const QString& name)
{
    // The Latin-1 copy of the name is a temporary that lives until the end of this full
    // expression, long enough for the lookup.
    return name == QLatin1String("Aboutfrx") ? &about : Control(about, name.toLatin1().constData());
}

// A move with no button held, as the window system sends while the pointer
// passes: to the shown window, which finds the control under the pointer.
// "Aboutfrx" means a spot of the window's bare surface, clear of every
// control.
void MoveOver(TAboutfrx& about, const QString& name)
{
    QWidget* target = Target(about, name);
    // The bare spot is in window coordinates: by the rectangles in controls_data, x = 10 is left
    // of the links and panels, which start at x = 40, and y = 100 is below Image1, which ends at y
    // = 41. Moving a control there would break the rows that name the surface.
    const QPoint at = target == &about ? QPoint(10, 100) : target->mapTo(&about, target->rect().center());
    QMouseEvent move(QEvent::MouseMove, at, about.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The window handle exists only after the window has been shown, so callers show it first. The
    // event is sent, not posted: the handlers have run by the time this returns, and the colours
    // can be read straight away.
    QApplication::sendEvent(about.windowHandle(), &move);
}

// Reads the highlight from the label's palette: white on black is highlighted, black on white is
// plain. The two cannot both hold, so equal flags mean neither does, such as when only one of the
// two colours was changed, and that ends the run instead of counting as plain.
bool Highlighted(QLabel* label)
{
    const QPalette& palette = label->palette();
    const bool dark = palette.color(QPalette::Window) == QColor(Qt::black) && palette.color(QPalette::WindowText) == QColor(Qt::white);
    const bool plain = palette.color(QPalette::Window) == QColor(Qt::white) && palette.color(QPalette::WindowText) == QColor(Qt::black);
    if (dark == plain)
        qFatal("label %s is neither highlighted nor plain", qPrintable(label->objectName()));
    return dark;
}

// Runs about modally, calling inside from its own loop. A window that fails
// to close is closed after a while so that a fault fails the test instead
// of hanging it; the result is then -1.
int RunModal(TAboutfrx& about, const std::function<void()>& inside)
{
    // Context object for both timers. It dies when this function returns, which cancels a timer
    // still pending; without it the five-second one could fire later on a window and a lambda that
    // no longer exist.
    QObject scope;
    // Queued before exec(), which blocks: a zero timer fires as soon as the dialog's loop turns,
    // so inside runs with the window already modal.
    QTimer::singleShot(0, &scope, [&] {
        // Only a warning, so that the test's own checks decide the outcome.
        if (!QTest::qWaitForWindowActive(&about))
            qWarning("the About window did not become active");
        inside();
    });
    // Also fires from a loop nested in inside, such as one of the waits. The value -1 differs from
    // both QDialog results, Rejected (0) and Accepted (1), so a comparison with Rejected exposes
    // the forced close.
    QTimer::singleShot(5000, &scope, [&] {
        if (about.isVisible())
            about.done(-1);
    });
    return about.exec();
}

// Counts the repaints and palette changes a widget receives.
class EventCounter : public QObject {
public:
    // The filter is not owned by the widget. Qt drops a filter when its object is destroyed, so a
    // counter may go before the widget it watches.
    explicit EventCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    int paletteChanges = 0;
    void Reset() { paints = paletteChanges = 0; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        else if (event->type() == QEvent::PaletteChange)
            ++paletteChanges;
        // Returning false passes the event on, so the widget still repaints and takes its new
        // palette while being counted.
        return false;
    }
};

// Receives what QDesktopServices is asked to open, in place of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Has to be a slot of a Q_OBJECT class: QDesktopServices calls its handler by name through the
    // meta-object.
    void open(const QUrl& url) { urls.append(url); }
};

}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. A failed QCOMPARE or QVERIFY returns from the function it stands in, so
// whatever must be undone is undone before the checks.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    // Checks the window as constructed, before any showing. Equal minimum and maximum sizes keep
    // the user from resizing it, and mouse tracking lets the window see moves over its bare
    // surface with no button held.
    void window()
    {
        TAboutfrx about;
        QCOMPARE(about.windowTitle(), QStringLiteral("        About The New Tovrane"));
        // Compared for equality, so an added hint fails too: CustomizeWindowHint turns the default
        // decorations off and only the title is asked for, with no close button or system menu.
        QCOMPARE(about.windowFlags(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        QCOMPARE(about.size(), QSize(262, 174));
        QCOMPARE(about.minimumSize(), QSize(262, 174));
        QCOMPARE(about.maximumSize(), QSize(262, 174));
        QVERIFY(about.autoFillBackground());
        QCOMPARE(about.palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(about.isHidden());
        QVERIFY(about.hasMouseTracking());

        // QFontInfo tells which font is really used, not which was requested, hence two accepted
        // families.
        const QFontInfo font(about.font());
        QCOMPARE(font.pixelSize(), 11);
        QVERIFY2(font.family() == QLatin1String("MS Sans Serif") || font.family() == QLatin1String("DejaVu Sans"),
                 qPrintable(font.family()));
        QVERIFY(!font.bold());
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // The links size themselves to their text: only their place is fixed.
        QTest::newRow("Panel1") << "Panel1" << QRect(40, 8, 185, 33) << QString::fromUtf8(tovrane::about::kAuthorLine);
        QTest::newRow("Panel2") << "Panel2" << QRect(40, 48, 185, 33) << "Version 1.0 - Initial Release";
        // A rectangle of zero width and height marks a control whose size is not fixed; controls()
        // then compares it with the size hint.
        QTest::newRow("Label1") << "Label1" << QRect(40, 88, 0, 0) << QString::fromUtf8(tovrane::about::kHomePage);
        QTest::newRow("Label2") << "Label2" << QRect(56, 112, 0, 0) << QString::fromUtf8(tovrane::about::kEmail);
        QTest::newRow("Image1") << "Image1" << QRect(3, 8, 33, 33) << "";
        QTest::newRow("Image2") << "Image2" << QRect(229, 8, 33, 33) << "";
        QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(40, 136, 185, 33) << "&Ok";
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        TAboutfrx about;
        QWidget* control = Control(about, name.toLatin1().constData());
        QCOMPARE(control->pos(), geometry.topLeft());
        // True for the two link rows, 0 by 0, and false for the others, such as Panel1 at 185 by
        // 33.
        if (geometry.isEmpty())
            QCOMPARE(control->size(), control->sizeHint());
        else
            QCOMPARE(control->size(), geometry.size());
        // Panels and images are labels as well, the images with empty text; SpeedButton1 is the
        // one row that takes the button branch.
        if (auto* label = qobject_cast<QLabel*>(control))
            QCOMPARE(label->text(), text);
        else
            QCOMPARE(qobject_cast<QPushButton*>(control)->text(), text);
        QCOMPARE(control->focusPolicy(), Qt::NoFocus);
        // Only the links follow the pointer; a move over any other control
        // must leave the highlight alone.
        QCOMPARE(control->hasMouseTracking(), name.startsWith(QLatin1String("Label")));
    }

    // On a display where the window font measures 17 pixels high instead of
    // 13, every place and size grows by 17/13; the fonts follow the
    // resolution and the icon keeps its own size.
    void scaledWindow()
    {
        TAboutfrx about(nullptr, tovrane::WindowScale{14, 17});
        // 262 * 17 / 13 is 342.6 and 174 * 17 / 13 is 227.5, rounded to 343 and 228.
        QCOMPARE(about.size(), QSize(343, 228));
        QCOMPARE(QFontInfo(about.font()).pixelSize(), 14);
        QCOMPARE(Control(about, "SpeedButton1")->geometry(), QRect(52, 178, 242, 43));
        // The expected sizes come from scaled edges, not scaled lengths. Image2 runs from 229 to
        // 262, which scale to 299 and 343, so it is 44 wide, though 33 * 17 / 13 alone gives 43.
        // The button's top and bottom, 136 and 169, become 178 and 221, so its height is 43 from
        // the same 33.
        QCOMPARE(Control(about, "Image2")->geometry(), QRect(299, 10, 44, 44));
        QCOMPARE(Control(about, "Label2")->pos(), QPoint(73, 146));
        QCOMPARE(QFontInfo(Control(about, "Label2")->font()).pixelSize(), 17);
        QCOMPARE(Control<QLabel>(about, "Image2")->pixmap().size(), QSize(32, 32));
    }

    void panels()
    {
        TAboutfrx about;
        for (const char* name : {"Panel1", "Panel2"}) {
            auto* panel = Control<QLabel>(about, name);
            QCOMPARE(panel->frameShape(), QFrame::Panel);
            QCOMPARE(panel->frameShadow(), QFrame::Raised);
            QCOMPARE(panel->lineWidth(), 1);
            QCOMPARE(panel->alignment(), Qt::AlignCenter);
            QVERIFY(panel->autoFillBackground());
            QCOMPARE(panel->palette().color(QPalette::Window), QColor(Qt::black));
            QCOMPARE(panel->palette().color(QPalette::WindowText), QColor(Qt::white));
            // The panels use the window's font unchanged, unlike the links, which have a larger
            // bold one.
            QCOMPARE(panel->font(), about.font());
        }
    }

    void links()
    {
        TAboutfrx about;
        for (const char* name : {"Label1", "Label2"}) {
            auto* label = Control<QLabel>(about, name);
            const QFontInfo font(label->font());
            QCOMPARE(font.pixelSize(), 13);
            QVERIFY(font.bold());
            QVERIFY(font.underline());
            QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
            // Plain text holds no rich-text link, so QLabel's own link signals play no part: a
            // click has to be handled as a mouse event on the label.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(!label->buddy());
            QVERIFY(!Highlighted(label));
        }
    }

    void images()
    {
        TAboutfrx about;
        for (const char* name : {"Image1", "Image2"}) {
            auto* image = Control<QLabel>(about, name);
            QCOMPARE(image->pixmap().size(), QSize(32, 32));
            // The 32 by 32 icon sits unstretched at the top left of its 33 by 33 control, leaving
            // one column at the right and one row at the bottom.
            QVERIFY(!image->hasScaledContents());
            QCOMPARE(image->alignment(), Qt::AlignLeft | Qt::AlignTop);
        }
    }

    void okButton()
    {
        TAboutfrx about;
        auto* ok = Control<QPushButton>(about, "SpeedButton1");
        QVERIFY(!ok->isFlat());
        QVERIFY(!ok->isDefault());
        // A push button in a dialog is auto-default unless told otherwise, and Enter would then
        // click it. The closing rows for Enter and Return expect the window to stay open, so this
        // has to stay off.
        QVERIFY(!ok->autoDefault());
        QCOMPARE(ok->font(), about.font());
    }

    // Shown, the window holds the focus itself; no control can take it.
    void focus()
    {
        TAboutfrx about;
        QWidget* focused = nullptr;
        QWidget* tabbed = &about;
        const int result = RunModal(about, [&] {
            // The focus is read inside the loop, because it moves away from the window once that
            // closes.
            focused = QApplication::focusWidget();
            QTest::keyClick(&about, Qt::Key_Tab);
            tabbed = QApplication::focusWidget();
            about.close();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(focused, &about);
        QCOMPARE(tabbed, &about);
    }

    void highlight_data()
    {
        // Each row is a path of the pointer and the state it must end in. A move onto a link
        // highlights that link and clears the other, a move onto the bare surface clears both, and
        // a move onto any other control changes nothing.
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<bool>("label1");
        QTest::addColumn<bool>("label2");
        QTest::newRow("start_plain") << QStringList{} << false << false;
        QTest::newRow("over_label1") << QStringList{"Label1"} << true << false;
        QTest::newRow("over_label2") << QStringList{"Label2"} << false << true;
        QTest::newRow("label1_to_label2") << QStringList{"Label1", "Label2"} << false << true;
        QTest::newRow("label2_to_label1") << QStringList{"Label2", "Label1"} << true << false;
        QTest::newRow("label1_to_surface") << QStringList{"Label1", "Aboutfrx"} << false << false;
        QTest::newRow("label2_to_surface") << QStringList{"Label2", "Aboutfrx"} << false << false;
        QTest::newRow("label1_to_panel1") << QStringList{"Label1", "Panel1"} << true << false;
        QTest::newRow("label1_to_panel2") << QStringList{"Label1", "Panel2"} << true << false;
        QTest::newRow("label2_to_image1") << QStringList{"Label2", "Image1"} << false << true;
        QTest::newRow("label2_to_image2") << QStringList{"Label2", "Image2"} << false << true;
        QTest::newRow("label1_to_ok_button") << QStringList{"Label1", "SpeedButton1"} << true << false;
        // Label2 is highlighted by the first move and has to survive four controls in a row.
        QTest::newRow("label2_to_panels_and_button")
            << QStringList{"Label2", "Panel1", "Image1", "SpeedButton1", "Panel2"} << false << true;
        // The surface clears Label1, and the panel after it must not bring the highlight back.
        QTest::newRow("surface_to_panel") << QStringList{"Label1", "Aboutfrx", "Panel1"} << false << false;
    }
    void highlight()
    {
        QFETCH(QStringList, moves);
        QFETCH(bool, label1);
        QFETCH(bool, label2);
        TAboutfrx about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        for (const QString& name : moves)
            MoveOver(about, name);
        QCOMPARE(Highlighted(Control<QLabel>(about, "Label1")), label1);
        QCOMPARE(Highlighted(Control<QLabel>(about, "Label2")), label2);
    }

    // Leaving the window sends no move: the highlight stays.
    void leavingKeepsHighlight()
    {
        TAboutfrx about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        MoveOver(about, "Label1");
        // The leave events go directly to the label and then to the window, the order from inner
        // to outer. The cast gives both list elements one type.
        for (QWidget* left : {Control(about, "Label1"), static_cast<QWidget*>(&about)}) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(left, &leave);
        }
        QVERIFY(Highlighted(Control<QLabel>(about, "Label1")));
        QVERIFY(!Highlighted(Control<QLabel>(about, "Label2")));
    }

    // While the pointer rests the moves keep coming; they must cost nothing.
    void restingPointerRepaintsNothing_data()
    {
        QTest::addColumn<QString>("over");
        QTest::newRow("on_label1") << "Label1";
        QTest::newRow("on_label2") << "Label2";
        QTest::newRow("on_surface") << "Aboutfrx";
    }
    void restingPointerRepaintsNothing()
    {
        QFETCH(QString, over);
        TAboutfrx about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Declared after the window, so the counters are destroyed first, while the labels still
        // exist.
        EventCounter label1(Control(about, "Label1"));
        EventCounter label2(Control(about, "Label2"));

        // Start from the other state, so that the first move does change
        // something and shows the counting works.
        MoveOver(about, over == QLatin1String("Aboutfrx") ? QStringLiteral("Label1") : QStringLiteral("Aboutfrx"));
        // A changed palette asks for a repaint that comes later. Letting it happen before the
        // reset means that what is counted next belongs to the next move alone.
        Settle();
        label1.Reset();
        label2.Reset();
        MoveOver(about, over);
        // Waits, since the paint arrives through the event loop. For on_surface it is Label1
        // losing its highlight that is counted; for the other rows it is the label gaining it.
        QTRY_VERIFY(label1.paints + label2.paints > 0);
        QVERIFY(label1.paletteChanges + label2.paletteChanges > 0);

        Settle();
        label1.Reset();
        label2.Reset();
        for (int i = 0; i < 20; ++i)
            MoveOver(about, over);
        // Without this a repaint asked for by the twenty moves would still be queued, and the zero
        // counts below would pass without having seen it.
        Settle();
        QCOMPARE(label1.paletteChanges, 0);
        QCOMPARE(label2.paletteChanges, 0);
        QCOMPARE(label1.paints, 0);
        QCOMPARE(label2.paints, 0);
    }

    void linkRequests_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("address");
        QTest::newRow("home_page") << "Label1" << "https://tovrane.example.org/";
        QTest::newRow("mail") << "Label2" << "mailto:tovrane@example.org";
    }
    void linkRequests()
    {
        QFETCH(QString, label);
        QFETCH(QString, address);
        QList<QUrl> asked;
        // Replaces the opener for the whole program and keeps the old one; the lambda refers to
        // asked, a local of this test.
        const tovrane::UrlOpener previous = tovrane::SetUrlOpener([&](const QUrl& url) { asked.append(url); });
        TAboutfrx about;
        bool openAfterClick = false;
        const int result = RunModal(about, [&] {
            QWidget* link = Target(about, label);
            QTest::mouseClick(link, Qt::LeftButton);
            // Neither the right button nor a press dragged off the label
            // is a click.
            QTest::mouseClick(link, Qt::RightButton);
            QTest::mousePress(link, Qt::LeftButton);
            // The point (-5, -5) lies outside the label, so this release ends the press without
            // completing a click.
            QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-5, -5));
            Settle();
            openAfterClick = about.isVisible();
            about.close();
        });
        // Put back before the checks: a failing check returns at once and would leave an opener
        // that refers to a dead list.
        tovrane::SetUrlOpener(previous);
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(openAfterClick);
        // One request from three gestures: only the left click counts.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.front().toString(), address);
    }

    // A screen reader meets each link as a link named by its address, with
    // a press action that follows it as a click does; the keyboard focus
    // stays with the window. The two images are named.
    void linksAndImagesToAScreenReader_data()
    {
        QTest::addColumn<QString>("label");
        // The mail link is named by the bare address it shows, while the request carries the
        // mailto: scheme.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("address");
        QTest::newRow("home_page") << "Label1" << "https://tovrane.example.org/" << "https://tovrane.example.org/";
        QTest::newRow("mail") << "Label2" << "tovrane@example.org" << "mailto:tovrane@example.org";
    }
    void linksAndImagesToAScreenReader()
    {
        QFETCH(QString, label);
        QFETCH(QString, shown);
        QFETCH(QString, address);
        QList<QUrl> asked;
        const tovrane::UrlOpener previous = tovrane::SetUrlOpener([&](const QUrl& url) { asked.append(url); });
        TAboutfrx about;
        QString name;
        QAccessible::Role role = QAccessible::NoRole;
        QStringList actions;
        QWidget* focusBefore = nullptr;
        QWidget* focusAfter = nullptr;
        bool openAfterPress = false;
        RunModal(about, [&] {
            QAccessibleInterface* link = QAccessible::queryAccessibleInterface(Target(about, label));
            // If the label offers no interface or no actions, the recorded values keep their
            // defaults and the comparisons after the run fail, instead of a null pointer crashing
            // it.
            if (link != nullptr && link->actionInterface() != nullptr) {
                name = link->text(QAccessible::Name);
                role = link->role();
                actions = link->actionInterface()->actionNames();
                focusBefore = QApplication::focusWidget();
                link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                focusAfter = QApplication::focusWidget();
            }
            Settle();
            openAfterPress = about.isVisible();
            about.close();
        });
        tovrane::SetUrlOpener(previous);
        QCOMPARE(name, shown);
        QCOMPARE(role, QAccessible::Link);
        // Press is the only action offered; in particular there is none to set the focus, in
        // keeping with a control that cannot take it.
        QCOMPARE(actions, QStringList{QAccessibleActionInterface::pressAction()});
        QCOMPARE(asked, QList<QUrl>{QUrl(address)});
        QVERIFY(focusBefore == &about);
        QCOMPARE(focusAfter, focusBefore);
        QVERIFY(openAfterPress);
        for (const char* image : {"Image1", "Image2"}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Control(about, image));
            QVERIFY(face != nullptr);
            QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Tovrane icon"));
        }
    }

    // Without a replacement the request goes to the desktop services.
    void defaultOpenerAsksTheDesktop()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
        // An empty function stands for no replacement, so the requests take the default way to the
        // handlers set above.
        tovrane::SetUrlOpener({});
        TAboutfrx about;
        // The handlers are called directly, so the window need not be shown.
        about.Label1Click();
        about.Label2Click();
        // The catcher is a local, so its handlers are removed before the check that may return
        // early.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("https://tovrane.example.org/")),
                                             QUrl(QStringLiteral("mailto:tovrane@example.org"))}));
    }

    // A handler's failure reaches the failure box over the window, and the
    // window stays open and modal afterwards.
    void failureInsideIsReported()
    {
        const tovrane::UrlOpener previous =
            tovrane::SetUrlOpener([](const QUrl&) { throw tovrane::Failure("No program for the address"); });
        TAboutfrx about;
        QString boxText;
        QWidget* modalAfter = nullptr;
        const int result = RunModal(about, [&] {
            // Queued before the click because the failure box runs its own loop inside it: the
            // timer fires there, reads the text and accepts the box. With no box the text stays
            // empty and the comparison fails.
            QTimer::singleShot(0, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    boxText = box->text();
                    box->accept();
                }
            });
            QTest::mouseClick(Control(about, "Label1"), Qt::LeftButton);
            // Reached only after the box has closed, since the click returns no sooner; the About
            // window must be the modal one again.
            modalAfter = QApplication::activeModalWidget();
            about.close();
        });
        tovrane::SetUrlOpener(previous);
        QCOMPARE(result, int(QDialog::Rejected));
        // The thrown text has no period; the box adds one because the message ends in a letter.
        QCOMPARE(boxText, QStringLiteral("No program for the address."));
        QCOMPARE(modalAfter, &about);
    }

    void closing_data()
    {
        // O counts as the button's key plain, with Shift or with Alt, but not with Ctrl. Enter,
        // Return and Escape, which commonly end a dialog, must leave this one open.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("closes");
        QTest::newRow("ok_click") << "ok" << true;
        QTest::newRow("key_o") << "o" << true;
        QTest::newRow("key_shift_o") << "O" << true;
        QTest::newRow("key_alt_o") << "alt+o" << true;
        QTest::newRow("close_request") << "close" << true;
        QTest::newRow("key_enter") << "enter" << false;
        QTest::newRow("key_return") << "return" << false;
        QTest::newRow("key_escape") << "escape" << false;
        QTest::newRow("key_ctrl_o") << "ctrl+o" << false;
    }
    void closing()
    {
        QFETCH(QString, action);
        QFETCH(bool, closes);
        TAboutfrx about;
        bool openAfterAction = true;
        const int result = RunModal(about, [&] {
            if (action == QLatin1String("ok"))
                QTest::mouseClick(Control(about, "SpeedButton1"), Qt::LeftButton);
            else if (action == QLatin1String("o"))
                QTest::keyClick(&about, Qt::Key_O);
            else if (action == QLatin1String("O"))
                QTest::keyClick(&about, Qt::Key_O, Qt::ShiftModifier);
            else if (action == QLatin1String("alt+o"))
                QTest::keyClick(&about, Qt::Key_O, Qt::AltModifier);
            else if (action == QLatin1String("ctrl+o"))
                QTest::keyClick(&about, Qt::Key_O, Qt::ControlModifier);
            else if (action == QLatin1String("enter"))
                QTest::keyClick(&about, Qt::Key_Enter, Qt::KeypadModifier);
            else if (action == QLatin1String("return"))
                QTest::keyClick(&about, Qt::Key_Return);
            else if (action == QLatin1String("escape"))
                QTest::keyClick(&about, Qt::Key_Escape);
            else if (action == QLatin1String("close")) {
                // As the window system asks: to the window, not the widget.
                QCloseEvent request;
                QApplication::sendEvent(about.windowHandle(), &request);
            }
            // A key's click is animated: it lands once the button comes
            // up again, on a timer of its own; until then it is pending.
            auto* ok = Control<QPushButton>(about, "SpeedButton1");
            // A failed check here leaves only the lambda, with the window still open; RunModal's
            // five-second timer then closes it and the result is -1.
            QVERIFY(QTest::qWaitFor([&] { return !ok->isDown(); }));
            Settle();
            openAfterAction = about.isVisible();
            // Closes what the action left open so that exec() can return. The result is Rejected
            // either way, so openAfterAction alone tells whether the action closed the window.
            if (openAfterAction)
                about.close();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(openAfterAction, !closes);
        QVERIFY(about.isHidden());
    }

    // Centred on the screen the first time even with an owner elsewhere;
    // later where the user left it, with the labels' colours as they were.
    void secondShowing()
    {
        QWidget owner;
        owner.setGeometry(0, 0, 200, 100);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        // The owner deletes the window in the end. The QPointer turns null if that happens
        // earlier, which lets the checks after each showing prove that closing only hides it.
        QPointer<TAboutfrx> about = new TAboutfrx(&owner);
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        const QPoint left(30, 40);

        QPoint firstCentre;
        QCOMPARE(RunModal(*about, [&] {
            firstCentre = about->frameGeometry().center();
            // Sets the corner of the frame, not of the contents, to match
            // frameGeometry().topLeft() as read in the second showing.
            about->windowHandle()->setFramePosition(left);
            MoveOver(*about, QStringLiteral("Label2"));
            Settle();
            QTest::mouseClick(Control(*about, "SpeedButton1"), Qt::LeftButton);
        }), int(QDialog::Rejected));
        // Two pixels in all are allowed, since halving odd widths and heights rounds.
        QVERIFY2((firstCentre - screenCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("centre %1,%2").arg(firstCentre.x()).arg(firstCentre.y())));
        QVERIFY(about);

        QPoint secondPlace;
        bool label2Highlighted = false;
        QCOMPARE(RunModal(*about, [&] {
            secondPlace = about->frameGeometry().topLeft();
            // Read before any move in this showing, so the highlight can only come from the first
            // one.
            label2Highlighted = Highlighted(Control<QLabel>(*about, "Label2"));
            about->close();
        }), int(QDialog::Rejected));
        QCOMPARE(secondPlace, left);
        QVERIFY(label2Highlighted);
        QVERIFY(about);
    }

    // Both About commands of the main window show the one window made at
    // start-up, modally, and return once it is closed.
    void mainWindowCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("help_menu_About1") << "About1";
        QTest::newRow("context_menu_Abouy1") << "Abouy1";
    }
    void mainWindowCommands()
    {
        QFETCH(QString, command);
        tovrane::TForm1 form;
        // Made by hand, since this test does not go through RunProgram; the main window is its
        // parent.
        tovrane::Aboutfrx = new TAboutfrx(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QAction* action = command == QLatin1String("About1") ? form.About1 : form.Abouy1;

        QList<QWidget*> shown;
        for (int showing = 0; showing < 2; ++showing) {
            QWidget* modal = nullptr;
            Qt::WindowModality modality = Qt::NonModal;
            // Queued before trigger(), which blocks until the window closes. The timer fires in
            // the modal loop, records what is shown and closes it with the O key.
            QTimer::singleShot(0, &form, [&] {
                modal = QApplication::activeModalWidget();
                modality = modal ? modal->windowModality() : Qt::NonModal;
                if (modal)
                    QTest::keyClick(modal, Qt::Key_O);
            });
            action->trigger();
            shown.append(modal);
            QCOMPARE(modality, Qt::ApplicationModal);
            QVERIFY(tovrane::Aboutfrx->isHidden());
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
            // The main window takes input again at once: its shortcuts and
            // menu keys need it to be the active window.
            QCOMPARE(QApplication::activeWindow(), &form);
        }
        // Both showings must give the very same object, and the count below rules out a second one
        // made along the way.
        QCOMPARE(shown, (QList<QWidget*>{tovrane::Aboutfrx, tovrane::Aboutfrx}));
        QCOMPARE(form.findChildren<TAboutfrx*>().size(), 1);
        // Deleting the child takes it off the form's list, so the form does not delete it again;
        // the global is cleared so that no later test meets a dead pointer.
        delete tovrane::Aboutfrx;
        tovrane::Aboutfrx = nullptr;
    }

    // The whole run: the window exists, hidden, as soon as the loop runs;
    // both commands show that same window; ending the run takes it down.
    void programRun()
    {
        // Only compared while the windows live: they are gone afterwards.
        bool madeAtStart = false;
        bool hiddenAtStart = false;
        QList<bool> shownWasTheOne;
        // Queued before RunProgram, whose loop runs it; by then Form1 and Aboutfrx have to exist.
        QTimer::singleShot(0, [&] {
            TAboutfrx* atStart = tovrane::Aboutfrx;
            madeAtStart = atStart != nullptr;
            hiddenAtStart = atStart && atStart->isHidden();
            for (QAction* action : {tovrane::Form1->About1, tovrane::Form1->Abouy1}) {
                // One timer for each command, queued before its trigger() blocks: it notes whether
                // the modal window is the one from the start and closes it with Alt+O so that the
                // loop can go on.
                QTimer::singleShot(0, [&, atStart] {
                    shownWasTheOne.append(QApplication::activeModalWidget() == atStart);
                    if (auto* about = qobject_cast<TAboutfrx*>(QApplication::activeModalWidget()))
                        QTest::keyClick(about, Qt::Key_O, Qt::AltModifier);
                });
                action->trigger();
            }
            // Closing the main window ends the run, and RunProgram returns.
            tovrane::Form1->close();
        });
        QCOMPARE(tovrane::RunProgram(), 0);
        QVERIFY(madeAtStart);
        QVERIFY(hiddenAtStart);
        // Two entries are expected, so a command that showed nothing fails as well.
        QCOMPARE(shownWasTheOne, (QList<bool>{true, true}));
        // RunProgram has to leave the global null, not pointing at the window it took down.
        QCOMPARE(tovrane::Aboutfrx, nullptr);
    }

    // The end of the run, taken while the About window is up, ends its
    // modal showing too.
    void quitWhileShown()
    {
        bool aboutReturned = false;
        QTimer::singleShot(0, [&] {
            // Fires inside the modal loop that the next statement enters, so the quit arrives
            // while the About window is up.
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            tovrane::Form1->About1->trigger();
            // Reached only if the modal showing returned; a quit that ended the outer loop alone
            // would never get here.
            aboutReturned = true;
        });
        QCOMPARE(tovrane::RunProgram(), 0);
        QVERIFY(aboutReturned);
    }
};

// Supplies main() with a QApplication and runs the slots; the moc output is included below because
// the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestAbout)
#include "test_about.moc"
