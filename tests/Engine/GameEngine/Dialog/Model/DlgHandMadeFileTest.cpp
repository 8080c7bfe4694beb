// Dialog files made by hand, byte by byte, from the stored form of a dialog: the file header
// (magic, section sizes, the version table listing every class the default member walk meets,
// in the order it first meets them, each with its layout CRC), section 1 (the dialog's members,
// the folder count and the folders, the node count and per node its class hash and the node)
// and section 2 (one empty text entry per Symbol written, the issue-tracker record count after
// the dialog's own three). The files: an empty dialog; a dialog whose folder's one folder child
// heads a chain of one Exit node; a larger one (BigFoldersAndNodes below) with several node
// kinds, child sets, conditions and a property set; one of further kinds (Text, Logic, Sequence,
// Stats, Jump; KindsFoldersAndNodes), also with a chain that loops; and one with an exchange
// holding a note and a line and a conditional whose case is visible by a rule
// (ExchangeFoldersAndNodes). The last two are also seeds of the dialog fuzz target. The proof
// dialog the engine-program test plays (ProofFoldersAndNodes) keeps its lines as "lang" records
// of its own language database and has Script nodes; one more file holds the kinds the others
// leave out (PlayersFoldersAndNodes).
//
// A layout CRC is worked out here from the class's stored member list written by hand (CRC-32
// over four bytes FF, or 00 for a class stored without a block, then per stored member its name,
// its type's Symbol and whether it is blocked); the table test holds those against the engine's
// descriptions, so a changed member list shows up as a changed layout before any file misreads.
#include "Core/Hash/Crc32.h"
#include "DlgHandMadeFiles.h"
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LocalizationRegistry.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace dlg_test;
using MetaSerializeTestSupport::LayoutCrc;
using MetaSerializeTestSupport::StoredMember;

using namespace dlg_hand_made;

namespace {

class DlgHandMadeFileTest : public DlgFixture {};

TEST_F(DlgHandMadeFileTest, LayoutCrcsMatchTheDescriptions) {
    std::vector<ClassLayout> all = BigDialogClasses();
    for (const std::vector<ClassLayout>& more :
         {KindsDialogClasses(), ExchangeDialogClasses(), ProofDialogClasses(), PlayersDialogClasses()}) {
        all.insert(all.end(), more.begin(), more.end());
    }
    for (const ClassLayout& layout : all) {
        SCOPED_TRACE(layout.mWhat);
        const SerializedVersionInfo* info = MetaClassDescription::GetSerializedVersionInfo(layout.mpType);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mVersionCrc, layout.mCrc);
    }
}

TEST_F(DlgHandMadeFileTest, EmptyDialogReadsAndWritesBack) {
    const std::vector<uint8_t> file = DialogFile("hand.dlog", 0x42, Shape::kEmpty);
    Dlg dialog;
    ASSERT_EQ(Read(file, dialog), MetaOpResult_Succeed);
    EXPECT_EQ(dialog.mDlgObjID, Id(0x42));
    EXPECT_STREQ(dialog.mName.c_str(), "hand.dlog");
    EXPECT_EQ(dialog.mVersion, 1);
    EXPECT_TRUE(dialog.mDefFolderID.IsNull());
    EXPECT_EQ(dialog.GetNumFolders(), 0);
    EXPECT_EQ(dialog.GetNumNodes(), 0);
    EXPECT_EQ(Write(dialog), file);
}

TEST_F(DlgHandMadeFileTest, FolderChainReadsAndWritesBack) {
    const std::vector<uint8_t> file = DialogFile("chain.dlog", 0x43, Shape::kChain);
    Dlg dialog;
    ASSERT_EQ(Read(file, dialog), MetaOpResult_Succeed);
    ASSERT_EQ(dialog.GetNumFolders(), 1);
    ASSERT_EQ(dialog.GetNumNodes(), 1);
    EXPECT_EQ(dialog.GetDefaultFolder(), dialog.GetFolder(0));
    EXPECT_EQ(dialog.FindFolderByName("Main"), dialog.GetFolder(0));
    ASSERT_NE(dialog.FindChild(Id(0x11)), nullptr);
    EXPECT_EQ(dialog.FindChild(Id(0x11))->mName, Symbol("head"));
    EXPECT_EQ(dialog.FindNodeByName(Symbol("bye")), dialog.FindNode(Id(0x20)));
    EXPECT_EQ(dialog.FindChainFirstNode(Id(0x20)), dialog.FindNode(Id(0x20)));
    EXPECT_NE(dynamic_cast<DlgNodeExit*>(dialog.FindNode(Id(0x20))), nullptr);
    EXPECT_EQ(dialog.GetChainContextType(Id(0x20)), 2);
    EXPECT_EQ(Write(dialog), file);
    EXPECT_EQ(DlgFuzzCheck(file.data(), file.size()), nullptr);
}

