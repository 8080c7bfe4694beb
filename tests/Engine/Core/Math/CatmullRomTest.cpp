#include "Core/Math/CatmullRom.h"

#include <gtest/gtest.h>

namespace catmull_rom_test {

TEST(CatmullRomCoefficients, FromPointsGivesThePowerFormOfTheSegment) {
    const Vector3 p0(0.0f, 0.0f, 0.0f), p1(1.0f, 2.0f, 0.0f), p2(3.0f, 2.0f, 1.0f), p3(4.0f, 0.0f, 5.0f);
    const CatmullRomCoefficients c = CatmullRomCoefficients::FromPoints(p0, p1, p2, p3);
    // Worked out from the stated weights.
    EXPECT_EQ(c.mA, Vector3(-0.5f * 0 + 1.5f * 1 - 1.5f * 3 + 0.5f * 4, 1.5f * 2 - 1.5f * 2, -1.5f + 2.5f));
    EXPECT_EQ(c.mB, Vector3(0 - 2.5f + 6.0f - 2.0f, -5.0f + 4.0f, 2.0f - 2.5f));
    EXPECT_EQ(c.mC, Vector3(1.5f, 1.0f, 0.5f));
    EXPECT_EQ(c.mD, p1);
    // The curve runs from p1 to p2, with the tangent (p2 - p0)/2 at its start.
    EXPECT_EQ(c.Evaluate(0.0f), p1);
    const Vector3 end = c.Evaluate(1.0f);
    EXPECT_FLOAT_EQ(end.x, p2.x);
    EXPECT_FLOAT_EQ(end.y, p2.y);
    EXPECT_FLOAT_EQ(end.z, p2.z);
    // Points on a line at equal spacing give the straight, evenly paced segment.
    const CatmullRomCoefficients line = CatmullRomCoefficients::FromPoints(
        Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0));
    EXPECT_FLOAT_EQ(line.Evaluate(0.25f).x, 1.25f);
    EXPECT_FLOAT_EQ(line.Evaluate(0.5f).x, 1.5f);
}

} // namespace catmull_rom_test
