// Render utility: the nineteen built-in shapes (layouts, counts, vertex and index values worked
// out by hand from the shapes' definitions), the two shared index buffers, the arc points, the
// shape binders, the utility streams installed in the dynamic draw pool, a restart that
// rebuilds only the full-screen shapes, the built-in textures (texels, the black texture of
// each layout, their "cvcache:" records in the handle cache), and every graphics resource
// counted back after the final shut-down, the lookup textures by name (a missing one bound as
// null), the toon textures by gradient id and the unscoped load-context pushes. On the null
// device.
#include "Render/Frame/RenderUtility.h"

#include "Core/LoadContextScope.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Symbol.h"
#include "Engine/Render/Effects/Binding/EffectTestSupport.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/UtilityVertexState.h"
#include "Resources/Locations/ResourceAddress.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace render_utility_test {

// Fixture that gives each test a null device, a resource manager and an initialised utility, and
// checks on the way out that the utility gave everything back. mDevice is a member, so it is built
// before SetUp and destroyed after TearDown; the manager and the utility therefore live entirely
// inside the device's lifetime. The static helpers below read the utility's shared resource table,
// not a copy kept by the fixture.
struct RenderUtilityTest : ::testing::Test {
    effect_test::DeviceFixture mDevice{true};
    // Length of resource list 0 after the manager exists but before the utility makes anything.
    // TearDown compares against this baseline and not against zero, so resources that were already
    // there do not count as leaks.
    int32_t mLiveResources = 0;

    void SetUp() override {
        K4GFXResource::CreateManager();
        // The count has to be taken between these two calls: before CreateManager there is no
        // manager to ask, and after Initialize the utility's own buffers and textures would be
        // part of the baseline and hide a leak.
        mLiveResources = K4GFXResource::GetListCount(0);
        RenderUtility::Initialize();
    }
    void TearDown() override {
        // Both steps are needed. ReleaseResources alone empties the dynamic draw pool but keeps
        // it, and it keeps most shapes for a restart; the pool is gone and the remaining shapes
        // are dropped only after Shutdown, which the next checks rely on.
        RenderUtility::ReleaseResources();
        RenderUtility::Shutdown();
        EXPECT_FALSE(DynamicDrawPool::Exists());
        // Retired vertex states hold their buffers until the sweep (the render thread's) deletes them.
        K4GFXResource::ProcessUnused(UINT32_MAX, UINT32_MAX);
        EXPECT_EQ(mLiveResources, K4GFXResource::GetListCount(0));
        // The resource table can still be read after the shut-down, and a restart keeps shapes it
        // finds in place. A pointer left in a slot would thus reach the next test's Initialize as
        // a shape whose manager is gone.
        for (K4GFXVertexState* state : RenderUtility::GetResources().mpVertexStates) {
            EXPECT_EQ(nullptr, state);
        }
        K4GFXResource::DestroyManager();
    }

    // No range check: callers pass 0 to 18. Entry 2 is an empty slot and yields null, so it may be
    // compared but not dereferenced.
    static K4GFXVertexState* Entry(int32_t entry) {
        return RenderUtility::GetResources().mpVertexStates[entry];
    }
    // Reads stream 0 from the CPU copy, so no device read-back is involved. The stride is in
    // bytes, which is why the offset is added to a byte pointer before the cast: vertex 2 of entry
    // 7, stride 24, starts at byte 48 and holds six floats. The vertex number is not checked
    // against the buffer's count.
    static const float* Vertex(int32_t entry, uint32_t vertex) {
        const K4GFXBuffer* buffer = Entry(entry)->GetVertexBuffer(0);
        return reinterpret_cast<const float*>(static_cast<const uint8_t*>(buffer->GetCPUCopy()) +
                                              vertex * buffer->mStride);
    }
    // Valid for 16-bit index buffers only; the layout test and the shared-buffer test check the
    // stride of 2 that this cast depends on.
    static const uint16_t* Indices(const K4GFXBuffer* buffer) {
        return static_cast<const uint16_t*>(buffer->GetCPUCopy());
    }
};

// Checks the sizes of each shape against its grid. The wire sphere (11) has 11 rings of 21 points,
// 231 vertices, and 10 x 20 cells of 4 indices, 800. The solid sphere (12) has 19 x 13 = 247
// vertices and 18 x 12 cells of 6 indices, 1296. The cone and tube (13) are two grids of 12 x 18
// points, 432 vertices, with 2 x 11 x 18 cells of 6 indices, 2376.
TEST_F(RenderUtilityTest, ShapesHaveTheirLayoutsAndCounts) {
    struct Case {
        int32_t mEntry;
        uint32_t mStride;
        uint32_t mVertices;
        uint32_t mIndices;
        uint32_t mAttributes;
    };
    const Case cases[] = {
        {0, 4, 1, 0, 1},        {1, 4, 1, 0, 1},       {3, 4, 1, 0, 1},       {4, 8, 4, 0, 1},
        {5, 16, 4, 0, 2},       {6, 16, 4, 0, 2},      {7, 24, 3, 0, 2},      {8, 12, 8, 0, 1},
        {9, 12, 8, 16, 1},      {10, 12, 8, 36, 1},    {11, 12, 231, 800, 1}, {12, 12, 247, 1296, 1},
        {13, 12, 432, 2376, 1}, {14, 12, 14, 0, 1},    {15, 16, 6, 0, 2},     {16, 12, 34, 0, 1},
        {17, 12, 66, 0, 1},     {18, 12, 231, 800, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mEntry);
        K4GFXVertexState* state = Entry(c.mEntry);
        ASSERT_NE(nullptr, state);
        // An assertion and not an expectation, because the lines below dereference stream 0.
        ASSERT_EQ(1u, state->mVertexBufferCount);
        EXPECT_EQ(c.mAttributes, state->mAttributeCount);
        const K4GFXBuffer* vertices = state->GetVertexBuffer(0);
        EXPECT_EQ(c.mStride, vertices->mStride);
        EXPECT_EQ(c.mVertices, vertices->mCount);
        EXPECT_TRUE(vertices->GetDeviceBuffer()) << "uploaded at initialisation";
        const K4GFXBuffer* indices = state->GetIndexBuffer(0);
        // A count of 0 in the table means the shape is drawn without indices. Such an entry must
        // have no index buffer at all, not an empty one, and the index checks are skipped for it.
        if (c.mIndices == 0) {
            EXPECT_EQ(nullptr, indices);
            continue;
        }
        ASSERT_NE(nullptr, indices);
        EXPECT_EQ(c.mIndices, indices->mCount);
        EXPECT_EQ(2u, indices->mStride);
        EXPECT_TRUE(indices->GetDeviceBuffer());
        // Every index names a vertex of the shape.
        for (uint32_t i = 0; i < c.mIndices; ++i) {
            // Stops at the first bad index, since one wrong grid width would otherwise report
            // hundreds of failures. The bound is the vertex count itself, so 230 is the highest
            // index allowed for the 231 vertices of entry 11.
            ASSERT_LT(Indices(indices)[i], c.mVertices) << i;
        }
    }
    // Slot 2 belongs to no shape, which is also why the table above jumps from 1 to 3. Code that
    // walks the entries has to expect this null.
    EXPECT_EQ(nullptr, Entry(2));
    // The cube's edges and faces share the corners' vertex buffer.
    EXPECT_EQ(Entry(8)->GetVertexBuffer(0), Entry(9)->GetVertexBuffer(0));
    // Pointer equality, not equal contents: entries 8, 9 and 10 hold one buffer between them, so a
    // change to the corners or their order affects the points, the edges and the faces at once.
    EXPECT_EQ(Entry(8)->GetVertexBuffer(0), Entry(10)->GetVertexBuffer(0));
}

TEST_F(RenderUtilityTest, TheDefaultCameraBlockIsTheCameraOfNoCamera) {
    const uint32_t* block = EffectParameterGetDefaultBlock(eEffectParameter_BufferCamera);
    ASSERT_NE(nullptr, block);
    // The block is stored as 32-bit words that mix floats and integers. Copying the four bytes
    // gives the float without reading a uint32_t through a float pointer, which the language does
    // not allow.
    const auto word = [block](int32_t i) {
        float value = 0.0f;
        std::memcpy(&value, block + i, 4);
        return value;
    };
    // The identity in words 0-15 and in each of the six matrices of words 48-143.
    for (int32_t base : {0, 48, 64, 80, 96, 112, 128}) {
        for (int32_t i = 0; i < 16; ++i) {
            // In a 4 x 4 matrix stored as 16 consecutive words the diagonal lies at 0, 5, 10 and
            // 15, the multiples of 5. The comparison is exact, as 0 and 1 are stored directly and
            // not computed.
            EXPECT_EQ(i % 5 == 0 ? 1.0f : 0.0f, word(base + i)) << base << " " << i;
        }
    }
    for (int32_t i : {28, 29, 30, 170}) {
        EXPECT_EQ(1.0f, word(i)) << i;
    }
    for (int32_t i : {16, 22, 23, 31, 36, 44, 144, 171, 172}) {
        EXPECT_EQ(0.0f, word(i)) << i;
    }
    // This word holds the integer 1 and is compared as raw bits. Read as a float it would be a
    // tiny denormal, and a float 1 stored here would show up as 0x3F800000.
    EXPECT_EQ(1u, block[176]);
}

