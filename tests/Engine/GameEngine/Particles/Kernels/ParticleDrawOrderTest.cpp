// The draw order of one view: culling by visibility and by the cull distances (strict), the
// fade depth through the view matrix, and the orders of every sort mode and geometry.
#include "GameEngine/Particles/Kernels/ParticleDrawOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace particle_draw_order_test {

// Runs BuildParticleDrawOrder on a fixed set of four hand-made particles and compares the entry
// indices it returns. SetUp builds fresh shared blocks for a test, Entries lays the particles out
// for a chosen group, and Order calls the kernel, checks the tail of the record buffer and hands
// back the indices. The entries point at mpBlock, so a change to that block reaches all four
// particles at once.
class ParticleDrawOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mpBlock = Ptr<ParticleSharedParams>(new ParticleSharedParams());
        mpChain = Ptr<ParticleSharedParams>(new ParticleSharedParams());
        // This constraint type makes strips sort oldest first; mpBlock keeps the default type,
        // with which they sort youngest first.
        mpChain->mConstraintType = 2;
    }

    // Four particles at depths 5, 8, 2, 6 in front of an identity view, aged 0.3, 0.4, 0.1, 0.2.
    template <int32_t Group>
    std::vector<ParticleEntryLayout<Group>> Entries() const {
        const float depths[] = {5.0f, 8.0f, 2.0f, 6.0f};
        const float ages[] = {0.3f, 0.4f, 0.1f, 0.2f};
        std::vector<ParticleEntryLayout<Group>> entries(4);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].mpParams = mpBlock;
            // The view looks down negative z, so depth 5 is stored as z = -5.
            entries[i].mPosition = Vector3(1.0f, 2.0f, -depths[i]);
            entries[i].mAge = ages[i];
        }
        return entries;
    }

    template <typename Entry>
    std::vector<int32_t> Order(const ParticleDrawOrderParams& params, const std::vector<Entry>& entries) {
        // One record more than there are entries, all filled with -7, which no entry index can
        // equal, so a stray write shows up.
        std::vector<ParticleSortRecord> records(entries.size() + 1, ParticleSortRecord{-7, -7.0f, -7.0f});
        const uint32_t n = BuildParticleDrawOrder(params, entries.data(),
                                                  static_cast<int32_t>(entries.size()), records.data());
        std::vector<int32_t> order;
        for (uint32_t i = 0; i < n; ++i) {
            order.push_back(records[i].mEntryIndex);
        }
        // Starts at the returned count, not at the entry count: when two of four particles are
        // culled, records 2, 3 and 4 must all still hold -7.
        for (size_t i = n; i < records.size(); ++i) {
            EXPECT_EQ(records[i].mEntryIndex, -7) << "a record past the count was written";
        }
        return order;
    }

    Ptr<ParticleSharedParams> mpBlock;
    Ptr<ParticleSharedParams> mpChain;
};

TEST_F(ParticleDrawOrderTest, OrdersBySortModeAndGeometry) {
    // Not a null pointer but a block without the chain constraint; a null current block is a case
    // of its own and sorts strips like a chain.
    const ParticleSharedParams* none = mpBlock.Get();
    const ParticleSharedParams* chain = mpChain.Get();
    struct Case {
        const char* what;
        int32_t geometry;
        int32_t sortMode;
        const ParticleSharedParams* current;
        std::vector<int32_t> order;
    };
    // Depths 5, 8, 2, 6 give 1, 3, 0, 2 from far to near, while ages 0.3, 0.4, 0.1, 0.2 give 2, 3,
    // 0, 1 from the youngest. The strip cases that sort ask for a mode whose own order differs
    // from the expected one, which proves that the chain decides and the mode is ignored.
    const Case cases[] = {
        {"sort None keeps entry order", eParticleGeometry_Sprite, eParticleSortMode_None, none, {0, 1, 2, 3}},
        {"far to near", eParticleGeometry_Sprite, eParticleSortMode_ByDistance, none, {1, 3, 0, 2}},
        {"youngest first", eParticleGeometry_Quad, eParticleSortMode_YoungestFirst, none, {2, 3, 0, 1}},
        {"oldest first", eParticleGeometry_Streak, eParticleSortMode_OldestFirst, none, {1, 0, 3, 2}},
        {"unknown sort mode keeps both weights 0", eParticleGeometry_Sprite, 9, none, {}},
        {"strip with sort None keeps entry order",
         eParticleGeometry_Strip,
         eParticleSortMode_None,
         none,
         {0, 1, 2, 3}},
        {"strip without a chain: youngest first",
         eParticleGeometry_Strip,
         eParticleSortMode_ByDistance,
         none,
         {2, 3, 0, 1}},
        {"facing strip without a chain",
         eParticleGeometry_StripFacing,
         eParticleSortMode_OldestFirst,
         none,
         {2, 3, 0, 1}},
        {"strip of a chain: oldest first",
         eParticleGeometry_Strip,
         eParticleSortMode_ByDistance,
         chain,
         {1, 0, 3, 2}},
        {"strip without a current block: oldest first",
         eParticleGeometry_StripFacing,
         eParticleSortMode_YoungestFirst,
         nullptr,
         {1, 0, 3, 2}},
    };
    for (const Case& c : cases) {
        ParticleDrawOrderParams params;
        params.mGeometryType = c.geometry;
        params.mSortMode = c.sortMode;
        params.mpCurrent = c.current;
        const std::vector<int32_t> order = Order(params, Entries<0>());
        // An empty expected order stands for "any order": with equal sort keys just the number of
        // drawn particles is checked.
        if (c.order.empty()) {
            EXPECT_EQ(order.size(), 4u) << c.what;
        } else {
            EXPECT_EQ(order, c.order) << c.what;
        }
        // The same particles in another entry layout must give the same order, including where the
        // table leaves that order open.
        EXPECT_EQ(Order(params, Entries<3>()), order) << c.what << " (group 3 stride)";
    }
    ParticleDrawOrderParams params;
    params.mGeometryType = eParticleGeometry_None;
    EXPECT_EQ(Order(params, Entries<2>()).size(), 4u) << "geometry None still draws every particle";
}

