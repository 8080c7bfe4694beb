// The "scene" resource: files made by hand from the stored form (the one-agent scene, the
// four-agent hall opened through the resource loader, a room of plain entries and a referenced
// scene) read and written back byte for byte, every agent record found by its name; the record's
// layout in the version table and an older layout of it read through its layout file; run-time
// entries dropped on reading, an agent named twice, and damaged files failing cleanly; the fuzz
// target's corpus replayed.
#include "HandMadeSceneFixtures.h"
#include "SceneTestSupport.h"

#include "GameEngine/Scene/SceneFuzzCheck.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Support/FuzzCorpus.h"

#include <cstdlib>
#include <fstream>
#include <random>

namespace scene_file_test {

using namespace MetaSerializeTestSupport;
using scene_test::SceneFixture;

ByteVector BytesOf(const uint8_t* data, size_t size) {
    return ByteVector(data, data + size);
}

// An empty property set: version 2, no flags, a block with no parents and no key groups.
void PutEmptySet(ByteVector& bytes) {
    PutU32(bytes, 2);
    PutU32(bytes, 0);
    ByteVector content;
    PutU32(content, 0);
    PutU32(content, 0);
    PutBlock(bytes, content);
}

// One agent record: its name in a block, then its scene properties in a block.
void PutEntry(ByteVector& bytes, const char* name) {
    ByteVector nameBlock;
    PutString(nameBlock, name);
    PutBlock(bytes, nameBlock);
    ByteVector set;
    PutEmptySet(set);
    PutBlock(bytes, set);
}

// A hand-made "room.scene": section 1 is the flag, the name (a block), the referenced scenes (a
// block: the count, then one locked handle to "hall.scene": the name's hash and the class's
// hash), then the agent block (entryCount, then the records named). The version table lists the
// classes a writer meets, in that order: the scene, the Symbol of the handle, and with agent
// records the record, its property set and the set's flags. Section 2 holds the handle name's
// empty text entry.
struct RoomFile {
    ByteVector mBeforeAgents; // section 1 up to the agent block
    ByteVector mAgents;       // the agent block's content
    bool mbEntries = true;

    ByteVector Section() const {
        ByteVector section = mBeforeAgents;
        PutBlock(section, mAgents);
        return section;
    }
    ByteVector File(const ByteVector& section) const {
        using namespace hand_made_scene;
        std::vector<ClassEntry> classes = {{kSceneKey, kSceneVersion}, {kSymbolKey, kSymbolVersion}};
        if (mbEntries) {
            classes.push_back({kSceneAgentInfoKey, kSceneAgentInfoVersion});
            classes.push_back({kPropertySetKey, kPropertySetVersion});
            classes.push_back({kFlagsKey, kFlagsVersion});
        }
        return MakeFile(classes, section, ByteVector(4, 0));
    }
    ByteVector File() const { return File(Section()); }
};

RoomFile Room(int32_t entryCount, const std::vector<const char*>& names, bool hidden = false) {
    RoomFile room;
    room.mBeforeAgents.push_back(hidden ? '1' : '0');
    ByteVector name;
    PutString(name, "room.scene");
    PutBlock(room.mBeforeAgents, name);
    ByteVector references;
    PutU32(references, 1);
    PutU64(references, Symbol("hall.scene").GetCRC());
    PutU64(references, hand_made_scene::kSceneKey);
    PutBlock(room.mBeforeAgents, references);
    PutU32(room.mAgents, static_cast<uint32_t>(entryCount));
    for (const char* entry : names) {
        PutEntry(room.mAgents, entry);
    }
    room.mbEntries = !names.empty();
    return room;
}

int32_t ReadInto(const ByteVector& file, Scene& scene) {
    const char* failure = nullptr;
    const int32_t result =
        SceneFuzz::ReadScene(SceneFuzz::StreamOf(file.data(), file.size()), scene, failure);
    EXPECT_EQ(failure, nullptr);
    return result;
}

// The value of a key in an entry's own scene properties (null when absent or of another type).
template <typename T>
const T* EntryValue(Scene& scene, const char* agent, const Symbol& key) {
    Scene::AgentInfo* entry = scene.FindAgentInfo(Symbol(agent));
    return entry != nullptr ? entry->mAgentSceneProps.GetKeyValue<T>(key, false) : nullptr;
}

// Locations made by a test outlive the cache, whose records point at them.
class SceneFileTest : public SceneFixture {
protected:
    void TearDown() override {
        SceneFixture::TearDown();
        mLocations.clear();
    }
    handle_test::MemoryLocation& MakeLocation(const char* name) {
        mLocations.push_back(std::make_unique<handle_test::MemoryLocation>(name));
        return *mLocations.back();
    }

