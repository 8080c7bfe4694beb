// The save and load manager through its hooks: operation brackets, the agent walk of a save,
// the script names a save may carry, new-game and load requests carried out by Update (tear-down
// order, patch-set changes), runtime property sets, waiting agent entries, and saving into real
// folders: a round trip through a bundle file and a save whose write fails half-way.
#include "Resources/System/SaveLoadManager.h"

#include "ResourceSetTestSupport.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourceConcreteLocation_Bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace save_load_test {
namespace {

using resource_set_test::ResourceSetFixture;
namespace fs = std::filesystem;

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void Note(const std::string& call) {
    Calls().push_back(call);
}

// Every hook records its call; the agent walk reports the agents of Agents().
std::vector<SaveLoadManager::AgentSaveState>& Agents() {
    static std::vector<SaveLoadManager::AgentSaveState> agents;
    return agents;
}

SaveLoadManager::Hooks RecordingHooks() {
    SaveLoadManager::Hooks hooks;
    hooks.mpStopDialogs = [] { Note("dialogs"); };
    hooks.mpClearLocalizationFlag = [] { Note("localization"); };
    hooks.mpResetSoundBuses = [] { Note("sound"); };
    hooks.mpCollectScriptGarbage = [] { Note("gc"); };
    hooks.mpCloseAllScenes = [] { Note("scenes"); };
    hooks.mpDeactivateInputMappings = [] { Note("input"); };
    hooks.mpStopPlaybackControllers = [] { Note("playback"); };
    hooks.mpShowLoadingOverlay = [] { Note("loading on"); };
    hooks.mpHideLoadingOverlay = [] { Note("loading off"); };
    hooks.mpSetBootScript = [](const String& script, int32_t flags) {
        Note("boot " + std::string(script.c_str()) + " " + std::to_string(flags));
    };
    hooks.mpGetCurrentScriptName = [] { return String("chapter2.lua"); };
    hooks.mpShowSaveOverlay = [](int32_t mode) { Note("overlay " + std::to_string(mode)); };
    hooks.mpSystemWriteBegin = [] { Note("write begin"); };
    hooks.mpSystemWriteEnd = [] { Note("write end"); };
    hooks.mpCallScriptFunction = [](const String& function) {
        Note("call " + std::string(function.c_str()));
    };
    hooks.mpSavePreferences = [] { Note("preferences"); };
    hooks.mpForEachAgent = [](SaveLoadManager::Hooks::AgentVisitor visit, void* context) {
        for (const SaveLoadManager::AgentSaveState& agent : Agents()) {
            visit(agent, context);
        }
        return static_cast<int32_t>(Agents().size());
    };
    return hooks;
}

class SaveLoadManagerTest : public ResourceSetFixture {
protected:
    void SetUp() override {
        mbOwnEvents = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        mbOwnHeap = AsyncLoadingHeap::Create();
        mbOwnCallbacks = JobCallbacks::Create();
        ResourceSetFixture::SetUp();
        Calls().clear();
        Agents().clear();
        SaveLoadManager::SetHooks(RecordingHooks());
        SaveLoadManager::Initialize();
    }
    void TearDown() override {
        Agents().clear();
        SaveLoadManager::Shutdown();
        SaveLoadManager::SetHooks(SaveLoadManager::Hooks());
        ResourceBundle::WaitForAllPendingJobs();
        ResourceSetFixture::TearDown();
        ResourceConcreteLocation_Bundle::DestroyAll();
        if (mbOwnCallbacks) {
            JobCallbacks::Destroy();
        }
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mbOwnEvents) {
            SyncEventPool::Destroy();
        }
    }

    // Copies a file in the saves folder behind the location's back and rescans the folder.
    void CopySave(const char* from, const char* to) {
        fs::copy_file(mFolder / "saves" / from, mFolder / "saves" / to);
        if (Ptr<ResourceDirectory> directory =
                ResourceDirectory::FindOrCreate(String((mFolder / "saves").string().c_str()), false)) {
            directory->Refresh();
        }
    }

    bool mbOwnEvents = false;
    bool mbOwnScheduler = false;
    bool mbOwnHeap = false;
    bool mbOwnCallbacks = false;

    static std::vector<std::string> TearDownCalls() {
        return {"dialogs", "localization", "sound", "gc", "scenes", "input", "playback"};
    }
};

