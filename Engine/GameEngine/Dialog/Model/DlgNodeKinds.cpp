#include "GameEngine/Dialog/Model/DlgNodeKinds.h"

#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgKindDefinitions.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "Meta/Handles/HandleMetaOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

using namespace DlgNodeClass;

namespace {

// "Output Index" of a start node's production props.
const Symbol kOutputIndexKey("Output Index");

constexpr MetaEnumValue kOverrideOptionNames[] = {{"eUseDefaults", 1}, {"eOverride", 2}};
constexpr MetaEnumValue kJumpTargetClassNames[] = {{"eToNodeAfterParentWaitNode", 3},
                                                   {"eToParent", 2},
                                                   {"eToName", 1},
                                                   {"eToParentOfParent", 4},
                                                   {"eToNodeAfterParentOfParentWaitNode", 5}};
constexpr MetaEnumValue kJumpBehaviorNames[] = {
    {"eJumpAndExecute", 1}, {"eJumpExecuteAndReturn", 2}, {"eReturn", 3}};
constexpr MetaEnumValue kVisibilityBehaviorNames[] = {
    {"eIgnoreVisibility", 1}, {"eObeyVisibility", 2}, {"eReturn", 3}};

// Operation 54 of a chore handle, with the caller's argument, when the handle is set.
void VisitChoreHandle(Handle<Chore>& handle, void* userData) {
    if (!handle.IsEmpty()) {
        MetaClassDescription* type = GetMetaClassDescription<Handle<Chore>>();
        Meta::PerformOperation(&handle, type, nullptr, MetaOperation_VisitResourceHandles, userData);
    }
}

} // namespace

// --- Start ------------------------------------------------------------------------------------

DLG_DEFINE_NODE_KIND(DlgNodeStart, eNodeStart, 0x42)

int32_t DlgNodeStart::GetOutputIndex() const {
    constexpr int32_t kDefaultOutputIndex = 10000;
    PropertySet* production = mDlgObjectProps.FindProps(DlgObjectProps::kProductionProps);
    if (production == nullptr) {
        return kDefaultOutputIndex;
    }
    if (production->GetKeyMetaClassDescription(kOutputIndexKey) != GetMetaClassDescription<int32_t>()) {
        return kDefaultOutputIndex;
    }
    const int32_t* value = production->GetKeyValue<int32_t>(kOutputIndexKey, true);
    return value != nullptr ? *value : kDefaultOutputIndex;
}

void DlgNodeStart::DescribeMeta(MetaClassBuilder<DlgNodeStart>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeStart::mProdReportProps>("mProdReportProps");
}

// --- Exit, Marker, Notes, CancelChoices, StoryBoard -------------------------------------------

DLG_DEFINE_NODE_KIND(DlgNodeExit, eNodeExit, 0x01)
void DlgNodeExit::DescribeMeta(MetaClassBuilder<DlgNodeExit>& meta) {
    meta.Flags(MetaFlag_Enumerated).DefaultObjectFunctions().Base<DlgNode>();
}

DLG_DEFINE_NODE_KIND(DlgNodeMarker, eNodeMarker, 0x01)
void DlgNodeMarker::DescribeMeta(MetaClassBuilder<DlgNodeMarker>& meta) {
    meta.Flags(MetaFlag_Enumerated).DefaultObjectFunctions().Base<DlgNode>();
}

DLG_DEFINE_NODE_KIND(DlgNodeNotes, eNodeNotes, 0x48)
void DlgNodeNotes::DescribeMeta(MetaClassBuilder<DlgNodeNotes>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeNotes::mNoteText>("mNoteText", MetaMemberFlag_DialogMember);
}

DLG_DEFINE_NODE_KIND(DlgNodeCancelChoices, eNodeCancelChoices, 0x01)
void DlgNodeCancelChoices::DescribeMeta(MetaClassBuilder<DlgNodeCancelChoices>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeCancelChoices::mCancelGroup>("mCancelGroup", MetaMemberFlag_DialogMember);
}

DLG_DEFINE_NODE_KIND(DlgNodeStoryBoard, eNodeStoryBoard, 0x08)
void DlgNodeStoryBoard::DescribeMeta(MetaClassBuilder<DlgNodeStoryBoard>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeStoryBoard::mStoryBoardImage>("mStoryBoardImage");
}

// --- Script, Text, Logic ----------------------------------------------------------------------

DLG_DEFINE_NODE_KIND(DlgNodeScript, eNodeScript, 0x01)

DlgNodeScript::DlgNodeScript() : mbBlocking(DlgSystem::GetScriptNodeBlockingDefault()) {}

void DlgNodeScript::DescribeMeta(MetaClassBuilder<DlgNodeScript>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeScript::mScriptText>("mScriptText", MetaMemberFlag_DialogMember)
        .Member<&DlgNodeScript::mbBlocking>("mbBlocking")
        .Member<&DlgNodeScript::mbExecuteOnInstanceRetire>("mbExecuteOnInstanceRetire");
}

DLG_DEFINE_NODE_KIND(DlgNodeText, eNodeText, 0x54)
void DlgNodeText::DescribeMeta(MetaClassBuilder<DlgNodeText>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeText::mLangResProxy>("mLangResProxy", MetaMemberFlag_DialogMember);
}

DLG_DEFINE_NODE_KIND(DlgNodeLogic, eNodeLogic, 0x01)
void DlgNodeLogic::DescribeMeta(MetaClassBuilder<DlgNodeLogic>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeLogic::mRule>("mRule");
}

// --- Idle, Chore, Wait ------------------------------------------------------------------------

DLG_DEFINE_NODE_KIND(DlgNodeIdle, eNodeIdle, 0x01)

