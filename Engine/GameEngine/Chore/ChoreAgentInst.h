// ChoreAgentInst: one agent role of one playing chore, bound to one agent (or to none). It owns a
// child controller for every resource the role plays (under the chore's controller), gathers
// the animated values those resources offer into mixers held in an Animation of its own (one
// mixer per name, value type, kind and mixing mode; the chore instance plays that Animation on
// the agent), and keeps three lists of sync values through which a resource's control curves
// drive its controller's normalised time, contribution and additive mix.
//
// ChoreResourceSetupContext is the record every resource object (meta-operation 3,
// MetaOperation_AddToChoreInst) and every control animation receives when it is set up for an
// agent instance; resources hand their values back through AddValue.
//
// Lifetime: owned by its ChoreInst, destroyed with it. The chore agent belongs to the chore,
// which the chore instance keeps locked. The agent is not counted: it is released when the
// chore's controller is done, which happens at the latest when the agent goes (its animation
// manager ends the controllers it plays). The resource controllers are held here until the
// instance ends; the chore controller's end finishes them.
//
// Threads: main thread only.
#pragma once

#include "Animation/AnimationValueNames.h"
#include "Core/Ptr.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Agent;
class AnimationValueInterfaceBase;
template <typename T>
class KeyframedValue;
class ChoreAgent;
class ChoreAgentInst;
class ChoreInst;
class ChoreResource;

// The set-up record of one resource for one agent instance. Pointers only; it owns nothing.
struct ChoreResourceSetupContext {
    ChoreAgentInst* mpAgentInst = nullptr;
    // For the set-up of a sub-chore's agent: that chore's agent instance.
    ChoreAgentInst* mpSubAgentInst = nullptr;
    ChoreResource* mpResource = nullptr;
    // The resource's own controller.
    PlaybackController* mpController = nullptr;
    // The resource's "time" control value, or null.
    AnimationValueInterfaceBase* mpTimeValue = nullptr;
    // The control value (kind 7) the agent's mover transform is staged against, or null.
    AnimationValueInterfaceBase* mpBlockingValue = nullptr;
    // The resource's keyed 64-bit values (its attachment track), or null.
    AnimationValueInterfaceBase* mpAttachmentValue = nullptr;
};

class ChoreAgentInst {
public:
    // A control value driving one resource controller. 16 bytes, four to a cache line: a frame
    // walks every entry.
    struct SyncValue {
        Ptr<PlaybackController> mpController;
        // The value, tagged: a value that is exactly a KeyframedValue<float> (the common curve,
        // evaluated without the virtual call) is kept as that class's pointer with bit 0 set;
        // any other as its AnimationValueInterfaceBase pointer. Both are at least 8-aligned.
        uintptr_t mValueBits = 0;
    };
    enum SyncList : int32_t { eSync_Time = 0, eSync_Contribution = 1, eSync_Additive = 2, eSync_Count = 3 };

    // Names and keys compared by their Symbols only.
    static constexpr uint64_t kAdditiveMixName = 0x29D4EA8258F7F028ull;
    static constexpr uint64_t kMoverTransformName = AnimationValueNames::kAgentTransform.GetCRC();
    static constexpr uint64_t kAltMoverTransformName = 0x7DC5F26128EC8012ull;
    static constexpr uint64_t kTransitionMapKey = 0x1D699F33F83B11E1ull;
    static constexpr uint64_t kResourceGroupsPassOthersKey = 0xA630F7D394B1D054ull;
    // Engine preference: while false, the mover of an agent that attaches keeps its own motion
    // (no blocking value in front of it).
    static constexpr uint64_t kAttachedMoverKey = 0x6B8EE0DEAD524B98ull;
    static constexpr uint64_t kPathBlockingName = 0xD48A25925FE6F166ull;
    // Value kinds.
    static constexpr uint32_t kKind_Joint = 3;
    static constexpr uint32_t kKind_Mover = 4;
    static constexpr uint32_t kKind_Property = 5;
    static constexpr uint32_t kKind_Control = 7;
    static constexpr uint32_t kKind_SkeletonPose = 8;
    static constexpr uint32_t kKind_Root = 9;
    // Chore agent flags read here.
    static constexpr uint32_t kAgentFlag_NoMover = 0x1;
    static constexpr uint32_t kAgentFlag_PassOtherGroupValues = 0x2;
    static constexpr uint32_t kAgentFlag_TellStyleIdles = 0x8;
    // Value flag that marks mover-like values besides kind 4.
    static constexpr uint32_t kValueFlag_MoverLike = 0x400000;

    ChoreAgentInst();
    ChoreAgentInst(const ChoreAgentInst&) = delete;
    ChoreAgentInst& operator=(const ChoreAgentInst&) = delete;
    // Empties the sync lists, detaches from the controller, finishes nothing further, destroys
    // the mixers and the weight tables and lets go of the skeleton, the agent and the role.
    ~ChoreAgentInst();