TEST_F(DlgHandMadeFileTest, LargerDialogReadsFindsEverythingAndWritesBack) {
    const std::vector<uint8_t> file = DialogFile("big.dlog", 0x44, Shape::kBig);
    Dlg dialog;
    ASSERT_EQ(Read(file, dialog), MetaOpResult_Succeed);
    ASSERT_EQ(dialog.GetNumFolders(), 1);
    ASSERT_EQ(dialog.GetNumNodes(), 4);
    // The folder's user props.
    DlgFolder* folder = dialog.GetFolder(0);
    EXPECT_EQ(dialog.GetDefaultFolder(), folder);
    PropertySet* props = folder->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps);
    ASSERT_NE(props, nullptr);
    const int32_t* weight = props->GetKeyValue<int32_t>(Symbol("Weight"), false);
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(*weight, 3);
    // Every node by id and by name, as its kind.
    struct NodeCase {
        uint64_t mID;
        const char* mName;
        MetaClassDescription* mpKind;
    };
    for (const NodeCase& c :
         {NodeCase{0x20, "start", Type<DlgNodeStart>()}, NodeCase{0x21, "ask", Type<DlgNodeChoices>()},
          NodeCase{0x22, "pause", Type<DlgNodeWait>()}, NodeCase{0x23, "bye", Type<DlgNodeExit>()}}) {
        SCOPED_TRACE(c.mName);
        DlgNode* node = dialog.FindNode(Id(c.mID));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(dialog.FindNodeByName(Symbol(c.mName)), node);
        EXPECT_EQ(node->GetObjectMetaClassDescription(), c.mpKind);
    }
    // Every child by id and by name, with its owner.
    struct ChildCase {
        uint64_t mID;
        const char* mName;
        MetaClassDescription* mpKind;
        uint64_t mLink;
    };
    for (const ChildCase& c :
         {ChildCase{0x11, "head", Type<DlgFolderChild>(), 0x20},
          ChildCase{0x30, "yes", Type<DlgChoice>(), 0x23}, ChildCase{0x31, "later", Type<DlgChoice>(), 0},
          ChildCase{0x32, "before", Type<DlgChoicesChildPre>(), 0}}) {
        SCOPED_TRACE(c.mName);
        DlgChild* child = dialog.FindChild(Id(c.mID));
        ASSERT_NE(child, nullptr);
        // Names are looked up among the nodes' children only.
        EXPECT_EQ(dialog.FindChildByName(Symbol(c.mName)), c.mID == 0x11 ? nullptr : child);
        EXPECT_EQ(child->GetObjectMetaClassDescription(), c.mpKind);
        EXPECT_EQ(child->GetLink().mDlgObjID.IsNull(), c.mLink == 0);
        if (c.mLink != 0) {
            EXPECT_EQ(child->GetLink().mDlgObjID, Id(c.mLink));
        }
    }
    EXPECT_EQ(dialog.FindFolderOfChild(Id(0x11)), folder);
    EXPECT_EQ(dialog.GetParentNodeID(Id(0x30)), Id(0x21));
    // The sets and conditions.
    auto* choices = static_cast<DlgNodeChoices*>(dialog.FindNode(Id(0x21)));
    EXPECT_EQ(choices->mChoices.GetNumChildren(), 2);
    EXPECT_EQ(choices->mPreChoice.GetNumChildren(), 1);
    EXPECT_EQ(choices->mPostChoice.GetNumChildren(), 0);
    auto* yes = static_cast<DlgChoice*>(dialog.FindChild(Id(0x30)));
    ASSERT_EQ(yes->mConditions.GetSize(), 1);
    EXPECT_NE(dynamic_cast<DlgConditionInput*>(yes->mConditions[0].Get()), nullptr);
    EXPECT_EQ(yes->mConditions[0]->mDlgObjID, Id(0x40));
    auto* later = static_cast<DlgChoice*>(dialog.FindChild(Id(0x31)));
    ASSERT_EQ(later->mConditions.GetSize(), 1);
    auto* time = dynamic_cast<DlgConditionTime*>(later->mConditions[0].Get());
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->mSeconds, 2.5f);
    EXPECT_EQ(time->mDurationClass, DlgConditionTime::eTimed);
    auto* wait = static_cast<DlgNodeWait*>(dialog.FindNode(Id(0x22)));
    ASSERT_EQ(wait->mConditions.GetSize(), 1);
    EXPECT_EQ(static_cast<DlgConditionTime*>(wait->mConditions[0].Get())->mSeconds, 0.5f);
    // Chains: the Exit node heads the first choice's chain, which hangs in the Choices node.
    EXPECT_EQ(dialog.FindChainFirstNode(Id(0x22)), dialog.FindNode(Id(0x20)));
    EXPECT_EQ(dialog.FindParentOfNode(Id(0x23)), Id(0x21));
    EXPECT_EQ(Write(dialog), file);
    EXPECT_EQ(DlgFuzzCheck(file.data(), file.size()), nullptr);
}

