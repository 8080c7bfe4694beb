// The preload packages' behaviour: the package names with and without the low-end switch, where a
// scene submission runs and what it asks of the loader, the cached-handle collection, the
// preload request queue, and the dialog preloads from a node (the ring of recent nodes, start
// node offsets, the window, the last use) and of everything.
#include "PreloadTestSupport.h"

#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace preload_test {

using PreloadPackage::PreloadOptions;
using PreloadPackage::RuntimeDataDialog;
using PreloadPackage::RuntimeDataScene;

using PreloadPackageTest = PreloadFixture;

TEST_F(PreloadPackageTest, PackageNamesFollowTheLowEndSwitchOrTheForcing) {
    struct Case {
        bool mSwitch;
        bool mForce;
        const char* mScene;
        const char* mDialog;
    };
    // The two flags combine as an OR: either one is enough, and both together add the suffix only
    // once. The suffix goes after the whole given name and before the package extension, so
    // "intro.dlog" becomes "intro.dlog_lowend.preloadpackagertd".
    const Case cases[] = {
        {false, false, "Forest.preloadpackagerts", "intro.dlog.preloadpackagertd"},
        {true, false, "Forest_lowend.preloadpackagerts", "intro.dlog_lowend.preloadpackagertd"},
        {false, true, "Forest_lowend.preloadpackagerts", "intro.dlog_lowend.preloadpackagertd"},
        {true, true, "Forest_lowend.preloadpackagerts", "intro.dlog_lowend.preloadpackagertd"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mScene);
        PreloadPackage::SetLowEndPacks(test.mSwitch);
        EXPECT_EQ(PreloadPackage::GetLowEndPacks(), test.mSwitch);
        EXPECT_STREQ(PreloadPackage::GetSceneFileName(String("Forest"), test.mForce).c_str(), test.mScene);
        // The symbol variant starts from a hash and must arrive at the same symbol as hashing the
        // finished file name, otherwise lookups by name and by symbol would find different
        // packages.
        EXPECT_EQ(PreloadPackage::GetSceneFileSymbol(Symbol("Forest"), test.mForce), Symbol(test.mScene));
        EXPECT_STREQ(PreloadPackage::GetDialogFileName(String("intro.dlog"), test.mForce).c_str(),
                     test.mDialog);
        EXPECT_EQ(PreloadPackage::GetDialogFileSymbol(Symbol("intro.dlog"), test.mForce),
                  Symbol(test.mDialog));
    }
    EXPECT_STREQ(PreloadPackage::AppendLowEndSuffix(String("a"), false).c_str(), "a");
    EXPECT_STREQ(PreloadPackage::AppendLowEndSuffix(String("a"), true).c_str(), "a_lowend");
}

// Up to 16 keys, or with run-now or wait, the submission runs on the calling thread; 17 keys
// go to a job.
TEST_F(PreloadPackageTest, SmallPackagesAndUrgentOnesSubmitOnTheCallingThread) {
    struct Case {
        int32_t mKeys;
        bool mRunNow;
        bool mWait;
        bool mMainThread;
    };
    // The first two rows sit on either side of the limit of 16. The last two repeat 17 keys to
    // show that run-now and wait each override the limit on their own.
    const Case cases[] = {{16, false, false, true},
                          {17, false, false, false},
                          {17, true, false, true},
                          {17, false, true, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.mKeys) + (test.mRunNow ? " run now" : "") +
                     (test.mWait ? " wait" : ""));
        RuntimeDataScene package;
        package.SetName(String("room.scene.preloadpackagerts"));
        std::vector<std::string> names;
        for (int32_t i = 0; i < test.mKeys; ++i) {
            names.push_back("res" + std::to_string(i) + ".testres");
            package.mResources.Push(Key(names.back().c_str()));
        }
        // The recorded loads and the park count are global to the tests, so each case has to start
        // from zero.
        ClearAdded();
        gParks = 0;
        PreloadOptions options;
        options.mbRunNow = test.mRunNow;
        options.mbWait = test.mWait;
        package.Preload(options, nullptr);
        // Checked before waiting for submissions, which is what proves the work was done inside
        // the call. With a job nothing is checked yet, because its progress at this point is not
        // fixed.
        if (test.mMainThread) {
            EXPECT_EQ(static_cast<int32_t>(Added().size()), test.mKeys); // before the call returned
        }
        WaitForSubmissions();
        const std::vector<AddedLoad> added = Added();
        ASSERT_EQ(static_cast<int32_t>(added.size()), test.mKeys);
        // Loads must arrive in package order on both paths, and each batch carries the package's
        // name as its context, whichever thread submitted it.
        for (int32_t i = 0; i < test.mKeys; ++i) {
            EXPECT_EQ(added[i].mName, Symbol(names[i].c_str()));
            EXPECT_EQ(added[i].mbMainThread, test.mMainThread);
            EXPECT_EQ(added[i].mBatchContext, Symbol("room.scene.preloadpackagerts"));
        }
        // Only a wait on the main thread parks the render thread.
        EXPECT_EQ(gParks.load(), test.mWait ? 1 : 0);
    }
}

