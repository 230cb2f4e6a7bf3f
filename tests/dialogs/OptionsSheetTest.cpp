// The texts and the frame the Options pages build.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "dialogs/OptionsSheet.h"

using namespace lumora;

namespace {

TEST(OptionsSheet, CaptionBarSwitchesBetweenOverlappedAndSizeablePopup) {
    const LONG_PTR popup = WS_POPUP | WS_THICKFRAME | WS_VISIBLE;
    // With the caption on, every WS_OVERLAPPEDWINDOW bit is set and WS_VISIBLE is kept.
    const LONG_PTR with = CaptionStyle(popup, true);
    EXPECT_EQ(with & WS_OVERLAPPEDWINDOW, LONG_PTR(WS_OVERLAPPEDWINDOW));
    EXPECT_TRUE(with & WS_VISIBLE);
    // Turning the caption off removes the caption, system menu and minimize and maximize boxes,
    // but keeps popup, thick frame and visibility.
    const LONG_PTR without = CaptionStyle(with, false);
    EXPECT_EQ(without & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    EXPECT_EQ(without & (WS_POPUP | WS_THICKFRAME | WS_VISIBLE), LONG_PTR(WS_POPUP | WS_THICKFRAME | WS_VISIBLE));
}

TEST(OptionsSheet, SizingRuleText) {
    char text[128];
    // The first number is the resize percentage and the second the desktop share that triggers it.
    FormatSizingRule(text, 60, 75);
    EXPECT_EQ(std::string(text), "Resize window to 60% if Image is greater than 75% of desktop");
}

TEST(OptionsSheet, EveryAssociationGroupHasItsOwnCheckBox) {
    // Thirteen distinct ids indexed by group, so no two groups share a check box.
    const int expected[kAssociationGroups] = {1038, 1055, 1056, 1061, 1065, 1063, 1035,
                                              1036, 1064, 1066, 1067, 1068, 1060};
    for (int g = 0; g < kAssociationGroups; ++g) EXPECT_EQ(AssociationCheckBox(AssociationGroup(g)), expected[g]) << g;
}

}  // namespace