// Start-up builds the utility before the effect tables: the camera block of no camera is in
// place even when the parameter table has not been built. Run in a process of its own, where no
// earlier test has built the table.
TEST(RenderUtilityDeathTest, TheDefaultCameraBlockIsFilledBeforeTheParameterTableExists) {
    // The threadsafe style starts the test program anew for the child and runs just this test in
    // it. A plain fork would inherit the statics of the parent, where an earlier test may already
    // have built the parameter table.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child records whether the table is built before it calls Initialize, then looks at three
    // words of the camera block: word 0 must have the bits of 1.0f, word 28 must be 1.0 and word
    // 176 the integer 1. It reports through stderr, which the parent matches against the expected
    // text, and leaves through _Exit so that no static destructor or shut-down runs on the
    // half-built state.
    EXPECT_EXIT(
        {
            GFXDevice_Null device;
            GFXPlatformContext::Create(&device);
            K4GFXResource::CreateManager();
            const bool tableBuilt = EffectParameterGetDesc(eEffectParameter_BufferCamera).mSize != 0;
            RenderUtility::Initialize();
            const uint32_t* block = EffectParameterGetDefaultBlock(eEffectParameter_BufferCamera);
            float exposure = 0.0f;
            std::memcpy(&exposure, block + 28, 4);
            const bool filled = block[0] == 0x3F800000u && exposure == 1.0f && block[176] == 1u;
            std::fprintf(stderr, "table %d filled %d\n", tableBuilt ? 1 : 0, filled ? 1 : 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "table 0 filled 1");
}

// Entries 0, 1 and 3 are streams of one 4-byte element each. The test looks at the single
// attribute's format, semantic and semantic index and then at the raw bytes, so a swapped colour
// channel or a wrong semantic index is caught even though the sizes agree.
TEST_F(RenderUtilityTest, ConstantStreams) {
    struct Case {
        int32_t mEntry;
        int32_t mFormat;
        int32_t mAttribute;
        int32_t mIndex;
        uint8_t mBytes[4];
    };
    const Case cases[] = {
        {0, 38, eGFXPlatformAttribute_Color, 0, {0, 0, 0, 255}},
        {1, 38, eGFXPlatformAttribute_Color, 1, {0, 0, 0, 255}},
        {3, 23, eGFXPlatformAttribute_TexCoord, 4, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mEntry);
        const K4GFXVertexState* state = Entry(c.mEntry);
        EXPECT_EQ(c.mFormat, state->mAttributes[0].mFormat);
        EXPECT_EQ(c.mAttribute, state->mAttributes[0].mAttribute);
        EXPECT_EQ(c.mIndex, state->mAttributes[0].mAttributeIndex);
        const K4GFXBuffer* buffer = state->GetVertexBuffer(0);
        // The flag is tested with a mask because the usage word may carry other bits next to it.
        EXPECT_NE(0u, buffer->mBufferUsage & eGFXBufferUsage_ConstantElement);
        EXPECT_EQ(0, std::memcmp(c.mBytes, buffer->GetCPUCopy(), 4));
    }
}

TEST_F(RenderUtilityTest, ShapeVerticesWorkedOutByHand) {
    struct Case {
        int32_t mEntry;
        uint32_t mVertex;
        // Holds the leading floats of the vertex that are to be compared, and the loop runs for as
        // many as are given. A case may therefore list fewer floats than the stride holds, but not
        // more.
        std::vector<float> mFloats;
    };
    // sin 36 = 0.587785, cos 36 = 0.809017; sin 45 = cos 45 = 0.707107; sin 60 = 0.866025;
    // sin 80 = 0.984808, cos 80 = 0.173648.
    const Case cases[] = {
        {4, 0, {-1, -1}},
        {4, 2, {1, 1}},
        {5, 1, {0, 1, 0, 1}},
        {5, 2, {1, 0, 1, 0}},
        {6, 0, {-0.5f, 0.5f, 0, 0}},
        {6, 3, {0.5f, -0.5f, 1, 1}},
        {7, 0, {-1, 1, 0.5f, 0, 0, 0}},
        {7, 1, {3, 1, 0.5f, 2, 0, 1}},
        {7, 2, {-1, -3, 0.5f, 0, 2, 2}},
        {8, 5, {1, -1, 1}},
        {8, 2, {-1, 1, -1}},
        {8, 7, {1, 1, 1}},
        {11, 0, {0, 1, 0}},
        {11, 110, {0, 0, 1}},
        {11, 210, {0, -1, 0}},
        {11, 52, {-0.587785f, 0.809017f, 0}},
        {11, 20, {0, 1, 0}},
        {12, 0, {0, 0, 1}},
        {12, 6, {0, 1, 0}},
        {12, 123, {0, -1, 0}},
        {12, 42, {-0.707107f * 0.866025f, 0.707107f * 0.5f, 0.707107f}},
        {12, 246, {0, 0, -1}},
        {13, 0, {0, 1, 0}},
        {13, 207, {0, -1, 1}},
        {13, 216, {0, 1, 2}},
        {13, 418, {0.984808f, 0.173648f, 3}},
        {13, 22, {0.984808f, 0.173648f, 1.0f / 11}},
        {14, 1, {0, 0, 0.75f}},
        {14, 4, {0, 0, 1}},
        {14, 11, {-0.075f, -0.075f, 0.75f}},
        {14, 13, {0, 0, 1}},
        {16, 0, {0, 0, 1}},
        {16, 8, {-1, 0, 0}},
        {16, 16, {0, 0, -1}},
        {16, 24, {1, 0, 0}},
        {16, 32, {0, 0, 1}},
        {16, 33, {0, 0, 0}},
        {17, 16, {-1, 0, 0}},
        {17, 17, {0, 0, 0}},
        {17, 64, {0, 0, 1}},
        {17, 65, {0, 0, 0}},
        {18, 0, {1, 0, -1}},
        {18, 173, {0, 1, -1}},
        {18, 199, {-1, 0, 1}},
        {18, 230, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.mEntry << " vertex " << c.mVertex);
        // The full-screen triangle (7) reaches past the screen on purpose: x runs from -1 to 3
        // while u runs from 0 to 2, so at the screen edge x = 1, half way, u is exactly 1.
        // Vertical positions work the same way, 1 to -3 against 0 to 2.
        const float* vertex = Vertex(c.mEntry, c.mVertex);
        for (size_t i = 0; i < c.mFloats.size(); ++i) {
            // The tolerance covers the six-digit sines and cosines written in the table as well as
            // float rounding in the shape builder.
            EXPECT_NEAR(c.mFloats[i], vertex[i], 1e-5f) << i;
        }
    }
    // The wire cylinder has rings only at z = -1 (rings 0-8) and z = +1 (rings 9 and 10).
    std::set<float> heights;
    // With 21 points to a ring, the nine lower rings take vertices 0 to 188 and the two upper ones
    // 189 to 230. The heights are compared exactly, because -1 and 1 are representable and any
    // intermediate ring would be an error, not rounding.
    for (uint32_t v = 0; v < 231; ++v) {
        heights.insert(Vertex(18, v)[2]);
        EXPECT_EQ(v < 189 ? -1.0f : 1.0f, Vertex(18, v)[2]) << v;
    }
    EXPECT_EQ((std::set<float>{-1.0f, 1.0f}), heights);
    // The axis cross: each axis tip and its origin in the axis colour, bytes R, G, B, A.
    const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // Vertices come in pairs, the tip at 2 x axis and the origin at 2 x axis + 1. The z axis, for
    // example, is vertices 4 and 5: (0, 0, 1) and (0, 0, 0), both blue.
    for (uint32_t axis = 0; axis < 3; ++axis) {
        for (uint32_t end = 0; end < 2; ++end) {
            const float* vertex = Vertex(15, 2 * axis + end);
            EXPECT_EQ(end == 0 && axis == 0 ? 1.0f : 0.0f, vertex[0]);
            EXPECT_EQ(end == 0 && axis == 1 ? 1.0f : 0.0f, vertex[1]);
            EXPECT_EQ(end == 0 && axis == 2 ? 1.0f : 0.0f, vertex[2]);
            // The colour occupies the bytes where a fourth float would be. It has to be compared
            // as bytes: on a little-endian machine the blue pattern 0, 0, 255, 255 read as a float
            // is a NaN, which equals nothing, not even itself.
            EXPECT_EQ(0, std::memcmp(colours[axis], vertex + 3, 4)) << axis << " " << end;
        }
    }
}

TEST_F(RenderUtilityTest, ShapeIndicesWorkedOutByHand) {
    struct Case {
        int32_t mEntry;
        uint32_t mFirst;
        std::vector<uint16_t> mIndices;
    };
    // Each mFirst picks a telling place in the list: the start, the first cell of the next ring or
    // the very last cell. In entry 11 a cell is two lines, 0-1 along the ring and 1-22 to the next
    // ring, and 80 = 20 cells x 4 starts ring 1 at vertex 21. Entry 13 has no duplicate seam
    // point, so its cell 17 (index 102) wraps from vertex 17 back to 0. Its last cell starts at
    // 2370 = 395 x 6 and wraps from 413 to 396.
    const Case cases[] = {
        {9, 0, {7, 6, 2, 3, 6, 4, 0, 2, 4, 5, 1, 0, 5, 7, 3, 1}},
        {10, 0, {6, 2, 0, 0, 4, 6, 1, 3, 7}},
        {10, 33, {7, 6, 4}},
        {11, 0, {0, 1, 1, 22, 1, 2, 2, 23}},
        {11, 80, {21, 22, 22, 43}},
        {11, 796, {208, 209, 209, 230}},
        {18, 796, {208, 209, 209, 230}},
        {12, 0, {0, 13, 1, 13, 14, 1}},
        {12, 72, {13, 26, 14, 26, 27, 14}},
        {12, 1290, {232, 245, 233, 245, 246, 233}},
        {13, 0, {0, 1, 18, 18, 1, 19}},
        {13, 102, {17, 0, 35, 35, 0, 18}},
        {13, 1188, {216, 217, 234, 234, 217, 235}},
        {13, 2370, {413, 396, 431, 431, 396, 414}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.mEntry << " from " << c.mFirst);
        const uint16_t* indices = Indices(Entry(c.mEntry)->GetIndexBuffer(0));
        EXPECT_EQ(c.mIndices,
                  std::vector<uint16_t>(indices + c.mFirst, indices + c.mFirst + c.mIndices.size()));
    }
    // The wire sphere and the wire cylinder share their index list.
    const uint16_t* sphere = Indices(Entry(11)->GetIndexBuffer(0));
    const uint16_t* cylinder = Indices(Entry(18)->GetIndexBuffer(0));
    // The lists are equal in content but each shape has its own buffer pointer here, so the bytes
    // are compared. This works because both shapes are grids of 11 rings with 21 points; changing
    // one grid means changing the list of both.
    EXPECT_EQ(0, std::memcmp(sphere, cylinder, 800 * sizeof(uint16_t)));
}

TEST_F(RenderUtilityTest, SharedIndexBuffers) {
    const RenderUtilityResources& resources = RenderUtility::GetResources();
    ASSERT_NE(nullptr, resources.mpQuadIndices);
    // 98304 = 16384 quads x 6 indices. 16384 quads x 4 vertices = 65536, which is exactly what a
    // 16-bit index can address, so the buffer cannot serve more quads in one range.
    EXPECT_EQ(98304u, resources.mpQuadIndices->mCount);
    EXPECT_EQ(2u, resources.mpQuadIndices->mStride);
    EXPECT_NE(0u, resources.mpQuadIndices->mBufferUsage & eGFXBufferUsage_Index);
    const uint16_t* quads = Indices(resources.mpQuadIndices);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}),
              std::vector<uint16_t>(quads, quads + 12));
    // The last quad is number 16383: its indices start at 16383 x 6 = 98298 and its vertices at
    // 16383 x 4 = 65532. Its highest index, 65535, is the largest a uint16_t holds; one more quad
    // would wrap round to vertex 0.
    EXPECT_EQ((std::vector<uint16_t>{65532, 65533, 65534, 65534, 65535, 65532}),
              std::vector<uint16_t>(quads + 98298, quads + 98304));

    ASSERT_NE(nullptr, resources.mpTextBackgroundIndices);
    // 42 indices are 14 triangles over the 12 vertices 0 to 11. The whole list is compared below,
    // since its order follows no simple formula that could be spot-checked.
    EXPECT_EQ(42u, resources.mpTextBackgroundIndices->mCount);
    const uint16_t* text = Indices(resources.mpTextBackgroundIndices);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 3, 3, 1, 4,  2, 3,  6,  6, 3, 7, 7, 3, 4, 7, 4, 8,  8,  4, 5,
                                     8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9}),
              std::vector<uint16_t>(text, text + 42));
}

