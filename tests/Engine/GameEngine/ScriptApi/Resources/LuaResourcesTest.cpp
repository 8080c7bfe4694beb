// The resource loading functions from scripts, over a folder of small resources read through the
// real cache, loader and job threads: loading and unloading, queued loads and the scripts that
// wait for them, creating, copying, deleting (through a script object too), saving and
// reverting, and the fixed answers.
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Engine/GameEngine/Script/ScriptBindingVocabulary.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/System/SaveLoadManager.h"
#include "Support/LegacyCipherFixture.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lua_resources_test {

// A resource of one number, read and written through a MetaStream by the engine's default
// resource operations.
struct NumberResource {
    int32_t mValue = 0;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* stream = static_cast<MetaStream*>(userData);
        return stream->SerializeInt32(&static_cast<NumberResource*>(object)->mValue) == 4
                   ? MetaOpResult_Succeed
                   : MetaOpResult_Error;
    }

    static void DescribeMeta(MetaClassBuilder<NumberResource>& meta) {
        meta.Extension("numres")
            .DefaultObjectFunctions()
            .Member<&NumberResource::mValue>("mValue")
            .Operation<MetaOperation_Serialize, &NumberResource::Serialize>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_Save, &Meta::DefaultSave>()
            .Operation<MetaOperation_ReadFromLocation, &Meta::DefaultCopyResource>()
            .Operation<MetaOperation_DeleteResource, &Meta::DefaultDeleteResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

// The same resource kept in video memory, for the video reclaim.
struct VideoNumberResource : NumberResource {
    static void DescribeMeta(MetaClassBuilder<VideoNumberResource>& meta) {
        meta.Flags(0x200000)
            .Extension("vidnumres")
            .DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &NumberResource::Serialize>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

} // namespace lua_resources_test

ENGINE_TYPE_NAME_AS(lua_resources_test::NumberResource, "LuaResourcesTest::NumberResource");
ENGINE_TYPE_NAME_AS(lua_resources_test::VideoNumberResource, "LuaResourcesTest::VideoNumberResource");

namespace lua_resources_test {

// The bytes of a stored NumberResource holding value.
std::vector<uint8_t> NumberBytes(int32_t value) {
    NumberResource object;
    object.mValue = value;
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("number resource bytes"), nullptr);
    MetaStream meta;
    const bool compress = false;
    EXPECT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Write, &compress));
    EXPECT_EQ(Meta::SerializeObject(&meta, &object, GetMetaClassDescription<NumberResource>()),
              MetaOpResult_Succeed);
    meta.Close();
    std::vector<uint8_t> bytes(stream->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(stream->Read(op));
    return bytes;
}

class LuaResourcesTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        mbOwnEvents = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        mbOwnHeap = AsyncLoadingHeap::Create();
        mSaveHooks = SaveLoadManager::GetHooks();
        ScriptApiFixture::SetUp();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        ASSERT_TRUE(AsyncLoadManager::Initialize());
        WriteFile("a.numres", NumberBytes(7));
        WriteFile("plain.txt", {'p', 'l', 'a', 'i', 'n'});
        WriteFile("broken.numres", {1, 2, 3});
        for (const char* name : {"q1.numres", "q2.numres", "q3.numres", "q4.numres", "w.numres"}) {
            WriteFile(name, NumberBytes(40));
        }
    }
    void TearDown() override {
        // Tests that install the engine's hooks or memory figures leave none behind, even when
        // an assertion ended them early.
        HandleObjectCachePolicy::ResetHooks();
        AsyncLoadManager::ResetHooks();
        SaveLoadManager::SetHooks(mSaveHooks);
        AsyncLoadManager::Shutdown();
        ScriptManager::Shutdown();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        ScriptApiFixture::TearDown();
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnEvents) {
            SyncEventPool::Destroy();
        }
    }

    // The cache record of a resource of the test folder (found or made, not loaded).
    HandleBase Record(const char* name) {
        ResourceAddress address;
        address.InitFromText(name);
        return mpCache->GetHandle(address, GetMetaClassDescription<NumberResource>());
    }
    NumberResource* Loaded(const char* name) {
        return static_cast<NumberResource*>(Record(name).GetHandleObjectInfo()->GetObjectPointer());
    }
    // Frames of the loader and the script threads until the condition holds (or a limit).
    template <typename Condition>
    void RunFramesUntil(Condition done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            AsyncLoadManager::Update();
            ScriptManager::UpdateThreads(mpState);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    bool FileExists(const char* name) const { return std::filesystem::exists(mFolder / name); }

    std::unique_ptr<HandleObjectCache> mpCache;
    bool mbOwnEvents = false;
    bool mbOwnScheduler = false;
    bool mbOwnHeap = false;
    SaveLoadManager::Hooks mSaveHooks;
};

