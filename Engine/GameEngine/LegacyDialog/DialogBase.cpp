/*
 * Implements what the dialog element kinds share: finding the parent, moving among siblings, the
 * optional rule, the visibility test, access to language texts and preferences, and the stored
 * form. An element reaches others through its resource, looking them up by unique id or by branch
 * name, so most functions have an answer ready for an element without a resource. The rule pointer
 * and its flag bit change together, and the stored form relies on that bit to tell a reader
 * whether a rule follows. Visibility tests share a per-thread list of branches that stops circular
 * dependencies.
 */
#include "GameEngine/LegacyDialog/DialogBase.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/LegacyDialog/DialogBranch.h"
#include "GameEngine/LegacyDialog/DialogItem.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The branches whose visibility this thread is working out right now. An item may depend on its
// own branch, or two branches' items on each other; such a loop comes back here with a branch
// already on the list, and answers "not visible" instead of recursing without end.
thread_local std::vector<const DialogBranch*> tEvaluatingBranches;

// Keeps a branch on the list for the length of one evaluation.
class BranchEvaluation {
public:
    explicit BranchEvaluation(const DialogBranch* branch) { tEvaluatingBranches.push_back(branch); }
    // Evaluations nest as scopes do, so the last branch on the list is the one this object pushed.
    ~BranchEvaluation() { tEvaluatingBranches.pop_back(); }
    // A copy would pop a second time and take an outer evaluation's branch off the list.
    BranchEvaluation(const BranchEvaluation&) = delete;
    BranchEvaluation& operator=(const BranchEvaluation&) = delete;
};

// The handle is stored in the caller's variable, so it lives on while the caller uses the returned
// pointer. Null covers both no active database and one that does not load.
LanguageDatabase* ActiveDatabase(Handle<LanguageDatabase>& holder) {
    holder = LanguageDatabase::GetActiveHandle();
    if (holder.IsEmpty() || !holder.EnsureLoaded()) {
        return nullptr;
    }
    return holder.GetObject();
}

} // namespace

DialogBase::DialogBase(DialogResource* resource) : mpResource(resource) {}

// Defined here because the header only declares Rule, and deleting it through the unique_ptr needs
// the complete type.
DialogBase::~DialogBase() = default;

void DialogBase::CollectLanguageIDs(DArray<int32_t>&, bool, bool) {}

void DialogBase::CountLanguageIDs(DialogLanguageCounts&, bool, bool) {}

String DialogBase::GetDisplayName(bool) {
    return String();
}

// A kind that does not override this reports success without changing anything.
bool DialogBase::MoveChild(int32_t, bool) {
    return true;
}

// Two different ids are in play: a parent looks for the child by its map key (GetID), while the
// resource's top-level list is searched by the unique id.
bool DialogBase::Move(bool up) {
    if (mpResource == nullptr) {
        return false;
    }
    DialogBase* parent = mpResource->FindElementByUID(static_cast<uint32_t>(mParentUID));
    if (parent != nullptr) {
        return parent->MoveChild(GetID(), up);
    }
    return mpResource->MoveTopLevel(mUID, up);
}

MetaClassDescription* DialogBase::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DialogBase>();
}

// An element that already has a resource keeps it, so copying between resources does not move the
// target. When the source has no rule, a rule the target already has stays as it is.
void DialogBase::CopyFrom(const DialogBase& source) {
    if (&source == this) {
        return;
    }
    if (mpResource == nullptr) {
        mpResource = source.mpResource;
    }
    mDialogElemType = source.mDialogElemType;
    if (source.HasRule() && source.mpRule != nullptr) {
        *GetOrCreateRule() = *source.mpRule;
    }
    mhBackgroundChore = source.mhBackgroundChore;
    mDependentVisBranch = source.mDependentVisBranch;
}

// Use this to give an element a rule: it sets the flag bit along with the pointer, and
// MetaSerialize writes a rule only when the bit is set.
Rule* DialogBase::GetOrCreateRule() {
    if (mpRule == nullptr) {
        // The rule's constructor binds it to the game-logic set.
        mpRule = std::make_unique<Rule>();
        mpRule->mFlags.mFlags |= kRuleFlag_Dialog;
        mFlags.mFlags |= kFlag_HasRule;
    }
    return mpRule.get();
}

void DialogBase::DeleteRule() {
    mpRule.reset();
    mFlags.mFlags &= ~kFlag_HasRule;
}

// With resource name "a.dlg" and display name "Hello" the rule is called "a.dlg:Hello". The name
// is not kept up to date by itself, so call this again after either part or the rule's content
// changes.
void DialogBase::UpdateRuleName() {
    if (mpRule == nullptr) {
        return;
    }
    if (mpRule->IsEmpty()) {
        mpRule->mName = String();
        return;
    }
    String name = GetResourceName();
    name += ":";
    name += GetDisplayName(true);
    mpRule->mName = name;
}