// Needs no fixture, as WriteArcPoints works only on its arguments and the caller's memory. A
// normal arc is 32 steps, hence 33 points; the filled style follows each point with the origin,
// hence 66. The remaining cases cover an empty or reversed range and a capacity that is too small.
TEST(RenderUtilityArcTest, ArcPointCounts) {
    struct Case {
        float mStart;
        float mEnd;
        int32_t mStyle;
        uint32_t mCapacity;
        uint32_t mWritten;
    };
    // The full circle advances by 360 / 32 = 11.25 degrees. A capacity of 10 cuts the outline
    // after ten points. The filled style with room for 7 writes 3 pairs, 6 points, because half a
    // pair would leave a rim point without its origin.
    const Case cases[] = {
        {0, 360, RenderUtility::kArcOutline, 66, 33},
        {0, 360, RenderUtility::kArcFilled, 66, 66},
        {0, 90, RenderUtility::kArcOutline, 66, 33},
        {0, 0, RenderUtility::kArcOutline, 66, 1},     // no step: the end point only
        {90, 0, RenderUtility::kArcOutline, 66, 1},    // end before start: the end point only
        {0, 360, RenderUtility::kArcOutline, 10, 10},  // nothing past the capacity
        {0, 360, RenderUtility::kArcFilled, 7, 6},     // whole point-origin pairs only
        {0, 1e-5f, RenderUtility::kArcOutline, 66, 1}, // within 0.001 of the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.mStart << " " << c.mEnd << " " << c.mStyle << " " << c.mCapacity);
        // The buffer has room for 70 points, more than the largest capacity of 66, and is filled
        // with -7, which no point of a unit arc can contain. The float just after the reported
        // count can then be read without leaving the buffer, and it shows whether anything was
        // written there.
        std::vector<float> out(3 * 70, -7.0f);
        EXPECT_EQ(c.mWritten,
                  RenderUtility::WriteArcPoints(c.mStart, c.mEnd, c.mStyle, out.data(), c.mCapacity));
        EXPECT_EQ(-7.0f, out[3 * c.mWritten]) << "written past the count";
    }
    // A quarter arc: its last point is the end angle, (0, 0, 1) turned to (-1, 0, 0).
    float quarter[33 * 3];
    // The array holds exactly 33 points, so a count of 33 also means the last point just fits. The
    // assertion guards the reads of point 32 below.
    ASSERT_EQ(33u, RenderUtility::WriteArcPoints(0, 90, RenderUtility::kArcOutline, quarter, 33));
    EXPECT_NEAR(-1.0f, quarter[32 * 3], 1e-6f);
    EXPECT_NEAR(0.0f, quarter[32 * 3 + 2], 1e-6f);
    // The first step is 90 / 32 = 2.8125 degrees. Point 1 starts at float 3, and its x is minus
    // the sine of that angle because the arc turns from +z towards -x.
    EXPECT_NEAR(-0.0490677f, quarter[3], 1e-6f); // sin 2.8125
}

// Each binder must fill the draw completely: state, index range, primitive, count and a single
// instance. The highest index is the vertex count less one (246 for the 247 vertices of entry 12),
// while the draw count is the number of indices, or of vertices for the two shapes without an
// index buffer.
TEST_F(RenderUtilityTest, BindersPointDrawsAtShapes) {
    struct Case {
        bool (*mSet)(RenderDraw&, uint32_t);
        int32_t mEntry;
        uint32_t mHighest;
        int32_t mPrimitive;
        uint32_t mCount;
    };
    const Case cases[] = {
        {&RenderUtility::SetFullScreenTriangle, 7, 2, 4, 3}, {&RenderUtility::SetCentredQuad, 6, 3, 5, 4},
        {&RenderUtility::SetSolidSphere, 12, 246, 4, 1296},  {&RenderUtility::SetConeTube, 13, 431, 4, 2376},
        {&RenderUtility::SetSolidBox, 10, 7, 4, 36},
    };
    uint32_t frame = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mEntry);
        RenderDraw draw;
        // The frame number rises before every bind, starting at 101. The mark checked at the end
        // of the loop can therefore come only from this bind and not from an earlier case.
        ASSERT_TRUE(c.mSet(draw, ++frame));
        EXPECT_EQ(Entry(c.mEntry), draw.mpVertexState);
        EXPECT_EQ(0u, draw.mLowestIndex);
        EXPECT_EQ(c.mHighest, draw.mHighestIndex);
        EXPECT_EQ(c.mPrimitive, draw.mPrimitiveType);
        EXPECT_EQ(0u, draw.mFirst);
        EXPECT_EQ(c.mCount, draw.mCount);
        EXPECT_EQ(1u, draw.mInstanceCount);
        EXPECT_EQ(frame, Entry(c.mEntry)->GetLastUsedFrame());
    }
    // Entry 2 and entries outside 0-18 are not shapes; asking marks nothing.
    for (const int32_t entry : {2, -1, 19}) {
        // The entry is checked before the table is used, so -1 and 19 do not read outside it, and
        // the empty slot 2 gives null in the same way. Callers have to handle the null.
        EXPECT_EQ(nullptr, RenderUtility::GetUtilityVertexState(entry, 500)) << entry;
    }
    EXPECT_EQ(Entry(14), RenderUtility::GetUtilityVertexState(14, 500));
    EXPECT_EQ(500u, Entry(14)->GetLastUsedFrame());
    // Entry 14 was marked with frame 500 just above. Asking again for frame 400 must leave 500,
    // because a lowered mark would make the state look unused earlier than it is.
    EXPECT_EQ(500u, RenderUtility::GetUtilityVertexState(14, 400)->GetLastUsedFrame()) << "never lowered";
}

