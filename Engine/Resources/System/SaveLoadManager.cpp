/*
 * Captures a running game into a save bundle on demand, and turns load and new-game requests into
 * a tear-down and restart. Requests only record what is wanted in the shared state; Update later
 * consumes them, switches patch sets, reads stored property sets back and hands over the boot
 * script. Agent placements from a loaded save wait in a list until ApplyAgentInfos can place them.
 * A save fills the bundle's record first and writes the file after, and an operation depth shared
 * by saves and bundle writes decides when the system-write notices open and close. Other
 * subsystems are reached through function pointers that may be null.
 */
#include "Resources/System/SaveLoadManager.h"

#include "Containers/Templates/Map.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Diagnostics/WriteFailure.h"
#include "Core/Ptr.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLoadRefusal.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourcePatchSet.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The manager's own state; exists between Initialize and Shutdown.
struct SaveLoadState {
    // Empty means that no new game is waiting; Update empties it again whichever way a request
    // ends.
    String mNewGameScript;
    // A lock rather than a plain handle, so the bundle stays loaded from the request until Update
    // takes it over.
    HandleLock<ResourceBundle> mhPendingLoad;
    HandleLock<SaveGame> mhLoadedSaveGame;
    // Copied from the record on load and shortened by ApplyAgentInfos as agents get placed.
    DCArray<SaveGame::AgentInfo> mPendingAgentInfo;
    List<Symbol> mNewGamePatchSets;
};

// The globals after this one are kept outside the state because hooks can be installed and
// operations opened while no manager exists.
std::unique_ptr<SaveLoadState> gState;
SaveLoadManager::Hooks gHooks;
int32_t gOperationDepth = 0;
// True from the first system write inside a bracket until the outermost bracket closes, so several
// writes in one bracket are announced once.
bool gSystemWrite = false;
String gSaveFinishedCallback;

// The getters return references, so without a manager they need an object that outlives the call.
const DCArray<SaveGame::AgentInfo> kNoAgentInfo;
const String kNoScript;

void Run(SaveLoadManager::Hooks::Action action) {
    if (action != nullptr) {
        action();
    }
}

// Without a clock hook each reading is 0, so a logged save duration is 0 as well.
float TotalGameTime() {
    return gHooks.mpGetTotalGameTime != nullptr ? gHooks.mpGetTotalGameTime() : 0.0f;
}

// One event of the event log, open for the scope's life; its values go through the Log* calls.
class EventScope {
public:
    // The hook pair is tied to the scope so that an early exit still closes the event; copying is
    // disabled because a copy would close the same event twice.
    EventScope() { Run(gHooks.mpBeginEvent); }
    ~EventScope() { Run(gHooks.mpEndEvent); }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
};

void LogFloat(const char* name, float value) {
    if (gHooks.mpLogFloat != nullptr) {
        gHooks.mpLogFloat(name, value);
    }
}

void LogString(const char* name, const String& value) {
    if (gHooks.mpLogString != nullptr) {
        gHooks.mpLogString(name, value);
    }
}

void LogSymbol(const char* name, const Symbol& value) {
    if (gHooks.mpLogSymbol != nullptr) {
        gHooks.mpLogSymbol(name, value);
    }
}

void SetBootScript(const String& script, int32_t flags) {
    if (gHooks.mpSetBootScript != nullptr) {
        gHooks.mpSetBootScript(script, flags);
    }
}

// The modified bit of a runtime set is cleared once the set's state is in a save or has been
// read from one.
void ClearModified(PropertySet& set) {
    set.ClearNotifyFlags(PropertySet::eNotify_Modified);
}

// The bundle's write brackets the user's storage like any other write.
void OnBundleWriteStarted(ResourceBundle*) {
    SaveLoadManager::BeginOperation(true);
}
void OnBundleWriteEnded(ResourceBundle*, bool) {
    SaveLoadManager::EndOperation();
}

// The cache may answer a failed lookup with its shared null record instead of an empty handle, so
// both forms have to count as nothing found.
bool IsNullRecord(const HandleBase& handle) {
    return handle.IsEmpty() || handle.GetHandleObjectInfo() == HandleObjectCache::GetNullInfo();
}

// The runtime property sets of the cache: loaded records of class PropertySet found through
// the search path whose set carries the runtime bit.
struct RuntimeSetWalk {
    // Looked up once before the walk and compared by pointer for each record.
    MetaClassDescription* mpType = nullptr;
    std::vector<HandleBase> mFound;
};

