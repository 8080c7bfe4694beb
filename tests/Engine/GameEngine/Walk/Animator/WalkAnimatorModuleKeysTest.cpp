// The walk animator's module file: its 70 keys in order with their defaults, found by hash, and
// the head-turn look-at set over the look-at module's defaults.
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include <unistd.h>

namespace walk_animator_module_keys_test {

using namespace WalkAnimatorModuleKeys;

// Checks the walk animator's default module both as built in memory and after a trip through a
// file on disk. Set-up caches a look-at module and then fills mSet, which the first two tests
// query by key. The last test leaves mSet aside: it exports through the agent module registry into
// a temporary folder, reads the bytes back and fills a separate set from them.
class WalkAnimatorModuleKeysTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        // The look-at module's defaults, which start-up registers first.
        auto* lookAt = new PropertySet();
        // The head-turn test expects this string to come through the nested set's parent link, so
        // it is set on the look-at module and nowhere else in this fixture.
        lookAt->SetKeyValue(Symbol("Target Agent Node"), String("LookHere"));
        CacheLoaded(Procedural_LookAt::kModuleFileName, lookAt);
        BuildModuleDefaults(mSet);
    }
    template <typename T>
    const T* Value(uint64_t hash) {
        // Takes the raw 64-bit hash, so keys can be looked up without spelling their names.
        return mSet.GetKeyValue<T>(Symbol(hash), false);
    }

    // gtest makes a new fixture object per test, so each test starts with a newly built set.
    PropertySet mSet;
};

TEST_F(WalkAnimatorModuleKeysTest, SeventyDistinctKeysEachWithItsDefault) {
    // A repeated key shrinks this set: one duplicate among the 70 would leave 69 hashes and fail
    // the size check after the loop.
    std::set<uint64_t> keys;
    for (int32_t i = 0; i < kKeyCount; ++i) {
        const Symbol key = GetKey(i);
        keys.insert(key.GetCRC());
        EXPECT_TRUE(mSet.ExistKey(key, false)) << i + 1;
    }
    EXPECT_EQ(keys.size(), static_cast<size_t>(kKeyCount));
    EXPECT_EQ(GetKey(5), Symbol("talking"));
    // An index just past the last key and a negative one both give the empty symbol.
    EXPECT_EQ(GetKey(kKeyCount), Symbol());
    EXPECT_EQ(GetKey(-1), Symbol());

    // A sample across the types, by table row.
    struct FloatRow {
        int32_t row;
        float value;
    };
    for (const FloatRow& r : {FloatRow{8, 0.1f}, FloatRow{16, 12.5f}, FloatRow{22, -1.0f}, FloatRow{30, 1e9f},
                              FloatRow{40, 1.0805025f}, FloatRow{41, 3.0805025f}, FloatRow{45, 700.0f},
                              FloatRow{60, 20.0f}, FloatRow{63, 0.1f}, FloatRow{69, 0.5f}}) {
        // Rows count from 1 and GetKey from 0, so row 41 asks for index 40 and expects 3.0805025.
        const float* value = Value<float>(GetKey(r.row - 1).GetCRC());
        ASSERT_NE(value, nullptr) << r.row;
        EXPECT_FLOAT_EQ(*value, r.value) << r.row;
    }
    ASSERT_NE(Value<bool>(0xab52d854360fd741ull), nullptr);
    EXPECT_TRUE(*Value<bool>(0xab52d854360fd741ull));
    EXPECT_FALSE(*Value<bool>(kSnapToWalkBoxes));
    EXPECT_EQ(*Value<int32_t>(0xaeba1ec03b7aa26full), 3);
    EXPECT_EQ(*Value<String>(kLookHereNode), String("LookHere"));
    EXPECT_EQ(*Value<Vector3>(kLookAtTargetPosition), Vector3(0.0f, 1.5f, 1.5f));
    const TRange<float>* range = Value<TRange<float>>(kIdleScaleRange);
    ASSERT_NE(range, nullptr);
    EXPECT_FLOAT_EQ(range->min, 0.85f);
    EXPECT_FLOAT_EQ(range->max, 1.15f);
    // These four checks only ask that a value of the given type is present; what it holds or
    // points to is not examined.
    EXPECT_NE(Value<AnimOrChore>(kTalk), nullptr);
    EXPECT_NE(Value<Handle<BlendGraphManager>>(kPathingGraph), nullptr);
    EXPECT_NE(Value<Handle<WalkBoxes>>(kWalkBoxes), nullptr);
    // The extra parentheses keep the comma in Map<String, String> from splitting the macro's
    // arguments.
    EXPECT_NE((Value<Map<String, String>>(kAgentRemap)), nullptr);
}

