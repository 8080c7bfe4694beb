/*
 * Copies, stores, checksums and tests the conditions a dialog carries. Visibility conditions own
 * an optional Rule that is not among their described members, so their handlers run the default
 * walk over the members first and then deal with the rule themselves; bit 0 of mFlags tells a
 * reader whether a rule follows in the stream. A condition set writes a count and then each entry
 * by its concrete class, and a read rebuilds the entries through DlgClassFamily::NewCondition.
 * DlgNodeCriteria stands apart: it owns no conditions and compares a node's class id and class
 * flags with its stored ones.
 */
#include "GameEngine/Dialog/Model/DlgConditions.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSerializeSupport.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"
#include "Meta/Stream/MetaStream.h"

// --- DlgDownstreamVisibilityConditions --------------------------------------------------------

void DlgDownstreamVisibilityConditions::DescribeMeta(
    MetaClassBuilder<DlgDownstreamVisibilityConditions>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&DlgDownstreamVisibilityConditions::mNodeTypeFlags>("mNodeTypeFlags")
        .Member<&DlgDownstreamVisibilityConditions::mMaxNumNodeEvals>("mMaxNumNodeEvals");
}

// --- DlgVisibilityConditions ------------------------------------------------------------------

DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions& other)
    : WeakPointerID(other), mFlags(other.mFlags), mDownstreamVisCond(other.mDownstreamVisCond),
      mbDiesOff(other.mbDiesOff), mScriptVisCond(other.mScriptVisCond) {
    // Without a rule in the source, mpRule keeps the null of its member initializer, which matches
    // the copied mFlags.
    if (other.mpRule != nullptr) {
        mpRule = new Rule(*other.mpRule);
    }
}

// Gives this object its own copy of the source's rule. When both sides own one, the rule is
// assigned in place, so pointers got from FindRule or GetRule stay valid; when the source has
// none, the rule is deleted and such pointers dangle. The WeakPointerID base is not assigned.
DlgVisibilityConditions& DlgVisibilityConditions::operator=(const DlgVisibilityConditions& other) {
    if (this == &other) {
        return *this;
    }
    mFlags = other.mFlags;
    mDownstreamVisCond = other.mDownstreamVisCond;
    mbDiesOff = other.mbDiesOff;
    mScriptVisCond = other.mScriptVisCond;
    if (other.mpRule != nullptr) {
        if (mpRule == nullptr) {
            mpRule = new Rule(*other.mpRule);
        } else {
            *mpRule = *other.mpRule;
        }
    } else {
        delete mpRule;
        mpRule = nullptr;
    }
    return *this;
}

DlgVisibilityConditions::~DlgVisibilityConditions() {
    delete mpRule;
}

// Bit 0 decides first, and the rule itself is looked at only with requireNonEmpty. With the bit
// set and an empty rule, HasRule(false) is true and HasRule(true) is false.
bool DlgVisibilityConditions::HasRule(bool requireNonEmpty) const {
    if ((mFlags.mFlags & kFlag_HasRule) == 0) {
        return false;
    }
    return !requireNonEmpty || (mpRule != nullptr && !mpRule->IsEmpty());
}

// Does not hold in the middle of a read: MetaSerialize may have just read a set bit 0 while the
// rule is made only by the following GetRule call.
void DlgVisibilityConditions::Validate() const {
    ENGINE_VALIDATE_CHECK(((mFlags.mFlags & kFlag_HasRule) != 0) == (mpRule != nullptr),
                          "bit 0 of the visibility flags is set exactly while a rule is owned");
}

void DlgConditionSet::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    for (const Ptr<DlgCondition>& condition : mConditions) {
        ENGINE_VALIDATE_CHECK(condition, "a condition set holds no null entry");
    }
}

// Overwrites mpRule without deleting it, so it may be called only while no rule is owned; GetRule
// checks that.
Rule* DlgVisibilityConditions::CreateRule() {
    // The new rule is bound to the game-logic set by its constructor.
    mpRule = new Rule();
    // Clears bit 1 and sets bit 2 of the rule's own flags and keeps the others: 3 becomes 5.
    mpRule->mFlags.mFlags = (mpRule->mFlags.mFlags & ~2u) | 4u;
    mFlags.mFlags |= kFlag_HasRule;
    return mpRule;
}