TEST_F(PreloadPackageTest, ASceneSubmissionSkipsHiddenSkippedAndUnknownKeys) {
    RuntimeDataScene package;
    package.SetName(String("room.scene.preloadpackagerts"));
    package.mResources.Push(Key("shown.testres", true));
    package.mResources.Push(Key("hidden.testres", false));
    package.mResources.Push(Key("kept.testres", true));
    package.mResources.Push(Key("unknown.testres", true, 0, 0x1234));
    // Not the current level: a submission does not look at qualities.
    package.mResources.Push(Key("quality2.testres", true, 1u << 2));
    Map<Symbol, HandleBase> skip;
    // Indexing creates the entry with an empty handle. The name alone makes the submission skip
    // the key.
    skip[Symbol("kept.testres")];
    struct Case {
        bool mVisibleOnly;
        bool mSkip;
        std::vector<std::string> mNames;
    };
    // The key of class 0x1234 is missing from each row, as no description can be found for it, and
    // "quality2.testres" is in each row, as its mask is not consulted. Visible-only removes
    // "hidden.testres" and the skip map removes "kept.testres", independently of each other.
    const Case cases[] = {
        {false,
         false,
         {NameText("shown.testres"), NameText("hidden.testres"), NameText("kept.testres"),
          NameText("quality2.testres")}},
        {true, false, {NameText("shown.testres"), NameText("kept.testres"), NameText("quality2.testres")}},
        {true, true, {NameText("shown.testres"), NameText("quality2.testres")}},
        {false, true, {NameText("shown.testres"), NameText("hidden.testres"), NameText("quality2.testres")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.mVisibleOnly) + std::to_string(test.mSkip));
        ClearAdded();
        PreloadOptions options;
        options.mfDelay = 2.5f;
        options.mPriorityBias = -1;
        options.mbVisibleOnly = test.mVisibleOnly;
        options.mpSkipMap = test.mSkip ? &skip : nullptr;
        package.Preload(options, nullptr);
        // Five keys are below the job limit, so the loads are complete when Preload returns and no
        // wait is needed. The comparison also fixes their order.
        EXPECT_EQ(AddedNames(), test.mNames);
    }
    // What each load asks for: the delay and bias of the options, no end, owned by the package.
    for (const AddedLoad& load : Added()) {
        EXPECT_EQ(load.mRequest.mPriority, -1);
        EXPECT_EQ(load.mRequest.mfStartTime, 2.5f);
        EXPECT_EQ(load.mRequest.mfEndTime, -1.0f);
        EXPECT_EQ(load.mRequest.mKeepBatches, -1);
        EXPECT_FALSE(load.mRequest.mbWait);
        EXPECT_EQ(load.mRequest.mContext, Symbol("room.scene.preloadpackagerts"));
        EXPECT_EQ(load.mpType, GetMetaClassDescription<handle_test::TestResource>());
    }
    // With default options apart from the wait, the priority is 0, and the wait flag is passed on
    // to the individual load requests.
    ClearAdded();
    PreloadOptions waiting;
    waiting.mbWait = true;
    package.Preload(waiting, nullptr);
    ASSERT_FALSE(Added().empty());
    EXPECT_EQ(Added()[0].mRequest.mPriority, 0);
    EXPECT_TRUE(Added()[0].mRequest.mbWait);
}

