/*
 * Builds, edits, measures, loads and stores a choreography resource: an array of resources, an
 * array of agents that refer to those resources by index, and a cut list that points into the
 * resource array. The stored form is the described members, including the two counts, followed by
 * the resource records and then the agent records; reading rebuilds the arrays, the back pointers
 * and the cut list from it. A chore can stand on a base chore, and the reference, master cut and
 * clearing code follows that link or the handles of the cuts into other chores, which may load
 * them. Adding or removing an entry keeps the counts in step with the arrays, and removing a
 * resource also updates the cut list and each agent's indices. The static meta-operations at the
 * end are entry points for the reflection system, which passes objects and arguments as untyped
 * pointers.
 */
#include "GameEngine/Chore/Chore.h"

#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <new>

namespace {

// The smallest stored resource record: version, name, length, priority and flags, the blocks of
// the group text, handle, control animation, block array, property set, group map and status,
// and eight bools.
constexpr uint64_t kMinResourceBytes = 4 + 8 + 4 + 4 + 4 + 7 * 8 + 8;
// The smallest stored agent record: the blocks of name, index array, attachment, binding and
// rule, and the flags word.
constexpr uint64_t kMinAgentBytes = 5 * 8 + 4;

// AddResource does not create an agent of this name from another chore unless
// kAdd_WithDefaultAgent is given.
const Symbol kDefaultAgent("default");

// The chore a resource's handle holds (loaded on demand), or null.
Chore* ChoreBehind(const HandleBase& handle) {
    // The class is compared before GetObject, so a handle to another kind of object is neither
    // loaded nor cast here. The match is exact: the handle's class has to be Chore itself.
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<Chore>()) {
        return nullptr;
    }
    return static_cast<Chore*>(handle.GetObject());
}

} // namespace

// A new chore starts with only the background loop bit set, so mFlags is 0x4; reading a stored
// chore replaces this with the stored flags.
Chore::Chore() {
    mFlags.mFlags = 0;
    mFlags.mFlags |= kFlag_BackgroundLoop;
}

Chore::~Chore() {
    DeleteContents();
}

// Shared by the destructor and Read. The cut list goes first because its entries point at
// resources that the next loop deletes. The counts end at 0, matching the emptied arrays.
void Chore::DeleteContents() {
    mCutList.ClearElements();
    for (Ptr<ChoreResource>& resource : mResources) {
        delete resource.Get();
        resource = nullptr;
    }
    mResources.ClearElements();
    for (Ptr<ChoreAgent>& agent : mAgents) {
        delete agent.Get();
        agent = nullptr;
    }
    mAgents.ClearElements();
    mNumResources = 0;
    mNumAgents = 0;
}

// --- Lookups -----------------------------------------------------------------------------------

bool Chore::IsValidResourceIndex(int32_t index) const {
    return index >= 0 && index < mResources.GetSize() && mResources[index].Get() != nullptr;
}

// When several resources share the name, the one with the lowest index is returned.
ChoreResource* Chore::FindResource(const Symbol& name) const {
    const int32_t index = FindResourceIndex(name);
    return index >= 0 ? mResources[index].Get() : nullptr;
}

int32_t Chore::FindResourceIndex(const Symbol& name) const {
    for (int32_t index = 0; index < mResources.GetSize(); ++index) {
        if (mResources[index]->mResName == name) {
            return index;
        }
    }
    return -1;
}

// Indices come out in ascending order, so out[0] equals what FindResourceIndex returns for the
// same name.
bool Chore::FindResourceIndices(const Symbol& name, DCArray<int32_t>& out) const {
    out.ClearElements();
    for (int32_t index = 0; index < mResources.GetSize(); ++index) {
        if (mResources[index]->mResName == name) {
            out.Push(index);
        }
    }
    return !out.IsEmpty();
}