// --- Operation brackets -------------------------------------------------------------------------

TEST_F(SaveLoadManagerTest, NestedSystemWritesNotifyOnceAndCallBackAtTheOutermostEnd) {
    SaveLoadManager::SetSaveFinishedCallback(String("OnSaved"));
    SaveLoadManager::BeginOperation(true);
    SaveLoadManager::BeginOperation(true);
    SaveLoadManager::BeginOperation(false);
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 3);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"overlay 1", "write begin"}));
    SaveLoadManager::EndOperation();
    SaveLoadManager::EndOperation();
    EXPECT_EQ(Calls().size(), 2u);
    SaveLoadManager::EndOperation();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"overlay 1", "write begin", "write end", "call OnSaved",
                                                 "overlay 2"}));
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);

    // Without a system write nothing is announced; an unbalanced end does not go negative.
    Calls().clear();
    SaveLoadManager::BeginOperation(false);
    SaveLoadManager::EndOperation();
    SaveLoadManager::EndOperation();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);
}

// --- The agent walk -----------------------------------------------------------------------------

TEST(SaveLoadManagerMoved, RotationToleranceIsExclusiveAndPositionsCompareSquared) {
    struct Case {
        Transform mCurrent;
        bool mbMoved;
    };
    const Transform scene;
    const Case cases[] = {
        {Transform(), false},
        {Transform(Quaternion(0.001f, 0.0f, 0.0f, 1.0f), Vector3()), false},
        {Transform(Quaternion(0.0f, 0.0f, -0.001f, 1.0f), Vector3()), false},
        {Transform(Quaternion(0.0011f, 0.0f, 0.0f, 1.0f), Vector3()), true},
        {Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.9989f), Vector3()), true},
        {Transform(Quaternion(), Vector3(1e-7f, 0.0f, 0.0f)), false},
        {Transform(Quaternion(), Vector3(0.0f, 2e-6f, 0.0f)), true},
        {Transform(Quaternion(), Vector3(0.0f, 0.0f, 5.0f)), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveLoadManager::HasMoved(c.mCurrent, scene), c.mbMoved)
            << c.mCurrent.mRot.x << " " << c.mCurrent.mRot.w << " " << c.mCurrent.mTrans.y;
    }
}

TEST_F(SaveLoadManagerTest, AgentWalkKeepsMovedAgentsAndMarksExcludedOnes) {
    Handle<PropertySet> excludedProps = SaveLoadManager::GetRuntimeProperties(Symbol("excluded props"));
    Handle<PropertySet> movedProps = SaveLoadManager::GetRuntimeProperties(Symbol("moved props"));
    movedProps.GetObject()->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);

    SaveLoadManager::AgentSaveState still;
    still.mAgentName = Symbol("still");
    still.mSceneName = Symbol("room");

    SaveLoadManager::AgentSaveState excluded;
    excluded.mAgentName = Symbol("excluded");
    excluded.mSceneName = Symbol("room");
    excluded.mbExcluded = true;
    excluded.mCurrent.mTrans = Vector3(4.0f, 0.0f, 0.0f);
    excluded.mhRuntimeProps = excludedProps;

    SaveLoadManager::AgentSaveState inactive = excluded;
    inactive.mAgentName = Symbol("inactive");
    inactive.mbExcluded = false;
    inactive.mbSceneHoldsAgent = false;
    inactive.mhRuntimeProps = Handle<PropertySet>();

    SaveLoadManager::AgentSaveState moved;
    moved.mAgentName = Symbol("moved");
    moved.mSceneName = Symbol("room");
    moved.mCurrent = Transform(Quaternion(0.0f, 0.5f, 0.0f, 0.8660254f), Vector3(1.0f, 2.0f, 3.0f));
    moved.mbAttached = true;
    moved.mAttachedToAgent = Symbol("cart");
    moved.mhRuntimeProps = movedProps;

    SaveLoadManager::AgentSaveState sceneless;
    sceneless.mAgentName = Symbol("sceneless");
    sceneless.mbSceneHoldsAgent = false; // ignored without a scene
    sceneless.mCurrent.mTrans = Vector3(0.0f, 1.0f, 0.0f);
    sceneless.mbUseRuntimeInitial = true;
    sceneless.mRuntimeInitial = Transform(Quaternion(), Vector3(9.0f, 9.0f, 9.0f));

    Agents() = {still, excluded, inactive, moved, sceneless};
    SaveGame record;
    SaveLoadManager::CaptureAgents(record);

    ASSERT_EQ(record.mAgentInfo.GetSize(), 2);
    const SaveGame::AgentInfo& first = record.mAgentInfo[0];
    EXPECT_EQ(first.mAgentName, Symbol("moved"));
    EXPECT_EQ(first.mSceneName, Symbol("room"));
    EXPECT_EQ(first.mPosition, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(first.mQuaternion.y, 0.5f);
    EXPECT_TRUE(first.mbAttached);
    EXPECT_EQ(first.mAttachedToAgent, Symbol("cart"));
    EXPECT_TRUE(first.mAttachedToNode.IsEmpty());
    const SaveGame::AgentInfo& second = record.mAgentInfo[1];
    EXPECT_EQ(second.mAgentName, Symbol("sceneless"));
    EXPECT_TRUE(second.mSceneName.IsEmpty());
    EXPECT_EQ(second.mPosition, Vector3(9.0f, 9.0f, 9.0f));
    EXPECT_FALSE(second.mbAttached);

    EXPECT_NE(excludedProps.GetObject()->GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames, 0u);
    EXPECT_EQ(movedProps.GetObject()->GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames, 0u);
}

