/*
 * Holds the core of a scene: its construction and teardown, the three global scene lists, the
 * agent entries, the clocks, the services made on demand and the stored form. Each linked entry
 * sits both in an intrusive list, which gives the order, and in an intrusive map, which finds it
 * by name key; LinkEntry and DeleteEntry change the two together. Loading takes two passes: the
 * first reads the members and then the entries, the second finishes the entries and drops the
 * run-time ones. Teardown closes the scene first, then frees entries, references and services.
 */
#include "GameEngine/Scene/Scene.h"

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Core/Memory/NeverDestroyed.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cmath>
#include <new>
#include <vector>

const Symbol Scene::kKeyInitialVisibility(uint64_t{0x2aa2de83fb51649c});
const Symbol Scene::kKeyRuntimeEntry(uint64_t{0xc120b5e7442846da});
const Symbol Scene::kKeyStartLocation(uint64_t{0xcdab21b527f20135});
const Symbol Scene::kKeyQualitySettings(uint64_t{0x349d77b9827e1962});
const Symbol Scene::kKeyCreationTextMap(uint64_t{0xac7123ffefb60093});
// These keys are made from their text, so the spelling, spaces included, is the key: altered text
// would no longer find the properties in stored files.
const Symbol Scene::kKeyOldStartPosition("Start Position");
const Symbol Scene::kKeyOldStartOrientation("Start Orientation");
const Symbol Scene::kKeyOldAttached("Start Attached");
const Symbol Scene::kKeyOldAttachmentAgent("Start Attachment Agent");
const Symbol Scene::kKeyOldAttachmentNode("Start Attachment Node");

namespace {

// The lists own no scenes, they only link them. A scene has a single SceneListHook, so it can be
// in one of the three at a time and must leave one before it joins another.
struct SceneGlobals {
    Scene::SceneList mOpen;
    Scene::SceneList mAsyncAdd;
    Scene::SceneList mAsyncRemove;
};

// Made on first use and kept to the end of the process, so a scene destroyed late in shutdown
// still finds live list heads to unlink from.
SceneGlobals& Lists() {
    static NeverDestroyed<SceneGlobals> sLists;
    return sLists.Get();
}

// The wrap of the second clock, in seconds.
constexpr float kSecondClockWrap = 21600.0f;

} // namespace

Scene::Scene() {
    // The registry is given the address of a member, which ties the registration to this object's
    // life: the destructor has to take it back.
    IdRecordRegistry::Register(&mClock);
}

Scene::~Scene() {
    // Has to come first: DeleteAllEntries frees the entries without destroying their agents, so
    // the agents must be gone by then.
    Close();
    DeleteAllEntries();
    // Referenced scenes that nothing else keeps may go now.
    DCArray<Handle<Scene>> referenced;
    // Copies the references as plain handles, which take no lock. Clearing mReferencedScenes then
    // drops this scene's own locks, and the lock counts tested below show other holders only.
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        referenced.Push(mReferencedScenes[i]);
    }
    mReferencedScenes.ClearElements();
    for (int32_t i = 0; i < referenced.GetSize(); ++i) {
        HandleObjectInfo* info = referenced[i].GetHandleObjectInfo();
        // Unloads a referenced scene only if it is loaded, unlocked and purgable. One that another
        // scene also locks goes from 2 locks to 1 and stays; one locked here alone reaches 0 and
        // is unloaded.
        if (info != nullptr && info->GetObjectPointer() != nullptr && info->GetLockCount() == 0 &&
            !info->HasFlags(HandleObjectInfo::eNonPurgable)) {
            info->UnloadObject();
        }
    }
    // The hook would unlink itself when its base class is destroyed, but the members are gone by
    // then. Leaving the list here keeps a walk over the scenes from meeting one that is half torn
    // down.
    UnlinkFromLists();
    ReleaseSceneServices();
    DetachRenderObjects();
    SetOwnCacheRecord(nullptr);
    // The clock's memory goes with the scene right after this, so the registry must drop its
    // pointer now; until here other threads can still read the clock by its id.
    IdRecordRegistry::Unregister(&mClock);
}