    std::vector<std::unique_ptr<handle_test::MemoryLocation>> mLocations;
};

// The version table entries of the hand-made files are the classes' current layouts: the
// record stores its name and its properties, each in a block, and never its agent pointer.
TEST_F(SceneFileTest, TheStoredClassesAreAtTheirHandComputedLayouts) {
    RegisterSceneTypes();
    GetMetaClassDescription<LocationInfo>();
    using namespace hand_made_scene;
    struct Row {
        MetaClassDescription* mpType;
        uint64_t mKey;
        uint32_t mVersion;
    };
    const Row rows[] = {
        {GetMetaClassDescription<Scene>(), kSceneKey, kSceneVersion},
        {GetMetaClassDescription<Scene::AgentInfo>(), kSceneAgentInfoKey, kSceneAgentInfoVersion},
        {GetMetaClassDescription<PropertySet>(), kPropertySetKey, kPropertySetVersion},
        {GetMetaClassDescription<Flags>(), kFlagsKey, kFlagsVersion},
        {GetMetaClassDescription<Symbol>(), kSymbolKey, kSymbolVersion},
        {GetMetaClassDescription<LocationInfo>(), kLocationInfoKey, kLocationInfoVersion},
        {GetMetaClassDescription<Transform>(), kTransformKey, kTransformVersion},
        {GetMetaClassDescription<Color>(), kColorKey, kColorVersion},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpType->mpTypeName);
        EXPECT_EQ(row.mpType->mHash, row.mKey);
        EXPECT_EQ(MetaClassDescription::GetSerializedVersionInfo(row.mpType)->mVersionCrc, row.mVersion);
    }
    // The registered record: found by its name's hash, its layout the two blocked members.
    MetaClassDescription* record = GetMetaClassDescription<Scene::AgentInfo>();
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol("Scene::AgentInfo").GetCRC()), record);
    const SerializedVersionInfo* layout = MetaClassDescription::GetSerializedVersionInfo(record);
    EXPECT_TRUE(layout->mbBlocked);
    ASSERT_EQ(layout->mMembers.size(), 2u);
    EXPECT_EQ(layout->mMembers[0].mName, String("mAgentName"));
    EXPECT_EQ(layout->mMembers[0].mTypeName, String("String"));
    EXPECT_TRUE(layout->mMembers[0].mbBlocked);
    EXPECT_EQ(layout->mMembers[1].mName, String("mAgentSceneProps"));
    EXPECT_EQ(layout->mMembers[1].mTypeName, String("PropertySet"));
    EXPECT_TRUE(layout->mMembers[1].mbBlocked);
}

