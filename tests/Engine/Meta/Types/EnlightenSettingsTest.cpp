// The global-illumination settings records: their two default files made by hand read to the
// defaults and write back byte for byte, damaged copies fail cleanly, the quality levels and
// sample counts by index and rate, and the object-state sums. The hand-made files are seeds of
// the property-set fuzz corpus.
#include "Engine/Meta/Stream/MetaStreamTestSupport.h"
#include "Engine/Meta/Types/EnlightenSettingsFiles.h"
#include "Meta/PropertySets/PropertySetFuzzCheck.h"
#include "Meta/Types/EnlightenSettingsDescriptions.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace enlighten_settings_test {

using namespace enlighten_files;

class EnlightenSettingsTest : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        PropertySetFuzz::RegisterValueTypes();
    }
    // The file read into set; the read's result.
    static int32_t ReadFile(const ByteVector& file, PropertySet& set) {
        const char* failure = nullptr;
        const int32_t result =
            PropertySetFuzz::ReadSet(PropertySetFuzz::StreamOf(file.data(), file.size()), set, failure);
        EXPECT_EQ(failure, nullptr);
        return result;
    }
    template <typename T>
    static const T* Value(PropertySet& set, uint64_t key) {
        return set.GetKeyValue<T>(Symbol(key));
    }
};