// A job holds its own copy of the skip map's names: the caller's map may go at once.
TEST_F(PreloadPackageTest, AJobKeepsItsOwnSkipMapAndTheQueueCanDropIt) {
    // Twenty keys without run-now or wait are over the limit of 16, so the submission has to go
    // through a job.
    RuntimeDataScene package;
    package.SetName(String("big.scene.preloadpackagerts"));
    for (int32_t i = 0; i < 20; ++i) {
        package.mResources.Push(Key(("big" + std::to_string(i) + ".testres").c_str()));
    }
    {
        // Holds the job back while in scope. Without it a worker could finish the job before the
        // skip map is gone, and the queued count below would depend on timing.
        WorkerGate gate(4);
        {
            Map<Symbol, HandleBase> skip;
            skip[Symbol("big0.testres")];
            PreloadOptions options;
            options.mpSkipMap = &skip;
            package.Preload(options, nullptr);
        }
        EXPECT_EQ(PreloadPackage::GetQueuedSubmissionCount(), 1);
    }
    WaitForSubmissions();
    // 20 keys less the one in the skip map. The map was destroyed before the gate opened, so the
    // job can only have known the name from its own copy.
    EXPECT_EQ(Added().size(), 19u);
    const std::vector<std::string> names = AddedNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), NameText("big0.testres")), 0);

    // Emptied before its job started: the job ends without submitting anything.
    ClearAdded();
    {
        WorkerGate gate(4);
        package.Preload(PreloadOptions(), nullptr);
        EXPECT_EQ(PreloadPackage::GetQueuedSubmissionCount(), 1);
        // Has to happen while the gate still holds the job, since it is meant to act on a
        // submission that has not started.
        PreloadPackage::EmptyPreloadQueue();
        EXPECT_EQ(PreloadPackage::GetQueuedSubmissionCount(), 0);
    }
    // The wait comes before the check, as an empty list would prove nothing while the job could
    // still be running.
    WaitForSubmissions();
    EXPECT_TRUE(Added().empty());
}

// A job keeps its package's cache record locked until it ends.
TEST_F(PreloadPackageTest, AJobLocksThePackagesCacheRecordWhileItLives) {
    // The object is handed to the cache below and is not deleted here. The test keeps the raw
    // pointer just to call it while the handle is alive.
    auto* object = new RuntimeDataScene();
    // 17 keys is the smallest package that goes to a job without run-now or wait.
    for (int32_t i = 0; i < 17; ++i) {
        object->mResources.Push(Key(("k" + std::to_string(i) + ".testres").c_str()));
    }
    HandleBase handle = HandleObjectCache::SetCachedObject(Symbol("locked.scene.preloadpackagerts"), object,
                                                           GetMetaClassDescription<RuntimeDataScene>());
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(object->GetCacheRecord(), info);
    // Taken as a baseline because the handle may hold locks of its own, so only the difference
    // made by the job is compared.
    const int32_t locks = info->GetLockCount();
    {
        WorkerGate gate(4);
        object->Preload(PreloadOptions(), nullptr);
        EXPECT_EQ(info->GetLockCount(), locks + 1);
    }
    WaitForSubmissions();
    EXPECT_EQ(info->GetLockCount(), locks);
    EXPECT_EQ(Added().size(), 17u);
}