// Accepts the -1 of a failed FindAgentIndex and turns it into null, which lets AddResource chain
// the two calls without a check between them.
ChoreAgent* Chore::GetAgent(int32_t index) const {
    return index >= 0 && index < mAgents.GetSize() ? mAgents[index].Get() : nullptr;
}

// Agents store their name as a String, so each comparison builds a Symbol from it. A caller with
// many lookups pays for that on every agent passed over.
int32_t Chore::FindAgentIndex(const Symbol& name) const {
    for (int32_t index = 0; index < mAgents.GetSize(); ++index) {
        if (Symbol(mAgents[index]->mAgentName) == name) {
            return index;
        }
    }
    return -1;
}

// The own agent is recognised by its flag and not by its name, so it is still found after the
// chore's name changes.
int32_t Chore::FindOwnAgentIndex() const {
    for (int32_t index = 0; index < mAgents.GetSize(); ++index) {
        if ((mAgents[index]->mFlags.mFlags & ChoreAgent::kFlag_OwnAgent) != 0) {
            return index;
        }
    }
    return -1;
}

// Names are appended: out is not emptied first, unlike in FindResourceIndices.
void Chore::GetAgentNames(DCArray<String>& out) const {
    for (const Ptr<ChoreAgent>& agent : mAgents) {
        out.Push(agent->mAgentName);
    }
}

// Never returns null. The flag and the pointer are both needed: the flag is stored with the chore
// but the pointer is not, so a chore just read with the flag set counts as its own base until
// SetBaseChorePointer is called.
Chore* Chore::GetBaseChore() {
    if ((mFlags.mFlags & kFlag_HasBaseChore) != 0 && mpBaseChore != nullptr) {
        return mpBaseChore;
    }
    return this;
}

void Chore::GetBaseChoreName(String& out) {
    out = GetBaseChore()->mName;
}

// A chore with a known base leaves the whole choice to that base, so the base and its cuts give
// the same answer. If no flagged cut can be loaded, the chore that did the search is returned, so
// the result is never null.
Chore* Chore::GetMasterCut() {
    if ((mFlags.mFlags & kFlag_HasBaseChore) != 0 && mpBaseChore != nullptr) {
        return mpBaseChore->GetMasterCut();
    }
    for (const Ptr<ChoreResource>& cut : mCutList) {
        if ((cut->mFlags.mFlags & ChoreResource::kFlag_MasterCut) == 0 || cut->mhObject.IsEmpty()) {
            continue;
        }
        if (Chore* chore = ChoreBehind(cut->mhObject)) {
            return chore;
        }
    }
    return this;
}

// Repairs the handles of resources flagged kFlag_FromBaseChore. A resource named like the base
// chore gets a handle to the base; any other takes the handle of the base's first cut with the
// same name, and keeps its present handle when no cut matches.
void Chore::ResolveResourceReferences() {
    Chore* base = GetBaseChore();
    const Symbol baseName(base->mName);
    // Bounded by both the count and the array size, so the loop stays inside the array even if the
    // two differ.
    for (int32_t index = 0; index < mNumResources && index < mResources.GetSize(); ++index) {
        ChoreResource& resource = *mResources[index];
        if ((resource.mFlags.mFlags & ChoreResource::kFlag_FromBaseChore) == 0) {
            continue;
        }
        if (resource.mResName == baseName) {
            // The cache record, set by MetaAddToCache or SetOwnCacheRecord, leads straight to the
            // base object. Without one, the handle is made from the base chore's name.
            if (base->mpCacheRecord != nullptr) {
                resource.mhObject = HandleBase(base->mpCacheRecord);
            } else {
                Handle<Chore> byName(base->mName);
                resource.mhObject = byName;
            }
            continue;
        }
        for (const Ptr<ChoreResource>& cut : base->mCutList) {
            if (cut->mResName == resource.mResName) {
                resource.mhObject = cut->mhObject;
                break;
            }
        }
    }
}