TEST_F(SceneFileTest, TheOneAgentSceneReadsItsAgentAndWritesBackAsIs) {
    const ByteVector file = BytesOf(hand_made_scene::kOneAgentScene, sizeof(hand_made_scene::kOneAgentScene));
    ASSERT_EQ(file.size(), 127u);
    Scene scene;
    ASSERT_EQ(ReadInto(file, scene), MetaOpResult_Succeed);
    EXPECT_EQ(scene.GetName(), String("A"));
    ASSERT_EQ(scene.GetAgentCount(), 1);
    Scene::AgentInfo* entry = scene.FindAgentInfo(Symbol("A"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mAgentName, String("A"));
    EXPECT_EQ(entry->mNameKey, Symbol("a"));
    EXPECT_EQ(entry->mAgentSceneProps.GetNumKeys(false), 0);
    const ByteVector written = SceneFuzz::WriteScene(scene);
    EXPECT_EQ(written, file) << "engine: " << Hex(written) << "\nhand:   " << Hex(file);
}

// The scene's object state reaches its agent entries through the agent-list member (never
// stored, so the stored bytes stay those of the hand-made file): renaming the one agent entry
// changes the scene's state, and the same scene read twice has the same state.
TEST_F(SceneFileTest, TheSceneStateCoversItsAgentEntries) {
    const ByteVector file = BytesOf(hand_made_scene::kOneAgentScene, sizeof(hand_made_scene::kOneAgentScene));
    auto stateOf = [](Scene& scene) {
        MetaObjectStateChecksum state = 0;
        EXPECT_EQ(Meta::PerformOperation(&scene, GetMetaClassDescription<Scene>(), nullptr,
                                         MetaOperation_ObjectState, &state),
                  MetaOpResult_Succeed);
        return state;
    };
    Scene first;
    Scene second;
    ASSERT_EQ(ReadInto(file, first), MetaOpResult_Succeed);
    ASSERT_EQ(ReadInto(file, second), MetaOpResult_Succeed);
    EXPECT_EQ(stateOf(first), stateOf(second));
    second.FindAgentInfo(Symbol("A"))->mAgentName = String("B");
    EXPECT_NE(stateOf(first), stateOf(second));
    EXPECT_EQ(SceneFuzz::WriteScene(first), file);
}

// The four-agent hall put in a location and loaded through its handle, as a game opens it: every
// agent is found by its name with the values stored for it, and the loaded scene writes back
// the same bytes.
TEST_F(SceneFileTest, TheHallOpensThroughTheLoaderWithEveryAgentAsStored) {
    // The hall's "table" keeps a start location: its class comes with the value types that
    // start-up registers beside the scene's own.
    RegisterSceneTypes();
    RegisterValueTypeDescriptions();
    const ByteVector file = BytesOf(hand_made_scene::kHallScene, sizeof(hand_made_scene::kHallScene));
    handle_test::MemoryLocation& location = MakeLocation("<SceneFileTest>/");
    location.Put("hall.scene", file);
    Handle<Scene> handle("hall.scene");
    Scene* scene = handle.GetObject();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetName(), String("hall.scene"));
    EXPECT_FALSE(scene->IsHidden());
    EXPECT_EQ(scene->mReferencedScenes.GetSize(), 0);
    ASSERT_EQ(scene->GetAgentCount(), 4);
    std::vector<std::string> order;
    for (Scene::AgentInfo& entry : scene->GetAgentList()) {
        order.emplace_back(entry.mAgentName.c_str());
        EXPECT_EQ(scene->FindAgentInfo(Symbol(entry.mAgentName)), &entry);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"hall.scene", "table", "lamp", "cat"}));
    EXPECT_EQ(scene->FindAgentInfo(Symbol("HALL.SCENE"))->mAgentName, String("hall.scene"));

    const Symbol visible(hand_made_scene::kInitialVisibilityKey);
    const Symbol start(hand_made_scene::kStartLocationKey);
    Scene& hall = *scene;
    ASSERT_NE(EntryValue<String>(hall, "hall.scene", Symbol("Title")), nullptr);
    EXPECT_EQ(*EntryValue<String>(hall, "hall.scene", Symbol("Title")), String("The Great Hall"));
    EXPECT_EQ(hall.FindAgentInfo(Symbol("hall.scene"))->mAgentSceneProps.GetNumKeys(false), 1);

    ASSERT_NE(EntryValue<bool>(hall, "table", visible), nullptr);
    EXPECT_TRUE(*EntryValue<bool>(hall, "table", visible));
    ASSERT_NE(EntryValue<int32_t>(hall, "table", Symbol("Weight")), nullptr);
    EXPECT_EQ(*EntryValue<int32_t>(hall, "table", Symbol("Weight")), 12);
    ASSERT_NE(EntryValue<String>(hall, "table", Symbol("Label")), nullptr);
    EXPECT_EQ(*EntryValue<String>(hall, "table", Symbol("Label")), String("oak table"));
    const LocationInfo* table = EntryValue<LocationInfo>(hall, "table", start);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->mAttachmentAgent, String());
    EXPECT_TRUE(table->mAttachmentNode.IsEmpty());
    EXPECT_EQ(table->mInitialLocalTransform.mRot, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(table->mInitialLocalTransform.mTrans, Vector3(1, 0, 2));

    const LocationInfo* lamp = EntryValue<LocationInfo>(hall, "lamp", start);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->mAttachmentAgent, String("table"));
    EXPECT_TRUE(lamp->mAttachmentNode.IsEmpty());
    EXPECT_EQ(lamp->mInitialLocalTransform.mTrans, Vector3(0, 0.75f, 0));
    ASSERT_NE(EntryValue<float>(hall, "lamp", Symbol("Brightness")), nullptr);
    EXPECT_EQ(*EntryValue<float>(hall, "lamp", Symbol("Brightness")), 0.625f);
    ASSERT_NE(EntryValue<Color>(hall, "lamp", Symbol("Tint")), nullptr);
    const Color tint = *EntryValue<Color>(hall, "lamp", Symbol("Tint"));
    EXPECT_EQ(tint.r, 1.0f);
    EXPECT_EQ(tint.g, 0.5f);
    EXPECT_EQ(tint.b, 0.25f);
    EXPECT_EQ(tint.a, 1.0f);
    EXPECT_EQ(EntryValue<bool>(hall, "lamp", visible), nullptr);

    ASSERT_NE(EntryValue<bool>(hall, "cat", visible), nullptr);
    EXPECT_FALSE(*EntryValue<bool>(hall, "cat", visible));
    const LocationInfo* cat = EntryValue<LocationInfo>(hall, "cat", start);
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->mAttachmentAgent, String("table"));
    EXPECT_EQ(cat->mInitialLocalTransform.mRot, Quaternion(0, 1, 0, 0));
    EXPECT_EQ(cat->mInitialLocalTransform.mTrans, Vector3(0.5f, 0.8125f, -0.25f));
    ASSERT_NE(EntryValue<int32_t>(hall, "cat", Symbol("Lives")), nullptr);
    EXPECT_EQ(*EntryValue<int32_t>(hall, "cat", Symbol("Lives")), 9);
    ASSERT_NE(EntryValue<Vector3>(hall, "cat", Symbol("Offset")), nullptr);
    EXPECT_EQ(*EntryValue<Vector3>(hall, "cat", Symbol("Offset")), Vector3(0.5f, 0, -1.5f));
    ASSERT_NE(EntryValue<Symbol>(hall, "cat", Symbol("Mood")), nullptr);
    EXPECT_EQ(*EntryValue<Symbol>(hall, "cat", Symbol("Mood")), Symbol("sleepy"));

    const ByteVector written = SceneFuzz::WriteScene(hall);
    EXPECT_EQ(written, file) << "engine: " << Hex(written) << "\nhand:   " << Hex(file);
}