TEST_F(PreloadPackageTest, CachedHandlesAreThoseLoadedOrUnloadableAtTheCurrentLevel) {
    // Loaded in the cache.
    Location().Put("loaded.testres", TestResourceFile(1));
    HandleBase loaded = PlainHandle("loaded.testres");
    ASSERT_TRUE(loaded.EnsureLoaded());
    // Known to the cache, loadable from the location, not loaded.
    Location().Put("loadable.testres", TestResourceFile(2));
    HandleBase loadable = PlainHandle("loadable.testres");
    // Known to the cache, no location holds it: a load has failed.
    HandleBase missing = PlainHandle("missing.testres");
    // The load has to be tried and fail first, which leaves the cache with a record that is
    // neither loaded nor loadable. That is the state the collection is meant to pick up.
    EXPECT_FALSE(missing.EnsureLoaded());
    ASSERT_TRUE(loaded.IsLoaded());
    ASSERT_TRUE(loadable.IsLoadedOrLoadable());
    ASSERT_FALSE(missing.IsLoadedOrLoadable());

    // Four cache states meet here: loaded, loadable but not loaded, failed, and never cached. Only
    // the loaded and the failed one are collected. The last key repeats a loaded name under an
    // unknown class, so it must not bring that name back when the first key is filtered out.
    RuntimeDataScene package;
    package.mResources.Push(Key("loaded.testres"));
    package.mResources.Push(Key("loadable.testres"));
    package.mResources.Push(Key("missing.testres"));
    package.mResources.Push(Key("uncached.testres"));
    package.mResources.Push(Key("loaded.testres", true, 0, 0x77)); // a class nobody registered
    PreloadPackage::ResourceKey level2 = Key("loaded.testres", true, 1u << 2);
    struct Case {
        int32_t mLevel;
        uint32_t mQualities;
        std::vector<std::string> mNames;
    };
    // A mask counts when it is 0 or has the bit of the current level. For example 1 << 2 passes at
    // level 2 but not at level 0, where just "missing.testres" with its empty mask remains.
    const Case cases[] = {
        {0, 0, {NameText("loaded.testres"), NameText("missing.testres")}},
        {2, 1u << 2, {NameText("loaded.testres"), NameText("missing.testres")}},
        {0, 1u << 2, {NameText("missing.testres")}},
        // Without a render configuration only empty masks count.
        {-1, 1u << 2, {NameText("missing.testres")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mLevel);
        gQualityLevel = test.mLevel;
        package.mResources[0].mRenderQualities.mWords[0] = test.mQualities;
        Map<Symbol, HandleBase> found;
        // The returned count must match the number of handles put in the map, so it is checked
        // apart from the names.
        EXPECT_EQ(package.CollectCachedHandles(found, 0xDEAD), static_cast<int32_t>(test.mNames.size()));
        std::vector<std::string> names;
        for (const auto& entry : found) {
            names.push_back(std::to_string(entry.first.GetCRC()));
        }
        // The map is ordered by its keys and not by this text, so both lists are sorted and
        // compared as sets.
        std::vector<std::string> expected = test.mNames;
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    HandleBase single;
    gQualityLevel = 2;
    // The single-key lookup applies the same level test, so level 2 is set to match the key's
    // mask. It must give the very resource that was loaded above.
    EXPECT_TRUE(PreloadPackage::GetCachedHandle(level2, single));
    EXPECT_TRUE(single.Equals(loaded));
}

// --- Dialog packages ---

constexpr uint64_t kNode = 0x100;
// The node whose vector is reached through a start-node offset in the chain test. Elsewhere it is
// an ordinary second node.
constexpr uint64_t kChain = 0xC;

TEST_F(PreloadPackageTest, ANodeQueuedAgainBeforeFiveOthersIsQueuedOnce) {
    RuntimeDataDialog package;
    AddVector(package, kNode, {Resource("n.testres", 0.0f, 1.0f)});
    for (uint64_t other = 1; other <= 5; ++other) {
        AddVector(package, other, {Resource(("o" + std::to_string(other) + ".testres").c_str(), 0.0f, 1.0f)});
    }
    // Synchronous, so the loads are recorded when the call returns. The window is 0, which still
    // takes a resource first used at 0.
    auto preload = [&](uint64_t node) {
        package.PreloadFromNode(DlgObjID(node), 0.0f, 0.0f, 0, false, true, false);
    };
    preload(kNode);
    preload(kNode);
    EXPECT_EQ(AddedNames(), std::vector<std::string>({NameText("n.testres")}));
    for (uint64_t other = 1; other <= 4; ++other) {
        preload(other);
    }
    preload(kNode); // four others since: still among the five
    EXPECT_EQ(Added().size(), 5u);
    // Being asked for again did not move the node forward in the ring. Nodes 1 to 5 therefore push
    // out its first entry, and the next request adds it anew: 5 loads, then 1 for node 5 and 1 for
    // the node itself make 7. Had the repeat renewed the entry, the total would stay at 6.
    preload(5);
    preload(kNode); // five others since: queued again
    EXPECT_EQ(Added().size(), 7u);
    EXPECT_EQ(AddedNames().back(), NameText("n.testres"));
    DlgObjID recent[8];
    // Room for 8 is offered but only 5 are kept, newest first.
    ASSERT_EQ(RuntimeDataDialog::GetRecentNodes(recent, 8), 5);
    EXPECT_EQ(recent[0], DlgObjID(kNode));
    EXPECT_EQ(recent[1], DlgObjID(uint64_t{5}));
}

// A node without a vector of its own preloads its chain from its start time on, each resource
// delayed by its first use minus the start time; the chain's own ring entry is the node's.
TEST_F(PreloadPackageTest, ANodeInAChainPreloadsTheChainFromItsStartTime) {
    RuntimeDataDialog package;
    package.SetName(String("talk.dlog.preloadpackagertd"));
    AddVector(package, kChain,
              {Resource("early.testres", 0.0f, 20.0f), Resource("before.testres", 12.0f, 13.0f),
               Resource("at.testres", 12.5f, 14.0f), Resource("later.testres", 15.0f, 16.0f),
               Resource("far.testres", 40.0f, 41.0f)});
    // The node has no vector, so this offset is its only way to any resources. The 2 seconds are
    // added to the window that the caller asks for.
    AddOffset(package, kNode, kChain, 12.5f, 2.0f);
    package.PreloadFromNode(DlgObjID(kNode), 0.0f, 5.0f, 3, false, false, false);
    WaitForSubmissions();
    // Window 5 + 2 from the offset: first uses up to 19.5 count; "early" and "before" start
    // before 12.5 and are not searched.
    EXPECT_EQ(AddedNames(), std::vector<std::string>({NameText("at.testres"), NameText("later.testres")}));
    const std::vector<AddedLoad> added = Added();
    // The delays count from the start time in the chain: 12.5 - 12.5 = 0 for "at" and 15 - 12.5 =
    // 2.5 for "later". Not being synchronous, the loads get priority -1 and come from a job
    // although there are only two.
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].mRequest.mfStartTime, 0.0f);
    EXPECT_EQ(added[1].mRequest.mfStartTime, 2.5f);
    EXPECT_EQ(added[1].mRequest.mPriority, -1);
    EXPECT_EQ(added[1].mRequest.mfEndTime, -1.0f);
    EXPECT_EQ(added[1].mRequest.mKeepBatches, 3);
    EXPECT_FALSE(added[1].mbMainThread);
    EXPECT_EQ(added[1].mBatchContext, Symbol("talk.dlog.preloadpackagertd"));
    DlgObjID recent[2];
    // One entry is returned although there is room for two, so the chain node was not recorded
    // alongside the node that was asked for.
    ASSERT_EQ(RuntimeDataDialog::GetRecentNodes(recent, 2), 1);
    EXPECT_EQ(recent[0], DlgObjID(kNode));
}