Handle<Chore> DialogBase::GetBackgroundChore(bool useParent) {
    if (!mhBackgroundChore.IsEmpty() && mhBackgroundChore.EnsureLoaded() &&
        mhBackgroundChore.GetObject() != nullptr) {
        return mhBackgroundChore;
    }
    // The parent is asked with useParent false, so the search goes up one level at most. A parent
    // id of 0 skips the lookup.
    if (useParent && mpResource != nullptr && mParentUID != 0) {
        if (DialogBase* parent = GetParent()) {
            return parent->GetBackgroundChore(false);
        }
    }
    return Handle<Chore>();
}

// The parent's id is kept signed while unique ids are unsigned. The cast gives back the same bits,
// so a stored -1 looks up 4294967295.
DialogBase* DialogBase::GetParent() const {
    return mpResource != nullptr ? mpResource->FindElementByUID(static_cast<uint32_t>(mParentUID)) : nullptr;
}

const String& DialogBase::GetResourceName() const {
    // The function returns a reference, so the empty name has to be an object that outlives the
    // call.
    static const String kNone;
    return mpResource != nullptr ? mpResource->mResourceName : kNone;
}

// The handle is found in the cache by the resource's name, not made from mpResource, so an element
// whose resource has no name gets an empty handle.
Handle<DialogResource> DialogBase::GetResourceHandle() const {
    const String& name = GetResourceName();
    if (name.empty()) {
        return Handle<DialogResource>();
    }
    ResourceAddress address;
    address.InitFromString(name);
    return Handle<DialogResource>(HandleObjectCache::FindHandle(address));
}

bool DialogBase::IsDependentVisBranchVisible() {
    if (mDependentVisBranch.empty()) {
        return true;
    }
    // Without the resource in the cache there is nothing the element can depend on: it shows.
    Handle<DialogResource> handle = GetResourceHandle();
    if (handle.IsEmpty() || !handle.EnsureLoaded() || handle.GetObject() == nullptr) {
        return true;
    }
    DialogResource* resource = handle.GetObject();
    // The first branch whose name matches, ignoring case, decides the answer; a later one of the
    // same name is not looked at.
    for (const auto& [id, branch] : resource->GetResBranches()) {
        if (branch.Get() == nullptr || !StringIsEqualNoCase(branch->mName, mDependentVisBranch)) {
            continue;
        }
        // A branch that is already being asked about (directly or through another branch) does
        // not count as visible to itself: its other items decide.
        if (std::find(tEvaluatingBranches.begin(), tEvaluatingBranches.end(), branch.Get()) !=
            tEvaluatingBranches.end()) {
            return false;
        }
        // The guard lives until this block is left, so both returns below take the branch off the
        // list again. It must exist before the first IsVisible call, which may lead back here.
        const BranchEvaluation evaluation(branch.Get());
        for (int32_t index = 0; index < branch->mItems.GetSize(); ++index) {
            DialogItem* item = branch->GetItemAt(index);
            // An item in fallback mode does not count, even when it is visible.
            if (item != nullptr && item->IsVisible() && !item->mbFallbackModeOn) {
                return true;
            }
        }
        return false;
    }
    // The resource is loaded but has no branch of that name: the element stays hidden, unlike the
    // case above where the resource itself cannot be had.
    return false;
}

DCArray<StyleGuideRef>& DialogBase::GetOrCreateStyleGuideRefs() {
    if (mpStyleGuideRefs == nullptr) {
        mpStyleGuideRefs = std::make_unique<DCArray<StyleGuideRef>>();
    }
    return *mpStyleGuideRefs;
}

String DialogBase::GetLanguageText(int32_t id) {
    Handle<LanguageDatabase> holder;
    LanguageDatabase* database = ActiveDatabase(holder);
    LanguageResource* record = database != nullptr ? database->GetResource(id) : nullptr;
    return record != nullptr ? record->GetText() : String();
}

int32_t DialogBase::SetLanguageText(int32_t id, const String& text) {
    Handle<LanguageDatabase> holder;
    LanguageDatabase* database = ActiveDatabase(holder);
    if (database == nullptr) {
        return -1;
    }
    // The record is checked before the text, so an unknown id gives 0 even when the text is empty.
    LanguageResource* record = database->GetResource(id);
    if (record == nullptr) {
        return 0;
    }
    if (text.empty()) {
        return -1;
    }
    record->SetText(text);
    return id;
}

bool DialogBase::GetPreferenceBool(const char* key, bool fallback) {
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    if (preferences == nullptr) {
        return fallback;
    }
    const bool* value = preferences->GetKeyValue<bool>(Symbol(key), true);
    return value != nullptr ? *value : fallback;
}

Handle<PropertySet> DialogBase::FindDefaultProps(const char* name) {
    ResourceAddress address;
    address.InitFromString(String(name));
    HandleBase found = HandleObjectCache::FindHandle(address);
    // The cache is searched by name alone and can hold an object of another type there, so the
    // type is compared before the handle is converted.
    if (found.IsEmpty() || found.GetTypeDescription() != GetMetaClassDescription<PropertySet>()) {
        return Handle<PropertySet>();
    }
    return Handle<PropertySet>(found);
}

