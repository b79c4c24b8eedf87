/*
 * Checks a list view of equal-height rows by comparing its geometry, scrolling, keyboard and mouse
 * handling with plain row arithmetic. Each test builds a shown view over a real playlist, so edits
 * to the playlist reach the view through the model. The viewport size is fixed, which lets
 * expected positions be written as constants. Counters in the delegate and the model measure how
 * much work the view does with a very long list.
 */
#include <string>

#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>

#include "playlist/Playlist.h"
#include "ui/FixedRowListView.h"
#include "ui/PlaylistModel.h"

using namespace tovrane;

namespace {

constexpr int kRowHeight = 13;

class FixedHeight : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, kRowHeight}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++painted;
        QStyledItemDelegate::paint(painter, option, index);
    }
    // Mutable because paint() is const yet has to count its calls.
    mutable int painted = 0;
};

// Counts how often the view asks for an index: laying out every row would
// ask at least once per row.
class CountingModel : public PlaylistModel {
public:
    using PlaylistModel::PlaylistModel;
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override
    {
        // The tests' own Row() calls pass through here too and are included in the count.
        ++asked;
        return PlaylistModel::index(row, column, parent);
    }
    mutable long asked = 0;
};

// The using-declaration makes the selection region callable from the tests.
class View : public FixedRowListView {
public:
    using FixedRowListView::visualRegionForSelection;
};

// A shown view of `rows` entries whose viewport holds 10 whole rows and a
// part of an eleventh.
struct Fixture {
    explicit Fixture(int rows)
    {
        for (int i = 0; i < rows; ++i)
            playlist.Add("entry " + std::to_string(i));
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        // With no frame and no horizontal bar the viewport is as high as the widget: 10 * 13 + 5 =
        // 135 pixels, ten whole rows and 5 pixels of the next.
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.resize(200, 10 * kRowHeight + 5);
        view.show();
        // Stored instead of checked here, because a failing QVERIFY returns just from the function
        // it stands in, and the test would go on.
        exposed = QTest::qWaitForWindowExposed(&view);
        // Starts with no current row, which the keys() case with current -1 relies on.
        view.setCurrentIndex(QModelIndex());
        Settle();
    }
    void Settle()
    {
        // Handling one event can post another, so a single pass might leave work pending.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    int Top() const { return view.verticalScrollBar()->value(); }
    QModelIndex Row(int row) const { return model.index(row); }

    // Declaration order matters: the model is built from the playlist, and destruction runs in
    // reverse, so the view goes before the delegate and model it points to.
    Playlist playlist;
    CountingModel model{playlist};
    FixedHeight delegate;
    View view;
    bool exposed = false;
};

}  // namespace

class TestFixedRowListView : public QObject {
    Q_OBJECT
private slots:
    void rowsSitAtRowTimesHeight()
    {
        Fixture f(100);
        QVERIFY(f.exposed);
        QCOMPARE(f.view.RowPixels(), kRowHeight);
        f.view.verticalScrollBar()->setValue(40);
        const int width = f.view.viewport()->width();
        // With row 40 on top, row 45 starts at y = 65 and row 50 at y = 130. Row 50 is cut off at
        // 135, yet its rectangle keeps the full height and its centre, below the viewport, still
        // maps back to it.
        for (int row : {40, 45, 50}) {
            const QRect rect = f.view.visualRect(f.Row(row));
            QCOMPARE(rect, QRect(0, (row - 40) * kRowHeight, width, kRowHeight));
            QCOMPARE(f.view.indexAt(rect.center()), f.Row(row));
            QCOMPARE(f.view.indexAt(rect.topLeft()), f.Row(row));
            QCOMPARE(f.view.indexAt(rect.bottomRight()), f.Row(row));
        }
        // Row 39 exists above the top row, but a negative y must still give no index.
        QVERIFY(!f.view.indexAt(QPoint(5, -1)).isValid());
        QVERIFY(!f.view.visualRect(QModelIndex()).isValid());
    }

    void indexAtPastTheLastRowIsNone()
    {
        Fixture f(3);
        // Three rows cover y = 0 to 38, so 38 is the last pixel of row 2 and 39 is already past
        // the list.
        QCOMPARE(f.view.indexAt(QPoint(5, 3 * kRowHeight - 1)), f.Row(2));
        QVERIFY(!f.view.indexAt(QPoint(5, 3 * kRowHeight)).isValid());
    }

    // One scroll step is one row; the last row can be scrolled to the bottom.
    void scrollRangeFollowsTheRows()
    {
        Fixture f(100);
        QScrollBar* bar = f.view.verticalScrollBar();
        // 100 rows less the 10 whole ones on screen; the partial eleventh does not count. The
        // maxima below are read without processing events, so the range has to follow each
        // playlist change at once.
        QCOMPARE(bar->maximum(), 90);
        QCOMPARE(bar->pageStep(), 10);
        f.playlist.Insert(0, "new");
        QCOMPARE(bar->maximum(), 91);
        f.playlist.Delete(0);
        f.playlist.Delete(0);
        QCOMPARE(bar->maximum(), 89);
        f.playlist.Clear();
        QCOMPARE(bar->maximum(), 0);
        Fixture few(4);
        QCOMPARE(few.view.verticalScrollBar()->maximum(), 0);
    }