// --- Global queries ---

Scene::SceneList& Scene::GetOpenScenes() {
    return Lists().mOpen;
}

Scene::SceneList& Scene::GetAsyncAddScenes() {
    return Lists().mAsyncAdd;
}

Scene::SceneList& Scene::GetAsyncRemoveScenes() {
    return Lists().mAsyncRemove;
}

Scene* Scene::GetBottomVisibleScene() {
    // The open list is kept in rising render priority, so the first scene that is not hidden has
    // the lowest priority of those shown.
    for (Scene& scene : Lists().mOpen) {
        if (!scene.mbHidden) {
            return &scene;
        }
    }
    return nullptr;
}

String Scene::GetBottomVisibleSceneName() {
    Scene* scene = GetBottomVisibleScene();
    return scene != nullptr ? scene->mName : String();
}

Scene* Scene::FindOpenScene(const Symbol& name) {
    for (Scene& scene : Lists().mOpen) {
        if (Symbol(scene.mName) == name) {
            return &scene;
        }
    }
    return nullptr;
}

bool Scene::IsOpen(const Symbol& name) {
    return FindOpenScene(name) != nullptr;
}

String Scene::GetFirstSceneName() {
    return Lists().mOpen.empty() ? String() : Lists().mOpen.front().mName;
}

// --- Accessors ---

Scene::AgentInfo* Scene::FindAgentInfo(const Symbol& name) {
    // lower_bound gives the first entry whose key is not below name. For an absent name that is
    // the end or some later key, so the equality test is what tells a hit from a miss.
    auto found = mAgentMap.lower_bound(name);
    return found != mAgentMap.end() && found->mNameKey == name ? &*found : nullptr;
}

const Symbol& Scene::GetNameSymbol() {
    // mName is written in several places (renames, the serializer, SetNameRaw), so the cache
    // checks the text rather than relying on every writer to refresh it: comparing a short name
    // costs far less than hashing it.
    if (mNameSymbolText != mName) {
        mNameSymbolText = mName;
        mNameSymbol = Symbol(mName);
    }
    return mNameSymbol;
}

Agent* Scene::GetSceneAgent() {
    // Found by the scene's current name, so a change of mName alone, without renaming the entry,
    // makes this return null.
    AgentInfo* entry = FindAgentInfo(GetNameSymbol());
    return entry != nullptr ? entry->mpAgent : nullptr;
}

ParticleManager* Scene::GetParticleManager() {
    if (mpParticleManager == nullptr) {
        mpParticleManager = std::make_unique<ParticleManager>(this);
    }
    return mpParticleManager.get();
}

void Scene::DestroyParticleManager() {
    if (mpParticleManager != nullptr) {
        // Runs while mpParticleManager still points at the manager: code reached from Shutdown
        // that calls GetParticleManager gets this one, where an emptied pointer would make it
        // create another.
        mpParticleManager->Shutdown();
        mpParticleManager.reset();
    }
}

// May run more than once, as closing and the destructor both need it: each step does nothing when
// its object is already gone. The groups are destroyed before the registry is reset, because
// DestroyLightGroups reaches them through it.
void Scene::ReleaseSceneServices() {
    DestroyParticleManager();
    mpLightManager.reset();
    DestroyLightGroups();
    mpLightRegistry.reset();
}

// The time is not used: this step only prepares the buckets, and UpdateParticlesLate passes the
// time on.
void Scene::UpdateParticles(float) {
    if (!mbHidden && mpParticleManager != nullptr) {
        mpParticleManager->PrepareBuckets();
    }
}

void Scene::UpdateParticlesLate(float time) {
    if (!mbHidden && mpParticleManager != nullptr) {
        mpParticleManager->Update(time);
    }
}

