// The scene preload functions from scripts, over scenes in the cache whose preload packages a
// memory location holds, the real asynchronous loader and job scheduler, and a recorder of the
// loads the packages ask for: the deferred preload with its defaults, the immediate one of a big
// package, callbacks named by a global, the video memory of one package (with and without the
// scene file's extension, low-end and missing packages), of two packages sharing a resource, and
// of a package of 1,001 keys measured 500 at a time.
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lua_scene_preload_test {

// A resource that reports its video memory (operation 77): an int32 of bytes.
struct VramResource {
    int32_t mBytes = 0;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* self = static_cast<VramResource*>(object);
        return static_cast<MetaStream*>(userData)->SerializeInt32(&self->mBytes) == 4 ? MetaOpResult_Succeed
                                                                                      : MetaOpResult_Error;
    }
    static int32_t MemorySize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    static void DescribeMeta(MetaClassBuilder<VramResource>& meta) {
        meta.Extension("vramres")
            .Flags(MetaFlag_PreloadAtOnce)
            .DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &VramResource::Serialize>()
            .Operation<MetaOperation_GetResourceMemorySize, &VramResource::MemorySize>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

} // namespace lua_scene_preload_test

ENGINE_TYPE_NAME_AS(lua_scene_preload_test::VramResource, "PreloadTest::VramResource");

namespace lua_scene_preload_test {

// What happened, in order: "+name" for a load asked for, "=name" for a size measured.
std::vector<std::string> gEvents;
std::vector<AsyncLoadRequest> gRequests;
std::vector<Symbol> gBatches;
bool gForward = false;

int32_t VramResource::MemorySize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                 void* userData) {
    gEvents.push_back("=" + std::to_string(static_cast<VramResource*>(object)->mBytes));
    *static_cast<uint32_t*>(userData) = static_cast<uint32_t>(static_cast<VramResource*>(object)->mBytes);
    return MetaOpResult_Succeed;
}

void RecordLoad(AsyncLoadManager::Batch* batch, const ResourceAddress& address, MetaClassDescription* type,
                const AsyncLoadRequest& request) {
    gEvents.push_back("+" + std::to_string(address.GetResourceName().GetCRC()));
    gRequests.push_back(request);
    gBatches.push_back(batch != nullptr ? batch->mContext : Symbol());
    if (gForward) {
        AsyncLoadManager::AddToBatch(batch, address, type, request);
    }
}

std::string Plus(const std::string& name) {
    return "+" + std::to_string(Symbol(name.c_str()).GetCRC());
}

PreloadPackage::ResourceKey Key(const std::string& name, bool visible, MetaClassDescription* type) {
    PreloadPackage::ResourceKey key;
    key.mResourceName = Symbol(name.c_str());
    key.mMetaClassDescriptionCrc = type->mHash;
    key.mRenderQualities.mWords[0] = 0;
    key.mVisible = visible;
    return key;
}

class LuaScenePreloadTest : public scene_script_test::SceneScriptFixture {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        mMadeEvents = SyncEventPool::Create();
        mMadeScheduler = JobScheduler::Create(2);
        mMadeHeap = AsyncLoadingHeap::Create();
        SceneScriptFixture::SetUp();
        ASSERT_TRUE(AsyncLoadManager::Initialize());
        ScriptManager::InstallEngineHooks();
        mpLocation = std::make_unique<handle_test::MemoryLocation>("<ScenePreloads>/");
        PreloadPackage::RegisterTypes();
        GetMetaClassDescription<VramResource>();
        GetMetaClassDescription<handle_test::TestResource>();
        gEvents.clear();
        gRequests.clear();
        gBatches.clear();
        gForward = false;
        PreloadPackage::Hooks hooks;
        hooks.mpAddToBatch = &RecordLoad;
        hooks.mpGetQualityLevel = [] { return 0; };
        hooks.mpParkRenderThread = [] { ++sParks; };
        PreloadPackage::SetHooks(hooks);
        PreloadPackage::SetLowEndPacks(false);
        sParks = 0;
    }
    void TearDown() override {
        PreloadPackage::DrainSubmissions();
        PreloadPackage::SetHooks(PreloadPackage::Hooks());
        PreloadPackage::SetLowEndPacks(false);
        SceneScriptFixture::TearDown();
        AsyncLoadManager::Shutdown();
        AsyncLoadManager::ResetHooks();
        mpLocation.reset();
        if (mMadeHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mMadeScheduler) {
            JobScheduler::Destroy();
        }
        if (mMadeEvents) {
            SyncEventPool::Destroy();
        }
    }

    // A scene file and its package (keys as given) in the memory location.
    void MakeSceneWithPackage(const std::string& scene, const std::vector<PreloadPackage::ResourceKey>& keys,
                              const char* suffix = "") {
        Scene written;
        written.SetNameRaw(String(scene.c_str()));
        mpLocation->Put(scene,
                        MetaSerializeTestSupport::Write(&written, GetMetaClassDescription<Scene>()).mFile);
        PreloadPackage::RuntimeDataScene package;
        for (const PreloadPackage::ResourceKey& key : keys) {
            package.mResources.Push(key);
        }
        mpLocation->Put(scene + suffix + ".preloadpackagerts",
                        MetaSerializeTestSupport::Write(
                            &package, GetMetaClassDescription<PreloadPackage::RuntimeDataScene>())
                            .mFile);
    }
    // A resource file of bytes video memory.
    void PutVram(const std::string& name, int32_t bytes) {
        VramResource object;
        object.mBytes = bytes;
        mpLocation->Put(
            name, MetaSerializeTestSupport::Write(&object, GetMetaClassDescription<VramResource>()).mFile);
    }
    // Loads the scene and its package, so that a deferred preload finds nothing in flight.
    static void LoadSceneAndPackage(const std::string& scene) {
        Handle<Scene> loaded(Symbol(scene.c_str()));
        ASSERT_NE(loaded.GetObject(), nullptr);
        Handle<PreloadPackage::RuntimeDataScene> package(Symbol((scene + ".preloadpackagerts").c_str()));
        ASSERT_NE(package.GetObject(), nullptr);
    }
    // Frames of the loader until nothing is pending: the loads run on the loader's thread,
    // which a loaded machine may hold back; the bound (20 s at the least) only guards against
    // a hang.
    static void RunLoaderFrames() {
        for (int32_t i = 0; i < 20000 && AsyncLoadManager::GetPendingCount() > 0; ++i) {
            AsyncLoadManager::Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        AsyncLoadManager::Update();
    }

    static inline int32_t sParks = 0;
    std::unique_ptr<handle_test::MemoryLocation> mpLocation;
    bool mMadeEvents = false;
    bool mMadeScheduler = false;
    bool mMadeHeap = false;
};

// With a scene and a time only: batch 1, deferred until the scene and its package have no load
// in flight (here at once: both are loaded), the visible keys only.
TEST_F(LuaScenePreloadTest, ADeferredPreloadTakesBatchOneAndTheVisibleKeys) {
    MetaClassDescription* type = GetMetaClassDescription<VramResource>();
    MakeSceneWithPackage("room.scene", {Key("a.vramres", true, type), Key("b.vramres", false, type),
                                        Key("c.vramres", true, type)});
    LoadSceneAndPackage("room.scene");
    EXPECT_EQ(Call("ScenePreload('room', 2.5) return 1"), "number:1");
    EXPECT_EQ(gEvents, std::vector<std::string>({Plus("a.vramres"), Plus("c.vramres")}));
    for (const AsyncLoadRequest& request : gRequests) {
        EXPECT_EQ(request.mfStartTime, 2.5f);
        EXPECT_EQ(request.mKeepBatches, 1);
        EXPECT_EQ(request.mPriority, -1);
        EXPECT_FALSE(request.mbWait);
    }
    EXPECT_EQ(sParks, 0);

    // The batch defaults only when it is not passed: a given nil, or a text that is no number,
    // reads as 0, as the integer conversion reads it; a number text is that number.
    const std::pair<const char*, int32_t> batches[] = {
        {"ScenePreload('room', 2.5, nil)", 0},
        {"ScenePreload('room', 2.5, 'many')", 0},
        {"ScenePreload('room', 2.5, '3')", 3},
        {"ScenePreload('room', 2.5, 7.9, nil)", 7},
    };
    for (const auto& [call, batch] : batches) {
        gEvents.clear();
        gRequests.clear();
        Call(call);
        EXPECT_EQ(gEvents, std::vector<std::string>({Plus("a.vramres"), Plus("c.vramres")})) << call;
        ASSERT_FALSE(gRequests.empty()) << call;
        for (const AsyncLoadRequest& request : gRequests) {
            EXPECT_EQ(request.mKeepBatches, batch) << call;
            EXPECT_FALSE(request.mbWait) << call;
        }
    }
}

// Immediate: the scene is loaded now and its package submitted on the spot, all of it, and
// waited for, even past 16 keys.
TEST_F(LuaScenePreloadTest, AnImmediatePreloadSubmitsABigPackageOnTheSpot) {
    std::vector<PreloadPackage::ResourceKey> keys;
    std::vector<std::string> expected;
    for (int32_t i = 0; i < 20; ++i) {
        const std::string name = "big" + std::to_string(i) + ".vramres";
        keys.push_back(Key(name, i % 2 == 0, GetMetaClassDescription<VramResource>()));
        expected.push_back(Plus(name));
    }
    MakeSceneWithPackage("big.scene", keys);
    Call("ScenePreload('big.scene', 0, 4, true)");
    EXPECT_EQ(gEvents, expected); // before the call returned: on this thread
    for (const AsyncLoadRequest& request : gRequests) {
        EXPECT_EQ(request.mPriority, 0);
        EXPECT_EQ(request.mKeepBatches, 4);
        EXPECT_TRUE(request.mbWait);
    }
    EXPECT_EQ(sParks, 1);
    EXPECT_EQ(PreloadPackage::GetLiveSubmissionCount(), 0);
}

// Only a name (a string or a Symbol value) takes the deferred path; a scene given as its
// resource object is loaded at once and its package submitted on the spot, not waited for,
// without an immediate flag.
TEST_F(LuaScenePreloadTest, ASceneGivenAsItsResourceObjectIsPreloadedOnTheSpot) {
    MetaClassDescription* type = GetMetaClassDescription<VramResource>();
    MakeSceneWithPackage("room.scene", {Key("a.vramres", true, type), Key("b.vramres", false, type)});
    Handle<Scene> scene(Symbol("room.scene"));
    ASSERT_FALSE(scene.IsLoaded());
    ScriptManager::PushHandleObjectInfo(mpState, scene);
    lua_setglobal(mpState, "ROOM");
    Call("ScenePreload(ROOM, 1.5, 2)");
    EXPECT_TRUE(scene.IsLoaded());
    EXPECT_EQ(gEvents, std::vector<std::string>({Plus("a.vramres")})); // before the call returned
    for (const AsyncLoadRequest& request : gRequests) {
        EXPECT_EQ(request.mKeepBatches, 2);
        EXPECT_FALSE(request.mbWait);
    }
    Call("ROOM = nil collectgarbage()");
}

TEST_F(LuaScenePreloadTest, ACallbackMayBeAGlobalFunctionsName) {
    MakeSceneWithPackage("room.scene", {Key("a.vramres", true, GetMetaClassDescription<VramResource>())});
    LoadSceneAndPackage("room.scene");
    Call("done = 0 function Done() done = done + 1 end");
    Call("ScenePreload('room', 0, 1, false, 'Done')");
    ASSERT_EQ(gBatches.size(), 1u);
    EXPECT_EQ(gBatches[0], Symbol("room.scene")); // the callback's batch, named after the scene
    RunLoaderFrames();
    EXPECT_EQ(Call("return done"), "number:1");
    // A name that holds no function gives no callback: the package's own batch.
    Call("ScenePreload('room', 0, 1, false, 'NoSuchFunction')");
    ASSERT_EQ(gBatches.size(), 2u);
    EXPECT_EQ(gBatches[1], Symbol("room.scene.preloadpackagerts"));
    RunLoaderFrames();
    EXPECT_EQ(Call("return done"), "number:1");
    Call("ScenePreload('room', 0, 1, false, function() done = done + 10 end)");
    RunLoaderFrames();
    EXPECT_EQ(Call("return done"), "number:11");
}

TEST_F(LuaScenePreloadTest, TheVideoMemoryOfAPackageIsTheSumOfItsVideoMemoryKeys) {
    gForward = true;
    MetaClassDescription* vram = GetMetaClassDescription<VramResource>();
    PreloadPackage::ResourceKey masked = Key("masked.vramres", true, vram);
    masked.mRenderQualities.mWords[0] = 1u << 3; // another quality level
    MakeSceneWithPackage("room.scene",
                         {Key("a.vramres", true, vram), Key("b.vramres", false, vram), masked,
                          Key("plain.testres", true, GetMetaClassDescription<handle_test::TestResource>()),
                          Key("missing.vramres", true, vram)});
    MakeSceneWithPackage("room.scene", {Key("low.vramres", true, vram)}, "_lowend");
    PutVram("a.vramres", 1000);
    PutVram("b.vramres", 300);
    PutVram("masked.vramres", 50000);
    PutVram("low.vramres", 7);
    EXPECT_EQ(Call("return SceneGetPreloadVram('room.scene')"), "number:1300");
    // The name is hashed as given: without the scene file's extension there is no package.
    EXPECT_EQ(Call("return SceneGetPreloadVram('room')"), "number:0");
    EXPECT_EQ(Call("return SceneGetPreloadVram('room.scene', 0, true)"), "number:7");
    EXPECT_EQ(Call("return SceneGetPreloadVram('nowhere.scene')"), "number:0");
    Call("ResourceEnableLowQualityPreload(true)");
    EXPECT_EQ(Call("return SceneGetPreloadVram('room.scene')"), "number:7");
    // What the measurement loaded goes again once nothing holds it.
    EXPECT_FALSE(
        HandleObjectCache::FindHandle(ResourceAddress(eResourceScheme_Locator, Symbol("a.vramres"), nullptr))
            .IsLoaded());
}

TEST_F(LuaScenePreloadTest, ACombinationCountsASharedResourceOnce) {
    gForward = true;
    MetaClassDescription* vram = GetMetaClassDescription<VramResource>();
    MakeSceneWithPackage("room.scene", {Key("shared.vramres", true, vram), Key("room.vramres", true, vram)});
    MakeSceneWithPackage("hall.scene", {Key("shared.vramres", true, vram), Key("hall.vramres", true, vram)});
    PutVram("shared.vramres", 4000);
    PutVram("room.vramres", 20);
    PutVram("hall.vramres", 300);
    EXPECT_EQ(Call("return SceneGetPreloadVramCombo({'room.scene', 'hall.scene', 'nowhere.scene'})"),
              "number:4320");
    EXPECT_EQ(std::count(gEvents.begin(), gEvents.end(), "=4000"), 1);
    EXPECT_EQ(Call("SceneSetSkipRenderResroucesDuringPreload(1, 2) return 5"), "number:5");
}

// Batches count every key, video memory or not: 1,001 keys are 500, 500 and 1, each batch's keys
// asked for and then measured before the next batch starts.
TEST_F(LuaScenePreloadTest, AThousandAndOneKeysAreMeasuredInBatchesOfFiveHundred) {
    gForward = true;
    std::vector<PreloadPackage::ResourceKey> keys;
    for (int32_t i = 0; i < 1001; ++i) {
        const std::string name = "k" + std::to_string(i) + ".vramres";
        keys.push_back(Key(name, true,
                           i == 7 ? GetMetaClassDescription<handle_test::TestResource>()
                                  : GetMetaClassDescription<VramResource>()));
        if (i != 7) {
            PutVram(name, 1);
        }
    }
    MakeSceneWithPackage("huge.scene", keys);
    EXPECT_EQ(Call("return SceneGetPreloadVram('huge.scene')"), "number:1000");
    // The runs of asks and measures.
    std::vector<std::string> runs;
    for (size_t i = 0; i < gEvents.size();) {
        size_t end = i;
        while (end < gEvents.size() && gEvents[end][0] == gEvents[i][0]) {
            ++end;
        }
        runs.push_back(gEvents[i].substr(0, 1) + std::to_string(end - i));
        i = end;
    }
    EXPECT_EQ(runs, std::vector<std::string>({"+499", "=499", "+500", "=500", "+1", "=1"}));
}

} // namespace lua_scene_preload_test