void Chore::LoadAndLockResources() {
    // Loading a resource can lead back to this chore. The nested call returns here before it
    // touches the lock count, so the +1 and -1 below stay paired and the recursion ends.
    if (mbLoadingResources) {
        return;
    }
    mbLoadingResources = true;
    if (mpCacheRecord != nullptr) {
        mpCacheRecord->ModifyLockCount(1);
    }
    for (const Ptr<ChoreResource>& resource : mResources) {
        resource->LoadAndLockResource();
    }
    if (mpCacheRecord != nullptr) {
        mpCacheRecord->ModifyLockCount(-1);
    }
    mbLoadingResources = false;
}

// --- Editing ------------------------------------------------------------------------------------

Chore* Chore::LoadNamedChore(const Symbol& name) {
    Handle<Chore> handle(name);
    return handle.GetObject();
}

// Works in two steps: find or create the resource, then, for a resource of class Chore, bring
// agents of the named chore into this one or attach the resource to agents that match. A reused
// resource keeps its handle, flags and type, because the options that set them apply only to a new
// one.
int32_t Chore::AddResource(const Symbol& name, MetaClassDescription* type, uint32_t options,
                           const HandleBase& handle) {
    DCArray<int32_t> found;
    int32_t result = -1;
    bool fresh = false;
    // Only a reusing add looks for resources of the name: a chore built key by key (a phoneme
    // chore has one resource per key, most sharing a name) would otherwise scan them all each time.
    if ((options & kAdd_ReuseByName) != 0 && FindResourceIndices(name, found)) {
        result = found[0];
    } else {
        auto* resource = new (std::nothrow) ChoreResource();
        if (resource == nullptr) {
            return -1;
        }
        // Capacity grows by at least 10 and otherwise doubles: 0 becomes 10, then 20, then 40.
        // Reserving before the push means a failure is noticed while the resource is still outside
        // the array and can simply be deleted.
        if (mResources.GetSize() == mResources.GetCapacity() &&
            !mResources.Reserve(mResources.GetCapacity() + std::max(10, mResources.GetCapacity()))) {
            delete resource;
            return -1;
        }
        mResources.Push(Ptr<ChoreResource>(resource));
        mNumResources = mResources.GetSize();
        result = mNumResources - 1;
        fresh = true;
        resource->mpChore = this;
        resource->mbIsAgentResource = (options & kAdd_AgentResource) != 0;
        if ((options & kAdd_FromBaseChore) != 0) {
            resource->mFlags.mFlags |= ChoreResource::kFlag_FromBaseChore;
        } else {
            resource->mFlags.mFlags &= ~ChoreResource::kFlag_FromBaseChore;
        }
        // The handle argument is used only for embedded and base chore resources; in the plain
        // case it is ignored and SetResource works from the name and type. If both bits are given,
        // the embedded branch is taken.
        if ((options & (kAdd_Embedded | kAdd_FromBaseChore)) != 0) {
            resource->mhObject = handle;
            if ((options & kAdd_Embedded) != 0) {
                resource->SetEmbedded(name);
            } else {
                resource->SetResource(name, type, false);
            }
        } else {
            resource->SetResource(name, type, false);
        }
    }
    if ((options & (kAdd_AgentsOfChore | kAdd_ToMatchingAgents)) != 0 &&
        type == GetMetaClassDescription<Chore>()) {
        Chore* named = LoadNamedChore(name);
        // Agents are normally taken from the chore's master cut. A resource that stands for the
        // base chore skips that redirection and uses the agents of the named chore itself.
        if (named != nullptr && (options & kAdd_FromBaseChore) == 0) {
            named = named->GetMasterCut();
        }
        if (named != nullptr) {
            for (int32_t index = 0; index < named->GetNumAgents(); ++index) {
                const String& agentName = named->mAgents[index]->mAgentName;
                const Symbol agentSymbol(agentName);
                // With options 0x3 and a named chore whose agents are "Guard" and "default", a
                // missing "Guard" is created and given the resource. "default" is not created, and
                // gets the resource only if this chore already has an agent of that name.
                if ((options & kAdd_AgentsOfChore) != 0 && FindAgentIndex(agentSymbol) < 0 &&
                    (agentSymbol != kDefaultAgent || (options & kAdd_WithDefaultAgent) != 0)) {
                    AddAgent(agentName);
                }
                if ((options & kAdd_ToMatchingAgents) != 0) {
                    if (ChoreAgent* agent = GetAgent(FindAgentIndex(agentSymbol))) {
                        // An index made in this call goes through AddFreshResource; a reused one,
                        // which the agent may already hold, goes through AddResource.
                        if (fresh) {
                            agent->AddFreshResource(result);
                        } else {
                            agent->AddResource(result);
                        }
                    }
                }
            }
        }
    }
    return result;
}