TEST_F(PreloadPackageTest, TheWindowEndsTheSubmissionAndPastResourcesAreLeftOut) {
    RuntimeDataDialog package;
    AddVector(package, kNode,
              {Resource("zero.testres", 0.0f, 1.0f), Resource("ten.testres", 10.0f, 11.0f),
               Resource("tenhalf.testres", 10.5f, 11.0f), Resource("eleven.testres", 11.0f, 12.0f)});
    AddVector(package, kChain,
              {Resource("gone.testres", 3.0f, 4.0f), Resource("stays.testres", 3.0f, 9.0f),
               Resource("masked.testres", 6.0f, 9.0f, 1u << 3)});
    package.PreloadFromNode(DlgObjID(kNode), 0.0f, 10.0f, 0, false, true, false);
    // The end of the window is inclusive: a first use at exactly 10 is taken and one at 10.5 is
    // not. The synchronous flag is what gives these loads priority 0 and makes them wait.
    EXPECT_EQ(AddedNames(), std::vector<std::string>({NameText("zero.testres"), NameText("ten.testres")}));
    EXPECT_EQ(Added()[1].mRequest.mfStartTime, 10.0f);
    EXPECT_TRUE(Added()[1].mRequest.mbWait);
    EXPECT_EQ(Added()[1].mRequest.mPriority, 0);

    // From start time 5 (synchronous, so the whole vector is walked): a resource last used
    // before the start is not added; one of another quality level neither.
    ClearAdded();
    // Builds the request directly to set the time base and the started node by hand. At start time
    // 5, "gone" was last used at 4 and drops out, while "stays" is used until 9. The mask 1 << 3
    // excludes "masked", unlike in a scene submission, which ignores masks.
    PreloadPackage::DialogPreloadRequest request;
    request.mVectorNode = DlgObjID(kChain);
    request.mStartedNode = DlgObjID(uint64_t{0x55});
    request.mfStartTime = 5.0f;
    request.mfTimeBase = 1.0f;
    request.mbSynchronous = true;
    // Gives the load an end time from its last use. The chain test above runs without scene
    // settings and expects -1 instead.
    request.mbSceneSettings = true;
    EXPECT_TRUE(package.QueuePreload(request));
    ASSERT_EQ(AddedNames(), std::vector<std::string>({NameText("stays.testres")}));
    // Delay max(3 - 5 + 1, 0), end max(9 - 5 + 1, 0) with scene settings.
    EXPECT_EQ(Added()[0].mRequest.mfStartTime, 0.0f);
    EXPECT_EQ(Added()[0].mRequest.mfEndTime, 5.0f);

    request.mVectorNode = DlgObjID(uint64_t{0x99});
    request.mStartedNode = DlgObjID(uint64_t{0x98});
    EXPECT_FALSE(package.QueuePreload(request)); // no such vector
}

