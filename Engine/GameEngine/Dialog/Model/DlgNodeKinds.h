// The nineteen node kinds of a dialog tree, the child kinds and child sets they own, and the
// folder child. Each kind is a DlgNode with its own members (listed in serialized order in its
// description), its class id and class flags, and a deep Clone.
//
// Families: plain kinds (Start, Exit, Marker, Notes, CancelChoices, StoryBoard, Script, Text,
// Logic, Idle, Chore, Wait, Jump; DlgNodeKinds.cpp), the exchange with its note and line
// collections (DlgNodeExchange.cpp) and the branching kinds that own child sets (Conditional,
// Sequence, Parallel, Stats, Choices; DlgNodeBranches.cpp).
//
// Invariants: a kind's child sets are members entered into its child-set map under fixed names
// ("cases", "elements", "pelements", "cohorts", "choices", "pre-choices", "post-choices");
// an exchange's notes bit (1 of mFlags) is set while it owns a note collection, its lines bit
// (2) while it owns a line collection.
//
// Threads: main thread, or the loader thread that reads the dialog before it is published.
#pragma once

#include "Containers/Templates/Map.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Model/DlgNotes.h"
#include "GameEngine/Localization/DeclaredResourceClasses.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstdint>

// The operations every node kind answers the same way from its class constants.
#define DLG_NODE_KIND(Kind)                                                                                  \
public:                                                                                                      \
    MetaClassDescription* GetObjectMetaClassDescription() override;                                          \
    const Flags& GetClassFlags() const override;                                                             \
    int32_t GetType() const override;                                                                        \
    DlgNodeClassInfo* GetClassInfo() const override;                                                         \
    DlgNode* Clone() const override;                                                                         \
    void CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg)    \
        override;                                                                                            \
    static void DescribeMeta(MetaClassBuilder<Kind>& meta);

#define DLG_CHILD_KIND(Kind)                                                                                 \
public:                                                                                                      \
    MetaClassDescription* GetObjectMetaClassDescription() override;                                          \
    int32_t GetType() const override;                                                                        \
    DlgChildClassInfo* GetClassInfo() const override;                                                        \
    const String& GetLabel() const override;                                                                 \
    DlgChild* Clone() const override;                                                                        \
    void CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,   \
                        DlgNode* parentNode, const DlgObjID& childID) override;                              \
    static void DescribeMeta(MetaClassBuilder<Kind>& meta);

#define DLG_CHILD_SET_KIND(Kind)                                                                             \
public:                                                                                                      \
    MetaClassDescription* GetObjectMetaClassDescription() override;                                          \
    static void DescribeMeta(MetaClassBuilder<Kind>& meta);

// --- Plain kinds -------------------------------------------------------------------------------

class DlgNodeStart : public DlgNode {
    DLG_NODE_KIND(DlgNodeStart)
    // The int32 "Output Index" of the production props; 10000 when absent or of another type.
    int32_t GetOutputIndex() const;

    PropertySet mProdReportProps;
};

class DlgNodeExit : public DlgNode {
    DLG_NODE_KIND(DlgNodeExit)
};

class DlgNodeMarker : public DlgNode {
    DLG_NODE_KIND(DlgNodeMarker)
};

class DlgNodeNotes : public DlgNode {
    DLG_NODE_KIND(DlgNodeNotes)
    String mNoteText;
};

class DlgNodeCancelChoices : public DlgNode {
    DLG_NODE_KIND(DlgNodeCancelChoices)
    int32_t mCancelGroup = 1;
};

class DlgNodeStoryBoard : public DlgNode {
    DLG_NODE_KIND(DlgNodeStoryBoard)
    Symbol mStoryBoardImage;
};

class DlgNodeScript : public DlgNode {
    DLG_NODE_KIND(DlgNodeScript)
    DlgNodeScript();

    String mScriptText;
    bool mbBlocking = false;
    bool mbExecuteOnInstanceRetire = false;
};

class DlgNodeText : public DlgNode {
    DLG_NODE_KIND(DlgNodeText)
    LanguageResProxy mLangResProxy;
};

class DlgNodeLogic : public DlgNode {
    DLG_NODE_KIND(DlgNodeLogic)
    Rule mRule;
};

class DlgNodeIdle : public DlgNode {
    DLG_NODE_KIND(DlgNodeIdle)
    enum OverrideOption : int32_t { eUseDefaults = 1, eOverride = 2 };
    // Always the empty Symbol: the idle instance names its client after its context.
    const Symbol& GetIdleClientName() const;

