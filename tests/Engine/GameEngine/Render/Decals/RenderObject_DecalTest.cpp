// The decal agent module and the decal render object: which agents get a decal, the module
// files, the keys a decal follows, its box (half extents, world-to-box transform, the
// "BufferDecal" words) and its culling queries.
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Stream/HandMadeStreamFile.h"

#include "Core/Math/Quaternion.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Culling/RenderObjectRecord.h"
#include "GameEngine/Render/Decals/DecalModule.h"
#include "GameEngine/Render/Decals/RenderObject_Decal.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostEffectModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace decal_test {

using scene_test::SceneFixture;

// The culling hook is a plain function pointer and can capture nothing, so the running test's
// query list is reached through this global. SetUp points it at the fixture's mQueries and
// TearDown sets it back to null, so a hook may be installed only between the two.
std::vector<RenderOcclusionQuery>* gQueries = nullptr;
// The one result handed out for each recorded query. Tests compare slot pointers with its address
// to see that a slot was filled by the hook and not by the always-visible result. It outlives a
// single test, so a test that changes mbVisible has to put true back.
RenderOcclusionResult gAnswer;

// Stands in for the culling system: it copies the query and answers at once. The push_back may
// move the vector's storage, so a reference into mQueries holds only until the next query; the
// tests below take theirs after the last one.
const RenderOcclusionResult* RecordQuery(RenderSceneView&, const RenderOcclusionQuery& query) {
    gQueries->push_back(query);
    return &gAnswer;
}

// Fixture for the tests that need a scene, the module registry and recorded culling queries.
// GoogleTest builds a new object for each test, so the lists start empty, while the hooks, scenes,
// registry and globals are shared by the process and are undone in TearDown.
class DecalTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        RegisterRenderObjectTypes();
        AgentModuleRegistry::Initialize();
        // Set before a test body can install RecordQuery, which writes through this pointer
        // without checking it.
        gQueries = &mQueries;
    }
    void TearDown() override {
        // The default hooks go back first, so nothing during the rest of the tear-down can reach
        // RecordQuery once gQueries is null.
        RenderSetCullingHooks(RenderCullingHooks());
        gQueries = nullptr;
        // Scenes, and with them their agents, are closed while the module registry still stands;
        // the registry whose slot handles the agents were made from is shut down afterwards.
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        // Views go before cameras, because each view was described with a raw pointer to its
        // camera.
        mViews.clear();
        mCameras.clear();
        SceneFixture::TearDown();
        RenderConfig::ClearTestAnswers();
    }

    // The decal module file, made in memory with the module's defaults.
    Handle<PropertySet> ModuleFile() {
        const Handle<PropertySet>& handle = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Decal);
        // Only the first call in a test makes the set; later calls find the handle loaded. The
        // slot's handle is tied to the file name, so caching the defaults under that name is
        // enough for it to resolve, with no file on disk.
        if (!handle.IsLoaded()) {
            auto* defaults = new PropertySet;
            DecalModule::FillDefaults(*defaults);
            HandleObjectCache::SetCachedObject(Symbol("module_decal.prop"), defaults,
                                               GetMetaClassDescription<PropertySet>());
        }
        return handle;
    }
    // A cached set of that name whose one parent is parent.
    Handle<PropertySet> SetWithParent(const char* name, const Handle<PropertySet>& parent) {
        // The set is cached under its name before the handle is made, so the handle finds this
        // very object. The cache takes the raw pointer and nothing here deletes it. A failed
        // AddParent is reported with EXPECT, since GoogleTest's ASSERT macros cannot be used in a
        // function that returns a value.
        auto* set = new PropertySet;
        HandleObjectCache::SetCachedObject(Symbol(name), set, GetMetaClassDescription<PropertySet>());
        Handle<PropertySet> handle(name);
        EXPECT_TRUE(set->AddParent(parent, false, true, false, false));
        return handle;
    }
    // Adds the entry, creates its agent and runs the pending agent updates, so that the modules'
    // work on the agent can be checked as soon as this returns. The result may be null, and
    // callers test it before use. An empty props handle gives an agent without the decal module.
    Agent* AgentWith(Scene* scene, const std::string& name, const Handle<PropertySet>& props) {
        Scene::AgentInfo* entry = scene->AddAgent(String(name.c_str()), props);
        Agent* agent = scene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        return agent;
    }
    // Walks the scene's linked list of render objects. AsDecal gives null for other kinds, so each
    // decal adds one and other objects add zero.
    static int32_t CountDecals(Scene* scene) {
        int32_t count = 0;
        for (RenderObjectInterface* object = scene->GetFirstRenderObject(); object != nullptr;
             object = object->GetNextInScene()) {
            count += object->AsDecal() != nullptr;
        }
        return count;
    }
    // A decal agent of the module defaults in a scene of its own.
    RenderObject_Decal* MakeDecal(const std::string& scene, Agent** agentOut = nullptr) {
        // The agent is handed out even when it is null, and the decal is then null too, so a
        // caller that asserts on the decal has also covered the agent.
        Agent* agent = AgentWith(MakeScene(scene), "decal", ModuleFile());
        if (agentOut != nullptr) {
            *agentOut = agent;
        }
        return agent != nullptr ? DecalModule::FindDecal(agent) : nullptr;
    }
    // Writes the key on the agent's own properties and then delivers the pending callbacks, which
    // is how the change reaches the decal. Without the second call a check right after would still
    // see the old value. The argument's C++ type is the type stored, hence int32_t{7} and 2.5f at
    // the call sites.
    static void Set(Agent* agent, const char* key, const auto& value) {
        agent->GetAgentProps()->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }
    // Camera and view are each held by a unique_ptr, so their addresses stay put when the vectors
    // grow. A reference returned earlier stays good after a second call, and the raw camera
    // pointer inside a view does too. Both live until TearDown.
    RenderSceneView& MakeView() {
        mCameras.push_back(std::make_unique<Camera>());
        RenderSceneViewDescription description;
        description.mpCamera = mCameras.back().get();
        mViews.push_back(std::make_unique<RenderSceneView>(mHeap, description));
        return *mViews.back();
    }
    // Reads a whole .prop file's bytes back as a set through the property-set reader.
    static void ReadBytes(std::vector<uint8_t> bytes, const char* name, PropertySet& set) {
        // The bytes are taken by value so that the buffer behind the stream lives until this
        // function returns. An ASSERT here leaves only this helper: the calling test goes on with
        // whatever the set holds, and its later checks fail as well.
        ASSERT_FALSE(bytes.empty()) << name;
        Ptr<DataStream> stream = CreateBufferStream(Symbol(name), bytes.data(), bytes.size());
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) << name;
        EXPECT_EQ(PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &meta),
                  MetaOpResult_Succeed)
            << name;
        // Success alone would not show that the reader took everything. The position has to equal
        // the section's size, so a reader that stopped before the last key group is caught.
        EXPECT_EQ(meta.GetPos(), meta.GetSize()) << name << ": section 1 not read to its end";
        meta.Close();
    }
    static std::vector<uint8_t> FileBytes(const std::filesystem::path& folder, const char* name) {
        // A file that is missing or cannot be opened gives an empty vector, which ReadBytes
        // reports by name. Binary mode keeps the bytes as they are. The extra parentheses around
        // the first iterator keep the next line from being parsed as a function declaration.
        std::ifstream file(folder / name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    // Reads the file name written into folder back as a set.
    static void ReadBack(const std::filesystem::path& folder, const char* name, PropertySet& set) {
        ReadBytes(FileBytes(folder, name), name, set);
    }
    static float FloatOf(PropertySet& set, const char* key) {
        // A missing key comes back as NaN, which equals nothing, so an EXPECT_EQ on the result
        // fails. Returning 0 instead would let a missing \"Decal - Material Time\" pass for its
        // default of 0.
        const float* value = set.GetKeyValue<float>(Symbol(key), false);
        return value != nullptr ? *value : std::numeric_limits<float>::quiet_NaN();
    }
    // The decal module's nine keys with their defaults, and nothing else.
    static void ExpectDecalDefaults(PropertySet& decal) {
        // The count together with the nine lookups below rules out extra keys: if all nine are
        // found and there are nine, nothing else is in the set. The empty parent list shows that
        // the values are the set's own. A key added to the module needs both a new count and a new
        // check.
        EXPECT_EQ(decal.GetNumKeys(false), 9);
        EXPECT_TRUE(decal.GetParentList().IsEmpty());
        const Handle<PropertySet>* material =
            decal.GetKeyValue<Handle<PropertySet>>(Symbol("Decal - Material"), false);
        ASSERT_NE(material, nullptr);
        EXPECT_TRUE(material->IsEmpty());
        EXPECT_EQ(FloatOf(decal, "Decal - Material Time"), 0.0f);
        EXPECT_EQ(FloatOf(decal, "Decal - Scale"), 1.0f);
        EXPECT_EQ(FloatOf(decal, "Decal - Normal Threshold"), 60.0f);
        EXPECT_EQ(FloatOf(decal, "Decal - Visible Threshold Scale"), 1.0f);
        const int32_t* layer = decal.GetKeyValue<int32_t>(Symbol("Decal - Render Layer"), false);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(*layer, 0);
        const Vector3* size = decal.GetKeyValue<Vector3>(Symbol("Decal - Size"), false);
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(*size, Vector3(1.0f, 1.0f, 0.5f));
        const bool* doubleSided = decal.GetKeyValue<bool>(Symbol("Decal - Double Sided"), false);
        const bool* isStatic = decal.GetKeyValue<bool>(Symbol("Decal - Static"), false);
        // Both pointers are asserted before either is read, so a missing key ends the helper with
        // a failure instead of a null dereference.
        ASSERT_NE(doubleSided, nullptr);
        ASSERT_NE(isStatic, nullptr);
        EXPECT_FALSE(*doubleSided);
        EXPECT_TRUE(*isStatic);
    }
    // The post-effect module's three keys with their defaults, and nothing else.
    static void ExpectPostDefaults(PropertySet& post) {
        // Works like the decal check: three keys counted and three looked up. Both helpers are
        // static and take just the set, so the byte comparison test can hold them in a table of
        // plain function pointers.
        EXPECT_EQ(post.GetNumKeys(false), 3);
        EXPECT_TRUE(post.GetParentList().IsEmpty());
        const Handle<PropertySet>* material =
            post.GetKeyValue<Handle<PropertySet>>(Symbol("Post - Material"), false);
        ASSERT_NE(material, nullptr);
        EXPECT_TRUE(material->IsEmpty());
        const int32_t* layer = post.GetKeyValue<int32_t>(Symbol("Post - Render Layer"), false);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(*layer, 0);
        EXPECT_EQ(FloatOf(post, "Post - Material Time"), 0.0f);
    }

    // The views are built on this heap. Members are destroyed in reverse order of declaration, so
    // with the heap first it outlives the views even if TearDown did not clear them.
    LinearHeap mHeap;
    // Filled by RecordQuery through gQueries, in call order. Tests that walk several cases clear
    // it before each one, so the indices start again at 0.
    std::vector<RenderOcclusionQuery> mQueries;
    std::vector<std::unique_ptr<Camera>> mCameras;
    std::vector<std::unique_ptr<RenderSceneView>> mViews;
};

TEST_F(DecalTest, ExportedModuleFilesHoldTheirKeysAndDefaults) {
    // The process id in the folder name keeps test processes running at the same time apart, and
    // the remove_all that follows clears leftovers of an earlier process with the same id.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_decal_defaults_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The location lives in a block of its own, so its Ptr is gone before the files are read
        // back and the folder is removed.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<DecalDefaults>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        EXPECT_TRUE(AgentModuleRegistry::ExportDefaults(location));
    }
    PropertySet decal;
    PropertySet post;
    ReadBack(folder, "module_decal.prop", decal);
    ReadBack(folder, "module_post_effect.prop", post);
    // Both sets are already in memory, so the folder can go before the checks; a failing check
    // then leaves no files behind.
    std::filesystem::remove_all(folder);
    ExpectDecalDefaults(decal);
    ExpectPostDefaults(post);
}