int32_t CollectRuntimeSet(HandleObjectInfo* info, void* context) {
    RuntimeSetWalk& walk = *static_cast<RuntimeSetWalk*>(context);
    constexpr uint32_t kNeeded = HandleObjectInfo::eLoaded | HandleObjectInfo::eSearchPath;
    // Both bits must be present: a record with only eLoaded gives a masked value different from
    // kNeeded and is passed over. The type is tested before the cast below, which is valid only
    // for a PropertySet.
    if ((info->GetFlags() & kNeeded) != kNeeded || info->GetTypeDescription() != walk.mpType) {
        return HandleObjectCache::eVisit_Continue;
    }
    const PropertySet* set = static_cast<const PropertySet*>(info->GetObjectPointer());
    if (set != nullptr && (set->GetPropertyFlags() & PropertySet::ePropFlag_Runtime) != 0) {
        // The stored handle adds a reference to the record, which ClearRuntimeProperties counts on
        // when it looks for sets nobody else holds.
        walk.mFound.emplace_back(info);
    }
    return HandleObjectCache::eVisit_Continue;
}

// Gathers the handles first and leaves the work to the caller, so that removing records from the
// cache never happens during the walk over it.
std::vector<HandleBase> CollectRuntimeSets() {
    RuntimeSetWalk walk;
    walk.mpType = GetMetaClassDescription<PropertySet>();
    HandleObjectCache::ForEach(&CollectRuntimeSet, &walk);
    return std::move(walk.mFound);
}

// The patch-set change of a load or new game: E the enabled dynamic sets, D those to disable
// (all of E unless kept), N those to enable.
struct PatchSetChange {
    // With A and B enabled, Begin gives E = {A, B} and D = {A, B}. Keep(B) then leaves D = {A},
    // and Keep(C) for a disabled C gives N = {C}, so Apply turns A off and C on while B is never
    // touched.
    ResourcePatchSet::SetList mEnabled;
    ResourcePatchSet::SetList mDisable;
    ResourcePatchSet::SetList mEnable;

    // Has to run before the first Keep, which compares against mEnabled and takes names out of
    // mDisable.
    void Begin() {
        Map<Symbol, Ptr<ResourcePatchSet>> all;
        ResourcePatchSet::CollectAll(all);
        for (auto& entry : all) {
            ResourcePatchSet* set = entry.second.Get();
            if (set != nullptr && (set->GetFlags() & ResourcePatchSet::eDynamic) != 0 && set->IsEnabled()) {
                mEnabled.insert(set);
            }
        }
        mDisable = mEnabled;
    }
    // Keeps (or turns on) the set of that name; false when no set has it.
    bool Keep(const Symbol& name) {
        ResourcePatchSet* set = ResourcePatchSet::Find(name).Get();
        if (set == nullptr) {
            return false;
        }
        // Erasing a set that is not in the list does nothing, so keeping the same name twice has
        // the same result as keeping it once.
        mDisable.erase(set);
        if (mEnabled.find(set) == mEnabled.end()) {
            mEnable.insert(set);
        }
        return true;
    }
    // Both lists go over in a single call, after the last Keep; until then no patch set has
    // changed.
    void Apply() { ResourcePatchSet::Reconfigure(mDisable, mEnable); }
};

// Reads the stored runtime property sets of a loaded save into their sets.
void ReadRuntimeSets(ResourceBundle& bundle, const SaveGame& record) {
    MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
    for (const Symbol& name : record.mRuntimePropNames) {
        // A recorded name without a stored stream is skipped, and the remaining sets are still
        // read.
        Ptr<DataStream> stream = bundle.OpenResourceStream(name);
        if (!stream) {
            continue;
        }
        // Creates the set when the cache has none, so objects that ask for this name later receive
        // the restored one.
        Handle<PropertySet> handle = SaveLoadManager::GetRuntimeProperties(name);
        PropertySet* set = handle.GetObject();
        if (set == nullptr) {
            continue;
        }
        MetaStream meta;
        if (meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) {
            // A set that survived the tear-down because something still holds it is reused here,
            // so its keys and version are reset before the stored ones are read in.
            set->ClearKeys(false);
            set->SetPropVersion(0);
            // The second pass runs only on a set whose first pass succeeded, and needs the same
            // stream still open.
            if (PropertySet::MetaOp_Serialize(set, type, nullptr, &meta) == MetaOpResult_Succeed) {
                PropertySet::MetaOp_SerializeSecondPass(set, type, nullptr, &meta);
            }
        }
        meta.Close();
        // A set newly made by GetRuntimeProperties starts out as modified. Clearing the bit lets
        // the next SaveToBundle take an unchanged set from the source bundle instead of writing it
        // out again.
        ClearModified(*set);
    }
}