TEST(SaveLoadManagerScriptName, OnlyPlainLuaResourceNamesAreAccepted) {
    struct Case {
        const char* mText;
        bool mbAccepted;
    };
    const Case cases[] = {
        {"chapter2.lua", true},
        {"Boot_Menu-1.lua", true},
        {".lua", false},
        {"", false},
        {"chapter2.LUA", false},
        {"chapter2.luac", false},
        {"chapter2", false},
        {"../boot.lua", false},
        {"scripts/boot.lua", false},
        {"scripts\\boot.lua", false},
        {"<User>/x.lua", false},
        {"file:x.lua", false},
        {".hidden.lua", false},
        {"a\nb.lua", false},
        {"a|b.lua", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveLoadManager::IsAcceptedScriptName(String(c.mText)), c.mbAccepted) << c.mText;
    }
    EXPECT_TRUE(SaveLoadManager::IsAcceptedScriptName(String(std::string(251, 'a').append(".lua").c_str())));
    EXPECT_FALSE(SaveLoadManager::IsAcceptedScriptName(String(std::string(252, 'a').append(".lua").c_str())));
}

// --- Requests carried out by Update ----------------------------------------------------------------

TEST_F(SaveLoadManagerTest, UpdateWithoutRequestDoesNothing) {
    EXPECT_FALSE(SaveLoadManager::Update());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SaveLoadManagerTest, NewGameTearsDownSwitchesPatchSetsAndBootsItsScriptOnce) {
    Folder("<Base>", "base");
    Folder("<Extra>", "extra");
    Folder("<Kept>", "kept");
    Logical("<Game>", 0);
    ResourcePatchSet* extra = MakeSet("Extra", 5, {{"<Extra>", "<Game>"}});
    ResourcePatchSet* kept = MakeSet("Kept", 5, {{"<Kept>", "<Game>"}});
    ResourcePatchSet* wanted = MakeSet("Wanted", 5, {{"<Base>", "<Game>"}});
    for (ResourcePatchSet* set : {extra, kept, wanted}) {
        set->SetFlags(ResourcePatchSet::eDynamic);
    }
    ASSERT_TRUE(extra->Enable(false, true));
    ASSERT_TRUE(kept->Enable(false, true));

    // A runtime set nobody else holds goes with the old game.
    SaveLoadManager::GetRuntimeProperties(Symbol("old game"));

    List<Symbol> patchSets;
    patchSets.PushBack(Symbol("Kept"));
    patchSets.PushBack(Symbol("Wanted"));
    patchSets.PushBack(Symbol("No Such Set"));
    SaveLoadManager::RequestNewGame(String("start.lua"), patchSets);
    EXPECT_TRUE(Calls().empty()); // nothing happens before the next frame

    EXPECT_TRUE(SaveLoadManager::Update());
    std::vector<std::string> expected = TearDownCalls();
    expected.insert(expected.end(), {"loading on", "loading off", "boot start.lua 0"});
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(extra->IsEnabled());
    EXPECT_TRUE(kept->IsEnabled());
    EXPECT_TRUE(wanted->IsEnabled());

    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("old game"), eResourceScheme_CVCache);
    EXPECT_FALSE(HandleObjectCache::Exists(address));

    Calls().clear();
    EXPECT_FALSE(SaveLoadManager::Update());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SaveLoadManagerTest, NewGameWithoutLuaScriptIsALoadThatFailsAfterTearDown) {
    SaveLoadManager::RequestNewGame(String("start.txt"), List<Symbol>());
    EXPECT_FALSE(SaveLoadManager::Update());
    EXPECT_EQ(Calls(), TearDownCalls());
    // The failed request is not carried out again.
    Calls().clear();
    EXPECT_FALSE(SaveLoadManager::Update());
    EXPECT_TRUE(Calls().empty());
}