// The two module files made whole by hand from the stream and property-set layouts, compared
// byte for byte with what the modules write and read back through the property-set reader.
// Header: "6VSM", the sizes of sections 1 and 2, no section 3, and the class table in the order
// the writer meets the classes: PropertySet (its members), Flags (mPropertyFlags), Symbol (the
// first key name). Section 1: the set with no parents, the keys grouped by class (groups by
// ascending class hash, keys by ascending key hash), integers, floats and vectors bare, bools
// as '1' or '0', an empty handle as the name Symbol 0. Section 2: an empty text entry for each
// Symbol written, the keys' and the handle's.
TEST_F(DecalTest, ModuleFilesEqualTheHandMadeFilesAndTheseReadBack) {
    using acting_test::KeyBytes;
    using chore_test::ChoreBytes;
    // One key of a hand-made set: the hash of its name, its class and a function that writes its
    // value. The value is written later, when PropertySetBytes reaches the key. The lists below
    // are not in file order (the size vector stands between floats), so the grouping and sorting
    // are left to that helper.
    const auto key = [](const char* name, MetaClassDescription* type,
                        std::function<void(ChoreBytes&)> value) {
        return KeyBytes{Symbol(name).GetCRC(), type, std::move(value)};
    };
    const auto floatKey = [&](const char* name, float value) {
        // The value is captured by copy, because the writer runs after this lambda has returned
        // and its parameter is gone.
        return key(name, GetMetaClassDescription<float>(), [value](ChoreBytes& b) { b.Float(value); });
    };
    const auto boolKey = [&](const char* name, bool value) {
        return key(name, GetMetaClassDescription<bool>(), [value](ChoreBytes& b) { b.Bool(value); });
    };
    const auto emptyHandle = [&](const char* name) {
        // An empty handle is written as a Symbol, so it counts in mSymbols and gets its own text
        // entry in section 2, just as a key name does.
        return key(name, GetMetaClassDescription<Handle<PropertySet>>(),
                   [](ChoreBytes& b) { b.Sym(uint64_t{0}); });
    };
    const auto zeroInt = [&](const char* name) {
        return key(name, GetMetaClassDescription<int32_t>(), [](ChoreBytes& b) { b.U32(0); });
    };
    // Section 2 is derived from the body: SymbolTexts gives an entry for each Symbol written into
    // section 1, so the two sections agree on their count however many keys the body has.
    const auto wholeFile = [](const ChoreBytes& body) {
        hand_made_stream::StreamBytes section1;
        section1.mData = body.mData;
        hand_made_stream::StreamBytes section2;
        section2.mData = body.SymbolTexts();
        return hand_made_stream::StreamFile(
            {{"PropertySet", GetMetaClassDescription<PropertySet>(), hand_made_scene::kPropertySetVersion},
             {"Flags", GetMetaClassDescription<Flags>(), hand_made_scene::kFlagsVersion},
             {"Symbol", GetMetaClassDescription<Symbol>(), hand_made_scene::kSymbolVersion}},
            section1, section2);
    };
    ChoreBytes decalBody;
    acting_test::PropertySetBytes(
        decalBody, {emptyHandle("Decal - Material"), zeroInt("Decal - Render Layer"),
                    floatKey("Decal - Material Time", 0.0f),
                    key("Decal - Size", GetMetaClassDescription<Vector3>(),
                        [](ChoreBytes& b) { b.Vec(1.0f, 1.0f, 0.5f); }),
                    floatKey("Decal - Scale", 1.0f), floatKey("Decal - Normal Threshold", 60.0f),
                    floatKey("Decal - Visible Threshold Scale", 1.0f), boolKey("Decal - Double Sided", false),
                    boolKey("Decal - Static", true)});
    ChoreBytes postBody;
    acting_test::PropertySetBytes(postBody, {emptyHandle("Post - Material"), zeroInt("Post - Render Layer"),
                                             floatKey("Post - Material Time", 0.0f)});
    const std::vector<uint8_t> decal = wholeFile(decalBody);
    const std::vector<uint8_t> post = wholeFile(postBody);
    // Nine keys and the handle's name are ten Symbols; three keys and the handle four.
    EXPECT_EQ(decalBody.mSymbols, 10);
    EXPECT_EQ(postBody.mSymbols, 4);
    // A fixed header of 20 bytes and three class entries of 12 put section 1 at byte 56. The last
    // term is section 2 at 4 bytes a Symbol: 10 * 4 = 40 for the decal and 4 * 4 = 16 for the post
    // effect. A size mismatch here points at the layout before the long byte comparison does.
    EXPECT_EQ(decal.size(), 20u + 3u * 12u + decalBody.mData.size() + 40u);
    EXPECT_EQ(post.size(), 20u + 3u * 12u + postBody.mData.size() + 16u);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_decal_files_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<DecalFiles>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        // Each module writes its own file here, while the export test goes through the registry;
        // the file names are the same in both.
        ASSERT_TRUE(DecalModule::WriteDefaults(location));
        ASSERT_TRUE(PostEffectModule::WriteDefaults(location));
    }
    // Each row ties a file name to its hand-made bytes and to the check of the values read from
    // them.
    const struct {
        const char* mFile;
        const std::vector<uint8_t>* mpHandMade;
        void (*mpExpect)(PropertySet&);
    } files[] = {{"module_decal.prop", &decal, &ExpectDecalDefaults},
                 {"module_post_effect.prop", &post, &ExpectPostDefaults}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.mFile);
        // Writer and reader are tested apart. The written file is compared with the hand-made
        // bytes, and the reader is then given the hand-made bytes, not the written ones. A mistake
        // shared by writer and reader would survive a plain round trip, but not this.
        const std::vector<uint8_t> written = FileBytes(folder, f.mFile);
        EXPECT_EQ(written, *f.mpHandMade) << "written:   " << MetaSerializeTestSupport::Hex(written)
                                          << "\nhand-made: " << MetaSerializeTestSupport::Hex(*f.mpHandMade);
        PropertySet set;
        ReadBytes(*f.mpHandMade, f.mFile, set);
        f.mpExpect(set);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(DecalTest, AgentsInheritingTheModuleAtAnyDepthGetADecalEachSetUpMakesOne) {
    // Builds the chain top -> middle -> module. The two derived sets hold no keys of their own, so
    // the deep agent can get its decal only because the module is found through two levels of
    // parents.
    Handle<PropertySet> module = ModuleFile();
    Handle<PropertySet> middle = SetWithParent("decal_middle.prop", module);
    Handle<PropertySet> top = SetWithParent("decal_top.prop", middle);
    Scene* scene = MakeScene("decals.scene");
    Agent* plain = AgentWith(scene, "plain", Handle<PropertySet>());
    Agent* direct = AgentWith(scene, "direct", module);
    Agent* deep = AgentWith(scene, "deep", top);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(DecalModule::FindDecal(plain), nullptr);
    RenderObject_Decal* decal = DecalModule::FindDecal(direct);
    ASSERT_NE(decal, nullptr);
    ASSERT_NE(DecalModule::FindDecal(deep), nullptr);
    // The decal takes its name and its node from the agent, so moving the agent's node moves the
    // decal, which the buffer and query tests rely on.
    EXPECT_EQ(decal->mpAgent.Get(), direct);
    EXPECT_EQ(decal->mName, Symbol("direct"));
    EXPECT_EQ(decal->GetNode(), direct->mpNode.Get());
    EXPECT_EQ(decal->GetObjectMetaClassDescription(), GetMetaClassDescription<RenderObject_Decal>());
    EXPECT_EQ(decal->AsMesh(), nullptr);
    EXPECT_EQ(decal->AsPostMaterial(), nullptr);
    // The direct and the deep agent have one decal each, and the plain one has none.
    EXPECT_EQ(CountDecals(scene), 2);
    // The module looks for no existing decal.
    DecalModule::SetupAgent(direct, module);
    // A second set-up of the same agent adds a second decal, so the caller has to see that set-up
    // runs once for each agent.
    EXPECT_EQ(CountDecals(scene), 3);
    // The description makes no decals: a decal needs its scene.
    EXPECT_EQ(MetaClassDescription::New(GetMetaClassDescription<RenderObject_Decal>()), nullptr);
}

