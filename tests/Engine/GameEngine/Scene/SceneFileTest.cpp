// The "scene" resource: a hand-made file of two agents and one referenced scene read and
// written back byte for byte, run-time entries dropped on reading, an agent named twice, and
// damaged files failing cleanly; the fuzz target's corpus replayed.
#include "SceneTestSupport.h"

#include "GameEngine/Scene/SceneFuzzCheck.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Support/FuzzCorpus.h"

#include <cstdlib>
#include <fstream>
#include <random>

namespace scene_file_test {

using namespace MetaSerializeTestSupport;
using scene_test::SceneFixture;

// An empty property set: version 2, no flags, a block with no parents and no key groups.
void PutEmptySet(ByteVector& bytes) {
    PutU32(bytes, 2);
    PutU32(bytes, 0);
    ByteVector content;
    PutU32(content, 0);
    PutU32(content, 0);
    PutBlock(bytes, content);
}

// One entry: the agent's name, then its scene properties.
void PutEntry(ByteVector& bytes, const char* name) {
    PutString(bytes, name);
    PutEmptySet(bytes);
}

// Section 1 of "room.scene": not hidden, its name (a block), the referenced scenes (a block:
// the count, then one handle to "hall.scene"), then the agent block: entryCount, then the
// entries named.
ByteVector RoomSection(int32_t entryCount, const std::vector<const char*>& names, bool hidden = false) {
    ByteVector section;
    section.push_back(hidden ? '1' : '0');
    ByteVector name;
    PutString(name, "room.scene");
    PutBlock(section, name);
    ByteVector references;
    PutU32(references, 1);
    // A handle: the resource name's hash, then the hash of its class.
    PutU64(references, Symbol("hall.scene").GetCRC());
    PutU64(references, GetMetaClassDescription<Scene>()->mHash);
    PutBlock(section, references);
    ByteVector agents;
    PutU32(agents, static_cast<uint32_t>(entryCount));
    for (const char* entry : names) {
        PutEntry(agents, entry);
    }
    PutBlock(section, agents);
    return section;
}

class SceneFileTest : public SceneFixture {
protected:
    // The engine's file of the scene the hand-made section describes.
    ByteVector EngineRoomFile() {
        Scene scene;
        scene.SetNameRaw(String("room.scene"));
        scene.mReferencedScenes.Push(HandleLock<Scene>(Handle<Scene>("hall.scene")));
        scene.AddAgent(String("chair"), Handle<PropertySet>());
        scene.AddAgent(String("lamp"), Handle<PropertySet>());
        for (Scene::AgentInfo& entry : scene.GetAgentList()) {
            entry.mAgentSceneProps.ClearKeys(false);
        }
        return SceneFuzz::WriteScene(scene);
    }
    // The engine file with section 1 replaced by the given bytes (its header and class table
    // and its other sections kept).
    ByteVector WithSection(const ByteVector& section) { return WithSection1(EngineRoomFile(), section); }
    static int32_t ReadInto(const ByteVector& file, Scene& scene) {
        const char* failure = nullptr;
        const int32_t result =
            SceneFuzz::ReadScene(SceneFuzz::StreamOf(file.data(), file.size()), scene, failure);
        EXPECT_EQ(failure, nullptr);
        return result;
    }
};

TEST_F(SceneFileTest, AHandMadeFileReadsAndWritesBackByteForByte) {
    const ByteVector section = RoomSection(2, {"chair", "lamp"});
    const ByteVector engine = EngineRoomFile();
    ASSERT_EQ(Section1(engine), section)
        << "engine: " << Hex(Section1(engine)) << "\nhand:   " << Hex(section);

    Scene scene;
    ASSERT_EQ(ReadInto(WithSection(section), scene), MetaOpResult_Succeed);
    EXPECT_EQ(scene.GetName(), String("room.scene"));
    EXPECT_FALSE(scene.IsHidden());
    EXPECT_EQ(scene.GetTimeScale(), 1.0f);
    EXPECT_FALSE(scene.IsActive());
    ASSERT_EQ(scene.mReferencedScenes.GetSize(), 1);
    EXPECT_EQ(*scene.mReferencedScenes[0].GetObjectName(), Symbol("hall.scene"));
    ASSERT_EQ(scene.GetAgentCount(), 2);
    EXPECT_NE(scene.FindAgentInfo(Symbol("CHAIR")), nullptr);
    EXPECT_NE(scene.FindAgentInfo(Symbol("lamp")), nullptr);
    EXPECT_EQ(SceneFuzz::WriteScene(scene), WithSection(section));
}

TEST_F(SceneFileTest, RunTimeEntriesAreDroppedOnReading) {
    Scene written;
    written.SetNameRaw(String("runtime.scene"));
    written.AddAgent(String("kept"), Handle<PropertySet>());
    written.CreateAgentInfo(String("added"), Handle<PropertySet>(), Vector3{}, Quaternion::Identity, true,
                            false, Map<String, String>());
    const ByteVector file = SceneFuzz::WriteScene(written);
    Scene read;
    ASSERT_EQ(ReadInto(file, read), MetaOpResult_Succeed);
    EXPECT_EQ(read.GetAgentCount(), 1);
    EXPECT_NE(read.FindAgentInfo(Symbol("kept")), nullptr);
    EXPECT_EQ(read.FindAgentInfo(Symbol("added")), nullptr);
    EXPECT_TRUE(SceneFuzz::EntriesAgree(read));
}

TEST_F(SceneFileTest, AnAgentNamedTwiceKeepsItsFirstEntry) {
    Scene scene;
    ASSERT_EQ(ReadInto(WithSection(RoomSection(3, {"chair", "lamp", "CHAIR"})), scene), MetaOpResult_Succeed);
    EXPECT_EQ(scene.GetAgentCount(), 2);
    EXPECT_EQ(scene.FindAgentInfo(Symbol("chair"))->mAgentName, String("chair"));
    EXPECT_TRUE(SceneFuzz::EntriesAgree(scene));
}

TEST_F(SceneFileTest, DamagedFilesFailCleanly) {
    const ByteVector good = RoomSection(2, {"chair", "lamp"});
    struct Case {
        const char* mName;
        ByteVector mSection;
    };
    ByteVector truncatedEntry = good;
    truncatedEntry.resize(truncatedEntry.size() - 6);
    ByteVector hugeName = RoomSection(1, {});
    PutU32(hugeName, 0x7FFFFFF0u); // an entry whose name claims more than the file holds
    const Case cases[] = {
        {"negative count", RoomSection(-1, {})},
        {"count beyond the bytes left", RoomSection(0x10000000, {"chair"})},
        {"fewer entries than counted", RoomSection(3, {"chair", "lamp"})},
        {"truncated entry", truncatedEntry},
        {"name longer than the file", hugeName},
        {"no agent block", ByteVector(good.begin(), good.begin() + 20)},
        {"empty section", ByteVector()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        auto scene = std::make_unique<Scene>();
        EXPECT_NE(ReadInto(WithSection(c.mSection), *scene), MetaOpResult_Succeed);
        EXPECT_TRUE(SceneFuzz::EntriesAgree(*scene));
        scene.reset(); // destroyable
    }
}

TEST_F(SceneFileTest, FuzzCorpus) {
    test::ReplayFuzzCorpus("Scene", SceneFuzzCheck);
}

TEST_F(SceneFileTest, MutatedFiles) {
    std::mt19937 random(26);
    const ByteVector file = WithSection(RoomSection(2, {"chair", "lamp"}));
    ASSERT_EQ(SceneFuzzCheck(file.data(), file.size()), nullptr);
    test::ReplayMutatedBytes(file, random, 300, SceneFuzzCheck);
}

// Writes the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(SceneFileTest, DISABLED_WriteCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/Scene/";
    const std::vector<std::pair<const char*, ByteVector>> files = {
        {"hand-room", WithSection(RoomSection(2, {"chair", "lamp"}))},
        {"hand-duplicate", WithSection(RoomSection(3, {"chair", "lamp", "chair"}))},
        {"hand-negative-count", WithSection(RoomSection(-1, {}))},
        {"hand-huge-count", WithSection(RoomSection(0x10000000, {"chair"}))},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace scene_file_test

namespace scene_types_test {

TEST(SceneTypesTest, TheSceneClassOwnsItsExtensionAndTheAgentItsName) {
    RegisterSceneTypes();
    MetaClassDescription* scene = MetaClassDescription::FindByExtension("scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene, GetMetaClassDescription<Scene>());
    EXPECT_EQ(scene->mHash, Symbol("Scene").GetCRC());
    EXPECT_EQ(GetMetaClassDescription<Agent>()->mHash, Symbol("Agent").GetCRC());
    EXPECT_NE(MetaClassDescription::GetOperationSpecialization(
                  GetMetaClassDescription<DCArray<HandleLock<Scene>>>(), MetaOperation_Serialize),
              nullptr);
}

} // namespace scene_types_test
