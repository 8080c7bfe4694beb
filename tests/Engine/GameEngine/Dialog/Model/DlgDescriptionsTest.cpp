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
    for (const MetaEnumDescription* value = member->mpEnumDescriptions; value != nullptr;
         value = value->mpNext) {
        names.emplace_back(value->mpName, value->mValue);
    }
    return names;
}

TEST_F(DlgDescriptionsTest, NodeClassesAndTheirLayouts) {
    struct Case {
        MetaClassDescription* mpType;
        std::vector<std::string> mMembers;
    };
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
    for (MetaClassDescription* node :
         {Type<DlgNodeExit>(), Type<DlgNodeJump>(), Type<DlgNodeStats>(), Type<DlgConditionalCase>(),
          Type<DlgCondition>(), Type<DlgObjectProps>()}) {
        EXPECT_NE(node->GetFlags() & 0x8u, 0u) << node->mpTypeName;
    }
    for (MetaClassDescription* plain : {Type<DlgFolderChild>(), Type<DlgConditionInput>(),
                                        Type<LanguageResProxy>(), Type<DlgNodeCriteria>()}) {
        EXPECT_EQ(plain->GetFlags() & 0x8u, 0u) << plain->mpTypeName;
    }
    EXPECT_EQ(DescribedMember(Type<DlgCondition>(), "Baseclass_DlgObjIDOwner")->mFlags, 0x30u);
    EXPECT_EQ(DescribedMember(Type<DlgNodeExchange>(), "mEntries")->mFlags, 0x20u);
    EXPECT_EQ(DescribedMember(Type<DlgNodeWait>(), "Baseclass_DlgConditionSet")->mFlags, 0x10u);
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
        EXPECT_EQ(value->mFlags, value->mValue == 8 ? 0x20 : 0) << value->mpName;
    }
}

TEST_F(DlgDescriptionsTest, Operations) {
    EXPECT_EQ(test::InstallationOrder(Type<DlgNodeChore>()), (std::vector<int32_t>{74, 54}));
    EXPECT_EQ(test::InstallationOrder(Type<DlgObjectProps>()), (std::vector<int32_t>{74, 75, 15}));
    EXPECT_EQ(test::InstallationOrder(Type<LanguageResProxy>()), (std::vector<int32_t>{15, 23}));
    EXPECT_EQ(test::InstallationOrder(Type<Rule>()), (std::vector<int32_t>{74, 75, 18, 19}));
    EXPECT_EQ(Type<Rule>()->GetFlags() & 0xFFFFu, 0x804u);
    EXPECT_STREQ(Type<Dlg>()->mpExtension, "dlog");
}

} // namespace
