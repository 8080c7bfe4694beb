/*
 * Defines the dialog nodes that branch into child sets (conditional, sequence, parallel, stats and
 * choices), their child kinds and the folder child. A node holds its sets as members, and its
 * constructors name them twice: in walk order through SetChildSetOrder and by Symbol through
 * AddChildSet. A copy clones the children in its member initialisers and then enters its own sets,
 * because the base copy brings neither order nor map. The DescribeMeta functions list the same
 * sets for reflection, so a new set has to be added in both constructors and in the description.
 */
#include "GameEngine/Dialog/Model/DlgKindDefinitions.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstring>

using namespace DlgNodeClass;

namespace {

// Keys under which the constructors below enter their sets in mChildSets. The default and the copy
// constructor of a kind share one constant, so a set is found under the same name in a node and in
// its copy.
const Symbol kCasesName("cases");
const Symbol kElementsName("elements");
const Symbol kPElementsName("pelements");
const Symbol kCohortsName("cohorts");
const Symbol kChoicesName("choices");
const Symbol kPreChoicesName("pre-choices");
const Symbol kPostChoicesName("post-choices");

constexpr MetaEnumValue kPlaybackModeNames[] = {{"eShuffle", 2}, {"eSequential", 1}};
constexpr MetaEnumValue kLifetimeModeNames[] = {
    {"eSingleSequenceRepeatFinal", 3}, {"eSingleSequence", 2}, {"eLooping", 1}};
// The stored value is not the count: 1 is taken by eIndefinitely, so eOne to eSix are the count
// plus one (eThree is 4, eSix is 7) and eMaxPlusOne follows as 8. Each entry carries its own
// value, whatever its place in the table.
constexpr MetaEnumValue kRepeatNames[] = {{"eMaxPlusOne", 8}, {"eIndefinitely", 1}, {"eSix", 7}, {"eFive", 6},
                                          {"eFour", 5},       {"eThree", 4},        {"eTwo", 3}, {"eOne", 2}};
constexpr MetaEnumValue kPlayPositionNames[] = {
    {"eLast", 3}, {"eFirst", 2}, {"eUnspecified", 1}, {"ePre", 4}, {"ePost", 5}};
constexpr MetaEnumValue kStatsTypeNames[] = {
    {"kChoices", 1}, {"kExtended", 2}, {"kAudiencePlay", 3}, {"kRelationships", 4}};

// The value record of "eMaxPlusOne" carries 0x20 in its flags word.
void MarkMaxPlusOne(MetaClassDescription& description) {
    // Searches the description's member list by name, so mRepeat must already be registered: run
    // earlier, the loop finds nothing and returns without marking or reporting anything.
    for (MetaMemberDescription* member = description.mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (std::strcmp(member->mpName, "mRepeat") != 0) {
            continue;
        }
        for (MetaEnumDescription* value = member->mpEnumDescriptions; value != nullptr;
             value = value->mpNext) {
            // Matched by number, not by name: if eMaxPlusOne is renumbered in kRepeatNames, this 8
            // has to change with it. The bit is or-ed in, so the record's other flags stay and a
            // second run changes nothing.
            if (value->mValue == 8) {
                value->mFlags |= 0x20;
            }
        }
    }
}

} // namespace

// --- Conditional ------------------------------------------------------------------------------

DLG_DEFINE_CHILD_KIND(DlgConditionalCase, eChildCase, "Case:")
void DlgConditionalCase::DescribeMeta(MetaClassBuilder<DlgConditionalCase>& meta) {
    meta.Flags(MetaFlag_Enumerated).DefaultObjectFunctions().Base<DlgChild>();
}
DLG_DEFINE_CHILD_SET_KIND(DlgChildSetConditionalCase)

DLG_DEFINE_NODE_KIND(DlgNodeConditional, eNodeConditional, 0x62)

