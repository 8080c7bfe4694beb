// The dialog resource: its lookups and walks over a dialog built in code, its stored form read
// back and written again byte for byte, damaged files (a table of cuts and patched bytes), a
// dialog whose links loop, the global list, and the fuzz corpus.
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/WeakPtr.h"
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "Meta/Reflection/ObjectCollector.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace dlg_test;

namespace {

class DlgResourceTest : public DlgFixture {};

// The parts of a written file (uncompressed, version 6): header length and section sizes.
struct DlgFileParts {
    size_t mHeader = 0;
    uint32_t mSection1 = 0;
    uint32_t mSection2 = 0;
};

uint32_t DlgU32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void PatchDlgU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

DlgFileParts DlgPartsOf(const std::vector<uint8_t>& bytes) {
    DlgFileParts parts;
    parts.mSection1 = DlgU32At(bytes, 4);
    parts.mSection2 = DlgU32At(bytes, 8);
    parts.mHeader = 20 + size_t{12} * DlgU32At(bytes, 16);
    return parts;
}

// The offset of the first occurrence of value's 8 little-endian bytes in section 1.
size_t FindDlgU64(const std::vector<uint8_t>& bytes, uint64_t value, size_t from = 0) {
    const DlgFileParts parts = DlgPartsOf(bytes);
    const size_t end = parts.mHeader + parts.mSection1;
    for (size_t at = std::max(from, parts.mHeader); at + 8 <= end; ++at) {
        if (std::memcmp(bytes.data() + at, &value, 8) == 0) {
            return at;
        }
    }
    return std::string::npos;
}

uint64_t DlgHashOf(MetaClassDescription* description) {
    return description->mHash;
}

TEST_F(DlgResourceTest, LookupsOverTheSample) {
    Dlg dialog;
    BuildSampleDialog(dialog);
    for (uint64_t id : {kStart, kExchange, kChoices, kJump, kConditional, kAfterCase, kSequence, kWait,
                        kLogic, kText, kStats}) {
        ASSERT_NE(dialog.FindNode(Id(id)), nullptr) << id;
    }
    for (uint64_t id : {kFolderChild, kChoiceInput, kChoiceTime, kPreChoice, kCase, kElement, kCohort}) {
        ASSERT_NE(dialog.FindChild(Id(id)), nullptr) << id;
    }
    EXPECT_EQ(dialog.FindNodeByName(Symbol("talk"))->mDlgObjID, Id(kExchange));
    EXPECT_EQ(dialog.FindChildByName(Symbol("case"))->mDlgObjID, Id(kCase));
    // Folder children are not searched by name.
    EXPECT_EQ(dialog.FindChildByName(Symbol("chain")), nullptr);
    // Chains: a nested node leads to the folder chain's first node; a folder child to none.
    EXPECT_EQ(dialog.FindChainFirstNode(Id(kJump))->mDlgObjID, Id(kStart));
    EXPECT_EQ(dialog.FindChainFirstNode(Id(kWait))->mDlgObjID, Id(kStart));
    EXPECT_EQ(dialog.FindChainFirstNode(Id(kChoiceInput))->mDlgObjID, Id(kStart));
    EXPECT_EQ(dialog.FindChainFirstNode(Id(kFolderChild)), nullptr);
    EXPECT_TRUE(dialog.GetParentNodeID(Id(kFolderChild)).IsNull());
    EXPECT_EQ(dialog.GetParentNodeID(Id(kChoiceInput)), Id(kChoices));
    EXPECT_EQ(dialog.FindChainLastNodeID(Id(kStart)), Id(kStats));
    EXPECT_EQ(dialog.FindChainOwnerChild(Id(kWait))->mDlgObjID, Id(kElement));
    EXPECT_EQ(dialog.FindNodeInChain(Id(kText), Id(kFolderChild), DlgObjID())->mDlgObjID, Id(kText));
    EXPECT_EQ(dialog.FindNodeInChain(Id(kText), Id(kStart), Id(kLogic)), nullptr);
    EXPECT_EQ(dialog.FindFolderOfChainNode(Id(kStart))->mDlgObjID, Id(kFolder));
    EXPECT_EQ(dialog.GetDefaultFolder()->mName, Symbol("Main"));
    EXPECT_EQ(dialog.GetObjectClassDescription(Id(kCase)), GetMetaClassDescription<DlgConditionalCase>());
    DCArray<DlgObjID> path;
    ASSERT_TRUE(dialog.FindPath(path, Id(kWait)));
    EXPECT_EQ(path[0], Id(1));
    EXPECT_EQ(path[path.GetSize() - 1], Id(kWait));
}

TEST_F(DlgResourceTest, WalksAndChainContextTypes) {
    Dlg dialog;
    BuildSampleDialog(dialog);
    std::vector<uint64_t> order;
    dialog.VisitNodesDepthFirst(
        Id(kStart),
        [](const DlgObjID& id, void* context) {
            static_cast<std::vector<uint64_t>*>(context)->push_back(id.GetValue());
        },
        &order);
    const std::vector<uint64_t> expected = {kStart,    kExchange, kChoices, kJump, kConditional, kAfterCase,
                                            kSequence, kWait,     kLogic,   kText, kStats};
    EXPECT_EQ(order, expected);
    // An empty entry in a child set (written through the reflected member, as generic meta
    // code may) is passed over, not followed. Such a write is not counted as an edit: the link
    // edit after it (to the same node) makes the walk table read the set again.
    auto* sequence = dynamic_cast<DlgNodeSequence*>(dialog.FindNode(Id(kSequence)));
    ASSERT_NE(sequence, nullptr);
    MetaMemberDescription* childrenMember =
        MetaClassDescription::FindMember(GetMetaClassDescription<DlgChildSet>(), "mChildren");
    ASSERT_NE(childrenMember, nullptr);
    DlgChildSet& elements = sequence->mElements;
    const int32_t elementCount = elements.GetNumChildren();
    reinterpret_cast<DCArray<Ptr<DlgChild>>*>(reinterpret_cast<char*>(&elements) + childrenMember->mOffset)
        ->Push(Ptr<DlgChild>());
    ASSERT_EQ(elements.GetNumChildren(), elementCount + 1);
    sequence->SetNextID(sequence->GetNext().mDlgObjID);
    order.clear();
    dialog.VisitNodesDepthFirst(
        Id(kStart),
        [](const DlgObjID& id, void* context) {
            static_cast<std::vector<uint64_t>*>(context)->push_back(id.GetValue());
        },
        &order);
    EXPECT_EQ(order, expected);
    DCArray<Ptr<DlgNode>> exits;
    dialog.CollectNodesOfType(exits, DlgNodeClass::eNodeExit);
    ASSERT_EQ(exits.GetSize(), 1);
    EXPECT_EQ(exits[0]->mDlgObjID, Id(kAfterCase));
    // Action then data: 3; a chain of notes only: 1.
    Dlg chain;
    AddNode<DlgNodeExit>(chain, 1, "act", 0, 2);
    AddNode<DlgNodeText>(chain, 2, "data", 1, 0);
    EXPECT_EQ(chain.GetChainContextType(Id(1)), 3);
    Dlg notes;
    AddNode<DlgNodeNotes>(notes, 1, "n1", 0, 2);
    AddNode<DlgNodeNotes>(notes, 2, "n2", 1, 0);
    EXPECT_EQ(notes.GetChainContextType(Id(1)), 1);
}

// The ids the depth-first walk visits from the sample's Start node, in order.
std::vector<uint64_t> WalkOrder(Dlg& dialog, uint64_t start = kStart) {
    std::vector<uint64_t> order;
    dialog.VisitNodesDepthFirst(
        Id(start),
        [](const DlgObjID& id, void* context) {
            static_cast<std::vector<uint64_t>*>(context)->push_back(id.GetValue());
        },
        &order);
    return order;
}

// Edits made after a walk (links rewritten, nodes inserted, a node replaced under its id, an id
// rewritten in place, children relinked, the dialog read again over itself) are walked as the
// links now say: nothing a walk leaves behind (its marks) decides a later one.
TEST_F(DlgResourceTest, WalkFollowsEditsMadeAfterAnEarlierWalk) {
    struct Case {
        const char* mName;
        void (*mEdit)(Dlg& dialog);
        std::vector<uint64_t> mExpected;
    };
    const Case cases[] = {
        {"nothing changed",
         [](Dlg&) {},
         {kStart, kExchange, kChoices, kJump, kConditional, kAfterCase, kSequence, kWait, kLogic, kText,
          kStats}},
        // Logic is taken out of the chain: Sequence leads to Text.
        {"a node unlinked",
         [](Dlg& dialog) {
             dialog.FindNode(Id(kSequence))->SetNextID(Id(kText));
             dialog.FindNode(Id(kText))->mPrev.mDlgObjID = Id(kSequence);
         },
         {kStart, kExchange, kChoices, kJump, kConditional, kAfterCase, kSequence, kWait, kText, kStats}},
        // A new node between Text and Stats.
        {"a node inserted",
         [](Dlg& dialog) {
             AddNode<DlgNodeExit>(dialog, 0x20B, "inserted", kText, kStats);
             dialog.FindNode(Id(kText))->SetNextID(Id(0x20B));
         },
         {kStart, kExchange, kChoices, kJump, kConditional, kAfterCase, kSequence, kWait, kLogic, kText,
          0x20B, kStats}},
        // A second node of Logic's id, which the index now answers: it ends the chain.
        {"a node replaced under its id",
         [](Dlg& dialog) { AddNode<DlgNodeExit>(dialog, kLogic, "replacement", kSequence, 0); },
         {kStart, kExchange, kChoices, kJump, kConditional, kAfterCase, kSequence, kWait, kLogic}},
        // Logic takes Text's id in place (not entered again) and Sequence's link names that id:
        // the index still answers Text for it, so Logic is skipped.
        {"a node's id rewritten in place",
         [](Dlg& dialog) {
             dialog.FindNode(Id(kLogic))->SetDlgObjID(Id(kText));
             dialog.FindNode(Id(kSequence))->SetNextID(Id(kText));
         },
         {kStart, kExchange, kChoices, kJump, kConditional, kAfterCase, kSequence, kWait, kText, kStats}},
        // The element no longer leads to Wait; a new element leads to a new chain.
        {"children relinked and added",
         [](Dlg& dialog) {
             auto* sequence = static_cast<DlgNodeSequence*>(dialog.FindNode(Id(kSequence)));
             sequence->mElements.GetChild(0)->SetLinkID(DlgObjID());
             AddChild<DlgNodeSequence::Element>(sequence->mElements, 0x306, "added", 0x20C, kSequence);
             AddNode<DlgNodeExit>(dialog, 0x20C, "added chain", 0x306, 0, true);
         },
         {kStart, kExchange, kChoices, kJump, kConditional, kAfterCase, kSequence, 0x20C, kLogic, kText,
          kStats}},
        // Read over itself: every node is new (possibly where an old one was).
        {"read again",
         [](Dlg& dialog) {
             const std::vector<uint8_t> bytes = Write(dialog);
             ASSERT_EQ(Read(bytes, dialog), 1);
         },
         {kStart, kExchange, kChoices, kJump, kConditional, kAfterCase, kSequence, kWait, kLogic, kText,
          kStats}},
        // Cleared, then read from a file whose chain ends at Sequence.
        {"cleared and read a changed file",
         [](Dlg& dialog) {
             Dlg changed;
             BuildSampleDialog(changed);
             changed.FindNode(Id(kSequence))->SetNextID(DlgObjID());
             const std::vector<uint8_t> bytes = Write(changed);
             dialog.Clear(true);
             EXPECT_TRUE(WalkOrder(dialog).empty());
             ASSERT_EQ(Read(bytes, dialog), 1);
         },
         {kStart, kExchange, kChoices, kJump, kConditional, kAfterCase, kSequence, kWait}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        Dlg dialog;
        BuildSampleDialog(dialog);
        WalkOrder(dialog);
        test.mEdit(dialog);
        EXPECT_EQ(WalkOrder(dialog), test.mExpected);
        // A second walk agrees.
        EXPECT_EQ(WalkOrder(dialog), test.mExpected);
    }
}

// Every link of the dialog (each node's mNext, each child's mLink, folder children included)
// resolved through the link (FindNextNode, FindLinkedNode) against the index (FindNode).
void ExpectLinksResolveAsTheIndex(const Dlg& dialog) {
    for (int32_t index = 0; index < dialog.GetNumNodes(); ++index) {
        DlgNode* node = dialog.GetNode(index);
        EXPECT_EQ(dialog.FindNextNode(*node), dialog.FindNode(node->GetNext().mDlgObjID))
            << "mNext of " << node->mDlgObjID.GetValue();
        DlgChildSet* sets[DlgNode::kMaxChildSets] = {};
        for (int32_t s = node->GetChildSetArray(sets) - 1; s >= 0; --s) {
            for (int32_t c = 0; c < sets[s]->GetNumChildren(); ++c) {
                const DlgChild* child = sets[s]->GetChild(c);
                EXPECT_EQ(dialog.FindLinkedNode(*child), dialog.FindNode(child->GetLink().mDlgObjID))
                    << "mLink of " << child->mDlgObjID.GetValue();
            }
        }
    }
    for (int32_t index = 0; index < dialog.GetNumFolders(); ++index) {
        const DlgFolder* folder = dialog.GetFolder(index);
        for (int32_t c = 0; c < folder->GetNumChildren(); ++c) {
            const DlgChild* child = folder->GetChild(c);
            EXPECT_EQ(dialog.FindLinkedNode(*child), dialog.FindNode(child->GetLink().mDlgObjID))
                << "mLink of " << child->mDlgObjID.GetValue();
        }
    }
}

// Walks and lookups remember on each link the node it resolved to. After any edit a link
// resolves to exactly what the index answers for its id now: a remembered node is never
// answered for an edited link, a replaced index entry, a cleared dialog (whose new nodes may
// sit where the old ones were) or in another dialog that holds a copy of the node.
TEST_F(DlgResourceTest, LinksResolveAsTheIndexAfterEdits) {
    struct Case {
        const char* mName;
        void (*mEdit)(Dlg& dialog);
    };
    const Case cases[] = {
        {"nothing changed", [](Dlg&) {}},
        {"links rewritten",
         [](Dlg& dialog) {
             dialog.FindNode(Id(kSequence))->SetNextID(Id(kText));
             dialog.FindNode(Id(kText))->SetNextID(Id(0x7777));
             auto* sequence = static_cast<DlgNodeSequence*>(dialog.FindNode(Id(kSequence)));
             sequence->mElements.GetChild(0)->SetLinkID(Id(kStats));
             dialog.GetFolder(0)->GetChild(0)->SetLinkID(DlgObjID());
         }},
        {"a node replaced under its id",
         [](Dlg& dialog) { AddNode<DlgNodeExit>(dialog, kLogic, "replacement", kSequence, 0); }},
        {"a target's id rewritten in place",
         [](Dlg& dialog) { dialog.FindNode(Id(kLogic))->SetDlgObjID(Id(kText)); }},
        {"a new node under a missing id",
         [](Dlg& dialog) {
             dialog.FindNode(Id(kText))->SetNextID(Id(0x20B));
             EXPECT_EQ(dialog.FindNextNode(*dialog.FindNode(Id(kText))), nullptr);
             AddNode<DlgNodeExit>(dialog, 0x20B, "inserted", kText, kStats);
         }},
        {"cleared and built again",
         [](Dlg& dialog) {
             dialog.Clear(true);
             BuildSampleDialog(dialog);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        Dlg dialog;
        BuildSampleDialog(dialog);
        WalkOrder(dialog);
        ExpectLinksResolveAsTheIndex(dialog);
        test.mEdit(dialog);
        ExpectLinksResolveAsTheIndex(dialog);
        WalkOrder(dialog);
        ExpectLinksResolveAsTheIndex(dialog);
    }
    // Copies of resolved nodes and children in a second dialog resolve in that dialog.
    Dlg first;
    BuildSampleDialog(first);
    WalkOrder(first);
    Dlg second;
    for (int32_t index = 0; index < first.GetNumNodes(); ++index) {
        ASSERT_TRUE(second.AddNode(first.GetNode(index)->Clone()));
    }
    ASSERT_TRUE(second.RebuildChildOwnerMap());
    ExpectLinksResolveAsTheIndex(second);
    const DlgNode* start = second.FindNode(Id(kStart));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(second.FindNextNode(*start), second.FindNode(Id(kExchange)));
    EXPECT_NE(second.FindNextNode(*start), first.FindNode(Id(kExchange)));
    EXPECT_EQ(WalkOrder(second), WalkOrder(first));
    // A node the dialog does not own, resolved through it, then the dialog cleared and built
    // again: the remembered node is gone and is not answered.
    std::unique_ptr<DlgNode> outside(first.FindNode(Id(kStart))->Clone());
    ASSERT_EQ(first.FindNextNode(*outside), first.FindNode(Id(kExchange)));
    first.Clear(true);
    EXPECT_EQ(first.FindNextNode(*outside), nullptr);
    BuildSampleDialog(first);
    EXPECT_EQ(first.FindNextNode(*outside), first.FindNode(Id(kExchange)));
}

// Edits a callback makes while a walk runs (to nodes ahead of the walk, to the node just visited,
// to nodes already behind it; nodes and children added; a walk of its own) are seen exactly when
// the plain walk (PlainWalk) sees them, on a fresh dialog and on one walked before (whose nodes carry
// an earlier walk's marks). Later walks follow the edited links.
TEST_F(DlgResourceTest, WalkFollowsEditsItsOwnCallbackMakes) {
    struct Case {
        const char* mName;
        uint64_t mAt;
        void (*mEdit)(Dlg& dialog);
    };
    const Case cases[] = {
        {"a later node's mNext", kExchange,
         [](Dlg& dialog) { dialog.FindNode(Id(kSequence))->SetNextID(Id(kText)); }},
        {"the visited node's own child", kSequence,
         [](Dlg& dialog) {
             static_cast<DlgNodeSequence*>(dialog.FindNode(Id(kSequence)))
                 ->mElements.GetChild(0)
                 ->SetLinkID(DlgObjID());
         }},
        {"a later child's link to a node reached again later", kStart,
         [](Dlg& dialog) { dialog.FindChild(Id(kChoiceTime))->SetLinkID(Id(kAfterCase)); }},
        // The added node is past the count of nodes the walk started with: it is walked.
        {"a node added and linked", kChoices,
         [](Dlg& dialog) {
             AddNode<DlgNodeExit>(dialog, 0x20B, "added", kText, kStats);
             dialog.FindNode(Id(kText))->SetNextID(Id(0x20B));
         }},
        {"a child added to a later node", kExchange,
         [](Dlg& dialog) {
             auto* sequence = static_cast<DlgNodeSequence*>(dialog.FindNode(Id(kSequence)));
             AddChild<DlgNodeSequence::Element>(sequence->mElements, 0x306, "added", kStats, kSequence);
         }},
        {"a later child deleted", kStart,
         [](Dlg& dialog) {
             auto* choices = static_cast<DlgNodeChoices*>(dialog.FindNode(Id(kChoices)));
             choices->mChoices.DeleteChildren();
         }},
        {"an earlier node relinked", kWait,
         [](Dlg& dialog) { dialog.FindNode(Id(kStart))->SetNextID(Id(kStats)); }},
        {"a later node's id rewritten in place", kStart,
         [](Dlg& dialog) { dialog.FindNode(Id(kLogic))->SetDlgObjID(Id(0x777)); }},
        {"a walk of its own", kJump, [](Dlg& dialog) { EXPECT_EQ(WalkOrder(dialog).size(), 11u); }},
        // The calling walk still reads the table it built when its callback edits and then walks:
        // that walk follows the edit without the table being built again under the caller.
        {"a link edited, then a walk of its own", kChoices,
         [](Dlg& dialog) {
             dialog.FindNode(Id(kSequence))->SetNextID(Id(kText));
             EXPECT_EQ(WalkOrder(dialog), PlainWalk(dialog, kStart, [](uint64_t) {}));
         }},
        {"a child set assigned", kStart,
         [](Dlg& dialog) {
             auto* conditional = static_cast<DlgNodeConditional*>(dialog.FindNode(Id(kConditional)));
             DlgChildSetConditionalCase other;
             static_cast<DlgChildSet&>(conditional->mCases) = other;
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        Dlg plain;
        BuildSampleDialog(plain);
        const std::vector<uint64_t> expected = PlainWalk(plain, kStart, [&](uint64_t id) {
            if (id == test.mAt) {
                test.mEdit(plain);
            }
        });
        for (const bool walkedBefore : {false, true}) {
            SCOPED_TRACE(walkedBefore ? "walked before" : "fresh");
            Dlg dialog;
            BuildSampleDialog(dialog);
            if (walkedBefore) {
                WalkOrder(dialog);
            }
            EXPECT_EQ(WalkOrderFromCalling(dialog, kStart,
                                           [&](uint64_t id) {
                                               if (id == test.mAt) {
                                                   test.mEdit(dialog);
                                               }
                                           }),
                      expected);
            EXPECT_EQ(WalkOrder(dialog), PlainWalk(dialog, kStart, [](uint64_t) {}));
        }
    }
}

// Once walked, a dialog walks its table until something the walk follows is edited. Every kind of
// edit (through the setters, assignment, the node array and index, the id renewal) is walked as
// the links now say, from several starts, and the walk after agrees. Each edit changes the walk,
// so a table left stale by one would show.
TEST_F(DlgResourceTest, WalkTableNeverOutlivesAnEdit) {
    struct Case {
        const char* mName;
        // Run before the walks that build the table (may be null).
        void (*mSetUp)(Dlg& dialog);
        void (*mEdit)(Dlg& dialog);
    };
    const Case cases[] = {
        {"mNext set by id", nullptr,
         [](Dlg& dialog) { dialog.FindNode(Id(kSequence))->SetNextID(Id(kText)); }},
        {"mNext set as a link", nullptr,
         [](Dlg& dialog) {
             dialog.FindNode(Id(kExchange))->SetNext(DlgNodeLink(Id(kSequence), DlgNodeLink::kAction));
         }},
        {"a node's part assigned from a copy", nullptr,
         [](Dlg& dialog) {
             DlgNode* sequence = dialog.FindNode(Id(kSequence));
             std::unique_ptr<DlgNode> copy(sequence->Clone());
             copy->SetNextID(DlgObjID());
             *sequence = *copy;
         }},
        {"a child's link set by id", nullptr,
         [](Dlg& dialog) {
             static_cast<DlgNodeSequence*>(dialog.FindNode(Id(kSequence)))
                 ->mElements.GetChild(0)
                 ->SetLinkID(DlgObjID());
         }},
        {"a child's link set as a link", nullptr,
         [](Dlg& dialog) {
             dialog.FindChild(Id(kChoiceTime))
                 ->SetLink(DlgNodeLink(Id(kAfterCase), DlgNodeLink::kUnspecified));
         }},
        {"a child assigned from a copy", nullptr,
         [](Dlg& dialog) {
             auto* element = static_cast<DlgNodeSequence::Element*>(dialog.FindChild(Id(kElement)));
             DlgNodeSequence::Element copy(*element);
             copy.SetLinkID(Id(kStats));
             *element = copy;
         }},
        {"a child added", [](Dlg& dialog) { AddNode<DlgNodeExit>(dialog, 0x20C, "unlinked", 0, 0, true); },
         [](Dlg& dialog) {
             auto* sequence = static_cast<DlgNodeSequence*>(dialog.FindNode(Id(kSequence)));
             AddChild<DlgNodeSequence::Element>(sequence->mElements, 0x306, "added", 0x20C, kSequence);
         }},
        {"children deleted", nullptr,
         [](Dlg& dialog) {
             static_cast<DlgNodeChoices*>(dialog.FindNode(Id(kChoices)))->mChoices.DeleteChildren();
         }},
        {"a child set assigned", nullptr,
         [](Dlg& dialog) {
             auto* sequence = static_cast<DlgNodeSequence*>(dialog.FindNode(Id(kSequence)));
             DlgNodeSequence::DlgChildSetElement other;
             AddChild<DlgNodeSequence::Element>(other, 0x306, "other", kAfterCase, kSequence);
             AddChild<DlgNodeSequence::Element>(other, 0x307, "other too", kWait, kSequence);
             static_cast<DlgChildSet&>(sequence->mElements) = other;
         }},
        // Stats links to an id no node has yet; the node then comes.
        {"a node added under a named id",
         [](Dlg& dialog) { dialog.FindNode(Id(kStats))->SetNextID(Id(0x20B)); },
         [](Dlg& dialog) { AddNode<DlgNodeExit>(dialog, 0x20B, "added", kStats, 0); }},
        {"a node entered into the index alone",
         // An unlinked node of its own leaves the walk, bounded by the array's count, room for
         // the borrowed one.
         [](Dlg& dialog) {
             dialog.FindNode(Id(kStats))->SetNextID(Id(0x20B));
             AddNode<DlgNodeExit>(dialog, 0x20D, "unlinked", 0, 0);
         },
         [](Dlg& dialog) {
             static Dlg other;
             other.Clear(false);
             AddNode<DlgNodeExit>(other, 0x20B, "borrowed", kStats, kWait);
             ASSERT_TRUE(dialog.AddNodeToMaps(other.FindNode(Id(0x20B))));
         }},
        {"a node replaced under its id", nullptr,
         [](Dlg& dialog) { AddNode<DlgNodeExit>(dialog, kConditional, "replacement", kChoices, 0); }},
        {"nodes removed (cleared, fewer built)", nullptr,
         [](Dlg& dialog) {
             dialog.Clear(false);
             AddNode<DlgNodeExit>(dialog, kStart, "start", 0, kSequence);
             AddNode<DlgNodeExit>(dialog, kSequence, "end", kStart, 0);
         }},
        {"a node's id set", nullptr,
         [](Dlg& dialog) { dialog.FindNode(Id(kLogic))->SetDlgObjID(Id(0x777)); }},
        {"a node's ids renewed", nullptr,
         [](Dlg& dialog) {
             DlgNode* logic = dialog.FindNode(Id(kLogic));
             ASSERT_EQ(
                 DlgMeta::RenewIDs(logic->GetMetaObjectPointer(), logic->GetObjectMetaClassDescription()),
                 MetaOpResult_Succeed);
         }},
    };
    const uint64_t starts[] = {kStart, kConditional, kSequence};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        Dlg dialog;
        BuildSampleDialog(dialog);
        if (test.mSetUp != nullptr) {
            test.mSetUp(dialog);
        }
        std::vector<std::vector<uint64_t>> before;
        for (uint64_t start : starts) {
            before.push_back(WalkOrder(dialog, start));
            ASSERT_EQ(WalkOrder(dialog, start), before.back());
            ASSERT_EQ(before.back(), PlainWalk(dialog, start, [](uint64_t) {}));
        }
        test.mEdit(dialog);
        bool changed = false;
        for (size_t index = 0; index < std::size(starts); ++index) {
            const std::vector<uint64_t> expected = PlainWalk(dialog, starts[index], [](uint64_t) {});
            changed = changed || expected != before[index];
            EXPECT_EQ(WalkOrder(dialog, starts[index]), expected) << "from " << starts[index];
            EXPECT_EQ(WalkOrder(dialog, starts[index]), expected) << "again from " << starts[index];
        }
        EXPECT_TRUE(changed) << "the edit must change a walk";
        dialog.Clear(false);
    }
}

// A callback that empties the dialog ends the walk there: the nodes still on its stack are gone.
TEST_F(DlgResourceTest, WalkEndsWhenItsCallbackClearsTheDialog) {
    Dlg dialog;
    BuildSampleDialog(dialog);
    EXPECT_EQ(WalkOrderFromCalling(dialog, kStart,
                                   [&](uint64_t id) {
                                       if (id == kChoices) {
                                           dialog.Clear(false);
                                       }
                                   }),
              (std::vector<uint64_t>{kStart, kExchange, kChoices}));
    EXPECT_TRUE(WalkOrder(dialog).empty());
}

// A node copied from a walked dialog into another is walked through the other dialog's own
// nodes of the ids it links to.
TEST_F(DlgResourceTest, WalkOfACopiedNodeFollowsItsOwnDialog) {
    Dlg first;
    AddNode<DlgNodeExit>(first, 1, "a", 0, 2);
    AddNode<DlgNodeExit>(first, 2, "b", 1, 3);
    AddNode<DlgNodeExit>(first, 3, "c", 2, 0);
    ASSERT_EQ(WalkOrder(first, 1), (std::vector<uint64_t>{1, 2, 3}));
    Dlg second;
    ASSERT_TRUE(second.AddNode(first.FindNode(Id(1))->Clone()));
    AddNode<DlgNodeExit>(second, 2, "b2", 1, 0);
    EXPECT_EQ(WalkOrder(second, 1), (std::vector<uint64_t>{1, 2}));
    // And the first dialog still walks its own.
    EXPECT_EQ(WalkOrder(first, 1), (std::vector<uint64_t>{1, 2, 3}));
}

// A walk that a callback starts keeps marks of its own: the walk that called it still visits each
// node once. Here 3 links back to 2, which the outer walk visited before its callback walked the
// whole chain again (two unlinked nodes leave room for a visit too many).
TEST_F(DlgResourceTest, WalkOfItsOwnLeavesTheCallingWalkEachNodeOnce) {
    Dlg dialog;
    auto* sequence = AddNode<DlgNodeSequence>(dialog, 1, "s", 0, 3);
    AddChild<DlgNodeSequence::Element>(sequence->mElements, 0x20, "e", 2, 1);
    AddNode<DlgNodeExit>(dialog, 2, "inner", 0x20, 0, true);
    AddNode<DlgNodeExit>(dialog, 3, "after", 1, 2);
    AddNode<DlgNodeExit>(dialog, 4, "unlinked", 0, 0);
    AddNode<DlgNodeExit>(dialog, 5, "unlinked too", 0, 0);
    std::vector<uint64_t> inner;
    const std::vector<uint64_t> outer = WalkOrderFromCalling(dialog, 1, [&](uint64_t id) {
        if (id == 2) {
            inner = WalkOrder(dialog, 1);
            // And one level deeper, from inside a walk that is itself nested.
            EXPECT_EQ(WalkOrderFromCalling(dialog, 1, [](uint64_t) {}), (std::vector<uint64_t>{1, 2, 3}));
        }
    });
    EXPECT_EQ(outer, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(inner, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(WalkOrder(dialog, 1), (std::vector<uint64_t>{1, 2, 3}));
}

// Nodes the index names but the dialog's node array does not hold (entered with AddNodeToMaps
// alone, here one that another dialog owns) are walked once each; the place such a node has in
// the other dialog is not taken for a place in this one.
TEST_F(DlgResourceTest, WalkThroughNodesTheArrayDoesNotHold) {
    Dlg other;
    AddNode<DlgNodeExit>(other, 1, "other's first", 0, 2);
    AddNode<DlgNodeExit>(other, 2, "other's second", 1, 10);
    Dlg dialog;
    AddNode<DlgNodeExit>(dialog, 10, "own first", 2, 1);
    AddNode<DlgNodeExit>(dialog, 11, "unlinked", 0, 0);
    AddNode<DlgNodeExit>(dialog, 12, "unlinked too", 0, 0);
    ASSERT_TRUE(dialog.AddNodeToMaps(other.FindNode(Id(1))));
    ASSERT_TRUE(dialog.AddNodeToMaps(other.FindNode(Id(2))));
    // 10 -> 1 -> 2 -> 10: 1 and 2 stand first and second in the other dialog's array.
    EXPECT_EQ(WalkOrder(dialog, 10), (std::vector<uint64_t>{10, 1, 2}));
    EXPECT_EQ(WalkOrder(dialog, 1), (std::vector<uint64_t>{1, 2, 10}));
    EXPECT_EQ(WalkOrder(other, 1), (std::vector<uint64_t>{1, 2}));
    // The dialog goes first: its index must not outlive the nodes it borrowed.
    dialog.Clear(false);
}

TEST_F(DlgResourceTest, JumpTargets) {
    Dlg dialog;
    BuildSampleDialog(dialog);
    auto* jump = static_cast<DlgNodeJump*>(dialog.FindNode(Id(kJump)));
    struct Case {
        int32_t mClass;
        uint64_t mTarget; // 0: none
    };
    // The jump hangs below the Choices node, which hangs in the folder chain.
    for (const Case& c :
         {Case{1, kStart}, Case{2, kChoices}, Case{3, 0}, Case{4, 0}, Case{5, 0}, Case{9, 0}}) {
        SCOPED_TRACE(c.mClass);
        jump->mJumpTargetClass = c.mClass;
        const DlgObjID target = jump->ResolveTargetIDIn(dialog);
        EXPECT_EQ(target, c.mTarget != 0 ? Id(c.mTarget) : DlgObjID());
    }
    // A wait node after the parent: class 3 finds the node after it.
    Dlg waits;
    AddNode<DlgNodeStart>(waits, 1, "s", 0, 2);
    auto* sequence = AddNode<DlgNodeSequence>(waits, 2, "p", 1, 3);
    AddChild<DlgNodeSequence::Element>(sequence->mElements, 10, "e", 4, 2);
    AddNode<DlgNodeWait>(waits, 3, "w", 2, 5);
    auto* inner = AddNode<DlgNodeJump>(waits, 4, "j", 10, 0, true);
    AddNode<DlgNodeExit>(waits, 5, "x", 3, 0);
    waits.RebuildChildOwnerMap();
    inner->mJumpTargetClass = DlgNodeJump::eToNodeAfterParentWaitNode;
    EXPECT_EQ(inner->ResolveTargetIDIn(waits), Id(5));
    inner->mJumpToName = Symbol();
    inner->mJumpTargetClass = DlgNodeJump::eToName;
    EXPECT_TRUE(inner->ResolveTargetIDIn(waits).IsNull());
}

TEST_F(DlgResourceTest, RoundTripKeepsEveryObjectAndBytes) {
    Dlg dialog;
    BuildSampleDialog(dialog);
    const std::vector<uint8_t> first = Write(dialog);
    ASSERT_FALSE(first.empty());
    Dlg back;
    ASSERT_EQ(Read(first, back), MetaOpResult_Succeed);
    ASSERT_EQ(back.GetNumNodes(), dialog.GetNumNodes());
    for (int32_t index = 0; index < dialog.GetNumNodes(); ++index) {
        EXPECT_EQ(back.GetNode(index)->mDlgObjID, dialog.GetNode(index)->mDlgObjID);
        EXPECT_EQ(back.GetNode(index)->GetObjectMetaClassDescription(),
                  dialog.GetNode(index)->GetObjectMetaClassDescription());
        EXPECT_EQ(back.FindNode(dialog.GetNode(index)->mDlgObjID), back.GetNode(index));
    }
    for (uint64_t id : {kFolderChild, kChoiceInput, kChoiceTime, kPreChoice, kCase, kElement, kCohort}) {
        EXPECT_NE(back.FindChild(Id(id)), nullptr) << id;
    }
    EXPECT_EQ(back.FindNodeByName(Symbol("again"))->mDlgObjID, Id(kJump));
    auto* exchange = static_cast<DlgNodeExchange*>(back.FindNode(Id(kExchange)));
    ASSERT_NE(exchange->GetNote(1), nullptr);
    EXPECT_EQ(exchange->GetNote(1)->miNextUniqueID, 2);
    EXPECT_STREQ(exchange->GetNote(1)->mEntries[0]->mText.c_str(), "shorter");
    ASSERT_NE(exchange->GetLine(1), nullptr);
    EXPECT_EQ(exchange->GetLine(1)->mLangResProxy.mID, 77u);
    EXPECT_TRUE(back.FindChild(Id(kCase))->mVisCond.HasRule(true));
    auto* timed = static_cast<DlgChoice*>(back.FindChild(Id(kChoiceTime)));
    ASSERT_EQ(timed->mConditions.GetSize(), 1);
    EXPECT_EQ(static_cast<DlgConditionTime*>(timed->mConditions[0].Get())->mSeconds, 2.5f);
    EXPECT_EQ(*back.GetFolder(0)->mDlgObjectProps.FindProps(1)->GetKeyValue<int32_t>(Symbol("Weight")), 3);
    ASSERT_NE(back.GetRuntimeData().GetObjectName(), nullptr);
    EXPECT_EQ(*back.GetRuntimeData().GetObjectName(), Symbol("sample.dlog.preloadpackagertd"));
    EXPECT_EQ(Write(back), first);
}

// The package a read names is the dialog's whole name, then "_lowend" while the low-end preload
// switch is on; nothing loads it.
TEST_F(DlgResourceTest, AReadNamesTheDialogsPreloadPackage) {
    Dlg dialog;
    dialog.mName = String("intro.dlog");
    const std::vector<uint8_t> bytes = Write(dialog);
    for (const bool lowEnd : {true, false}) {
        PreloadPackage::SetLowEndPacks(lowEnd);
        Dlg back;
        ASSERT_EQ(Read(bytes, back), MetaOpResult_Succeed);
        ASSERT_NE(back.GetRuntimeData().GetObjectName(), nullptr);
        EXPECT_EQ(*back.GetRuntimeData().GetObjectName(),
                  Symbol(lowEnd ? "intro.dlog_lowend.preloadpackagertd" : "intro.dlog.preloadpackagertd"));
        EXPECT_EQ(back.GetRuntimeData().GetTypeDescription(),
                  GetMetaClassDescription<PreloadPackage::RuntimeDataDialog>());
        EXPECT_FALSE(back.GetRuntimeData().IsLoaded());
    }
    PreloadPackage::SetLowEndPacks(false);
}

TEST_F(DlgResourceTest, EmptyDialogIsItsMembersAndTwoZeroCounts) {
    Dlg dialog;
    const std::vector<uint8_t> bytes = Write(dialog);
    const DlgFileParts parts = DlgPartsOf(bytes);
    ASSERT_GE(parts.mSection1, 8u);
    const size_t end = parts.mHeader + parts.mSection1;
    EXPECT_EQ(DlgU32At(bytes, end - 8), 0u);
    EXPECT_EQ(DlgU32At(bytes, end - 4), 0u);
    Dlg back;
    ASSERT_EQ(Read(bytes, back), MetaOpResult_Succeed);
    EXPECT_EQ(back.GetNumFolders(), 0);
    EXPECT_EQ(back.GetNumNodes(), 0);
    EXPECT_EQ(back.GetLanguageDB(), &back.mLangDB);
}

TEST_F(DlgResourceTest, DamagedFilesFailCleanly) {
    Dlg dialog;
    BuildSampleDialog(dialog);
    const std::vector<uint8_t> good = Write(dialog);
    const DlgFileParts parts = DlgPartsOf(good);
    const uint64_t startHash = DlgHashOf(GetMetaClassDescription<DlgNodeStart>());
    const size_t firstNode = FindDlgU64(good, startHash);
    ASSERT_NE(firstNode, std::string::npos);
    const size_t nodeCount = firstNode - 4;
    ASSERT_EQ(DlgU32At(good, nodeCount), static_cast<uint32_t>(dialog.GetNumNodes()));
    const size_t caseHash = FindDlgU64(good, DlgHashOf(GetMetaClassDescription<DlgConditionalCase>()));
    ASSERT_NE(caseHash, std::string::npos);

    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
    };
    std::vector<Case> cases;
    {
        // Cut inside the exchange: section 1 ends 40 bytes after the node's hash.
        const size_t exchangeAt = FindDlgU64(good, DlgHashOf(GetMetaClassDescription<DlgNodeExchange>()));
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(exchangeAt + 40));
        cut.insert(cut.end(), good.begin() + static_cast<std::ptrdiff_t>(parts.mHeader + parts.mSection1),
                   good.end());
        PatchDlgU32(cut, 4, static_cast<uint32_t>(exchangeAt + 40 - parts.mHeader));
        cases.push_back({"truncated inside a node", cut});
    }
    {
        std::vector<uint8_t> bytes = good;
        PatchDlgU32(bytes, nodeCount, 0x7FFFFFFF);
        cases.push_back({"node count past the bytes", bytes});
        PatchDlgU32(bytes, nodeCount, 0xFFFFFFFF);
        cases.push_back({"negative node count", bytes});
    }
    {
        std::vector<uint8_t> bytes = good;
        const uint64_t unknown = 0x0123456789ABCDEFULL;
        std::memcpy(bytes.data() + firstNode, &unknown, 8);
        cases.push_back({"unknown class hash", bytes});
        const uint64_t string = DlgHashOf(GetMetaClassDescription<String>());
        std::memcpy(bytes.data() + firstNode, &string, 8);
        cases.push_back({"the hash of String as a node", bytes});
    }
    {
        std::vector<uint8_t> bytes = good;
        const uint64_t exit = DlgHashOf(GetMetaClassDescription<DlgNodeExit>());
        std::memcpy(bytes.data() + caseHash, &exit, 8);
        cases.push_back({"a node class as a child", bytes});
        std::vector<uint8_t> count = good;
        PatchDlgU32(count, caseHash - 4, 0xFFFFFFF0);
        cases.push_back({"negative child count", count});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        auto back = std::make_unique<Dlg>();
        const char* failure = nullptr;
        EXPECT_NE(DlgFuzz::ReadDialog(DlgFuzz::StreamOf(c.mBytes.data(), c.mBytes.size()), *back, failure),
                  MetaOpResult_Succeed);
        EXPECT_EQ(failure, nullptr);
        // What was read stays in the dialog and goes with it.
        EXPECT_LE(back->GetNumNodes(), dialog.GetNumNodes());
        back.reset();
        EXPECT_EQ(DlgFuzzCheck(c.mBytes.data(), c.mBytes.size()), nullptr);
    }
}

TEST_F(DlgResourceTest, LoopingChainsEnd) {
    Dlg dialog;
    DlgFolder* folder = dialog.AddFolder(Symbol("f"), Id(0x10), false);
    AddChild<DlgFolderChild>(*folder, 0x11, "c", 1, 0x10);
    // 1 -> 2 -> 3 -> 1, each the other's previous node; 3 also lists a sequence element that
    // leads back to 2.
    AddNode<DlgNodeExit>(dialog, 1, "a", 3, 2);
    auto* sequence = AddNode<DlgNodeSequence>(dialog, 2, "b", 1, 3);
    AddChild<DlgNodeSequence::Element>(sequence->mElements, 0x20, "e", 2, 2);
    AddNode<DlgNodeExit>(dialog, 3, "c", 2, 1);
    dialog.RebuildChildOwnerMap();
    int32_t visits = 0;
    dialog.VisitNodesDepthFirst(
        Id(1), [](const DlgObjID&, void* count) { ++*static_cast<int32_t*>(count); }, &visits);
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(dialog.FindChainFirstNode(Id(2)), nullptr);
    EXPECT_TRUE(dialog.FindChainLastNodeID(Id(1)).IsNull());
    EXPECT_EQ(dialog.FindNodeInChain(Id(99), Id(1), DlgObjID()), nullptr);
    EXPECT_EQ(dialog.FindChainOwnerChild(Id(1)), nullptr);
    EXPECT_TRUE(dialog.FindParentOfNode(Id(1)).IsNull());
    DCArray<DlgObjID> path;
    EXPECT_FALSE(dialog.FindPath(path, Id(99)));
    int32_t all = 0;
    dialog.VisitAll(
        Id(0x10), [](const DlgObjID&, void* count) { ++*static_cast<int32_t*>(count); }, &all);
    EXPECT_EQ(all, 6);
    // It loads, and every walk of the check ends.
    const std::vector<uint8_t> bytes = Write(dialog);
    EXPECT_EQ(DlgFuzzCheck(bytes.data(), bytes.size()), nullptr);
}

TEST_F(DlgResourceTest, GlobalList) {
    const int32_t before = Dlg::GetLiveCount();
    auto first = std::make_unique<Dlg>();
    auto second = std::make_unique<Dlg>();
    EXPECT_EQ(Dlg::GetLiveCount(), before + 2);
    first.reset();
    EXPECT_EQ(Dlg::GetLiveCount(), before + 1);
    EXPECT_EQ(Dlg::GetLiveTail(), second.get());
    if (before == 0) {
        EXPECT_EQ(Dlg::GetLiveHead(), second.get());
    }
    second->mDlgObjID = Id(0x77);
    second->mName = "found.dlog";
    EXPECT_EQ(Dlg::FindByLanguageDB(&second->mLangDB), second.get());
    EXPECT_EQ(Dlg::FindHandleByID(Id(0x77)).GetNameValue(), Symbol("found.dlog").GetCRC());
    EXPECT_TRUE(Dlg::FindHandleByID(Id(0x78)).IsEmpty());
}

TEST_F(DlgResourceTest, RepeatedReadsReturnWhatTheyTake) {
    Dlg dialog;
    BuildSampleDialog(dialog);
    const std::vector<uint8_t> bytes = Write(dialog);
    {
        // The first read makes the records every later read shares (the settings' and the
        // layouts').
        Dlg warm;
        ASSERT_EQ(Read(bytes, warm), MetaOpResult_Succeed);
    }
    // Nodes and children live on the engine heap; property sets, their keys and weak slots in
    // their class pools; containers' small blocks in the size-class pools.
    std::vector<ObjectPool*> pools = {&PropertySet::GetObjectPool(), &PropertySet::KeyInfo::GetObjectPool(),
                                      &WeakPointerSlot::GetObjectPool()};
    for (uint64_t size = 8; size <= ObjectPool::kMaxSizeClass; size += 4) {
        ObjectPool* pool = ObjectPool::FindForSize(size);
        if (pool != nullptr && std::find(pools.begin(), pools.end(), pool) == pools.end()) {
            pools.push_back(pool);
        }
    }
    auto usedBytes = [&pools] {
        std::vector<uint64_t> used;
        for (ObjectPool* pool : pools) {
            used.push_back(pool->GetUsedBytes());
        }
        return used;
    };
    const int32_t liveBefore = Dlg::GetLiveCount();
    const std::vector<uint64_t> poolsBefore = usedBytes();
    const int64_t heapBefore = EngineHeap::GetBytesInUse();
    for (int round = 0; round < 1000; ++round) {
        Dlg back;
        ASSERT_EQ(Read(bytes, back), MetaOpResult_Succeed);
        if (round == 0) {
            // The reads do take from the pools (else the check below would show nothing).
            EXPECT_GT(PropertySet::GetObjectPool().GetUsedBytes(), poolsBefore[0]);
        }
    }
    EXPECT_EQ(Dlg::GetLiveCount(), liveBefore);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);
    const std::vector<uint64_t> poolsAfter = usedBytes();
    for (size_t index = 0; index < pools.size(); ++index) {
        EXPECT_EQ(poolsAfter[index], poolsBefore[index]) << pools[index]->GetName();
    }
}

TEST_F(DlgResourceTest, CollectsObjectsOfATypeThroughNodesFoldersAndChildren) {
    Dlg dialog;
    BuildSampleDialog(dialog);
    auto collect = [&dialog](MetaClassDescription* type, int32_t flags) {
        ObjectCollector collector(type, flags);
        collector.Collect(&dialog, Type<Dlg>());
        return collector.GetFound();
    };
    // Every child: the folder child, the two choices and the pre-choice, the case, the
    // sequence element and the cohort, each once, as its DlgChild part.
    const std::vector<void*> children = collect(Type<DlgChild>(), ObjectCollector::eFlag_AcceptDerived);
    EXPECT_EQ(children.size(), 7u);
    for (uint64_t id : {kFolderChild, kChoiceInput, kChoiceTime, kPreChoice, kCase, kElement, kCohort}) {
        DlgChild* child = dialog.FindChild(Id(id));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(std::count(children.begin(), children.end(), static_cast<void*>(child)), 1) << id;
    }
    // Nodes by their own class or their base part; objects reached only through what the
    // reflection does not describe.
    struct Case {
        const char* mWhat;
        MetaClassDescription* mpType;
        int32_t mFlags;
        size_t mCount;
    };
    for (const Case& c : {
             Case{"exchange", Type<DlgNodeExchange>(), 0, 1},
             Case{"every node", Type<DlgNode>(), ObjectCollector::eFlag_AcceptDerived, 11},
             // Without the flag, each node's DlgNode part (a base-class member) is found.
             Case{"node parts", Type<DlgNode>(), 0, 11},
             Case{"folder", Type<DlgFolder>(), 0, 1},
             // Reached only through the exchange's line collection, which is not a member.
             Case{"line", Type<DlgLine>(), 0, 1},
             // The line's, the Text node's, the Stats node's and its cohort's three.
             Case{"text proxies", Type<LanguageResProxy>(), 0, 6},
             // The Logic node's member and the case's visibility rule, which the conditions
             // hold by pointer.
             Case{"rules", Type<Rule>(), 0, 2},
         }) {
        SCOPED_TRACE(c.mWhat);
        EXPECT_EQ(collect(c.mpType, c.mFlags).size(), c.mCount);
    }
    EXPECT_EQ(collect(Type<DlgNodeExchange>(), 0).front(),
              dialog.FindNode(Id(kExchange))->GetMetaObjectPointer());
}

TEST_F(DlgResourceTest, FuzzCorpus) {
    test::ReplayFuzzCorpus("Dlg", DlgFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Dlg", 49u, 300, DlgFuzzCheck);
}

} // namespace
