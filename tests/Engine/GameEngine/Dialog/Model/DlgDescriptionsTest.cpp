// The class descriptions of the dialog-tree model: class and member flags, member orders (the
// stored layouts), value names and their order, and the operations each class installs.
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dlg_test;

namespace {

class DlgDescriptionsTest : public DlgFixture {};

// Walks the class's own member list and compares names exactly, case included. It does not descend
// into bases: a base is itself a member, named "Baseclass_" plus the type, and its fields are
// found only through the base's own description. An unknown name gives null, which several callers
// below dereference at once, so a misspelt or removed member crashes those tests instead of
// failing an expectation.
const MetaMemberDescription* DescribedMember(MetaClassDescription* description, const char* name) {
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (std::strcmp(member->mpName, name) == 0) {
            return member;
        }
    }
    return nullptr;
}

// The value names of an enumeration member in the order a walk meets them.
std::vector<std::pair<std::string, int32_t>> DescribedValueNames(const MetaMemberDescription* member) {
    std::vector<std::pair<std::string, int32_t>> names;
    // A member without value names has a null chain and yields an empty vector.
    for (const MetaEnumDescription* value = member->mpEnumDescriptions; value != nullptr;
         value = value->mpNext) {
        names.emplace_back(value->mpName, value->mValue);
    }
    return names;
}