// Names stay unique under Symbol comparison: asking for a present name returns its index and
// changes nothing. The array grows by the same rule as in AddResource.
int32_t Chore::AddAgent(const String& name) {
    const int32_t present = FindAgentIndex(Symbol(name));
    if (present >= 0) {
        return present;
    }
    auto* agent = new (std::nothrow) ChoreAgent();
    if (agent == nullptr) {
        return -1;
    }
    if (mAgents.GetSize() == mAgents.GetCapacity() &&
        !mAgents.Reserve(mAgents.GetCapacity() + std::max(10, mAgents.GetCapacity()))) {
        delete agent;
        return -1;
    }
    mAgents.Push(Ptr<ChoreAgent>(agent));
    agent->mpChore = this;
    agent->SetAgentName(name);
    mNumAgents = mAgents.GetSize();
    return mNumAgents - 1;
}

// At most one own agent is made this way, since a flagged one is returned if present. It takes the
// chore's name as it is at the time of the call.
int32_t Chore::AddOwnAgent() {
    const int32_t present = FindOwnAgentIndex();
    if (present >= 0) {
        return present;
    }
    auto* agent = new (std::nothrow) ChoreAgent();
    // Both failures share one exit: if the allocation failed, the push is not attempted and
    // deleting null has no effect.
    if (agent == nullptr || mAgents.Push(Ptr<ChoreAgent>(agent)) == nullptr) {
        delete agent;
        return -1;
    }
    agent->mpChore = this;
    agent->mAgentName = mName;
    agent->mFlags.mFlags |= ChoreAgent::kFlag_OwnAgent;
    mNumAgents = mAgents.GetSize();
    return mNumAgents - 1;
}

// Later resources move down by one, so each agent is told the removed index to correct its own
// list. The pointer is taken before the array changes, and the object is deleted only after the
// cut list and the array have let go of it.
void Chore::RemoveResource(int32_t index) {
    ChoreResource* resource = mResources[index].Get();
    if ((resource->mFlags.mFlags & ChoreResource::kFlag_Cut) != 0) {
        for (int32_t cut = 0; cut < mCutList.GetSize(); ++cut) {
            if (mCutList[cut].Get() == resource) {
                mCutList.RemoveElement(cut);
                break;
            }
        }
    }
    mResources.RemoveElement(index);
    for (const Ptr<ChoreAgent>& agent : mAgents) {
        agent->RemoveResourceIndex(index);
    }
    delete resource;
    mNumResources = mResources.GetSize();
}

// Resources hold no agent indices that need correcting here, but agents after this one move down
// by one, so indices a caller kept from earlier may be stale.
void Chore::RemoveAgent(int32_t index) {
    ChoreAgent* agent = mAgents[index].Get();
    mAgents.RemoveElement(index);
    mNumAgents = mAgents.GetSize();
    delete agent;
}