LightManager* Scene::GetLightManager() {
    if (mpLightManager == nullptr) {
        mpLightManager = std::make_unique<LightManager>(this);
    }
    return mpLightManager.get();
}

SceneLightRegistry& Scene::GetLightRegistry() {
    if (mpLightRegistry == nullptr) {
        mpLightRegistry = std::make_unique<SceneLightRegistry>();
    }
    return *mpLightRegistry;
}

LightGroup* Scene::GetLightGroup(const Symbol& name, bool create) {
    // A plain lookup must not bring a registry into being; without a registry there is no group to
    // find. With create set, GetLightRegistry makes the registry first.
    if (mpLightRegistry == nullptr && !create) {
        return nullptr;
    }
    return GetLightRegistry().GetLightGroup(name, create);
}

LightGroup* Scene::CreateLightGroup(const Symbol& name) {
    return GetLightRegistry().CreateLightGroup(name);
}

void Scene::RemoveLightGroup(const Symbol& name) {
    if (mpLightRegistry != nullptr) {
        mpLightRegistry->RemoveLightGroup(name);
    }
}

void Scene::DestroyLightGroups() {
    if (mpLightRegistry != nullptr) {
        mpLightRegistry->DestroyLightGroups();
    }
}

void Scene::AddLight(LightInstance* light) {
    GetLightRegistry().AddLight(light);
}

void Scene::RemoveLight(LightInstance* light) {
    GetLightRegistry().RemoveLight(light);
}

bool Scene::UpdateLightGroupMasks() {
    return mpLightRegistry != nullptr && mpLightRegistry->UpdateLightGroupMasks();
}

void Scene::MarkLightGroupsChanged() {
    if (mpLightRegistry != nullptr) {
        mpLightRegistry->MarkChanged();
    }
}

// level reaches only the registry; the manager drops all its selections whatever the level is.
// Neither object is created for this.
void Scene::NotifyAllLights(int32_t level) {
    if (mpLightManager != nullptr) {
        mpLightManager->InvalidateAllSelections();
    }
    if (mpLightRegistry != nullptr) {
        mpLightRegistry->NotifyAllLights(level);
    }
}

void Scene::RefreshAllLights(int32_t level) {
    for (Scene& scene : GetOpenScenes()) {
        scene.NotifyAllLights(level);
    }
}

void Scene::MarkRenderObjectsDirty(uint32_t flags) {
    for (Scene& scene : GetOpenScenes()) {
        scene.SetRenderDirty(flags, 2);
    }
}

Handle<PropertySet> Scene::GetAgentSceneProps(const String& agentName) {
    Handle<PropertySet> handle;
    if (AgentInfo* entry = FindAgentInfo(Symbol(agentName))) {
        // Fills handle from the entry's own property set; an unknown agent name leaves it empty.
        entry->mAgentSceneProps.GetHandle(handle);
    }
    return handle;
}

Handle<Scene> Scene::GetAgentSourceScene(const String& agentName) {
    AgentInfo* entry = FindAgentInfo(Symbol(agentName));
    return entry != nullptr ? entry->mhSourceScene : Handle<Scene>();
}

void Scene::GetAgentNames(Set<String>& names) {
    for (AgentInfo& entry : mAgentList) {
        names.insert(entry.mAgentName);
    }
}

void Scene::CallOnAgentSetupCallbacks() {
    // Names first, each entry found again before its call: a callback is script code, which
    // may delete entries (its own among them) or add some.
    std::vector<Symbol> names;
    names.reserve(mAgentList.size());
    for (AgentInfo& entry : mAgentList) {
        names.push_back(entry.mNameKey);
    }
    // Entries that a callback adds are not visited in this pass, since the names were gathered
    // before the first call.
    for (const Symbol& name : names) {
        AgentInfo* entry = FindAgentInfo(name);
        if (entry != nullptr && entry->mpAgent != nullptr) {
            entry->mpAgent->RunSetupCallbacks();
        }
    }
}