// Opened as a game opens it, the hall's agents exist with their stored values reachable through
// their properties, the lamp and the cat attached to the table at their stored local places, and
// the cat hidden.
TEST_F(SceneFileTest, TheHallOpensItsAgentsAsStored) {
    RegisterSceneTypes();
    ScriptManager::Initialize(false, false);
    handle_test::MemoryLocation& location = MakeLocation("<SceneFileOpen>/");
    location.Put("hall.scene", BytesOf(hand_made_scene::kHallScene, sizeof(hand_made_scene::kHallScene)));
    ResourceAddress address;
    address.InitFromName(Symbol("hall.scene"));
    Scene::RequestOpen(address, String(), 1000, true);
    Scene::ProcessPendingRequests(0.0f);
    Agent::UpdatePending();
    ASSERT_TRUE(Scene::IsOpen(Symbol("hall.scene")));

    Agent* table = Agent::FindGlobal(Symbol("table"));
    Agent* lamp = Agent::FindGlobal(Symbol("lamp"));
    Agent* cat = Agent::FindGlobal(Symbol("cat"));
    ASSERT_NE(Agent::FindGlobal(Symbol("hall.scene")), nullptr);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(table->mpNode->GetLocalTransform().mTrans, Vector3(1, 0, 2));
    EXPECT_EQ(lamp->mpNode->GetParent(), table->mpNode.Get());
    EXPECT_EQ(lamp->mpNode->GetLocalTransform().mTrans, Vector3(0, 0.75f, 0));
    EXPECT_EQ(cat->mpNode->GetParent(), table->mpNode.Get());
    EXPECT_EQ(cat->mpNode->GetLocalTransform().mRot, Quaternion(0, 1, 0, 0));
    EXPECT_EQ(cat->mpNode->GetLocalTransform().mTrans, Vector3(0.5f, 0.8125f, -0.25f));

    const float* brightness = lamp->GetAgentProps()->GetKeyValue<float>(Symbol("Brightness"), true);
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(*brightness, 0.625f);
    const int32_t* lives = cat->GetAgentProps()->GetKeyValue<int32_t>(Symbol("Lives"), true);
    ASSERT_NE(lives, nullptr);
    EXPECT_EQ(*lives, 9);
    const String* title =
        Agent::FindGlobal(Symbol("hall.scene"))->GetAgentProps()->GetKeyValue<String>(Symbol("Title"), true);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(*title, String("The Great Hall"));
    const bool* catVisible = cat->GetRuntimeProps()->GetKeyValue<bool>(Symbol("Runtime: Visible"), true);
    ASSERT_NE(catVisible, nullptr);
    EXPECT_FALSE(*catVisible);
    const bool* tableVisible = table->GetRuntimeProps()->GetKeyValue<bool>(Symbol("Runtime: Visible"), true);
    ASSERT_NE(tableVisible, nullptr);
    EXPECT_TRUE(*tableVisible);
    EXPECT_TRUE(cat->mbHidden);
    EXPECT_FALSE(table->mbHidden);
    EXPECT_FALSE(lamp->mbHidden);
}