    void scrollTo_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("hint");
        QTest::addColumn<int>("expectedTop");
        QTest::newRow("visible_stays") << 20 << 25 << int(QAbstractItemView::EnsureVisible) << 20;
        // Row 30 starts at y = 130 and shows 5 pixels. To be the last of ten whole rows it needs
        // top 30 - 9 = 21.
        QTest::newRow("partly_visible_becomes_last_whole_row") << 20 << 30 << int(QAbstractItemView::EnsureVisible) << 21;
        QTest::newRow("below_becomes_last_whole_row") << 20 << 60 << int(QAbstractItemView::EnsureVisible) << 51;
        QTest::newRow("above_becomes_top") << 20 << 3 << int(QAbstractItemView::EnsureVisible) << 3;
        QTest::newRow("at_top") << 20 << 50 << int(QAbstractItemView::PositionAtTop) << 50;
        QTest::newRow("at_centre") << 20 << 50 << int(QAbstractItemView::PositionAtCenter) << 45;
        QTest::newRow("at_bottom") << 20 << 50 << int(QAbstractItemView::PositionAtBottom) << 41;
        // Row 99 cannot reach the top, since the scroll range ends at 100 - 10 = 90.
        QTest::newRow("last_row_at_top_is_clamped") << 0 << 99 << int(QAbstractItemView::PositionAtTop) << 90;
    }
    void scrollTo()
    {
        QFETCH(int, top);
        QFETCH(int, row);
        QFETCH(int, hint);
        QFETCH(int, expectedTop);
        Fixture f(100);
        f.view.verticalScrollBar()->setValue(top);
        f.view.scrollTo(f.Row(row), QAbstractItemView::ScrollHint(hint));
        QCOMPARE(f.Top(), expectedTop);
        // Whatever the hint, the target row must end up wholly visible.
        QVERIFY(f.view.viewport()->rect().contains(f.view.visualRect(f.Row(row))));
    }

    void keys_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("down") << 5 << int(Qt::Key_Down) << 6;
        QTest::newRow("up") << 5 << int(Qt::Key_Up) << 4;
        QTest::newRow("up_at_first_stays") << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("down_at_last_stays") << 99 << int(Qt::Key_Down) << 99;
        QTest::newRow("home") << 50 << int(Qt::Key_Home) << 0;
        QTest::newRow("end") << 5 << int(Qt::Key_End) << 99;
        // A page key moves nine rows, one less than a page: 5 + 9 = 14. Near the ends the result
        // is clamped, so 95 + 9 gives 99.
        QTest::newRow("page_down") << 5 << int(Qt::Key_PageDown) << 14;
        QTest::newRow("page_down_near_end") << 95 << int(Qt::Key_PageDown) << 99;
        QTest::newRow("page_up") << 50 << int(Qt::Key_PageUp) << 41;
        QTest::newRow("page_up_near_start") << 3 << int(Qt::Key_PageUp) << 0;
        QTest::newRow("nothing_current_starts_at_first") << -1 << int(Qt::Key_Down) << 0;
    }
    void keys()
    {
        QFETCH(int, current);
        QFETCH(int, key);
        QFETCH(int, expected);
        Fixture f(100);
        if (current >= 0)
            f.view.setCurrentIndex(f.Row(current));
        QTest::keyClick(&f.view, Qt::Key(key));
        QCOMPARE(f.view.currentIndex(), f.Row(expected));
        QVERIFY(f.view.selectionModel()->isSelected(f.Row(expected)));
        QVERIFY(f.view.viewport()->rect().contains(f.view.visualRect(f.Row(expected))));
    }

    void clickSelectsTheRowUnderThePointer()
    {
        Fixture f(100);
        f.view.verticalScrollBar()->setValue(30);
        // Sent to the viewport because the point is in its coordinates: y = 54 lies in the fifth
        // visible row, 30 + 4 = 34.
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(50, 4 * kRowHeight + 2));
        QCOMPARE(f.view.currentIndex(), f.Row(34));
        QCOMPARE(f.view.selectionModel()->selectedRows(), QModelIndexList{f.Row(34)});
        const QRegion region = f.view.visualRegionForSelection(f.view.selectionModel()->selection());
        QCOMPARE(region, QRegion(f.view.visualRect(f.Row(34))));
    }

    // A big list costs no more than a small one: painting draws the rows on
    // screen, and no change makes the view visit every row.
    void workIsBoundedByTheScreen()
    {
        Fixture f(200000);
        f.view.setCurrentIndex(f.Row(100000));
        // Flushes pending paints, so that the count below comes from the one repaint().
        f.Settle();

        f.delegate.painted = 0;
        f.view.viewport()->repaint();
        // Ten whole rows and the partial eleventh.
        QCOMPARE(f.delegate.painted, 11);

        f.model.asked = 0;
        f.playlist.Insert(0, "top");
        f.playlist.Insert(150000, "middle");
        // The insertion at the top moved the entry from row 100000, the current one, to 100001, so
        // this edit and the exchange touch that entry.
        f.playlist.SetStrings(100001, "changed");
        f.playlist.Exchange(100001, 100002);
        f.playlist.Delete(0);
        f.view.scrollTo(f.Row(199999));
        f.Settle();
        f.view.viewport()->repaint();
        {
            // The inner scope ends the bulk change before events are processed and the view
            // repaints.
            Playlist::BulkChange reload(f.playlist);
            f.playlist.Clear();
            for (int i = 0; i < 200000; ++i)
                f.playlist.Add("again");
        }
        f.Settle();
        f.view.viewport()->repaint();
        // One pass over the list would ask about 200000 times, a hundred times this limit, while
        // work tied to the screen stays far below it.
        QVERIFY2(f.model.asked < 2000, qPrintable(QString::number(f.model.asked)));
        QCOMPARE(f.view.verticalScrollBar()->maximum(), 200000 - 10);
    }
};

// Runs the private slots as tests; a slot ending in _data supplies the rows for its namesake.
QTEST_MAIN(TestFixedRowListView)
#include "test_fixedrowlistview.moc"