TEST_F(EnlightenSettingsTest, RecordsAreRegisteredUnderTheirNestedNames) {
    const struct {
        MetaClassDescription* mpType;
        const char* mName;
    } names[] = {
        {Type<EnlightenPrimitiveSettings>(), kPrimitiveName},
        {Type<EnlightenBuildSettings>(), kBuildName},
        {Type<EnlightenSettings>(), kSettingsName},
        {Type<EnlightenQualityLevels>(), "EnlightenModule::EnlightenSettings::QualityLevels"},
        {Type<EnlightenQuality>(), "EnlightenModule::EnlightenSettings::Quality"},
        {Type<EnlightenQualitySystem>(), "EnlightenModule::EnlightenSettings::Quality::System"},
        {Type<EnlightenQualityProbe>(), "EnlightenModule::EnlightenSettings::Quality::Probe"},
        {Type<EnlightenAutoProbePlacement>(), "EnlightenModule::EnlightenSettings::AutoProbePlacement"},
        {Type<EnlightenAutoLightMode>(), "EnlightenModule::EnlightenSettings::AutoLightMode"},
        {Type<EnlightenAutoQualityLevels>(), "EnlightenModule::EnlightenSettings::AutoQualityLevels"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(n.mpType->mHash, ClassHash(n.mName)) << n.mName;
    }
}

TEST_F(EnlightenSettingsTest, TheModuleFileReadsToTheDefaultsAndWritesBack) {
    const ByteVector file = ModuleFile();
    PropertySet set;
    ASSERT_EQ(ReadFile(file, set), MetaOpResult_Succeed);
    const auto* settings = Value<EnlightenPrimitiveSettings>(set, kPrimitiveKey);
    ASSERT_NE(settings, nullptr);
    EXPECT_STREQ(settings->mSystemId.c_str(), "Default");
    EXPECT_EQ(settings->mEnlightenLightingMode.mVal, 4);
    EXPECT_EQ(settings->mEnlightenUpdateMethod.mVal, 2);
    EXPECT_EQ(settings->mEnlightenQuality.mVal, 5);
    const ByteVector written = PropertySetFuzz::WriteSet(set);
    EXPECT_EQ(written, file) << "written " << Hex(written) << "\nby hand " << Hex(file);
}

TEST_F(EnlightenSettingsTest, TheToolFileReadsToTheDefaultsAndWritesBack) {
    const ByteVector file = ToolFile();
    PropertySet set;
    ASSERT_EQ(ReadFile(file, set), MetaOpResult_Succeed);
    const auto* build = Value<EnlightenBuildSettings>(set, kBuildKey);
    const auto* gi = Value<EnlightenSettings>(set, kSettingsKey);
    ASSERT_NE(build, nullptr);
    ASSERT_NE(gi, nullptr);

    EXPECT_TRUE(build->mIncludeDebugDataSteps);
    EXPECT_FALSE(build->mIncludeConsoleTargets);
    EXPECT_EQ(build->mAgentUsage.mVal, 2);
    EXPECT_FALSE(build->mDebugTool);
    EXPECT_EQ(build->mDistributedBuildSystem.mVal, 1);
    EXPECT_TRUE(build->mIncludeSampleFrameworkSteps);
    EXPECT_EQ(build->mMaxHeapSize, 0);
    EXPECT_TRUE(build->mBuildPrecomputeLoader);
    EXPECT_EQ(build->mSceneOptimisationMode.mVal, 0);
    EXPECT_EQ(build->mDesiredSystemSize, 20);
    EXPECT_EQ(build->mSystemGenerationVoxelSize, 20);
    EXPECT_EQ(build->mSystemDependenciesMaxDistance, 4);

    const struct {
        const EnlightenQuality& mQuality;
        float mOutputPixelSize, mClusterSize;
        int32_t mSamples, mSystemBudget, mProbeBudget;
    } levels[] = {
        {gi->mQualityLevels.mBackground, 100.0f, 200.0f, 16, 32, 32},
        {gi->mQualityLevels.mLow, 20.0f, 40.0f, 16, 48, 48},
        {gi->mQualityLevels.mMedium, 4.0f, 8.0f, 16, 64, 64},
        {gi->mQualityLevels.mHigh, 2.0f, 4.0f, 32, 128, 128},
    };
    for (const auto& l : levels) {
        EXPECT_EQ(l.mQuality.mSystem.mOutputPixelSize, l.mOutputPixelSize);
        EXPECT_EQ(l.mQuality.mSystem.mClusterSize, l.mClusterSize);
        EXPECT_EQ(l.mQuality.mSystem.mSamplesPerCluster, l.mSamples);
        EXPECT_EQ(l.mQuality.mSystem.mRadiosityBudget, l.mSystemBudget);
        EXPECT_EQ(l.mQuality.mProbe.mRadiosityBudget, l.mProbeBudget);
    }
    EXPECT_EQ(gi->mCubemapBudget, 8);
    EXPECT_EQ(gi->mCubemapEnvironmentResolution, 2);
    EXPECT_EQ(gi->mEnlightenLightmapDisplayQuality.mVal, 2);
    EXPECT_EQ(gi->mAdaptiveProbeGridSpacing, 2);
    EXPECT_EQ(gi->mAdaptiveProbeErrorThreshold, 0.25f);
    EXPECT_FALSE(gi->mDisableAutoUVSimplification);
    EXPECT_TRUE(gi->mAutomaticProbePlacement.mLightProbes);
    EXPECT_FALSE(gi->mAutomaticProbePlacement.mStaticMeshes);
    EXPECT_TRUE(gi->mAutomaticProbePlacement.mWalkBoxes);
    EXPECT_EQ(gi->mAutoLightMode.mStatic.mVal, 0);
    EXPECT_EQ(gi->mAutoLightMode.mDeformable.mVal, 2);
    EXPECT_EQ(gi->mAutoLightMode.mDynamic.mVal, 2);
    EXPECT_EQ(gi->mAutoQualityLevels.mMatte.mVal, 4);
    EXPECT_EQ(gi->mAutoQualityLevels.mOther.mVal, 4);
    EXPECT_EQ(gi->mAutoQualityLevels.mAutoOutputPixels, 10.0f);
    EXPECT_EQ(gi->mRadiositySampleRate.mVal, 2);
    EXPECT_FALSE(gi->mExcludeEnvironmentInPrimaryBounce);

    const ByteVector written = PropertySetFuzz::WriteSet(set);
    EXPECT_EQ(written, file) << "written " << Hex(written) << "\nby hand " << Hex(file);
}

// Damage to a section-1 byte of the hand-made files: a cut anywhere, a block claiming more than
// the file holds, a class the table does not list, a layout the reader does not know. Each read
// fails without running past its section; the fuzz check's rewrite holds for whatever reads,
// as it does for randomly damaged copies.
TEST_F(EnlightenSettingsTest, DamagedCopiesFailCleanly) {
    for (const ByteVector& file : {ModuleFile(), ToolFile()}) {
        const ByteVector body = Section1(file);
        for (size_t kept = 0; kept < body.size(); kept += 3) {
            const ByteVector shorter = WithSection1(file, ByteVector(body.begin(), body.begin() + kept));
            PropertySet set;
            EXPECT_NE(ReadFile(shorter, set), MetaOpResult_Succeed) << "cut after " << kept;
            EXPECT_EQ(PropertySetFuzzCheck(shorter.data(), shorter.size()), nullptr) << kept;
        }
        // The first value's class (after the two members, the block's size, the parent and the
        // group counts) replaced by one no table lists.
        ByteVector unknown = body;
        for (size_t i = 0; i < 8; ++i) {
            unknown[20 + i] = static_cast<uint8_t>(0xA5 + i);
        }
        // The set's block claiming a million bytes more than there are.
        ByteVector longBlock = body;
        const uint32_t claimed = 1000000;
        std::memcpy(longBlock.data() + 8, &claimed, 4);
        for (const ByteVector& damaged : {unknown, longBlock}) {
            const ByteVector bad = WithSection1(file, damaged);
            PropertySet set;
            EXPECT_NE(ReadFile(bad, set), MetaOpResult_Succeed);
            EXPECT_EQ(PropertySetFuzzCheck(bad.data(), bad.size()), nullptr);
        }
        // Random damage: whatever reads writes back stably, and nothing runs past its section.
        std::mt19937 random(29);
        test::ReplayMutatedBytes(file, random, 200, PropertySetFuzzCheck);
        // A layout CRC in the table that no description has: the class reads as unknown.
        ByteVector stale = file;
        stale[20 + 12 * 3 + 8] ^= 0xFF; // the first value class's CRC
        PropertySet set;
        EXPECT_NE(ReadFile(stale, set), MetaOpResult_Succeed);
    }
}

TEST_F(EnlightenSettingsTest, LevelsSampleCountsAndSums) {
    const EnlightenSettings settings;
    const struct {
        int32_t mIndex;
        const EnlightenQuality* mpLevel;
    } levels[] = {
        {0, &settings.mQualityLevels.mBackground}, {1, &settings.mQualityLevels.mLow},
        {2, &settings.mQualityLevels.mMedium},     {3, &settings.mQualityLevels.mHigh},
        {4, &settings.mQualityLevels.mHigh},       {-1, &settings.mQualityLevels.mHigh},
    };
    for (const auto& l : levels) {
        EXPECT_EQ(&settings.mQualityLevels.Get(l.mIndex), l.mpLevel) << l.mIndex;
    }
    const struct {
        int32_t mRate;
        int32_t mRadiosity;
        int32_t mProbe;
    } rates[] = {{0, 2048, 4}, {1, 8192, 4}, {2, 32768, 16}, {3, 131072, 64}, {7, 8192, 4}, {-1, 8192, 4}};
    for (const auto& r : rates) {
        EnlightenSettings s;
        s.mRadiositySampleRate.mVal = r.mRate;
        EXPECT_EQ(s.GetRadiositySampleCount(), r.mRadiosity) << r.mRate;
        EXPECT_EQ(s.GetProbeSampleCount(), r.mProbe) << r.mRate;
    }
    // Sums: floats at 10000 per unit, truncated towards zero; integers with their sign.
    EnlightenQualitySystem system;
    system.mOutputPixelSize = 1.23456f; // 12345
    system.mClusterSize = -0.00019f;    // -1
    system.mSamplesPerCluster = -7;
    system.mRadiosityBudget = 100;
    EXPECT_EQ(static_cast<int64_t>(system.ObjectStateSum()), 12345 - 1 - 7 + 100);
    // The background level: 1000000 + 2000000 + 16 + 32 + 32; low 200000 + 400000 + 16 + 48 +
    // 48; medium 40000 + 80000 + 16 + 64 + 64; high 20000 + 40000 + 32 + 128 + 128.
    EXPECT_EQ(settings.mQualityLevels.ObjectStateSum(), 3000080u + 600112u + 120144u + 60288u);
    EXPECT_EQ(EnlightenQuality().ObjectStateSum(), 0u);
}

// Writes the hand-made files into the property-set corpus when ENGINE_WRITE_FUZZ_CORPUS is set
// (run with --gtest_also_run_disabled_tests).
TEST_F(EnlightenSettingsTest, DISABLED_WriteCorpusSeeds) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/PropertySet/";
    const std::vector<std::pair<const char*, ByteVector>> files = {
        {"hand-enlighten-module", ModuleFile()},
        {"hand-enlighten-tool", ToolFile()},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace enlighten_settings_test