// Cut chores are reached through the handles of this chore's resources, so they are cleared before
// those resources are deleted. A cut that is not loaded yet may be loaded just to be cleared.
void Chore::Clear() {
    if (mbClearing) {
        return; // a cut that leads back here (a damaged file) is cleared once
    }
    mbClearing = true;
    mpBaseChore = nullptr;
    for (int32_t cut = 0; cut < mCutList.GetSize(); ++cut) {
        if (Chore* chore = ChoreBehind(mCutList[cut]->mhObject)) {
            chore->Clear();
        }
    }
    mCutList.ClearElements();
    // Removing from the front until the array is empty runs the full removal for each entry. The
    // cut list is already empty, so its search costs nothing here.
    while (!mResources.IsEmpty()) {
        RemoveResource(0);
    }
    while (!mAgents.IsEmpty()) {
        RemoveAgent(0);
    }
    mbClearing = false;
}

// Disabled resources do not count. Only the end of a resource's last block is looked at, which
// relies on blocks being in time order. With a last block ending at 4.0 and a control animation
// key at 6.5, the length is 6.5.
float Chore::ComputeLength() const {
    float length = 0.0f;
    for (const Ptr<ChoreResource>& resource : mResources) {
        if (!resource->mbEnabled) {
            continue;
        }
        if (!resource->mBlocks.IsEmpty()) {
            length = std::max(length, resource->mBlocks[resource->mBlocks.GetSize() - 1].mEndTime);
        }
        for (const Ptr<AnimationValueInterfaceBase>& value : resource->mControlAnimation.mValues) {
            if (value.Get() != nullptr) {
                length = std::max(length, value->GetMaxTime());
            }
        }
    }
    return length;
}

void Chore::SetLength(float length) {
    if (length > 0.0f) {
        mLength = length;
        return;
    }
    const float computed = ComputeLength();
    // With a stored length of 5 and a computed one of 3, kLengthOnlyLonger keeps 5, while 0 or -1
    // stores 3. If the computed length is 7, all of them store 7.
    if (length == kLengthOnlyLonger && mLength > computed) {
        return;
    }
    mLength = computed;
}

// For time 2.0 and blocks starting at 1.5, 3.0 and 5.0, the distances are -0.5, 1.0 and 3.0: the
// first is in the past, the second wins and time becomes 3.0. Starts more than 99999 away are not
// found.
ChoreResource* Chore::FindNextLanguageBlock(float& time) const {
    MetaClassDescription* languageResource = GetMetaClassDescription<LanguageResource>();
    MetaClassDescription* languageRes = GetMetaClassDescription<LanguageRes>();
    float best = 99999.0f;
    ChoreResource* result = nullptr;
    for (const Ptr<ChoreResource>& resource : mResources) {
        MetaClassDescription* type = resource->mhObject.GetTypeDescription();
        // The type test comes before GetObject, so only language objects are loaded by this
        // search. One that cannot be loaded is passed over.
        if (resource->mhObject.IsEmpty() || (type != languageResource && type != languageRes) ||
            resource->mhObject.GetObject() == nullptr) {
            continue;
        }
        for (const ChoreResource::Block& block : resource->mBlocks) {
            const float distance = block.mStartTime - time;
            // Writing the test as not greater lets an equal distance replace the earlier find,
            // which is what gives ties to the later block.
            if (distance >= 0.0f && !(distance > best)) {
                best = distance;
                result = resource.Get();
            }
        }
    }
    if (result != nullptr) {
        time += best;
    }
    return result;
}

// --- Stored form -------------------------------------------------------------------------------