    // Stores the role and the agent; a scene agent whose role drives "Active Camera" gets a
    // camera layer pushed on its scene; the skeleton of the agent's skeleton instance is kept
    // loaded.
    void SetAgent(ChoreAgent* choreAgent, Agent* agent);
    // Moves the instance's callbacks from the old controller to controller and, with one,
    // applies the syncs at its current time.
    void SetController(const Ptr<PlaybackController>& controller);
    // The syncs at the controller's current time (0 without controller).
    void ApplySyncValues();
    // For each sync in list order: time syncs set their controller's time to v times its
    // length, contribution syncs its contribution to v, additive syncs its additive mix to
    // 1 - v clamped to [0, 1].
    void ApplySyncValuesAt(float time);
    void SetSyncedContribution(float contribution);
    // The chore controller is done: detach, pop the camera layer, release the agent and empty
    // the sync lists.
    void OnControllerDone(PlaybackController* controller);
    // The chore controller entered or left the mix: each resource controller follows.
    void OnControllerActiveChanged(PlaybackController* controller);
    // The chore controller entered or left the mix: the role's attachment settings attach the
    // agent (its location key names the target agent and node) or detach it where it stands.
    // An agent without the location key stays unattached; the chore never makes the key.
    void UpdateAttachment(PlaybackController* controller);
    // Told, with the agent, that a chore now drives the agent's mover (the walk animator's
    // part). Null: nothing; the walk animator installs it at start-up once it exists.
    using ChoreDrivesMoverHook = void (*)(Agent* agent);
    static void SetChoreDrivesMoverHook(ChoreDrivesMoverHook hook);
    static ChoreDrivesMoverHook GetChoreDrivesMoverHook();

    // Hands value (the slot is null afterwards either way) to the mixer of its name, type, kind
    // and mode under the context's controller, restricted to the resource's groups. False when
    // it was refused: the caller keeps what it made and deletes it.
    bool AddValue(const ChoreResourceSetupContext& context, Ptr<AnimationValueInterfaceBase>& value);

    // Adds a sync of a float curve; false (nothing added) for a null controller or value or a
    // value of another type.
    bool AddSyncValue(SyncList list, PlaybackController* controller, AnimationValueInterfaceBase* value);
    // Drops every sync of controller from the list.
    void RemoveSyncValues(SyncList list, PlaybackController* controller);
    // Drops every sync of the list.
    void ClearSyncList(SyncList list);
    int32_t GetSyncCount(SyncList list) const { return static_cast<int32_t>(mSyncs[list].size()); }
    // Keeps controller until the instance ends; the chore controller's end finishes it and its
    // active state follows the chore controller's.
    void AddResourceController(const Ptr<PlaybackController>& controller);
    const std::vector<Ptr<PlaybackController>>& GetResourceControllers() const {
        return mResourceControllers;
    }

    // The value a resource offers in place of original: a copy this instance made for itself
    // (the blocking curve with the agent's start key), or original.
    AnimationValueInterfaceBase* GetOfferedValue(AnimationValueInterfaceBase* value) const;
    // Keeps copy, offered from now on in place of original; returns it.
    AnimationValueInterfaceBase* AddValueCopy(AnimationValueInterfaceBase* original,
                                              std::unique_ptr<AnimationValueInterfaceBase> copy);

    bool IsChoreAgentFlag8Set() const;
    // Takes this instance's delegate of method off ring; whether one was there.
    bool RemoveControllerCallback(Callbacks& ring, void (ChoreAgentInst::*method)(PlaybackController*));
    ChoreInst* GetOwner() const { return mpOwner; }
    void SetOwner(ChoreInst* owner) { mpOwner = owner; }
    ChoreAgent* GetChoreAgent() const { return mpChoreAgent; }
    Agent* GetAgent() const { return mpAgent; }
    PlaybackController* GetController() const { return mpController.Get(); }
    Animation& GetAnimation() { return mAnimation; }
    bool IsCameraLayerPushed() const { return mbCameraLayerPushed; }

    // Whether values of groups other than joints pass a resource-group restriction (the engine
    // preference kResourceGroupsPassOthersKey; false until set).
    static void SetResourceGroupsPassOtherValues(bool on);

    static void DescribeMeta(MetaClassBuilder<ChoreAgentInst>& meta);

private:
    // Weights of the resource-group restriction of one value: a single weight, or one weight
    // per joint (32-byte aligned, padded to a multiple of four).
    struct WeightTable {
        float mSingle = 0.0f;
        float* mpWeights = nullptr;
        bool mbHeap = false;
        ~WeightTable();
    };
    // Computes the weights of value for resource; false when none of it applies.
    bool ComputeGroupWeights(ChoreResource* resource, AnimationValueInterfaceBase* value,
                             const float*& weights);
    bool IsAttachedMover(const ChoreResourceSetupContext& context) const;
    void PopCameraLayer();

    ChoreInst* mpOwner = nullptr;
    ChoreAgent* mpChoreAgent = nullptr;
    Agent* mpAgent = nullptr;
    Ptr<PlaybackController> mpController;
    HandleLock<Skeleton> mSkeletonLock;
    std::vector<SyncValue> mSyncs[eSync_Count];
    std::vector<std::unique_ptr<WeightTable>> mWeightTables;
    std::vector<Ptr<PlaybackController>> mResourceControllers;
    std::vector<std::pair<AnimationValueInterfaceBase*, std::unique_ptr<AnimationValueInterfaceBase>>>
        mValueCopies;
    Animation mAnimation;
    bool mbCameraLayerPushed = false;
    String mCameraLayerName;
};

template <>
struct PtrTraits<ChoreAgentInst> : PtrHookNone<ChoreAgentInst> {};

ENGINE_TYPE_NAME(ChoreAgentInst);
