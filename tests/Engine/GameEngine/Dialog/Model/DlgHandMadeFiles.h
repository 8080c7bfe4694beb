// Dialog files made by hand, field by field, from the stored form of a dialog (never through
// the engine's writer): the class layouts of the version table with their CRCs worked out from
// member lists written by hand, a byte builder with blocks, the pieces of the stored form, and
// DialogFile, which makes a whole "dlog" file of one of a few shapes. Shared by the dialog file
// tests and the tests that run the engine program on a game folder holding such a file.
#pragma once

#include "Core/Hash/Crc32.h"
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "Engine/Meta/Stream/HandMadeStreamFile.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LocalizationRegistry.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace dlg_hand_made {

using namespace dlg_test;
using MetaSerializeTestSupport::LayoutCrc;
using MetaSerializeTestSupport::StoredMember;

using hand_made_stream::ClassLayout;

// The classes of an empty dialog, with their stored member lists written out by hand.
inline std::vector<ClassLayout> EmptyDialogClasses() {
    using ResourceMap = LanguageDB::ResourceMap;
    return {
        {"Dlg", Type<Dlg>(),
         LayoutCrc(true, {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"mName", Type<String>(), true},
                          {"mVersion", Type<int32_t>(), false},
                          {"mDefFolderID", Type<DlgObjID>(), true},
                          {"mLangDB", Type<LanguageDB>(), true},
                          {"mProjectID", Type<uint32_t>(), false},
                          {"mResourceLocationID", Type<Symbol>(), false},
                          {"mChronology", Type<int32_t>(), false},
                          {"mFlags", Type<Flags>(), false},
                          {"mDependencies", Type<DependencyLoader<1>>(), true},
                          {"mProdReportProps", Type<PropertySet>(), true},
                          {"mJiraRecordManager", Type<JiraRecordManager>(), true},
                          {"mbHasToolOnlyData", Type<bool>(), false}})},
        {"DlgObjIDOwner", Type<DlgObjIDOwner>(), LayoutCrc(true, {{"mDlgObjID", Type<DlgObjID>(), true}})},
        {"DlgObjID", Type<DlgObjID>(), LayoutCrc(true, {{"mID", Type<Symbol>(), false}})},
        {"Symbol", Type<Symbol>(), hand_made_scene::kSymbolVersion},
        {"LanguageDB", Type<LanguageDB>(),
         LayoutCrc(true, {{"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                          {"Baseclass_UID::Generator", Type<UID::Generator>(), true},
                          {"mLanguageResources", Type<ResourceMap>(), true},
                          {"mRegistry", Type<LocalizationRegistry>(), true},
                          {"mFlags", Type<Flags>(), false},
                          {"mProjectID", Type<uint32_t>(), false},
                          {"mExpandedIDRanges", Type<DCArray<ProjectDatabaseIDPair>>(), true}})},
        {"UID::Owner", Type<UID::Owner>(), LayoutCrc(true, {{"miUniqueID", Type<int32_t>(), false}})},
        {"UID::Generator", Type<UID::Generator>(),
         LayoutCrc(true, {{"miNextUniqueID", Type<int32_t>(), false}})},
        {"LocalizationRegistry", Type<LocalizationRegistry>(),
         LayoutCrc(true, {{"mFlagIndexMap", Type<decltype(LocalizationRegistry::mFlagIndexMap)>(), true},
                          {"mFlagIndexMapReverse",
                           Type<decltype(LocalizationRegistry::mFlagIndexMapReverse)>(), true},
                          {"mToolProps", Type<ToolProps>(), false}})},
        {"Flags", Type<Flags>(), hand_made_scene::kFlagsVersion},
        {"PropertySet", Type<PropertySet>(), hand_made_scene::kPropertySetVersion},
    };
}

// The further classes of a dialog with a folder, its folder child and one Exit node, in the
// order a write first meets them after those of the empty dialog.
inline std::vector<ClassLayout> ChainDialogClasses() {
    std::vector<ClassLayout> classes = EmptyDialogClasses();
    const std::vector<ClassLayout> more = {
        {"DlgFolder", Type<DlgFolder>(),
         LayoutCrc(true, {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"Baseclass_DlgObjectPropsOwner", Type<DlgObjectPropsOwner>(), true},
                          {"Baseclass_DlgChildSet", Type<DlgChildSet>(), true},
                          {"mName", Type<Symbol>(), false},
                          {"mProdReportProps", Type<PropertySet>(), true}})},
        {"DlgObjectPropsOwner", Type<DlgObjectPropsOwner>(),
         LayoutCrc(true, {{"mDlgObjectProps", Type<DlgObjectProps>(), true}})},
        {"DlgObjectProps", Type<DlgObjectProps>(), LayoutCrc(true, {{"mFlags", Type<Flags>(), false}})},
        {"DlgFolderChild", Type<DlgFolderChild>(),
         LayoutCrc(true, {{"Baseclass_DlgChild", Type<DlgChild>(), true}})},
        {"DlgChild", Type<DlgChild>(),
         LayoutCrc(true,
                   {{"Baseclass_DlgChainHead", Type<DlgChainHead>(), true},
                    {"mName", Type<Symbol>(), false},
                    {"Baseclass_DlgVisibilityConditionsOwner", Type<DlgVisibilityConditionsOwner>(), true},
                    {"Baseclass_DlgObjectPropsOwner", Type<DlgObjectPropsOwner>(), true},
                    {"mParent", Type<DlgNodeLink>(), true}})},
        {"DlgChainHead", Type<DlgChainHead>(),
         LayoutCrc(true, {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"mLink", Type<DlgNodeLink>(), true}})},
        {"DlgNodeLink", Type<DlgNodeLink>(),
         LayoutCrc(true, {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"mRequiredCCType", Type<int32_t>(), false}})},
        {"DlgVisibilityConditionsOwner", Type<DlgVisibilityConditionsOwner>(),
         LayoutCrc(true, {{"mVisCond", Type<DlgVisibilityConditions>(), true}})},
        {"DlgVisibilityConditions", Type<DlgVisibilityConditions>(),
         LayoutCrc(true, {{"mbDiesOff", Type<bool>(), false},
                          {"mFlags", Type<Flags>(), false},
                          {"mDownstreamVisCond", Type<DlgDownstreamVisibilityConditions>(), true},
                          {"mScriptVisCond", Type<String>(), true}})},
        {"DlgDownstreamVisibilityConditions", Type<DlgDownstreamVisibilityConditions>(),
         LayoutCrc(true,
                   {{"mNodeTypeFlags", Type<Flags>(), false}, {"mMaxNumNodeEvals", Type<int32_t>(), false}})},
        {"DlgNodeExit", Type<DlgNodeExit>(), LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true}})},
        {"DlgNode", Type<DlgNode>(),
         LayoutCrc(true,
                   {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                    {"Baseclass_DlgVisibilityConditionsOwner", Type<DlgVisibilityConditionsOwner>(), true},
                    {"Baseclass_DlgObjectPropsOwner", Type<DlgObjectPropsOwner>(), true},
                    {"mPrev", Type<DlgNodeLink>(), true},
                    {"mNext", Type<DlgNodeLink>(), true},
                    {"mName", Type<Symbol>(), false},
                    {"mFlags", Type<Flags>(), false},
                    {"mChainContextTypeID", Type<int32_t>(), false}})},
    };
    classes.insert(classes.end(), more.begin(), more.end());
    return classes;
}

// The further classes of the larger dialog, in the order a write first meets them after those
// of the chain dialog up to and including DlgDownstreamVisibilityConditions (the folder and its
// child come first; the nodes follow in order: Start, Choices with its three sets, a choice
// with an input condition, a choice with a time condition, a pre-choice; Wait; Exit).
inline std::vector<ClassLayout> BigDialogClasses() {
    std::vector<ClassLayout> classes = ChainDialogClasses();
    // Exit and DlgNode are met only after the first nodes here: take them off and put them in
    // their place below.
    classes.resize(classes.size() - 2);
    const std::vector<ClassLayout> chain = ChainDialogClasses();
    const ClassLayout exit = chain[chain.size() - 2];
    const ClassLayout node = chain[chain.size() - 1];
    const uint32_t childOnly = LayoutCrc(true, {{"Baseclass_DlgChild", Type<DlgChild>(), true}});
    const uint32_t setOnly = LayoutCrc(true, {{"Baseclass_DlgChildSet", Type<DlgChildSet>(), true}});
    const std::vector<ClassLayout> more = {
        {"DlgNodeStart", Type<DlgNodeStart>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mProdReportProps", Type<PropertySet>(), true}})},
        node,
        {"DlgNodeChoices", Type<DlgNodeChoices>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mChoices", Type<DlgChildSetChoice>(), true},
                          {"mPreChoice", Type<DlgChildSetChoicesChildPre>(), true},
                          {"mPostChoice", Type<DlgChildSetChoicesChildPost>(), true}})},
        {"DlgChildSetChoice", Type<DlgChildSetChoice>(), setOnly},
        {"DlgChoice", Type<DlgChoice>(),
         LayoutCrc(true, {{"Baseclass_DlgChild", Type<DlgChild>(), true},
                          {"Baseclass_DlgConditionSet", Type<DlgConditionSet>(), true}})},
        {"DlgConditionInput", Type<DlgConditionInput>(),
         LayoutCrc(true, {{"Baseclass_DlgCondition", Type<DlgCondition>(), true}})},
        {"DlgCondition", Type<DlgCondition>(),
         LayoutCrc(true, {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true}})},
        {"DlgConditionTime", Type<DlgConditionTime>(),
         LayoutCrc(true, {{"Baseclass_DlgCondition", Type<DlgCondition>(), true},
                          {"mDurationClass", Type<int32_t>(), false},
                          {"mSeconds", Type<float>(), false}})},
        {"DlgChildSetChoicesChildPre", Type<DlgChildSetChoicesChildPre>(), setOnly},
        {"DlgChoicesChildPre", Type<DlgChoicesChildPre>(), childOnly},
        {"DlgChildSetChoicesChildPost", Type<DlgChildSetChoicesChildPost>(), setOnly},
        {"DlgNodeWait", Type<DlgNodeWait>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"Baseclass_DlgConditionSet", Type<DlgConditionSet>(), true}})},
        exit,
    };
    classes.insert(classes.end(), more.begin(), more.end());
    return classes;
}