// Whether a runtime set goes into a save: not excluded, with keys of its own, and not only a
// "Runtime: Visible" that repeats the value it mirrors.
bool IsSetSaved(PropertySet& set) {
    // CaptureAgent sets and clears this flag, so the answer is right only after the agents have
    // been captured.
    if ((set.GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames) != 0) {
        return false;
    }
    const int32_t keys = set.GetNumKeys(false);
    if (keys <= 0) {
        return false;
    }
    // With own = true and mirrored = true the set adds nothing and is left out; with own = false
    // and mirrored = true it is saved. A single key of another name leaves own null, and a missing
    // counterpart leaves mirrored null, so both of those sets are saved too.
    if (keys == 1) {
        const Symbol visible("Runtime: Visible");
        bool* own = set.GetKeyValue<bool>(visible, false);
        bool* mirrored = set.GetKeyValue<bool>(Symbol(SaveLoadManager::kRuntimeVisibleCounterpartKey), true);
        if (own != nullptr && mirrored != nullptr && *own == *mirrored) {
            return false;
        }
    }
    return true;
}

void CaptureAgent(const SaveLoadManager::AgentSaveState& state, void* context) {
    SaveGame& record = *static_cast<SaveGame*>(context);
    // An agent without a scene passes this test whatever mbSceneHoldsAgent says; one whose scene
    // does not list it gets no entry.
    if (!state.mSceneName.IsEmpty() && !state.mbSceneHoldsAgent) {
        return;
    }
    PropertySet* runtime = state.mhRuntimeProps.IsEmpty() ? nullptr : state.mhRuntimeProps.GetObject();
    if (state.mbExcluded) {
        if (runtime != nullptr) {
            // The flag keeps the agent's property set out of the save as well: IsSetSaved reads it
            // later in the same SaveToBundle call.
            runtime->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);
        }
        return;
    }
    // Only the placement entry is dropped for an agent that stayed put; its runtime properties can
    // still be saved, since they are collected from the cache and not from this walk.
    if (!SaveLoadManager::HasMoved(state.mCurrent, state.mSceneLocation)) {
        return;
    }
    if (runtime != nullptr) {
        // Undoes the mark of an earlier save in which the agent was excluded.
        runtime->ClearPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);
    }
    SaveGame::AgentInfo entry;
    entry.mAgentName = state.mAgentName;
    entry.mSceneName = state.mSceneName;
    // Whether the agent moved was decided on mCurrent above; this choice affects only the
    // placement that is stored.
    const Transform& placement = state.mbUseRuntimeInitial ? state.mRuntimeInitial : state.mCurrent;
    entry.mPosition = placement.mTrans;
    entry.mQuaternion = placement.mRot;
    if (state.mbAttached) {
        entry.mbAttached = true;
        entry.mAttachedToAgent = state.mAttachedToAgent;
        entry.mAttachedToNode = state.mAttachedToNode;
    }
    record.mAgentInfo.Push(entry);
}

// Writes the filled bundle to finalName and waits for the write. The old file is untouched
// until the bundle's temporary replaces it at once.
bool WriteBundle(HandleObjectInfo* info, ResourceBundle& bundle,
                 const Ptr<ResourceConcreteLocation>& location, const String& finalName) {
    ResourceSaveRequest request;
    request.mpInfo = info;
    request.mName = Symbol(finalName);
    request.mpLocation = location;
    // The result alone does not prove that the file is written, because the bundle may still have
    // a job running; hence the wait and the second test below.
    const int32_t result =
        ResourceBundle::MetaOp_Save(&bundle, GetMetaClassDescription<ResourceBundle>(), nullptr, &request);
    bundle.WaitForPendingJob();
    // The bundle writes a temporary beside the save and renames it over the save only once it
    // is on the medium, the folder's names flushed after: a write that succeeded is the save,
    // and one that failed left the previous save byte-identical.
    return result == MetaOpResult_Succeed && bundle.LastWriteSucceeded();
}

// The causes of a failed save given when the file layer told none.
constexpr const char* kSaveNotFilled = "the game's state could not be put into the save";
constexpr const char* kSaveNotWritten = "its bytes could not be written";

// Names a failed save once per file and cause on the error stream, with what became of the
// file: one that was there keeps its bytes, a new one is not left behind.
void NameFailedSave(ResourceConcreteLocation* location, const String& finalName, const char* cause,
                    bool existed) {
    String reason("the game was not saved: ");
    reason += cause;
    reason += existed ? "; the file there is kept as it was" : "; no save of that name was made";
    ReportWriteFailure(GetResourceFilePath(location, finalName).c_str(), reason.c_str());
}

