#include <gtest/gtest.h>

#include "playlist/Commands.h"
#include "playlist/Failure.h"

namespace tovrane {
namespace {

TEST(Commands, InsertTextAtMiddleSelectsNewEntry)
{
    Playlist p;
    p.Add("A");
    p.Add("B");
    p.Add("C");
    p.SetItemIndex(1);
    InsertText(p, "X");
    ASSERT_EQ(p.Count(), 4);
    EXPECT_EQ(p.Strings(1), "X");
    EXPECT_EQ(p.Strings(2), "B");
    EXPECT_EQ(p.ItemIndex(), 1);
}

TEST(Commands, SelectItemWithoutSelectionFails)
{
    Playlist p;
    try {
        SelectItem(p);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message(), "List index out of bounds (-1)");
    }
}

}  // namespace
}  // namespace tovrane