const Symbol& DlgNodeIdle::GetIdleClientName() const {
    static const Symbol kEmpty;
    return kEmpty;
}

void DlgNodeIdle::DescribeMeta(MetaClassBuilder<DlgNodeIdle>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeIdle::mhIdle>("mhIdle");
    EnumMember<&DlgNodeIdle::mOverrideOptionTime>(meta, "mOverrideOptionTime", kOverrideOptionNames);
    EnumMember<&DlgNodeIdle::mOverrideOptionStyle>(meta, "mOverrideOptionStyle", kOverrideOptionNames);
    meta.Member<&DlgNodeIdle::mTransitionTimeOverride>("mTransitionTimeOverride")
        .Member<&DlgNodeIdle::mTransitionStyleOverride>("mTransitionStyleOverride",
                                                        MetaMemberFlag_DialogMember)
        .Member<&DlgNodeIdle::mIdleSlot>("mIdleSlot", MetaMemberFlag_DialogMember);
}

DLG_DEFINE_NODE_KIND(DlgNodeChore, eNodeChore, 0x01)

int32_t DlgNodeChore::MetaSerialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    return Meta::DefaultSerialize(object, description, member, userData) == MetaOpResult_Succeed
               ? MetaOpResult_Succeed
               : MetaOpResult_Error;
}

int32_t DlgNodeChore::MetaVisitHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    if (object != nullptr) {
        VisitChoreHandle(static_cast<DlgNodeChore*>(object)->mChore, userData);
    }
    return MetaOpResult_Succeed;
}

void DlgNodeChore::DescribeMeta(MetaClassBuilder<DlgNodeChore>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &DlgNodeChore::MetaSerialize>()
        .Operation<MetaOperation_VisitResourceHandles, &DlgNodeChore::MetaVisitHandles>()
        .Member<&DlgNodeChore::mChore>("mChore")
        .Member<&DlgNodeChore::mPriority>("mPriority")
        .Member<&DlgNodeChore::mLooping>("mLooping")
        .Base<DlgNode>();
}

DLG_DEFINE_NODE_KIND(DlgNodeWait, eNodeWait, 0x01)
void DlgNodeWait::DescribeMeta(MetaClassBuilder<DlgNodeWait>& meta) {
    meta.Flags(MetaFlag_Enumerated).DefaultObjectFunctions().Base<DlgNode>().Base<DlgConditionSet>();
}

// --- Jump -------------------------------------------------------------------------------------

DLG_DEFINE_NODE_KIND(DlgNodeJump, eNodeJump, 0x02)

void DlgNodeJump::DescribeMeta(MetaClassBuilder<DlgNodeJump>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Base<DlgNode>()
        .Member<&DlgNodeJump::mJumpToLink>("mJumpToLink", MetaMemberFlag_DialogMember)
        .Member<&DlgNodeJump::mJumpToName>("mJumpToName");
    EnumMember<&DlgNodeJump::mJumpTargetClass>(meta, "mJumpTargetClass", kJumpTargetClassNames);
    EnumMember<&DlgNodeJump::mJumpBehavior>(meta, "mJumpBehavior", kJumpBehaviorNames);
    meta.Member<&DlgNodeJump::mChoiceTransparency>("mChoiceTransparency");
    EnumMember<&DlgNodeJump::mVisibilityBehavior>(meta, "mVisibilityBehavior", kVisibilityBehaviorNames);
    meta.Member<&DlgNodeJump::mhJumpToDlg>("mhJumpToDlg");
}

DlgObjID DlgNodeJump::ResolveTargetIDIn(Dlg& dialog) const {
    switch (mJumpTargetClass) {
    case eToName: {
        if (mJumpToName.IsEmpty()) {
            return DlgObjID();
        }
        DlgNode* target = dialog.FindNodeByName(mJumpToName);
        return target != nullptr ? target->mDlgObjID : DlgObjID();
    }
    case eToParent:
        return dialog.FindParentOfNode(mDlgObjID);
    case eToNodeAfterParentWaitNode: {
        const DlgObjID parent = dialog.FindParentOfNode(mDlgObjID);
        return parent.IsNull() ? parent : dialog.FindNodeAfterWaitNode(parent);
    }
    case eToParentOfParent: {
        const DlgObjID parent = dialog.FindParentOfNode(mDlgObjID);
        return parent.IsNull() ? parent : dialog.FindParentOfNode(parent);
    }
    case eToNodeAfterParentOfParentWaitNode: {
        const DlgObjID parent = dialog.FindParentOfNode(mDlgObjID);
        if (parent.IsNull()) {
            return parent;
        }
        const DlgObjID grandParent = dialog.FindParentOfNode(parent);
        return grandParent.IsNull() ? grandParent : dialog.FindNodeAfterWaitNode(grandParent);
    }
    default:
        return DlgObjID();
    }
}

DlgObjID DlgNodeJump::ResolveTargetID(const Handle<Dlg>& dialog, Handle<Dlg>* usedDialog,
                                      int32_t* found) const {
    Handle<Dlg> used = dialog;
    if (!mhJumpToDlg.IsEmpty() && mhJumpToDlg.EnsureLoaded()) {
        used = mhJumpToDlg;
    }
    if (usedDialog != nullptr) {
        *usedDialog = used;
    }
    DlgObjID result;
    if (!used.IsEmpty() && used.EnsureLoaded()) {
        if (Dlg* object = used.GetObject()) {
            result = ResolveTargetIDIn(*object);
        }
    }
    if (found != nullptr) {
        *found = result.IsNull() ? 0 : 1;
    }
    return result;
}