void Scene::SetOwnCacheRecord(HandleObjectInfo* info) {
    // The new reference is taken before the old one is released. Setting the same record again
    // then moves a count of 1 to 2 and back to 1, never through 0. The field changes before the
    // release too, so it does not point at a record that may have just gone.
    if (info != nullptr) {
        info->ModifyRefCount(1);
    }
    HandleObjectInfo* old = mpOwnCacheRecord;
    mpOwnCacheRecord = info;
    if (old != nullptr) {
        old->ModifyRefCount(-1);
    }
}

Handle<Scene> Scene::GetHandle() const {
    return mpOwnCacheRecord != nullptr ? Handle<Scene>(mpOwnCacheRecord) : Handle<Scene>();
}

// --- Property keys handled by the scene ---

void Scene::SetTimeScale(float scale) {
    // A NaN on either side counts as equal.
    if (!(scale != mTimeScale) || std::isnan(scale) || std::isnan(mTimeScale)) {
        // A NaN scale is thus dropped and never reaches the clocks, which go on with the scale
        // they had. Playback is told only of real changes.
        return;
    }
    mTimeScale = scale;
    PlaybackController::MarkSceneTimeSet(this);
}

void Scene::SetRenderPriority(int32_t priority) {
    mRenderPriority = priority;
    // The priority is stored in any case, but only an open scene is moved. Being linked does not
    // prove that, as the same hook serves the asynchronous lists, so mbActive is tested as well.
    if (!mbActive || !SceneListHook::is_linked()) {
        return;
    }
    SceneList& open = Lists().mOpen;
    open.erase(open.iterator_to(*this));
    auto at = open.begin();
    // Passes scenes of equal priority, so this one lands behind them. With open priorities 0, 10,
    // 10, 20 and a new priority of 10 it goes between the second 10 and the 20. It was taken out
    // first so that it is not compared with itself.
    while (at != open.end() && at->mRenderPriority <= priority) {
        ++at;
    }
    open.insert(at, *this);
}

void Scene::SetRenderDirty(uint32_t bits, int32_t level) {
    // Returns only when all the asked bits are already set. With the mask at 0x8, asking for 0x28
    // still calls the hook, with the whole 0x28, and the mask becomes 0x28; asking again then does
    // nothing. The level is not remembered, so a repeat of the same bits at another level is
    // dropped until the mask is cleared.
    if ((mRenderDirty & bits) == bits) {
        return;
    }
    // The hook may be absent; the mask is updated all the same.
    if (SceneHooks::Get().mpMarkRenderObjectsDirty != nullptr) {
        SceneHooks::Get().mpMarkRenderObjectsDirty(this, bits, level);
    }
    mRenderDirty |= bits;
}

void Scene::SetExcludeFromSaveGames(bool exclude) {
    if (exclude) {
        // Touches bit 0 alone, as the other bits can be set by callers through GetSaveFlags.
        mSaveFlags |= 1;
    } else {
        mSaveFlags &= ~1;
    }
}

// --- Clocks ---

void Scene::AdvanceClock(float delta) {
    // Other threads read the clock by its id under the registry's lock.
    CriticalSectionScope scope(&IdRecordRegistry::GetLock());
    // An inactive scene adds 0, so its time stands still. With a time scale of 0.5, a delta of
    // 0.04 adds 0.02.
    mClock.mValue += (mbActive ? mTimeScale : 0.0f) * delta;
}

void Scene::AdvanceSecondClock(float delta) {
    mSecondClock += (mbActive ? mTimeScale : 0.0f) * delta;
    // Subtracts the wrap instead of resetting to 0, which keeps the remainder: 21599.99 plus 0.03
    // becomes about 0.02. One subtraction is enough as long as a single step is shorter than the
    // wrap.
    if (mSecondClock >= kSecondClockWrap) {
        mSecondClock -= kSecondClockWrap;
    }
}