// Finds the location, makes sure that a file and a cached bundle record exist, fills the bundle
// and writes it. An empty name or an unknown location returns false without a report; a file that
// cannot be created, a bundle that cannot be filled and a failed write are named on the error
// stream.
bool SaveInto(const ResourceAddressString& address) {
    const String finalName = address.GetResourceName();
    if (finalName.empty()) {
        return false;
    }
    ResourceAddress hashed;
    hashed.InitFromAddressString(address);
    const ResourceAddress* root = ResourceAddress::GetRootLocation(hashed);
    Ptr<ResourceConcreteLocation> location =
        root != nullptr ? ResourceConcreteLocation::FindByAddress(*root) : nullptr;
    if (!location) {
        return false;
    }
    // Catches why the creation of a new save's file failed; the bundle's write keeps its own.
    WriteFailureScope failure;
    const Symbol name(finalName);
    // Asked before the file is created below, because it decides both whether a failure removes
    // the file and which ending the report gets.
    const bool existed = location->HasResource(name);
    bool createdFinal = false;
    HandleLock<ResourceBundle> lock;
    // A new save: the empty file gives the bundle's record a location and the write the name it
    // replaces; it is removed again when the save fails, so no empty save is left behind. Made
    // also when a record is cached: a save of this name that failed, or a file deleted from
    // outside, leaves the record without its file.
    if (!existed) {
        Ptr<DataStream> stream = location->CreateResource(finalName, ResourceConcreteLocation::kOpenWrite);
        if (!stream) {
            const char* cause = failure.GetReason();
            NameFailedSave(location.Get(), finalName, cause != nullptr ? cause : kSaveNotWritten, false);
            return false;
        }
        createdFinal = true;
    }
    HandleBase found = HandleObjectCache::FindHandle(hashed);
    // With no cached record a new bundle is made and handed to the cache. If the cache did not
    // take this very object, it still belongs to this function and is deleted here.
    if (IsNullRecord(found)) {
        MetaClassDescription* type = GetMetaClassDescription<ResourceBundle>();
        auto* bundle = static_cast<ResourceBundle*>(MetaClassDescription::New(type));
        if (bundle == nullptr) {
            return false;
        }
        bundle->mName = finalName;
        lock = HandleObjectCache::AddCachedObject(hashed, bundle, type);
        if (IsNullRecord(lock) || lock.GetObject() != bundle) {
            if (lock.GetObject() != bundle) {
                MetaClassDescription::Delete(type, bundle);
            }
            lock.Release();
        }
    } else if (found.GetTypeDescription() == GetMetaClassDescription<ResourceBundle>()) {
        // A cached record of another class leaves the lock empty, so the save ends as not filled
        // rather than treating a foreign object as a bundle.
        lock = found;
    }
    // From here on the lock alone holds the record for this function.
    found.Clear();

    HandleObjectInfo* info = lock.GetHandleObjectInfo();
    ResourceBundle* bundle = lock.IsEmpty() ? nullptr : lock.GetObject();
    // The null tests come first, so neither SaveToBundle nor WriteBundle runs without a bundle and
    // its record.
    const bool filled = bundle != nullptr && info != nullptr && SaveLoadManager::SaveToBundle(lock);
    if (filled && WriteBundle(info, *bundle, location, finalName)) {
        // Preferences are stored only after the save itself has succeeded.
        Run(gHooks.mpSavePreferences);
        return true;
    }
    // Only a file made by this call is deleted; a save that was there before is never removed on
    // failure.
    if (createdFinal) {
        location->DeleteResource(name);
    }
    // The bundle may be null when filling failed, so its write failure is read only in the filled
    // case.
    const char* cause = !filled ? kSaveNotFilled : bundle->GetLastWriteFailure();
    NameFailedSave(location.Get(), finalName, cause != nullptr ? cause : kSaveNotWritten, existed);
    return false;
}

} // namespace

// Replaces the whole table: an entry left null in the new one switches off a hook that was set
// before.
void SaveLoadManager::SetHooks(const Hooks& hooks) {
    gHooks = hooks;
}

const SaveLoadManager::Hooks& SaveLoadManager::GetHooks() {
    return gHooks;
}

// A second call returns early and keeps pending requests. The bundle's write hooks are installed
// here so that its writes open and close brackets through this manager.
void SaveLoadManager::Initialize() {
    if (gState) {
        return;
    }
    SaveGame::RegisterTypes();
    gState = std::make_unique<SaveLoadState>();
    ResourceBundle::SetWriteHooks(&OnBundleWriteStarted, &OnBundleWriteEnded);
}

void SaveLoadManager::Shutdown() {
    // Brackets need no manager: one opened before start-up (or never closed) ends here too, so
    // that the next start announces its first system write.
    gOperationDepth = 0;
    gSystemWrite = false;
    gSaveFinishedCallback = String();
    if (!gState) {
        return;
    }
    // Has to come before the state is destroyed at the end; passing true also makes sets that are
    // still held elsewhere purgable.
    ClearRuntimeProperties(true);
    ResourceBundle::SetSourceBundle(HandleBase());
    ResourceBundle::SetPendingBundle(HandleBase());
    ResourceBundle::SetWriteHooks(nullptr, nullptr);
    gState.reset();
}

bool SaveLoadManager::IsInitialized() {
    return gState != nullptr;
}