// The further classes of the dialog of more kinds (KindsFoldersAndNodes below), in the order a
// write first meets them after those of the chain dialog up to DlgDownstreamVisibilityConditions.
inline std::vector<ClassLayout> KindsDialogClasses() {
    std::vector<ClassLayout> classes = ChainDialogClasses();
    const std::vector<ClassLayout> chain = ChainDialogClasses();
    const ClassLayout node = chain[chain.size() - 1];
    classes.resize(classes.size() - 2);
    const uint32_t setOnly = LayoutCrc(true, {{"Baseclass_DlgChildSet", Type<DlgChildSet>(), true}});
    using Criteria = DlgNodeCriteria;
    using Group = LogicGroup;
    const std::vector<ClassLayout> more = {
        {"DlgNodeStart", Type<DlgNodeStart>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mProdReportProps", Type<PropertySet>(), true}})},
        node,
        {"DlgNodeText", Type<DlgNodeText>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mLangResProxy", Type<LanguageResProxy>(), true}})},
        {"LanguageResProxy", Type<LanguageResProxy>(), LayoutCrc(true, {{"mID", Type<uint32_t>(), false}})},
        {"DlgNodeLogic", Type<DlgNodeLogic>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true}, {"mRule", Type<Rule>(), true}})},
        {"Rule", Type<Rule>(),
         LayoutCrc(true, {{"mName", Type<String>(), true},
                          {"mRuntimePropName", Type<String>(), true},
                          {"mFlags", Type<Flags>(), false},
                          {"mConditions", Type<Group>(), true},
                          {"mActions", Type<Group>(), true},
                          {"mElse", Type<Group>(), true},
                          {"mAgentCategory", Type<String>(), true}})},
        {"LogicGroup", Type<Group>(),
         LayoutCrc(true, {{"mOperator", Type<int32_t>(), false},
                          {"mItems", Type<decltype(Group::mItems)>(), true},
                          {"mLogicGroups", Type<decltype(Group::mLogicGroups)>(), true},
                          {"mGroupOperator", Type<int32_t>(), false},
                          {"mType", Type<int32_t>(), false},
                          {"mName", Type<String>(), true}})},
        {"DlgNodeSequence", Type<DlgNodeSequence>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mElements", Type<DlgNodeSequence::DlgChildSetElement>(), true},
                          {"mPlaybackMode", Type<int32_t>(), false},
                          {"mLifetimeMode", Type<int32_t>(), false},
                          {"mElemUseCriteria", Type<Criteria>(), true}})},
        {"DlgNodeSequence::DlgChildSetElement", Type<DlgNodeSequence::DlgChildSetElement>(), setOnly},
        {"DlgNodeSequence::Element", Type<DlgNodeSequence::Element>(),
         LayoutCrc(true, {{"Baseclass_DlgChild", Type<DlgChild>(), true},
                          {"mRepeat", Type<int32_t>(), false},
                          {"mPlayPosition", Type<int32_t>(), false}})},
        {"DlgNodeCriteria", Type<Criteria>(),
         LayoutCrc(true, {{"mTestType", Type<decltype(Criteria::mTestType)>(), true},
                          {"mFlagsThreshold", Type<decltype(Criteria::mFlagsThreshold)>(), true},
                          {"mCriteriaThreshold", Type<decltype(Criteria::mCriteriaThreshold)>(), true},
                          {"mDefaultResult", Type<decltype(Criteria::mDefaultResult)>(), true},
                          {"mClassFlags", Type<Flags>(), false},
                          {"mClassIDs", Type<decltype(Criteria::mClassIDs)>(), true}})},
        {"DlgNodeCriteria::EnumTestT", Type<decltype(Criteria::mTestType)>(),
         LayoutCrc(true, {{"mVal", Type<int32_t>(), false}})},
        {"DlgNodeCriteria::EnumThresholdT", Type<decltype(Criteria::mFlagsThreshold)>(),
         LayoutCrc(true, {{"mVal", Type<int32_t>(), false}})},
        {"DlgNodeCriteria::EnumDefaultResultT", Type<decltype(Criteria::mDefaultResult)>(),
         LayoutCrc(true, {{"mVal", Type<int32_t>(), false}})},
        {"DlgNodeStats", Type<DlgNodeStats>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mStatsType", Type<int32_t>(), false},
                          {"mCohorts", Type<DlgNodeStats::DlgChildSetCohort>(), true},
                          {"mhImage", Type<Handle<K4Texture>>(), true},
                          {"mDisplayText", Type<LanguageResProxy>(), true}})},
        {"DlgNodeStats::DlgChildSetCohort", Type<DlgNodeStats::DlgChildSetCohort>(), setOnly},
        {"DlgNodeStats::Cohort", Type<DlgNodeStats::Cohort>(),
         LayoutCrc(true, {{"Baseclass_DlgChild", Type<DlgChild>(), true},
                          {"mhImage", Type<Handle<K4Texture>>(), true},
                          {"mDisplayText1", Type<LanguageResProxy>(), true},
                          {"mDisplayText2", Type<LanguageResProxy>(), true},
                          {"mLayout", Type<String>(), true},
                          {"mSummaryDisplayText", Type<LanguageResProxy>(), true}})},
        {"DlgNodeJump", Type<DlgNodeJump>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mJumpToLink", Type<DlgNodeLink>(), true},
                          {"mJumpToName", Type<Symbol>(), false},
                          {"mJumpTargetClass", Type<int32_t>(), false},
                          {"mJumpBehavior", Type<int32_t>(), false},
                          {"mChoiceTransparency", Type<int32_t>(), false},
                          {"mVisibilityBehavior", Type<int32_t>(), false},
                          {"mhJumpToDlg", Type<Handle<Dlg>>(), true}})},
    };
    classes.insert(classes.end(), more.begin(), more.end());
    return classes;
}