DlgNodeConditional::DlgNodeConditional() {
    // Both registrations hold the address of a member of this very node and own nothing; the set
    // lives and dies with the node.
    SetChildSetOrder({&mCases});
    AddChildSet(kCasesName, &mCases);
}

DlgNodeConditional::DlgNodeConditional(const DlgNodeConditional& other)
    : DlgNode(other), mCases(other.mCases) {
    // The cases are already cloned here, but the base copy knows nothing of the set they are in.
    // Without these two calls neither GetChildSetArray nor the child-set map would lead to the
    // cloned cases.
    SetChildSetOrder({&mCases});
    AddChildSet(kCasesName, &mCases);
}

void DlgNodeConditional::DescribeMeta(MetaClassBuilder<DlgNodeConditional>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeConditional::mCases>("mCases", MetaMemberFlag_DialogMember);
}

// --- Sequence ---------------------------------------------------------------------------------

DLG_DEFINE_CHILD_KIND(DlgNodeSequence::Element, eChildElement, "Element:")
void DlgNodeSequence::Element::DescribeMeta(MetaClassBuilder<Element>& meta) {
    meta.Flags(MetaFlag_Enumerated).DefaultObjectFunctions().Base<DlgChild>();
    EnumMember<&Element::mRepeat>(meta, "mRepeat", kRepeatNames);
    EnumMember<&Element::mPlayPosition>(meta, "mPlayPosition", kPlayPositionNames);
    // Has to follow the EnumMember call for mRepeat, as it edits the value records which that call
    // creates.
    MarkMaxPlusOne(meta.GetDescription());
}
DLG_DEFINE_CHILD_SET_KIND(DlgNodeSequence::DlgChildSetElement)

DLG_DEFINE_NODE_KIND(DlgNodeSequence, eNodeSequence, 0x62)

DlgNodeSequence::DlgNodeSequence() {
    SetChildSetOrder({&mElements});
    AddChildSet(kElementsName, &mElements);
}

// The fields are copied by hand: one added to the node must be added to this list too, or a copy
// silently gets its default value.
DlgNodeSequence::DlgNodeSequence(const DlgNodeSequence& other)
    : DlgNode(other), mElements(other.mElements), mPlaybackMode(other.mPlaybackMode),
      mLifetimeMode(other.mLifetimeMode), mElemUseCriteria(other.mElemUseCriteria) {
    SetChildSetOrder({&mElements});
    AddChildSet(kElementsName, &mElements);
}

void DlgNodeSequence::DescribeMeta(MetaClassBuilder<DlgNodeSequence>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeSequence::mElements>("mElements", MetaMemberFlag_DialogMember);
    // EnumMember is a free function that takes the builder, so the chain stops here and is taken
    // up again on meta for the last member.
    EnumMember<&DlgNodeSequence::mPlaybackMode>(meta, "mPlaybackMode", kPlaybackModeNames);
    EnumMember<&DlgNodeSequence::mLifetimeMode>(meta, "mLifetimeMode", kLifetimeModeNames);
    meta.Member<&DlgNodeSequence::mElemUseCriteria>("mElemUseCriteria", MetaMemberFlag_DialogMember);
}

// --- Parallel ---------------------------------------------------------------------------------

DLG_DEFINE_CHILD_KIND(DlgNodeParallel::PElement, eChildPElement, "Element:")
void DlgNodeParallel::PElement::DescribeMeta(MetaClassBuilder<PElement>& meta) {
    meta.Flags(MetaFlag_Enumerated).DefaultObjectFunctions().Base<DlgChild>();
}
DLG_DEFINE_CHILD_SET_KIND(DlgNodeParallel::DlgChildSetElement)

DLG_DEFINE_NODE_KIND(DlgNodeParallel, eNodeParallel, 0x62)

DlgNodeParallel::DlgNodeParallel() {
    // The key differs from that of a sequence ("pelements" against "elements"), so code that looks
    // up a set by name cannot use one key for both kinds.
    SetChildSetOrder({&mPElements});
    AddChildSet(kPElementsName, &mPElements);
}