// --- Entries ---

bool Scene::LinkEntry(AgentInfo* entry) {
    // Tested before either link is made: the set would refuse a duplicate by itself, but the list
    // would take it, and the two would fall out of step. The entry's mNameKey must be set by now,
    // and on false the caller still owns the entry.
    if (FindAgentInfo(entry->mNameKey) != nullptr) {
        return false;
    }
    mAgentList.push_back(*entry);
    mAgentMap.insert(*entry);
    return true;
}

void Scene::UnlinkFromLists() {
    // unlink() may only be called on a linked hook. It needs no reference to the list, so the
    // scene can leave without knowing which of the three holds it.
    if (SceneListHook::is_linked()) {
        SceneListHook::unlink();
    }
}

void Scene::DeleteEntry(AgentInfo* entry) {
    // An asynchronous step may be standing on this entry. Its cursor moves on to the successor, or
    // to null at the tail, and this has to happen while the entry is still linked, as the
    // successor is found through the link.
    if (entry == mpEntryCursor) {
        auto next = std::next(mAgentList.iterator_to(*entry));
        mpEntryCursor = next != mAgentList.end() ? &*next : nullptr;
    }
    // The entry has two hook bases, so each is named in full to pick the right is_linked. An entry
    // that was never linked passes both tests and is simply freed.
    if (entry->boost::intrusive::list_base_hook<boost::intrusive::tag<TagSceneEntryList>>::is_linked()) {
        mAgentList.erase(mAgentList.iterator_to(*entry));
    }
    if (entry->boost::intrusive::set_base_hook<boost::intrusive::tag<TagSceneEntryMap>,
                                               boost::intrusive::optimize_size<true>>::is_linked()) {
        mAgentMap.erase(mAgentMap.iterator_to(*entry));
    }
    // The containers do not own their elements, so freeing is a step of its own, and it must
    // follow the unlinking or the neighbours would point into freed memory.
    delete entry;
}

void Scene::DeleteAllEntries() {
    // Taken from the tail, an entry under the cursor has no successor when its turn comes, so the
    // cursor ends at null and not on a freed entry.
    while (!mAgentList.empty()) {
        DeleteEntry(&mAgentList.back());
    }
}

// --- Serialized form ---

int32_t Scene::AgentInfo::Serialize(MetaStream& stream) {
    MetaClassDescription* description = GetMetaClassDescription<AgentInfo>();
    const bool reading = stream.GetMode() == MetaStream::eMetaStream_Read;
    // Properties inherited from the source scenes' entries are theirs: they are detached while
    // the entry is written and attached again afterwards.
    const bool referenced = !reading && mhSourceScene.IsLoaded();
    if (referenced) {
        UnlinkReferencedProperties();
    }
    // The result is held back, not returned at once, so that the inherited properties are attached
    // again even when writing fails.
    const int32_t result = Meta::DefaultSerialize(this, description, nullptr, &stream);
    if (referenced) {
        LinkReferencedProperties();
    }
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if (reading) {
        if (stream.HasReadError()) {
            return MetaOpResult_Error;
        }
        // The key is not stored, only the name is. It has to be rebuilt here because LinkEntry and
        // the map order depend on it.
        mNameKey = Symbol(mAgentName);
    }
    return MetaOpResult_Succeed;
}

int32_t Scene::AgentInfo::MetaOp_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    return static_cast<AgentInfo*>(object)->Serialize(*static_cast<MetaStream*>(userData));
}

void Scene::AgentInfo::DescribeMeta(MetaClassBuilder<AgentInfo>& meta) {
    // The agent pointer is run-time state: its description is the shared never-stored pointer.
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &AgentInfo::MetaOp_Serialize>()
        .Operation<MetaOperation_SerializeSecondPass, &Meta::DefaultSerializeSecondPass>()
        .MemberAs<Ptr<PtrBase>, &AgentInfo::mpAgent>("mpAgent")
        .Member<&AgentInfo::mAgentName>("mAgentName")
        .Member<&AgentInfo::mAgentSceneProps>("mAgentSceneProps");
}

