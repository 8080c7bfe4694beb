// The preload package files: hand-made scene and dialog packages read with the values written
// down and written back byte for byte, damaged files refused cleanly, the packages as cached
// resources (named and bound to their cache record when loaded through a handle), and the fuzz
// corpus replayed through the fuzz target's checks.
#include "PreloadHandMadeFiles.h"
#include "PreloadTestSupport.h"

#include "Resources/System/PreloadPackageFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace preload_file_test {

using namespace preload_files;
using PreloadPackage::RuntimeDataDialog;
using PreloadPackage::RuntimeDataScene;

template <class T>
int32_t ReadFile(const std::vector<uint8_t>& file, T& package) {
    // Two outcomes are kept apart here. The returned result says whether the bytes were accepted,
    // while failure reports a broken expectation of the reading helper itself. A damaged file must
    // give a bad result with failure still null, so the same function serves the good files and
    // the damaged ones.
    const char* failure = nullptr;
    const int32_t result = PreloadPackageFuzz::ReadPackage(
        serialized_object_fuzz::StreamOf(file.data(), file.size()), package, failure);
    // A gtest ASSERT returns from a void function only, so this has to be an EXPECT in a function
    // that returns the result.
    EXPECT_EQ(failure, nullptr);
    return result;
}

class PreloadPackageFileTest : public ::testing::Test {
protected:
    // Runs before each test body, so the classes are registered by the time SceneFile or
    // DialogFile asks for their descriptions.
    void SetUp() override { PreloadPackage::RegisterTypes(); }
};

TEST_F(PreloadPackageFileTest, AHandMadeScenePackageReadsAndWritesBackByteForByte) {
    const std::vector<uint8_t> file = SceneFile();
    RuntimeDataScene package;
    ASSERT_EQ(ReadFile(file, package), MetaOpResult_Succeed);
    // The loop below indexes three elements, so a wrong size has to stop the test here.
    ASSERT_EQ(package.mResources.GetSize(), 3);
    struct Expected {
        const char* mName;
        uint64_t mClass;
        uint32_t mQualities;
        bool mVisible;
        const char* mPrefix;
    };
    // Mask 4 is 1 << 2, quality level 2 alone, and 0x1F sets the bits of levels 0 to 4. The class
    // nobody registers must still come back with its exact hash, or the file could not be written
    // back unchanged.
    const Expected expected[] = {
        {"forest_sky.d3dtx", Symbol("K4Texture").GetCRC(), 0, false, "env/"},
        {"forest_tree.d3dmesh", Symbol("D3DMesh").GetCRC(), 4, true, ""},
        {"forest_odd.unknown", kUnknownClass, 0x1F, true, "misc/"},
    };
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].mName);
        const PreloadPackage::ResourceKey& key = package.mResources[i];
        EXPECT_EQ(key.mResourceName, Symbol(expected[i].mName));
        EXPECT_EQ(key.mMetaClassDescriptionCrc, expected[i].mClass);
        EXPECT_EQ(key.mRenderQualities.mWords[0], expected[i].mQualities);
        EXPECT_EQ(key.mVisible, expected[i].mVisible);
        EXPECT_STREQ(key.mPrefix.c_str(), expected[i].mPrefix);
    }
    // Compares whole files, so the version table, the block sizes and the symbol section must be
    // reproduced too, not just the key values checked above.
    EXPECT_EQ(PreloadPackageFuzz::WritePackage(package), file);
}