DlgNodeParallel::DlgNodeParallel(const DlgNodeParallel& other)
    : DlgNode(other), mPElements(other.mPElements), mElemUseCriteria(other.mElemUseCriteria) {
    SetChildSetOrder({&mPElements});
    AddChildSet(kPElementsName, &mPElements);
}

void DlgNodeParallel::DescribeMeta(MetaClassBuilder<DlgNodeParallel>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeParallel::mPElements>("mPElements", MetaMemberFlag_DialogMember)
        .Member<&DlgNodeParallel::mElemUseCriteria>("mElemUseCriteria", MetaMemberFlag_DialogMember);
}

// --- Stats ------------------------------------------------------------------------------------

// A cohort's and a stats node's type is their record's id: 0 until the records are registered.
DLG_DEFINE_CHILD_KIND_COMMON(DlgNodeStats::Cohort, eChildCohort, "")
int32_t DlgNodeStats::Cohort::GetType() const {
    // Read from the record on each call, so a type fetched before registration must not be kept:
    // it would stay 0 while later calls return the registered id.
    return GetClassInfo()->mClassID;
}
void DlgNodeStats::Cohort::DescribeMeta(MetaClassBuilder<Cohort>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgChild>()
        .Member<&Cohort::mhImage>("mhImage")
        .Member<&Cohort::mDisplayText1>("mDisplayText1")
        .Member<&Cohort::mDisplayText2>("mDisplayText2")
        .Member<&Cohort::mLayout>("mLayout")
        .Member<&Cohort::mSummaryDisplayText>("mSummaryDisplayText");
}
DLG_DEFINE_CHILD_SET_KIND(DlgNodeStats::DlgChildSetCohort)

DLG_DEFINE_NODE_KIND_COMMON(DlgNodeStats, eNodeStats, 0x62)
int32_t DlgNodeStats::GetType() const {
    // Same rule as for the cohort: compare types only once the records are registered, since an
    // earlier call gives 0 and not eNodeStats.
    return GetClassInfo()->mClassID;
}

DlgNodeStats::DlgNodeStats() {
    SetChildSetOrder({&mCohorts});
    AddChildSet(kCohortsName, &mCohorts);
}

DlgNodeStats::DlgNodeStats(const DlgNodeStats& other)
    : DlgNode(other), mStatsType(other.mStatsType), mCohorts(other.mCohorts), mhImage(other.mhImage),
      mDisplayText(other.mDisplayText) {
    // Names the copy's own mCohorts; passing the source's set would leave a pointer that dangles
    // once the source is deleted.
    SetChildSetOrder({&mCohorts});
    AddChildSet(kCohortsName, &mCohorts);
}

void DlgNodeStats::DescribeMeta(MetaClassBuilder<DlgNodeStats>& meta) {
    meta.Flags(MetaFlag_Enumerated).DefaultObjectFunctions().Base<DlgNode>();
    EnumMember<&DlgNodeStats::mStatsType>(meta, "mStatsType", kStatsTypeNames);
    meta.Member<&DlgNodeStats::mCohorts>("mCohorts", MetaMemberFlag_DialogMember)
        .Member<&DlgNodeStats::mhImage>("mhImage")
        .Member<&DlgNodeStats::mDisplayText>("mDisplayText");
}

// --- Choices ----------------------------------------------------------------------------------

DLG_DEFINE_CHILD_KIND(DlgChoice, eChildChoice, "Choice:")
void DlgChoice::DescribeMeta(MetaClassBuilder<DlgChoice>& meta) {
    // A choice is also a condition set, so it describes two bases where the other child kinds here
    // describe DlgChild alone.
    meta.DefaultObjectFunctions().Base<DlgChild>().Base<DlgConditionSet>();
}