    Handle<Chore> mhIdle;
    int32_t mOverrideOptionTime = eUseDefaults;
    int32_t mOverrideOptionStyle = eUseDefaults;
    float mTransitionTimeOverride = 0.25f;
    int32_t mTransitionStyleOverride = 4;
    int32_t mIdleSlot = 1;
};

class DlgNodeChore : public DlgNode {
    DLG_NODE_KIND(DlgNodeChore)
    // 74: the member walk, 1 or 0. 54: the chore handle's own 54 when set; 1.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaVisitHandles(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);

    Handle<Chore> mChore;
    int32_t mPriority = 100;
    bool mLooping = false;
};

class DlgNodeWait : public DlgNode, public DlgConditionSet {
    DLG_NODE_KIND(DlgNodeWait)
    void* GetMetaObjectPointer() override { return dynamic_cast<void*>(static_cast<DlgNode*>(this)); }
};

class Dlg;

class DlgNodeJump : public DlgNode {
    DLG_NODE_KIND(DlgNodeJump)
    enum TargetClass : int32_t {
        eToName = 1,
        eToParent = 2,
        eToNodeAfterParentWaitNode = 3,
        eToParentOfParent = 4,
        eToNodeAfterParentOfParentWaitNode = 5,
    };
    enum Behavior : int32_t { eJumpAndExecute = 1, eJumpExecuteAndReturn = 2, eReturn = 3 };
    enum VisibilityBehavior : int32_t { eIgnoreVisibility = 1, eObeyVisibility = 2 };

    // The jump's target in the dialog it uses (mhJumpToDlg when set and loadable, else
    // dialog); usedDialog and found (may be null) receive the dialog and whether a target was
    // found. The null id when there is none.
    DlgObjID ResolveTargetID(const Handle<Dlg>& dialog, Handle<Dlg>* usedDialog = nullptr,
                             int32_t* found = nullptr) const;
    // The same over a dialog object already at hand (mhJumpToDlg is not consulted).
    DlgObjID ResolveTargetIDIn(Dlg& dialog) const;

    DlgNodeLink mJumpToLink;
    Symbol mJumpToName;
    int32_t mJumpTargetClass = eToName;
    int32_t mJumpBehavior = eJumpAndExecute;
    int32_t mChoiceTransparency = 0;
    int32_t mVisibilityBehavior = eIgnoreVisibility;
    Handle<Dlg> mhJumpToDlg;
};

// --- The exchange ------------------------------------------------------------------------------

class DlgNodeExchange : public DlgNode {
    DLG_NODE_KIND(DlgNodeExchange)
    static constexpr uint32_t kFlag_HasNotes = 0x1;
    static constexpr uint32_t kFlag_HasLines = 0x2;

    struct Entry {
        enum Type : int32_t { eLine = 1, eNote = 2 };
        static constexpr MetaEnumValue kTypeNames[] = {{"eLine", 1}, {"eNote", 2}};
        static void DescribeMeta(MetaClassBuilder<Entry>& meta);

        int32_t mID = 0;
        int32_t mType = eLine;
    };

    DlgNodeExchange() = default;
    DlgNodeExchange(const DlgNodeExchange& other);
    DlgNodeExchange& operator=(const DlgNodeExchange&) = delete;
    ~DlgNodeExchange() override;

    int32_t GetEntryIDsOfType(int32_t type, DCArray<int32_t>& out) const;
    DlgLine* GetLine(int32_t id) const;
    DlgLine* GetOrCreateLine(int32_t id);
    Note* GetNote(int32_t id) const;
    Note* GetOrCreateNote(int32_t id);
    NoteCollection* GetNotes();
    DlgLineCollection* GetLines();
    NoteCollection* FindNotes() const { return mpNotes; }
    DlgLineCollection* FindLines() const { return mpLines; }
    void ClearNotes(bool deleteCollection);
    void ClearLines(bool deleteCollection);
    // Removes the entries whose note or line is gone (all of a type without its collection).
    void PruneEntries();
    // The text of the first line entry that resolves to a line; out unchanged when none.
    void GetFirstLineText(String& out) const;