// Has a side effect when no rule is owned: it makes one and sets bit 0, which changes what a later
// write or checksum sees. Use FindRule to look without creating.
Rule& DlgVisibilityConditions::GetRule() {
    return mpRule != nullptr ? *mpRule : *CreateRule();
}

// Serves both directions. The described members go first, mFlags among them, and the rule follows
// only when bit 0 is set at that point.
int32_t DlgVisibilityConditions::MetaSerialize(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* userData) {
    auto* conditions = static_cast<DlgVisibilityConditions*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (conditions == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const bool writing = stream->GetMode() == MetaStream::eMetaStream_Write;
    Rule* heldRule = conditions->mpRule;
    const uint32_t heldFlags = conditions->mFlags.mFlags;
    // For a write, an empty rule is detached and bit 0 cleared before the default walk, because
    // the flags written must agree with what follows. Flags 0x1 with an empty rule are stored as
    // 0x0 with no rule data, and are 0x1 again in memory afterwards.
    if (writing && (heldFlags & kFlag_HasRule) != 0 && conditions->GetRule().IsEmpty()) {
        // Taken again because GetRule may just have made the rule; the pointer saved earlier would
        // then be null and the new rule would be lost on restoring.
        heldRule = conditions->mpRule;
        conditions->mpRule = nullptr;
        conditions->mFlags.mFlags &= ~kFlag_HasRule;
    }
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    int32_t ruleResult = MetaOpResult_Succeed;
    // While reading, mFlags now holds the value from the stream, so a set bit 0 makes GetRule
    // supply the object to read into. If the members failed, the rule is not attempted.
    if (result == MetaOpResult_Succeed && (conditions->mFlags.mFlags & kFlag_HasRule) != 0) {
        ruleResult = Rule::MetaOp_Serialize(&conditions->GetRule(), GetMetaClassDescription<Rule>(), nullptr,
                                            userData);
    }
    // Restores before any result is returned, so a failed write also leaves the conditions as they
    // were. A read must skip this, or the flags just read would be replaced by the old ones.
    if (writing) {
        conditions->mpRule = heldRule;
        conditions->mFlags.mFlags = heldFlags;
    }
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // A rule that does not read leaves the stream inside it: the read cannot go on.
    return ruleResult == MetaOpResult_Succeed ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// Runs the second pass on the members and then on the rule, even if the members reported a
// failure; an error from the rule replaces the earlier result.
int32_t DlgVisibilityConditions::MetaSecondPass(void* object, MetaClassDescription* description,
                                                MetaMemberDescription* member, void* userData) {
    auto* conditions = static_cast<DlgVisibilityConditions*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (conditions == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    // When not reading, an empty rule is left out, in step with MetaSerialize, which wrote nothing
    // for it. When reading, a set bit 0 means the rule was in the stream, so it takes part even if
    // it is empty.
    if ((conditions->mFlags.mFlags & kFlag_HasRule) != 0 &&
        (stream->GetMode() == MetaStream::eMetaStream_Read || !conditions->GetRule().IsEmpty())) {
        if (DlgSerialize::SerializeSecondPass(&conditions->GetRule(), GetMetaClassDescription<Rule>(),
                                              *stream) != MetaOpResult_Succeed) {
            result = MetaOpResult_Error;
        }
    }
    return result;
}

// Hides an empty rule in the same way as a write does, so conditions with an empty rule give the
// same checksum as equal conditions without one.
int32_t DlgVisibilityConditions::MetaObjectState(void* object, MetaClassDescription* description,
                                                 MetaMemberDescription* member, void* userData) {
    auto* conditions = static_cast<DlgVisibilityConditions*>(object);
    if (conditions == nullptr) {
        return MetaOpResult_Error;
    }
    Rule* heldRule = conditions->mpRule;
    const uint32_t heldFlags = conditions->mFlags.mFlags;
    if ((heldFlags & kFlag_HasRule) != 0 && conditions->GetRule().IsEmpty()) {
        heldRule = conditions->mpRule;
        conditions->mpRule = nullptr;
        conditions->mFlags.mFlags &= ~kFlag_HasRule;
    }
    const int32_t result = Meta::DefaultObjectStateChecksum(object, description, member, userData);
    if ((conditions->mFlags.mFlags & kFlag_HasRule) != 0) {
        Meta::PerformOperation(&conditions->GetRule(), GetMetaClassDescription<Rule>(), nullptr,
                               MetaOperation_ObjectState, userData);
    }
    // Unconditional, unlike in MetaSerialize, because nothing here loads new values that must be
    // kept.
    conditions->mpRule = heldRule;
    conditions->mFlags.mFlags = heldFlags;
    return result;
}

// Null counts as nothing to collect and succeeds, where the other handlers of this class answer an
// error.
int32_t DlgVisibilityConditions::MetaCollectTyped(void* object, MetaClassDescription* description,
                                                  MetaMemberDescription* member, void* userData) {
    auto* conditions = static_cast<DlgVisibilityConditions*>(object);
    if (conditions == nullptr) {
        return MetaOpResult_Succeed;
    }
    ObjectCollector::MetaCollectObjectsOfType(object, description, member, userData);
    // Tests the pointer and not bit 0, so collecting never creates a rule as GetRule could.
    if (conditions->mpRule != nullptr) {
        ObjectCollector::Visit(conditions->mpRule, GetMetaClassDescription<Rule>(), userData);
    }
    return MetaOpResult_Succeed;
}

// mpRule has no Member entry, so the default operations do not reach it. An operation that must
// include the rule needs a handler of its own here.
void DlgVisibilityConditions::DescribeMeta(MetaClassBuilder<DlgVisibilityConditions>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &DlgVisibilityConditions::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &DlgVisibilityConditions::MetaSecondPass>()
        .Operation<MetaOperation_ObjectState, &DlgVisibilityConditions::MetaObjectState>()
        .Operation<MetaOperation_CollectTyped, &DlgVisibilityConditions::MetaCollectTyped>()
        .Operation<4, &Meta::SucceedWithoutEffect>()
        .Member<&DlgVisibilityConditions::mbDiesOff>("mbDiesOff")
        .Member<&DlgVisibilityConditions::mFlags>("mFlags")
        .Member<&DlgVisibilityConditions::mDownstreamVisCond>("mDownstreamVisCond")
        .Member<&DlgVisibilityConditions::mScriptVisCond>("mScriptVisCond");
}

void DlgVisibilityConditionsOwner::DescribeMeta(MetaClassBuilder<DlgVisibilityConditionsOwner>& meta) {
    meta.DefaultObjectFunctions().Member<&DlgVisibilityConditionsOwner::mVisCond>("mVisCond");
}

// --- Conditions -------------------------------------------------------------------------------

DlgCondition* DlgCondition::Clone() const {
    return CloneSelf();
}

void DlgCondition::DescribeMeta(MetaClassBuilder<DlgCondition>& meta) {
    meta.Flags(MetaFlag_Enumerated).DefaultObjectFunctions().Base<DlgObjIDOwner>(MetaMemberFlag_DialogMember);
}

MetaClassDescription* DlgConditionRule::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgConditionRule>();
}
// Copies with this kind's own copy constructor. A class derived from this one must override
// CloneSelf again, or its clones would be plain DlgConditionRule objects.
DlgCondition* DlgConditionRule::CloneSelf() const {
    return new DlgConditionRule(*this);
}
// Here the rule is held by value and described as a member, so the default operations cover it and
// an empty rule gets no special treatment.
void DlgConditionRule::DescribeMeta(MetaClassBuilder<DlgConditionRule>& meta) {
    meta.DefaultObjectFunctions().Base<DlgCondition>().Member<&DlgConditionRule::mRule>("mRule");
}

namespace {
// The numbers repeat DlgConditionTime::DurationClass; a new enumerator there needs an entry here
// as well.
constexpr MetaEnumValue kDurationClassNames[] = {{"eTimed", 1}, {"eIndefinitely", 2}};
} // namespace

MetaClassDescription* DlgConditionTime::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgConditionTime>();
}
DlgCondition* DlgConditionTime::CloneSelf() const {
    return new DlgConditionTime(*this);
}
void DlgConditionTime::DescribeMeta(MetaClassBuilder<DlgConditionTime>& meta) {
    meta.DefaultObjectFunctions().Base<DlgCondition>();
    // mDurationClass is a plain int32_t, so its type carries no value names and the table is
    // passed in explicitly.
    EnumMember<&DlgConditionTime::mDurationClass>(meta, "mDurationClass", kDurationClassNames);
    meta.Member<&DlgConditionTime::mSeconds>("mSeconds");
}

MetaClassDescription* DlgConditionInput::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgConditionInput>();
}
DlgCondition* DlgConditionInput::CloneSelf() const {
    return new DlgConditionInput(*this);
}
void DlgConditionInput::DescribeMeta(MetaClassBuilder<DlgConditionInput>& meta) {
    meta.DefaultObjectFunctions().Base<DlgCondition>();
}