// The utility hands two of its own buffers to the pool: the shared quad indices for indexed
// layouts and the corners of entry 4 for instanced ones. Both are compared by pointer, so a draw
// from the pool must use the utility's buffer and not a copy of it.
TEST_F(RenderUtilityTest, DynamicDrawPoolGetsTheSharedStreams) {
    ASSERT_TRUE(DynamicDrawPool::Exists());
    LinearHeap heap(0x10000);
    GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, 9u, 0u);
    {
        // The list lives in its own block so that it is gone before the release below empties the
        // pool its results came from.
        DynamicDrawList list;
        DynamicDrawResult text;
        ASSERT_TRUE(list.AcquireForLayout(*context, text, 12, 64, 1));
        EXPECT_EQ(RenderUtility::GetResources().mpQuadIndices, text.mpVertexState->GetIndexBuffer(0));

        K4GFXVertexState::AttributeDesc attributes[3];
        DynamicDrawRequest request;
        request.mpAttributes = attributes;
        // Get fills the attribute array and returns how many it wrote, so the array has to be
        // passed to the request by pointer and stay alive until Acquire returns.
        request.mAttributeCount = UtilityVertexLayout::Get(6, attributes);
        request.mInstanced = 1;
        request.mVertexCount = 10;
        DynamicDrawResult instanced;
        ASSERT_TRUE(list.Acquire(*context, instanced, request));
        // The corner buffer sits in stream 1, which shows that the instanced request keeps its own
        // data apart from the shared corners.
        EXPECT_EQ(Entry(4)->GetVertexBuffer(0), instanced.mpVertexState->GetVertexBuffer(1));
    }
    // One state for each of the two acquisitions: their layouts differ, so neither could be served
    // by the other's state.
    EXPECT_EQ(2, DynamicDrawPool::GetCount());
    // Releasing empties the pool and keeps it.
    RenderUtility::ReleaseResources();
    EXPECT_TRUE(DynamicDrawPool::Exists());
    EXPECT_EQ(0, DynamicDrawPool::GetCount());
    // The context was created in the heap's memory, so its destructor is called by hand; delete
    // would try to free memory that was not allocated on its own.
    context->~GFXFrameContext();
}

TEST_F(RenderUtilityTest, RestartRebuildsOnlyTheFullScreenShapes) {
    K4GFXVertexState* before[RenderUtilityResources::kVertexStateCount];
    // Copies the pointers and not the objects. The table itself is changed by the release and the
    // restart, so comparing against it later without a copy would compare it with itself.
    std::memcpy(before, RenderUtility::GetResources().mpVertexStates, sizeof(before));
    const K4GFXBuffer* quads = RenderUtility::GetResources().mpQuadIndices;
    const K4GFXBuffer* text = RenderUtility::GetResources().mpTextBackgroundIndices;
    const int32_t live = K4GFXResource::GetListCount(0);
    RenderUtility::ReleaseResources();
    RenderUtility::Initialize();
    for (int32_t entry = 0; entry < RenderUtilityResources::kVertexStateCount; ++entry) {
        if (entry >= 5 && entry <= 7) {
            // Comparing with an old pointer is meaningful only because the sweep has not run yet:
            // the retired states still occupy their memory, so a new state cannot happen to get
            // the same address. Moving the sweep above this loop could make the check fail by
            // chance.
            EXPECT_NE(before[entry], Entry(entry)) << entry;
            EXPECT_NE(nullptr, Entry(entry)) << entry;
        } else {
            EXPECT_EQ(before[entry], Entry(entry)) << entry;
        }
    }
    EXPECT_EQ(quads, RenderUtility::GetResources().mpQuadIndices);
    EXPECT_EQ(text, RenderUtility::GetResources().mpTextBackgroundIndices);
    // The replaced shapes were released: as many resources live as before.
    // Retired vertex states hold their buffers until the sweep (the render thread's) deletes them.
    K4GFXResource::ProcessUnused(UINT32_MAX, UINT32_MAX);
    EXPECT_EQ(live, K4GFXResource::GetListCount(0));
}

