/*
 * Drives menus, a sub-menu and a popover through real windows: a test builds a menu, pops it up,
 * finds its view and sends it pointer and key events. The items' actions write to a Chosen, which
 * shows what ran, how often and for which item. After a choice the view lives on until later
 * events are handled, so tests that expect a window to go wait with pumpUntil(). The fixture gives
 * each test a visible widget to attach a menu to.
 */
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"
#include "libs/QZCustomUI/QZMenuView.h"
#include "libs/QZCustomUI/QZMenuWindow.h"
#include "libs/QZCustomUI/QZPopover.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An action appends to both lists at once, so an index stands for the same call in each.
struct Chosen
{
    QList<QString> identifiers;
    QList<QZMenuItem *> senders;
};

// The title is also the identifier, so tests can name the chosen item by what it shows. The action
// keeps the bare pointer, so chosen has to be alive whenever it runs. A null target does not hold
// the action back, but a target that has been destroyed does.
std::shared_ptr<QZTitleOnlyMenuItem> item(
    const QString &title, Chosen *chosen, QObject *target = nullptr)
{
    auto made = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    made->setTitle(title);
    made->setItemIdentifier(title);
    made->setTarget(target);
    made->setAction([chosen](QZMenuItem *sender) {
        chosen->identifiers << sender->itemIdentifier();
        chosen->senders << sender;
    });
    return made;
}

// A menu of "one", a separator, "two" (disabled) and "three".
std::shared_ptr<QZMenu> threeItemMenu(Chosen *chosen)
{
    auto menu = QZMenu::NewMenu();
    menu->setRowHeight(32);
    menu->addItem(item(QStringLiteral("one"), chosen));
    // The separator takes a row of its own, so the rows are 0 for one, 1 for the separator, 2 for
    // two and 3 for three.
    menu->addItem(QZMenuSeparatorItem::SeparatorItem());
    auto two = item(QStringLiteral("two"), chosen);
    two->setEnabled(false);
    menu->addItem(two);
    menu->addItem(item(QStringLiteral("three"), chosen));
    return menu;
}

// Null while the menu has no window. The view goes with its window, so the pointer must not be
// kept past a choice without a QPointer.
QZMenuView *shownView(const std::shared_ptr<QZMenu> &menu)
{
    auto *window = static_cast<QZMenuWindow *>(menu->menuWindow());
    return window ? window->view() : nullptr;
}

// The pointer comes from elsewhere: a move to where it already is would send nothing.
void hoverRow(QZMenuView *view, int row)
{
    QTest::mouseMove(view, QPoint(1, 1));
    QTest::mouseMove(view, view->menu()->rowRect(row).center());
}

void clickRow(QZMenuView *view, int row)
{
    const QPoint centre = view->menu()->rowRect(row).center();
    // The pointer arrives before it presses, as a real one does.
    hoverRow(view, row);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre);
}

class QZMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed place and size let the tests work out where a menu has to appear.
        anchor.setGeometry(200, 200, 120, 30);
        anchor.show();
    }
    QWidget anchor;
};

TEST_F(QZMenuTest, ClickOnAnEnabledItemClosesTheMenuAndRunsItsActionOnceWithTheItem)
{
    Chosen chosen;
    auto menu = threeItemMenu(&chosen);
    menu->popMenuToView_offset_withJoinDirection(&anchor, QPointF(0, 4), QZMenu::JoinBelow);
    // A QPointer becomes null when the view is deleted, so the test can see that it survives the
    // click and goes later.
    QPointer<QZMenuView> view = shownView(menu);
    ASSERT_TRUE(view);

    clickRow(view, 3);
    // a second choice before the window has gone (a double click) must not run it again
    ASSERT_TRUE(view);
    view->chooseRow(3);
    EXPECT_EQ(chosen.identifiers, QList<QString> { QStringLiteral("three") });
    // items() counts the separator too, so index 3 is the clicked row. value(0) gives null on an
    // empty list, which fails the check without a crash.
    EXPECT_EQ(chosen.senders.value(0), menu->items().at(3).get());
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return !view; })) << "the menu's window is deleted";
    EXPECT_EQ(menu->menuWindow(), nullptr);
}

TEST_F(QZMenuTest, DisabledItemsAndSeparatorsChooseNothingAndKeepTheMenuOpen)
{
    Chosen chosen;
    auto menu = threeItemMenu(&chosen);
    menu->popMenuAtPoint(QPoint(100, 100));
    QZMenuView *view = shownView(menu);
    ASSERT_TRUE(view);
    // Neither click closes the menu, so the same view serves for both.
    clickRow(view, 1); // separator
    clickRow(view, 2); // disabled
    EXPECT_TRUE(chosen.identifiers.isEmpty());
    EXPECT_TRUE(menu->menuWindow() && menu->menuWindow()->isVisible());
    menu->closeMenu();
}

TEST_F(QZMenuTest, ActionWhoseTargetIsGoneDoesNotRun)
{
    Chosen chosen;
    auto menu = QZMenu::NewMenu();
    auto target = std::make_unique<QObject>();
    menu->addItem(item(QStringLiteral("orphan"), &chosen, target.get()));
    // The target goes before the menu opens, while its item is still there and enabled.
    target.reset();
    menu->popMenuAtPoint(QPoint(100, 100));
    clickRow(shownView(menu), 0);
    EXPECT_TRUE(chosen.identifiers.isEmpty());
}