TEST_F(DlgHandMadeFileTest, LargerDialogWithWrongClassesOrCutShortFailsCleanly) {
    const std::vector<uint8_t> good = DialogFile("big.dlog", 0x44, Shape::kBig);
    auto offsetOf = [&good](uint64_t value) {
        for (size_t at = 0; at + 8 <= good.size(); ++at) {
            if (std::memcmp(good.data() + at, &value, 8) == 0) {
                return at;
            }
        }
        return good.size();
    };
    struct Case {
        const char* mWhat;
        uint64_t mFind;    // 8 bytes to replace (0: cut the file instead)
        uint64_t mReplace; // what to write there
        size_t mCut;       // bytes to drop from the end
    };
    for (const Case& c : {
             Case{"a node class as a condition", Type<DlgConditionInput>()->mHash, Type<DlgNodeExit>()->mHash,
                  0},
             Case{"a condition class as a child", Type<DlgChoicesChildPre>()->mHash,
                  Type<DlgConditionTime>()->mHash, 0},
             Case{"a child class as a node", Type<DlgNodeWait>()->mHash, Type<DlgChoice>()->mHash, 0},
             Case{"cut inside the last node", 0, 0, 40},
         }) {
        SCOPED_TRACE(c.mWhat);
        std::vector<uint8_t> bytes = good;
        if (c.mFind != 0) {
            const size_t at = offsetOf(c.mFind);
            ASSERT_LT(at, good.size());
            std::memcpy(bytes.data() + at, &c.mReplace, 8);
        } else {
            // Section 1 ends c.mCut bytes early (inside the Exit node) and section 2 is gone.
            uint32_t section1 = 0;
            std::memcpy(&section1, good.data() + 4, 4);
            const size_t header = 20 + 12 * BigDialogClasses().size();
            bytes.resize(header + section1 - c.mCut);
            const uint32_t shorter = section1 - static_cast<uint32_t>(c.mCut);
            const uint32_t none = 0;
            std::memcpy(bytes.data() + 4, &shorter, 4);
            std::memcpy(bytes.data() + 8, &none, 4);
        }
        Dlg dialog;
        const char* failure = nullptr;
        EXPECT_NE(DlgFuzz::ReadDialog(DlgFuzz::StreamOf(bytes.data(), bytes.size()), dialog, failure),
                  MetaOpResult_Succeed);
        // What was read is whole enough to destroy, and the bytes pass the fuzz checks.
        EXPECT_EQ(DlgFuzzCheck(bytes.data(), bytes.size()), nullptr);
    }
}