// The six textures a draw falls back to, by default-texture index: layout, size and every
// texel, read back from the device (bytes R, G, B, A).
TEST_F(RenderUtilityTest, BuiltInTexturesHoldTheirTexels) {
    using Texels = std::vector<std::array<uint8_t, 4>>;
    std::array<uint8_t, 4> none = {0, 0, 0, 0};
    Texels bones;
    // Each round adds the three rows of a 3 x 4 identity matrix, with 1 stored as 255. 256 rounds
    // x 3 texels give the width of 768 in the table below.
    for (int32_t k = 0; k < 256; ++k) {
        bones.push_back({255, 0, 0, 0});
        bones.push_back({0, 255, 0, 0});
        bones.push_back({0, 0, 255, 0});
    }
    struct Case {
        // The default-texture index; -1 for the textures without one (slot below).
        int32_t mIndex;
        const char* mName;
        int32_t mLayout;
        uint32_t mWidth;
        uint32_t mSurfaces;
        // Per surface, its texels (one row).
        std::vector<Texels> mSurfaceTexels;
        // A pointer to member and not a texture pointer, for the two textures that have a slot of
        // their own instead of a default index. It stays null for the others, which is why mIndex
        // has to be tested before it is used.
        K4Texture* const RenderUtilityResources::*mpSlot = nullptr;
    };
    const Case cases[] = {
        {-1,
         "Static Black Array Texture",
         eTextureLayout_2DArray,
         1,
         1,
         {{none}},
         &RenderUtilityResources::mpBlackArrayTexture},
        {-1,
         "Default Enlighten Texture",
         eTextureLayout_2DArray,
         1,
         2,
         {{none}, {{127, 127, 127, 127}}},
         &RenderUtilityResources::mpDefaultEnlightenTexture},
        {1, "Static White Texture", eTextureLayout_2D, 1, 1, {{{255, 255, 255, 255}}}},
        {2, "Static Black Texture", eTextureLayout_2D, 1, 1, {{none}}},
        {3,
         "Default Lightmap Texture",
         eTextureLayout_2DArray,
         1,
         3,
         {{{0, 0, 0, 43}}, {{127, 127, 127, 255}}, {{255, 255, 255, 255}}}},
        {4, "Default Bone Matrix Texture", eTextureLayout_2D, 768, 1, {bones}},
        {5, "Static Black3D Texture", eTextureLayout_3D, 1, 1, {{none}}},
        {6,
         "Static Black CubeMap Texture",
         eTextureLayout_Cube,
         1,
         6,
         {{none}, {none}, {none}, {none}, {none}, {none}}},
    };
    EffectBindingDefaults defaults;
    // Asking for the defaults also marks every texture it returns as used in frame 12, which the
    // loop checks. Index 0 stands for no default and stays null.
    RenderUtility::GetBindingDefaults(12, defaults);
    EXPECT_EQ(nullptr, defaults.mpTextures[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const RenderUtilityResources& resources = RenderUtility::GetResources();
        K4Texture* texture = c.mIndex >= 0 ? resources.mpDefaultTextures[c.mIndex] : resources.*c.mpSlot;
        ASSERT_NE(nullptr, texture);
        if (c.mIndex >= 0) {
            EXPECT_EQ(texture, defaults.mpTextures[c.mIndex]);
            EXPECT_EQ(12u, texture->GetLastUsedFrame());
        }
        EXPECT_STREQ(c.mName, texture->mName.c_str());
        EXPECT_EQ(c.mLayout, texture->mTextureLayout);
        EXPECT_EQ(c.mWidth, texture->mWidth);
        EXPECT_EQ(1u, texture->mHeight);
        EXPECT_EQ(1u, texture->mNumMipLevels);
        EXPECT_EQ(eSurface_RGBA8, texture->mSurfaceFormat);
        // Asserted because the count is then used to index mSurfaceTexels. It covers array layers
        // and cube faces alike: 3 for the lightmap, 6 for the cube map.
        ASSERT_EQ(c.mSurfaces, texture->GetSurfacesPerMip());
        for (uint32_t surface = 0; surface < c.mSurfaces; ++surface) {
            TextureLock lock;
            ASSERT_TRUE(texture->ReadBackSurface(0, surface, lock)) << surface;
            ASSERT_NE(nullptr, lock.mpData);
            for (uint32_t x = 0; x < c.mWidth; ++x) {
                // The textures are one texel high, so the byte offset is simply 4 x and the row
                // pitch of the lock does not matter.
                const std::array<uint8_t, 4> texel = {lock.mpData[4 * x], lock.mpData[4 * x + 1],
                                                      lock.mpData[4 * x + 2], lock.mpData[4 * x + 3]};
                ASSERT_EQ(c.mSurfaceTexels[surface][x], texel) << "surface " << surface << " texel " << x;
            }
            texture->UnlockSurface(lock);
        }
    }
    EXPECT_EQ(0, RenderUtility::GetResources().mpDefaultEnlightenTexture->mAlphaMode);
    EXPECT_EQ(0, RenderUtility::GetResources().mpDefaultEnlightenTexture->mColorMode);
    EXPECT_EQ(RenderUtility::GetResources().mpDefaultTextures[1], RenderUtility::GetWhiteTexture(13));
    EXPECT_EQ(RenderUtility::GetResources().mpDefaultTextures[6], RenderUtility::GetBlackCubeMapTexture(13));
    // Both the defaults call (frame 12) and the accessor mark the texture; 13 shows that the later
    // frame raised the mark.
    EXPECT_EQ(13u, RenderUtility::GetWhiteTexture(13)->GetLastUsedFrame());
    // A restart makes the textures again; the final shut-down deletes them.
    RenderUtility::ReleaseResources();
    // Between a release and the next Initialize the accessor answers null. It neither makes the
    // texture on demand nor returns the old pointer.
    EXPECT_EQ(nullptr, RenderUtility::GetWhiteTexture(14));
    RenderUtility::Initialize();
    EXPECT_NE(nullptr, RenderUtility::GetWhiteTexture(14));
}

// The black texture of each layout, marked used in the frame asked; layouts without one (the
// cube array, unknown, out of range) have none. A material slot's default is the same.
TEST_F(RenderUtilityTest, BlackTextureByLayout) {
    const RenderUtilityResources& resources = RenderUtility::GetResources();
    struct Case {
        int32_t mLayout;
        K4Texture* mpExpected;
    };
    const Case cases[] = {
        {eTextureLayout_2D, resources.mpDefaultTextures[2]},
        {eTextureLayout_Cube, resources.mpDefaultTextures[6]},
        {eTextureLayout_3D, resources.mpDefaultTextures[5]},
        {eTextureLayout_2DArray, resources.mpBlackArrayTexture},
        {eTextureLayout_CubeArray, nullptr},
        {-1, nullptr},
        {5, nullptr},
        {INT32_MIN, nullptr},
    };
    // Each layout uses two frames, one for each accessor, so that the second mark cannot be
    // mistaken for the first: the 2D texture is marked 20 and then 21, the cube map 22 and then
    // 23.
    uint32_t frame = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLayout);
        if (c.mpExpected != nullptr) {
            // Guards the table itself: if two default slots were exchanged, the pointer comparison
            // alone could still agree with the accessor.
            ASSERT_EQ(c.mLayout, c.mpExpected->mTextureLayout);
        }
        EXPECT_EQ(c.mpExpected, RenderUtility::GetBlackTextureForLayout(c.mLayout, frame));
        if (c.mpExpected != nullptr) {
            EXPECT_EQ(frame, c.mpExpected->GetLastUsedFrame());
        }
        EXPECT_EQ(c.mpExpected, RenderUtility::GetDefaultTexture(c.mLayout, frame + 1));
        if (c.mpExpected != nullptr) {
            EXPECT_EQ(frame + 1, c.mpExpected->GetLastUsedFrame());
        }
        frame += 2;
    }
    EXPECT_EQ(resources.mpBlackArrayTexture, RenderUtility::GetBlackArrayTexture(40));
    // A raise only: an older frame leaves the mark.
    EXPECT_EQ(resources.mpBlackArrayTexture, RenderUtility::GetBlackArrayTexture(3));
    EXPECT_EQ(40u, resources.mpBlackArrayTexture->GetLastUsedFrame());
}

// With a handle cache every built-in texture is cached under its "cvcache:" name, locked while
// the utility holds it; a release unlocks and drops the records, and the next initialisation
// caches new textures under the same names. A record the cache cannot drop (someone else still
// locks it) keeps its texture, which the next initialisation takes up again.
struct RenderUtilityCachedTest : RenderUtilityTest {
    std::unique_ptr<HandleObjectCache> mpCache;

    void SetUp() override {
        // The table and the cache have to exist before the base SetUp, because Initialize puts the
        // textures into the cache only if there is one. TearDown goes the opposite way, so the
        // utility can still unlock and drop its records while the cache is alive.
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        RenderUtilityTest::SetUp();
    }
    void TearDown() override {
        RenderUtilityTest::TearDown();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }
    static HandleBase Find(const char* name) {
        ResourceAddress address;
        // The scheme is part of the address. The same name without it, as the lookup textures use,
        // is a different record.
        address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
        return HandleObjectCache::FindHandle(address);
    }
    // Answers null both for a handle without a record and for the cache's shared null record. The
    // cast does not check the record's type, so it may be used only for records known to hold
    // textures; the test with a foreign type reads the object pointer directly instead.
    static K4Texture* Cached(const HandleBase& handle) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        return info != nullptr && info != HandleObjectCache::GetNullInfo()
                   ? static_cast<K4Texture*>(info->GetObjectPointer())
                   : nullptr;
    }
};

TEST_F(RenderUtilityCachedTest, BuiltInTexturesAreCachedUnderTheirNames) {
    const RenderUtilityResources& resources = RenderUtility::GetResources();
    struct Case {
        const char* mName;
        K4Texture* mpTexture;
    };
    // A function and not a fixed array, because the textures are replaced by the restart. Each
    // call reads the current pointers through the reference to the resource table.
    const auto cases = [&resources] {
        return std::vector<Case>{
            {"static_white_texture.d3dtx", resources.mpDefaultTextures[1]},
            {"static_black_texture.d3dtx", resources.mpDefaultTextures[2]},
            {"static_black_array_texture.d3dtx", resources.mpBlackArrayTexture},
            {"static_black3D_texture.d3dtx", resources.mpDefaultTextures[5]},
            {"static_black_cubemap_texture.d3dtx", resources.mpDefaultTextures[6]},
            {"default_lightmap_texture.d3dtx", resources.mpDefaultTextures[3]},
            {"default_enlighten_texture.d3dtx", resources.mpDefaultEnlightenTexture},
            {"default_bonematrix_texture.d3dtx", resources.mpDefaultTextures[4]},
        };
    };
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.mName);
        ASSERT_NE(nullptr, c.mpTexture);
        const HandleBase handle = Find(c.mName);
        EXPECT_EQ(c.mpTexture, Cached(handle));
        ASSERT_NE(nullptr, handle.GetHandleObjectInfo());
        // The single lock is the utility's own. It is what keeps the record from being dropped
        // while the utility uses the texture.
        EXPECT_EQ(1, handle.GetHandleObjectInfo()->GetLockCount());
        EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
    }

    // Someone else locks the white texture: its record survives the release with the texture.
    HandleBase white = Find("static_white_texture.d3dtx");
    K4Texture* whiteTexture = Cached(white);
    // This follows the lock count through a restart: the utility's lock and this one make 2, the
    // release takes its own away and leaves 1, the new Initialize finds the record and locks it
    // again for 2. The black texture has no second lock, so its record is dropped by the same
    // release.
    white.GetHandleObjectInfo()->ModifyLockCount(1);
    RenderUtility::ReleaseResources();
    EXPECT_EQ(nullptr, resources.mpDefaultTextures[1]);
    EXPECT_EQ(nullptr, resources.mpBlackArrayTexture);
    EXPECT_EQ(nullptr, Cached(Find("static_black_texture.d3dtx")));
    EXPECT_EQ(whiteTexture, Cached(white));
    EXPECT_EQ(1, white.GetHandleObjectInfo()->GetLockCount());

    RenderUtility::Initialize();
    EXPECT_EQ(whiteTexture, resources.mpDefaultTextures[1]) << "the cached texture is taken up again";
    EXPECT_EQ(2, white.GetHandleObjectInfo()->GetLockCount());
    // Gives back the test's lock and then its handle, so that only the utility still holds the
    // record and the tear-down can drop it and find the resource count back at its start.
    white.GetHandleObjectInfo()->ModifyLockCount(-1);
    white = HandleBase();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.mName);
        ASSERT_NE(nullptr, c.mpTexture);
        EXPECT_EQ(c.mpTexture, Cached(Find(c.mName)));
    }
}

