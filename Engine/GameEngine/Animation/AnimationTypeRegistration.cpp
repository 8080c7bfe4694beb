/*
 * Connects the animation code to the systems that use it, through one entry point,
 * RegisterAnimationTypes. That function first walks a constant table of description getters and
 * calls each of them, then passes on a constant table of animated-value rows, and last installs
 * the functions and hooks through which other modules call back into animation code. The tables
 * hold what is to be registered and the function holds the order, so most additions are a new
 * table entry. No step returns a result that is checked here.
 */
#include "GameEngine/Animation/AnimationTypeRegistration.h"

#include "Animation/AnimatedValueRow.h"
#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Animation/ValueInterpolation.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Animation/IK/AnimationConstraintParameters.h"
#include "GameEngine/Animation/IK/InverseKinematics.h"
#include "GameEngine/Animation/IK/NodeKey.h"
#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Mixing/LocationAttachment.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/BlockingValue.h"
#include "GameEngine/Animation/Playback/CompressedPathBlockingValue.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/PointOfInterestBlocking.h"
#include "GameEngine/Animation/Playback/ProceduralEyes.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtInstance.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtValues.h"
#include "GameEngine/Animation/Playback/SingleValueForms.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Camera/BlendCameraValue.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Localization/DeclaredResourceClasses.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Sound/SoundAmbienceDefinition.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Text/Font.h"
#include "Sound/SoundBusSnapshot.h"
#include "Sound/SoundReverbDefinition.h"

namespace {

// Looks up the length of a controller's parent. For a null controller or one without a parent the
// result is false and parentLength keeps the value the caller gave it, so the caller must test the
// result before using the length.
bool ControllerParentLength(PlaybackController* controller, float& parentLength) {
    // The order of the two tests matters: the second reads through controller, and the || operator
    // skips it when the first has already found a null pointer.
    if (controller == nullptr || !controller->mpParent) {
        return false;
    }
    // The length is copied out at the time of the call; a later change to the parent's mLength
    // shows only in a new query.
    parentLength = controller->mpParent->mLength;
    return true;
}

using DescriptionGetter = MetaClassDescription* (*)();
// Entries are called from first to last, so their position is the order of registration. That
// order decides a lookup by extension when two classes share one, as the two "ik" classes below
// do; moving InverseKinematicsAttach ahead of InverseKinematics would change which class such a
// lookup gives. A new type needs only its getter added here: the array takes its size from the
// list and the loop takes its bounds from the array.
constexpr DescriptionGetter kAnimationTypes[] = {
    &GetMetaClassDescription<PlaybackController>,
    &GetMetaClassDescription<Animation>,
    &GetMetaClassDescription<DCArray<Ptr<AnimationValueInterfaceBase>>>,
    &GetMetaClassDescription<AnimationManager>,
    &GetMetaClassDescription<TransitionMap>,
    &GetMetaClassDescription<Handle<TransitionMap>>,
    &GetMetaClassDescription<ResourceGroupInfo>,
    &GetMetaClassDescription<Skeleton>,
    &GetMetaClassDescription<Skeleton::Entry>,
    &GetMetaClassDescription<BoneContraints>,
    &GetMetaClassDescription<SArray<TRange<float>, 3>>,
    &GetMetaClassDescription<DCArray<Skeleton::Entry>>,
    &GetMetaClassDescription<Handle<Skeleton>>,
    &GetMetaClassDescription<HandleLock<Skeleton>>,
    &GetMetaClassDescription<BlockingValue>,
    &GetMetaClassDescription<CompressedPathBlockingValue>,
    &GetMetaClassDescription<PointOfInterestBlocking>,
    &GetMetaClassDescription<Procedural_LookAt>,
    &GetMetaClassDescription<Procedural_LookAt::Constraint>,
    &GetMetaClassDescription<Procedural_LookAt::EnumLookAtComputeStage>,
    &GetMetaClassDescription<DCArray<Procedural_LookAt::Constraint>>,
    &GetMetaClassDescription<Procedural_LookAt_InstanceData>,
    &GetMetaClassDescription<Procedural_LookAt_Value>,
    &GetMetaClassDescription<Procedural_AnimatedLookAt_Value>,
    &GetMetaClassDescription<ProceduralEyes>,
    // The node keys of inverse kinematics.
    &GetMetaClassDescription<RootKey>,
    &GetMetaClassDescription<BallJointKey>,
    &GetMetaClassDescription<BallTwistJointKey>,
    &GetMetaClassDescription<HingeJointKey>,
    &GetMetaClassDescription<LinkedBallTwistJointKey>,
    &GetMetaClassDescription<PivotJointKey>,
    &GetMetaClassDescription<PlaceableBallTwistJointKey>,
    &GetMetaClassDescription<AnimationConstraintParameters>,
    // The IK animation objects. Both "ik" classes are registered, InverseKinematics first: a
    // lookup by the extension gives the first class registered with it.
    &GetMetaClassDescription<InverseKinematicsBase>,
    &GetMetaClassDescription<InverseKinematicsDerived>,
    &GetMetaClassDescription<InverseKinematics>,
    &GetMetaClassDescription<InverseKinematicsAttach>,
    &GetMetaClassDescription<ParticleInverseKinematics>,
    // Keyframed chore handles: a keyframed value with its key record, but no row (no compressed
    // or single form).
    &GetMetaClassDescription<KeyframedValue<Handle<Chore>>>,
    &GetMetaClassDescription<KeyframedValue<Handle<Chore>>::Sample>,
    // Values naming an animation or a chore, with the containers that hold them.
    &GetMetaClassDescription<AnimOrChore>,
    &GetMetaClassDescription<Handle<AnimOrChore>>,
    &GetMetaClassDescription<DCArray<Handle<AnimOrChore>>>,
    &GetMetaClassDescription<List<Handle<AnimOrChore>>>,
    &GetMetaClassDescription<Map<String, AnimOrChore>>,
};

// The animated-value rows of the value types the value library cannot see (it registers its own
// at type registration): animation-or-chore values and the handles of the game's resource
// classes.
constexpr AnimatedValueRow kGameValueRows[] = {
    MakeAnimatedValueRow<AnimOrChore>(),
    MakeAnimatedValueRow<Handle<D3DMesh>>(),
    MakeAnimatedValueRow<Handle<Dlg>>(),
    MakeAnimatedValueRow<Handle<Font>>(),
    MakeAnimatedValueRow<Handle<PhonemeTable>>(),
    MakeAnimatedValueRow<Handle<Scene>>(),
    MakeAnimatedValueRow<Handle<SoundData>>(),
    MakeAnimatedValueRow<Handle<SoundEventData>>(),
    MakeAnimatedValueRow<Handle<SoundEventSnapshotData>>(),
    MakeAnimatedValueRow<Handle<SoundReverbDefinition>>(),
    MakeAnimatedValueRow<Handle<SoundBusSnapshot::Snapshot>>(),
    MakeAnimatedValueRow<Handle<SoundBusSnapshot::SnapshotSuite>>(),
    MakeAnimatedValueRow<Handle<SoundAmbienceDefinition>>(),
    MakeAnimatedValueRow<Handle<K4Texture>>(),
    MakeAnimatedValueRow<Handle<WalkBoxes>>(),
};

} // namespace