// --- DlgConditionSet --------------------------------------------------------------------------

DlgConditionSet::DlgConditionSet(const DlgConditionSet& other) {
    *this = other;
}

DlgConditionSet& DlgConditionSet::operator=(const DlgConditionSet& other) {
    // Needed because ClearConditions would otherwise delete the very conditions about to be
    // cloned.
    if (this == &other) {
        return *this;
    }
    ClearConditions();
    for (const Ptr<DlgCondition>& condition : other.mConditions) {
        // Null entries are dropped and not copied, so later conditions move up while their
        // relative order stays.
        if (condition) {
            AddCondition(condition->Clone());
        }
    }
    return *this;
}

MetaClassDescription* DlgConditionSet::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgConditionSet>();
}

// The set owns its conditions through explicit deletes, so removing an element from mConditions by
// other means does not free it. Each slot is nulled right after its delete, so none keeps a
// dangling pointer while the rest are destroyed.
void DlgConditionSet::ClearConditions() {
    for (Ptr<DlgCondition>& condition : mConditions) {
        delete condition.Get();
        condition = nullptr;
    }
    mConditions.ClearElements();
}

// Takes ownership of a non-null condition whatever the result: after false the caller must neither
// use nor delete the pointer.
bool DlgConditionSet::AddCondition(DlgCondition* condition) {
    if (condition == nullptr) {
        return false;
    }
    if (mConditions.Push(Ptr<DlgCondition>(condition)) == nullptr) {
        delete condition;
        return false;
    }
    return true;
}