// A record of another type under a built-in texture's name is left alone: the utility keeps
// owning its texture, and the record never holds it.
TEST_F(RenderUtilityCachedTest, ARecordOfAnotherTypeKeepsItsObject) {
    const RenderUtilityResources& resources = RenderUtility::GetResources();
    // Frees the name first: the utility's own record would otherwise still be there when the
    // foreign one is added.
    RenderUtility::ReleaseResources();
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("static_black_texture.d3dtx"), eResourceScheme_CVCache);
    // The record is of the vertex-state type and holds no object. Initialize must notice the type
    // before storing a texture in it, since later users would cast the object pointer to the
    // recorded type.
    HandleBase foreign =
        HandleObjectCache::AddCachedObject(address, nullptr, GetMetaClassDescription<K4GFXVertexState>());
    ASSERT_NE(nullptr, foreign.GetHandleObjectInfo());
    ASSERT_NE(HandleObjectCache::GetNullInfo(), foreign.GetHandleObjectInfo());

    RenderUtility::Initialize();
    K4Texture* black = resources.mpDefaultTextures[2];
    ASSERT_NE(nullptr, black);
    EXPECT_EQ(eTextureLayout_2D, black->mTextureLayout);
    const HandleBase found = Find("static_black_texture.d3dtx");
    EXPECT_EQ(foreign.GetHandleObjectInfo(), found.GetHandleObjectInfo());
    EXPECT_EQ(GetMetaClassDescription<K4GFXVertexState>(), found.GetHandleObjectInfo()->GetTypeDescription());
    EXPECT_EQ(nullptr, found.GetHandleObjectInfo()->GetObjectPointer());
    // Unlocked and without an object, so the utility has left no trace on it. Had the utility
    // locked the record, the release would have to tell a borrowed record from its own.
    EXPECT_EQ(0, found.GetHandleObjectInfo()->GetLockCount());
    EXPECT_NE(nullptr, Cached(Find("static_white_texture.d3dtx"))) << "the other textures are cached";
    // The owned texture is deleted by the release (run under the sanitizers).
    RenderUtility::ReleaseResources();
    EXPECT_EQ(nullptr, resources.mpDefaultTextures[2]);
    EXPECT_EQ(nullptr, found.GetHandleObjectInfo()->GetObjectPointer());
    RenderUtility::Initialize();
}

// The lookup textures are game data found by name: each accessor takes the record of its name
// (standing in for the game's file, a texture cached under that plain name), locks it while
// held, answers its texture marked used in the frame, and lets go of it at a release.
TEST_F(RenderUtilityCachedTest, LookupTexturesLoadByName) {
    struct Case {
        const char* mName;
        K4Texture* (*mpGet)(GFXFrameContext*);
    };
    const Case cases[] = {
        {"random_lookup.d3dtx", &RenderUtility::GetRandomLookupTexture},
        {"hbao_noise_lookup.d3dtx", &RenderUtility::GetHBAONoiseLookupTexture},
        {"tetrahedral_lookup.d3dtx", &RenderUtility::GetTetrahedralLookupTexture},
        {"smaa_area_lookup.d3dtx", &RenderUtility::GetSMAAAreaLookupTexture},
        {"smaa_search_lookup.d3dtx", &RenderUtility::GetSMAASearchLookupTexture},
        {"bluenoise.d3dtx", &RenderUtility::GetBlueNoiseTexture},
    };
    std::vector<HandleBase> records;
    for (const Case& c : cases) {
        ResourceAddress address;
        address.InitFromName(Symbol(c.mName));
        // The record takes over the new texture, so the test deletes nothing itself and reads the
        // pointer back through the record.
        records.push_back(HandleObjectCache::AddCachedObject(address, new K4Texture(),
                                                             GetMetaClassDescription<K4Texture>()));
    }
    const uint32_t frame = mDevice.mpContext->GetFrameNumber();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.mName);
        K4Texture* expected = Cached(records[i]);
        ASSERT_NE(nullptr, expected);
        EXPECT_EQ(expected, c.mpGet(mDevice.mpContext));
        EXPECT_EQ(frame, expected->GetLastUsedFrame());
        EXPECT_EQ(1, records[i].GetHandleObjectInfo()->GetLockCount());
        // Asked again: the same record, locked once.
        EXPECT_EQ(expected, c.mpGet(nullptr));
        EXPECT_EQ(1, records[i].GetHandleObjectInfo()->GetLockCount());
        // Loading may push a load context, and it has to be popped again before the accessor
        // returns.
        EXPECT_EQ(0, LoadContextScope::GetDepth());
    }
    RenderUtility::ReleaseResources();
    for (const HandleBase& record : records) {
        EXPECT_EQ(0, record.GetHandleObjectInfo()->GetLockCount());
    }
    // After a restart the lookups are found again on first use.
    RenderUtility::Initialize();
    // The release let go of the handles but the records are still in the cache, so the first call
    // after the restart finds the same texture and locks it once more.
    EXPECT_EQ(Cached(records[0]), RenderUtility::GetRandomLookupTexture(nullptr));
    EXPECT_EQ(1, records[0].GetHandleObjectInfo()->GetLockCount());
}