struct ResourceCase {
    const char* mCode;
    const char* mExpected;
};

TEST_F(LuaResourcesTest, EveryResourceFunctionIsBuilt) {
    for (const script_binding_vocabulary::VocabularyGroup& group : script_binding_vocabulary::kVocabulary) {
        if (group.mId != eScriptGroup_ResourcesLoadingSavingPreloading &&
            group.mId != eScriptGroup_ResourceSets &&
            group.mId != eScriptGroup_ResourceLocationsAndArchives) {
            continue;
        }
        for (const char* name : group.mNames) {
            lua_getglobal(mpState, name);
            EXPECT_EQ(lua_type(mpState, -1), LUA_TFUNCTION) << name;
            lua_pop(mpState, 1);
        }
    }
}

TEST_F(LuaResourcesTest, LoadingQueryingAndUnloading) {
    const ResourceCase cases[] = {
        // Naming a resource loads nothing.
        {"return PreLoad('a.numres'), PreloadAsync('a.numres', 3), ResourceIsLoaded('a.numres')",
         "boolean:true | boolean:true | boolean:false"},
        {"return PreLoad('noclass'), PreLoad(nil), PreLoad('cvcache:none.numres')",
         "boolean:false | boolean:false | boolean:false"},
        {"return type(Load('a.numres')), ResourceIsLoaded('a.numres')", "string:table | boolean:true"},
        // One result, found or not.
        {"return select('#', Load('a.numres')), select('#', Load('missing.numres'))", "number:1 | number:1"},
        // The object handed back is accepted as the resource again.
        {"local r = Load('a.numres') return ResourceIsLoaded(r), Load(r) == r, ResourceExists(r)",
         "boolean:true | boolean:true | boolean:true"},
        {"return Load('missing.numres'), Load('broken.numres'), Load(''), Load(nil)",
         "nil: | nil: | nil: | nil:"},
        {"return ResourceIsLoaded('missing.numres'), ResourceIsLoaded(nil)", "boolean:false | boolean:false"},
        // The name as its location stores it.
        {"return ResourceGetName('A.NUMRES'), ResourceGetName(Load('a.numres'))",
         "string:a.numres | string:a.numres"},
        {"return ResourceGetName('missing.numres'), ResourceGetName(nil)", "nil: | nil:"},
        // Non-purgable resources stay; others unload.
        {"ResourceSetNonPurgable('a.numres', true) Unload('a.numres') return ResourceIsLoaded('a.numres')",
         "boolean:true"},
        {"UnloadAll() return ResourceIsLoaded('a.numres')", "boolean:true"},
        {"ResourceSetNonPurgable('a.numres', false) Unload('a.numres') return ResourceIsLoaded('a.numres')",
         "boolean:false"},
        {"Load('a.numres') UnloadAll() return ResourceIsLoaded('a.numres')", "boolean:false"},
        // A resource that cannot be loaded is not made non-purgable.
        {"ResourceSetNonPurgable('missing.numres', true) return ResourceIsLoaded('missing.numres')",
         "boolean:false"},
    };
    for (const ResourceCase& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
    EXPECT_FALSE(Record("missing.numres").GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
}

TEST_F(LuaResourcesTest, QueuedLoadsTakeTheirPriorityAndRequester) {
    struct Case {
        const char* mCode;
        const char* mName;
        int32_t mPriority;
        const char* mRequester;
    };
    const Case cases[] = {
        {"LoadAsync('q1.numres', 5, 0, nil, 2)", "q1.numres", 1, "Lua Async"},
        {"LoadAsync('q2.numres', -3, 0/0, 0/0)", "q2.numres", -1, "Lua Async"},
        {"_LoadAsync('q3.numres', 4)", "q3.numres", -1, ""},
        // Outside a script thread the waiting form queues and returns at once.
        {"LoadAsyncAndWait('q4.numres', 0.5)", "q4.numres", 0, ""},
    };
    // Loads stay pending until the loader's frame update finishes them on the main thread.
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), "") << test.mCode;
        HandleObjectInfo* info = Record(test.mName).GetHandleObjectInfo();
        ASSERT_TRUE(info->HasAsyncLoad()) << test.mCode;
        EXPECT_EQ(info->mpAsyncLoadInfo.load()->mPriority, test.mPriority) << test.mCode;
        // A deadline the loader can order by, whatever the script gave.
        EXPECT_FALSE(std::isnan(info->mpAsyncLoadInfo.load()->mfTime)) << test.mCode;
        Symbol requester;
        ASSERT_TRUE(AsyncLoadManager::GetLoadContext(info, requester));
        EXPECT_EQ(requester, test.mRequester[0] != '\0' ? Symbol(test.mRequester) : Symbol()) << test.mCode;
    }
    // Queuing nothing is silent.
    EXPECT_EQ(Call("LoadAsync(nil, 1) LoadAsync('noclass', 1) _LoadAsync({}) return 1"), "number:1");
    RunFramesUntil([&] {
        return std::all_of(std::begin(cases), std::end(cases),
                           [&](const Case& test) { return Record(test.mName).IsLoaded(); });
    });
    for (const Case& test : cases) {
        EXPECT_TRUE(Record(test.mName).IsLoaded()) << test.mName;
    }
    // Two further batches keep q1 (the keep count of its request).
    EXPECT_GE(Record("q1.numres").GetHandleObjectInfo()->miKeepUntilBatch,
              HandleObjectCache::GetPreloadBatch() + 2);
}