// The further classes of the exchange dialog (ExchangeFoldersAndNodes below), in the order a
// write first meets them after those of the chain dialog up to DlgDownstreamVisibilityConditions.
inline std::vector<ClassLayout> ExchangeDialogClasses() {
    std::vector<ClassLayout> classes = ChainDialogClasses();
    const std::vector<ClassLayout> chain = ChainDialogClasses();
    const ClassLayout node = chain[chain.size() - 1];
    classes.resize(classes.size() - 2);
    const std::vector<ClassLayout> kinds = KindsDialogClasses();
    auto kind = [&kinds](const char* what) {
        for (const ClassLayout& layout : kinds) {
            if (std::strcmp(layout.mWhat, what) == 0) {
                return layout;
            }
        }
        return ClassLayout{what, nullptr, 0};
    };
    using Item = LogicGroup::LogicItem;
    const std::vector<ClassLayout> more = {
        kind("DlgNodeStart"),
        node,
        {"DlgNodeExchange", Type<DlgNodeExchange>(),
         LayoutCrc(true, {{"mPriority", Type<float>(), false},
                          {"mhChore", Type<Handle<Chore>>(), true},
                          {"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mEntries", Type<DCArray<DlgNodeExchange::Entry>>(), true}})},
        {"DlgNodeExchange::Entry", Type<DlgNodeExchange::Entry>(),
         LayoutCrc(true, {{"mID", Type<int32_t>(), false}, {"mType", Type<int32_t>(), false}})},
        {"NoteCollection", Type<NoteCollection>(),
         LayoutCrc(true, {{"Baseclass_UID::Generator", Type<UID::Generator>(), true}})},
        {"Note", Type<Note>(),
         LayoutCrc(true, {{"Baseclass_UID::Generator", Type<UID::Generator>(), true},
                          {"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                          {"mName", Type<String>(), true}})},
        {"Note::Entry", Type<Note::Entry>(),
         LayoutCrc(true, {{"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                          {"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"mAuthor", Type<String>(), true},
                          {"mStamp", Type<DateStamp>(), true},
                          {"mCategory", Type<String>(), true},
                          {"mText", Type<String>(), true}})},
        {"DateStamp", Type<DateStamp>(),
         LayoutCrc(true, {{"mSec", Type<uint8_t>(), false},
                          {"mMin", Type<uint8_t>(), false},
                          {"mHour", Type<uint8_t>(), false},
                          {"mMday", Type<uint8_t>(), false},
                          {"mMon", Type<uint8_t>(), false},
                          {"mYear", Type<uint8_t>(), false},
                          {"mWday", Type<uint8_t>(), false},
                          {"mYday", Type<uint16_t>(), false},
                          {"mIsdst", Type<uint8_t>(), false}})},
        {"DlgLineCollection", Type<DlgLineCollection>(),
         LayoutCrc(true, {{"Baseclass_UID::Generator", Type<UID::Generator>(), true},
                          {"mLines", Type<decltype(DlgLineCollection::mLines)>(), true}})},
        {"DlgLine", Type<DlgLine>(),
         LayoutCrc(true, {{"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                          {"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"mLangResProxy", Type<LanguageResProxy>(), true}})},
        kind("LanguageResProxy"),
        {"DlgNodeConditional", Type<DlgNodeConditional>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mCases", Type<DlgChildSetConditionalCase>(), true}})},
        {"DlgChildSetConditionalCase", Type<DlgChildSetConditionalCase>(),
         LayoutCrc(true, {{"Baseclass_DlgChildSet", Type<DlgChildSet>(), true}})},
        {"DlgConditionalCase", Type<DlgConditionalCase>(),
         LayoutCrc(true, {{"Baseclass_DlgChild", Type<DlgChild>(), true}})},
        kind("Rule"),
        kind("LogicGroup"),
        {"LogicGroup::LogicItem", Type<Item>(),
         LayoutCrc(true, {{"Baseclass_PropertySet", Type<PropertySet>(), true},
                          {"mName", Type<String>(), true},
                          {"mKeyNegateList", Type<decltype(Item::mKeyNegateList)>(), true},
                          {"mKeyComparisonList", Type<decltype(Item::mKeyComparisonList)>(), true},
                          {"mKeyActionList", Type<decltype(Item::mKeyActionList)>(), true},
                          {"mReferenceKeyList", Type<decltype(Item::mReferenceKeyList)>(), true}})},
    };
    classes.insert(classes.end(), more.begin(), more.end());
    return classes;
}

// The classes of a "lang" record of a dialog's language database, in the order a write first
// meets them.
inline std::vector<ClassLayout> LanguageRecordClasses() {
    using Status = RecordingUtils::EnumRecordingStatus;
    return {
        {"LanguageRes", Type<LanguageRes>(),
         LayoutCrc(true, {{"mResName", Type<Symbol>(), false},
                          {"mID", Type<uint32_t>(), false},
                          {"mIDAlias", Type<uint32_t>(), false},
                          {"mhAnimation", Type<Handle<Animation>>(), true},
                          {"mhVoiceData", Type<Handle<SoundData>>(), true},
                          {"mLocalData", Type<DCArray<LanguageResLocal>>(), true},
                          {"mLengthOverride", Type<float>(), false},
                          {"mResolvedLocalData", Type<LanguageResLocal>(), true},
                          {"mRecordingStatus", Type<Status>(), true},
                          {"mFlags", Type<Flags>(), false}})},
        {"LanguageResLocal", Type<LanguageResLocal>(),
         LayoutCrc(true, {{"mPrefix", Type<String>(), true},
                          {"mText", Type<String>(), true},
                          {"mLocalInfo", Type<LocalizeInfo>(), true}})},
        {"LocalizeInfo", Type<LocalizeInfo>(), LayoutCrc(true, {{"mFlags", Type<Flags>(), false}})},
        {"Flags", Type<Flags>(), hand_made_scene::kFlagsVersion},
        {"RecordingUtils::EnumRecordingStatus", Type<Status>(),
         LayoutCrc(true, {{"mVal", Type<int32_t>(), false}})},
    };
}

// The classes of the proof dialog (ProofFoldersAndNodes below): those of the chain dialog up to
// DlgDownstreamVisibilityConditions with the language records' classes after the language
// database's (its records come before its registry, and a record's local meets Flags first),
// then the node kinds in the order the nodes are written.
inline std::vector<ClassLayout> ProofDialogClasses() {
    std::vector<ClassLayout> classes = ChainDialogClasses();
    const ClassLayout node = classes.back();
    classes.resize(classes.size() - 2);
    const std::vector<ClassLayout> records = LanguageRecordClasses();
    // Flags is met first inside a record.
    for (size_t index = 0; index < classes.size(); ++index) {
        if (std::strcmp(classes[index].mWhat, "Flags") == 0) {
            classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(index));
            break;
        }
    }
    size_t generator = 0;
    while (std::strcmp(classes[generator].mWhat, "UID::Generator") != 0) {
        ++generator;
    }
    classes.insert(classes.begin() + static_cast<std::ptrdiff_t>(generator) + 1, records.begin(),
                   records.end());
    const std::vector<ClassLayout> exchange = ExchangeDialogClasses();
    const std::vector<ClassLayout> big = BigDialogClasses();
    auto from = [](const std::vector<ClassLayout>& list, const char* what) {
        for (const ClassLayout& layout : list) {
            if (std::strcmp(layout.mWhat, what) == 0) {
                return layout;
            }
        }
        return ClassLayout{what, nullptr, 0};
    };
    const std::vector<ClassLayout> more = {
        from(exchange, "DlgNodeStart"),
        node,
        from(exchange, "DlgNodeExchange"),
        from(exchange, "DlgNodeExchange::Entry"),
        from(exchange, "DlgLineCollection"),
        from(exchange, "DlgLine"),
        from(exchange, "LanguageResProxy"),
        from(big, "DlgNodeChoices"),
        from(big, "DlgChildSetChoice"),
        from(big, "DlgChoice"),
        from(big, "DlgConditionInput"),
        from(big, "DlgCondition"),
        from(big, "DlgChildSetChoicesChildPre"),
        from(big, "DlgChoicesChildPre"),
        from(big, "DlgChildSetChoicesChildPost"),
        from(big, "DlgNodeWait"),
        {"DlgNodeScript", Type<DlgNodeScript>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mScriptText", Type<String>(), true},
                          {"mbBlocking", Type<bool>(), false},
                          {"mbExecuteOnInstanceRetire", Type<bool>(), false}})},
    };
    classes.insert(classes.end(), more.begin(), more.end());
    return classes;
}

// The classes of the dialog of the remaining kinds (PlayersFoldersAndNodes below): those of the
// chain dialog up to DlgDownstreamVisibilityConditions, then the node kinds in the order the
// nodes are written (the Parallel's criteria and their enumerations from the dialog of more
// kinds).
inline std::vector<ClassLayout> PlayersDialogClasses() {
    std::vector<ClassLayout> classes = ChainDialogClasses();
    const ClassLayout node = classes.back();
    classes.resize(classes.size() - 2);
    const std::vector<ClassLayout> kinds = KindsDialogClasses();
    auto kind = [&kinds](const char* what) {
        for (const ClassLayout& layout : kinds) {
            if (std::strcmp(layout.mWhat, what) == 0) {
                return layout;
            }
        }
        return ClassLayout{what, nullptr, 0};
    };
    using Parallel = DlgNodeParallel;
    const std::vector<ClassLayout> more = {
        kind("DlgNodeStart"),
        node,
        {"DlgNodeChore", Type<DlgNodeChore>(),
         LayoutCrc(true, {{"mChore", Type<Handle<Chore>>(), true},
                          {"mPriority", Type<int32_t>(), false},
                          {"mLooping", Type<bool>(), false},
                          {"Baseclass_DlgNode", Type<DlgNode>(), true}})},
        {"DlgNodeParallel", Type<Parallel>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mPElements", Type<Parallel::DlgChildSetElement>(), true},
                          {"mElemUseCriteria", Type<DlgNodeCriteria>(), true}})},
        {"DlgNodeParallel::DlgChildSetElement", Type<Parallel::DlgChildSetElement>(),
         LayoutCrc(true, {{"Baseclass_DlgChildSet", Type<DlgChildSet>(), true}})},
        {"DlgNodeParallel::PElement", Type<Parallel::PElement>(),
         LayoutCrc(true, {{"Baseclass_DlgChild", Type<DlgChild>(), true}})},
        kind("DlgNodeCriteria"),
        kind("DlgNodeCriteria::EnumTestT"),
        kind("DlgNodeCriteria::EnumThresholdT"),
        kind("DlgNodeCriteria::EnumDefaultResultT"),
        {"DlgNodeIdle", Type<DlgNodeIdle>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mhIdle", Type<Handle<Chore>>(), true},
                          {"mOverrideOptionTime", Type<int32_t>(), false},
                          {"mOverrideOptionStyle", Type<int32_t>(), false},
                          {"mTransitionTimeOverride", Type<float>(), false},
                          {"mTransitionStyleOverride", Type<int32_t>(), false},
                          {"mIdleSlot", Type<int32_t>(), false}})},
        {"DlgNodeCancelChoices", Type<DlgNodeCancelChoices>(),
         LayoutCrc(true,
                   {{"Baseclass_DlgNode", Type<DlgNode>(), true}, {"mCancelGroup", Type<int32_t>(), false}})},
        {"DlgNodeNotes", Type<DlgNodeNotes>(),
         LayoutCrc(true,
                   {{"Baseclass_DlgNode", Type<DlgNode>(), true}, {"mNoteText", Type<String>(), true}})},
        {"DlgNodeStoryBoard", Type<DlgNodeStoryBoard>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true},
                          {"mStoryBoardImage", Type<Symbol>(), false}})},
        {"DlgNodeMarker", Type<DlgNodeMarker>(),
         LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true}})},
    };
    classes.insert(classes.end(), more.begin(), more.end());
    return classes;
}