    // 74: empty collections dropped, the members, then the note and line collections their bits
    // announce. 54: the chore handle's own 54 when set; 1.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    // Id 28: the default walk over the exchange, then its notes and lines when it has them.
    static int32_t MetaCollectTyped(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static int32_t MetaVisitHandles(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);

    float mPriority = 9900.0f;
    Handle<Chore> mhChore;
    DCArray<Entry> mEntries;

private:
    NoteCollection* mpNotes = nullptr;
    DlgLineCollection* mpLines = nullptr;
};
ENGINE_TYPE_NAME(DlgNodeExchange::Entry);

// The process-wide agent-name remap the exchange instance hands to the chore system.
namespace DlgExchangeChoreAgentRemap {
const Map<String, String>& Get();
void Set(const Map<String, String>& remap);
void Clear();
} // namespace DlgExchangeChoreAgentRemap

// --- Branching kinds and their children --------------------------------------------------------

class DlgConditionalCase : public DlgChild {
    DLG_CHILD_KIND(DlgConditionalCase)
};

class DlgChildSetConditionalCase : public DlgChildSetOf<DlgConditionalCase> {
    DLG_CHILD_SET_KIND(DlgChildSetConditionalCase)
};

class DlgNodeConditional : public DlgNode {
    DLG_NODE_KIND(DlgNodeConditional)
    DlgNodeConditional();
    DlgNodeConditional(const DlgNodeConditional& other);
    DlgNodeConditional& operator=(const DlgNodeConditional&) = delete;
    ~DlgNodeConditional() override { mChildSets.clear(); }
    DlgChildSet* GetPrimaryChildSet() override { return &mCases; }

    DlgChildSetConditionalCase mCases;
};

class DlgNodeSequence : public DlgNode {
    DLG_NODE_KIND(DlgNodeSequence)
    enum PlaybackMode : int32_t { eSequential = 1, eShuffle = 2 };
    enum LifetimeMode : int32_t { eLooping = 1, eSingleSequence = 2, eSingleSequenceRepeatFinal = 3 };

    class Element : public DlgChild {
        DLG_CHILD_KIND(Element)
        enum Repeat : int32_t {
            eIndefinitely = 1,
            eOne = 2,
            eTwo = 3,
            eThree = 4,
            eFour = 5,
            eFive = 6,
            eSix = 7,
            eMaxPlusOne = 8,
        };
        enum PlayPosition : int32_t { eUnspecified = 1, eFirst = 2, eLast = 3, ePre = 4, ePost = 5 };

        int32_t mRepeat = eOne;
        int32_t mPlayPosition = eUnspecified;
    };
    class DlgChildSetElement : public DlgChildSetOf<Element> {
        DLG_CHILD_SET_KIND(DlgChildSetElement)
    };

    DlgNodeSequence();
    DlgNodeSequence(const DlgNodeSequence& other);
    DlgNodeSequence& operator=(const DlgNodeSequence&) = delete;
    ~DlgNodeSequence() override { mChildSets.clear(); }
    DlgChildSet* GetPrimaryChildSet() override { return &mElements; }

    DlgChildSetElement mElements;
    int32_t mPlaybackMode = eSequential;
    int32_t mLifetimeMode = eSingleSequenceRepeatFinal;
    DlgNodeCriteria mElemUseCriteria;
};

class DlgNodeParallel : public DlgNode {
    DLG_NODE_KIND(DlgNodeParallel)
    class PElement : public DlgChild {
        DLG_CHILD_KIND(PElement)
    };
    class DlgChildSetElement : public DlgChildSetOf<PElement> {
        DLG_CHILD_SET_KIND(DlgChildSetElement)
    };

    DlgNodeParallel();
    DlgNodeParallel(const DlgNodeParallel& other);
    DlgNodeParallel& operator=(const DlgNodeParallel&) = delete;
    ~DlgNodeParallel() override { mChildSets.clear(); }
    DlgChildSet* GetPrimaryChildSet() override { return &mPElements; }

    DlgChildSetElement mPElements;
    DlgNodeCriteria mElemUseCriteria;
};

class DlgNodeStats : public DlgNode {
    DLG_NODE_KIND(DlgNodeStats)
    enum StatsType : int32_t { kChoices = 1, kExtended = 2, kAudiencePlay = 3, kRelationships = 4 };

    class Cohort : public DlgChild {
        DLG_CHILD_KIND(Cohort)

        Handle<K4Texture> mhImage;
        LanguageResProxy mDisplayText1;
        LanguageResProxy mDisplayText2;
        String mLayout;
        LanguageResProxy mSummaryDisplayText;
    };
    class DlgChildSetCohort : public DlgChildSetOf<Cohort> {
        DLG_CHILD_SET_KIND(DlgChildSetCohort)
    };

    DlgNodeStats();
    DlgNodeStats(const DlgNodeStats& other);
    DlgNodeStats& operator=(const DlgNodeStats&) = delete;
    ~DlgNodeStats() override { mChildSets.clear(); }
    DlgChildSet* GetPrimaryChildSet() override { return &mCohorts; }