// Whole name lists are compared, so a missing, extra or moved member fails the test. As the order
// is the stored layout, a change here means that data already written no longer matches the
// description.
TEST_F(DlgDescriptionsTest, NodeClassesAndTheirLayouts) {
    struct Case {
        MetaClassDescription* mpType;
        std::vector<std::string> mMembers;
    };
    // The place of the base differs from class to class and must not be tidied up: DlgNodeChore
    // lists it last, DlgNodeExchange between its own members, DlgNodeJump first.
    const Case cases[] = {
        {Type<DlgNodeChore>(), {"mChore", "mPriority", "mLooping", "Baseclass_DlgNode"}},
        {Type<DlgNodeExchange>(), {"mPriority", "mhChore", "Baseclass_DlgNode", "mEntries"}},
        {Type<DlgNodeJump>(),
         {"Baseclass_DlgNode", "mJumpToLink", "mJumpToName", "mJumpTargetClass", "mJumpBehavior",
          "mChoiceTransparency", "mVisibilityBehavior", "mhJumpToDlg"}},
        {Type<DlgNodeWait>(), {"Baseclass_DlgNode", "Baseclass_DlgConditionSet"}},
        {Type<DlgNodeChoices>(), {"Baseclass_DlgNode", "mChoices", "mPreChoice", "mPostChoice"}},
        {Type<DlgNode>(),
         {"Baseclass_DlgObjIDOwner", "Baseclass_DlgVisibilityConditionsOwner",
          "Baseclass_DlgObjectPropsOwner", "mPrev", "mNext", "mName", "mFlags", "mChainContextTypeID"}},
        {Type<DlgChild>(),
         {"Baseclass_DlgChainHead", "mName", "Baseclass_DlgVisibilityConditionsOwner",
          "Baseclass_DlgObjectPropsOwner", "mParent"}},
        {Type<DlgVisibilityConditions>(), {"mbDiesOff", "mFlags", "mDownstreamVisCond", "mScriptVisCond"}},
        {Type<DlgConditionTime>(), {"Baseclass_DlgCondition", "mDurationClass", "mSeconds"}},
        {Type<DlgNodeCriteria>(),
         {"mTestType", "mFlagsThreshold", "mCriteriaThreshold", "mDefaultResult", "mClassFlags",
          "mClassIDs"}},
        {Type<DlgFolder>(),
         {"Baseclass_DlgObjIDOwner", "Baseclass_DlgObjectPropsOwner", "Baseclass_DlgChildSet", "mName",
          "mProdReportProps"}},
        {Type<Note>(), {"Baseclass_UID::Generator", "Baseclass_UID::Owner", "mEntries", "mName"}},
        {Type<Dlg>(),
         {"Baseclass_DlgObjIDOwner", "mName", "mVersion", "mDefFolderID", "mLangDB", "mProjectID",
          "mResourceLocationID", "mChronology", "mFlags", "mDependencies", "mProdReportProps",
          "mJiraRecordManager", "mbHasToolOnlyData"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpType->mpTypeName);
        EXPECT_EQ(test::MemberNames(c.mpType), c.mMembers);
    }
    // Only bit 0x8 is tested, here for being set and in the next loop for being clear; the other
    // class flags may be anything.
    for (MetaClassDescription* node :
         {Type<DlgNodeExit>(), Type<DlgNodeJump>(), Type<DlgNodeStats>(), Type<DlgConditionalCase>(),
          Type<DlgCondition>(), Type<DlgObjectProps>()}) {
        EXPECT_NE(node->GetFlags() & 0x8u, 0u) << node->mpTypeName;
    }
    for (MetaClassDescription* plain : {Type<DlgFolderChild>(), Type<DlgConditionInput>(),
                                        Type<LanguageResProxy>(), Type<DlgNodeCriteria>()}) {
        EXPECT_EQ(plain->GetFlags() & 0x8u, 0u) << plain->mpTypeName;
    }
    // Member flags are compared as whole words. 0x30 therefore means both 0x10 and 0x20 and
    // nothing else, while the two members below carry just one of these bits each.
    EXPECT_EQ(DescribedMember(Type<DlgCondition>(), "Baseclass_DlgObjIDOwner")->mFlags, 0x30u);
    EXPECT_EQ(DescribedMember(Type<DlgNodeExchange>(), "mEntries")->mFlags, 0x20u);
    EXPECT_EQ(DescribedMember(Type<DlgNodeWait>(), "Baseclass_DlgConditionSet")->mFlags, 0x10u);
    // A described class need not be one that New can make: for DlgCondition it answers null, so
    // code that creates objects from a description has to check the result.
    EXPECT_EQ(MetaClassDescription::New(Type<DlgCondition>()), nullptr);
}

TEST_F(DlgDescriptionsTest, ValueNames) {
    using Names = std::vector<std::pair<std::string, int32_t>>;
    // A walk meets the last registered name first.
    EXPECT_EQ(DescribedValueNames(DescribedMember(Type<DlgNodeJump>(), "mJumpTargetClass")),
              (Names{{"eToNodeAfterParentOfParentWaitNode", 5},
                     {"eToParentOfParent", 4},
                     {"eToName", 1},
                     {"eToParent", 2},
                     {"eToNodeAfterParentWaitNode", 3}}));
    // Only the front of the chain is checked, which pins the name registered last for this member
    // and the next; the rest of their names are not covered here.
    EXPECT_EQ(DescribedValueNames(DescribedMember(Type<DlgNodeJump>(), "mJumpBehavior")).front(),
              (std::pair<std::string, int32_t>{"eReturn", 3}));
    EXPECT_EQ(DescribedValueNames(DescribedMember(Type<DlgNodeJump>(), "mVisibilityBehavior")).front(),
              (std::pair<std::string, int32_t>{"eReturn", 3}));
    // The two override options of an idle node each have a chain of their own.
    EXPECT_NE(DescribedMember(Type<DlgNodeIdle>(), "mOverrideOptionTime")->mpEnumDescriptions,
              DescribedMember(Type<DlgNodeIdle>(), "mOverrideOptionStyle")->mpEnumDescriptions);
    // "eMaxPlusOne" is the one value record whose flags word is not 0.
    for (const MetaEnumDescription* value =
             DescribedMember(Type<DlgNodeSequence::Element>(), "mRepeat")->mpEnumDescriptions;
         value != nullptr; value = value->mpNext) {
        // The record is recognised by its number: value 8 must have flags 0x20, and a record with
        // any other value must have 0.
        EXPECT_EQ(value->mFlags, value->mValue == 8 ? 0x20 : 0) << value->mpName;
    }
}

// The stored layouts of a jump node and a node criteria member by member: flags, type, and
// whether a member names its own values (a wrapper-typed member leaves that to the wrapper).
TEST_F(DlgDescriptionsTest, JumpAndCriteriaMembersCarryTheirFlagsAndTypes) {
    // One row per member. Types are compared by the address of their description, and
    // mbNamesValues says whether the member has a chain of value names of its own.
    struct Case {
        MetaClassDescription* mpOwner;
        const char* mpMember;
        uint32_t mFlags;
        MetaClassDescription* mpType;
        bool mbNamesValues;
    };
    // The jump node's enumerations are described as plain int32 members. The three with value
    // names carry 0x40; mChoiceTransparency is an int32 as well but has neither.
    MetaClassDescription* const int32Type = GetMetaClassDescription<int32_t>();
    const Case cases[] = {
        {Type<DlgNodeJump>(), "Baseclass_DlgNode", 0x10, Type<DlgNode>(), false},
        {Type<DlgNodeJump>(), "mJumpToLink", 0x20, GetMetaClassDescription<DlgNodeLink>(), false},
        {Type<DlgNodeJump>(), "mJumpToName", 0, GetMetaClassDescription<Symbol>(), false},
        {Type<DlgNodeJump>(), "mJumpTargetClass", 0x40, int32Type, true},
        {Type<DlgNodeJump>(), "mJumpBehavior", 0x40, int32Type, true},
        {Type<DlgNodeJump>(), "mChoiceTransparency", 0, int32Type, false},
        {Type<DlgNodeJump>(), "mVisibilityBehavior", 0x40, int32Type, true},
        {Type<DlgNodeJump>(), "mhJumpToDlg", 0, GetMetaClassDescription<Handle<Dlg>>(), false},
        {Type<DlgNodeCriteria>(), "mTestType", 0, GetMetaClassDescription<DlgNodeCriteria::EnumTestT>(),
         false},
        {Type<DlgNodeCriteria>(), "mFlagsThreshold", 0,
         GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>(), false},
        {Type<DlgNodeCriteria>(), "mCriteriaThreshold", 0,
         GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>(), false},
        {Type<DlgNodeCriteria>(), "mDefaultResult", 0,
         GetMetaClassDescription<DlgNodeCriteria::EnumDefaultResultT>(), false},
        // A plain flag word: no flag-set flag and no bit names.
        {Type<DlgNodeCriteria>(), "mClassFlags", 0, GetMetaClassDescription<Flags>(), false},
        {Type<DlgNodeCriteria>(), "mClassIDs", 0, GetMetaClassDescription<Set<int>>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpMember);
        const MetaMemberDescription* member = DescribedMember(c.mpOwner, c.mpMember);
        // The lines below dereference the member, so a missing one ends the whole test, leaving
        // the later rows unchecked; the trace tells which member it was.
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->mFlags, c.mFlags);
        EXPECT_EQ(member->mpMemberType, c.mpType);
        EXPECT_EQ(member->mpEnumDescriptions != nullptr, c.mbNamesValues);
    }
    // The wrappers the criteria filler describes carry the names themselves, the last first.
    const MetaMemberDescription* testValue =
        DescribedMember(GetMetaClassDescription<DlgNodeCriteria::EnumTestT>(), "mVal");
    ASSERT_NE(testValue, nullptr);
    EXPECT_EQ(DescribedValueNames(testValue),
              (std::vector<std::pair<std::string, int32_t>>{{"eForbidden", 2}, {"eRequired", 1}}));
    // Comparing with the mask itself demands both bits. A test for non-zero would also accept one
    // alone: flags of 0x8000 give 0x8000, which is not 0x8008.
    EXPECT_EQ(GetMetaClassDescription<DlgNodeCriteria::EnumDefaultResultT>()->GetFlags() & 0x8008u, 0x8008u);

    // What New makes through the descriptions, and the cast only the node has.
    auto* jump = static_cast<DlgNodeJump*>(MetaClassDescription::New(Type<DlgNodeJump>()));
    ASSERT_NE(jump, nullptr);
    // eToName is described with the value 1, so memory that was merely zeroed would fail here: New
    // has to run the constructor.
    EXPECT_EQ(jump->mJumpTargetClass, DlgNodeJump::eToName);
    EXPECT_EQ(jump->mJumpBehavior, DlgNodeJump::eJumpAndExecute);
    EXPECT_EQ(jump->mVisibilityBehavior, DlgNodeJump::eIgnoreVisibility);
    EXPECT_EQ(jump->mChoiceTransparency, 0);
    // The cast takes pointer and type by reference and may rewrite both, so it works on a copy and
    // jump stays valid for Delete. concrete starts as null, so finding the type in it proves that
    // the cast filled it in; the pointer is unchanged because a DlgNodeJump already is its own
    // concrete type.
    void* object = jump;
    MetaClassDescription* concrete = nullptr;
    MetaClassDescription::CastToConcreteObject(Type<DlgNodeJump>(), object, concrete);
    EXPECT_EQ(object, static_cast<void*>(jump));
    EXPECT_EQ(concrete, Type<DlgNodeJump>());
    MetaClassDescription::Delete(Type<DlgNodeJump>(), jump);
    // The wrapped enumerations must start from their defaults as well: eRequired is described as
    // 1, not 0. The flags and the id set start empty, so a new criteria object names no classes.
    auto* criteria = static_cast<DlgNodeCriteria*>(MetaClassDescription::New(Type<DlgNodeCriteria>()));
    ASSERT_NE(criteria, nullptr);
    EXPECT_EQ(criteria->mTestType.mVal, DlgNodeCriteria::eRequired);
    EXPECT_EQ(criteria->mFlagsThreshold.mVal, DlgNodeCriteria::eAny);
    EXPECT_EQ(criteria->mCriteriaThreshold.mVal, DlgNodeCriteria::eAny);
    EXPECT_EQ(criteria->mDefaultResult.mVal, DlgNodeCriteria::eDefaultToNotPass);
    EXPECT_EQ(criteria->mClassFlags.mFlags, 0u);
    EXPECT_TRUE(criteria->mClassIDs.empty());
    MetaClassDescription::Delete(Type<DlgNodeCriteria>(), criteria);
    // A null entry means that the class installs no cast of its own, unlike the jump node above.
    EXPECT_EQ(Type<DlgNodeCriteria>()->mpObjectFunctions->mpCastToConcreteObject, nullptr);
}

TEST_F(DlgDescriptionsTest, Operations) {
    // The lists hold operation ids in the order they were installed, so the same ids in another
    // order fail too. Each list is also complete: an operation added to one of these classes must
    // be added here.
    EXPECT_EQ(test::InstallationOrder(Type<DlgNodeChore>()), (std::vector<int32_t>{74, 54}));
    EXPECT_EQ(test::InstallationOrder(Type<DlgObjectProps>()), (std::vector<int32_t>{74, 75, 15}));
    EXPECT_EQ(test::InstallationOrder(Type<LanguageResProxy>()), (std::vector<int32_t>{15, 23}));
    EXPECT_EQ(test::InstallationOrder(Type<Rule>()), (std::vector<int32_t>{74, 75, 18, 19}));
    // The mask limits the check to the low 16 bits, which must be exactly 0x800 and 0x4; a flag
    // such as 0x10000 would not be noticed.
    EXPECT_EQ(Type<Rule>()->GetFlags() & 0xFFFFu, 0x804u);
    // The extension is kept without its dot.
    EXPECT_STREQ(Type<Dlg>()->mpExtension, "dlog");
}

} // namespace