// --- Runtime property sets -------------------------------------------------------------------------

TEST_F(SaveLoadManagerTest, RuntimeSetsAreMadeOnceAndClearedOrDroppedByUse) {
    Handle<PropertySet> held = SaveLoadManager::GetRuntimeProperties(Symbol("held"));
    PropertySet* set = held.GetObject();
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->GetPropertyFlags() & PropertySet::ePropFlag_Runtime, 0u);
    EXPECT_NE(set->GetNotifyFlags() & PropertySet::eNotify_Modified, 0u);
    EXPECT_TRUE(held.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(SaveLoadManager::GetRuntimeProperties(Symbol("held")).GetObject(), set);
    set->SetKeyValue(Symbol("door open"), true);
    set->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);

    SaveLoadManager::GetRuntimeProperties(Symbol("dropped")).GetObject()->SetKeyValue(Symbol("k"), 1);

    SaveLoadManager::ClearRuntimeProperties(false);
    // Still referenced: kept, emptied, saved again, still non-purgable.
    EXPECT_EQ(held.GetObject(), set);
    EXPECT_EQ(set->GetNumKeys(false), 0);
    EXPECT_EQ(set->GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames, 0u);
    EXPECT_TRUE(held.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    ResourceAddress dropped;
    dropped.InitFromNameAndScheme(Symbol("dropped"), eResourceScheme_CVCache);
    EXPECT_FALSE(HandleObjectCache::Exists(dropped));
    // A new set of a dropped name starts empty.
    EXPECT_EQ(SaveLoadManager::GetRuntimeProperties(Symbol("dropped")).GetObject()->GetNumKeys(false), 0);

    SaveLoadManager::ClearRuntimeProperties(true);
    EXPECT_FALSE(held.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));

    Handle<PropertySet> released = SaveLoadManager::GetRuntimeProperties(Symbol("released"));
    SaveLoadManager::ReleaseRuntimeProperties(released);
    EXPECT_FALSE(released.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
}

// --- Saving into real folders ----------------------------------------------------------------------

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Handle<ResourceBundle> BundleAt(const char* text) {
    ResourceAddress address;
    address.InitFromAddressString(ResourceAddressString((std::string("logical:") + text).c_str()));
    Handle<ResourceBundle> bundle;
    bundle.SetObjectFromAddress(address, GetMetaClassDescription<ResourceBundle>());
    return bundle;
}