// The lookups a sampler mask asks for are bound at their parameter ids, as textures; one whose
// file is missing is bound all the same, as null. Bits of other samplers bind nothing.
TEST_F(RenderUtilityCachedTest, BindLookupTexturesBindsAMissingFileAsNull) {
    ResourceAddress address;
    address.InitFromName(Symbol("random_lookup.d3dtx"));
    const HandleBase random =
        HandleObjectCache::AddCachedObject(address, new K4Texture(), GetMetaClassDescription<K4Texture>());
    struct Case {
        uint32_t mMask;
        // Parameter ids 107, 108, 109: bound, and to the random lookup (only 109 can be).
        bool mBound[3];
    };
    // Mask bits 11, 12 and 13 ask for parameters 107, 108 and 109 in that order. The last row sets
    // every bit except these three and expects nothing to be bound.
    const Case cases[] = {
        {0, {false, false, false}},
        {1u << 13, {false, false, true}},
        {1u << 11, {true, false, false}},
        {1u << 12, {false, true, false}},
        {(1u << 11) | (1u << 12) | (1u << 13), {true, true, true}},
        {~((1u << 11) | (1u << 12) | (1u << 13)), {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mMask);
        // Fresh bindings for each mask, so an entry bound by the previous case cannot pass for one
        // bound by this case.
        auto bindings = std::make_unique<EffectTextureBindings>();
        RenderUtility::BindLookupTextures(*bindings, c.mMask, mDevice.mpContext);
        // Walks all texture parameters and not just the three, so that a binding written to a
        // wrong id is found. The range test on the id comes first in the condition because it
        // guards the index into mBound.
        for (int32_t i = 0; i < kEffectParameterTextureCount; ++i) {
            const int32_t id = kEffectParameterFirstTexture + i;
            const EffectTextureBindings::Entry& entry = bindings->mEntries[i];
            const bool bound = id >= 107 && id <= 109 && c.mBound[id - 107];
            SCOPED_TRACE(id);
            if (!bound) {
                EXPECT_EQ(eEffectBinding_None, entry.mKind);
                continue;
            }
            EXPECT_EQ(eEffectBinding_Texture, entry.mKind);
            EXPECT_EQ(0u, entry.mFirst);
            const K4Texture* expected =
                id == eEffectParameter_Sampler_sRandomLookup ? Cached(random) : nullptr;
            // The entry keeps the texture pointer as an integer in mSecond, so a null texture is 0
            // there. What tells it from an untouched entry is the kind, which says texture in this
            // case and none in the other.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(expected), entry.mSecond);
        }
    }
    EXPECT_EQ(nullptr, RenderUtility::GetSMAAAreaLookupTexture(mDevice.mpContext));
    EXPECT_EQ(0, LoadContextScope::GetDepth());
}

// Without a handle cache no lookup can be found: every accessor answers null.
TEST_F(RenderUtilityTest, LookupTexturesWithoutACacheAreNull) {
    EXPECT_EQ(nullptr, RenderUtility::GetRandomLookupTexture(mDevice.mpContext));
    EXPECT_EQ(nullptr, RenderUtility::GetBlueNoiseTexture(nullptr));
    HandleBase lightmap;
    RenderUtility::GetDefaultLightmapHandle(lightmap);
    // The handle is passed in by reference and comes back empty. A caller has to test it, because
    // there is no cache record to stand for the lightmap even though the texture itself exists.
    EXPECT_TRUE(lightmap.IsEmpty());
}

TEST_F(RenderUtilityCachedTest, DefaultLightmapHandleIsItsCacheRecord) {
    HandleBase lightmap;
    RenderUtility::GetDefaultLightmapHandle(lightmap);
    EXPECT_EQ(RenderUtility::GetResources().mpDefaultTextures[3], Cached(lightmap));
    EXPECT_EQ(Find("default_lightmap_texture.d3dtx").GetHandleObjectInfo(), lightmap.GetHandleObjectInfo());
}

// Toon textures by gradient id: 0 is the white texture and makes nothing; an id is made once,
// named after it, its sampler clamped, and its gradient built when the frame executes (grey
// 0.7 to white in id bands of the 64 texels); a new id without a frame makes nothing.
TEST_F(RenderUtilityTest, ToonTexturesByGradientId) {
    GFXFrameContext* context = mDevice.mpContext;
    EXPECT_EQ(RenderUtility::GetWhiteTexture(0), RenderUtility::GetToonTexture(context, 0));
    EXPECT_EQ(0, RenderUtility::GetToonTextureCount());
    // A new texture needs a frame to build its gradient in. Without one the request is refused and
    // not remembered, so the count stays 0 and a later request for id 1 can still succeed.
    EXPECT_EQ(nullptr, RenderUtility::GetToonTexture(nullptr, 1));
    EXPECT_EQ(0, RenderUtility::GetToonTextureCount());

    K4Texture* one = RenderUtility::GetToonTexture(context, 1);
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(one, RenderUtility::GetToonTexture(context, 1));
    EXPECT_EQ(one, RenderUtility::GetToonTexture(nullptr, 1)) << "a made texture needs no frame";
    EXPECT_EQ(1, RenderUtility::GetToonTextureCount());
    K4Texture* four = RenderUtility::GetToonTexture(context, 4);
    ASSERT_NE(nullptr, four);
    EXPECT_NE(one, four);
    EXPECT_EQ(2, RenderUtility::GetToonTextureCount());
    K4Texture* twelve = RenderUtility::GetToonTexture(context, 12);
    ASSERT_NE(nullptr, twelve);
    EXPECT_STREQ("ToonTexture_12", twelve->mName.c_str());
    EXPECT_STREQ("ToonTexture_1", one->mName.c_str());

    // For id 4 this is 1/4 + 1/256 = 0.25 + 0.00390625, the width of one band plus a small margin.
    // All terms are powers of two, so the value is exact in a float.
    EXPECT_FLOAT_EQ(0.25390625f, four->mToonGradientCutoff);
    EXPECT_EQ(0u, SamplerStateFields::GetField(four->mSamplerState, eSamplerState_AddressU));
    EXPECT_EQ(0u, SamplerStateFields::GetField(four->mSamplerState, eSamplerState_AddressV));
    // The texture object exists and can be bound at once, but its texels are made only when the
    // frame executes. The size, format and contents can therefore be checked only after the call
    // below.
    EXPECT_FALSE(four->HasGPUResource()) << "built on the render thread";
    ASSERT_EQ(0, mDevice.Execute());
    struct Case {
        K4Texture* mpTexture;
        uint32_t mTexel;
        int32_t mGrey;
    };
    // 0.7, 0.8, 0.9 and 1.0 times 255, truncated (within one for the float steps).
    const Case cases[] = {{one, 0, 178},   {one, 63, 178},  {four, 0, 178},  {four, 15, 178},
                          {four, 16, 204}, {four, 32, 229}, {four, 48, 255}, {four, 63, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpTexture->mName.c_str());
        SCOPED_TRACE(c.mTexel);
        ASSERT_TRUE(c.mpTexture->HasGPUResource());
        EXPECT_EQ(64u, c.mpTexture->mWidth);
        EXPECT_EQ(1u, c.mpTexture->mHeight);
        EXPECT_EQ(eSurface_RGBA8, c.mpTexture->mSurfaceFormat);
        TextureLock lock;
        ASSERT_TRUE(c.mpTexture->ReadBackSurface(0, 0, lock));
        ASSERT_NE(nullptr, lock.mpData);
        const uint8_t* texel = lock.mpData + 4 * c.mTexel;
        for (int32_t channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(c.mGrey, texel[channel], 1) << channel;
        }
        EXPECT_EQ(255, texel[3]);
        c.mpTexture->UnlockSurface(lock);
    }
    // A restart keeps them; the final shut-down (the fixture's) deletes them.
    RenderUtility::ReleaseResources();
    RenderUtility::Initialize();
    // Asked without a frame on purpose: a new id would answer null here, so getting the old
    // pointer shows that the texture survived the release.
    EXPECT_EQ(one, RenderUtility::GetToonTexture(nullptr, 1));
}

// Unscoped pushes and pops pair up even when a push finds the stack full.
TEST_F(RenderUtilityTest, LoadContextPushesAndPopsPairUp) {
    RenderUtility::PushLoadContext(Symbol("Utility"));
    EXPECT_EQ(Symbol("Utility"), LoadContextScope::GetCurrent());
    RenderUtility::PopLoadContext();
    EXPECT_EQ(0, LoadContextScope::GetDepth());

    std::vector<std::unique_ptr<LoadContextScope>> scopes;
    // Leaves exactly one free place, so that the first push below succeeds and the next two find
    // the stack full.
    while (LoadContextScope::GetDepth() < LoadContextScope::kMaxDepth - 1) {
        scopes.push_back(std::make_unique<LoadContextScope>(Symbol("filler")));
    }
    RenderUtility::PushLoadContext(Symbol("last"));
    RenderUtility::PushLoadContext(Symbol("over"));
    RenderUtility::PushLoadContext(Symbol("over"));
    EXPECT_EQ(Symbol("last"), LoadContextScope::GetCurrent());
    // The two pushes that found no room changed nothing, yet each has its pop. Those pops must use
    // up the refused pushes first and leave the name on top alone; the third pop then removes it.
    // Without that bookkeeping the first pop would already take away a context that is still in
    // use.
    RenderUtility::PopLoadContext();
    RenderUtility::PopLoadContext();
    EXPECT_EQ(Symbol("last"), LoadContextScope::GetCurrent());
    RenderUtility::PopLoadContext();
    EXPECT_EQ(Symbol("filler"), LoadContextScope::GetCurrent());
    EXPECT_EQ(LoadContextScope::kMaxDepth - 1, LoadContextScope::GetDepth());
    scopes.clear();
    EXPECT_EQ(0, LoadContextScope::GetDepth());
}

// The four default buffers: element format, count, stride, usage and contents.
TEST_F(RenderUtilityTest, DefaultBuffersHoldTheirElements) {
    struct Case {
        uint32_t mUsage;
        uint32_t mCount;
        int32_t mFormat;
        uint32_t mStride;
        std::vector<uint8_t> mFirstBytes;
    };
    const Case cases[] = {
        {0x28, 1, 8, 4, {0, 0, 0, 0}},
        {0x8, 60, 4, 16, std::vector<uint8_t>(960, 0)},
        {0x8, 2, 30, 2, {0x00, 0xFF, 0x00, 0xFF}},
        {0x8, 768, 4, 16, std::vector<uint8_t>(12288, 0)},
    };
    EffectBindingDefaults defaults;
    RenderUtility::GetBindingDefaults(5, defaults);
    EXPECT_EQ(nullptr, defaults.mpBuffers[0]);
    // Buffer slots start at 1, with slot 0 meaning none, while the table starts at 0; hence the
    // index less one.
    for (int32_t index = 1; index <= 4; ++index) {
        const Case& c = cases[index - 1];
        SCOPED_TRACE(index);
        K4GFXBuffer* buffer = RenderUtility::GetResources().mpDefaultBuffers[index];
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(buffer, defaults.mpBuffers[index]);
        EXPECT_EQ(5u, buffer->GetLastUsedFrame());
        EXPECT_EQ(c.mUsage, buffer->mBufferUsage);
        EXPECT_EQ(c.mCount, buffer->mCount);
        EXPECT_EQ(c.mFormat, buffer->mBufferFormat);
        EXPECT_EQ(c.mStride, buffer->mStride);
        EXPECT_EQ(0, buffer->mResourceUsage);
        // Made on the device from the CPU copy, whole.
        ASSERT_TRUE(buffer->GetDeviceBuffer());
        // The device buffer must be as large as the CPU data, with no rounding: 768 elements x 16
        // bytes = 12288 for the last one, and 2 x 2 = 4 for the third.
        EXPECT_EQ(c.mCount * c.mStride, buffer->GetPlatformSize());
        ASSERT_NE(nullptr, buffer->GetCPUCopy());
        const auto* bytes = static_cast<const uint8_t*>(buffer->GetCPUCopy());
        EXPECT_EQ(c.mFirstBytes, std::vector<uint8_t>(bytes, bytes + c.mFirstBytes.size()));
    }
}

// With constant ranges the default blocks share one parameter buffer: each constant buffer's
// block at the next multiple of 64 words, holding the table's default block.
TEST_F(RenderUtilityTest, DefaultBlocksLieInOneBufferAtMultiplesOf64Words) {
    const RenderUtilityResources& utility = RenderUtility::GetResources();
    K4EffectParameterBuffer* blocks = utility.mpDefaultParameters;
    ASSERT_NE(nullptr, blocks);
    ASSERT_TRUE(blocks->GetDeviceBuffer());
    // Repeats the packing rule to predict each offset. A block's size is rounded up to whole units
    // of 64 words, or 256 bytes, so one of 177 words takes (177 + 63) / 64 * 64 = 192, while one
    // of exactly 64 takes no more than 64. Parameters without a block get -1 and take no room.
    int32_t expected = 0;
    for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
        const int32_t words = EffectParameterGetDefaultBlockWords(id);
        if (words == 0) {
            EXPECT_EQ(-1, utility.mDefaultParameterOffsets[id]) << id;
            continue;
        }
        EXPECT_EQ(expected, utility.mDefaultParameterOffsets[id]) << id;
        expected += (words + 63) / 64 * 64;
    }
    EXPECT_EQ(expected, blocks->GetSizeWords());
    // Offsets and sizes are counted in words and the read-back in bytes, hence the factor 4 here
    // and in the comparison below.
    const std::vector<uint8_t> bytes = mDevice.ReadBack(blocks->GetDeviceBuffer(), uint64_t(expected) * 4);
    ASSERT_EQ(size_t(expected) * 4, bytes.size());
    for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
        const uint32_t* block = EffectParameterGetDefaultBlock(id);
        const int32_t offset = utility.mDefaultParameterOffsets[id];
        if (block == nullptr || offset < 0) {
            continue;
        }
        EXPECT_EQ(0,
                  std::memcmp(bytes.data() + offset * 4, block, EffectParameterGetDefaultBlockWords(id) * 4u))
            << id;
    }
    // The camera block was filled: not all zero.
    const uint32_t* camera = EffectParameterGetDefaultBlock(eEffectParameter_BufferCamera);
    bool nonZero = false;
    for (int32_t i = 0; i < EffectParameterGetDefaultBlockWords(eEffectParameter_BufferCamera); ++i) {
        nonZero = nonZero || camera[i] != 0;
    }
    // The comparison above would also pass if the table's block and its upload were both zero.
    // This makes sure that the camera block was filled before it was copied into the buffer.
    EXPECT_TRUE(nonZero);
    EffectBindingDefaults defaults;
    RenderUtility::GetBindingDefaults(3, defaults);
    EXPECT_EQ(blocks, defaults.mpDefaultBlocks);
    EXPECT_EQ(0, std::memcmp(utility.mDefaultParameterOffsets, defaults.mDefaultBlockOffsets,
                             sizeof(defaults.mDefaultBlockOffsets)));
}