int32_t Chore::Write(MetaStream& stream, MetaClassDescription* description, MetaMemberDescription* member) {
    // The counts are stored as members ahead of the records, and Read uses them to know how many
    // records follow, so they are refreshed from the arrays before the members are written.
    mNumResources = mResources.GetSize();
    mNumAgents = mAgents.GetSize();
    int32_t result = Meta::DefaultSerialize(this, description, member, &stream);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    MetaClassDescription* resourceClass = GetMetaClassDescription<ChoreResource>();
    for (const Ptr<ChoreResource>& resource : mResources) {
        result = ChoreResource::MetaSerialize(resource.Get(), resourceClass, nullptr, &stream);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    MetaClassDescription* agentClass = GetMetaClassDescription<ChoreAgent>();
    for (const Ptr<ChoreAgent>& agent : mAgents) {
        result = Meta::SerializeThroughClass(agent.Get(), agentClass, stream);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    return MetaOpResult_Succeed;
}

// Replaces the whole content: the members first, then the resources with the cut list, then the
// references, then the agents. It stops at the first failure, and the chore then holds only the
// entries made up to that point.
int32_t Chore::Read(MetaStream& stream, MetaClassDescription* description, MetaMemberDescription* member) {
    DeleteContents();
    mpBaseChore = nullptr;
    int32_t result = Meta::DefaultSerialize(this, description, member, &stream);
    // The default serialization has just filled both members with the stored counts. They are
    // copied before the reset below, because the loops need them as limits.
    const int32_t resourceCount = mNumResources;
    const int32_t agentCount = mNumAgents;
    // The counts follow the arrays from here on; they reach the stored ones only when every
    // record was read.
    mNumResources = 0;
    mNumAgents = 0;
    if (result != MetaOpResult_Succeed || stream.HasReadError()) {
        return result != MetaOpResult_Succeed ? result : MetaOpResult_Error;
    }
    // Checked before reserving, so a damaged count cannot ask for a huge array. With a minimum of
    // 88 bytes per record, a count of 1000 needs at least 88000 bytes left in the stream.
    if (!stream.CountFits(resourceCount, kMinResourceBytes)) {
        return MetaOpResult_Error;
    }
    if (!mResources.Reserve(resourceCount)) {
        return MetaOpResult_Failed;
    }
    MetaClassDescription* resourceClass = GetMetaClassDescription<ChoreResource>();
    for (int32_t index = 0; index < resourceCount; ++index) {
        auto* resource = new (std::nothrow) ChoreResource();
        if (resource == nullptr) {
            return MetaOpResult_Failed;
        }
        // The array takes the resource before its record is read, so if the read fails the object
        // is still owned and gets deleted with the chore.
        mResources.Push(Ptr<ChoreResource>(resource));
        mNumResources = mResources.GetSize();
        resource->mpChore = this;
        result = ChoreResource::MetaSerialize(resource, resourceClass, nullptr, &stream);
        if (result == MetaOpResult_Succeed && stream.HasReadError()) {
            result = MetaOpResult_Error;
        }
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        // The cut list is not stored; it is rebuilt from the flag in each record. It therefore has
        // the order of the resource array.
        if ((resource->mFlags.mFlags & ChoreResource::kFlag_Cut) != 0 &&
            mCutList.Push(Ptr<ChoreResource>(resource)) == nullptr) {
            return MetaOpResult_Failed;
        }
    }
    // A chore with a base is left alone here because its base pointer is not known yet; its
    // references are resolved from the base's side, by the loop over the cuts. Only resources and
    // cuts are needed, so this can run before the agents are read.
    if ((mFlags.mFlags & (kFlag_NoResolve | kFlag_HasBaseChore)) == 0) {
        ResolveResourceReferences();
        for (int32_t cut = 0; cut < mCutList.GetSize(); ++cut) {
            if (Chore* chore = ChoreBehind(mCutList[cut]->mhObject)) {
                // This chore was resolved just above, so a cut whose handle leads back to it is
                // skipped.
                if (chore != this) {
                    chore->ResolveResourceReferences();
                }
            }
        }
    }
    if (!stream.CountFits(agentCount, kMinAgentBytes)) {
        return MetaOpResult_Error;
    }
    if (!mAgents.Reserve(agentCount)) {
        return MetaOpResult_Failed;
    }
    MetaClassDescription* agentClass = GetMetaClassDescription<ChoreAgent>();
    for (int32_t index = 0; index < agentCount; ++index) {
        auto* agent = new (std::nothrow) ChoreAgent();
        if (agent == nullptr) {
            return MetaOpResult_Failed;
        }
        mAgents.Push(Ptr<ChoreAgent>(agent));
        mNumAgents = mAgents.GetSize();
        result = Meta::SerializeThroughClass(agent, agentClass, stream);
        if (result == MetaOpResult_Succeed && stream.HasReadError()) {
            result = MetaOpResult_Error;
        }
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        agent->mpChore = this;
    }
    return MetaOpResult_Succeed;
}

// --- Meta-operations ---------------------------------------------------------------------------

int32_t Chore::MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    auto* chore = static_cast<Chore*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (chore == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // Only plain reading and writing are supported; any other stream mode is an error and leaves
    // the chore untouched.
    switch (stream->GetMode()) {
    case MetaStream::eMetaStream_Write:
        return chore->Write(*stream, description, member);
    case MetaStream::eMetaStream_Read:
        return chore->Read(*stream, description, member);
    default:
        return MetaOpResult_Error;
    }
}

// Reports the stored mLength and does not recompute it, so after an edit the value is current only
// once SetLength has run.
int32_t Chore::MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    *static_cast<float*>(userData) = static_cast<Chore*>(object)->mLength;
    return MetaOpResult_Succeed;
}

int32_t Chore::MetaLoadAndLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    if (object == nullptr) {
        return MetaOpResult_Error;
    }
    static_cast<Chore*>(object)->LoadAndLockResources();
    return MetaOpResult_Succeed;
}

