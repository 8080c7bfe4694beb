/*
 * Checks how a graphics adapter is reduced to a numeric class code and a vendor code, first from
 * its name alone and then from a full adapter description. The results are kept in static state
 * inside GPUIdentification and read back through getters, so the tests reset it between cases.
 * When the name is not recognised, Identify falls back to generic codes chosen from vendor,
 * memory, feature level and the software flag. The last test maps codes to their names.
 */
#include "Render/Device/GPUIdentification.h"

#include "GFXDevice.h"

#include <gtest/gtest.h>

namespace {

// Resets on both sides, so a test neither inherits codes from an earlier one nor leaves its own
// behind.
struct GPUIdentificationTest : ::testing::Test {
    void SetUp() override { GPUIdentification::Reset(); }
    void TearDown() override { GPUIdentification::Reset(); }
};

// Similar names can land in different classes: a GTX 750 Ti gives 64 and a plain 750 gives 58,
// while an R9 390 gives 64 and its M390 variant 58. A name that matches nothing gives 0 for both
// code and vendor.
TEST_F(GPUIdentificationTest, DescriptionsClassify) {
    struct Case {
        const char* mDescription;
        int32_t mCode;
        int32_t mVendor;
    };
    const Case cases[] = {
        {"NVIDIA GeForce GTX 970M", 59, 2}, // the known-model table before the number rules
        {"NVIDIA GeForce GTX 750 Ti", 64, 2},
        {"NVIDIA GeForce GTX 750", 58, 2},
        {"NVIDIA GeForce GTX 745", 57, 2},
        {"NVIDIA GeForce GTX 1080", 64, 2},
        {"NVIDIA GeForce GTX 960M", 58, 2},
        {"NVIDIA GeForce GTX 950A", 58, 2},
        {"Intel(R) HD Graphics 630", 58, 5},
        {"Intel(R) HD Graphics 520", 57, 5},
        {"Intel HD Graphics 4000", 57, 5},
        {"Intel(R) UHD Graphics 620", 0, 0}, // word 2 is not "HD"
        {"AMD Radeon R9 390", 64, 1},
        {"AMD Radeon R9 M390", 58, 1},
        {"AMD Radeon R7 260", 57, 1},
        {"Mali-G71 MP8", 49, 3},
        {"PowerVR SGX 544MP2", 15, 4}, // the longer name first
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, 0},
        {"Three Word Name", 0, 0},
    };
    for (const Case& c : cases) {
        // Needed for the rows that expect 0, where a code left by the row before could otherwise
        // show through.
        GPUIdentification::Reset();
        EXPECT_EQ(c.mCode, GPUIdentification::ClassifyGPUByName(c.mDescription)) << c.mDescription;
        EXPECT_EQ(c.mCode, GPUIdentification::GetGPUCode()) << c.mDescription;
        EXPECT_EQ(c.mVendor, GPUIdentification::GetVendorCode()) << c.mDescription;
    }
}

// With an unrecognised name, memory decides first: 512 MiB gives 57 and 1536 MiB gives 58. 4 GiB
// reaches 64 only with feature level 11.1, and 58 without it. In the last row the name still sets
// the code, 42, but the vendor comes from the id, 2, not the 3 that a Mali name gives by itself.
TEST_F(GPUIdentificationTest, AdaptersFallBackToGenericClasses) {
    struct Case {
        const char* mName;
        uint32_t mVendorId;
        uint64_t mMemory;
        bool mbSoftware;
        bool mbLevel11_1;
        int32_t mCode;
        int32_t mVendor;
    };
    const Case cases[] = {
        {"Intel(R) UHD Graphics 620", 0x8086, 4ull << 30, false, true, 57, 5}, // Intel falls back to low
        {"Some GPU", 0x1234, 512ull << 20, false, true, 57, 0},                // under 1 GiB
        {"Some GPU", 0x1234, 1536ull << 20, false, true, 58, 0},               // under 2 GiB
        {"Some GPU", 0x1234, 4ull << 30, false, false, 58, 0},                 // below feature level 11.1
        {"Some GPU", 0x1234, 4ull << 30, false, true, 64, 0},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0x10005, 0, true, true, 57, 0}, // software
        {"Mali-T880", 0x10DE, 4ull << 30, false, true, 42, 2},               // the id's vendor stays
    };
    for (const Case& c : cases) {
        GPUIdentification::Reset();
        GFXAdapterDesc adapter;
        adapter.mName = c.mName;
        adapter.mVendorId = c.mVendorId;
        adapter.mDedicatedVideoMemory = c.mMemory;
        GPUIdentification::Identify(&adapter, c.mbSoftware, c.mbLevel11_1);
        EXPECT_EQ(c.mCode, GPUIdentification::GetGPUCode()) << c.mName;
        EXPECT_EQ(c.mVendor, GPUIdentification::GetVendorCode()) << c.mName;
    }
    GPUIdentification::Reset();
    // With no adapter at all, the result is the middle standard class, not 0.
    GPUIdentification::Identify(nullptr, false, true);
    EXPECT_EQ(58, GPUIdentification::GetGPUCode());
}

// Several codes share one name: 59 and 64 are both HighEndStandard. Code 0 and vendor 9, one past
// Apple's 8, give the unknown names instead of a null pointer.
TEST_F(GPUIdentificationTest, ClassAndVendorNames) {
    const std::pair<int32_t, const char*> classes[] = {
        {54, "UltraHighEndMobile"}, {46, "HighEndMobile"},   {40, "MediumMobile"},    {18, "LowEndMobile"},
        {1, "UltraLowEndMobile"},   {64, "HighEndStandard"}, {59, "HighEndStandard"}, {58, "MediumStandard"},
        {57, "LowEndStandard"},     {0, "Unknown"}};
    for (const auto& entry : classes) {
        EXPECT_STREQ(entry.second, GPUIdentification::GetClassName(entry.first)) << entry.first;
    }
    EXPECT_STREQ("NVIDIA", GPUIdentification::GetVendorName(2));
    EXPECT_STREQ("Apple", GPUIdentification::GetVendorName(8));
    EXPECT_STREQ("UnknownVendor", GPUIdentification::GetVendorName(9));
}

} // namespace