bool SaveLoadManager::Save(const ResourceAddressString& address) {
    if (!gState) {
        return false;
    }
    // Opens a bracket without announcing a system write; the announcement comes when the bundle's
    // write starts. Traced: Save makes the depth 1, the write makes it 2 and shows the overlay,
    // the write's end returns it to 1 silently, and the EndOperation below closes the outermost
    // bracket and gives the closing notices.
    ++gOperationDepth;
    const float start = TotalGameTime();
    const bool saved = SaveInto(address);
    {
        // The inner block closes the event before EndOperation can run the save-finished callback,
        // which might log events of its own.
        EventScope event;
        LogFloat("Save Duration", TotalGameTime() - start);
    }
    EndOperation();
    return saved;
}

// Succeeds only when the bundle is loaded and yields a save record. The record is rebuilt from
// scratch, then each runtime set is added, copied or left in place, and nothing is written to the
// file here.
bool SaveLoadManager::SaveToBundle(HandleLock<ResourceBundle>& bundle) {
    if (!gState) {
        return false;
    }
    ++gOperationDepth;
    ResourceBundle* target = bundle.IsEmpty() ? nullptr : bundle.GetObject();
    Handle<SaveGame> recordHandle;
    if (target != nullptr) {
        recordHandle = GetSaveGameFromBundle(*target, SaveGame::kMemberName);
    }
    SaveGame* record = recordHandle.IsEmpty() ? nullptr : recordHandle.GetObject();
    if (record == nullptr) {
        // Each way out after the depth was raised must lower it again, or the closing notices
        // would never come.
        EndOperation();
        return false;
    }
    {
        EventScope event;
        LogFloat("Time", TotalGameTime());
        LogString("Saving", target->mName);
    }

    // The bundle may hold the record of an earlier save, and the capture functions only append, so
    // the old lists have to go first.
    record->mAgentInfo.ClearElements();
    record->mRuntimePropNames.clear();
    record->mEnabledDynamicSets.clear();
    CaptureEnabledDynamicSets(record->mEnabledDynamicSets);
    // Without the hook the name stays empty, and Update refuses a save whose script name is empty.
    record->mLuaDoFile =
        gHooks.mpGetCurrentScriptName != nullptr ? gHooks.mpGetCurrentScriptName() : String();
    // Must come before the loop over the runtime sets, because it updates the flag by which
    // IsSetSaved leaves out the sets of excluded agents.
    CaptureAgents(*record);

    HandleBase sourceHandle = ResourceBundle::GetSourceBundle();
    const bool targetIsSource =
        !sourceHandle.IsEmpty() && sourceHandle.GetHandleObjectInfo() == bundle.GetHandleObjectInfo();
    // The bundle the running game was loaded from, if there is one. A source that is not loaded
    // counts as none, so each saved set is then written out from memory.
    ResourceBundle* source = nullptr;
    if (targetIsSource) {
        source = target;
    } else if (!sourceHandle.IsEmpty() && sourceHandle.IsLoaded()) {
        source = static_cast<ResourceBundle*>(sourceHandle.GetObject());
    }
    for (HandleBase& handle : CollectRuntimeSets()) {
        auto* set = static_cast<PropertySet*>(handle.GetObject());
        if (set == nullptr || !IsSetSaved(*set)) {
            continue;
        }
        const Symbol name = *handle.GetObjectName();
        // The name is recorded however the set reaches the bundle, since ReadRuntimeSets restores
        // only the names listed here.
        record->mRuntimePropNames.insert(name);
        const bool unmodified = (set->GetNotifyFlags() & PropertySet::eNotify_Modified) == 0;
        // An unmodified set that the source also holds need not be serialized again: it is already
        // in place when saving over the source, and is taken from the source otherwise. Modified
        // sets, and those the source lacks, are added from memory.
        if (unmodified && source != nullptr && source->FindMember(name) != nullptr) {
            if (!targetIsSource) {
                target->AddResourceFromSource(handle);
            }
        } else {
            target->AddResource(handle);
        }
        // Later saves compare against this state, so a change made after this point sets the bit
        // again.
        ClearModified(*set);
    }

    ResourceBundle::SetPendingBundle(bundle);
    EndOperation();
    return true;
}

// Nothing is loaded or torn down here. The lock and the source bundle are set, and the new-game
// fields are cleared so that Update sees a single request.
void SaveLoadManager::RequestLoad(const Handle<ResourceBundle>& bundle) {
    if (!gState) {
        return;
    }
    {
        EventScope event;
        LogFloat("Time", TotalGameTime());
        const Symbol* name = bundle.GetObjectName();
        LogSymbol("Loading", name != nullptr ? *name : Symbol());
    }
    gState->mhPendingLoad = bundle;
    gState->mNewGameScript = String();
    gState->mNewGamePatchSets.Clear();
    ResourceBundle::SetSourceBundle(bundle);
}

