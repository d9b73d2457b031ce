// Window sizes: the fixed aspect, the display fit and the zoom step a stored percentage snaps to.
#include "editor/WindowGeometry.h"

#include <gtest/gtest.h>

namespace
{
using kestrune::WindowGeometry;
using kestrune::WindowSize;

// Checks the arithmetic that turns a zoom factor, a display area or a stored percentage into a
// window size or a zoom step. Height leads: it is scaled and rounded first, and the width is
// derived from it and rounded up. Two base sizes are used, 1040 by 585 and 1040 by 492.
TEST (WindowGeometry, SizesKeepTheAspectAndRoundTheWidthUp)
{
    const auto tall = WindowGeometry::forWindow (false);
    EXPECT_EQ (tall.sizeForScale (1.0), (WindowSize{ 1040, 585 }));
    // 1040 x 439 / 585 = 780.44: the width rounds up.
    EXPECT_EQ (tall.sizeForScale (0.75), (WindowSize{ 781, 439 }));
    EXPECT_EQ (tall.sizeForScale (1.5), (WindowSize{ 1561, 878 }));
    EXPECT_EQ (tall.sizeForScale (2.0), (WindowSize{ 2080, 1170 }));
    EXPECT_EQ (tall.sizeForScale (0.1), (WindowSize{ 781, 439 }));
    EXPECT_EQ (tall.sizeForScale (9.0), (WindowSize{ 2080, 1170 }));
    // The width passed in is ignored: 600 high gives 1066.7, rounded up to 1067.
    EXPECT_EQ (tall.constrain (10, 600), (WindowSize{ 1067, 600 }));

    const auto low = WindowGeometry::forWindow (true);
    EXPECT_EQ (low.sizeForScale (1.0), (WindowSize{ 1040, 492 }));
    EXPECT_EQ (low.sizeForScale (0.75), (WindowSize{ 780, 369 }));
    EXPECT_EQ (low.sizeForScale (1.25), (WindowSize{ 1300, 615 }));
}

TEST (WindowGeometry, FitsTheLargestSizeIntoASmallDisplay)
{
    const auto tall = WindowGeometry::forWindow (false);
    // A 1366 x 728 work area leaves 688 for the window.
    const WindowSize area{ 1366, 688 };
    EXPECT_FALSE (tall.fitsAt (1.5, area));
    EXPECT_EQ (tall.fitWithin (tall.sizeForScale (1.5), area), (WindowSize{ 1224, 688 }));
    // The fitted zoom is the ratio of heights, about 1.18, and need not be one of the fixed steps.
    EXPECT_NEAR (tall.fittedZoom (1.5, area), 688.0 / 585.0, 1e-12);
    EXPECT_DOUBLE_EQ (tall.fittedZoom (1.0, area), 1.0);

    // A narrow area limits by width.
    const WindowSize narrow{ 1000, 1000 };
    const auto byWidth = tall.fitWithin (tall.sizeForScale (2.0), narrow);
    EXPECT_LE (byWidth.width, 1000);
    // The width may fall a little short of the limit because heights are whole pixels: 562 gives
    // 1000 wide, while 563 would give 1001.
    EXPECT_GE (byWidth.width, 995);
    EXPECT_EQ (byWidth, tall.constrain (0, byWidth.height));

    // Even the smallest size does not fit: the result stays at the minimum.
    EXPECT_EQ (tall.fitWithin (tall.sizeForScale (1.0), WindowSize{ 500, 300 }), (WindowSize{ 781, 439 }));
}

TEST (WindowGeometry, SmallestStepAndUnknownAreaAlwaysFit)
{
    const auto tall = WindowGeometry::forWindow (false);
    // The smallest step counts as fitting even where its 781 by 439 does not, so one choice is
    // always left.
    EXPECT_TRUE (tall.fitsAt (0.75, WindowSize{ 600, 300 }));
    // A zero or negative dimension means the area is unknown, and then no step is ruled out.
    EXPECT_TRUE (tall.fitsAt (2.0, WindowSize{ 0, 0 }));
    EXPECT_TRUE (tall.fitsAt (2.0, WindowSize{ 1600, -1 }));
    EXPECT_DOUBLE_EQ (tall.fittedZoom (0.75, WindowSize{ 600, 300 }), 0.75);
    // At 1.25 the window is about 1300 by 731, so one pixel less in either direction is refused.
    EXPECT_TRUE (tall.fitsAt (1.25, WindowSize{ 1300, 732 }));
    EXPECT_FALSE (tall.fitsAt (1.25, WindowSize{ 1300, 730 }));
    EXPECT_FALSE (tall.fitsAt (1.25, WindowSize{ 1299, 800 }));
}

struct SnapCase
{
    int stored;
    int step;
};

class ZoomSnap : public ::testing::TestWithParam<SnapCase>
{
};

TEST_P (ZoomSnap, StoredPercentTakesTheNearestStepTiesDown)
{
    EXPECT_EQ (WindowGeometry::nearestZoomStep (GetParam().stored), GetParam().step);
}

// 112 is nearer to 100 and 113 to 125, while 175 ties between 150 and 200 and goes down. The two
// extreme integers check that the distance does not overflow; the lowest is written as a
// subtraction because its positive literal does not fit an int.
INSTANTIATE_TEST_SUITE_P (Steps, ZoomSnap,
                          ::testing::Values (SnapCase{ 110, 100 }, SnapCase{ 140, 150 }, SnapCase{ 113, 125 },
                                             SnapCase{ 112, 100 }, SnapCase{ 175, 150 }, SnapCase{ 300, 200 },
                                             SnapCase{ 0, 75 }, SnapCase{ -50, 75 }, SnapCase{ 87, 75 },
                                             SnapCase{ 88, 100 }, SnapCase{ 2147483647, 200 },
                                             SnapCase{ -2147483647 - 1, 75 }));
} // namespace