TEST_F(DecalTest, TheModuleDefaultsGiveTheDefaultBox) {
    RenderObject_Decal* decal = MakeDecal("defaults.scene");
    ASSERT_NE(decal, nullptr);
    Vector3 h;
    ASSERT_TRUE(decal->GetHalfExtents(h));
    // Half extents are size times scale over two across the footprint and size over two in depth:
    // (1, 1, 0.5) at scale 1 gives (0.5, 0.5, 0.25). The default threshold of 60 degrees is kept
    // as its cosine, 0.5, checked just below with a tolerance.
    EXPECT_EQ(h, Vector3(0.5f, 0.5f, 0.25f));
    EXPECT_NEAR(decal->mNormalThresholdCos, 0.5f, 1e-6f);
    EXPECT_EQ(decal->mDecalFlags & RenderObject_Decal::kFlagDoubleSided, 0u);
    EXPECT_TRUE(decal->HasRenderFlags(RenderObjectInterface::eRenderFlag_Static));
    EXPECT_TRUE(decal->IsBlocking());
    EXPECT_EQ(decal->mVisibleThresholdScale, 1.0f);
    // A new decal starts with every bit of kDirtyEffects set. The mask leaves other dirty bits out
    // of the comparison, as creation may set those too.
    EXPECT_EQ(decal->mRenderDirty & RenderObject_Decal::kDirtyEffects, RenderObject_Decal::kDirtyEffects);
    EXPECT_EQ(decal->AsDecal(), decal);
}