using DlgFileBytes = hand_made_stream::StreamBytes;

// An empty property set: version 2, no flags, a block of no parents and no classes.
inline void EmptyPropertySet(DlgFileBytes& out) {
    out.U32(2);
    out.U32(0);
    const size_t keys = out.Begin();
    out.U32(0);
    out.U32(0);
    out.End(keys);
}

// An id: a block around the Symbol (a DlgObjID member).
inline void IdBlock(DlgFileBytes& out, uint64_t id) {
    const size_t block = out.Begin();
    out.U64(id);
    out.End(block);
}

// A DlgObjIDOwner part holding id.
inline void OwnerBlock(DlgFileBytes& out, uint64_t id) {
    const size_t block = out.Begin();
    IdBlock(out, id);
    out.End(block);
}

// A DlgNodeLink to id requiring chain-context type.
inline void LinkBlock(DlgFileBytes& out, uint64_t id, uint32_t type) {
    const size_t block = out.Begin();
    OwnerBlock(out, id);
    out.U32(type);
    out.End(block);
}

// A LanguageResProxy member: a block around its id.
inline void ProxyBlock(DlgFileBytes& out, uint32_t id) {
    const size_t block = out.Begin();
    out.U32(id);
    out.End(block);
}

// A handle member: a block around the resource name's Symbol. Writes one Symbol.
inline void HandleBlock(DlgFileBytes& out, uint64_t name) {
    const size_t block = out.Begin();
    out.U64(name);
    out.End(block);
}

// A String member: a block around the text.
inline void StringBlock(DlgFileBytes& out, const char* text) {
    const size_t block = out.Begin();
    out.Text(text);
    out.End(block);
}

// An empty logic group of the given type (a LogicGroup member, blocked).
inline void EmptyGroupBlock(DlgFileBytes& out, uint32_t type) {
    const size_t group = out.Begin();
    out.U32(1);                       // mOperator
    const size_t items = out.Begin(); // mItems: none
    out.U32(0);
    out.End(items);
    const size_t groups = out.Begin(); // mLogicGroups: none
    out.U32(0);
    out.End(groups);
    out.U32(1);    // mGroupOperator
    out.U32(type); // mType
    StringBlock(out, "");
    out.End(group);
}

// A rule's members, not blocked themselves: no name, no runtime set, flags 0x40, conditions
// holding one "Game Logic" item whose int32 key "Met" must equal (comparison code 1) the value
// 1, no actions. Writes two Symbols (the key and its comparison's key).
inline void MetRuleMembers(DlgFileBytes& out) {
    StringBlock(out, "");       // mName
    StringBlock(out, "");       // mRuntimePropName
    out.U32(0x40);              // mFlags
    size_t group = out.Begin(); // mConditions
    out.U32(1);                 //   mOperator
    size_t block = out.Begin(); //   mItems: one
    out.U32(1);
    out.Text("Game Logic");          //     its key
    size_t item = out.Begin();       //     Baseclass_PropertySet
    out.U32(2);                      //       mPropVersion 2
    out.U32(0);                      //       mPropertyFlags 0
    size_t keys = out.Begin();       //       parents and keys
    out.U32(0);                      //         no parents
    out.U32(1);                      //         one class
    out.U64(Type<int32_t>()->mHash); //         int32
    out.U32(1);                      //         one key
    out.U64(Symbol("Met").GetCRC()); //         "Met"
    out.U32(1);                      //         1
    out.End(keys);
    out.End(item);
    StringBlock(out, "Game Logic"); //     mName
    item = out.Begin();             //     mKeyNegateList: none
    out.U32(0);
    out.End(item);
    item = out.Begin(); //     mKeyComparisonList: "Met" 1
    out.U32(1);
    out.U64(Symbol("Met").GetCRC());
    out.U32(1);
    out.End(item);
    item = out.Begin(); //     mKeyActionList: none
    out.U32(0);
    out.End(item);
    item = out.Begin(); //     mReferenceKeyList: none
    out.U32(0);
    out.End(item);
    out.End(block);
    block = out.Begin(); //   mLogicGroups: none
    out.U32(0);
    out.End(block);
    out.U32(1);           //   mGroupOperator
    out.U32(1);           //   mType
    StringBlock(out, ""); //   mName
    out.End(group);
    EmptyGroupBlock(out, 2); // mActions
    EmptyGroupBlock(out, 3); // mElse
    StringBlock(out, "");    // mAgentCategory
}

// Default visibility conditions (a DlgVisibilityConditionsOwner part).
inline void VisibilityBlock(DlgFileBytes& out, bool withRule = false) {
    const size_t owner = out.Begin();
    const size_t conditions = out.Begin(); // mVisCond
    out.Bool(false);                       //   mbDiesOff
    out.U32(withRule ? 1 : 0);             //   mFlags: whether a rule follows the members
    const size_t downstream = out.Begin(); //   mDownstreamVisCond
    out.U32(0);                            //     mNodeTypeFlags
    out.U32(static_cast<uint32_t>(-999));  //     mMaxNumNodeEvals: unlimited
    out.End(downstream);
    const size_t script = out.Begin(); //   mScriptVisCond: empty
    out.U32(0);
    out.End(script);
    if (withRule) {
        MetRuleMembers(out); //   the rule, by its own serializer
    }
    out.End(conditions);
    out.End(owner);
}

// A DlgObjectPropsOwner part without property sets.
inline void NoPropsBlock(DlgFileBytes& out) {
    const size_t owner = out.Begin();
    const size_t props = out.Begin(); // mDlgObjectProps
    out.U32(0);                       //   mFlags: no sets
    out.End(props);
    out.End(owner);
}

constexpr uint64_t kNullId = 0x988D0903F713877BULL;

// A DlgChild part (the Baseclass_DlgChild block of a child): id, the chain it heads, name,
// default visibility, no props, the owner it hangs in. Writes four Symbols.
// With visibleByRule the child's visibility conditions hold the rule of MetRuleMembers.
inline void ChildBlock(DlgFileBytes& out, uint64_t id, uint64_t link, const char* name, uint64_t parent,
                       bool visibleByRule = false) {
    const size_t child = out.Begin();
    const size_t head = out.Begin(); // Baseclass_DlgChainHead
    OwnerBlock(out, id);             //   the child's id
    LinkBlock(out, link, 1);         //   mLink: the chain's first node, or none
    out.End(head);
    out.U64(Symbol(name).GetCRC());      // mName
    VisibilityBlock(out, visibleByRule); // Baseclass_DlgVisibilityConditionsOwner
    NoPropsBlock(out);                   // Baseclass_DlgObjectPropsOwner
    LinkBlock(out, parent, 1);           // mParent: the owning node or folder
    out.End(child);
}

// A DlgNode part (the Baseclass_DlgNode block of a node) with no props and default visibility.
// Writes four Symbols.
inline void NodeBlock(DlgFileBytes& out, uint64_t id, uint64_t prev, uint64_t next, const char* name,
                      uint32_t flags) {
    const size_t node = out.Begin();
    OwnerBlock(out, id);            // the node's id
    VisibilityBlock(out);           // Baseclass_DlgVisibilityConditionsOwner
    NoPropsBlock(out);              // Baseclass_DlgObjectPropsOwner
    LinkBlock(out, prev, 2);        // mPrev
    LinkBlock(out, next, 2);        // mNext
    out.U64(Symbol(name).GetCRC()); // mName
    out.U32(flags);                 // mFlags
    out.U32(2);                     // mChainContextTypeID: action
    out.End(node);
}

// The Baseclass_DlgCondition block of a condition with id. Writes one Symbol.
inline void ConditionBlock(DlgFileBytes& out, uint64_t id) {
    const size_t condition = out.Begin();
    OwnerBlock(out, id); // Baseclass_DlgObjIDOwner
    out.End(condition);
}

// A child set of the given children, each as its class then the child: the
// Baseclass_DlgChildSet block of a set class. Writes one Symbol per child (its class).
template <typename WriteChild>
inline void ChildSetBlock(DlgFileBytes& out, uint32_t count, WriteChild writeChild) {
    const size_t outer = out.Begin(); // the set class's only member, Baseclass_DlgChildSet
    const size_t set = out.Begin();
    out.U32(count);
    for (uint32_t index = 0; index < count; ++index) {
        writeChild(index);
    }
    out.End(set);
    out.End(outer);
}