    int32_t mStatsType = kChoices;
    DlgChildSetCohort mCohorts;
    Handle<K4Texture> mhImage;
    LanguageResProxy mDisplayText;
};

class DlgChoice : public DlgChild, public DlgConditionSet {
    DLG_CHILD_KIND(DlgChoice)
    void* GetMetaObjectPointer() override { return dynamic_cast<void*>(static_cast<DlgChild*>(this)); }
};

class DlgChoicesChildPre : public DlgChild {
    DLG_CHILD_KIND(DlgChoicesChildPre)
};

class DlgChoicesChildPost : public DlgChild {
    DLG_CHILD_KIND(DlgChoicesChildPost)
};

class DlgChildSetChoice : public DlgChildSetOf<DlgChoice> {
    DLG_CHILD_SET_KIND(DlgChildSetChoice)
};
class DlgChildSetChoicesChildPre : public DlgChildSetOf<DlgChoicesChildPre> {
    DLG_CHILD_SET_KIND(DlgChildSetChoicesChildPre)
};
class DlgChildSetChoicesChildPost : public DlgChildSetOf<DlgChoicesChildPost> {
    DLG_CHILD_SET_KIND(DlgChildSetChoicesChildPost)
};

class DlgNodeChoices : public DlgNode {
    DLG_NODE_KIND(DlgNodeChoices)
    DlgNodeChoices();
    DlgNodeChoices(const DlgNodeChoices& other);
    DlgNodeChoices& operator=(const DlgNodeChoices&) = delete;
    ~DlgNodeChoices() override { mChildSets.clear(); }
    DlgChildSet* GetPrimaryChildSet() override { return &mChoices; }
    // The first child of the pre / post set when it is of that kind, else null.
    DlgChoicesChildPre* GetPreChoice() const;
    DlgChoicesChildPost* GetPostChoice() const;

    DlgChildSetChoice mChoices;
    DlgChildSetChoicesChildPre mPreChoice;
    DlgChildSetChoicesChildPost mPostChoice;
};

// The child of a folder: it heads a top-level chain. Its class record stays unregistered.
class DlgFolderChild : public DlgChild {
    DLG_CHILD_KIND(DlgFolderChild)
};

ENGINE_TYPE_NAME(DlgNodeStart);
ENGINE_TYPE_NAME(DlgNodeExit);
ENGINE_TYPE_NAME(DlgNodeMarker);
ENGINE_TYPE_NAME(DlgNodeNotes);
ENGINE_TYPE_NAME(DlgNodeCancelChoices);
ENGINE_TYPE_NAME(DlgNodeStoryBoard);
ENGINE_TYPE_NAME(DlgNodeScript);
ENGINE_TYPE_NAME(DlgNodeText);
ENGINE_TYPE_NAME(DlgNodeLogic);
ENGINE_TYPE_NAME(DlgNodeIdle);
ENGINE_TYPE_NAME(DlgNodeChore);
ENGINE_TYPE_NAME(DlgNodeWait);
ENGINE_TYPE_NAME(DlgNodeJump);
ENGINE_TYPE_NAME(DlgNodeExchange);
ENGINE_TYPE_NAME(DlgConditionalCase);
ENGINE_TYPE_NAME(DlgChildSetConditionalCase);
ENGINE_TYPE_NAME(DlgNodeConditional);
ENGINE_TYPE_NAME(DlgNodeSequence);
ENGINE_TYPE_NAME(DlgNodeSequence::Element);
ENGINE_TYPE_NAME(DlgNodeSequence::DlgChildSetElement);
ENGINE_TYPE_NAME(DlgNodeParallel);
ENGINE_TYPE_NAME(DlgNodeParallel::PElement);
ENGINE_TYPE_NAME(DlgNodeParallel::DlgChildSetElement);
ENGINE_TYPE_NAME(DlgNodeStats);
ENGINE_TYPE_NAME(DlgNodeStats::Cohort);
ENGINE_TYPE_NAME(DlgNodeStats::DlgChildSetCohort);
ENGINE_TYPE_NAME(DlgChoice);
ENGINE_TYPE_NAME(DlgChoicesChildPre);
ENGINE_TYPE_NAME(DlgChoicesChildPost);
ENGINE_TYPE_NAME(DlgChildSetChoice);
ENGINE_TYPE_NAME(DlgChildSetChoicesChildPre);
ENGINE_TYPE_NAME(DlgChildSetChoicesChildPost);
ENGINE_TYPE_NAME(DlgNodeChoices);
ENGINE_TYPE_NAME(DlgFolderChild);