TEST_F(DecalTest, KeysChangeTheBoxAndTheFlags) {
    Agent* agent = nullptr;
    RenderObject_Decal* decal = MakeDecal("keys.scene", &agent);
    ASSERT_NE(decal, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* mName;
        Vector3 mSize;
        float mScale;
        bool mbBox;
        Vector3 mHalf;
    };
    // Scale 2 on size (1, 1, 0.5) gives 1 * 2 / 2 = 1 across and 0.5 / 2 = 0.25 deep. The rows
    // without a box cover a zero, a value too small to count (1e-7) and a NaN, which has to be
    // refused instead of spreading into the extents.
    const Case boxes[] = {
        // The scale enlarges the footprint, never the depth.
        {"scale 2", Vector3(1.0f, 1.0f, 0.5f), 2.0f, true, Vector3(1.0f, 1.0f, 0.25f)},
        {"negative keeps its sign", Vector3(-2.0f, 1.0f, 1.0f), 1.0f, true, Vector3(-1.0f, 0.5f, 0.5f)},
        {"zero depth", Vector3(1.0f, 1.0f, 0.0f), 1.0f, false, Vector3()},
        {"zero scale", Vector3(1.0f, 1.0f, 0.5f), 0.0f, false, Vector3()},
        {"tiny x", Vector3(1e-7f, 1.0f, 0.5f), 1.0f, false, Vector3()},
        {"NaN scale", Vector3(1.0f, 1.0f, 0.5f), nan, false, Vector3()},
    };
    for (const Case& c : boxes) {
        // Size and scale are both set for each row, because one decal serves the whole table and
        // would otherwise keep a value from the row before.
        Set(agent, "Decal - Size", c.mSize);
        Set(agent, "Decal - Scale", c.mScale);
        // The 9s are planted values: if GetHalfExtents returned true without writing, they would
        // fail the comparison below. When it returns false the contents of h are not checked.
        Vector3 h(9.0f, 9.0f, 9.0f);
        EXPECT_EQ(decal->GetHalfExtents(h), c.mbBox) << c.mName;
        RenderObject_Decal::DecalBuffer words{};
        // The buffer is refused in the same cases as the extents. Its transform divides by the
        // half extents, so a box with a zero or NaN side has no usable one.
        EXPECT_EQ(decal->FillDecalBuffer(words), c.mbBox) << c.mName;
        if (c.mbBox) {
            EXPECT_EQ(h, c.mHalf) << c.mName;
        }
    }

    // Angles outside 0 to 180 degrees are clamped before the cosine is taken: -10 counts as 0 and
    // gives 1, while 200 counts as 180 and gives -1. Without the clamp, 200 would give about
    // -0.94. NaN gives the same cosine as 0 degrees.
    const struct {
        float mDegrees;
        float mCos;
    } thresholds[] = {{-10.0f, 1.0f},  {0.0f, 1.0f},    {90.0f, 0.0f},
                      {180.0f, -1.0f}, {200.0f, -1.0f}, {nan, 1.0f}};
    for (const auto& t : thresholds) {
        Set(agent, "Decal - Normal Threshold", t.mDegrees);
        EXPECT_NEAR(decal->mNormalThresholdCos, t.mCos, 1e-6f) << t.mDegrees;
    }

    Set(agent, "Decal - Double Sided", true);
    // Compares the whole flag word, so setting the double-sided key must leave no other decal flag
    // set.
    EXPECT_EQ(decal->mDecalFlags, RenderObject_Decal::kFlagDoubleSided);
    Set(agent, "Decal - Render Layer", int32_t{7});
    EXPECT_EQ(decal->mRenderLayer, 7);
    // One key drives two answers: the static render flag and IsBlocking both turn false with it.
    Set(agent, "Decal - Static", false);
    EXPECT_FALSE(decal->HasRenderFlags(RenderObjectInterface::eRenderFlag_Static));
    EXPECT_FALSE(decal->IsBlocking());
    Set(agent, "Runtime: Visible", false);
    EXPECT_FALSE(decal->HasRenderFlags(RenderObjectInterface::eRenderFlag_Visible));
    Set(agent, "Decal - Material Time", 2.5f);
    EXPECT_EQ(decal->mMaterialTime, 2.5f);
    // A NaN time is dropped and the last good value kept, unlike a NaN threshold, which falls to a
    // fixed cosine.
    Set(agent, "Decal - Material Time", nan);
    EXPECT_EQ(decal->mMaterialTime, 2.5f);
}