TEST_F(PreloadPackageTest, SceneSettingsTakeTheBottomScenesClockWhenItHasOne) {
    RuntimeDataDialog package;
    AddVector(package, kNode, {Resource("a.testres", 0.0f, 1.0f)});
    // A second node is needed because asking for the first one again would be dropped as a recent
    // repeat.
    AddVector(package, kChain, {Resource("b.testres", 0.0f, 1.0f)});
    // Starts from the hooks in place and replaces just one of them, so the others keep working for
    // the fixture.
    PreloadPackage::Hooks hooks = PreloadPackage::GetHooks();
    hooks.mpGetSceneBatchSettings = [](PreloadPackage::BatchSettings& out) {
        out.mClockId = 7;
        out.mfTimeBase = 42.0f;
        return true;
    };
    PreloadPackage::SetHooks(hooks);
    package.PreloadFromNode(DlgObjID(kNode), 0.0f, 0.0f, 0, false, true, true);
    package.PreloadFromNode(DlgObjID(kChain), 0.0f, 0.0f, 0, false, true, false);
    const std::vector<AddedLoad> added = Added();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].mBatchClock, 7);
    EXPECT_EQ(added[0].mfBatchTimeBase, 42.0f);
    EXPECT_EQ(added[0].mRequest.mPriority, 0);
    // The hook is still installed for the second call, but without the scene settings flag its
    // clock must not be used.
    EXPECT_EQ(added[1].mBatchClock, PreloadPackage::GetDefaultBatchSettings().mClockId);
    EXPECT_EQ(added[1].mRequest.mPriority, 0); // synchronous
}