TEST_F(PreloadPackageFileTest, AHandMadeDialogPackageReadsAndWritesBackByteForByte) {
    const std::vector<uint8_t> file = DialogFile();
    RuntimeDataDialog package;
    ASSERT_EQ(ReadFile(file, package), MetaOpResult_Succeed);
    ASSERT_EQ(package.mDialogResourceVectors.GetSize(), 2);
    const PreloadDlgObjIdAndResourceVector* hello = package.FindVector(DlgObjID(kHelloNode));
    ASSERT_NE(hello, nullptr);
    ASSERT_EQ(hello->mVector.GetSize(), 2);
    EXPECT_EQ(hello->mVector[0].mResourceKey.mResourceName, Symbol("hello.wav"));
    EXPECT_EQ(hello->mVector[0].mResourceKey.mMetaClassDescriptionCrc, Symbol("SoundData").GetCRC());
    EXPECT_EQ(hello->mVector[0].mResourceSeenTimes.mfEarliest, 0.5f);
    EXPECT_EQ(hello->mVector[0].mResourceSeenTimes.mfLatest, 2.0f);
    EXPECT_TRUE(hello->mVector[0].mResourceSeenTimes.mAdditionalScenes.empty());
    const PreloadResourceSeenTimes& wave = hello->mVector[1].mResourceSeenTimes;
    EXPECT_EQ(hello->mVector[1].mResourceKey.mResourceName, Symbol("wave.anm"));
    EXPECT_EQ(wave.mfEarliest, 3.0f);
    EXPECT_EQ(wave.mfLatest, 8.0f);
    // Size and membership are checked instead of positions, because the set is ordered by name
    // hash and not by the spelling of the names.
    EXPECT_EQ(wave.mAdditionalScenes.size(), 2u);
    EXPECT_TRUE(wave.mAdditionalScenes.contains(Symbol("cave.scene")));
    EXPECT_TRUE(wave.mAdditionalScenes.contains(Symbol("forest.scene")));
    const PreloadDlgObjIdAndResourceVector* bye = package.FindVector(DlgObjID(kByeNode));
    ASSERT_NE(bye, nullptr);
    ASSERT_EQ(bye->mVector.GetSize(), 1);
    EXPECT_EQ(bye->mVector[0].mResourceKey.mResourceName, Symbol("bye.wav"));
    ASSERT_EQ(package.mStartNodeOffsets.GetSize(), 1);
    const PreloadDlgObjIdAndStartNodeOffset* offset = package.FindStartNodeOffset(DlgObjID(kOffsetNode));
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->mOffset.mStartNodeChain, DlgObjID(kHelloNode));
    EXPECT_EQ(offset->mOffset.fStartTimeSeconds, 12.5f);
    EXPECT_EQ(offset->mOffset.mfMinDurationToPreload, 4.0f);
    // Offsets are found by the node that starts, not by the node whose timeline it joins. 0x1111
    // is only the target of 0x3333's offset, so it has none of its own.
    EXPECT_EQ(package.FindStartNodeOffset(DlgObjID(kHelloNode)), nullptr);
    EXPECT_EQ(PreloadPackageFuzz::WritePackage(package), file);
}

// Each damaged file is refused with a reason, and reading it holds no more than what it held.
TEST_F(PreloadPackageFileTest, DamagedPackagesFailCleanly) {
    // mScene picks the builder and the type to read into. The damage values follow the field order
    // of Damage: key count, cut in the third key, resource count, scene count.
    struct Case {
        const char* mWhat;
        bool mScene;
        Damage mDamage;
    };
    // Counts are inflated while the real elements stay as they are, so the claim runs past the
    // data. The cuts are made after the block is closed, so its recorded size still covers the
    // missing bytes. A cut at 11 leaves the third key its 8-byte name hash and 3 bytes of the
    // class hash.
    const Case cases[] = {
        {"a key count past the bytes", true, {1000000, 0, 0, 0}},
        {"a key count of every int", true, {0x7FFFFFFF, 0, 0, 0}},
        {"a truncated key", true, {0, 11, 0, 0}},
        {"a key cut in its prefix", true, {0, 30, 0, 0}},
        {"a node's resources past the bytes", false, {0, 0, 5000000, 0}},
        {"a resource's scenes past the bytes", false, {0, 0, 0, 90000}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mWhat);
        const std::vector<uint8_t> file = test.mScene ? SceneFile(test.mDamage) : DialogFile(test.mDamage);
        // Opened before the read so that a reason given while reading is still available for the
        // line printed below.
        LoadRefusalScope refusal;
        int32_t result = MetaOpResult_Succeed;
        if (test.mScene) {
            RuntimeDataScene package;
            result = ReadFile(file, package);
            // The file really holds three keys. A capacity above that would mean memory was
            // reserved from the claimed count, such as 1000000, before the bytes were there to
            // back it.
            EXPECT_LE(package.mResources.GetCapacity(), 3);
        } else {
            RuntimeDataDialog package;
            result = ReadFile(file, package);
            // Looks at whatever vectors exist when the read stops. The real ones hold two
            // resources or one, so a limit of 4 leaves a little room for growth but none for a
            // claim of 5000000.
            for (const PreloadDlgObjIdAndResourceVector& vector : package.mDialogResourceVectors) {
                EXPECT_LE(vector.mVector.GetCapacity(), 4);
            }
        }
        EXPECT_NE(result, MetaOpResult_Succeed);
        std::printf("%s: %s\n", test.mWhat, refusal.GetReasonOr("(no reason)"));
        // The same bytes go through the fuzz target's check as well, where a cleanly refused file
        // must count as a pass, shown by a null return.
        EXPECT_EQ(PreloadPackageFuzzCheck(file.data(), file.size()), nullptr);
    }
}

