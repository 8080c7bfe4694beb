// Animation's meta-operation 3: how a played animation hands its values to a chore agent
// instance (declared in Animation.h).
#include "GameEngine/Animation/Playback/Animation.h"

#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "GameEngine/Animation/Playback/PointOfInterestBlocking.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "Meta/Reflection/MetaOperation.h"

#include <memory>

namespace {

constexpr uint32_t kKindNeverApplied = 0x62;
constexpr uint32_t kResourceFlag_NoMover = 0x1;
constexpr uint32_t kResourceFlag_NoProperties = 0x80000;

// Offers an owned value; deletes it when refused.
void OfferOwned(ChoreAgentInst* inst, const ChoreResourceSetupContext& context,
                AnimationValueInterfaceBase* value) {
    Ptr<AnimationValueInterfaceBase> slot(value);
    if (!inst->AddValue(context, slot)) {
        delete value;
    }
}

// A location track whose attachment names the chore instance remaps is offered as an owned
// copy with the mapped names; otherwise null (the track itself is offered).
AnimationValueInterfaceBase* RemappedLocationCopy(AnimationValueInterfaceBase* value,
                                                  const ChoreInst* chore) {
    auto* track = dynamic_cast<KeyframedValue<LocationInfo>*>(value);
    // A mover-like value of another class, or an instance without a chore, gives null, and the
    // caller then offers the value as it is.
    if (track == nullptr || chore == nullptr) {
        return nullptr;
    }
    bool differs = false;
    for (const auto& sample : track->mSamples) {
        // One changed name is enough to need a copy; a track whose names all map to themselves is
        // not cloned.
        if (chore->RemapName(sample.mValue.mAttachmentAgent, true) != sample.mValue.mAttachmentAgent) {
            differs = true;
            break;
        }
    }
    if (!differs) {
        return nullptr;
    }
    // The mapping is written into a clone because the track's samples belong to the animation: a
    // later offer under another chore instance must start from the unmapped names.
    auto* copy = static_cast<KeyframedValue<LocationInfo>*>(track->Clone());
    if (copy == nullptr) {
        return nullptr;
    }
    for (auto& sample : copy->mSamples) {
        sample.mValue.mAttachmentAgent = chore->RemapName(sample.mValue.mAttachmentAgent, true);
    }
    copy->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned;
    return copy;
}

} // namespace

// Runs each value through the filters, then down one of four paths: joints into one shared pose,
// the look-at track into a blocking value, mover-like tracks through RemappedLocationCopy, the
// rest straight to the instance. The order matters, as the first branch that takes a value ends
// its turn.
int32_t Animation::MetaAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*,
                                      void* userData) {
    auto* animation = static_cast<Animation*>(object);
    auto* context = static_cast<ChoreResourceSetupContext*>(userData);
    if (animation == nullptr || context == nullptr || context->mpAgentInst == nullptr ||
        context->mpController == nullptr) {
        return MetaOpResult_Error;
    }
    ChoreAgentInst* inst = context->mpAgentInst;
    Ptr<PlaybackController> controller(context->mpController);
    // Done before the first offer, since values offered below still live inside the animation.
    if (animation->mpCacheEntry != nullptr) {
        controller->AddResourceLock(animation->mpCacheEntry);
    }
    const uint32_t resourceFlags = context->mpResource != nullptr ? context->mpResource->mFlags.mFlags : 0;
    SkeletonPoseCompoundValue* pose = nullptr;
    for (const Ptr<AnimationValueInterfaceBase>& slot : animation->mValues) {
        AnimationValueInterfaceBase* value = slot.Get();
        if (value == nullptr) {
            continue;
        }
        // The tests below look at what the instance returned, which need not be the object in the
        // slot.
        value = inst->GetOfferedValue(value);
        const uint32_t kind = value->GetValueKindByte();
        if (kind == kKindNeverApplied) {
            continue;
        }
        // This comes before the joint branch, so with the flag set a joint with one key or none is
        // missing from the pose too.
        if ((controller->mFlags & PlaybackController::eFlag_ChangingValuesOnly) != 0 &&
            value->HasAtMostOneKey()) {
            continue;
        }
        if ((resourceFlags & kResourceFlag_NoMover) != 0 &&
            (kind == ChoreAgentInst::kKind_Mover ||
             (value->mFlags & ChoreAgentInst::kValueFlag_MoverLike) != 0)) {
            continue;
        }
        if ((resourceFlags & kResourceFlag_NoProperties) != 0 && kind == ChoreAgentInst::kKind_Property) {
            continue;
        }
        // A joint with a mixer of its own is not gathered; it goes on to the branches below and is
        // offered singly.
        if (kind == ChoreAgentInst::kKind_Joint && value->GetAnimationMixer() == nullptr) {
            if (pose == nullptr) {
                // From the size-class pool: null when it has no room, and the bone is left out.
                pose = new SkeletonPoseCompoundValue();
                if (pose != nullptr) {
                    pose->mName = Symbol("SkeletonPose");
                    pose->SetValueKind(ChoreAgentInst::kKind_SkeletonPose);
                    // The mixing mode bits are taken from the first joint gathered; the modes of
                    // later joints are not looked at here.
                    pose->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned |
                                    (value->mFlags & (AnimationValueInterfaceBase::eValueFlag_MixMode1 |
                                                      AnimationValueInterfaceBase::eValueFlag_MixMode2));
                }
            }
            if (pose != nullptr) {
                pose->AddValue(value, 1.0f);
            }
            if (value->mName == Symbol("root")) {
                // The root joint is offered a second time under its own kind. The clone carries
                // the new kind and ownership flags, so the animation's own value stays a joint.
                if (AnimationValueInterfaceBase* root = value->Clone()) {
                    root->SetValueKind(ChoreAgentInst::kKind_Root);
                    root->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned;
                    root->mFlags &= ~AnimationValueInterfaceBase::eValueFlag_Borrowed;
                    OfferOwned(inst, *context, root);
                }
            }
            continue;
        }
        // The look-at track is offered as a look-at blocking value, never as itself.
        if (value->mName == Symbol(LookAtBlockingValue::kAnimationLocationTrack)) {
            // When no blocking value can be made from the animation, the track is dropped rather
            // than offered.
            if (LookAtBlockingValue* lookAt =
                    LookAtBlockingValue::CreateFromAnimation(inst->GetAgent(), *animation)) {
                OfferOwned(inst, *context, lookAt);
            }
            continue;
        }
        if ((value->mFlags & ChoreAgentInst::kValueFlag_MoverLike) != 0) {
            if (AnimationValueInterfaceBase* copy = RemappedLocationCopy(value, inst->GetOwner())) {
                OfferOwned(inst, *context, copy);
                continue;
            }
        }
        // The result is not needed: a refused value is still held by the animation, so there is
        // nothing to delete.
        Ptr<AnimationValueInterfaceBase> offered(value);
        inst->AddValue(*context, offered);
    }
    // Waits for the end of the loop so that the pose has its joints when the instance sees it;
    // null when none was gathered.
    if (pose != nullptr) {
        OfferOwned(inst, *context, pose);
    }
    // Refusals do not change the result, so success does not mean that a value was added.
    return MetaOpResult_Succeed;
}