// The resource and agent arrays are not described as members, so the default walk does not reach
// them and they are added here. A failing entry does not stop the loops: the rest still
// contribute, and the failure shows in the result.
int32_t Chore::MetaObjectState(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData) {
    auto* chore = static_cast<Chore*>(object);
    int32_t result = Meta::DefaultObjectStateChecksum(object, description, member, userData);
    MetaClassDescription* resourceClass = GetMetaClassDescription<ChoreResource>();
    for (const Ptr<ChoreResource>& resource : chore->mResources) {
        if (Meta::PerformOperation(resource.Get(), resourceClass, nullptr, MetaOperation_ObjectState,
                                   userData) != MetaOpResult_Succeed) {
            result = MetaOpResult_Error;
        }
    }
    MetaClassDescription* agentClass = GetMetaClassDescription<ChoreAgent>();
    for (const Ptr<ChoreAgent>& agent : chore->mAgents) {
        if (Meta::PerformOperation(agent.Get(), agentClass, nullptr, MetaOperation_ObjectState, userData) !=
            MetaOpResult_Succeed) {
            result = MetaOpResult_Error;
        }
    }
    return result;
}

// Visits the resources and agents by hand for the same reason as MetaObjectState. A null object
// counts as nothing to collect, not as an error.
int32_t Chore::MetaCollectTyped(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData) {
    auto* chore = static_cast<Chore*>(object);
    if (chore == nullptr) {
        return MetaOpResult_Succeed;
    }
    ObjectCollector::MetaCollectObjectsOfType(object, description, member, userData);
    MetaClassDescription* resourceClass = GetMetaClassDescription<ChoreResource>();
    for (const Ptr<ChoreResource>& resource : chore->mResources) {
        ObjectCollector::Visit(resource.Get(), resourceClass, userData);
    }
    MetaClassDescription* agentClass = GetMetaClassDescription<ChoreAgent>();
    for (const Ptr<ChoreAgent>& agent : chore->mAgents) {
        ObjectCollector::Visit(agent.Get(), agentClass, userData);
    }
    return MetaOpResult_Succeed;
}