TEST_F(PreloadPackageTest, PreloadAllTakesEveryKnownResourceOfEveryVector) {
    RuntimeDataDialog package;
    package.SetName(String("12345"));
    // Only the unknown class 0x42 keeps a resource out. The mask on "b" and its first use at 50 do
    // not matter here, as this preload looks at neither qualities nor times.
    AddVector(package, kNode,
              {Resource("a.testres", 0.0f, 1.0f), Resource("b.testres", 50.0f, 60.0f, 1u << 4)});
    AddVector(package, kChain,
              {Resource("c.testres", 9.0f, 1.0f, 0, 0x42), Resource("d.testres", 3.0f, 4.0f)});
    struct Case {
        bool mWait;
        bool mImmediate;
        int32_t mPriority;
    };
    // The priority is -1 only when the call is neither waiting nor immediate; either flag raises
    // it to 0. The same vectors are submitted in all three rounds, so the ring of recent nodes
    // does not hold back a full preload.
    for (const Case& test : {Case{false, false, -1}, Case{false, true, 0}, Case{true, false, 0}}) {
        ClearAdded();
        package.PreloadAll(test.mWait, test.mImmediate);
        EXPECT_EQ(AddedNames(), std::vector<std::string>(
                                    {NameText("a.testres"), NameText("b.testres"), NameText("d.testres")}));
        for (const AddedLoad& load : Added()) {
            EXPECT_EQ(load.mRequest.mPriority, test.mPriority);
            // No delay is passed on, not even for "b", which is first used at 50.
            EXPECT_EQ(load.mRequest.mfStartTime, 0.0f);
            EXPECT_EQ(load.mRequest.mfEndTime, -1.0f);
            EXPECT_EQ(load.mRequest.mbWait, test.mWait);
            EXPECT_EQ(load.mBatchContext, Symbol("12345"));
            // Holds for the plain case too, which is why the names can be checked without waiting
            // for submissions.
            EXPECT_TRUE(load.mbMainThread);
        }
    }
}

// A copy holds what the package holds but none of its jobs.
TEST_F(PreloadPackageTest, ACopyOfADialogPackageStartsWithoutJobs) {
    RuntimeDataDialog package;
    package.SetName(String("talk"));
    AddVector(package, kNode, {Resource("a.testres", 0.0f, 1.0f)});
    AddOffset(package, 0x200, kNode, 1.0f, 2.0f);
    {
        // Keeps the job pending, so that the package has exactly one job at the moment it is
        // copied.
        WorkerGate gate(4);
        package.PreloadFromNode(DlgObjID(kNode), 0.0f, 0.0f, 0, false, false, false);
        EXPECT_EQ(package.GetJobCount(), 1);
        RuntimeDataDialog copy(package);
        EXPECT_EQ(copy.GetJobCount(), 0);
        EXPECT_STREQ(copy.GetName().c_str(), "talk");
        // The arrays must be copied in full, nested resources and offsets included, while the job
        // list starts empty.
        ASSERT_EQ(copy.mDialogResourceVectors.GetSize(), 1);
        EXPECT_EQ(copy.mDialogResourceVectors[0].mVector[0].mResourceKey.mResourceName, Symbol("a.testres"));
        ASSERT_EQ(copy.mStartNodeOffsets.GetSize(), 1);
        EXPECT_EQ(copy.mStartNodeOffsets[0].mOffset.fStartTimeSeconds, 1.0f);
    }
    WaitForSubmissions();
    // The finished job has left the original package, which alone was tracking it.
    EXPECT_EQ(package.GetJobCount(), 0);
}

} // namespace preload_test