TEST_F(LuaResourcesTest, ScriptsWaitForTheirLoads) {
    // Loads stay pending until the loader's frame update finishes them on the main thread.
    Run("LoadAsyncAndWait('w.numres') waitedLoaded = ResourceIsLoaded('w.numres')");
    Run("WaitForResource('q1.numres') notQueued = true");
    Run("LoadAsync('broken.numres') WaitForResource('broken.numres') brokenLoaded = "
        "ResourceIsLoaded('broken.numres')");
    // Not queued: the script went on at once; the others wait for their loads.
    EXPECT_EQ(Call("return notQueued, waitedLoaded, brokenLoaded"), "boolean:true | nil: | nil:");
    Frame();
    EXPECT_EQ(Call("return waitedLoaded, brokenLoaded"), "nil: | nil:");
    RunFramesUntil(
        [this] { return Call("return waitedLoaded ~= nil and brokenLoaded ~= nil") == "boolean:true"; });
    // The waits end when the loads end, a failed one included.
    EXPECT_EQ(Call("return waitedLoaded, brokenLoaded"), "boolean:true | boolean:false");
    // A loaded resource is not waited for.
    Run("WaitForResource('w.numres') loadedWent = true");
    EXPECT_EQ(Call("return loadedWent"), "boolean:true");
}