TEST_F(WalkAnimatorModuleKeysTest, HeadTurningLooksAtWithWideConstraintsOverTheLookAtModule) {
    PropertySet* lookAt = mSet.GetKeyValue<PropertySet>(Symbol(kHeadTurnLookAt), false);
    ASSERT_NE(lookAt, nullptr);
    EXPECT_TRUE(lookAt->IsMyParent(Handle<PropertySet>(Symbol(Procedural_LookAt::kModuleFileName)), false));
    // Passes true where the look-ups below pass false: this value sits on the parent, while the
    // others must be on the nested set itself.
    EXPECT_EQ(*lookAt->GetKeyValue<String>(Symbol("Target Agent Node"), true), String("LookHere"));
    EXPECT_FALSE(*lookAt->GetKeyValue<bool>(Symbol("Use Private Node"), false));
    EXPECT_FALSE(*lookAt->GetKeyValue<bool>(Symbol("Rotate Host Node"), false));
    EXPECT_EQ(*lookAt->GetKeyValue<float>(Symbol("Maximum Per Second Angle Increment"), false), 0.0f);
    const auto* constraints =
        lookAt->GetKeyValue<DCArray<Procedural_LookAt::Constraint>>(Symbol("Constraints"), false);
    ASSERT_NE(constraints, nullptr);
    // Asserted before indexing, so an empty array stops the test here.
    ASSERT_EQ(constraints->GetSize(), 1);
    const Procedural_LookAt::Constraint& wide = (*constraints)[0];
    EXPECT_EQ(wide.mMaxLeftRight, 170.0f);
    EXPECT_EQ(wide.mMinLeftRight, -170.0f);
    EXPECT_EQ(wide.mMaxUp, 80.0f);
    EXPECT_EQ(wide.mMinUp, -80.0f);
    EXPECT_EQ(wide.mLeftRightFixedOffsset, 0.0f);
    EXPECT_EQ(wide.mUpDownFixedOffsset, 0.0f);
}

// The module file as the agent-module defaults are exported and read back: all seventy keys.
TEST_F(WalkAnimatorModuleKeysTest, TheExportedModuleFileReadsBackWithEveryKey) {
    // The process id keeps test processes that run at the same time out of each other's folder;
    // removing a leftover first means no old file can pass for this export.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_walk_defaults_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<WalkDefaults>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        // Only an EXPECT, so the test goes on after a failure; a file that was not written is then
        // caught by the good() check.
        EXPECT_TRUE(AgentModuleRegistry::ExportDefaults(location));
    }
    std::vector<uint8_t> bytes;
    {
        std::ifstream file(folder / kModuleFileName, std::ios::binary);
        ASSERT_TRUE(file.good());
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The bytes are in memory and the file is closed by the end of the block above, so the folder
    // can go before parsing.
    std::filesystem::remove_all(folder);
    PropertySet defaults;
    Ptr<DataStream> stream = CreateBufferStream(Symbol(kModuleFileName), bytes.data(), bytes.size());
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr));
    ASSERT_EQ(
        PropertySet::MetaOp_Serialize(&defaults, GetMetaClassDescription<PropertySet>(), nullptr, &meta),
        MetaOpResult_Succeed);
    meta.Close();
    // The set started empty, so the keys counted here came from the file.
    EXPECT_EQ(defaults.GetNumKeys(false), 70);
    const float* runSpeed = defaults.GetKeyValue<float>(Symbol(0x72fcb8f954608329ull), false);
    ASSERT_NE(runSpeed, nullptr);
    EXPECT_FLOAT_EQ(*runSpeed, 3.0805025f);
}

} // namespace walk_animator_module_keys_test