// The folders and nodes of the larger dialog, after the dialog's own members:
//   folder 0x10 "Main", user props {"Weight" (int32) 3}, folder child 0x11 "head" -> 0x20
//   Start 0x20 "start" -> Choices 0x21 "ask" -> Wait 0x22 "pause" (a 0.5 s time condition 0x42)
//   Choices: choice 0x30 "yes" (input condition 0x40) heading Exit 0x23 "bye"; choice 0x31
//   "later" (time condition 0x41: timed, 2.5 s) heading nothing; pre-choice 0x32 "before"; no
//   post-choices.
// Returns the number of Symbols written.
inline int BigFoldersAndNodes(DlgFileBytes& s1) {
    int symbols = 0;
    s1.U32(1);            // folder count 1
    OwnerBlock(s1, 0x10); // the folder: Baseclass_DlgObjIDOwner
    ++symbols;
    size_t block = s1.Begin();          //   Baseclass_DlgObjectPropsOwner
    size_t inner = s1.Begin();          //     mDlgObjectProps
    s1.U32(DlgObjectProps::kUserProps); //       mFlags: the user props exist
    s1.U32(2);                          //       the user props: mPropVersion 2
    s1.U32(0);                          //         mPropertyFlags 0
    size_t keys = s1.Begin();           //         parents and keys
    s1.U32(0);                          //           no parents
    s1.U32(1);                          //           one class
    s1.U64(Type<int32_t>()->mHash);     //           int32
    s1.U32(1);                          //           one key
    s1.U64(Symbol("Weight").GetCRC());  //           "Weight"
    s1.U32(3);                          //           3
    s1.End(keys);
    ++symbols;
    s1.End(inner);
    s1.End(block);
    block = s1.Begin();                    //   Baseclass_DlgChildSet
    s1.U32(1);                             //     one child
    s1.U64(Type<DlgFolderChild>()->mHash); //     its class
    ChildBlock(s1, 0x11, 0x20, "head", kNullId);
    symbols += 5;
    s1.End(block);
    s1.U64(Symbol("Main").GetCRC()); //   mName
    ++symbols;
    block = s1.Begin(); //   mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);

    s1.U32(4); // node count 4
    // Start.
    s1.U64(Type<DlgNodeStart>()->mHash);
    NodeBlock(s1, 0x20, 0x11, 0x21, "start", DlgNode::kFlag_ChainFirst);
    block = s1.Begin(); // mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    symbols += 5;
    // Choices.
    s1.U64(Type<DlgNodeChoices>()->mHash);
    NodeBlock(s1, 0x21, 0x20, 0x22, "ask", 0);
    symbols += 5;
    ChildSetBlock(s1, 2, [&](uint32_t index) { // mChoices
        s1.U64(Type<DlgChoice>()->mHash);
        if (index == 0) {
            ChildBlock(s1, 0x30, 0x23, "yes", 0x21);
        } else {
            ChildBlock(s1, 0x31, kNullId, "later", 0x21);
        }
        const size_t conditions = s1.Begin(); // Baseclass_DlgConditionSet
        s1.U32(1);                            //   one condition
        if (index == 0) {
            s1.U64(Type<DlgConditionInput>()->mHash);
            ConditionBlock(s1, 0x40);
        } else {
            s1.U64(Type<DlgConditionTime>()->mHash);
            ConditionBlock(s1, 0x41);
            s1.U32(DlgConditionTime::eTimed); // mDurationClass
            s1.Float(2.5f);                   // mSeconds
        }
        s1.End(conditions);
        symbols += 1 + 4 + 1 + 1;
    });
    ChildSetBlock(s1, 1, [&](uint32_t) { // mPreChoice
        s1.U64(Type<DlgChoicesChildPre>()->mHash);
        ChildBlock(s1, 0x32, kNullId, "before", 0x21);
        symbols += 5;
    });
    ChildSetBlock(s1, 0, [](uint32_t) {}); // mPostChoice
    // Wait.
    s1.U64(Type<DlgNodeWait>()->mHash);
    NodeBlock(s1, 0x22, 0x21, kNullId, "pause", 0);
    block = s1.Begin(); // Baseclass_DlgConditionSet
    s1.U32(1);
    s1.U64(Type<DlgConditionTime>()->mHash);
    ConditionBlock(s1, 0x42);
    s1.U32(DlgConditionTime::eTimed);
    s1.Float(0.5f);
    s1.End(block);
    symbols += 5 + 2;
    // Exit, the chain of the first choice.
    s1.U64(Type<DlgNodeExit>()->mHash);
    NodeBlock(s1, 0x23, 0x30, kNullId, "bye", DlgNode::kFlag_ChainFirst);
    symbols += 5;
    return symbols;
}

// The folders and nodes of the dialog of more kinds, after the dialog's own members:
//   folder 0x10 "Main" without props, folder child 0x11 "head" -> 0x20
//   Start 0x20 "start" -> Text 0x21 "text" (text id 7) -> Logic 0x22 "logic" (an empty rule
//   "gate", flags 0x40) -> Sequence 0x23 "seq" (shuffled, looping; one element 0x50 "elem",
//   repeat twice, played first, heading nothing; criteria forbidding class id 5) -> Stats 0x24
//   "stats" (relationships, image "stats.d3dtx", text 8; one cohort 0x51 "cohort" with image
//   "cohort.d3dtx", texts 9, 10, layout "wide", summary 11) -> Jump 0x25 "jump" (to the node
//   named "text", jump-execute-and-return, transparency 1, obeying visibility, no dialog).
// With looping, the Jump's next node is the Start node, so the chain has no end.
// Returns the number of Symbols written.
inline int KindsFoldersAndNodes(DlgFileBytes& s1, bool looping) {
    int symbols = 0;
    s1.U32(1);                             // folder count 1
    OwnerBlock(s1, 0x10);                  // the folder: Baseclass_DlgObjIDOwner
    NoPropsBlock(s1);                      //   Baseclass_DlgObjectPropsOwner
    size_t block = s1.Begin();             //   Baseclass_DlgChildSet
    s1.U32(1);                             //     one child
    s1.U64(Type<DlgFolderChild>()->mHash); //     its class
    ChildBlock(s1, 0x11, 0x20, "head", kNullId);
    s1.End(block);
    s1.U64(Symbol("Main").GetCRC()); //   mName
    block = s1.Begin();              //   mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    symbols += 1 + 5 + 1;

    s1.U32(6); // node count 6
    // Start.
    s1.U64(Type<DlgNodeStart>()->mHash);
    NodeBlock(s1, 0x20, 0x11, 0x21, "start", DlgNode::kFlag_ChainFirst);
    block = s1.Begin(); // mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    symbols += 5;
    // Text.
    s1.U64(Type<DlgNodeText>()->mHash);
    NodeBlock(s1, 0x21, 0x20, 0x22, "text", 0);
    ProxyBlock(s1, 7); // mLangResProxy
    symbols += 5;
    // Logic.
    s1.U64(Type<DlgNodeLogic>()->mHash);
    NodeBlock(s1, 0x22, 0x21, 0x23, "logic", 0);
    block = s1.Begin();      // mRule
    StringBlock(s1, "gate"); //   mName
    StringBlock(s1, "");     //   mRuntimePropName
    s1.U32(0x40);            //   mFlags
    EmptyGroupBlock(s1, 1);  //   mConditions
    EmptyGroupBlock(s1, 2);  //   mActions
    EmptyGroupBlock(s1, 3);  //   mElse
    StringBlock(s1, "");     //   mAgentCategory
    s1.End(block);
    symbols += 5;
    // Sequence.
    s1.U64(Type<DlgNodeSequence>()->mHash);
    NodeBlock(s1, 0x23, 0x22, 0x24, "seq", 0);
    ChildSetBlock(s1, 1, [&](uint32_t) { // mElements
        s1.U64(Type<DlgNodeSequence::Element>()->mHash);
        ChildBlock(s1, 0x50, kNullId, "elem", 0x23);
        s1.U32(DlgNodeSequence::Element::eTwo);   // mRepeat
        s1.U32(DlgNodeSequence::Element::eFirst); // mPlayPosition
        symbols += 5;
    });
    s1.U32(DlgNodeSequence::eShuffle);        // mPlaybackMode
    s1.U32(DlgNodeSequence::eLooping);        // mLifetimeMode
    block = s1.Begin();                       // mElemUseCriteria
    for (uint32_t value : {2u, 2u, 1u, 3u}) { // test, flags and criteria thresholds, default
        const size_t wrapper = s1.Begin();
        s1.U32(value); // mVal
        s1.End(wrapper);
    }
    s1.U32(0x4);               //   mClassFlags
    size_t inner = s1.Begin(); //   mClassIDs: {5}
    s1.U32(1);
    s1.U32(5);
    s1.End(inner);
    s1.End(block);
    symbols += 5;
    // Stats.
    s1.U64(Type<DlgNodeStats>()->mHash);
    NodeBlock(s1, 0x24, 0x23, 0x25, "stats", 0);
    s1.U32(DlgNodeStats::kRelationships); // mStatsType
    ChildSetBlock(s1, 1, [&](uint32_t) {  // mCohorts
        s1.U64(Type<DlgNodeStats::Cohort>()->mHash);
        ChildBlock(s1, 0x51, kNullId, "cohort", 0x24);
        HandleBlock(s1, Symbol("cohort.d3dtx").GetCRC()); // mhImage
        ProxyBlock(s1, 9);                                // mDisplayText1
        ProxyBlock(s1, 10);                               // mDisplayText2
        StringBlock(s1, "wide");                          // mLayout
        ProxyBlock(s1, 11);                               // mSummaryDisplayText
        symbols += 5 + 1;
    });
    HandleBlock(s1, Symbol("stats.d3dtx").GetCRC()); // mhImage
    ProxyBlock(s1, 8);                               // mDisplayText
    symbols += 5 + 1;
    // Jump, the chain's last node.
    s1.U64(Type<DlgNodeJump>()->mHash);
    NodeBlock(s1, 0x25, 0x24, looping ? 0x20 : kNullId, "jump", 0);
    LinkBlock(s1, kNullId, 1);                  // mJumpToLink: none
    s1.U64(Symbol("text").GetCRC());            // mJumpToName
    s1.U32(DlgNodeJump::eToName);               // mJumpTargetClass
    s1.U32(DlgNodeJump::eJumpExecuteAndReturn); // mJumpBehavior
    s1.U32(1);                                  // mChoiceTransparency
    s1.U32(DlgNodeJump::eObeyVisibility);       // mVisibilityBehavior
    HandleBlock(s1, 0);                         // mhJumpToDlg: none
    symbols += 5 + 1 + 1 + 1;
    return symbols;
}