TEST_F(ParticleDrawOrderTest, FadeDepthAndKeyThroughTheViewMatrix) {
    ParticleDrawOrderParams params;
    // Row vectors: view z = 2 y_world + 0.5 z_world - 4.
    params.mViewMatrix.mData[2] = 0.0f;
    params.mViewMatrix.mData[6] = 2.0f;
    params.mViewMatrix.mData[10] = 0.5f;
    params.mViewMatrix.mData[14] = -4.0f;
    std::vector<ParticleEntryLayout<1>> entries(1);
    entries[0].mpParams = mpBlock;
    // x is 7 but has weight 0 in view z, so reading a wrong matrix element would change the
    // result.
    entries[0].mPosition = Vector3(7.0f, 1.0f, -2.0f);
    entries[0].mRadius = 0.25f;
    ParticleSortRecord record;
    // Stops the test if the particle was culled, since the record would then have nothing to
    // compare.
    ASSERT_EQ(BuildParticleDrawOrder(params, entries.data(), 1, &record), 1u);
    // 0.25 - (2 - 1 - 4) = 3.25.
    EXPECT_EQ(record.mEntryIndex, 0);
    // Exact comparison works because all inputs and intermediate results are binary fractions
    // without rounding.
    EXPECT_EQ(record.mFadeDepth, 3.25f);
    EXPECT_EQ(record.mSortKey, 3.25f);
}

TEST_F(ParticleDrawOrderTest, CullsInvisibleBlocksAndDepthsOutsideTheCullDistances) {
    ParticleDrawOrderParams params;
    // Without sorting the result stays in entry order, so the expected lists show culling alone.
    params.mSortMode = eParticleSortMode_None;
    EXPECT_TRUE(Order(params, std::vector<ParticleEntryLayout<0>>()).empty()) << "empty bucket";

    mpBlock->mbDrawFlag = false;
    EXPECT_TRUE(Order(params, Entries<0>()).empty()) << "invisible block";
    mpBlock->mbDrawFlag = true;

    // Depths 5, 8, 2, 6: the cull distances themselves are left out.
    mpBlock->mRampA.mEnd = 2.0f;
    // Kept are depths with 2 < depth < 8: 5 and 6 pass as entries 0 and 3, while 8 and 2 lie on
    // the limits and drop out.
    mpBlock->mRampB.mEnd = 8.0f;
    EXPECT_EQ(Order(params, Entries<0>()), (std::vector<int32_t>{0, 3}));
    mpBlock->mRampA.mEnd = 0.0f;
    mpBlock->mRampB.mEnd = 0.0f;
    // Zero does not mean "no limit": no depth is both above 0 and below 0.
    EXPECT_TRUE(Order(params, Entries<0>()).empty()) << "both cull distances 0";

    // One block of two hidden: its particles go, the others stay in order.
    mpBlock->mRampB.mEnd = 300.0f;
    // Visibility is read from the block of the particle itself, so hiding this one removes entry 1
    // and leaves its neighbours alone.
    Ptr<ParticleSharedParams> hidden(new ParticleSharedParams());
    hidden->mbDrawFlag = false;
    auto entries = Entries<0>();
    entries[1].mpParams = hidden;
    EXPECT_EQ(Order(params, entries), (std::vector<int32_t>{0, 2, 3}));
}

} // namespace particle_draw_order_test