TEST_F(DlgHandMadeFileTest, DamagedCountsFailCleanly) {
    const std::vector<uint8_t> good = DialogFile("hand.dlog", 0x42, Shape::kEmpty);
    const size_t header = 20 + 12 * EmptyDialogClasses().size();
    uint32_t section1 = 0;
    std::memcpy(&section1, good.data() + 4, 4);
    const size_t folderCount = header + section1 - 8;
    const size_t nodeCount = header + section1 - 4;
    struct Case {
        const char* mWhat;
        size_t mAt;
        uint32_t mValue;
    };
    for (const Case& c : {Case{"negative folder count", folderCount, 0xFFFFFFFFu},
                          Case{"folder count past the bytes", folderCount, 1000},
                          Case{"negative node count", nodeCount, 0x80000000u},
                          Case{"node count past the bytes", nodeCount, 2}}) {
        SCOPED_TRACE(c.mWhat);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.mAt, &c.mValue, 4);
        Dlg dialog;
        EXPECT_NE(Read(bytes, dialog), MetaOpResult_Succeed);
        EXPECT_EQ(dialog.GetNumFolders(), 0);
        EXPECT_EQ(dialog.GetNumNodes(), 0);
    }
}

// The hand-made file of further node kinds (its bytes are also a fuzz seed).
std::vector<uint8_t> KindsFile(Shape shape) {
    return DialogFile("kinds.dlog", 0x45, shape);
}

TEST_F(DlgHandMadeFileTest, MoreNodeKindsReadFindEverythingAndWriteBack) {
    const std::vector<uint8_t> file = KindsFile(Shape::kKinds);
    Dlg dialog;
    ASSERT_EQ(Read(file, dialog), MetaOpResult_Succeed);
    ASSERT_EQ(dialog.GetNumFolders(), 1);
    ASSERT_EQ(dialog.GetNumNodes(), 6);
    struct NodeCase {
        uint64_t mID;
        const char* mName;
        MetaClassDescription* mpKind;
    };
    for (const NodeCase& c :
         {NodeCase{0x20, "start", Type<DlgNodeStart>()}, NodeCase{0x21, "text", Type<DlgNodeText>()},
          NodeCase{0x22, "logic", Type<DlgNodeLogic>()}, NodeCase{0x23, "seq", Type<DlgNodeSequence>()},
          NodeCase{0x24, "stats", Type<DlgNodeStats>()}, NodeCase{0x25, "jump", Type<DlgNodeJump>()}}) {
        SCOPED_TRACE(c.mName);
        DlgNode* node = dialog.FindNode(Id(c.mID));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(dialog.FindNodeByName(Symbol(c.mName)), node);
        EXPECT_EQ(node->GetObjectMetaClassDescription(), c.mpKind);
        EXPECT_EQ(dialog.FindChainFirstNode(Id(c.mID)), dialog.FindNode(Id(0x20)));
    }
    struct ChildCase {
        uint64_t mID;
        const char* mName;
        MetaClassDescription* mpKind;
        uint64_t mParent;
    };
    for (const ChildCase& c : {ChildCase{0x50, "elem", Type<DlgNodeSequence::Element>(), 0x23},
                               ChildCase{0x51, "cohort", Type<DlgNodeStats::Cohort>(), 0x24}}) {
        SCOPED_TRACE(c.mName);
        DlgChild* child = dialog.FindChild(Id(c.mID));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(dialog.FindChildByName(Symbol(c.mName)), child);
        EXPECT_EQ(child->GetObjectMetaClassDescription(), c.mpKind);
        EXPECT_EQ(dialog.GetParentNodeID(Id(c.mID)), Id(c.mParent));
    }
    EXPECT_EQ(dialog.FindChainLastNodeID(Id(0x20)), Id(0x25));
    // The members of each kind, as written by hand.
    EXPECT_EQ(static_cast<DlgNodeText*>(dialog.FindNode(Id(0x21)))->mLangResProxy.mID, 7u);
    const Rule& rule = static_cast<DlgNodeLogic*>(dialog.FindNode(Id(0x22)))->mRule;
    EXPECT_STREQ(rule.mName.c_str(), "gate");
    EXPECT_EQ(rule.mElse.mType, 3);
    auto* sequence = static_cast<DlgNodeSequence*>(dialog.FindNode(Id(0x23)));
    EXPECT_EQ(sequence->mPlaybackMode, DlgNodeSequence::eShuffle);
    EXPECT_EQ(sequence->mLifetimeMode, DlgNodeSequence::eLooping);
    EXPECT_EQ(sequence->mElemUseCriteria.mClassIDs.count(5), 1u);
    auto* element = static_cast<DlgNodeSequence::Element*>(dialog.FindChild(Id(0x50)));
    EXPECT_EQ(element->mRepeat, DlgNodeSequence::Element::eTwo);
    EXPECT_EQ(element->mPlayPosition, DlgNodeSequence::Element::eFirst);
    auto* stats = static_cast<DlgNodeStats*>(dialog.FindNode(Id(0x24)));
    EXPECT_EQ(stats->mStatsType, DlgNodeStats::kRelationships);
    EXPECT_EQ(stats->mCohorts.GetNumChildren(), 1);
    EXPECT_EQ(stats->mhImage.GetNameValue(), Symbol("stats.d3dtx").GetCRC());
    EXPECT_EQ(stats->mDisplayText.mID, 8u);
    auto* cohort = static_cast<DlgNodeStats::Cohort*>(dialog.FindChild(Id(0x51)));
    EXPECT_EQ(cohort->mhImage.GetNameValue(), Symbol("cohort.d3dtx").GetCRC());
    EXPECT_EQ(cohort->mDisplayText1.mID, 9u);
    EXPECT_EQ(cohort->mDisplayText2.mID, 10u);
    EXPECT_STREQ(cohort->mLayout.c_str(), "wide");
    EXPECT_EQ(cohort->mSummaryDisplayText.mID, 11u);
    auto* jump = static_cast<DlgNodeJump*>(dialog.FindNode(Id(0x25)));
    EXPECT_EQ(jump->mJumpBehavior, DlgNodeJump::eJumpExecuteAndReturn);
    EXPECT_EQ(jump->mChoiceTransparency, 1);
    EXPECT_EQ(jump->mVisibilityBehavior, DlgNodeJump::eObeyVisibility);
    EXPECT_TRUE(jump->mhJumpToDlg.IsEmpty());
    // The jump finds its target by name.
    EXPECT_EQ(jump->ResolveTargetIDIn(dialog), Id(0x21));
    EXPECT_EQ(Write(dialog), file);
    EXPECT_EQ(DlgFuzzCheck(file.data(), file.size()), nullptr);
}