// A DateStamp member: a block of its nine fields (seven bytes, a 16-bit day of the year, a
// byte).
inline void StampBlock(DlgFileBytes& out, const uint8_t (&fields)[7], uint16_t yday, uint8_t isdst) {
    const size_t block = out.Begin();
    out.mData.insert(out.mData.end(), fields, fields + 7);
    out.mData.push_back(static_cast<uint8_t>(yday));
    out.mData.push_back(static_cast<uint8_t>(yday >> 8));
    out.mData.push_back(isdst);
    out.End(block);
}

// A block holding one int32 (a UID::Owner or UID::Generator part).
inline void IntBlock(DlgFileBytes& out, uint32_t value) {
    const size_t block = out.Begin();
    out.U32(value);
    out.End(block);
}

// The folders and nodes of the exchange dialog, after the dialog's own members:
//   folder 0x10 "Main" without props, folder child 0x11 "head" -> 0x20
//   Start 0x20 "start" -> Exchange 0x21 "talk" (priority 50, chore "talk.chore"; entries:
//   line 1, note 1) -> Conditional 0x22 "cond" (one case 0x52 "met", heading nothing, visible
//   when the game-logic key "Met" equals 1).
//   The exchange's notes: next id 2, note 1 "Direction" (next entry id 2) with entry 1 (object
//   id 0x60, by "ann", stamped 2024-03-05 10:20:30, category "Staging", text "slowly"); its
//   lines: next id 2, line 1 (object id 0x61, text id 12).
// Returns the number of Symbols written.
inline int ExchangeFoldersAndNodes(DlgFileBytes& s1) {
    int symbols = 0;
    s1.U32(1);                             // folder count 1
    OwnerBlock(s1, 0x10);                  // the folder: Baseclass_DlgObjIDOwner
    NoPropsBlock(s1);                      //   Baseclass_DlgObjectPropsOwner
    size_t block = s1.Begin();             //   Baseclass_DlgChildSet
    s1.U32(1);                             //     one child
    s1.U64(Type<DlgFolderChild>()->mHash); //     its class
    ChildBlock(s1, 0x11, 0x20, "head", kNullId);
    s1.End(block);
    s1.U64(Symbol("Main").GetCRC()); //   mName
    block = s1.Begin();              //   mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    symbols += 1 + 5 + 1;

    s1.U32(3); // node count 3
    // Start.
    s1.U64(Type<DlgNodeStart>()->mHash);
    NodeBlock(s1, 0x20, 0x11, 0x21, "start", DlgNode::kFlag_ChainFirst);
    block = s1.Begin(); // mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    symbols += 5;
    // Exchange: its own two members come before the node part.
    s1.U64(Type<DlgNodeExchange>()->mHash);
    s1.Float(50.0f);                                // mPriority
    HandleBlock(s1, Symbol("talk.chore").GetCRC()); // mhChore
    NodeBlock(s1, 0x21, 0x20, 0x22, "talk",
              DlgNodeExchange::kFlag_HasNotes | DlgNodeExchange::kFlag_HasLines);
    block = s1.Begin(); // mEntries
    s1.U32(2);
    s1.U32(1); // line 1
    s1.U32(DlgNodeExchange::Entry::eLine);
    s1.U32(1); // note 1
    s1.U32(DlgNodeExchange::Entry::eNote);
    s1.End(block);
    // The note collection, written by its own serializer right after the members.
    IntBlock(s1, 2);              // Baseclass_UID::Generator: next note id 2
    s1.U32(1);                    // one note
    IntBlock(s1, 2);              //   Baseclass_UID::Generator: next entry id 2
    IntBlock(s1, 1);              //   Baseclass_UID::Owner: the note's id 1
    StringBlock(s1, "Direction"); //   mName
    s1.U32(1);                    //   one entry
    IntBlock(s1, 1);              //     Baseclass_UID::Owner: the entry's id 1
    OwnerBlock(s1, 0x60);         //     Baseclass_DlgObjIDOwner
    StringBlock(s1, "ann");       //     mAuthor
    const uint8_t stamp[7] = {30, 20, 10, 5, 2, 124, 2};
    StampBlock(s1, stamp, 64, 0); //     mStamp: Tuesday 2024-03-05 10:20:30
    StringBlock(s1, "Staging");   //     mCategory
    StringBlock(s1, "slowly");    //     mText
    // The line collection, by the default walk.
    IntBlock(s1, 2);           // Baseclass_UID::Generator: next line id 2
    size_t lines = s1.Begin(); // mLines: one line
    s1.U32(1);
    s1.U32(1);            //   key 1
    IntBlock(s1, 1);      //   Baseclass_UID::Owner: the line's id 1
    OwnerBlock(s1, 0x61); //   Baseclass_DlgObjIDOwner
    ProxyBlock(s1, 12);   //   mLangResProxy
    s1.End(lines);
    symbols += 1 + 4 + 1 + 1 + 1; // class, node part, chore, entry id, line id
    // Conditional with one case, visible when the rule's condition holds.
    s1.U64(Type<DlgNodeConditional>()->mHash);
    NodeBlock(s1, 0x22, 0x21, kNullId, "cond", 0);
    ChildSetBlock(s1, 1, [&](uint32_t) { // mCases
        s1.U64(Type<DlgConditionalCase>()->mHash);
        ChildBlock(s1, 0x52, kNullId, "met", 0x22, true);
        symbols += 5 + 2; // class, child part, the rule's key and its comparison's key
    });
    symbols += 5;
    return symbols;
}

// The folders and nodes of the dialog of the remaining kinds, after the dialog's own members:
//   folder 0x10 "Main" without props, folder child 0x11 "head" -> 0x20
//   Start 0x20 "start" -> Chore 0x21 "play" (chore "stage.chore", priority 5, looping) ->
//   Parallel 0x22 "both" (one branch 0x50 "branch" heading Marker 0x26 "mark"; criteria as the
//   Sequence's of the dialog of more kinds) -> Idle 0x23 "idle" (idle "rest.chore", time
//   overridden with 0.5 s, style not overridden (3 kept), slot 2) -> Cancel Choices 0x24
//   "cancel" (group 3) -> Notes 0x25 "notes" ("keep it brief") -> Story Board 0x27 "board"
//   (image "board.d3dtx").
// Returns the number of Symbols written.
inline int PlayersFoldersAndNodes(DlgFileBytes& s1) {
    int symbols = 0;
    s1.U32(1);                             // folder count 1
    OwnerBlock(s1, 0x10);                  // the folder: Baseclass_DlgObjIDOwner
    NoPropsBlock(s1);                      //   Baseclass_DlgObjectPropsOwner
    size_t block = s1.Begin();             //   Baseclass_DlgChildSet
    s1.U32(1);                             //     one child
    s1.U64(Type<DlgFolderChild>()->mHash); //     its class
    ChildBlock(s1, 0x11, 0x20, "head", kNullId);
    s1.End(block);
    s1.U64(Symbol("Main").GetCRC()); //   mName
    block = s1.Begin();              //   mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    symbols += 1 + 5 + 1;

    s1.U32(8); // node count 8
    // Start.
    s1.U64(Type<DlgNodeStart>()->mHash);
    NodeBlock(s1, 0x20, 0x11, 0x21, "start", DlgNode::kFlag_ChainFirst);
    block = s1.Begin(); // mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    symbols += 5;
    // Chore: its own three members come before the node part.
    s1.U64(Type<DlgNodeChore>()->mHash);
    HandleBlock(s1, Symbol("stage.chore").GetCRC()); // mChore
    s1.U32(5);                                       // mPriority
    s1.Bool(true);                                   // mLooping
    NodeBlock(s1, 0x21, 0x20, 0x22, "play", 0);
    symbols += 1 + 1 + 4;
    // Parallel with one branch.
    s1.U64(Type<DlgNodeParallel>()->mHash);
    NodeBlock(s1, 0x22, 0x21, 0x23, "both", 0);
    ChildSetBlock(s1, 1, [&](uint32_t) { // mPElements
        s1.U64(Type<DlgNodeParallel::PElement>()->mHash);
        ChildBlock(s1, 0x50, 0x26, "branch", 0x22);
        symbols += 5;
    });
    block = s1.Begin();                       // mElemUseCriteria
    for (uint32_t value : {2u, 2u, 1u, 3u}) { // test, flags and criteria thresholds, default
        const size_t wrapper = s1.Begin();
        s1.U32(value); // mVal
        s1.End(wrapper);
    }
    s1.U32(0x4);               //   mClassFlags
    size_t inner = s1.Begin(); //   mClassIDs: {5}
    s1.U32(1);
    s1.U32(5);
    s1.End(inner);
    s1.End(block);
    symbols += 5;
    // Idle.
    s1.U64(Type<DlgNodeIdle>()->mHash);
    NodeBlock(s1, 0x23, 0x22, 0x24, "idle", 0);
    HandleBlock(s1, Symbol("rest.chore").GetCRC()); // mhIdle
    s1.U32(DlgNodeIdle::eOverride);                 // mOverrideOptionTime
    s1.U32(DlgNodeIdle::eUseDefaults);              // mOverrideOptionStyle
    s1.Float(0.5f);                                 // mTransitionTimeOverride
    s1.U32(3);                                      // mTransitionStyleOverride
    s1.U32(2);                                      // mIdleSlot
    symbols += 5 + 1;
    // Cancel Choices.
    s1.U64(Type<DlgNodeCancelChoices>()->mHash);
    NodeBlock(s1, 0x24, 0x23, 0x25, "cancel", 0);
    s1.U32(3); // mCancelGroup
    symbols += 5;
    // Notes.
    s1.U64(Type<DlgNodeNotes>()->mHash);
    NodeBlock(s1, 0x25, 0x24, 0x27, "notes", 0);
    StringBlock(s1, "keep it brief"); // mNoteText
    symbols += 5;
    // Story Board, the chain's last node.
    s1.U64(Type<DlgNodeStoryBoard>()->mHash);
    NodeBlock(s1, 0x27, 0x25, kNullId, "board", 0);
    s1.U64(Symbol("board.d3dtx").GetCRC()); // mStoryBoardImage
    symbols += 5 + 1;
    // Marker, the branch's chain.
    s1.U64(Type<DlgNodeMarker>()->mHash);
    NodeBlock(s1, 0x26, 0x50, kNullId, "mark", DlgNode::kFlag_ChainFirst);
    symbols += 5;
    return symbols;
}