int32_t DlgConditionSet::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    auto* set = static_cast<DlgConditionSet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (set == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // Holds the size to write, or is replaced by the stored count when reading.
    int32_t count = set->mConditions.GetSize();
    if (!DlgSerialize::SerializeCount(*stream, count)) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        for (Ptr<DlgCondition>& condition : set->mConditions) {
            // The count is already in the stream here, so a null entry cannot simply be skipped:
            // the reader would expect one entry more than was written.
            if (!condition) {
                return MetaOpResult_Error;
            }
            // Pointer and description both come from virtual calls, so the entry is stored as its
            // concrete kind and not as the DlgCondition base.
            const int32_t result = DlgSerialize::WriteClassEntry(*stream, condition->GetMetaObjectPointer(),
                                                                 condition->GetObjectMetaClassDescription());
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
        return MetaOpResult_Succeed;
    }
    // A read replaces the contents of the set; it does not append to them.
    set->ClearConditions();
    // The count comes from the stream, so it is checked against the smallest possible entry size
    // before any condition is made.
    if (!stream->CountFits(count, DlgSerialize::kMinClassEntryBytes)) {
        return MetaOpResult_Error;
    }
    for (int32_t index = 0; index < count; ++index) {
        // Only a condition kind may stand here; anything else ends the read.
        DlgCondition* condition = nullptr;
        const int32_t result =
            DlgSerialize::ReadClassEntry(*stream, &DlgClassFamily::NewCondition, condition);
        // Conditions read before the failure stay in the set, which still owns them. With a count
        // of 3 and a failing second entry, one condition remains and the caller gets the error.
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        // AddCondition has already dealt with the pointer, so there is nothing to delete here.
        if (!set->AddCondition(condition)) {
            return MetaOpResult_Failed;
        }
    }
    return MetaOpResult_Succeed;
}