void SaveLoadManager::RequestNewGame(const String& script, const List<Symbol>& patchSets) {
    if (!gState) {
        return;
    }
    {
        EventScope event;
        LogFloat("Time", TotalGameTime());
        LogString("New Game", script);
    }
    gState->mNewGameScript = script;
    gState->mhPendingLoad.Release();
    gState->mNewGamePatchSets = patchSets;
    // A new game has no save behind it, so later saves find no source to take unchanged sets from.
    ResourceBundle::SetSourceBundle(HandleBase());
    ResourceBundle::SetPendingBundle(HandleBase());
}

// Runs in two halves: up to the refusal of a bad script name the running game is untouched, and
// after the first stop hook it is gone, whatever the result. Each path clears the request it
// handled, so calling this every frame does the work once.
bool SaveLoadManager::Update() {
    if (!gState) {
        return false;
    }
    SaveLoadState& state = *gState;
    // A pending bundle that can no longer be loaded counts as no request and is dropped below.
    const bool loadable = !state.mhPendingLoad.IsEmpty() && state.mhPendingLoad.IsLoadedOrLoadable();
    if (state.mNewGameScript.empty() && !loadable) {
        state.mNewGameScript = String();
        state.mhPendingLoad.Release();
        return false;
    }
    // The extension alone decides: "intro.lua" starts a new game, while any other text leads into
    // the load branch.
    const bool newGame = state.mNewGameScript.Extension() == String("lua");

    // A load reads its bundle and record first, so a save naming an unacceptable script is
    // refused while the running game is still intact.
    HandleLock<ResourceBundle> bundleLock;
    HandleLock<SaveGame> recordLock;
    ResourceBundle* bundle = nullptr;
    SaveGame* record = nullptr;
    if (!newGame) {
        if (loadable) {
            // A second lock, because the pending one is released further down while the bundle is
            // still being read.
            bundleLock = state.mhPendingLoad;
            bundle = bundleLock.GetObject();
        }
        if (bundle != nullptr &&
            bundle->GetResourceType(Symbol(SaveGame::kMemberName)) == GetMetaClassDescription<SaveGame>()) {
            recordLock = bundle->GetResource(Symbol(SaveGame::kMemberName));
            record = recordLock.IsEmpty() ? nullptr : recordLock.GetObject();
        }
        if (record != nullptr && !IsAcceptedScriptName(record->mLuaDoFile)) {
            state.mNewGameScript = String();
            state.mhPendingLoad.Release();
            return false;
        }
    }

    Run(gHooks.mpStopDialogs);
    Run(gHooks.mpClearLocalizationFlag);
    Run(gHooks.mpResetSoundBuses);
    Run(gHooks.mpCollectScriptGarbage);
    Run(gHooks.mpCloseAllScenes);
    Run(gHooks.mpDeactivateInputMappings);
    // Follows the closing of the scenes because it removes only sets that nothing else holds;
    // those still in use are emptied instead.
    ClearRuntimeProperties(false);
    Run(gHooks.mpStopPlaybackControllers);

    PatchSetChange change;
    change.Begin();
    // Empty for a load, since RequestLoad clears the list; a load names its sets from the record
    // further down.
    for (const Symbol& name : state.mNewGamePatchSets) {
        change.Keep(name);
    }

    if (newGame) {
        Run(gHooks.mpShowLoadingOverlay);
        change.Apply();
        Run(gHooks.mpHideLoadingOverlay);
        // Given after the patch sets have changed, so the script starts with the new game's
        // resources in place. The second argument is 0 here and 1 for a load.
        SetBootScript(state.mNewGameScript, 0);
        state.mhPendingLoad.Release();
        // The request is carried out: it does not run again next frame.
        state.mNewGameScript = String();
        return true;
    }

    if (bundle == nullptr || record == nullptr) {
        // Even a failed load applies the change: with nothing kept, the enabled dynamic sets of
        // the game just torn down are switched off.
        change.Apply();
        // A failed load is not retried every frame (each try tears the game down again).
        state.mNewGameScript = String();
        state.mhPendingLoad.Release();
        return false;
    }
    {
        EventScope event;
        for (const Symbol& name : record->mEnabledDynamicSets) {
            // A patch set named by the save that is not found now is passed over, and the load
            // goes on without it.
            if (ResourcePatchSet::Find(name)) {
                LogSymbol("Load Game PatchSet", name);
                change.Keep(name);
            }
        }
    }
    change.Apply();
    // Keeps the record loaded after the local locks are gone.
    state.mhLoadedSaveGame = recordLock;
    state.mhPendingLoad.Release();
    state.mNewGameScript = String();
    // Filled before the boot script is handed over, so the entries are already waiting when the
    // script's agents are created.
    state.mPendingAgentInfo = record->mAgentInfo;

    // Follows the patch-set change and the clearing of the old sets; run earlier, the restored
    // keys would be wiped by ClearRuntimeProperties.
    ReadRuntimeSets(*bundle, *record);
    SetBootScript(record->mLuaDoFile, 1);
    return true;
}