// The proof dialog's lines: "lang" records of its own language database. Line A has a voice,
// "<id>.wav" by the record's id; the ids are project 1, database 1, indexes 1 to 3.
namespace proof {
constexpr uint32_t kLineA = (1u << 21) | (1u << 12) | 1u;
constexpr uint32_t kLineB = (1u << 21) | (1u << 12) | 2u;
constexpr uint32_t kLineC = (1u << 21) | (1u << 12) | 3u;
struct Line {
    uint32_t mID;
    const char* mResName;
    const char* mPrefix;
    const char* mText;
};
inline std::vector<Line> Lines() {
    return {{kLineA, "guide_a.lang", "GUIDE", "Welcome aboard."},
            {kLineB, "guide_b.lang", "GUIDE", "The engine room is down the second hall."},
            {kLineC, "guide_c.lang", "", "[curious] Ask about the ship"}};
}
// The chores the exchanges name (written by the tests that play the dialog).
constexpr const char* kChoreA = "exchange_a.chore";
constexpr const char* kChoreB = "exchange_b.chore";
} // namespace proof

// A LanguageResLocal value: prefix, text, the language info (language index 0), each blocked.
inline void LocalMembers(DlgFileBytes& out, const char* prefix, const char* text) {
    StringBlock(out, prefix); // mPrefix
    StringBlock(out, text);   // mText
    const size_t info = out.Begin();
    out.U32(0); // mLocalInfo: mFlags
    out.End(info);
}

// The language database's record map of the proof dialog (the mLanguageResources block): per
// record its key, then its members, with one local for the default language. Returns the
// number of Symbols written.
inline int ProofLanguageRecords(DlgFileBytes& s1) {
    int symbols = 0;
    const size_t map = s1.Begin();
    const std::vector<proof::Line> lines = proof::Lines();
    s1.U32(static_cast<uint32_t>(lines.size()));
    for (const proof::Line& line : lines) {
        s1.U32(line.mID);                       // key
        s1.U64(Symbol(line.mResName).GetCRC()); // mResName
        s1.U32(line.mID);                       // mID
        s1.U32(0);                              // mIDAlias: none
        HandleBlock(s1, 0);                     // mhAnimation: none
        HandleBlock(s1, 0);                     // mhVoiceData: none (by id)
        size_t block = s1.Begin();              // mLocalData: one local
        s1.U32(1);
        LocalMembers(s1, line.mPrefix, line.mText);
        s1.End(block);
        s1.Float(0.0f);     // mLengthOverride: none
        block = s1.Begin(); // mResolvedLocalData: empty
        LocalMembers(s1, "", "");
        s1.End(block);
        block = s1.Begin(); // mRecordingStatus: not recorded
        s1.U32(0);
        s1.End(block);
        s1.U32(0); // mFlags
        symbols += 3;
    }
    s1.End(map);
    return symbols;
}

// An Exchange node with one line (id 1, object id lineObject, text textID), chore named chore
// (none when null) and the default priority. Returns the number of Symbols written.
inline int LineExchange(DlgFileBytes& s1, uint64_t id, uint64_t prev, uint64_t next, const char* name,
                        uint32_t flags, const char* chore, uint64_t lineObject, uint32_t textID) {
    s1.U64(Type<DlgNodeExchange>()->mHash);
    s1.Float(9900.0f);                                              // mPriority
    HandleBlock(s1, chore != nullptr ? Symbol(chore).GetCRC() : 0); // mhChore
    NodeBlock(s1, id, prev, next, name, flags);
    const size_t entries = s1.Begin(); // mEntries: line 1
    s1.U32(1);
    s1.U32(1);
    s1.U32(DlgNodeExchange::Entry::eLine);
    s1.End(entries);
    // The node's flags name no notes; the line collection follows the members.
    IntBlock(s1, 2);           // Baseclass_UID::Generator: next line id 2
    size_t lines = s1.Begin(); // mLines: one line
    s1.U32(1);
    s1.U32(1);                  //   key 1
    IntBlock(s1, 1);            //   Baseclass_UID::Owner: the line's id 1
    OwnerBlock(s1, lineObject); //   Baseclass_DlgObjIDOwner
    ProxyBlock(s1, textID);     //   mLangResProxy
    s1.End(lines);
    return 1 + 4 + 1 + 1; // class, node part, chore, line object id
}

// A non-blocking Script node. Returns the number of Symbols written.
inline int ScriptNode(DlgFileBytes& s1, uint64_t id, uint64_t prev, uint64_t next, const char* name,
                      uint32_t flags, const char* text, bool onRetire) {
    s1.U64(Type<DlgNodeScript>()->mHash);
    NodeBlock(s1, id, prev, next, name, flags);
    StringBlock(s1, text); // mScriptText
    s1.Bool(false);        // mbBlocking
    s1.Bool(onRetire);     // mbExecuteOnInstanceRetire
    return 1 + 4;
}

// The folders and nodes of the proof dialog, after the dialog's own members:
//   folder 0x10 "Main" without props, folder child 0x11 "head" -> 0x20
//   Start 0x20 "start" -> Exchange 0x21 "A" (chore kChoreA, line A) -> Choices 0x22 "ask" ->
//   Wait 0x23 "hold" (an input condition 0x42 nobody gives)
//   Choices: choice 0x30 "one" (input condition 0x40) heading Exchange 0x26 "C" (no chore, line
//   C); choice 0x31 "two" (input condition 0x41) heading Exchange 0x24 "B" (chore kChoreB, line
//   B) -> Script 0x25 "retire" (run when the dialog retires); pre-choice 0x32 "pre" heading
//   Script 0x27 "pre"; no post-choices.
// The scripts call the global function Log with "pre-choice script" and "retire script".
// Returns the number of Symbols written.
inline int ProofFoldersAndNodes(DlgFileBytes& s1) {
    int symbols = 0;
    s1.U32(1);                             // folder count 1
    OwnerBlock(s1, 0x10);                  // the folder: Baseclass_DlgObjIDOwner
    NoPropsBlock(s1);                      //   Baseclass_DlgObjectPropsOwner
    size_t block = s1.Begin();             //   Baseclass_DlgChildSet
    s1.U32(1);                             //     one child
    s1.U64(Type<DlgFolderChild>()->mHash); //     its class
    ChildBlock(s1, 0x11, 0x20, "head", kNullId);
    s1.End(block);
    s1.U64(Symbol("Main").GetCRC()); //   mName
    block = s1.Begin();              //   mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    symbols += 1 + 5 + 1;

    s1.U32(8); // node count 8
    // Start.
    s1.U64(Type<DlgNodeStart>()->mHash);
    NodeBlock(s1, 0x20, 0x11, 0x21, "start", DlgNode::kFlag_ChainFirst);
    block = s1.Begin(); // mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    symbols += 5;
    // Exchange A.
    symbols += LineExchange(s1, 0x21, 0x20, 0x22, "A", DlgNodeExchange::kFlag_HasLines, proof::kChoreA, 0x61,
                            proof::kLineA);
    // Choices.
    s1.U64(Type<DlgNodeChoices>()->mHash);
    NodeBlock(s1, 0x22, 0x21, 0x23, "ask", 0);
    symbols += 5;
    ChildSetBlock(s1, 2, [&](uint32_t index) { // mChoices
        s1.U64(Type<DlgChoice>()->mHash);
        ChildBlock(s1, 0x30 + index, index == 0 ? 0x26 : 0x24, index == 0 ? "one" : "two", 0x22);
        const size_t conditions = s1.Begin(); // Baseclass_DlgConditionSet: one input condition
        s1.U32(1);
        s1.U64(Type<DlgConditionInput>()->mHash);
        ConditionBlock(s1, 0x40 + index);
        s1.End(conditions);
        symbols += 1 + 4 + 1 + 1;
    });
    ChildSetBlock(s1, 1, [&](uint32_t) { // mPreChoice
        s1.U64(Type<DlgChoicesChildPre>()->mHash);
        ChildBlock(s1, 0x32, 0x27, "pre", 0x22);
        symbols += 5;
    });
    ChildSetBlock(s1, 0, [](uint32_t) {}); // mPostChoice
    // Wait, on an input nobody gives: it holds the dialog until the choice taken moves it on.
    s1.U64(Type<DlgNodeWait>()->mHash);
    NodeBlock(s1, 0x23, 0x22, kNullId, "hold", 0);
    block = s1.Begin(); // Baseclass_DlgConditionSet: one input condition
    s1.U32(1);
    s1.U64(Type<DlgConditionInput>()->mHash);
    ConditionBlock(s1, 0x42);
    s1.End(block);
    symbols += 5 + 2;
    // The chosen chain: Exchange B, then the script run on retire.
    symbols +=
        LineExchange(s1, 0x24, 0x31, 0x25, "B", DlgNode::kFlag_ChainFirst | DlgNodeExchange::kFlag_HasLines,
                     proof::kChoreB, 0x62, proof::kLineB);
    symbols += ScriptNode(s1, 0x25, 0x24, kNullId, "retire", 0, "Log('retire script')", true);
    // The other choice's chain and the pre-choice chain.
    symbols += LineExchange(s1, 0x26, 0x30, kNullId, "C",
                            DlgNode::kFlag_ChainFirst | DlgNodeExchange::kFlag_HasLines, nullptr, 0x63,
                            proof::kLineC);
    symbols += ScriptNode(s1, 0x27, 0x32, kNullId, "pre", DlgNode::kFlag_ChainFirst,
                          "Log('pre-choice script')", false);
    return symbols;
}