TEST_F(LuaResourcesTest, RevertingSavingAndLoadingAgain) {
    ASSERT_EQ(Call("return type(Load('a.numres'))"), "string:table");
    Loaded("a.numres")->mValue = 99;
    const ResourceCase cases[] = {
        // A location that does not exist, or one of the in-memory schemes, permits no revert.
        {"return Revert('a.numres', 'logical:<Nowhere>/')", "boolean:false"},
        {"return Revert('a.numres', 'cvcache:x'), Revert('a.numres', 'plain')",
         "boolean:false | boolean:false"},
        {"return Revert(nil), Revert('')", "boolean:false | boolean:false"},
    };
    for (const ResourceCase& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
    EXPECT_EQ(Loaded("a.numres")->mValue, 99);
    // A third argument means the location text is not read.
    EXPECT_EQ(Call("return Revert('a.numres', 'logical:<Nowhere>/', 0)"), "boolean:true");
    EXPECT_EQ(Loaded("a.numres")->mValue, 7);
    Loaded("a.numres")->mValue = 12;
    // The folder's own address permits it.
    EXPECT_EQ(Call("return Revert('a.numres', 'file:" + mFolder.generic_string() + "/')"), "boolean:true");
    EXPECT_EQ(Loaded("a.numres")->mValue, 7);

    // Saved, then read anew (with any key: the resource is not enciphered).
    Loaded("a.numres")->mValue = 21;
    EXPECT_EQ(Call("return Save('a.numres'), Save('missing.numres'), Save(nil)"),
              "boolean:true | boolean:false | boolean:false");
    Loaded("a.numres")->mValue = 0;
    EXPECT_EQ(Call("return type(LoadWithEncryptionKey('a.numres', 'some key'))"), "string:table");
    EXPECT_EQ(Loaded("a.numres")->mValue, 21);
    EXPECT_EQ(Call("return LoadWithEncryptionKey('missing.numres'), LoadWithEncryptionKey(nil, 'k')"),
              "nil: | nil:");
}

// A resource in the legacy enciphered form, keyed with the text "script key": the class count
// lies in the first block, which is enciphered, so only a stream with that key can read it.
std::vector<uint8_t> EncipheredNumberBytes(int32_t value) {
    std::vector<uint8_t> data;
    auto put32 = [&data](uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            data.push_back(static_cast<uint8_t>(word >> (8 * i)));
        }
    };
    // A class table of 24 entries (key, version) fills the first 256-byte block and more.
    put32(24);
    for (uint32_t i = 0; i < 24; ++i) {
        put32(0x1000 + i);
        put32(0);
        put32(0);
    }
    put32(static_cast<uint32_t>(value));
    const std::vector<uint8_t> header = {0xAA, 0xDE, 0xAF, 0x64}; // magic 0x64AFDEAA, version 3
    Blowfish cipher("script key");
    return legacy_cipher::Scramble(cipher, header, data, legacy_cipher::SchemeOf(3));
}

// The script's key text keys the load: the enciphered resource reads with it and with no
// other key.
TEST_F(LuaResourcesTest, LoadWithEncryptionKeyReadsWithTheScriptsKey) {
    WriteFile("enc.numres", EncipheredNumberBytes(33));
    EXPECT_EQ(Call("return LoadWithEncryptionKey('enc.numres', 'other key')"), "nil:");
    EXPECT_EQ(Call("return type(LoadWithEncryptionKey('enc.numres', 'script key'))"), "string:table");
    EXPECT_EQ(Loaded("enc.numres")->mValue, 33);
}