TEST_F(SaveLoadManagerTest, SaveRoundTripsAgentsRuntimeSetsAndPatchSets) {
    Folder("<Saves>/", "saves");
    Folder("<Episode>", "episode");
    Folder("<Writeback>", "writeback");
    Logical("<Game>", 0);
    ResourcePatchSet* episode = MakeSet("Episode 2", 5, {{"<Episode>", "<Game>"}});
    ResourcePatchSet* writeback =
        MakeSet(SaveLoadManager::kWritebackCacheSetName, 5, {{"<Writeback>", "<Game>"}});
    for (ResourcePatchSet* set : {episode, writeback}) {
        set->SetFlags(ResourcePatchSet::eDynamic);
        ASSERT_TRUE(set->Enable(false, true));
    }

    Handle<PropertySet> door = SaveLoadManager::GetRuntimeProperties(Symbol("door runtime"));
    door.GetObject()->SetKeyValue(Symbol("open"), true);
    door.GetObject()->SetKeyValue(Symbol("visits"), 3);
    SaveLoadManager::GetRuntimeProperties(Symbol("no keys"));
    Handle<PropertySet> hidden = SaveLoadManager::GetRuntimeProperties(Symbol("hidden"));
    hidden.GetObject()->SetKeyValue(Symbol("k"), 1);
    hidden.GetObject()->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);

    SaveLoadManager::AgentSaveState moved;
    moved.mAgentName = Symbol("guard");
    moved.mSceneName = Symbol("hall");
    moved.mCurrent.mTrans = Vector3(5.0f, 0.0f, 1.0f);
    Agents() = {moved};

    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);
    EXPECT_NE(std::find(Calls().begin(), Calls().end(), "preferences"), Calls().end());
    EXPECT_TRUE(fs::exists(mFolder / "saves" / "slot1.bundle"));
    EXPECT_FALSE(fs::exists(mFolder / "saves" / "slot1.bundle.saving"));
    EXPECT_GT(fs::file_size(mFolder / "saves" / "slot1.bundle"), 0u);

    // Load a copy of the file, so every byte comes from disk.
    CopySave("slot1.bundle", "copy.bundle");
    door.GetObject()->SetKeyValue(Symbol("open"), false);
    ASSERT_TRUE(episode->Disable(true));
    Agents().clear();
    Calls().clear();

    SaveLoadManager::RequestLoad(BundleAt("<Saves>/copy.bundle"));
    EXPECT_TRUE(SaveLoadManager::HasPendingLoad());
    ASSERT_TRUE(SaveLoadManager::Update());
    std::vector<std::string> expected = TearDownCalls();
    expected.push_back("boot chapter2.lua 1");
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(SaveLoadManager::HasPendingLoad());
    EXPECT_TRUE(episode->IsEnabled());
    EXPECT_FALSE(writeback->IsEnabled()); // never recorded, so switched off with the old game

    PropertySet* restored = SaveLoadManager::GetRuntimeProperties(Symbol("door runtime")).GetObject();
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored->GetKeyValue<bool>(Symbol("open")), nullptr);
    EXPECT_TRUE(*restored->GetKeyValue<bool>(Symbol("open")));
    ASSERT_NE(restored->GetKeyValue<int32_t>(Symbol("visits")), nullptr);
    EXPECT_EQ(*restored->GetKeyValue<int32_t>(Symbol("visits")), 3);
    EXPECT_EQ(SaveLoadManager::GetRuntimeProperties(Symbol("hidden")).GetObject()->GetNumKeys(false), 0);

    // The saved agent waits until the agent subsystem can place it.
    ASSERT_EQ(SaveLoadManager::GetPendingAgentInfo().GetSize(), 1);
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo()[0].mAgentName, Symbol("guard"));
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo()[0].mPosition, Vector3(5.0f, 0.0f, 1.0f));
    SaveLoadManager::Hooks hooks = SaveLoadManager::GetHooks();
    hooks.mpPlaceAgent = [](const SaveGame::AgentInfo&) { return 0; };
    SaveLoadManager::SetHooks(hooks);
    SaveLoadManager::ApplyAgentInfos();
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo().GetSize(), 1);
    hooks.mpPlaceAgent = [](const SaveGame::AgentInfo& entry) {
        return entry.mAgentName == Symbol("guard") ? 1 : 0;
    };
    SaveLoadManager::SetHooks(hooks);
    SaveLoadManager::ApplyAgentInfos();
    EXPECT_EQ(SaveLoadManager::GetPendingAgentInfo().GetSize(), 0);
}