// The bytes of a seed of the dialog fuzz target (empty when it cannot be read).
std::vector<uint8_t> CorpusFile(const char* name) {
    std::vector<uint8_t> bytes;
    FILE* seed = std::fopen((std::string(ENGINE_FUZZ_CORPUS_DIR "/Dlg/") + name).c_str(), "rb");
    if (seed != nullptr) {
        bytes.resize(1 << 16);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), seed));
        std::fclose(seed);
    }
    return bytes;
}

TEST_F(DlgHandMadeFileTest, MoreNodeKindsFileIsTheFuzzSeed) {
    EXPECT_EQ(CorpusFile("more_kinds"), KindsFile(Shape::kKinds));
}

TEST_F(DlgHandMadeFileTest, LoopingChainLoadsAndEveryWalkEnds) {
    // The Jump at the chain's end leads back to the Start node.
    const std::vector<uint8_t> file = KindsFile(Shape::kKindsLooping);
    Dlg dialog;
    ASSERT_EQ(Read(file, dialog), MetaOpResult_Succeed);
    ASSERT_EQ(dialog.GetNumNodes(), 6);
    int32_t visits = 0;
    dialog.VisitNodesDepthFirst(
        Id(0x20), [](const DlgObjID&, void* count) { ++*static_cast<int32_t*>(count); }, &visits);
    EXPECT_EQ(visits, 6);
    // Going back still ends at the chain's head; going forward never does.
    EXPECT_EQ(dialog.FindChainFirstNode(Id(0x25)), dialog.FindNode(Id(0x20)));
    EXPECT_TRUE(dialog.FindChainLastNodeID(Id(0x20)).IsNull());
    EXPECT_EQ(dialog.FindNodeInChain(Id(0x99), Id(0x20), DlgObjID()), nullptr);
    DCArray<DlgObjID> path;
    EXPECT_FALSE(dialog.FindPath(path, Id(0x99)));
    int32_t all = 0;
    dialog.VisitAll(
        Id(0x10), [](const DlgObjID&, void* count) { ++*static_cast<int32_t*>(count); }, &all);
    EXPECT_EQ(all, 10); // the folder, its child, the six nodes, the element and the cohort
    EXPECT_EQ(Write(dialog), file);
    EXPECT_EQ(DlgFuzzCheck(file.data(), file.size()), nullptr);
}