TEST_F(SceneFileTest, AHandMadeRoomReadsAndWritesBackByteForByte) {
    const RoomFile room = Room(2, {"chair", "lamp"});
    Scene scene;
    ASSERT_EQ(ReadInto(room.File(), scene), MetaOpResult_Succeed);
    EXPECT_EQ(scene.GetName(), String("room.scene"));
    EXPECT_FALSE(scene.IsHidden());
    EXPECT_EQ(scene.GetTimeScale(), 1.0f);
    EXPECT_FALSE(scene.IsActive());
    ASSERT_EQ(scene.mReferencedScenes.GetSize(), 1);
    EXPECT_EQ(*scene.mReferencedScenes[0].GetObjectName(), Symbol("hall.scene"));
    ASSERT_EQ(scene.GetAgentCount(), 2);
    EXPECT_NE(scene.FindAgentInfo(Symbol("CHAIR")), nullptr);
    EXPECT_NE(scene.FindAgentInfo(Symbol("lamp")), nullptr);
    EXPECT_EQ(SceneFuzz::WriteScene(scene), room.File());
}

// A layout file of an older Scene::AgentInfo (its name, a note since removed, then its
// properties) is found through the record's entry in the version table and read member by
// member; the current layout is saved as a layout file and found again.
TEST_F(SceneFileTest, AnOlderRecordLayoutIsReadThroughItsLayoutFile) {
    RegisterSceneTypes();
    SerializedVersionInfo::ShutdownDatabase();
    constexpr uint32_t kOldVersion = 0x2A;
    MetaClassDescription* record = GetMetaClassDescription<Scene::AgentInfo>();
    // Section 1 of the layout file: the current form with types by key, then the type names.
    ByteVector layout;
    PutU32(layout, 0xFFFFFFFFu);
    PutU32(layout, 1);
    PutU64(layout, hand_made_scene::kSceneAgentInfoKey);
    PutU32(layout, kOldVersion);
    PutU32(layout, static_cast<uint32_t>(record->mClassSize));
    layout.push_back('1');
    PutU32(layout, 3);
    const struct {
        const char* mName;
        const char* mType;
    } members[] = {{"mAgentName", "String"}, {"mNote", "String"}, {"mAgentSceneProps", "PropertySet"}};
    for (const auto& member : members) {
        PutString(layout, member.mName);
        PutU64(layout, Symbol(member.mType).GetCRC());
        PutU32(layout, 8);
        layout.push_back('1');
        PutU32(layout, 0);
    }
    for (const auto& member : members) {
        PutString(layout, member.mType);
    }
    handle_test::MemoryLocation& location = MakeLocation("<SceneFileLayouts>/");
    location.Put(
        SerializedVersionInfo::GetFileName(hand_made_scene::kSceneAgentInfoKey, kOldVersion, 0).c_str(),
        MakeFile({}, layout));

    // The room with one record in the older layout: name, note, properties, each in a block.
    RoomFile room = Room(1, {});
    ByteVector agent;
    PutString(agent, "chair");
    PutBlock(room.mAgents, agent);
    ByteVector note;
    PutString(note, "moved in act two");
    PutBlock(room.mAgents, note);
    ByteVector set;
    PutEmptySet(set);
    PutBlock(room.mAgents, set);
    using namespace hand_made_scene;
    const ByteVector file = MakeFile({{kSceneKey, kSceneVersion},
                                      {kSymbolKey, kSymbolVersion},
                                      {kSceneAgentInfoKey, kOldVersion},
                                      {kPropertySetKey, kPropertySetVersion},
                                      {kFlagsKey, kFlagsVersion}},
                                     room.Section(), ByteVector(4, 0));
    Scene scene;
    ASSERT_EQ(ReadInto(file, scene), MetaOpResult_Succeed);
    ASSERT_EQ(scene.GetAgentCount(), 1);
    Scene::AgentInfo* entry = scene.FindAgentInfo(Symbol("chair"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mAgentName, String("chair"));
    // Written again, the record takes its current layout.
    EXPECT_EQ(SceneFuzz::WriteScene(scene), Room(1, {"chair"}).File());

    // The current layout is written as a layout file of its own and found again from it.
    handle_test::MemoryLocation& tool = MakeLocation(SerializedVersionInfo::kToolLocationName);
    ASSERT_TRUE(SerializedVersionInfo::Save(MetaClassDescription::GetSerializedVersionInfo(record)));
    EXPECT_FALSE(tool.Get("Scene__AgentInfo(167juix).vers").empty());
    SerializedVersionInfo::ShutdownDatabase();
    const SerializedVersionInfo* saved =
        SerializedVersionInfo::Find(kSceneAgentInfoKey, kSceneAgentInfoVersion);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->mMembers.size(), 2u);
    EXPECT_EQ(saved->mMembers[0].mName, String("mAgentName"));
    EXPECT_EQ(saved->mMembers[1].mName, String("mAgentSceneProps"));
    SerializedVersionInfo::ShutdownDatabase();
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
    ASSERT_EQ(ReadInto(Room(3, {"chair", "lamp", "CHAIR"}).File(), scene), MetaOpResult_Succeed);
    EXPECT_EQ(scene.GetAgentCount(), 2);
    EXPECT_EQ(scene.FindAgentInfo(Symbol("chair"))->mAgentName, String("chair"));
    EXPECT_TRUE(SceneFuzz::EntriesAgree(scene));
}