// Where draws upload pooled blocks the binder takes the table's blocks directly: no buffer.
TEST(RenderUtilityPooledTest, NoDefaultBlockBufferWithTheUniformBufferPool) {
    // The fixture class always passes true, so this test makes its own device with false and
    // carries out the set-up and the shut-down itself, in the same order: the manager goes last.
    effect_test::DeviceFixture device(false);
    K4GFXResource::CreateManager();
    RenderUtility::Initialize();
    EXPECT_EQ(nullptr, RenderUtility::GetResources().mpDefaultParameters);
    // With no buffer every offset has to be -1. An offset of 0 would look like a valid block at
    // the start of a buffer that does not exist.
    for (int32_t offset : RenderUtility::GetResources().mDefaultParameterOffsets) {
        EXPECT_EQ(-1, offset);
    }
    EXPECT_NE(nullptr, RenderUtility::GetResources().mpDefaultBuffers[4]);
    RenderUtility::ReleaseResources();
    RenderUtility::Shutdown();
    K4GFXResource::DestroyManager();
}

TEST_F(RenderUtilityTest, FullLoadContextStackIsLeftAsItWas) {
    std::vector<std::unique_ptr<LoadContextScope>> scopes;
    while (LoadContextScope::GetDepth() < LoadContextScope::kMaxDepth) {
        scopes.push_back(std::make_unique<LoadContextScope>(Symbol("filler")));
    }
    // A second Initialize, now with no free place on the stack. Whatever it pushes finds the stack
    // full, so a pop that was not matched to a refused push would remove one of the fillers; the
    // depth and the top name show that it did not.
    RenderUtility::Initialize();
    EXPECT_EQ(LoadContextScope::kMaxDepth, LoadContextScope::GetDepth());
    EXPECT_EQ(Symbol("filler"), LoadContextScope::GetCurrent());
    // Removes the newest scope first, the order in which nested scopes would end.
    while (!scopes.empty()) {
        scopes.pop_back();
    }
    EXPECT_EQ(0, LoadContextScope::GetDepth());
}

TEST_F(RenderUtilityTest, NoDefaultFontWithoutFonts) {
    // A load that finds no font has to leave the slot null, and the accessor passes that null on,
    // so callers must be ready to draw no text.
    RenderUtility::LoadDefaultFont();
    EXPECT_EQ(nullptr, RenderUtility::GetResources().mpDefaultFont);
    EXPECT_EQ(nullptr, RenderUtility::GetDefaultFont(*mDevice.mpContext));
}

TEST_F(RenderUtilityTest, VertexStateBuilders) {
    auto* state = new K4GFXVertexState();
    // The test holds a reference of its own and gives it back at the end of its use of the state,
    // instead of deleting it.
    state->AdjustRefCount(1);
    // Kind 14 has no layout: nothing is made.
    EXPECT_EQ(nullptr, UtilityVertexState::CreateVertexBuffer(*state, 4, 14, 0));
    EXPECT_EQ(nullptr, UtilityVertexState::BeginVertices(*state, -1, 4));
    const float value[4] = {1, 0, 0, 1};
    EXPECT_FALSE(UtilityVertexState::AddConstantAttribute(*state, 14, value));
    // All three refused calls have to fail before they add anything, so the state still has no
    // stream and can be built normally afterwards.
    EXPECT_EQ(0u, state->mVertexBufferCount);
    // Stream 0 once; a Begin never grows an existing index buffer.
    ASSERT_NE(nullptr, UtilityVertexState::BeginVertices(*state, 11, 5));
    EXPECT_TRUE(UtilityVertexState::EndVertices(*state));
    EXPECT_EQ(24u, state->GetVertexBuffer(0)->mStride);
    // Stream 0 already exists, so even the same kind and count are refused; the caller must not
    // take this null for a lack of memory.
    EXPECT_EQ(nullptr, UtilityVertexState::BeginVertices(*state, 11, 5));
    ASSERT_NE(nullptr, UtilityVertexState::BeginIndices(*state, 6));
    EXPECT_TRUE(UtilityVertexState::EndIndices(*state));
    EXPECT_EQ(nullptr, UtilityVertexState::BeginIndices(*state, 7));
    // Index buffers behave differently from stream 0: an existing one may be written again if it
    // is large enough. 6 fits the 6 it was made with, 7 does not, and 0 is refused in any case.
    EXPECT_NE(nullptr, UtilityVertexState::BeginIndices(*state, 6));
    EXPECT_EQ(nullptr, UtilityVertexState::BeginIndices(*state, 0));
    // This frame's vertices of an existing stream; the frame goes before the state it uploads to.
    {
        LinearHeap heap(0x1000);
        GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, 11u, 0u);
        EXPECT_NE(nullptr, UtilityVertexState::MapFrameVertices(*state, *context, 11, 5));
        // Without stream 0 it is made from the kind, written anew each frame.
        auto* fresh = new K4GFXVertexState();
        fresh->AdjustRefCount(1);
        EXPECT_EQ(nullptr, UtilityVertexState::MapFrameVertices(*fresh, *context, 14, 5));
        EXPECT_EQ(0u, fresh->mVertexBufferCount);
        // Kind 6 gives a stride of 16. The stream made here differs in its resource usage from the
        // default buffers, which have 0, because its vertices are supplied again for each frame.
        EXPECT_NE(nullptr, UtilityVertexState::MapFrameVertices(*fresh, *context, 6, 10));
        ASSERT_EQ(1u, fresh->mVertexBufferCount);
        EXPECT_EQ(16u, fresh->GetVertexBuffer(0)->mStride);
        EXPECT_EQ(2, fresh->GetVertexBuffer(0)->mResourceUsage);
        // The context goes before the last reference to the state is dropped, since the frame
        // still refers to the buffer it is to upload to.
        context->~GFXFrameContext();
        fresh->AdjustRefCount(-1);
    }
    state->AdjustRefCount(-1);

    K4GFXBuffer* slot = nullptr;
    EXPECT_EQ(nullptr, UtilityIndexBuffer::Begin(slot, 0));
    EXPECT_EQ(nullptr, slot);
    ASSERT_NE(nullptr, UtilityIndexBuffer::Begin(slot, 3));
    EXPECT_TRUE(UtilityIndexBuffer::End(slot));
    // The slot is passed by reference and filled by the first Begin. A later Begin with a larger
    // count is refused and leaves the buffer of 3 in place, so the slot can still be released
    // below.
    EXPECT_EQ(nullptr, UtilityIndexBuffer::Begin(slot, 4));
    EXPECT_FALSE(UtilityIndexBuffer::End(nullptr));
    // The slot is a plain pointer and releases nothing by itself. The buffer came with one
    // reference for the caller, which is given back here.
    slot->AdjustRefCount(-1);
}

} // namespace render_utility_test