TEST_F(DlgHandMadeFileTest, ExchangeAndConditionalReadFindEverythingAndWriteBack) {
    const std::vector<uint8_t> file = DialogFile("talk.dlog", 0x46, Shape::kExchange);
    Dlg dialog;
    ASSERT_EQ(Read(file, dialog), MetaOpResult_Succeed);
    ASSERT_EQ(dialog.GetNumNodes(), 3);
    struct NodeCase {
        uint64_t mID;
        const char* mName;
        MetaClassDescription* mpKind;
    };
    for (const NodeCase& c :
         {NodeCase{0x20, "start", Type<DlgNodeStart>()}, NodeCase{0x21, "talk", Type<DlgNodeExchange>()},
          NodeCase{0x22, "cond", Type<DlgNodeConditional>()}}) {
        SCOPED_TRACE(c.mName);
        DlgNode* node = dialog.FindNode(Id(c.mID));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(dialog.FindNodeByName(Symbol(c.mName)), node);
        EXPECT_EQ(node->GetObjectMetaClassDescription(), c.mpKind);
    }
    // The exchange, its note and its line.
    auto* exchange = static_cast<DlgNodeExchange*>(dialog.FindNode(Id(0x21)));
    EXPECT_EQ(exchange->mPriority, 50.0f);
    EXPECT_EQ(exchange->mhChore.GetNameValue(), Symbol("talk.chore").GetCRC());
    EXPECT_EQ(exchange->mFlags.mFlags, DlgNodeExchange::kFlag_HasNotes | DlgNodeExchange::kFlag_HasLines);
    DCArray<int32_t> ids;
    EXPECT_EQ(exchange->GetEntryIDsOfType(DlgNodeExchange::Entry::eNote, ids), 1);
    Note* note = exchange->GetNote(1);
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(note->mName.c_str(), "Direction");
    EXPECT_EQ(note->miNextUniqueID, 2);
    ASSERT_EQ(note->mEntries.GetSize(), 1);
    const Note::Entry& entry = *note->mEntries[0];
    EXPECT_EQ(entry.miUniqueID, 1);
    EXPECT_EQ(entry.mDlgObjID, Id(0x60));
    EXPECT_STREQ(entry.mAuthor.c_str(), "ann");
    EXPECT_STREQ(entry.mCategory.c_str(), "Staging");
    EXPECT_STREQ(entry.mText.c_str(), "slowly");
    EXPECT_EQ(entry.mStamp.mYear, 124);
    EXPECT_EQ(entry.mStamp.mYday, 64);
    DlgLine* line = exchange->GetLine(1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mDlgObjID, Id(0x61));
    EXPECT_EQ(line->mLangResProxy.mID, 12u);
    // The conditional's case and its visibility rule.
    DlgChild* met = dialog.FindChild(Id(0x52));
    ASSERT_NE(met, nullptr);
    EXPECT_EQ(dialog.FindChildByName(Symbol("met")), met);
    EXPECT_NE(dynamic_cast<DlgConditionalCase*>(met), nullptr);
    EXPECT_EQ(dialog.GetParentNodeID(Id(0x52)), Id(0x22));
    EXPECT_TRUE(met->mVisCond.HasRule(true));
    const Rule* rule = met->mVisCond.FindRule();
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->mConditions.mItems.size(), 1u);
    EXPECT_EQ(Write(dialog), file);
    EXPECT_EQ(DlgFuzzCheck(file.data(), file.size()), nullptr);
}