bool Scene::AgentInfo::IsRuntimeEntry() {
    const bool* value = mAgentSceneProps.GetKeyValuePtr<bool>(kKeyRuntimeEntry, true);
    // An entry without the key counts as an ordinary one.
    return value != nullptr && *value;
}

// Stores the described members first, then one block with the entry count and the entries in list
// order. The reader links entries as it goes and does not clear the list beforehand; those already
// linked stay when a later one fails.
int32_t Scene::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData) {
    auto* scene = static_cast<Scene*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (scene == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    const bool reading = stream->GetMode() == MetaStream::eMetaStream_Read;
    if (!stream->BeginBlock()) {
        return MetaOpResult_Error;
    }
    if (reading) {
        int32_t count = 0;
        stream->SerializeInt(&count);
        // Every entry takes at least the blocks of its name and its properties: a count beyond
        // the bytes left is a damaged file, and nothing is reserved from it.
        const uint64_t left = stream->GetSize() > stream->GetPos() ? stream->GetSize() - stream->GetPos() : 0;
        // A negative count is ruled out before the cast, which would turn it into a huge one. With
        // 100 bytes left, 100 / 4 allows a count of 25 and refuses 26.
        if (stream->HasReadError() || count < 0 || static_cast<uint64_t>(count) > left / 4) {
            // This path returns early, so it has to close the block itself; the failures inside
            // the loop break out to the shared EndBlock below.
            stream->EndBlock();
            return MetaOpResult_Error;
        }
        for (int32_t i = 0; i < count; ++i) {
            auto* entry = new (std::nothrow) AgentInfo;
            if (entry == nullptr) {
                result = MetaOpResult_Failed;
                break;
            }
            result = entry->Serialize(*stream);
            if (result != MetaOpResult_Succeed) {
                delete entry;
                break;
            }
            // A name given twice keeps its first entry.
            if (!scene->LinkEntry(entry)) {
                // The duplicate's bytes have been read, so the next entry starts at the right
                // place. LinkEntry linked nothing, so a delete is all it takes: a count of 3 with
                // one repeated name gives two entries.
                delete entry;
            }
        }
    } else {
        int32_t count = static_cast<int32_t>(scene->mAgentList.size());
        stream->SerializeInt(&count);
        // Run-time entries are written like the others and are part of the count; the second pass
        // of a later read drops them.
        for (AgentInfo& entry : scene->mAgentList) {
            result = entry.Serialize(*stream);
            if (result != MetaOpResult_Succeed) {
                break;
            }
        }
    }
    stream->EndBlock();
    // Checked whatever the loop returned, as a stream error also covers a short read that an entry
    // did not report.
    if (stream->HasReadError()) {
        return MetaOpResult_Error;
    }
    return result;
}

int32_t Scene::MetaOp_SerializeSecondPass(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData) {
    auto* scene = static_cast<Scene*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (scene == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    MetaClassDescription* entryType = GetMetaClassDescription<AgentInfo>();
    for (AgentInfo& entry : scene->mAgentList) {
        // After a failure no further entry gets its second pass, but the removal of run-time
        // entries below still takes place when reading.
        if (result != MetaOpResult_Succeed) {
            break;
        }
        result =
            Meta::PerformOperation(&entry, entryType, nullptr, MetaOperation_SerializeSecondPass, stream);
    }
    // Limited to reading: when writing, the scene may be live, and this would free entries that
    // the game is using.
    if (stream->GetMode() == MetaStream::eMetaStream_Read) {
        // Entries added while the game ran are not part of the scene.
        for (auto it = scene->mAgentList.begin(); it != scene->mAgentList.end();) {
            AgentInfo& entry = *it;
            // Moves on before the entry can be deleted, because DeleteEntry frees the node the
            // iterator would otherwise stand on.
            ++it;
            if (entry.IsRuntimeEntry()) {
                scene->DeleteEntry(&entry);
            }
        }
    }
    return result;
}

int32_t Scene::MetaOp_AddToCache(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    // userData is the scene's cache record. Taking it here is what lets GetHandle return a handle
    // that refers to this scene; until a record is set it returns an empty one. It is set whatever
    // the default operation returned.
    static_cast<Scene*>(object)->SetOwnCacheRecord(static_cast<HandleObjectInfo*>(userData));
    return result;
}

int32_t Scene::MetaOp_ToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* text = static_cast<String*>(userData);
    if (text == nullptr) {
        return MetaOpResult_Error;
    }
    *text = String("Scene: ");
    *text += static_cast<Scene*>(object)->mName;
    return MetaOpResult_Succeed;
}

int32_t Scene::MetaOp_GetLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // A null userData only skips the output; the operation succeeds either way.
    if (userData != nullptr) {
        *static_cast<float*>(userData) = 1.0f;
    }
    return MetaOpResult_Succeed;
}