DLG_DEFINE_CHILD_KIND(DlgChoicesChildPre, eChildPreChoice, "Pre Choice:")
void DlgChoicesChildPre::DescribeMeta(MetaClassBuilder<DlgChoicesChildPre>& meta) {
    meta.DefaultObjectFunctions().Base<DlgChild>();
}

DLG_DEFINE_CHILD_KIND(DlgChoicesChildPost, eChildPostChoice, "Post Choice:")
void DlgChoicesChildPost::DescribeMeta(MetaClassBuilder<DlgChoicesChildPost>& meta) {
    meta.DefaultObjectFunctions().Base<DlgChild>();
}

DLG_DEFINE_CHILD_SET_KIND(DlgChildSetChoice)
DLG_DEFINE_CHILD_SET_KIND(DlgChildSetChoicesChildPre)
DLG_DEFINE_CHILD_SET_KIND(DlgChildSetChoicesChildPost)

DLG_DEFINE_NODE_KIND(DlgNodeChoices, eNodeChoices, 0x61)

DlgNodeChoices::DlgNodeChoices() {
    // This order is the one walks follow: nodes linked from the pre-choice come first, then those
    // of the choices, then those of the post-choice. The three sets fill all kMaxChildSets slots,
    // so a fourth would need that constant raised.
    SetChildSetOrder({&mPreChoice, &mChoices, &mPostChoice});
    // The map is keyed by Symbol and read in name order, so the sequence of these calls does not
    // set the walk order.
    AddChildSet(kChoicesName, &mChoices);
    AddChildSet(kPreChoicesName, &mPreChoice);
    AddChildSet(kPostChoicesName, &mPostChoice);
}

DlgNodeChoices::DlgNodeChoices(const DlgNodeChoices& other)
    : DlgNode(other), mChoices(other.mChoices), mPreChoice(other.mPreChoice), mPostChoice(other.mPostChoice) {
    // Must list the sets exactly as the default constructor does, or a cloned node would be walked
    // in another order than its source.
    SetChildSetOrder({&mPreChoice, &mChoices, &mPostChoice});
    AddChildSet(kChoicesName, &mChoices);
    AddChildSet(kPreChoicesName, &mPreChoice);
    AddChildSet(kPostChoicesName, &mPostChoice);
}

// Only the first child of the set counts. The result is null for an empty set, and also when that
// child is of another kind, as a child set accepts any; hence the dynamic_cast. The child stays
// owned by the set.
DlgChoicesChildPre* DlgNodeChoices::GetPreChoice() const {
    return mPreChoice.GetNumChildren() > 0 ? dynamic_cast<DlgChoicesChildPre*>(mPreChoice.GetChild(0))
                                           : nullptr;
}

// Follows the same rule as GetPreChoice: first child or null, with the count tested first so that
// an empty array is never indexed.
DlgChoicesChildPost* DlgNodeChoices::GetPostChoice() const {
    return mPostChoice.GetNumChildren() > 0 ? dynamic_cast<DlgChoicesChildPost*>(mPostChoice.GetChild(0))
                                            : nullptr;
}

void DlgNodeChoices::DescribeMeta(MetaClassBuilder<DlgNodeChoices>& meta) {
    // The members are described as choices, pre, post, while walks go pre, choices, post; the two
    // orders are independent, so changing one does not change the other.
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeChoices::mChoices>("mChoices", MetaMemberFlag_DialogMember)
        .Member<&DlgNodeChoices::mPreChoice>("mPreChoice", MetaMemberFlag_DialogMember)
        .Member<&DlgNodeChoices::mPostChoice>("mPostChoice", MetaMemberFlag_DialogMember);
}

// --- The folder child -------------------------------------------------------------------------

DLG_DEFINE_CHILD_KIND(DlgFolderChild, eChildFolder, "Chain:")
void DlgFolderChild::DescribeMeta(MetaClassBuilder<DlgFolderChild>& meta) {
    // Adds no member of its own: what reflection sees of a folder child is its DlgChild part.
    meta.DefaultObjectFunctions().Base<DlgChild>();
}