// The dialog the engine-program test plays: its lines are "lang" records of its own language
// database, which the read puts in the live list; its exchanges name chores and lines, and its
// Script nodes keep their texts and whether they wait for the dialog's retirement.
TEST_F(DlgHandMadeFileTest, ProofDialogReadsItsLinesAndScriptsAndWritesBack) {
    const std::vector<uint8_t> file = DialogFile("proof.dlog", 0x47, Shape::kProof);
    auto dialog = std::make_unique<Dlg>();
    ASSERT_EQ(Read(file, *dialog), MetaOpResult_Succeed);
    ASSERT_EQ(dialog->GetNumNodes(), 8);
    for (const proof::Line& line : proof::Lines()) {
        SCOPED_TRACE(line.mResName);
        LanguageDB* owner = nullptr;
        LanguageRes* record = LanguageDB::FindLanguageResByName(Symbol(line.mResName), &owner, false);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(owner, &dialog->mLangDB);
        EXPECT_EQ(record->mID, line.mID);
        EXPECT_STREQ(record->GetLocalText(LocalizeInfo(), false).c_str(), line.mText);
        EXPECT_STREQ(record->GetLocalPrefix(LocalizeInfo(), false).c_str(), line.mPrefix);
        EXPECT_EQ(record->GetVoiceData(false).GetNameValue(),
                  Symbol(std::to_string(line.mID) + ".wav").GetCRC());
    }
    struct ExchangeCase {
        uint64_t mID;
        const char* mChore;
        uint32_t mLine;
    };
    for (const ExchangeCase& c :
         {ExchangeCase{0x21, proof::kChoreA, proof::kLineA},
          ExchangeCase{0x24, proof::kChoreB, proof::kLineB}, ExchangeCase{0x26, nullptr, proof::kLineC}}) {
        SCOPED_TRACE(c.mID);
        auto* exchange = dynamic_cast<DlgNodeExchange*>(dialog->FindNode(Id(c.mID)));
        ASSERT_NE(exchange, nullptr);
        EXPECT_EQ(exchange->mhChore.GetNameValue(), c.mChore != nullptr ? Symbol(c.mChore).GetCRC() : 0u);
        ASSERT_NE(exchange->GetLine(1), nullptr);
        EXPECT_EQ(exchange->GetLine(1)->mLangResProxy.mID, c.mLine);
    }
    auto* pre = dynamic_cast<DlgNodeScript*>(dialog->FindNode(Id(0x27)));
    auto* retire = dynamic_cast<DlgNodeScript*>(dialog->FindNode(Id(0x25)));
    ASSERT_NE(pre, nullptr);
    ASSERT_NE(retire, nullptr);
    EXPECT_STREQ(pre->mScriptText.c_str(), "Log('pre-choice script')");
    EXPECT_FALSE(pre->mbExecuteOnInstanceRetire);
    EXPECT_TRUE(retire->mbExecuteOnInstanceRetire);
    EXPECT_FALSE(retire->mbBlocking);
    auto* choices = dynamic_cast<DlgNodeChoices*>(dialog->FindNode(Id(0x22)));
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(choices->mChoices.GetNumChildren(), 2);
    EXPECT_EQ(choices->mPreChoice.GetNumChildren(), 1);
    EXPECT_EQ(Write(*dialog), file);
    dialog.reset();
    EXPECT_EQ(LanguageDB::FindLanguageResByName(Symbol("guide_a.lang"), nullptr, false), nullptr)
        << "the dialog's database leaves the live list with it";
}