int32_t DlgConditionSet::MetaRenewIDs(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    auto* set = static_cast<DlgConditionSet*>(object);
    if (set == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t result = MetaOpResult_Succeed;
    // An error in one condition does not stop the loop; the remaining ones still get their new
    // ids, and the error is reported at the end.
    for (Ptr<DlgCondition>& condition : set->mConditions) {
        if (condition &&
            DlgMeta::RenewIDs(condition->GetMetaObjectPointer(),
                              condition->GetObjectMetaClassDescription()) == MetaOpResult_Error) {
            result = MetaOpResult_Error;
        }
    }
    return result;
}

// mConditions has no Member entry; serializing and id renewal reach the conditions through these
// two handlers.
void DlgConditionSet::DescribeMeta(MetaClassBuilder<DlgConditionSet>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &DlgConditionSet::MetaSerialize>()
        .Operation<MetaOperation_RenewDlgObjIDs, &DlgConditionSet::MetaRenewIDs>();
}

// --- DlgNodeCriteria --------------------------------------------------------------------------

void DlgNodeCriteria::ClearClasses() {
    mClassFlags.mFlags = 0;
    mClassIDs.clear();
}

// Counts which kinds of test are in use (groups: class ids, class flags) and how many of them
// match (hits), then judges the two counts by test type, default result and threshold. With
// neither ids nor flags set, a non-null node passes under eDefaultToPass and fails under the other
// default results.
bool DlgNodeCriteria::Test(const DlgNode* node) const {
    if (node == nullptr) {
        return false;
    }
    const int32_t classID = node->GetType();
    int32_t groups = 0;
    int32_t hits = 0;
    if (!mClassIDs.empty()) {
        ++groups;
        // An eNodeClassAll entry in the set matches whatever class the node has.
        if (mClassIDs.contains(classID) || mClassIDs.contains(DlgNodeClass::eNodeClassAll)) {
            ++hits;
        }
    }
    if (mClassFlags.mFlags != 0) {
        ++groups;
        const uint32_t classFlags = node->GetClassFlags().mFlags;
        // mFlagsThreshold works inside the flag group only. With mClassFlags 0x6 and node flags
        // 0x2, eAny scores a hit and eAll does not. Any other threshold value leaves the group
        // counted without a hit.
        if (mFlagsThreshold.mVal == eAny) {
            hits += (classFlags & mClassFlags.mFlags) != 0 ? 1 : 0;
        } else if (mFlagsThreshold.mVal == eAll) {
            hits += (classFlags & mClassFlags.mFlags) == mClassFlags.mFlags ? 1 : 0;
        }
    }
    // This threshold combines the groups. If it is neither eAny nor eAll, the counts are ignored
    // and the default result decides alone.
    const int32_t threshold = mCriteriaThreshold.mVal;
    const bool knownThreshold = threshold == eAny || threshold == eAll;
    if (mTestType.mVal == eRequired) {
        switch (mDefaultResult.mVal) {
        case eDefaultToPass:
            if (!knownThreshold) {
                return true;
            }
            // With both groups in use and one hit, eAny passes and eAll fails.
            return threshold == eAny ? (groups == 0 || hits > 0) : (groups == 0 || hits == groups);
        case eDefaultToNotPassUnlessTransparent:
            // A jump with a non-zero mChoiceTransparency fails whatever the counts are; other
            // nodes are judged as under eDefaultToNotPass.
            if (const auto* jump = dynamic_cast<const DlgNodeJump*>(node);
                jump != nullptr && jump->mChoiceTransparency != 0) {
                return false;
            }
            [[fallthrough]];
        case eDefaultToNotPass:
            if (!knownThreshold) {
                return false;
            }
            return threshold == eAny ? hits > 0 : (groups > 0 && hits == groups);
        default:
            return false;
        }
    }
    // The mirror of the required test: hits now count against the node. With two groups and one
    // hit, eAny fails and eAll passes, since eAll rejects only when both groups match.
    if (mTestType.mVal == eForbidden) {
        switch (mDefaultResult.mVal) {
        case eDefaultToPass:
            if (!knownThreshold) {
                return true;
            }
            return threshold == eAny ? hits == 0 : (groups == 0 || hits < groups);
        case eDefaultToNotPass:
            if (!knownThreshold) {
                return false;
            }
            // Differs from the eDefaultToPass case only in needing at least one group in use.
            return threshold == eAny ? (groups > 0 && hits == 0) : (groups > 0 && hits < groups);
        // eDefaultToNotPassUnlessTransparent has no case of its own under eForbidden and ends
        // here, so it fails.
        default:
            return false;
        }
    }
    return false;
}

// The enumerations are ordinary members here because their wrapper types carry their own value
// names in kMetaEnumValues.
void DlgNodeCriteria::DescribeMeta(MetaClassBuilder<DlgNodeCriteria>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&DlgNodeCriteria::mTestType>("mTestType")
        .Member<&DlgNodeCriteria::mFlagsThreshold>("mFlagsThreshold")
        .Member<&DlgNodeCriteria::mCriteriaThreshold>("mCriteriaThreshold")
        .Member<&DlgNodeCriteria::mDefaultResult>("mDefaultResult")
        .Member<&DlgNodeCriteria::mClassFlags>("mClassFlags")
        .Member<&DlgNodeCriteria::mClassIDs>("mClassIDs");
}