TEST_F(LuaResourcesTest, CreatingCopyingAndDeleting) {
    const ResourceCase cases[] = {
        // A name without scheme lives in memory only.
        {"return Create('made.numres')", "boolean:true"},
        {"return ResourceExists('cvcache:made.numres'), type(Load('cvcache:made.numres'))",
         "boolean:true | string:table"},
        {"return Create('made.numres'), Create('cvcache:made.numres')", "boolean:false | boolean:false"},
        // Held in memory only, it has no location to name it.
        {"return ResourceGetName('cvcache:made.numres')", "nil:"},
        {"return Create('made.unknownext'), Create('noextension'), Create('locator:x.numres'), Create('')",
         "boolean:false | boolean:false | boolean:false | boolean:false"},
        // In a location: the resource is written there.
        {"return Create('logical:<ScriptTest>/new.numres')", "boolean:true"},
        {"return Create('logical:<ScriptTest>/a.numres'), Create('logical:<Nowhere>/n.numres')",
         "boolean:false | boolean:false"},
        // Existence by name, by address, by object and by anything else.
        {"return ResourceExists('a.numres'), ResourceExists('nothing.numres'), "
         "ResourceExists('cvcache:nothing')",
         "boolean:true | boolean:false | boolean:false"},
        {"return ResourceExists({}), ResourceExists(nil), ResourceExists(true)",
         "boolean:false | boolean:false | boolean:false"},
        {"return ResourceExists(SymbolA), ResourceExists(SymbolNothing)", "boolean:true | boolean:false"},
        // Copies: onto itself (nothing written), with a class, and of bytes of no class.
        {"return ResourceCopy('a.numres', 'a.numres')", "boolean:true"},
        {"return ResourceCopy('a.numres', 'logical:<ScriptTest>/b.numres')", "boolean:true"},
        {"return ResourceCopy('plain.txt', 'logical:<ScriptTest>/plain2.txt')", "boolean:true"},
        // Onto an existing resource: replaced whole, no old bytes left behind.
        {"return ResourceCopy('plain.txt', 'logical:<ScriptTest>/old.txt')", "boolean:true"},
        {"return ResourceCopy('plain.txt', 'cvcache:plain3.txt'), ResourceCopy('none.txt', "
         "'logical:<ScriptTest>/x.txt')",
         "boolean:false | boolean:false"},
        // Deleting: gone from the folder and the cache.
        {"return ResourceDelete('logical:<ScriptTest>/b.numres')", "boolean:true"},
        {"return ResourceDelete('nothing.numres'), ResourceDelete(nil)", "boolean:false | boolean:false"},
    };
    WriteFile("old.txt", {'o', 'l', 'd', ' ', 'a', 'n', 'd', ' ', 'l', 'o', 'n', 'g', 'e', 'r'});
    ScriptManager::PushSymbol(mpState, Symbol("a.numres"));
    lua_setglobal(mpState, "SymbolA");
    ScriptManager::PushSymbol(mpState, Symbol("nothing.numres"));
    lua_setglobal(mpState, "SymbolNothing");
    const auto before = std::filesystem::last_write_time(mFolder / "a.numres");
    for (const ResourceCase& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
    EXPECT_EQ(std::filesystem::last_write_time(mFolder / "a.numres"), before);
    EXPECT_TRUE(FileExists("new.numres"));
    EXPECT_FALSE(FileExists("b.numres"));
    for (const char* name : {"plain2.txt", "old.txt"}) {
        std::ifstream copied(mFolder / name, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "plain") << name;
    }
    EXPECT_FALSE(Record("cvcache:made.numres").GetHandleObjectInfo()->IsUnloadable());
}

// A resource deleted through the script object that stands for it leaves the cache: the script
// object lets go of its record, so only the cache refers to it.
TEST_F(LuaResourcesTest, DeletingThroughAScriptObjectReleasesItsRecord) {
    ScriptManager::InstallEngineHooks();
    WriteFile("held.numres", NumberBytes(5));
    ResourceAddress address;
    address.InitFromText("held.numres");
    EXPECT_EQ(Call("held = Load('held.numres') return ResourceIsLoaded(held)"), "boolean:true");
    ASSERT_TRUE(mpCache->Exists(address));
    EXPECT_EQ(Call("return ResourceDelete(held)"), "boolean:true");
    EXPECT_FALSE(FileExists("held.numres"));
    EXPECT_FALSE(mpCache->Exists(address));
}

// The memory figures of the reclaim test: 8 MiB of heap, or of video memory, while the watched
// record holds its object.
HandleObjectInfo* gWatchedHeapRecord = nullptr;
HandleObjectInfo* gWatchedVideoRecord = nullptr;
uint64_t HeldBytes(const HandleObjectInfo* record) {
    return record != nullptr && record->GetObjectPointer() != nullptr ? 8u << 20 : 0;
}

TEST_F(LuaResourcesTest, ScriptReclaimsAreUrgentAndTakeJustUsedAndMarkedRecordsToo) {
    WriteFile("v.vidnumres", NumberBytes(3));
    HandleBase heapRecord = Record("a.numres");
    ResourceAddress videoAddress;
    videoAddress.InitFromText("v.vidnumres");
    HandleBase videoRecord = mpCache->GetHandle(videoAddress, GetMetaClassDescription<VideoNumberResource>());
    ASSERT_NE(heapRecord.GetObject(), nullptr);
    ASSERT_NE(videoRecord.GetObject(), nullptr);
    gWatchedHeapRecord = heapRecord.GetHandleObjectInfo();
    gWatchedVideoRecord = videoRecord.GetHandleObjectInfo();
    // Marked records sit in the reclaim's second list, which only an urgent reclaim goes through.
    gWatchedHeapRecord->SetMarkedFlag(true);
    gWatchedVideoRecord->SetMarkedFlag(true);
    HandleObjectCachePolicy::Hooks hooks = HandleObjectCachePolicy::GetHooks();
    hooks.mpGetHeapBudget = [] { return uint64_t{64} << 20; };
    hooks.mpGetHeapAllocated = [] { return HeldBytes(gWatchedHeapRecord); };
    hooks.mpGetVideoSize = [] { return uint64_t{64} << 20; };
    hooks.mpGetVideoAllocated = [] { return HeldBytes(gWatchedVideoRecord); };
    HandleObjectCachePolicy::SetHooks(hooks);

    // The video reclaim lists video resources only.
    Call("MemoryReclaimVram(1)");
    EXPECT_EQ(gWatchedVideoRecord->GetObjectPointer(), nullptr);
    EXPECT_NE(gWatchedHeapRecord->GetObjectPointer(), nullptr);
    Call("MemoryReclaimHeap(1)");
    EXPECT_EQ(gWatchedHeapRecord->GetObjectPointer(), nullptr);

    gWatchedHeapRecord = nullptr;
    gWatchedVideoRecord = nullptr;
}

// ReclaimOld's second argument limits the reclaim to records whose keep batches have passed:
// on when it is missing, off when it is given as false or as nil.
TEST_F(LuaResourcesTest, ReclaimOldKeepsRecordsOfBatchesToComeUnlessTold) {
    HandleBase record = Record("a.numres");
    ASSERT_NE(record.GetObject(), nullptr);
    HandleObjectInfo* info = record.GetHandleObjectInfo();
    info->miKeepUntilBatch = HandleObjectCache::GetPreloadBatch() + 5;
    info->miLastRenderedFrame.store(HandleObjectInfo::GetRenderFrameNumber() - 1);
    for (const char* reclaim : {"ReclaimOld()", "ReclaimOld(0)", "ReclaimOld(0, true)", "ReclaimOld(0, 1)"}) {
        Call(reclaim);
        EXPECT_NE(info->GetObjectPointer(), nullptr) << reclaim;
    }
    Call("ReclaimOld(0, nil)");
    EXPECT_EQ(info->GetObjectPointer(), nullptr);
    ASSERT_NE(record.GetObject(), nullptr);
    info->miLastRenderedFrame.store(HandleObjectInfo::GetRenderFrameNumber() - 1);
    Call("ReclaimOld(0, false)");
    EXPECT_EQ(info->GetObjectPointer(), nullptr);
}

TEST_F(LuaResourcesTest, FixedAnswersAndPreloadState) {
    const int32_t batch = HandleObjectCache::GetPreloadBatch();
    const ResourceCase cases[] = {
        {"return SaveAsJSON('a.numres'), LoadFromJSONAndSaveAsResource('a', 'b')",
         "boolean:false | boolean:false"},
        {"return select('#', ResourceReportReferencedAssets('a.numres'))", "number:0"},
        // No preferences here: nothing is saved.
        {"return SavePrefs()", "boolean:false"},
        {"ResourceEnableLowQualityPreload(true) return ResourceGetLowQualityPreloadEnabled()",
         "boolean:true"},
        {"ResourceEnableLowQualityPreload(false) return ResourceGetLowQualityPreloadEnabled()",
         "boolean:false"},
        {"ResourceAdvancePreloadBatch() ResourceAdvancePreloadBatch(0) ResourceAdvancePreloadBatch(nil) "
         "ResourceAdvancePreloadBatch(3)",
         ""},
    };
    for (const ResourceCase& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
    EXPECT_EQ(HandleObjectCache::GetPreloadBatch(), batch + 4);
}

} // namespace lua_resources_test