TEST_F(QZMenuTest, ReleaseOfTheClickThatOpenedTheMenuChoosesNothing)
{
    Chosen chosen;
    auto menu = threeItemMenu(&chosen);
    menu->popMenuAtPoint(QPoint(100, 100));
    QZMenuView *view = shownView(menu);
    ASSERT_TRUE(view);
    // the button went down on the view that opened the menu; only its release reaches the menu
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, menu->rowRect(0).center());
    EXPECT_TRUE(chosen.identifiers.isEmpty());
    menu->closeMenu();
}

TEST_F(QZMenuTest, KeysMoveOverSeparatorsAndDisabledItemsAndReturnChooses)
{
    Chosen chosen;
    auto menu = threeItemMenu(&chosen);
    menu->popMenuAtPoint(QPoint(100, 100));
    QZMenuView *view = shownView(menu);
    ASSERT_TRUE(view);
    // No row is highlighted at first, so the first Down lands on row 0 and the second passes over
    // rows 1 and 2.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->highlightedIndex(), 0);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->highlightedIndex(), 3) << "the separator and the disabled row are skipped";
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(chosen.identifiers, QList<QString> { QStringLiteral("three") });
}

TEST_F(QZMenuTest, SubMenuOpensBesideItsRowAndItsChoiceClosesBothMenus)
{
    Chosen chosen;
    auto sub = QZMenu::NewMenu();
    sub->addItem(item(QStringLiteral("inner"), &chosen));
    auto menu = QZMenu::NewMenu();
    auto parentRow = QZMenuItem::NewMenuItem();
    parentRow->setTitle(QStringLiteral("more"));
    parentRow->setSubMenu(sub);
    menu->addItem(parentRow);
    menu->popMenuAtPoint(QPoint(100, 100));
    QZMenuView *view = shownView(menu);
    ASSERT_TRUE(view);

    hoverRow(view, 0);
    ASSERT_TRUE(view->openSubMenuView()) << "hovering a row with a sub-menu opens it";
    // QRect::right() is the last column inside the window, so one more is the first column
    // outside: the two windows touch and do not overlap.
    EXPECT_EQ(sub->menuWindow()->geometry().left(), menu->menuWindow()->geometry().right() + 1);
    // the row with the sub-menu is not a choice of its own
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, menu->rowRect(0).center());
    EXPECT_TRUE(chosen.identifiers.isEmpty());

    // The click on the parent row has left the sub-menu open, so its view can be asked for again.
    clickRow(view->openSubMenuView(), 0);
    EXPECT_EQ(chosen.identifiers, QList<QString> { QStringLiteral("inner") });
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return !menu->menuWindow() && !sub->menuWindow(); }));
}

TEST_F(QZMenuTest, MenuJoinsItsViewOnTheAskedSideAndAlignment)
{
    Chosen chosen;
    auto menu = threeItemMenu(&chosen);
    const QSize size = menu->menuSize();
    const QRect a = anchor.geometry();
    // The anchor covers x 200 to 319 and y 200 to 229. Below with leading edges gives (200, 234),
    // and to the right gives (320, 204). The 4 is a gap below and above the anchor, where it moves
    // the menu away from it, but a shift downwards at its side.
    const struct
    {
        const char *name;
        int join;
        int alignment;
        QPoint expected;
    } kCases[] = {
        { "below, left edges, 4 apart", QZMenu::JoinBelow, QZMenu::AlignLeading,
            QPoint(a.left(), a.bottom() + 1 + 4) },
        { "below, right edges", QZMenu::JoinBelow, QZMenu::AlignTrailing,
            QPoint(a.right() + 1 - size.width(), a.bottom() + 1 + 4) },
        { "above, centred", QZMenu::JoinAbove, QZMenu::AlignCenter,
            QPoint(a.left() + (a.width() - size.width()) / 2, a.top() - size.height() - 4) },
        { "right, top edges", QZMenu::JoinRight, QZMenu::AlignLeading,
            QPoint(a.right() + 1 + 0, a.top() + 4) },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QPointF offset = c.join == QZMenu::JoinRight ? QPointF(0, 4) : QPointF(0, 4);
        menu->popMenuToView_offset_withJoinDirection_alignment(
            &anchor, offset, c.join, c.alignment);
        ASSERT_TRUE(menu->menuWindow());
        EXPECT_EQ(menu->menuWindow()->pos(), c.expected);
        // The same menu is popped up again for the next case, so it is closed first.
        menu->closeMenu();
    }
}

TEST_F(QZMenuTest, PopoverShowsTheMenuViewBelowItsRectAndClosesWhenAnItemIsChosen)
{
    Chosen chosen;
    auto menu = threeItemMenu(&chosen);
    QZPopover popover;
    popover.setBackgroundColor(QColor(74, 74, 74));
    // This view is shown by the popover and not by a window of the menu, so a choice has to close
    // the popover.
    auto *view = static_cast<QZMenuView *>(menu->newMenuView());
    // The rectangle is in the anchor's own coordinates. MinYEdge is the lower side here, as the
    // check of the geometry shows.
    popover.showContentView_relativeToRect_ofView_preferredEdge(
        view, anchor.rect(), &anchor, QZPopover::MinYEdge);
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.shownEdge(), QZPopover::MinYEdge);
    EXPECT_GT(popover.popoverWindow()->geometry().top(), anchor.geometry().bottom());

    clickRow(view, 0);
    EXPECT_EQ(chosen.identifiers, QList<QString> { QStringLiteral("one") });
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return !popover.isShown(); }));
}

} // namespace