int32_t Scene::MetaOp_Nothing(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

int32_t Scene::MetaOp_VisitResourceHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    auto* scene = static_cast<Scene*>(object);
    if (scene == nullptr) {
        return MetaOpResult_Succeed;
    }
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    for (AgentInfo& entry : scene->mAgentList) {
        // The result is ignored, so an entry whose visit fails does not keep the later ones from
        // being visited.
        Meta::PerformOperation(&entry.mAgentSceneProps, setType, nullptr, MetaOperation_VisitResourceHandles,
                               userData);
    }
    return MetaOpResult_Succeed;
}

void Scene::DescribeMeta(MetaClassBuilder<Scene>& meta) {
    // The agent list is a member only for the member walks (its object state reaches every
    // entry); it is flagged not serialized, and its type is as well, because the scene's own
    // serializer writes the entries in a block of their own after the members.
    meta.Extension("scene")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Scene::MetaOp_Serialize>()
        .Operation<MetaOperation_SerializeSecondPass, &Scene::MetaOp_SerializeSecondPass>()
        .Operation<MetaOperation_GetLength, &Scene::MetaOp_GetLength>()
        .Operation<MetaOperation_SetObjectName, &Scene::MetaOp_Nothing>()
        .Operation<MetaOperation_GetObjectName, &Scene::MetaOp_ToString>()
        .Operation<MetaOperation_AddToCache, &Scene::MetaOp_AddToCache>()
        .Operation<MetaOperation_SetupChoreResource, &Scene::MetaOp_Nothing>()
        .Operation<MetaOperation_VisitResourceHandles, &Scene::MetaOp_VisitResourceHandles>()
        .Member<&Scene::mTimeScale>("mTimeScale", MetaMemberFlag_NotSerialized)
        .Member<&Scene::mbActive>("mbActive", MetaMemberFlag_NotSerialized)
        .Member<&Scene::mbHidden>("mbHidden")
        .Member<&Scene::mName>("mName")
        .Member<&Scene::mAgentList>("mAgentList", MetaMemberFlag_NotSerialized)
        .Member<&Scene::mReferencedScenes>("mReferencedScenes");
}

void Scene::SetWalkBoxes(Handle<WalkBoxes> walkBoxes) {
    mhWalkBoxes = walkBoxes;       // the lock moves from the old walk boxes to the new ones
    (void)mhWalkBoxes.GetObject(); // loaded now, not when first walked on
}

void Scene::SetFootstepWalkBoxes(Handle<WalkBoxes> walkBoxes) {
    // Stored before the load, as in SetWalkBoxes, so that the new boxes are already locked by this
    // scene when GetObject brings them in.
    mhFootstepWalkBoxes = walkBoxes;
    (void)mhFootstepWalkBoxes.GetObject();
}
