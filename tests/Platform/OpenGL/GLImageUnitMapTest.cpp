// The OpenGL device's image-unit map on its own: which unit each unordered-access slot gets, and
// how a shader's image declarations are rewritten to those units (nothing else in the text
// moves).
#include "GLImageUnitMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GLImageUnitMapTest, SlotsTakeUnitsInOrderOfFirstUseUntilTheyRunOut) {
    GLImageUnitMap map;
    map.SetUnitCount(3);
    // A lookup (an unbind, a buffer at the slot) hands out nothing.
    EXPECT_EQ(map.FindUnit(5), -1);
    EXPECT_EQ(map.FindUnit(200), -1);
    EXPECT_EQ(map.UnitOf(74), 0);
    EXPECT_EQ(map.FindUnit(74), 0);
    EXPECT_EQ(map.UnitOf(30), 1);
    EXPECT_EQ(map.UnitOf(74), 0);
    EXPECT_EQ(map.UnitOf(127), 2);
    // Every unit is taken: a new slot gets none, the slots that have one keep it.
    EXPECT_EQ(map.UnitOf(0), -1);
    EXPECT_EQ(map.UnitOf(30), 1);
    EXPECT_EQ(map.UnitOf(128), -1);
}

TEST(GLImageUnitMapTest, ImageBindingsAreRewrittenToTheirSlotsUnits) {
    struct Case {
        const char* mName;
        const char* mSource;
        const char* mExpected;
    };
    const Case cases[] = {
        {"format before the binding, memory qualifier after uniform",
         "layout(rg16, binding = 74) uniform writeonly image2D sOut;\n",
         "layout(rg16, binding = 1) uniform writeonly image2D sOut;\n"},
        {"binding first, integer image, qualifier before uniform",
         "layout(binding=30,r32ui) coherent uniform uimage2D sCounts;",
         "layout(binding = 0,r32ui) coherent uniform uimage2D sCounts;"},
        {"samplers, storage blocks and bindingless images stay",
         "layout(binding = 74) uniform sampler2D sIn;\nlayout(std430, binding = 3) buffer B { uint b[]; };\n"
         "layout(rgba8) uniform image2D sFree;\n",
         "layout(binding = 74) uniform sampler2D sIn;\nlayout(std430, binding = 3) buffer B { uint b[]; };\n"
         "layout(rgba8) uniform image2D sFree;\n"},
        {"two images, one slot seen before",
         "layout(binding = 31, rgba16f) uniform writeonly image2D a;\nvoid f();\n"
         "layout(binding = 74, rgba8) uniform writeonly image2D b;\n",
         "layout(binding = 2, rgba16f) uniform writeonly image2D a;\nvoid f();\n"
         "layout(binding = 1, rgba8) uniform writeonly image2D b;\n"},
    };
    GLImageUnitMap map;
    map.SetUnitCount(8);
    ASSERT_EQ(map.UnitOf(30), 0);
    for (const Case& c : cases) {
        std::string source = c.mSource;
        std::string whyNot;
        EXPECT_TRUE(map.Rewrite(source, whyNot)) << c.mName << ": " << whyNot;
        EXPECT_EQ(source, c.mExpected) << c.mName;
    }
}

TEST(GLImageUnitMapTest, AShaderWhoseImagesFindNoUnitIsRefusedUntouched) {
    GLImageUnitMap map;
    map.SetUnitCount(1);
    const std::string twoSlots = "layout(binding = 5, r32f) uniform image2D a;\n"
                                 "layout(binding = 6, r32f) uniform image2D b;\n";
    const std::string pastTheSlots = "layout(binding = 99999999999999999999, r32f) uniform image2D a;\n";
    for (const std::string& original : {twoSlots, pastTheSlots}) {
        std::string source = original;
        std::string whyNot;
        EXPECT_FALSE(map.Rewrite(source, whyNot));
        EXPECT_EQ(source, original);
        EXPECT_NE(whyNot.find("gets no image unit"), std::string::npos) << whyNot;
    }
    // The first shader's first slot took the only unit before the second slot failed.
    EXPECT_EQ(map.UnitOf(5), 0);
}

} // namespace