TEST_F(SceneFileTest, DamagedFilesFailCleanly) {
    const RoomFile good = Room(2, {"chair", "lamp"});
    const ByteVector section = good.Section();
    struct Case {
        const char* mName;
        ByteVector mFile;
    };
    ByteVector truncatedEntry = section;
    truncatedEntry.resize(truncatedEntry.size() - 6);
    RoomFile hugeName = Room(1, {});
    PutU32(hugeName.mAgents, 16);          // the name's block
    PutU32(hugeName.mAgents, 0x7FFFFFF0u); // a name that claims more than the file holds
    hugeName.mbEntries = true;
    RoomFile bareEntry = Room(1, {}); // a record written without its blocks
    PutString(bareEntry.mAgents, "chair");
    PutEmptySet(bareEntry.mAgents);
    bareEntry.mbEntries = true;
    const Case cases[] = {
        {"negative count", Room(-1, {}).File()},
        {"count beyond the bytes left", Room(0x10000000, {"chair"}).File()},
        {"fewer entries than counted", Room(3, {"chair", "lamp"}).File()},
        {"truncated entry", good.File(truncatedEntry)},
        {"name longer than the file", hugeName.File()},
        {"a record without its blocks", bareEntry.File()},
        {"no agent block", good.File(good.mBeforeAgents)},
        {"empty section", good.File(ByteVector())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        auto scene = std::make_unique<Scene>();
        EXPECT_NE(ReadInto(c.mFile, *scene), MetaOpResult_Succeed);
        EXPECT_TRUE(SceneFuzz::EntriesAgree(*scene));
        scene.reset(); // destroyable
    }
}

TEST_F(SceneFileTest, FuzzCorpus) {
    test::ReplayFuzzCorpus("Scene", SceneFuzzCheck);
}

TEST_F(SceneFileTest, MutatedFiles) {
    std::mt19937 random(26);
    for (const ByteVector& file :
         {Room(2, {"chair", "lamp"}).File(),
          BytesOf(hand_made_scene::kHallScene, sizeof(hand_made_scene::kHallScene))}) {
        ASSERT_EQ(SceneFuzzCheck(file.data(), file.size()), nullptr);
        test::ReplayMutatedBytes(file, random, 300, SceneFuzzCheck);
    }
}

// Writes the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(SceneFileTest, DISABLED_WriteCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/Scene/";
    const std::vector<std::pair<const char*, ByteVector>> files = {
        {"hand-room", Room(2, {"chair", "lamp"}).File()},
        {"hand-duplicate", Room(3, {"chair", "lamp", "chair"}).File()},
        {"hand-negative-count", Room(-1, {}).File()},
        {"hand-huge-count", Room(0x10000000, {"chair"}).File()},
        {"hand-one-agent", BytesOf(hand_made_scene::kOneAgentScene, sizeof(hand_made_scene::kOneAgentScene))},
        {"hand-hall", BytesOf(hand_made_scene::kHallScene, sizeof(hand_made_scene::kHallScene))},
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