// Has to run before any code that relies on the types, rows or hooks it sets up, because nothing
// in this file installs them earlier or on demand. Types come first, value rows second, and the
// callbacks after both.
void RegisterAnimationTypes() {
    for (DescriptionGetter getter : kAnimationTypes) {
        // The description returned is not used here; the call is made for its effect, which is to
        // have the type registered.
        getter();
    }
    // AnimOrChore stands in both tables, so its description has already been requested by the loop
    // above when its row is passed on. The handle types among the rows, such as Handle<Scene>,
    // have no entry in the first table.
    RegisterAnimatedValueRows(kGameValueRows);
    SingleValueForms::InstallSingleValueForms();
    // The function lies in the unnamed namespace, so other files cannot call it by name; this
    // pointer is their way to reach it. It has to keep the signature that SetParentLengthQuery
    // takes.
    BlendCameraValue::SetParentLengthQuery(&ControllerParentLength);
    InstallMixerOperations();
    // The animation-constraint module runs after the skeleton's (slot 4) in the first stage.
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_AnimationConstraints,
                                        &AnimationConstraintParameters::Attach);
    ParticleIKSkeleton::InstallHooks();
    Procedural_LookAt::InstallForceConstraintHook();
    ValueInterpolation::RegisterInterpolationOperations();
    LocationInfoBlend::SetAttachmentResolver(&LocationAttachment::Resolve);
    // A closing scene ends its controllers before anything else lets go of what they drive.
    SceneHooks::Get().mpAgentDestroyed = &AnimationManager::OnAgentDestroyed;
    // The agent hook above is a single pointer, so assigning it replaces whatever it held. This
    // function is instead added under a named stage, eSceneClosing_Playback, and that stage, not
    // the position of this line, is what places it among the steps of closing a scene.
    SceneHooks::Get().AddSceneClosing(&PlaybackController::FinishSceneControllers,
                                      SceneHooks::eSceneClosing_Playback);
}