TEST_F(DecalTest, AMaterialChangeHoldsTheNewSetAndTheSameHandleChangesNothing) {
    Agent* agent = nullptr;
    RenderObject_Decal* decal = MakeDecal("material.scene", &agent);
    ASSERT_NE(decal, nullptr);
    // The cache takes both sets. The raw pointers stay here to change a set directly and to check
    // which object the decal holds.
    auto* first = new PropertySet;
    first->SetKeyValue(Symbol("Material - Decal Normal Opacity"), 0.25f);
    HandleObjectCache::SetCachedObject(Symbol("decal_a.prop"), first, GetMetaClassDescription<PropertySet>());
    auto* second = new PropertySet;
    HandleObjectCache::SetCachedObject(Symbol("decal_b.prop"), second,
                                       GetMetaClassDescription<PropertySet>());

    // The decal keeps the set it holds a callback on in memory.
    const auto locks = [] {
        // The lookup makes its own short-lived handle on every call, so its effect on the count is
        // the same each time. Only differences from the baseline taken below mean anything, not
        // the absolute count.
        return Handle<PropertySet>("decal_a.prop").GetHandleObjectInfo()->GetLockCount();
    };
    const int32_t unlocked = locks();
    // Clears the bits left from creation, so that the equality below proves that a material change
    // sets kDirtyMaterial and nothing else.
    decal->ClearAllDirtyFlags();
    Set(agent, "Decal - Material", Handle<PropertySet>("decal_a.prop"));
    EXPECT_EQ(decal->mRenderDirty, RenderObject_Decal::kDirtyMaterial);
    EXPECT_EQ(decal->mpMaterialProperties.Get(), first);
    EXPECT_EQ(decal->mMaterialLock, Handle<PropertySet>("decal_a.prop"));
    EXPECT_EQ(locks(), unlocked + 1);
    EXPECT_EQ(decal->mNormalOpacity, 0.25f);
    // The set is changed directly, not through the agent. The new opacity can reach the decal only
    // by the callback it holds on its material set, and only once the pending callbacks are run.
    first->SetKeyValue(Symbol("Material - Decal Normal Opacity"), 0.75f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(decal->mNormalOpacity, 0.75f);

    // The handle it already has: no release, no dirty bit.
    decal->ClearAllDirtyFlags();
    // Called directly instead of through the key, so the equal-handle case is reached whether or
    // not a property set reports a write that changes nothing.
    decal->OnMaterialChanged(Handle<PropertySet>("decal_a.prop"));
    EXPECT_EQ(decal->mRenderDirty, 0u);
    EXPECT_EQ(decal->mpMaterialProperties.Get(), first);

    // Another set: the first no longer reaches the decal.
    Set(agent, "Decal - Material", Handle<PropertySet>("decal_b.prop"));
    // Moving to the second set must take back everything tied to the first: its lock count returns
    // to the baseline, and the change to 0.5 below no longer arrives. The second set has no
    // opacity key, and the decal is still expected to read 0.75.
    EXPECT_EQ(decal->mpMaterialProperties.Get(), second);
    EXPECT_EQ(locks(), unlocked);
    first->SetKeyValue(Symbol("Material - Decal Normal Opacity"), 0.5f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(decal->mNormalOpacity, 0.75f);
    // The bits were cleared before the equal-handle call, which set none, so this bit comes from
    // the change to the second set.
    EXPECT_EQ(decal->mRenderDirty, RenderObject_Decal::kDirtyMaterial);
}

TEST_F(DecalTest, TheDecalBufferTakesWorldPointsIntoTheUnitBox) {
    Agent* agent = nullptr;
    RenderObject_Decal* decal = MakeDecal("buffer.scene", &agent);
    ASSERT_NE(decal, nullptr);
    Set(agent, "Decal - Size", Vector3(4.0f, 2.0f, 1.0f)); // half extents (2, 1, 0.5)
    Set(agent, "Decal - Double Sided", true);
    Set(agent, "Decal - Normal Threshold", 90.0f);
    // A quarter turn about z, then a move to (10, 20, 30): box x runs along world y.
    const float s = std::sqrt(0.5f);
    agent->mpNode->SetWorldTransform(Transform(Quaternion(0.0f, 0.0f, s, s), Vector3(10.0f, 20.0f, 30.0f)),
                                     true);
    RenderObject_Decal::DecalBuffer words{};
    ASSERT_TRUE(decal->FillDecalBuffer(words));
    // The first twelve words are three rows of four: three factors for the world point and an
    // offset, one row for each box axis. The result runs from -1 to 1 inside the box. For (10, 22,
    // 30) the offset from the centre is 2 along world y, which is box x, and 2 over the half
    // extent 2 gives 1.
    const auto toBox = [&](const Vector3& p) {
        const float* w = words.data();
        return Vector3(p.x * w[0] + p.y * w[1] + p.z * w[2] + w[3],
                       p.x * w[4] + p.y * w[5] + p.z * w[6] + w[7],
                       p.x * w[8] + p.y * w[9] + p.z * w[10] + w[11]);
    };
    // The quarter turn sends box y to world -x, so one step to x = 9 is +1 in box y. The depth row
    // divides by 0.5: half a unit down in world z gives -1, the face of the box.
    const struct {
        Vector3 mWorld;
        Vector3 mBox;
    } points[] = {
        {Vector3(10.0f, 20.0f, 30.0f), Vector3(0.0f, 0.0f, 0.0f)},
        {Vector3(10.0f, 22.0f, 30.0f), Vector3(1.0f, 0.0f, 0.0f)},  // +2 along box x
        {Vector3(9.0f, 20.0f, 30.0f), Vector3(0.0f, 1.0f, 0.0f)},   // +1 along box y
        {Vector3(10.0f, 20.0f, 29.5f), Vector3(0.0f, 0.0f, -1.0f)}, // depth does not turn
    };
    for (const auto& p : points) {
        const Vector3 box = toBox(p.mWorld);
        EXPECT_NEAR(box.x, p.mBox.x, 1e-5f);
        EXPECT_NEAR(box.y, p.mBox.y, 1e-5f);
        EXPECT_NEAR(box.z, p.mBox.z, 1e-5f);
    }
    // Word 12 holds the cosine of the normal threshold, 0 at 90 degrees. It gets a tolerance,
    // since the cosine of a float angle need not be exactly 0, while the next two words are
    // compared exactly.
    EXPECT_NEAR(words[12], 0.0f, 1e-6f);
    EXPECT_EQ(words[13], 1.0f);
    EXPECT_EQ(words[14], 0.0f);
}

TEST_F(DecalTest, StencilWordsAndTheCameraInsideTest) {
    Agent* agent = nullptr;
    RenderObject_Decal* decal = MakeDecal("stencil.scene", &agent);
    ASSERT_NE(decal, nullptr);
    // For a static decal the reference is 0xC000 plus (tile + 1) shifted left by four: tile 0
    // gives 0xC010, tile 2 gives 0xC030 and tile -1 leaves 0xC000. For a decal that is not static,
    // mask and reference are both 0x8000 and the tile plays no part.
    const struct {
        bool mbStatic;
        int32_t mTile;
        uint32_t mMask;
        uint32_t mReference;
    } stencils[] = {
        {true, 0, 0xC0F0u, 0xC010u},  {true, -1, 0xC0F0u, 0xC000u}, {true, 2, 0xC0F0u, 0xC030u},
        {false, 0, 0x8000u, 0x8000u}, {false, 2, 0x8000u, 0x8000u},
    };
    for (const auto& c : stencils) {
        Set(agent, "Decal - Static", c.mbStatic);
        uint32_t mask = 0;
        uint32_t reference = 0;
        decal->GetStencilWords(c.mTile, mask, reference);
        EXPECT_EQ(mask, c.mMask) << c.mbStatic << " " << c.mTile;
        EXPECT_EQ(reference, c.mReference) << c.mbStatic << " " << c.mTile;
    }
    // The static flag counts only where the environment mask keeps it.
    Set(agent, "Decal - Static", true);
    // The decal keeps its static flag here and only the mask loses the bit, yet the words become
    // those of a decal that is not static. The flag has to be read through the mask, not on its
    // own.
    decal->mEnvironmentMask &= ~static_cast<uint32_t>(RenderObjectInterface::eRenderFlag_Static);
    uint32_t mask = 0;
    uint32_t reference = 0;
    decal->GetStencilWords(0, mask, reference);
    EXPECT_EQ(mask, 0x8000u);
    EXPECT_EQ(reference, 0x8000u);
    // Puts every bit back, so the camera checks below run with the full mask.
    decal->mEnvironmentMask = 0xFFFFFFFFu;

    // A box of half extents (1, 1, 1) at the origin; the near-plane centre is 0.5 ahead of the
    // camera along its z.
    Set(agent, "Decal - Size", Vector3(2.0f, 2.0f, 2.0f));
    Camera camera;
    camera.SetNearClip(0.5f);
    // The point tested is the centre of the near plane, not the camera's position. At z = -1.4 the
    // camera is outside, but -1.4 + 0.5 = -0.9 lies in the box. At z = 0.6 the camera is inside,
    // but 1.1 lies beyond it.
    const struct {
        Vector3 mPosition;
        bool mbInside;
    } cameras[] = {
        {Vector3(0.0f, 0.0f, 0.0f), true},  {Vector3(0.0f, 0.0f, 0.4f), true}, // near centre at z 0.9
        {Vector3(0.0f, 0.0f, 0.6f), false},                                    // near centre at z 1.1
        {Vector3(0.0f, 0.0f, -1.4f), true}, // behind the box, the near plane reaches in
        {Vector3(1.5f, 0.0f, 0.0f), false},
    };
    for (const auto& c : cameras) {
        Matrix4 world;
        world.SetRotationTranslation(Quaternion(), c.mPosition);
        camera.SetWorldMatrix(world);
        EXPECT_EQ(decal->IsCameraInside(camera), c.mbInside) << c.mPosition.x << " " << c.mPosition.z;
    }
    // With scale 0 there is no box, so the answer is false even for a camera at the decal's own
    // centre.
    Set(agent, "Decal - Scale", 0.0f);
    camera.SetWorldMatrix(Matrix4());
    EXPECT_FALSE(decal->IsCameraInside(camera));
}

TEST_F(DecalTest, EachViewSlotWithoutAResultGetsOneBoxQuery) {
    Agent* agent = nullptr;
    RenderObject_Decal* decal = MakeDecal("query.scene", &agent);
    ASSERT_NE(decal, nullptr);
    Set(agent, "Decal - Size", Vector3(2.0f, 2.0f, 2.0f)); // half extents (1, 1, 1)
    Set(agent, "Decal - Visible Threshold Scale", 0.5f);
    agent->mpNode->SetWorldTransform(Transform(Quaternion(), Vector3(5.0f, 0.0f, 0.0f)), true);
    RenderSceneView& first = MakeView();
    RenderSceneView& second = MakeView();

    // Without culling every slot takes the always-visible answer.
    RenderObjectEntry unculled;
    // The list gives each view a slot, and PrepareJobs fills the slots. With the default hooks it
    // stores the shared always-visible result, so later steps find a result without a query having
    // been made.
    ASSERT_TRUE(RenderObjectViewListAdd(mHeap, unculled.mViews, first));
    decal->PrepareJobs(mHeap, unculled);
    EXPECT_EQ(unculled.mViews.mpNewest->mSlots[0].mpObjectResult, &RenderAlwaysVisibleResult());

    RenderCullingHooks hooks;
    hooks.mpAddQuery = &RecordQuery;
    RenderSetCullingHooks(hooks);
    // A new entry is needed, since the slot of the first one already holds a result and would not
    // be asked again.
    RenderObjectEntry entry;
    ASSERT_TRUE(RenderObjectViewListAdd(mHeap, entry.mViews, first));
    ASSERT_TRUE(RenderObjectViewListAdd(mHeap, entry.mViews, second));
    // The second view's slot is filled beforehand. PrepareJobs must leave it alone, so two views
    // lead to a single query.
    entry.mViews.mpNewest->mSlots[1].mpObjectResult = &RenderAlwaysVisibleResult();
    decal->PrepareJobs(mHeap, entry);
    ASSERT_EQ(mQueries.size(), 1u);
    EXPECT_EQ(entry.mViews.mpNewest->mSlots[0].mpObjectResult, &gAnswer);
    EXPECT_EQ(entry.mViews.mpNewest->mSlots[1].mpObjectResult, &RenderAlwaysVisibleResult());
    const RenderOcclusionQuery& query = mQueries[0];
    EXPECT_EQ(query.mKind, RenderOcclusionQuery::eKind_Box);
    // The weight is the \"Visible Threshold Scale\" key. The sphere below encloses the box: half
    // extents (1, 1, 1) give a radius of sqrt(1 + 1 + 1), about 1.732, around the node's position.
    EXPECT_EQ(query.mWeight, 0.5f);
    EXPECT_EQ(query.mFadePlanes, 0);
    EXPECT_GE(query.mMaxDistance, 0.0f);
    EXPECT_EQ(query.mCenter, Vector3(5.0f, 0.0f, 0.0f));
    EXPECT_NEAR(query.mRadius, std::sqrt(3.0f), 1e-5f);
    for (const Vector3& corner : query.mCorners) {
        EXPECT_EQ(std::fabs(corner.x - 5.0f), 1.0f);
        EXPECT_EQ(std::fabs(corner.y), 1.0f);
        EXPECT_EQ(std::fabs(corner.z), 1.0f);
    }
    // A slot that holds a result is not asked again; a decal without a box asks nothing.
    decal->PrepareJobs(mHeap, entry);
    EXPECT_EQ(mQueries.size(), 1u);
    Set(agent, "Decal - Scale", 0.0f);
    RenderObjectEntry flat;
    ASSERT_TRUE(RenderObjectViewListAdd(mHeap, flat.mViews, first));
    decal->PrepareJobs(mHeap, flat);
    EXPECT_EQ(mQueries.size(), 1u);
    // A decal without a box leaves its slot null instead of storing the always-visible result, so
    // code that reads the slots has to expect null here.
    EXPECT_EQ(flat.mViews.mpNewest->mSlots[0].mpObjectResult, nullptr);
}

// The culling walk over the decal's record asks each view the world axis-aligned box around the
// decal's box (for an unturned box its own query: its corners are those of the record's box),
// made from the record, which follows the node's moves; a culled answer leaves the entry culled
// in every view. A decal without a box gives its record no query.
TEST_F(DecalTest, TheRecordWalkAsksTheDecalsOwnQueryAtEveryWalk) {
    Agent* agent = nullptr;
    RenderObject_Decal* decal = MakeDecal("walk.scene", &agent);
    ASSERT_NE(decal, nullptr);
    Set(agent, "Decal - Size", Vector3(2.0f, 2.0f, 2.0f));
    Set(agent, "Decal - Visible Threshold Scale", 0.5f);
    RenderSceneView& view = MakeView();
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &RecordQuery;
    RenderSetCullingHooks(hooks);
    // One record serves all the cases, as the walk is meant to keep it up to date, while each case
    // gets a new entry whose slot is still empty.
    RenderObjectRecord record;
    record.mpObject = decal;
    struct Case {
        const char* mpWhat;
        Vector3 mPosition;
        float mScale;
        bool mbVisible;
        size_t mQueries;
    };
    // The second row moves the decal and turns the answer to culled at once. The third stays in
    // place and only loses its box through scale 0, after a row that had written a query into the
    // record; that query must not be asked again.
    const Case cases[] = {
        {"visible", Vector3(5.0f, 0.0f, 0.0f), 1.0f, true, 1},
        {"moved, culled", Vector3(-3.0f, 2.0f, 0.0f), 1.0f, false, 1},
        {"flat", Vector3(-3.0f, 2.0f, 0.0f), 0.0f, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        agent->mpNode->SetWorldTransform(Transform(Quaternion(), c.mPosition), true);
        Set(agent, "Decal - Scale", c.mScale);
        // The walk reads the answer through the pointer the hook returns, so it has to be set
        // before the walk runs.
        gAnswer.mbVisible = c.mbVisible;
        mQueries.clear();
        RenderObjectEntry entry;
        entry.mpObject = decal;
        entry.mpRecord = &record;
        ASSERT_TRUE(RenderObjectViewListAdd(mHeap, entry.mViews, view));
        RenderCullEntriesFromRecords(&entry, 1, nullptr);
        ASSERT_EQ(mQueries.size(), c.mQueries);
        // Expected with and without a box: the record stays marked to be written at culling, so a
        // decal that is flat now can get its query back at a later walk.
        EXPECT_NE(record.mBits & RenderObjectRecord::eBits_WriteAtCulling, 0);
        // A flat decal has its cull bit cleared and asks nothing. The rest of the loop reads
        // mQueries[0], which does not exist in this case, so the case ends here.
        if (c.mQueries == 0) {
            EXPECT_EQ(record.mBits & RenderObjectRecord::eBits_CullFromRecord, 0);
            continue;
        }
        // The decal's own step asks the same.
        RenderObjectEntry own;
        // A separate entry, because the walk has already filled the first one's slot and
        // PrepareJobs passes over filled slots.
        ASSERT_TRUE(RenderObjectViewListAdd(mHeap, own.mViews, view));
        decal->PrepareJobs(mHeap, own);
        ASSERT_EQ(mQueries.size(), 2u);
        // The walk ran first, so index 0 is its query and index 1 the decal's own. Both references
        // are taken after the second query, since adding it may have moved the vector's storage.
        const RenderOcclusionQuery& walked = mQueries[0];
        const RenderOcclusionQuery& asked = mQueries[1];
        EXPECT_EQ(walked.mCenter, c.mPosition);
        EXPECT_EQ(walked.mCenter, asked.mCenter);
        EXPECT_EQ(walked.mRadius, asked.mRadius);
        EXPECT_EQ(walked.mWeight, asked.mWeight);
        EXPECT_EQ(walked.mMaxDistance, asked.mMaxDistance);
        EXPECT_EQ(walked.mFadePlanes, asked.mFadePlanes);
        Vector3 walkedCorners[8];
        walked.GetBoxCorners(walkedCorners);
        for (int32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(walkedCorners[k], asked.mCorners[k]) << "corner " << k;
        }
        EXPECT_EQ(entry.mViews.mpNewest->mSlots[0].mpObjectResult, &gAnswer);
        // With a single view, one culled answer means culled in every view, so the bit must be the
        // opposite of mbVisible.
        EXPECT_EQ((entry.mIdleSteps & RenderObjectEntry::eCulledInEveryView) != 0, !c.mbVisible);
    }
    // The answer is a global that outlives this test, and the last row need not be the one that
    // leaves it true.
    gAnswer.mbVisible = true;
}

// A turned decal's record holds the world axis-aligned box around its turned box: the walk asks
// that larger box with the decal's own sphere, weight and distance, so every corner of the
// decal's own query lies inside what the walk asks, and a view the decal's box reaches never
// culls it from the record.
TEST_F(DecalTest, ATurnedDecalsRecordAsksTheAlignedBoxAroundItsBox) {
    Agent* agent = nullptr;
    RenderObject_Decal* decal = MakeDecal("turned.scene", &agent);
    ASSERT_NE(decal, nullptr);
    // Half extents are (2, 1, 1). Unequal sides across the turn make the aligned box clearly
    // larger than the decal's own.
    Set(agent, "Decal - Size", Vector3(4.0f, 2.0f, 2.0f));
    Set(agent, "Decal - Visible Threshold Scale", 0.5f);
    // The rotation vector's length is the angle in radians, here pi / 4 about z.
    agent->mpNode->SetWorldTransform(
        Transform(Quaternion::FromRotationVector(Vector3(0.0f, 0.0f, 0.78539816f)),
                  Vector3(5.0f, 1.0f, 0.0f)),
        true);
    RenderSceneView& view = MakeView();
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &RecordQuery;
    RenderSetCullingHooks(hooks);
    RenderObjectRecord record;
    record.mpObject = decal;
    RenderObjectEntry entry;
    entry.mpObject = decal;
    entry.mpRecord = &record;
    ASSERT_TRUE(RenderObjectViewListAdd(mHeap, entry.mViews, view));
    RenderCullEntriesFromRecords(&entry, 1, nullptr);
    RenderObjectEntry own;
    ASSERT_TRUE(RenderObjectViewListAdd(mHeap, own.mViews, view));
    decal->PrepareJobs(mHeap, own);
    ASSERT_EQ(mQueries.size(), 2u);
    const RenderOcclusionQuery& walked = mQueries[0];
    const RenderOcclusionQuery& asked = mQueries[1];
    EXPECT_EQ(walked.mCenter, asked.mCenter);
    EXPECT_EQ(walked.mRadius, asked.mRadius);
    EXPECT_EQ(walked.mWeight, asked.mWeight);
    EXPECT_EQ(walked.mMaxDistance, asked.mMaxDistance);
    Vector3 walkedCorners[8];
    walked.GetBoxCorners(walkedCorners);
    // The bounds start from a real corner, not from zero: the box lies around x = 5 and does not
    // reach x = 0, so a zero start would stretch it.
    Vector3 lo = walkedCorners[0];
    Vector3 hi = walkedCorners[0];
    for (const Vector3& c : walkedCorners) {
        lo = Vector3(std::fmin(lo.x, c.x), std::fmin(lo.y, c.y), std::fmin(lo.z, c.z));
        hi = Vector3(std::fmax(hi.x, c.x), std::fmax(hi.y, c.y), std::fmax(hi.z, c.z));
    }
    // Turned by 45 degrees about z, the 4 x 2 x 2 box spans 3 * sqrt(2) across x and y.
    EXPECT_NEAR(hi.x - lo.x, 3.0f * std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(hi.y - lo.y, 3.0f * std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(hi.z - lo.z, 2.0f, 1e-5f);
    bool turned = false;
    for (int32_t k = 0; k < 8; ++k) {
        const Vector3& c = asked.mCorners[k];
        SCOPED_TRACE(testing::Message() << "corner " << k);
        // No tolerance is given: a corner outside the asked box, however slightly, could let a
        // visible decal be culled from its record.
        EXPECT_TRUE(c.x >= lo.x && c.x <= hi.x && c.y >= lo.y && c.y <= hi.y && c.z >= lo.z && c.z <= hi.z);
        // In x the turned corners lie about 2.121 or 0.707 from the centre, and those at 0.707 are
        // well inside the bounds. For an unturned box every corner would lie on a bound and this
        // would stay false, so the test would prove nothing about turning.
        turned = turned || (c.x > lo.x + 1e-3f && c.x < hi.x - 1e-3f);
    }
    EXPECT_TRUE(turned) << "the decal's own corners are not the aligned box's";
}

// A steady decal leaves its record alone at every walk (the walk still asks the record's query);
// a move, a new size or scale, a new visible threshold scale or a record built again has it
// written anew. A radius planted in the record shows whether the walk wrote it.
TEST_F(DecalTest, TheRecordIsWrittenAgainOnlyWhenTheBoxChanged) {
    Agent* agent = nullptr;
    RenderObject_Decal* decal = MakeDecal("steady.scene", &agent);
    ASSERT_NE(decal, nullptr);
    Set(agent, "Decal - Size", Vector3(2.0f, 2.0f, 2.0f));
    Set(agent, "Decal - Scale", 1.0f);
    Set(agent, "Decal - Visible Threshold Scale", 0.5f);
    RenderSceneView& view = MakeView();
    RenderCullingHooks hooks;
    hooks.mpAddQuery = &RecordQuery;
    RenderSetCullingHooks(hooks);
    RenderObjectRecord record;
    record.mpObject = decal;
    // A negative radius cannot come from a real box, so finding it after a walk means that the
    // walk left the record alone.
    constexpr float kPlanted = -7.0f;
    struct Case {
        const char* mpWhat;
        std::function<void()> mChange;
        bool mbWritten;
    };
    // The rows run in order on one decal and one record and build on each other. The steady rows
    // mean something only after a row that wrote the record, and the resized and rescaled values
    // stay in force for the rows that follow.
    const Case cases[] = {
        {"first walk", [] {}, true},
        {"steady", [] {}, false},
        {"still steady", [] {}, false},
        {"moved",
         [&] { agent->mpNode->SetWorldTransform(Transform(Quaternion(), Vector3(1.0f, 0.0f, 0.0f)), true); },
         true},
        {"steady after the move", [] {}, false},
        {"resized", [&] { Set(agent, "Decal - Size", Vector3(4.0f, 2.0f, 2.0f)); }, true},
        {"rescaled", [&] { Set(agent, "Decal - Scale", 2.0f); }, true},
        {"new threshold scale", [&] { Set(agent, "Decal - Visible Threshold Scale", 0.25f); }, true},
        {"record built again", [&] { record = RenderObjectRecord(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        // The change runs before the record is prepared. The last row replaces the whole record,
        // so its object pointer has to be set again and the radius planted afterwards.
        c.mChange();
        record.mpObject = decal;
        record.mSphereRadius = kPlanted;
        mQueries.clear();
        RenderObjectEntry entry;
        entry.mpObject = decal;
        entry.mpRecord = &record;
        ASSERT_TRUE(RenderObjectViewListAdd(mHeap, entry.mViews, view));
        RenderCullEntriesFromRecords(&entry, 1, nullptr);
        // A query is asked at every walk, also when the record was not written: leaving the record
        // alone saves the writing, not the asking.
        ASSERT_EQ(mQueries.size(), 1u);
        EXPECT_EQ(record.mSphereRadius != kPlanted, c.mbWritten);
        // Only a written record can be compared. In a steady row the planted radius is still in
        // the record the query is made from, so it would not match the decal's own.
        if (c.mbWritten) {
            Vector3 h;
            ASSERT_TRUE(decal->GetHalfExtents(h));
            // Made from the decal's current keys and node, so a record written with old values
            // fails here even though its radius is no longer the planted one.
            const RenderOcclusionQuery own = decal->MakeOcclusionQuery(h);
            EXPECT_EQ(mQueries[0].mCenter, own.mCenter);
            EXPECT_EQ(mQueries[0].mRadius, own.mRadius);
            EXPECT_EQ(mQueries[0].mWeight, own.mWeight);
        }
    }
}

} // namespace decal_test

namespace decal_test {

// The decal's draws into its three passes: depth writes always off and blending always on (the
// alpha blended separately for the G-buffer and emissive passes, by the passes' factors); a
// camera inside the box draws with cull mode 1 and no depth test, one outside with cull mode 2
// and the depth test; the view's inverted depth is carried.
TEST(DecalRenderStateTest, EachPassTakesItsFactorsAndTheCameraSideItsCullingAndDepthTest) {
    // One row: the pass index, the two inputs that vary, and the blend fields expected. Culling,
    // depth test and depth inversion are worked out from the inputs in the loop, so they have no
    // columns.
    struct Case {
        int32_t mPass;
        bool mbInside;
        bool mbInverted;
        uint32_t mSrc, mDst, mSrcAlpha, mDstAlpha, mSeparate;
    };
    // Glow takes blend mode 1 (source alpha, inverse source alpha) over the template, whose
    // separate-alpha switch and alpha factors stay the defaults'.
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    // The glow rows expect the template's own alpha factors. They are read from it instead of
    // being written as numbers, so the rows follow a change of the defaults.
    const uint32_t defaultSrcAlpha =
        RenderStateFields::GetField(defaults.mData.Data(), eRenderState_SrcBlendAlpha);
    const uint32_t defaultDstAlpha =
        RenderStateFields::GetField(defaults.mData.Data(), eRenderState_DestBlendAlpha);
    // The two switches do not always change together. The glow rows pair outside with inverted and
    // inside with not inverted, so a mix-up of the two arguments shows in the cull mode and in the
    // inverted depth field.
    const Case cases[] = {
        {0, false, false, 1, 5, 1, 5, 1},
        {0, true, true, 1, 5, 1, 5, 1},
        {1, false, false, 4, 1, 1, 0, 1},
        {1, true, false, 4, 1, 1, 0, 1},
        {2, false, true, 4, 5, defaultSrcAlpha, defaultDstAlpha, 1},
        {2, true, false, 4, 5, defaultSrcAlpha, defaultDstAlpha, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pass " << c.mPass << (c.mbInside ? " inside" : " outside")
                                        << (c.mbInverted ? " inverted" : ""));
        // GetPassRenderState is static and works without a decal or a scene, which is why this
        // test needs no fixture. The packed state takes three 32-bit words, and GetField picks
        // single fields out of them.
        uint32_t state[3] = {};
        RenderObject_Decal::GetPassRenderState(c.mPass, c.mbInside, c.mbInverted, state);
        const auto field = [&](int32_t f) { return RenderStateFields::GetField(state, f); };
        EXPECT_EQ(field(eRenderState_DepthWrite), 0u);
        EXPECT_EQ(field(eRenderState_BlendEnable), 1u);
        EXPECT_EQ(field(eRenderState_BlendOp), 0u);
        EXPECT_EQ(field(eRenderState_SeparateAlphaBlend), c.mSeparate);
        EXPECT_EQ(field(eRenderState_SrcBlend), c.mSrc);
        EXPECT_EQ(field(eRenderState_DestBlend), c.mDst);
        EXPECT_EQ(field(eRenderState_SrcBlendAlpha), c.mSrcAlpha);
        EXPECT_EQ(field(eRenderState_DestBlendAlpha), c.mDstAlpha);
        // With the camera inside, the near side of the box is behind the near plane, so the other
        // faces have to be drawn. Those lie behind the surfaces the decal covers and would fail a
        // depth test, so cull mode and depth test have to change together.
        EXPECT_EQ(field(eRenderState_CullMode), c.mbInside ? 1u : 2u);
        EXPECT_EQ(field(eRenderState_DepthTest), c.mbInside ? 0u : 1u);
        EXPECT_EQ(field(eRenderState_InvertDepth), c.mbInverted ? 1u : 0u);
    }
}

} // namespace decal_test