TEST_F(SaveLoadManagerTest, SaveKeepsRuntimeSetsWithStateOfTheirOwn) {
    Folder("<Saves>/", "saves");
    const Symbol visible("Runtime: Visible");
    const Symbol mirrored(SaveLoadManager::kRuntimeVisibleCounterpartKey);
    Handle<PropertySet> parent = SaveLoadManager::GetRuntimeProperties(Symbol("parent"));
    parent.GetObject()->SetKeyValue(mirrored, true);
    Handle<PropertySet> same = SaveLoadManager::GetRuntimeProperties(Symbol("same"));
    same.GetObject()->AddParent(parent, false, false, false, false);
    same.GetObject()->SetKeyValue(visible, true);
    Handle<PropertySet> differs = SaveLoadManager::GetRuntimeProperties(Symbol("differs"));
    differs.GetObject()->AddParent(parent, false, false, false, false);
    differs.GetObject()->SetKeyValue(visible, false);
    Handle<PropertySet> alone = SaveLoadManager::GetRuntimeProperties(Symbol("alone"));
    alone.GetObject()->SetKeyValue(visible, true); // nothing to mirror: kept
    SaveLoadManager::GetRuntimeProperties(Symbol("empty"));
    Handle<PropertySet> excluded = SaveLoadManager::GetRuntimeProperties(Symbol("excluded"));
    excluded.GetObject()->SetKeyValue(Symbol("k"), 1);
    excluded.GetObject()->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);

    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    Handle<ResourceBundle> saved = BundleAt("<Saves>/slot1.bundle");
    ResourceBundle* bundle = saved.GetObject();
    ASSERT_NE(bundle, nullptr);
    EXPECT_NE(bundle->FindMember(Symbol(SaveGame::kMemberName)), nullptr);
    for (const char* name : {"parent", "differs", "alone"}) {
        EXPECT_NE(bundle->FindMember(Symbol(name)), nullptr) << name;
    }
    for (const char* name : {"same", "empty", "excluded"}) {
        EXPECT_EQ(bundle->FindMember(Symbol(name)), nullptr) << name;
    }
    EXPECT_EQ(bundle->GetMemberCount(), 4);
}

TEST_F(SaveLoadManagerTest, LoadNamingAnUnacceptableScriptIsRefusedBeforeTearDown) {
    Folder("<Saves>/", "saves");
    SaveLoadManager::Hooks hooks = SaveLoadManager::GetHooks();
    hooks.mpGetCurrentScriptName = [] { return String("../../outside.lua"); };
    SaveLoadManager::SetHooks(hooks);
    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/bad.bundle")));
    CopySave("bad.bundle", "badcopy.bundle");
    Calls().clear();

    SaveLoadManager::RequestLoad(BundleAt("<Saves>/badcopy.bundle"));
    EXPECT_FALSE(SaveLoadManager::Update());
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(SaveLoadManager::HasPendingLoad());
}

// A stream that passes the first miBudget bytes to the real file and then fails every write.
class HalfWriteStream final : public DataStream {
public:
    HalfWriteStream(Ptr<DataStream> inner, uint64_t budget)
        : DataStream(ResourceAddress()), mpInner(std::move(inner)), miBudget(budget) {}
    bool DoRead(DataStreamOp& op) override { return mpInner->DoRead(op); }
    bool DoWrite(DataStreamOp& op) override {
        if (op.mOffset + op.mLength > miBudget) {
            DataStreamOp part = op;
            part.mLength = op.mOffset < miBudget ? static_cast<uint32_t>(miBudget - op.mOffset) : 0;
            if (part.mLength != 0) {
                mpInner->DoWrite(part);
            }
            op.mDoneCount = part.mLength;
            return false;
        }
        return mpInner->DoWrite(op);
    }
    void GetInfo(DataStreamInfo& info, uint32_t query) override { mpInner->GetInfo(info, query); }

private:
    Ptr<DataStream> mpInner;
    uint64_t miBudget;
};

// A location over a folder that can fail: streams opened for writing fail after miWriteBudget
// bytes, and flushes fail when asked to; it notes the flushes and renames asked of it. It
// answers the folder's address, so an address naming the folder finds it first.
class FaultyFolderLocation final : public ResourceConcreteLocation {
public:
    explicit FaultyFolderLocation(ResourceConcreteLocation* inner)
        : ResourceConcreteLocation(Symbol("<Faulty>"), kSearchedList), mpInner(inner) {}
    ResourceAddress GetAddress() override { return mpInner->GetAddress(); }
    bool HasResource(const Symbol& name) override { return mpInner->HasResource(name); }
    int32_t GetResourceAccess(const Symbol& name) override { return mpInner->GetResourceAccess(name); }
    bool SetResourceAccess(const Symbol& name, int32_t access) override {
        return mpInner->SetResourceAccess(name, access);
    }
    bool PrepareForWrite(const Symbol& name, int32_t a, int32_t b) override {
        return mpInner->PrepareForWrite(name, a, b);
    }
    String GetResourceName(const Symbol& name) override { return mpInner->GetResourceName(name); }
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t option) override {
        Ptr<DataStream> stream = mpInner->OpenResource(name, mode, option);
        if (!stream || (mode & kOpenWrite) == 0 || miWriteBudget == kUnlimited) {
            return stream;
        }
        return Ptr<DataStream>(new HalfWriteStream(stream, miWriteBudget));
    }
    bool DeleteResource(const Symbol& name) override { return mpInner->DeleteResource(name); }
    bool RenameResource(const Symbol& name, const String& newName) override {
        mJournal.push_back("rename " + std::string(mpInner->GetResourceName(name).c_str()) + " " +
                           newName.c_str());
        return mpInner->RenameResource(name, newName);
    }
    bool FlushResource(const Symbol& name) override {
        mJournal.push_back("flush " + std::string(mpInner->GetResourceName(name).c_str()));
        return !mbFailFlush && mpInner->FlushResource(name);
    }
    bool FlushLocation() override {
        mJournal.push_back("flush location");
        return !mbFailFlushLocation && mpInner->FlushLocation();
    }
    Ptr<DataStream> CreateResourceStream(const String& name, int32_t mode) override {
        return mpInner->CreateResourceStream(name, mode);
    }

    static constexpr uint64_t kUnlimited = ~0ull;
    uint64_t miWriteBudget = kUnlimited;
    bool mbFailFlush = false;
    bool mbFailFlushLocation = false;
    std::vector<std::string> mJournal;