// The kinds the other files leave out: Chore (its own members before the node part), Parallel
// with a branch and its criteria, Idle, Cancel Choices, Notes, Story Board and Marker.
TEST_F(DlgHandMadeFileTest, RemainingKindsReadFindEverythingAndWriteBack) {
    const std::vector<uint8_t> file = DialogFile("players.dlog", 0x48, Shape::kPlayers);
    Dlg dialog;
    ASSERT_EQ(Read(file, dialog), MetaOpResult_Succeed);
    ASSERT_EQ(dialog.GetNumNodes(), 8);
    struct NodeCase {
        uint64_t mID;
        const char* mName;
        MetaClassDescription* mpKind;
        uint64_t mNext;
    };
    for (const NodeCase& c : {NodeCase{0x21, "play", Type<DlgNodeChore>(), 0x22},
                              NodeCase{0x22, "both", Type<DlgNodeParallel>(), 0x23},
                              NodeCase{0x23, "idle", Type<DlgNodeIdle>(), 0x24},
                              NodeCase{0x24, "cancel", Type<DlgNodeCancelChoices>(), 0x25},
                              NodeCase{0x25, "notes", Type<DlgNodeNotes>(), 0x27},
                              NodeCase{0x27, "board", Type<DlgNodeStoryBoard>(), kNullId},
                              NodeCase{0x26, "mark", Type<DlgNodeMarker>(), kNullId}}) {
        SCOPED_TRACE(c.mName);
        DlgNode* node = dialog.FindNode(Id(c.mID));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(dialog.FindNodeByName(Symbol(c.mName)), node);
        EXPECT_EQ(node->GetObjectMetaClassDescription(), c.mpKind);
        EXPECT_EQ(node->GetNext().mDlgObjID, Id(c.mNext));
    }
    auto* chore = static_cast<DlgNodeChore*>(dialog.FindNode(Id(0x21)));
    EXPECT_EQ(chore->mChore.GetNameValue(), Symbol("stage.chore").GetCRC());
    EXPECT_EQ(chore->mPriority, 5);
    EXPECT_TRUE(chore->mLooping);
    auto* parallel = static_cast<DlgNodeParallel*>(dialog.FindNode(Id(0x22)));
    ASSERT_EQ(parallel->mPElements.GetNumChildren(), 1);
    EXPECT_EQ(parallel->mPElements.GetChild(0)->GetLink().mDlgObjID, Id(0x26));
    EXPECT_EQ(dialog.GetParentNodeID(Id(0x50)), Id(0x22));
    EXPECT_EQ(parallel->mElemUseCriteria.mClassFlags.mFlags, 0x4u);
    auto* idle = static_cast<DlgNodeIdle*>(dialog.FindNode(Id(0x23)));
    EXPECT_EQ(idle->mhIdle.GetNameValue(), Symbol("rest.chore").GetCRC());
    EXPECT_EQ(idle->mOverrideOptionTime, DlgNodeIdle::eOverride);
    EXPECT_EQ(idle->mOverrideOptionStyle, DlgNodeIdle::eUseDefaults);
    EXPECT_EQ(idle->mTransitionTimeOverride, 0.5f);
    EXPECT_EQ(idle->mTransitionStyleOverride, 3);
    EXPECT_EQ(idle->mIdleSlot, 2);
    EXPECT_EQ(static_cast<DlgNodeCancelChoices*>(dialog.FindNode(Id(0x24)))->mCancelGroup, 3);
    EXPECT_STREQ(static_cast<DlgNodeNotes*>(dialog.FindNode(Id(0x25)))->mNoteText.c_str(), "keep it brief");
    EXPECT_EQ(static_cast<DlgNodeStoryBoard*>(dialog.FindNode(Id(0x27)))->mStoryBoardImage,
              Symbol("board.d3dtx"));
    EXPECT_EQ(Write(dialog), file);
    EXPECT_EQ(DlgFuzzCheck(file.data(), file.size()), nullptr);
}

TEST_F(DlgHandMadeFileTest, ExchangeFileIsTheFuzzSeed) {
    EXPECT_EQ(CorpusFile("exchange_conditional"), DialogFile("talk.dlog", 0x46, Shape::kExchange));
}

TEST_F(DlgHandMadeFileTest, RemainingKindsAndProofFilesAreFuzzSeeds) {
    EXPECT_EQ(CorpusFile("remaining_kinds"), DialogFile("players.dlog", 0x48, Shape::kPlayers));
    EXPECT_EQ(CorpusFile("proof_dialog"), DialogFile("proof.dlog", 0x47, Shape::kProof));
}

TEST_F(DlgHandMadeFileTest, NewKindsCutShortFailCleanly) {
    // Section 1 ends early (inside the last node: the Jump's handle, the conditional's rule, the
    // exchange's line collection further up) and section 2 is gone.
    for (Shape shape : {Shape::kKinds, Shape::kExchange}) {
        const std::vector<uint8_t> good =
            shape == Shape::kKinds ? KindsFile(shape) : DialogFile("talk.dlog", 0x46, shape);
        const size_t classes =
            shape == Shape::kKinds ? KindsDialogClasses().size() : ExchangeDialogClasses().size();
        uint32_t section1 = 0;
        std::memcpy(&section1, good.data() + 4, 4);
        for (uint32_t cut : {4u, 30u, 200u, 400u, 600u}) {
            SCOPED_TRACE(cut);
            const size_t header = 20 + 12 * classes;
            std::vector<uint8_t> bytes(good.begin(),
                                       good.begin() + static_cast<std::ptrdiff_t>(header + section1 - cut));
            const uint32_t shorter = section1 - cut;
            const uint32_t none = 0;
            std::memcpy(bytes.data() + 4, &shorter, 4);
            std::memcpy(bytes.data() + 8, &none, 4);
            auto dialog = std::make_unique<Dlg>();
            const char* failure = nullptr;
            EXPECT_NE(DlgFuzz::ReadDialog(DlgFuzz::StreamOf(bytes.data(), bytes.size()), *dialog, failure),
                      MetaOpResult_Succeed);
            dialog.reset();
            EXPECT_EQ(DlgFuzzCheck(bytes.data(), bytes.size()), nullptr);
        }
    }
}

} // namespace
