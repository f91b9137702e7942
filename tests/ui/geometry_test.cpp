// Rectangles and points of the toolkit.
#include <gtest/gtest.h>

#include "tests/support/cases.h"
#include "ui/geometry.h"

namespace {

using zquser::UiPoint;
using zquser::UiRect;

struct SizeCase {
    UiRect r;
    int width, height, area;
};

class RectSize : public ::testing::TestWithParam<SizeCase> {};

// Both edges belong to the rectangle, hence the plus one: 10 to 20 is 11 columns and 5 to 8 is 4
// rows, an area of 44. Taking absolute differences gives the reversed rectangle the same sizes.
TEST_P(RectSize, WidthHeightAndAreaAreAbsoluteDifferencesPlusOne) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(c.r.width(), c.width);
    EXPECT_EQ(c.r.height(), c.height);
    EXPECT_EQ(c.r.area(), c.area);
}

INSTANTIATE_TEST_SUITE_P(Rects, RectSize,
                         ::testing::Values(SizeCase{{5, 5, 5, 5}, 1, 1, 1},
                                           SizeCase{{10, 5, 20, 8}, 11, 4, 44},
                                           SizeCase{{20, 8, 10, 5}, 11, 4, 44},  // reversed
                                           SizeCase{{1, 1, 80, 25}, 80, 25, 2000},
                                           SizeCase{{2, 12, 80, 15}, 79, 4, 316}));

struct ContainsCase {
    UiPoint p;
    bool inside;
};

class RectContains : public ::testing::TestWithParam<ContainsCase> {};

// The four corners and one inner point are inside. The points outside lie one step past a single
// edge each, apart from (-1, -1), which is off on both axes.
TEST_P(RectContains, IncludesAllFourEdges) {
    UiRect r(10, 5, 20, 8);
    const ContainsCase& c = GetParam();
    EXPECT_EQ(r.contains(c.p), c.inside) << "(" << c.p.x << "," << c.p.y << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Points, RectContains,
    ::testing::Values(ContainsCase{{10, 5}, true}, ContainsCase{{20, 8}, true},
                      ContainsCase{{20, 5}, true}, ContainsCase{{10, 8}, true},
                      ContainsCase{{15, 6}, true}, ContainsCase{{21, 8}, false},
                      ContainsCase{{10, 4}, false}, ContainsCase{{9, 5}, false},
                      ContainsCase{{10, 9}, false}, ContainsCase{{-1, -1}, false}),
    zqtest::RowName{});

TEST(UiRect, InsetThenGrowGivesTheRectangleBack) {
    UiRect r(1, 1, 78, 24);
    // The addition is field by field, so positive left and top with negative right and bottom
    // shrink the rectangle by one cell on each side. Equal left and right offsets, as further
    // down, shift it instead.
    r += UiRect(1, 1, -1, -1);
    EXPECT_EQ(r, UiRect(2, 2, 77, 23));
    r -= UiRect(1, 1, -1, -1);
    EXPECT_EQ(r, UiRect(1, 1, 78, 24));
    r += UiRect(1, 0, 1, 0);
    EXPECT_EQ(r, UiRect(2, 1, 79, 24));
    EXPECT_EQ(r.topLeft(), UiPoint(2, 1));
    EXPECT_EQ(r.bottomRight(), UiPoint(79, 24));
}

TEST(UiRect, DefaultIsTheUnsetRectangle) {
    EXPECT_EQ(UiRect(), UiRect(0, 0, 0, 0));
    EXPECT_EQ(UiPoint(), UiPoint(0, 0));
}

TEST(UiPoint, ArithmeticIsFieldByField) {
    UiPoint p(3, 4);
    p += UiPoint(10, -2);
    EXPECT_EQ(p, UiPoint(13, 2));
    p -= UiPoint(13, 5);
    EXPECT_EQ(p, UiPoint(0, -3));
    // The same two numbers in swapped order must not compare equal.
    EXPECT_FALSE(UiPoint(1, 2) == UiPoint(2, 1));
}

TEST(SignOf, GivesTheSign) {
    EXPECT_EQ(zquser::signOf(-7), -1);
    EXPECT_EQ(zquser::signOf(0), 0);
    EXPECT_EQ(zquser::signOf(4), 1);
    // The lowest 16-bit value, which has no positive counterpart in 16 bits.
    EXPECT_EQ(zquser::signOf(-32768), -1);
}

// 80 * 25 cells at two bytes each are 4000 bytes, and the buffer takes two more.
TEST(SaveBuffer, WholeScreenNeeds4002Bytes) {
    EXPECT_EQ(zquser::kScreenRect.area() * 2 + 2, 4002);
}

}  // namespace