PropertySet* DialogBase::RegisterDefaultProps(const char* name) {
    Handle<PropertySet> handle = PropertySetCache::GetOrCreateCached(Symbol(name));
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // The cache's shared null entry is ruled out as well as a null pointer, since the next step
    // changes the entry it is given.
    if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
        return nullptr;
    }
    // Made in memory, the set has no file to come back from.
    info->SetNonPurgable(true);
    return PropertySet::LoadSet(handle);
}

// --- Stored form -------------------------------------------------------------------------------

int32_t DialogBase::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription* member,
                                  void* userData) {
    // The stored order is the common members, then the rule, then the style guides. The members
    // come first because mFlags and mbHasStyleGuides tell a reader which of the other two follow.
    auto* element = static_cast<DialogBase*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (element == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const bool writing = stream->GetMode() == MetaStream::eMetaStream_Write;
    // A rule with neither conditions nor actions is not kept.
    if (element->HasRule() && (element->mpRule == nullptr || element->mpRule->IsEmpty())) {
        element->DeleteRule();
    }
    if (writing) {
        // Worked out afresh on writing only; on reading, the value comes from the stream with the
        // other members.
        element->mbHasStyleGuides = element->mpStyleGuideRefs != nullptr;
    }
    int32_t result = Meta::DefaultSerialize(element, GetMetaClassDescription<DialogBase>(), member, stream);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // Stops here after a failed read, before the flags just read are used to decide what else to
    // take from the stream.
    if (stream->HasReadError()) {
        return MetaOpResult_Error;
    }
    if (element->HasRule()) {
        // While reading, the bit has arrived with mFlags but the rule may not exist yet, so it is
        // made here to be read into.
        Rule* rule = element->GetOrCreateRule();
        result = Meta::PerformOperation(rule, GetMetaClassDescription<Rule>(), nullptr,
                                        MetaOperation_Serialize, stream);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    if (element->mbHasStyleGuides) {
        if (!writing) {
            // A fresh list replaces any the element had, so the references read are not added to
            // old ones.
            element->mpStyleGuideRefs = std::make_unique<DCArray<StyleGuideRef>>();
        }
        result = Meta::PerformOperation(element->mpStyleGuideRefs.get(),
                                        GetMetaClassDescription<DCArray<StyleGuideRef>>(), nullptr,
                                        MetaOperation_Serialize, stream);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    // An element read with unique id 0 or all bits set has no usable id. The stream is then marked
    // as converted, unless the preference for the local database is on.
    if (!writing && (element->mUID == 0 || element->mUID == 0xFFFFFFFFu) &&
        !GetPreferenceBool("SQL Use Only Local Database", false)) {
        stream->AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
    }
    return stream->HasReadError() ? MetaOpResult_Error : MetaOpResult_Succeed;
}

int32_t DialogBase::MetaSecondPass(void* object, MetaClassDescription*, MetaMemberDescription* member,
                                   void* userData) {
    auto* element = static_cast<DialogBase*>(object);
    if (element == nullptr) {
        return MetaOpResult_Error;
    }
    // The same order as in MetaSerialize. The rule and the style guides are not registered
    // members, so the default pass does not reach them and they are passed on by hand.
    int32_t result =
        Meta::DefaultSerializeSecondPass(element, GetMetaClassDescription<DialogBase>(), member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if (element->HasRule() && element->mpRule != nullptr) {
        result = Meta::PerformOperation(element->mpRule.get(), GetMetaClassDescription<Rule>(), nullptr,
                                        MetaOperation_SerializeSecondPass, userData);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    if (element->mbHasStyleGuides && element->mpStyleGuideRefs != nullptr) {
        result = Meta::PerformOperation(element->mpStyleGuideRefs.get(),
                                        GetMetaClassDescription<DCArray<StyleGuideRef>>(), nullptr,
                                        MetaOperation_SerializeSecondPass, userData);
    }
    return result;
}

// mParentUID is not registered, so it is not stored with these members; linking the children sets
// it. The rule and the style-guide list are missing here because MetaSerialize streams them
// itself.
void DialogBase::DescribeMeta(MetaClassBuilder<DialogBase>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &DialogBase::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &DialogBase::MetaSecondPass>()
        .Member<&DialogBase::mDialogElemType>("mDialogElemType", MetaMemberFlag_EnumValues)
        .Member<&DialogBase::mUID>("mUID")
        .Member<&DialogBase::mhBackgroundChore>("mhBackgroundChore")
        .Member<&DialogBase::mbHasStyleGuides>("mbHasStyleGuides")
        .Member<&DialogBase::mDependentVisBranch>("mDependentVisBranch")
        .Member<&DialogBase::mDescriptiveName>("mDescriptiveName")
        .Member<&DialogBase::mFlags>("mFlags")
        .Member<&DialogBase::mTaskID>("mTaskID");
}

void DialogBase::LinkDownFrom(DialogLinkRoots roots) {
    if (mpResource != nullptr) {
        mpResource->LinkDown(std::move(roots), false);
    }
}