void SaveLoadManager::ApplyAgentInfos() {
    if (!gState || gHooks.mpPlaceAgent == nullptr) {
        return;
    }
    DCArray<SaveGame::AgentInfo>& pending = gState->mPendingAgentInfo;
    // Goes from the end so that removing an entry cannot move one that has not been visited yet.
    // Entries that were not placed stay for the next call.
    for (int32_t index = pending.GetSize() - 1; index >= 0; --index) {
        if (gHooks.mpPlaceAgent(pending[index]) == 1) {
            pending.RemoveElement(index);
        }
    }
}

// Each call needs one EndOperation. The system-write notices go out at the first system write in a
// bracket, even when that bracket was opened without one.
void SaveLoadManager::BeginOperation(bool systemWrite) {
    ++gOperationDepth;
    if (systemWrite && !gSystemWrite) {
        gSystemWrite = true;
        if (gHooks.mpShowSaveOverlay != nullptr) {
            gHooks.mpShowSaveOverlay(1);
        }
        Run(gHooks.mpSystemWriteBegin);
    }
}

void SaveLoadManager::EndOperation() {
    // The depth before the decrement tells the outermost close (1) from a nested one (2 or more)
    // and from an unmatched call (0), which changes nothing.
    const int32_t before = gOperationDepth;
    if (gOperationDepth > 0) {
        --gOperationDepth;
    }
    if (gSystemWrite && before == 1) {
        // Cleared before the hooks run, with the depth already at 0, so a callback that starts
        // another write opens a bracket with its own notices.
        gSystemWrite = false;
        Run(gHooks.mpSystemWriteEnd);
        if (!gSaveFinishedCallback.empty() && gHooks.mpCallScriptFunction != nullptr) {
            gHooks.mpCallScriptFunction(gSaveFinishedCallback);
        }
        if (gHooks.mpShowSaveOverlay != nullptr) {
            gHooks.mpShowSaveOverlay(2);
        }
    }
}

int32_t SaveLoadManager::GetOperationDepth() {
    return gOperationDepth;
}

void SaveLoadManager::SetSaveFinishedCallback(const String& function) {
    gSaveFinishedCallback = function;
}

// Covers three cases: a loaded set is returned as it is, a record without its object gets a new
// set, and a missing record is created along with one. A name already used by another class gives
// an empty handle.
Handle<PropertySet> SaveLoadManager::GetRuntimeProperties(Symbol name) {
    ResourceAddress address;
    address.InitFromNameAndScheme(name, eResourceScheme_CVCache);
    HandleBase found = HandleObjectCache::FindHandle(address);
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    const bool isNull = IsNullRecord(found);
    if (!isNull && info->GetTypeDescription() != GetMetaClassDescription<PropertySet>()) {
        return Handle<PropertySet>();
    }
    if (isNull || !info->HasFlags(HandleObjectInfo::eLoaded)) {
        auto* set = new PropertySet();
        if (set == nullptr) {
            return Handle<PropertySet>();
        }
        set->SetPropertyFlags(PropertySet::ePropFlag_Runtime);
        // A new runtime set counts as modified: it has never been saved.
        set->NotifyChange(PropertySet::eNotify_Modified, set, nullptr);
        if (isNull) {
            found = HandleObjectCache::AddCachedObject(address, set, GetMetaClassDescription<PropertySet>());
            info = found.GetHandleObjectInfo();
            // If the cache did not take this object under the address, the set still belongs to
            // this function and is deleted.
            if (IsNullRecord(found) || info->GetObjectPointer() != set) {
                delete set;
                return Handle<PropertySet>();
            }
            info->SetFlags(HandleObjectInfo::eLoaded);
        } else {
            // The object is supplied here, so the record must not go on waiting for a load.
            info->ClearFlags(HandleObjectInfo::eLoadPending);
            info->SetHandleObjectPointer(set);
        }
    }
    // Also reached for a set that already existed, so asking for one again undoes an earlier
    // ReleaseRuntimeProperties.
    info->SetNonPurgable(true);
    return Handle<PropertySet>(found);
}

void SaveLoadManager::ClearRuntimeProperties(bool releaseAll) {
    for (HandleBase& handle : CollectRuntimeSets()) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        // The cache's reference and the one collected here.
        if (info->GetRefCount() == 2) {
            info->SetNonPurgable(false);
            HandleObjectCache::RemoveHandle(handle);
            // Sets that others still hold are emptied in place below, so handles to them stay
            // valid and see an empty set.
            continue;
        }
        auto* set = static_cast<PropertySet*>(info->GetObjectPointer());
        if (set != nullptr) {
            set->ClearKeys(true);
            set->ClearPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);
        }
        if (releaseAll) {
            info->SetNonPurgable(false);
        }
    }
}