// Through a handle the package takes its resource's name and knows its cache record.
class PreloadPackageResourceTest : public preload_test::PreloadFixture {};

TEST_F(PreloadPackageResourceTest, ALoadedPackageIsNamedAndBoundToItsCacheRecord) {
    // Both files must be in the location before the handles are asked for their objects, since the
    // load reads them from there.
    Location().Put("forest.scene.preloadpackagerts", SceneFile());
    Location().Put("intro.dlog.preloadpackagertd", DialogFile());
    Handle<RuntimeDataScene> scene = PreloadPackage::GetSceneHandle(Symbol("forest.scene.preloadpackagerts"));
    RuntimeDataScene* sceneObject = scene.GetObject();
    ASSERT_NE(sceneObject, nullptr);
    EXPECT_EQ(sceneObject->GetNameSymbol(), Symbol("forest.scene.preloadpackagerts"));
    EXPECT_EQ(sceneObject->GetCacheRecord(), scene.GetHandleObjectInfo());
    EXPECT_EQ(sceneObject->mResources.GetSize(), 3);
    Handle<RuntimeDataDialog> dialog =
        PreloadPackage::GetDialogHandle(Symbol("intro.dlog.preloadpackagertd"));
    RuntimeDataDialog* dialogObject = dialog.GetObject();
    ASSERT_NE(dialogObject, nullptr);
    EXPECT_EQ(dialogObject->GetNameSymbol(), Symbol("intro.dlog.preloadpackagertd"));
    // A named package answers with its name.
    String name("renamed");
    // Renames through the generic meta operation, not through a typed call. Only the name may
    // change: the checks after it expect the same cache record as before.
    EXPECT_EQ(Meta::PerformOperation(dialogObject, GetMetaClassDescription<RuntimeDataDialog>(), nullptr,
                                     MetaOperation_SetObjectName, &name),
              MetaOpResult_Succeed);
    EXPECT_EQ(dialogObject->GetNameSymbol(), Symbol("renamed"));
    EXPECT_EQ(dialogObject->GetCacheRecord(), dialog.GetHandleObjectInfo());
    EXPECT_EQ(MetaClassDescription::FindByExtension("preloadpackagerts"),
              GetMetaClassDescription<RuntimeDataScene>());
    EXPECT_EQ(MetaClassDescription::FindByExtension("preloadpackagertd"),
              GetMetaClassDescription<RuntimeDataDialog>());
}

TEST(PreloadPackageFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("PreloadPackage", PreloadPackageFuzzCheck);
}

TEST(PreloadPackageFuzzReplay, MutatedFiles) {
    test::ReplayMutatedFuzzCorpus("PreloadPackage", 0x5EED, 400, PreloadPackageFuzzCheck);
}

// Writes the hand-made files into the corpus folder (run by hand after the layouts change).
TEST(PreloadPackageFuzzReplay, DISABLED_WriteCorpus) {
    // These tests use plain TEST without the fixture, so nothing has registered the types yet, and
    // the builders below need their descriptions.
    PreloadPackage::RegisterTypes();
    const std::string folder = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/PreloadPackage/";
    // Binary mode keeps the bytes from being translated as text on Windows, and trunc replaces an
    // older, longer file completely.
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("hand-scene", SceneFile());
    write("hand-dialog", DialogFile());
    // The same damage as two rows of the damaged-file table, so the corpus also starts from files
    // that are refused.
    write("hand-scene-truncated-key", SceneFile({0, 11, 0, 0}));
    write("hand-dialog-scenes-past-end", DialogFile({0, 0, 0, 90000}));
}

} // namespace preload_file_test