int32_t Chore::MetaPreloadResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    auto* chore = static_cast<Chore*>(object);
    if (chore == nullptr) {
        return MetaOpResult_Succeed;
    }
    const float start = userData != nullptr ? *static_cast<const float*>(userData) : 0.0f;
    MetaClassDescription* handleClass = GetMetaClassDescription<HandleBase>();
    for (const Ptr<ChoreResource>& resource : chore->mResources) {
        if (!resource->mbEnabled || resource->mbEmbedded || resource->mhObject.IsEmpty()) {
            continue;
        }
        // A start time of 2.5 in a chore that itself starts at 10.0 is passed on as 12.5. The
        // value is a local made anew for each resource, so one handle's operation cannot disturb
        // the time given to the next.
        float at = resource->GetStartTime() + start;
        Meta::PerformOperation(&resource->mhObject, handleClass, nullptr, MetaOperation_VisitResourceHandles,
                               &at);
    }
    return MetaOpResult_Succeed;
}

int32_t Chore::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* chore = static_cast<Chore*>(object);
    auto* name = static_cast<String*>(userData);
    if (chore == nullptr || name == nullptr) {
        return MetaOpResult_Error;
    }
    // The caller may pass the chore's own mName, in which case there is nothing to copy.
    if (name != &chore->mName) {
        chore->mName = *name;
    }
    return MetaOpResult_Succeed;
}

// The record arrives as userData and is kept as a plain pointer, even when the default operation
// reports a failure. ResolveResourceReferences and LoadAndLockResources rely on it later.
int32_t Chore::MetaAddToCache(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    if (object != nullptr) {
        static_cast<Chore*>(object)->mpCacheRecord = static_cast<HandleObjectInfo*>(userData);
    }
    return result;
}

// The order of the members is the order in which they are stored, so moving, adding or removing
// one changes the file form. The resource, agent and cut arrays are left out on purpose of the
// member list: the serialize, object state and collect operations registered here handle the first
// two, and Read rebuilds the third. Members flagged MetaMemberFlag_SkipObjectState stay out of the
// state checksum.
void Chore::DescribeMeta(MetaClassBuilder<Chore>& meta) {
    meta.Extension("chore")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_AddToChoreInst, &Chore::MetaAddToChoreInst>()
        .Operation<MetaOperation_GetLength, &Chore::MetaGetLength>()
        .Operation<MetaOperation_LoadAndLockResources, &Chore::MetaLoadAndLock>()
        .Operation<MetaOperation_ObjectState, &Chore::MetaObjectState>()
        .Operation<MetaOperation_CollectTyped, &Chore::MetaCollectTyped>()
        .Operation<MetaOperation_VisitResourceHandles, &Chore::MetaPreloadResources>()
        .Operation<MetaOperation_SetObjectName, &Chore::MetaSetName>()
        .Operation<MetaOperation_AddToCache, &Chore::MetaAddToCache>()
        .Operation<MetaOperation_Serialize, &Chore::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &Meta::DefaultSerializeSecondPass>()
        .Operation<MetaOperation_FinishCreatedObject, &Meta::SucceedWithoutEffect>()
        .Member<&Chore::mName>("mName")
        .Member<&Chore::mFlags>("mFlags")
        .Member<&Chore::mLength>("mLength")
        .Member<&Chore::mNumResources>("mNumResources")
        .Member<&Chore::mNumAgents>("mNumAgents")
        .Member<&Chore::mEditorProps>("mEditorProps", MetaMemberFlag_SkipObjectState)
        .Member<&Chore::mChoreSceneFile>("mChoreSceneFile")
        .Member<&Chore::mRenderDelay>("mRenderDelay", MetaMemberFlag_SkipObjectState)
        .Member<&Chore::mSynchronizedToLocalization>("mSynchronizedToLocalization")
        .Member<&Chore::mDependencies>("mDependencies", MetaMemberFlag_SkipObjectState)
        .Member<&Chore::mToolProps>("mToolProps",
                                    MetaMemberFlag_DialogMember | MetaMemberFlag_SkipObjectState)
        .Member<&Chore::mWalkPaths>("mWalkPaths");
}