// Does not delete the set or touch its keys; it only allows the cache to drop it later.
void SaveLoadManager::ReleaseRuntimeProperties(Handle<PropertySet>& set) {
    HandleObjectInfo* info = set.GetHandleObjectInfo();
    if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
        return;
    }
    info->SetNonPurgable(false);
    // Frame 0: older than anything used since start-up, so the cache's age pass may drop it.
    info->miLastUsedFrame.store(0, std::memory_order_relaxed);
}

// The reference points into the live state, so placing agents, another load or Shutdown changes or
// ends what it refers to.
const DCArray<SaveGame::AgentInfo>& SaveLoadManager::GetPendingAgentInfo() {
    return gState ? gState->mPendingAgentInfo : kNoAgentInfo;
}

const String& SaveLoadManager::GetNewGameScript() {
    return gState ? gState->mNewGameScript : kNoScript;
}

bool SaveLoadManager::HasPendingLoad() {
    return gState && !gState->mhPendingLoad.IsEmpty();
}

// Appends without clearing, which SaveToBundle does beforehand. Without the hook the save holds no
// placements.
void SaveLoadManager::CaptureAgents(SaveGame& record) {
    if (gHooks.mpForEachAgent != nullptr) {
        gHooks.mpForEachAgent(&CaptureAgent, &record);
    }
}

bool SaveLoadManager::HasMoved(const Transform& current, const Transform& scene) {
    constexpr float kRotationTolerance = 0.001f;
    // Compared component by component: a difference of 0.0005 in each counts as unmoved, while
    // 0.002 in a single one is enough.
    if (std::fabs(current.mRot.x - scene.mRot.x) > kRotationTolerance ||
        std::fabs(current.mRot.y - scene.mRot.y) > kRotationTolerance ||
        std::fabs(current.mRot.z - scene.mRot.z) > kRotationTolerance ||
        std::fabs(current.mRot.w - scene.mRot.w) > kRotationTolerance) {
        return true;
    }
    const float dx = current.mTrans.x - scene.mTrans.x;
    const float dy = current.mTrans.y - scene.mTrans.y;
    const float dz = current.mTrans.z - scene.mTrans.z;
    // The squared distance avoids a square root; 1e-12 corresponds to 0.000001 units. A shift of
    // 0.00001 along one axis gives 1e-10 and counts as moved.
    return dx * dx + dy * dy + dz * dz >= 1e-12f;
}

// Adds to names without clearing it. The write-back cache is left out by name, so loading a save
// never asks for it to be enabled.
void SaveLoadManager::CaptureEnabledDynamicSets(Set<Symbol>& names) {
    Map<Symbol, Ptr<ResourcePatchSet>> all;
    ResourcePatchSet::CollectAll(all);
    const Symbol writeback(kWritebackCacheSetName);
    for (auto& entry : all) {
        ResourcePatchSet* set = entry.second.Get();
        if (set != nullptr && (set->GetFlags() & ResourcePatchSet::eDynamic) != 0 && set->IsEnabled() &&
            set->GetName() != writeback) {
            names.insert(set->GetName());
        }
    }
}

bool SaveLoadManager::IsAcceptedScriptName(const String& script) {
    const uint64_t length = script.length();
    constexpr uint64_t kSuffixLength = 4; // ".lua"
    // ".lua" alone has length 4 and fails, "a.lua" with 5 passes, and 255 is the longest length
    // allowed.
    if (length <= kSuffixLength || length > static_cast<uint64_t>(kMaxScriptNameLength) ||
        !script.EndsWith(String(".lua"))) {
        return false;
    }
    const char* text = script.c_str();
    for (uint64_t index = 0; index < length; ++index) {
        // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative, fall
        // below 0x20 and be refused.
        const unsigned char c = static_cast<unsigned char>(text[index]);
        // No folders, locations, schemes, control characters or embedded zeros.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '<' || c == '>' || c == '*' ||
            c == '?' || c == '"' || c == '|') {
            return false;
        }
    }
    // The length test above guarantees a first character. A leading dot is refused, so "..lua"
    // fails although its suffix fits.
    return text[0] != '.';
}

void SaveLoadManager::Validate() {
    ENGINE_VALIDATE_CHECK(gOperationDepth >= 0, "the operation depth counts open operations");
    // Holds because each request clears the other's field in the same call; without a manager the
    // check passes.
    ENGINE_VALIDATE_CHECK(!gState || gState->mhPendingLoad.IsEmpty() || gState->mNewGameScript.empty(),
                          "a load clears the new-game request, and a new game the pending load");
}