private:
    ResourceConcreteLocation* mpInner;
};

TEST_F(SaveLoadManagerTest, FailedSaveLeavesThePreviousSaveIntact) {
    ResourceConcreteLocation* folder = Folder("<Saves>/", "saves");
    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    const std::string before = FileText(mFolder / "saves" / "slot1.bundle");
    ASSERT_FALSE(before.empty());

    auto* failing = new FaultyFolderLocation(folder);
    failing->miWriteBudget = 16;
    Own(failing);
    SaveLoadManager::GetRuntimeProperties(Symbol("changed")).GetObject()->SetKeyValue(Symbol("k"), 7);
    Calls().clear();
    EXPECT_FALSE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    EXPECT_EQ(SaveLoadManager::GetOperationDepth(), 0);
    EXPECT_EQ(std::find(Calls().begin(), Calls().end(), "preferences"), Calls().end());
    EXPECT_EQ(FileText(mFolder / "saves" / "slot1.bundle"), before);
    EXPECT_FALSE(fs::exists(mFolder / "saves" / "slot1.bundle.saving"));

    // A first save that fails leaves no empty file behind.
    EXPECT_FALSE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot2.bundle")));
    EXPECT_FALSE(fs::exists(mFolder / "saves" / "slot2.bundle"));
}

// The save reaches the medium: the temporary is flushed before it replaces the old save and
// the folder's names after; a flush that fails fails the save, and one that fails before the
// rename leaves the previous save byte-identical.
TEST_F(SaveLoadManagerTest, SaveFlushesTheTemporaryBeforeTheRenameAndTheFolderAfter) {
    ResourceConcreteLocation* folder = Folder("<Saves>/", "saves");
    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    auto* watched = new FaultyFolderLocation(folder);
    Own(watched);
    Handle<PropertySet> changed = SaveLoadManager::GetRuntimeProperties(Symbol("changed"));
    changed.GetObject()->SetKeyValue(Symbol("k"), 1);
    ASSERT_TRUE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
    EXPECT_EQ(watched->mJournal,
              (std::vector<std::string>{"flush slot1.bundle.saving",
                                        "rename slot1.bundle.saving slot1.bundle", "flush location"}));

    struct Case {
        const char* name;
        bool failFlush;
        bool failFlushLocation;
    };
    const Case cases[] = {{"the temporary cannot be flushed", true, false},
                          {"the folder cannot be flushed", false, true}};
    int32_t value = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = FileText(mFolder / "saves" / "slot1.bundle");
        watched->mbFailFlush = c.failFlush;
        watched->mbFailFlushLocation = c.failFlushLocation;
        changed.GetObject()->SetKeyValue(Symbol("k"), value++);
        Calls().clear();
        EXPECT_FALSE(SaveLoadManager::Save(ResourceAddressString("logical:<Saves>/slot1.bundle")));
        EXPECT_EQ(std::find(Calls().begin(), Calls().end(), "preferences"), Calls().end());
        EXPECT_FALSE(fs::exists(mFolder / "saves" / "slot1.bundle.saving"));
        if (c.failFlush) {
            EXPECT_EQ(FileText(mFolder / "saves" / "slot1.bundle"), before);
        }
    }
}

} // namespace
} // namespace save_load_test