// With chain, the dialog holds the folder 0x10 "Main" (its default folder) whose folder child
// 0x11 "head" heads a chain of one Exit node 0x20 "bye".
enum class Shape { kEmpty, kChain, kBig, kKinds, kKindsLooping, kExchange, kProof, kPlayers };

inline std::vector<uint8_t> DialogFile(const char* name, uint64_t id, Shape shape) {
    const bool chain = shape != Shape::kEmpty;
    DlgFileBytes s1;
    size_t block = s1.Begin(); // Baseclass_DlgObjIDOwner
    size_t inner = s1.Begin(); //   mDlgObjID
    s1.U64(id);                //     mID
    s1.End(inner);
    s1.End(block);
    block = s1.Begin(); // mName
    s1.Text(name);
    s1.End(block);
    s1.U32(1);          // mVersion 1
    block = s1.Begin(); // mDefFolderID: the folder, else the null id
    s1.U64(chain ? 0x10 : kNullId);
    s1.End(block);
    block = s1.Begin(); // mLangDB
    inner = s1.Begin(); //   Baseclass_UID::Owner: miUniqueID -1
    s1.U32(0xFFFFFFFFu);
    s1.End(inner);
    inner = s1.Begin(); //   Baseclass_UID::Generator: miNextUniqueID 1
    s1.U32(1);
    s1.End(inner);
    int records = 0; //   mLanguageResources: the proof dialog's lines, else no records
    if (shape == Shape::kProof) {
        records = ProofLanguageRecords(s1);
    } else {
        inner = s1.Begin();
        s1.U32(0);
        s1.End(inner);
    }
    inner = s1.Begin();      //   mRegistry
    size_t map = s1.Begin(); //     mFlagIndexMap: empty
    s1.U32(0);
    s1.End(map);
    map = s1.Begin(); //     mFlagIndexMapReverse: empty
    s1.U32(0);
    s1.End(map);
    s1.Bool(false); //     mToolProps: no tool props
    s1.End(inner);
    s1.U32(0);          //   mFlags 0
    s1.U32(0);          //   mProjectID 0
    inner = s1.Begin(); //   mExpandedIDRanges: empty
    s1.U32(0);
    s1.End(inner);
    s1.End(block);
    s1.U32(0);          // mProjectID 0
    s1.U64(0);          // mResourceLocationID: the empty Symbol
    s1.U32(0);          // mChronology 0
    s1.U32(0);          // mFlags 0
    block = s1.Begin(); // mDependencies: none
    s1.Bool(false);
    s1.End(block);
    block = s1.Begin(); // mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    block = s1.Begin(); // mJiraRecordManager: its names are in section 2
    s1.End(block);
    s1.Bool(false); // mbHasToolOnlyData
    DlgFileBytes s2;
    s2.U32(0); // text of mDlgObjID's Symbol (not known)
    s2.U32(0); // text of mDefFolderID's Symbol
    s2.U32(0); // text of mResourceLocationID's Symbol
    s2.U32(0); // issue-tracker record count 0
    for (; records > 0; --records) {
        s2.U32(0);
    }
    if (shape == Shape::kEmpty) {
        s1.U32(0); // folder count 0
        s1.U32(0); // node count 0
    } else if (shape == Shape::kPlayers) {
        for (int entry = PlayersFoldersAndNodes(s1); entry > 0; --entry) {
            s2.U32(0);
        }
    } else if (shape == Shape::kProof) {
        for (int entry = ProofFoldersAndNodes(s1); entry > 0; --entry) {
            s2.U32(0);
        }
    } else if (shape == Shape::kExchange) {
        for (int entry = ExchangeFoldersAndNodes(s1); entry > 0; --entry) {
            s2.U32(0);
        }
    } else if (shape == Shape::kKinds || shape == Shape::kKindsLooping) {
        for (int entry = KindsFoldersAndNodes(s1, shape == Shape::kKindsLooping); entry > 0; --entry) {
            s2.U32(0);
        }
    } else if (shape == Shape::kBig) {
        for (int entry = BigFoldersAndNodes(s1); entry > 0; --entry) {
            s2.U32(0);
        }
    } else {
        s1.U32(1);                             // folder count 1
        OwnerBlock(s1, 0x10);                  // the folder: Baseclass_DlgObjIDOwner
        NoPropsBlock(s1);                      //   Baseclass_DlgObjectPropsOwner
        block = s1.Begin();                    //   Baseclass_DlgChildSet
        s1.U32(1);                             //     one child
        s1.U64(Type<DlgFolderChild>()->mHash); // its class
        inner = s1.Begin();                    //     Baseclass_DlgChild
        size_t head = s1.Begin();              //       Baseclass_DlgChainHead
        OwnerBlock(s1, 0x11);                  //         the child's id
        LinkBlock(s1, 0x20, 1);                //         mLink: the Exit node
        s1.End(head);
        s1.U64(Symbol("head").GetCRC()); //       mName
        VisibilityBlock(s1);             //       Baseclass_DlgVisibilityConditionsOwner
        NoPropsBlock(s1);                //       Baseclass_DlgObjectPropsOwner
        LinkBlock(s1, kNullId, 1);       //       mParent: none
        s1.End(inner);
        s1.End(block);
        s1.U64(Symbol("Main").GetCRC()); //   mName
        block = s1.Begin();              //   mProdReportProps: empty
        EmptyPropertySet(s1);
        s1.End(block);
        s1.U32(1);                          // node count 1
        s1.U64(Type<DlgNodeExit>()->mHash); // its class
        block = s1.Begin();                 // Baseclass_DlgNode
        OwnerBlock(s1, 0x20);               //   the node's id
        VisibilityBlock(s1);                //   Baseclass_DlgVisibilityConditionsOwner
        NoPropsBlock(s1);                   //   Baseclass_DlgObjectPropsOwner
        LinkBlock(s1, 0x11, 2);             //   mPrev: the folder child (first of its chain)
        LinkBlock(s1, kNullId, 2);          //   mNext: none
        s1.U64(Symbol("bye").GetCRC());     //   mName
        s1.U32(DlgNode::kFlag_ChainFirst);  //   mFlags
        s1.U32(2);                          //   mChainContextTypeID: action
        s1.End(block);
        // Text entries of the Symbols in the order written: the folder's id, its child's class,
        // the child's id, link, name and parent, the folder's name; the node's class, id, links
        // and name.
        for (int entry = 0; entry < 12; ++entry) {
            s2.U32(0);
        }
    }

    const std::vector<ClassLayout> classes = shape == Shape::kPlayers    ? PlayersDialogClasses()
                                             : shape == Shape::kProof    ? ProofDialogClasses()
                                             : shape == Shape::kExchange ? ExchangeDialogClasses()
                                             : shape >= Shape::kKinds    ? KindsDialogClasses()
                                             : shape == Shape::kBig      ? BigDialogClasses()
                                             : shape == Shape::kChain    ? ChainDialogClasses()
                                                                         : EmptyDialogClasses();
    return hand_made_stream::StreamFile(classes, s1, s2);
}

} // namespace dlg_hand_made
