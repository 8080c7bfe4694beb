/*
 * Works out, frame by frame, where each camera should stand, which way it should face and how wide
 * its view is, and hands the results to its agent as animation values. CreateForAgent builds a
 * camera and SetAgent ties it to an agent, its properties and a playback controller. UpdateAll
 * then walks a shared linked list and runs Update on cameras whose view is active or that may run
 * while inactive. An update resolves the target, tests its screen position, picks a goal for the
 * current mode and moves part of the way there. Snapping skips the damping, and mbMoving keeps
 * updates going until the motion settles.
 */
#include "GameEngine/Camera/NavCam.h"

#include "Animation/SingleValue.h"
#include "Core/Diagnostics/Check.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtInstance.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Walk/Mover.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cmath>

NavCam* NavCam::sFirst = nullptr;
NavCam* NavCam::sLast = nullptr;
NavCam* NavCam::sUpdateNext = nullptr;
int32_t NavCam::sCount = 0;

namespace {

// The values' kinds and mixing modes: the transform drives the agent's node (kind 4, mode 1),
// the field of view a property (kind 5, mode 2).
constexpr uint32_t kNavCamTransformKind = 4;
constexpr uint32_t kNavCamFOVKind = 5;
// Squared home positions not above this mean "no home": the camera starts where it stands.
constexpr float kNavCamNoHomeSquared = 0.0001f;
// Twice the angle between two unit quaternions, in degrees, from their dot product.
constexpr float kNavCamTwiceDegreesPerRadian = 114.59155f;
// Field-of-view damping of an animated field of view, and its settle threshold (degrees).
constexpr float kNavCamFOVDamping = 0.9f;
// Compared with the part of the change made in one update, not with what remains to the goal.
constexpr float kNavCamFOVSettle = 0.6f;
// The best-framing search: score of a target behind the camera, first step, last step, and
// the "nothing found" marker.
constexpr float kNavCamBehindPenalty = 1e12f;
// The search step starts here and is cut to a tenth after each pass: 0.1, 0.01, 0.001 and so on,
// until it is no longer above kNavCamLastStep.
constexpr float kNavCamFirstStep = 0.1f;
constexpr float kNavCamLastStep = 0.0001f;
// Serves both as the starting score to beat and as the time that means nothing was found. A target
// behind the camera scores about 1e6, which is still lower, so such a sample can be recorded.
constexpr float kNavCamNoTime = 9999999.0f;
// The first step of a long animation grows with its length, so that the scan always advances
// (past about 2^21 s, t + 0.1 no longer changes t in single precision).
constexpr float kNavCamMaxFirstScanSamples = 10000.0f;

bool NavCamIsFinite(float value) {
    return std::isfinite(value);
}

// Clamps below to lo, then not below hi to hi (hi wins when the bounds cross).
float NavCamClampTime(float t, float lo, float hi) {
    if (t < lo) {
        t = lo;
    }
    // The negated test also sends NaN to hi. With lo 2 and hi 1, a time of 0 is first raised to 2
    // and then lowered to 1.
    if (!(t < hi)) {
        t = hi;
    }
    return t;
}

// The orbit vector of a Polar: (0, 0, r) pitched by phi about -X, then turned by theta about +Y.
Vector3 NavCamOrbitVector(const Polar& polar) {
    // Pitching before turning keeps the height at r * sin(phi) whatever theta is: with r 2 and phi
    // at 30 degrees, the end point stays 1 above the centre all the way round.
    Quaternion pitch;
    pitch.SetAxisAngle(Vector3(-1.0f, 0.0f, 0.0f), polar.mPhi);
    Quaternion yaw;
    yaw.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), polar.mTheta);
    const Vector3 pitched = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, polar.mR), pitch);
    return Vector3::RotateByQuaternion(pitched, yaw);
}

// Brings the target's pose up to date before its transforms are read: the skeleton's animation is
// applied first, then the mover runs with zero elapsed time, so no extra motion is added. Either
// object may be missing.
void NavCamFlushTarget(Agent& agent) {
    if (!agent.mpNode) {
        return;
    }
    if (AnimationManager* manager = agent.mpNode->GetAnimationManager(Symbol(), false)) {
        manager->Update(AnimationManager::eConsumer_Skeleton);
    }
    if (Mover* mover = agent.mpNode->GetObjData<Mover>(Symbol(), false)) {
        mover->Update(0.0f);
    }
}

} // namespace

// --- Life ----------------------------------------------------------------------------------------

NavCam::NavCam() {
    mMode.mVal = eLookAt;
    // New cameras join at the tail, so UpdateAll visits them in order of construction.
    mpPrevInList = sLast;
    if (sLast != nullptr) {
        sLast->mpNextInList = this;
    } else {
        sFirst = this;
    }
    sLast = this;
    mbLinked = true;
    ++sCount;

    auto* transform = new SingleValue<Transform>(Transform());
    transform->mName = Symbol(kAgentTransformChannel);
    transform->SetValueKind(kNavCamTransformKind);
    transform->mFlags |= AnimationValueInterfaceBase::eValueFlag_MixMode1;
    // Once accepted, the value belongs to the animation's own list and this pointer only refers to
    // it. A refused value is deleted here and the member is left unset; UpdateBy does nothing
    // while either value is null.
    if (AddValue(transform)) {
        mpTransformValue = transform;
    } else {
        delete transform;
    }
    auto* fov = new SingleContributionValue<float>();
    fov->mName = Camera::kKeyFieldOfView;
    fov->SetValueKind(kNavCamFOVKind);
    fov->mFlags |= AnimationValueInterfaceBase::eValueFlag_MixMode2;
    // With no weight, the value leaves the field of view alone until SetNavCamAnim finds an
    // animated one and raises the contribution to 1.
    fov->mContribution = 0.0f;
    if (AddValue(fov)) {
        mpFOVValue = fov;
    } else {
        delete fov;
    }
}

// Copies settings and current values, but not the agent, controller, resolved target or navigation
// animation; SetAgent has to attach the copy. The copy does not enter the global list, so
// UpdateAll never reaches it. The target counts as unresolved and is looked up by name on the
// copy's first update.
NavCam::NavCam(const NavCam& other)
    : Animation(), mMode(other.mMode), mHomePos(other.mHomePos), mbTargetResolved(false),
      mTargetAgentName(other.mTargetAgentName), mTargetNodeName(other.mTargetNodeName),
      mTargetOffset(other.mTargetOffset), mStringList(other.mStringList),
      mbUpdateWhenInactive(other.mbUpdateWhenInactive), mbResetOnActivate(other.mbResetOnActivate),
      mbSnapPending(other.mbSnapPending), mbMoving(other.mbMoving), mAnimationTime(other.mAnimationTime),
      mMinAnimationTime(other.mMinAnimationTime), mMaxAnimationTime(other.mMaxAnimationTime),
      mHorizontalTriggerPercentage(other.mHorizontalTriggerPercentage),
      mVerticalTriggerPercentage(other.mVerticalTriggerPercentage), mDampenValue(other.mDampenValue),
      mbPaused(other.mbPaused), mMinMoveAmount(other.mMinMoveAmount),
      mMinRotateAmount(other.mMinRotateAmount), mOrbitPos(other.mOrbitPos), mOrbitMax(other.mOrbitMax),
      mOrbitMin(other.mOrbitMin), mbOrbitRelative(other.mbOrbitRelative),
      mConversationAnchorName(other.mConversationAnchorName),
      mConversationDistance(other.mConversationDistance), mOrbitLimitFlags(other.mOrbitLimitFlags),
      mPendingOrbitPos(other.mPendingOrbitPos) {
    // Each copy gets value objects of its own, since sharing them would let two cameras write to
    // the same transform.
    if (other.mpTransformValue != nullptr) {
        auto* transform = new SingleValue<Transform>(*other.mpTransformValue);
        if (AddValue(transform)) {
            mpTransformValue = transform;
        } else {
            delete transform;
        }
    }
    if (other.mpFOVValue != nullptr) {
        auto* fov = new SingleContributionValue<float>(*other.mpFOVValue);
        if (AddValue(fov)) {
            mpFOVValue = fov;
        } else {
            delete fov;
        }
    }
}

// Drops the animation and then detaches from the agent, which kills the controller and removes the
// property callbacks, before the camera leaves the list.
NavCam::~NavCam() {
    mpTarget = nullptr;
    SetNavCamAnim(AnimOrChore());
    SetAgent(nullptr);
    if (mbLinked) {
        // If UpdateAll is running and was about to visit this camera, its saved position moves on
        // to the next one, so the loop never follows a pointer to a destroyed camera.
        if (sUpdateNext == this) {
            sUpdateNext = mpNextInList;
        }
        if (mpPrevInList != nullptr) {
            mpPrevInList->mpNextInList = mpNextInList;
        } else {
            sFirst = mpNextInList;
        }
        if (mpNextInList != nullptr) {
            mpNextInList->mpPrevInList = mpPrevInList;
        } else {
            sLast = mpPrevInList;
        }
        --sCount;
    }
}

MetaClassDescription* NavCam::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<NavCam>();
}

// Checks the list links in both directions, that the two cached values are still owned by the
// animation, and that a controller exists exactly when the camera is attached to an agent with a
// node.
void NavCam::Validate() const {
    if (mbLinked) {
        ENGINE_VALIDATE_CHECK(mpPrevInList != nullptr ? mpPrevInList->mpNextInList == this : sFirst == this,
                              "a listed navigation camera follows its predecessor");
        ENGINE_VALIDATE_CHECK(mpNextInList != nullptr ? mpNextInList->mpPrevInList == this : sLast == this,
                              "a listed navigation camera precedes its successor");
    }
    for (const AnimationValueInterfaceBase* value :
         {static_cast<const AnimationValueInterfaceBase*>(mpTransformValue),
          static_cast<const AnimationValueInterfaceBase*>(mpFOVValue)}) {
        // A null value is allowed, because the constructors leave the member unset when AddValue
        // refuses.
        if (value == nullptr) {
            continue;
        }
        bool owned = false;
        for (int32_t i = 0; i < mValues.GetSize() && !owned; ++i) {
            owned = mValues[i].Get() == value;
        }
        ENGINE_VALIDATE_CHECK(owned, "a navigation camera's values are its animation's");
    }
    ENGINE_VALIDATE_CHECK(!mpController || mpAgent,
                          "a navigation camera's controller exists only while attached");
    ENGINE_VALIDATE_CHECK(!mpAgent || !mpAgent->mpNode || mpController,
                          "an attached navigation camera has its controller");
}

// Validates each listed camera and compares the number found with sCount, which catches a camera
// lost from the chain even when the remaining links agree.
void NavCam::ValidateAll() {
    int32_t count = 0;
    for (const NavCam* navCam = sFirst; navCam != nullptr; navCam = navCam->mpNextInList) {
        navCam->Validate();
        ++count;
    }
    ENGINE_VALIDATE_CHECK(count == sCount, "the navigation camera list holds its count");
}

// --- Module --------------------------------------------------------------------------------------

void NavCam::BuildModuleDefaults(PropertySet& set) {
    using N = NavCam;
    // The key list is a macro that is expanded with a different handler in each place: defaults
    // here, callbacks in RegisterKeyCallbacks. A key added to the list therefore reaches both.
    NAV_CAM_KEYS(PROPERTY_KEY_DEFAULT)
}

bool NavCam::CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    BuildModuleDefaults(set);
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleNavCam), set);
}

// Adds a navigation camera only to an agent that has a node, this module and the camera module,
// and has no navigation camera yet. Calling it again for the same agent changes nothing.
void NavCam::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (agent == nullptr || !agent->mpNode || !AgentModuleRegistry::AgentHasModule(agent, moduleFile) ||
        !AgentModuleRegistry::AgentHasModule(
            agent, AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Camera)) ||
        Find(agent) != nullptr) {
        return;
    }
    // The mover and animation manager are requested before the camera is attached, because the
    // camera's values take effect through them.
    agent->mpNode->GetObjData<Mover>(Symbol(), true);
    agent->mpNode->GetAnimationManager(Symbol(), true);
    MetaClassDescription* type = GetMetaClassDescription<NavCam>();
    auto* navCam = new NavCam();
    // The node takes the camera over only if this succeeds; otherwise it is deleted here, and its
    // destructor takes it off the list again.
    if (!agent->mpNode->AddObjData(type, Symbol(), navCam)) {
        delete navCam;
        return;
    }
    navCam->SetAgent(agent);
}

// Returns null for a null agent, an agent without a node, or a node that has no navigation camera.
NavCam* NavCam::Find(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<NavCam>(Symbol(), false);
}

// --- Attachment and keys -------------------------------------------------------------------------

void NavCam::RegisterKeyCallbacks(PropertySet& props) {
    using N = NavCam;
    NAV_CAM_KEYS(PROPERTY_KEY_BIND)
}

// Detaches from the current agent, then attaches to the new one; null only detaches. The orbit
// limit flags are cleared first, so an orbit position waits again until both limits have been
// delivered.
void NavCam::SetAgent(Agent* agent) {
    mOrbitLimitFlags = 0;
    if (mpController) {
        // The pointer is moved out before Kill, so the member is already empty while the
        // controller shuts down.
        Ptr<PlaybackController> controller = std::move(mpController);
        controller->Kill();
    }
    // Callbacks must be removed while the old agent is still known; otherwise its properties would
    // go on calling this camera.
    if (Agent* old = mpAgent.Get()) {
        AgentModuleRegistry::RemoveAgentPropsCallbacks(old, this);
    }
    mpAgent = agent;
    mpCamera = nullptr;
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    // This may be null. GetCamera then falls back on the target's view camera.
    mpCamera = agent->mpNode->GetObjData<Camera>(Symbol(), false);

    Ptr<PlaybackController> controller(new PlaybackController());
    mpController = controller;
    String name = agent->mName;
    name += kControllerSuffix;
    controller->mName = Symbol(name);
    controller->SetScene(agent->mpScene.Get());
    controller->SetPriority(kControllerPriority);
    controller->SetLength(1.0f);
    controller->mFlags |= PlaybackController::eFlag_Looping;
    // Left stopped here; an update starts it when the camera's mode calls for it.
    controller->Stop();

    // The node's world transform is refreshed before it is read, so the value begins where the
    // node stands rather than at a default transform.
    agent->mpNode->UpdateGlobalTransform();
    if (mpTransformValue != nullptr) {
        mpTransformValue->mValue = agent->mpNode->GetWorldTransform();
    }
    if (mpAnimFOVValue != nullptr && mpCamera != nullptr && mpFOVValue != nullptr) {
        mpFOVValue->mValue = FieldOfViewOf(mpCamera);
    }
    if (PropertySet* props = agent->GetAgentProps()) {
        RegisterKeyCallbacks(*props);
        // Runs the handlers once with the present property values, so the settings are in place
        // before the animation is handed to the manager below.
        props->CallAllCallbacks(this);
    }
    if (AnimationManager* manager = agent->mpNode->GetAnimationManager(Symbol(), true)) {
        manager->SetAgent(agent);
        manager->AddAnimation(controller, this, 0xFFFFFFFFu, HandleBase());
    }
}

// Only stores the name. The search waits for the next update, so several changes in one frame cost
// a single lookup.
void NavCam::OnTargetAgent(const String& name) {
    mTargetAgentName = name;
    mbTargetResolved = false;
}

// FindTargetPoint looks the node up by name on each call; clearing the flag makes the next update
// find the agent again and, with mbResetOnActivate, arm a snap.
void NavCam::OnTargetNode(const String& name) {
    mTargetNodeName = name;
    mbTargetResolved = false;
}

// The flag records that this limit has arrived. Limits can come in either order, and SetOrbitPos
// holds positions back until both flags are set.
void NavCam::OnOrbitMin(const Polar& limit) {
    mOrbitMin = limit;
    mOrbitLimitFlags |= eOrbitLimit_Min;
}

void NavCam::OnOrbitMax(const Polar& limit) {
    mOrbitMax = limit;
    mOrbitLimitFlags |= eOrbitLimit_Max;
}

// Switching this on also arms a snap at once; switching it off cancels one that is pending.
void NavCam::OnResetOnActivate(bool reset) {
    mbResetOnActivate = reset;
    mbSnapPending = reset;
}

// Replaces the navigation animation and caches its transform and field-of-view values. An empty or
// unloadable value just clears the old one, which is how the destructor uses it.
void NavCam::SetNavCamAnim(const AnimOrChore& value) {
    // These pointers lead into the old animation, so they are dropped before its handle is
    // cleared.
    mpNavAnimation = nullptr;
    mpAnimTransformValue = nullptr;
    mpAnimFOVValue = nullptr;
    if (mpFOVValue != nullptr) {
        mpFOVValue->mContribution = 0.0f;
    }
    mhNavCamAnim.Clear();
    mhNavCamAnim.mhAnim = value.mhAnim;
    mhNavCamAnim.mhChore = value.mhChore;
    const bool hasAnimation = !value.mhAnim.IsEmpty() && value.mhAnim.EnsureLoaded();
    const bool hasChore = !value.mhChore.IsEmpty() && value.mhChore.EnsureLoaded();
    if (!hasAnimation && !hasChore) {
        return;
    }
    // The lock belongs to the member handle, not to the argument, so the cached pointers below
    // must come from mhNavCamAnim.
    mhNavCamAnim.Lock();
    // A chore-only value is kept (and locked) but gives no navigation animation: the animation
    // modes then keep the home position.
    if (hasAnimation) {
        mpNavAnimation = mhNavCamAnim.mhAnim.GetObject();
    }
    if (mpNavAnimation != nullptr) {
        if (mpController) {
            mpController->SetLength(mpNavAnimation->mLength);
        }
        // Either lookup may find nothing. FindGoal and FindGoalFieldOfView test the pointers and
        // then keep the home position or the camera's own field of view.
        mpAnimTransformValue = mpNavAnimation->FindValue(Symbol(kAgentTransformChannel),
                                                         GetMetaClassDescription<Transform>(), 0, 0);
        mpAnimFOVValue =
            mpNavAnimation->FindValue(Camera::kKeyFieldOfView, GetMetaClassDescription<float>(), 0, 0);
        if (mpAnimFOVValue != nullptr && mpFOVValue != nullptr) {
            // Starting from the camera's current field of view avoids a jump when the contribution
            // becomes 1.
            mpFOVValue->mValue = FieldOfViewOf(mpCamera);
            mpFOVValue->mContribution = 1.0f;
        }
    }
    // Forces the next update to move the camera even when the target is already well placed on
    // screen.
    mbMoving = true;
}

void NavCam::SetOrbitPos(const Polar& position) {
    // Until both limits are known, the position is only remembered; UpdateAll applies it later.
    if ((mOrbitLimitFlags & (eOrbitLimit_Min | eOrbitLimit_Max)) != (eOrbitLimit_Min | eOrbitLimit_Max)) {
        mPendingOrbitPos = position;
        return;
    }
    // NaN becomes lo, and hi wins when the limits cross. With limits 1 and 3, a radius of 5
    // becomes 3 and NaN becomes 1.
    auto clampComponent = [](float v, float lo, float hi) {
        if (v < lo || std::isnan(v)) {
            v = lo;
        }
        if (!(v < hi)) {
            v = hi;
        }
        return v;
    };
    mOrbitPos.mR = clampComponent(position.mR, mOrbitMin.mR, mOrbitMax.mR);
    mOrbitPos.mTheta = clampComponent(position.mTheta, mOrbitMin.mTheta, mOrbitMax.mTheta);
    mOrbitPos.mPhi = clampComponent(position.mPhi, mOrbitMin.mPhi, mOrbitMax.mPhi);
    // Tells UpdateAll that a position has been applied, so that it does not overwrite it with the
    // pending one on each frame.
    mOrbitLimitFlags |= eOrbitLimit_Applied;
}

// Sets the time by hand, kept within 0 and the controller's length. With a length of 4, 7 becomes
// 4 and -1 becomes 0.
void NavCam::SetAnimationTime(float time) {
    float t = time;
    // Written as a negated test so that NaN also becomes 0.
    if (!(t >= 0.0f)) {
        t = 0.0f;
    }
    // Without a controller there is no length to compare with, so the time has no upper bound
    // here.
    if (mpController && !(t < mpController->mLength)) {
        t = mpController->mLength;
    }
    mAnimationTime = t;
    if (mpController) {
        mpController->SetTime(t);
    }
}

// --- Queries -------------------------------------------------------------------------------------

float NavCam::FieldOfViewOf(const Camera* camera) {
    // A missing camera yields 0, so callers need no null test of their own.
    return camera != nullptr ? camera->mHFOV * camera->mHFOVScale : 0.0f;
}

// Prefers the camera on the agent's own node, then the view camera of the resolved target. The
// result is null if there is neither, and updates then do nothing.
Camera* NavCam::GetCamera() {
    if (mpCamera != nullptr) {
        return mpCamera;
    }
    if (Agent* target = mpTarget.Get()) {
        return target->GetViewCamera();
    }
    return nullptr;
}

// Asks for a snap and runs one update at once, without waiting for UpdateAll. The flag stays set
// afterwards; UpdateAll clears it after its own update.
void NavCam::Settle(bool settle) {
    mbSnapPending = settle;
    if (settle) {
        Update();
    }
}

void NavCam::ResetAll() {
    for (NavCam* navCam = sFirst; navCam != nullptr; navCam = navCam->mpNextInList) {
        navCam->mbSnapPending = true;
    }
    // Raises a count of 0 to 1 and leaves 2 or more as it is, so a longer skip that was already
    // requested is not shortened.
    if (GameEngine::GetRenderSkipFrames() < 2) {
        GameEngine::SetRenderSkipFrames(1);
    }
}

// --- The frame -----------------------------------------------------------------------------------

void NavCam::UpdateAll() {
    for (NavCam* navCam = sFirst; navCam != nullptr; navCam = sUpdateNext) {
        // The successor is saved in a static member before any other code runs, because an update
        // may destroy cameras; the destructor moves this pointer on when it has to.
        sUpdateNext = navCam->mpNextInList;
        Camera* camera = navCam->GetCamera();
        if (camera == nullptr) {
            // Skipped cameras keep their pending snap for the first frame in which they can use
            // it.
            continue;
        }
        if (!navCam->mbUpdateWhenInactive) {
            Scene* scene = camera->GetAgent() != nullptr ? camera->GetAgent()->mpScene.Get() : nullptr;
            if (scene == nullptr || scene->GetActiveCamera() != camera) {
                if (navCam->mpController) {
                    navCam->mpController->Stop();
                }
                // Armed again on each inactive frame, so the camera jumps to its goal when its
                // view becomes active instead of gliding there from an old place.
                if (navCam->mbResetOnActivate) {
                    navCam->mbSnapPending = true;
                }
                continue;
            }
        }
        const uint32_t both = eOrbitLimit_Min | eOrbitLimit_Max;
        // True only when both limits are known and no position has been applied yet. That happens
        // when the position arrived before one of the limits.
        if ((navCam->mOrbitLimitFlags & (both | eOrbitLimit_Applied)) == both) {
            navCam->SetOrbitPos(navCam->mPendingOrbitPos);
        }
        navCam->Update();
        // Cleared only after the update, which reads the flag in its trigger test, its damping and
        // its final flush.
        navCam->mbSnapPending = false;
    }
    // Outside the loop no position is saved, so destroying a camera then has nothing to correct.
    sUpdateNext = nullptr;
}

// Returns the world rotation that faces from one point to another. It only computes: the node
// itself is not turned. The agent and its node must exist.
Quaternion NavCam::LookAtRotation(const Vector3& from, const Vector3& to) {
    Node* node = mpAgent->mpNode.Get();
    const Quaternion current = node->GetWorldTransform().mRot;
    // A node that may not be changed keeps its present rotation, so the result asks for no turn.
    if (!node->CanChangeTransform(nullptr)) {
        return current;
    }
    // The direction is taken in the parent's frame, as the node would turn itself.
    Vector3 direction = to - from;
    Quaternion parentRotation = Quaternion::Identity;
    if (Node* parent = node->GetParent()) {
        parentRotation = parent->GetWorldTransform().mRot;
        // The conjugate of a unit quaternion is its inverse, so this takes the world direction
        // into the parent's frame.
        direction = Vector3::RotateByQuaternion(direction, parentRotation.Conjugate());
    }
    const float lengthSquared = direction.LengthSquared();
    // Directions shorter than about 1e-10 are left as they are, which avoids dividing by zero.
    if (lengthSquared >= 1e-20f) {
        direction = direction * (1.0f / std::sqrt(lengthSquared));
    }
    // Turned from the identity, as the node turns itself: a camera standing on the point it
    // looks at (no direction) faces straight ahead under its parent, not where it faced before.
    Quaternion local = Quaternion::Identity;
    local.SetDirectionCopy(direction);
    // The local rotation is put back under the parent's to give a world rotation.
    return parentRotation * local;
}

// Samples at full weight, so the goal does not depend on how strongly the controller is mixed in,
// and composes the additive part onto the result. The animated transform must not be null;
// FindGoal checks it first.
Transform NavCam::SampleAnimTransform(float time) {
    ComputedValue<Transform> computed;
    const float full = 1.0f;
    mpAnimTransformValue->ComputeValue(&computed, mpController.Get(), time, &full);
    return computed.mValue.Compose(computed.mAdditiveValue);
}

void NavCam::Update() {
    UpdateBy(GameEngine::GetFrameDelta());
}

// What an update moves toward: the position and rotation, the orbit position (the goal before
// damping, which an orbiting camera keeps), and whether the rotation came from the scene's start
// location or the navigation animation.
struct NavCam::Goal {
    Vector3 mPosition;
    Quaternion mRotation;
    Vector3 mOrbitPosition;
    bool mbHaveLocation;
    bool mbHasAnimTransform;
};

// Runs one update with the given time step. The order matters: the target must be resolved before
// its point is found, and the controller's time must be set before the goal and field of view are
// sampled from it.
void NavCam::UpdateBy(float frameDelta) {
    if (mbPaused || !mpAgent || !mpAgent->mpNode || mpTransformValue == nullptr || mpFOVValue == nullptr) {
        return;
    }
    Agent* agent = mpAgent.Get();
    const int32_t mode = mMode.mVal;
    if (mode == eNone) {
        if (mpController) {
            mpController->Stop();
        }
        return;
    }
    // A changed target is looked up, and arms a snap, also while the scene stands still.
    if (!mbTargetResolved) {
        mpTarget = nullptr;
        if (!mTargetAgentName.empty()) {
            mpTarget = Agent::Find(Symbol(mTargetAgentName), agent->mpScene.Get(), false);
        }
        // Set even when the search found nothing, so a missing agent is not searched for on each
        // frame. A new target name or node name allows another try.
        mbTargetResolved = true;
        if (mbResetOnActivate) {
            mbSnapPending = true;
        }
    }
    // An inactive scene, or one whose time stands still, leaves its cameras as they are.
    Scene* scene = agent->mpScene.Get();
    // The negated comparison treats a NaN time scale as standing still too.
    if (scene == nullptr || !scene->IsActive() || !(scene->GetTimeScale() > 0.0f)) {
        return;
    }
    Camera* camera = GetCamera();
    if (camera == nullptr) {
        return;
    }
    // A camera that is not its scene's active camera stays where it is (a settle run on it too).
    if (!mbUpdateWhenInactive) {
        Scene* cameraScene = camera->GetAgent() != nullptr ? camera->GetAgent()->mpScene.Get() : nullptr;
        if (cameraScene == nullptr || cameraScene->GetActiveCamera() != camera) {
            return;
        }
    }

    Agent* target = nullptr;
    const Vector3 targetPoint = FindTargetPoint(&target);
    // Screen coordinates are compared as fractions of the view. With a horizontal trigger of 0.2,
    // the target may roam between 0.2 and 0.8 before it counts as outside.
    const Vector3 screen = camera->WorldToScreen(targetPoint);
    const float h = mHorizontalTriggerPercentage;
    const float v = mVerticalTriggerPercentage;
    const bool outside =
        mbSnapPending || screen.x < h || screen.x > 1.0f - h || screen.y < v || screen.y > 1.0f - v;

    bool forceMove = false;
    if (!PlayNavAnimation(mode, targetPoint, &forceMove)) {
        return;
    }
    // The camera rests only while the target is inside the window, no earlier move is unfinished
    // and the mode does not force one.
    if (!forceMove && !outside && !mbMoving) {
        return;
    }
    const float goalFOV = FindGoalFieldOfView();
    const Goal goal = FindGoal(mode, targetPoint, target);
    MoveTowardGoal(mode, frameDelta, camera, targetPoint, target, goal, goalFOV);
    if (mbSnapPending) {
        FlushSnap();
    }
}

// Returns the world point to look at. With no usable target, it hands back a null agent and a
// default vector, and later steps test the agent before relying on it.
Vector3 NavCam::FindTargetPoint(Agent** targetAgent) {
    Agent* target = mpTarget.Get();
    Vector3 targetPoint;
    if (target != nullptr && target->mpNode) {
        // Done before the transforms are read, so the camera follows the target's present pose
        // rather than an earlier one.
        NavCamFlushTarget(*target);
        Ptr<Node> lookNode;
        if (!mTargetNodeName.empty()) {
            lookNode = target->FindNode(Symbol(mTargetNodeName));
        }
        // If the named node is not found, the target's root node is used instead.
        Node* look = lookNode ? lookNode.Get() : target->mpNode.Get();
        const Transform& world = look->GetWorldTransform();
        // The offset is turned by the node's rotation, so it stays fixed relative to the node as
        // that turns.
        targetPoint = world.mTrans + Vector3::RotateByQuaternion(mTargetOffset, world.mRot);
    } else {
        // An agent without a node is reported as no target at all.
        target = nullptr;
    }

    *targetAgent = target;
    return targetPoint;
}

// Starts the controller and sets its time as the mode requires. Returns false when the update
// should stop, which happens only in eAnimation_Time without a navigation animation.
bool NavCam::PlayNavAnimation(int32_t mode, const Vector3& targetPoint, bool* forceMove) {
    Agent* agent = mpAgent.Get();
    switch (mode) {
    case eAnimation_Track:
    case eAnimation_Pos_ProceduralLookAt:
        if (mpController) {
            mpController->Play();
        }
        mAnimationTime = FindBestAnimationTime(targetPoint);
        if (PropertySet* props = agent->GetAgentProps()) {
            props->SetKeyValue(kKeyAnimationTime, mAnimationTime);
        }
        if (mpController) {
            // Has to follow the search, which moves the controller through its samples and leaves
            // it at the last one tried.
            mpController->SetTime(mAnimationTime);
        }
        break;
    case eAnimation_Time:
        if (mpNavAnimation == nullptr) {
            return false;
        }
        // Here the time is an input, not a search result, so it is only limited to the allowed
        // range. The move is then forced, because a new time must show even if the target sits
        // well on screen.
        mAnimationTime = NavCamClampTime(mAnimationTime, mMinAnimationTime, mMaxAnimationTime);
        if (mpController) {
            mpController->Play();
            mpController->SetTime(mAnimationTime);
        }
        if (PropertySet* props = agent->GetAgentProps()) {
            props->SetKeyValue(kKeyAnimationTime, mAnimationTime);
        }
        *forceMove = true;
        break;
    default:
        if (mpController) {
            mpController->Play();
        }
        break;
    }
    return true;
}

// Blends the animated field of view over the camera's own, using the controller's and the sample's
// weights. Without an animated value or an active mixer, the camera's own is returned.
float NavCam::FindGoalFieldOfView() {
    float goalFOV = FieldOfViewOf(mpCamera);
    if (mpAnimFOVValue != nullptr && mpController &&
        (mpController->mFlags & PlaybackController::eFlag_MixerActive) != 0) {
        ComputedValue<float> record;
        // Cleared first, so a sample that writes nothing has no weight and leaves the field of
        // view unchanged.
        record.mValue = 0.0f;
        record.mAdditiveValue = 0.0f;
        record.mContribution = 0.0f;
        const float full = 1.0f;
        mpAnimFOVValue->ComputeValue(&record, mpController.Get(), mpController->mCurrentTime, &full);
        // With a camera value of 60, an animated 40, weights 0.5 and 1 and no additive part, the
        // result is 60 - 20 * 0.5 = 50. The additive part is added unweighted.
        goalFOV = record.mAdditiveValue + goalFOV +
                  (record.mValue - goalFOV) * mpController->mEffectiveContribution * record.mContribution;
    }
    return goalFOV;
}

// Picks the undamped goal for the mode. The home position is the starting choice, and it stays in
// force where a case lacks what it needs, such as a target or an animation; eScenePosition is the
// exception.
NavCam::Goal NavCam::FindGoal(int32_t mode, const Vector3& targetPoint, const Agent* target) {
    Agent* agent = mpAgent.Get();
    Node* node = agent->mpNode.Get();
    Scene* scene = agent->mpScene.Get();
    Vector3 goal = mHomePos;
    if (!(mHomePos.LengthSquared() > kNavCamNoHomeSquared)) {
        goal = node->GetWorldPosition();
    }
    Quaternion goalRotation = Quaternion::Identity;
    bool haveLocation = false;
    Vector3 orbitGoal;
    const bool hasAnimTransform = mpNavAnimation != nullptr && mpAnimTransformValue != nullptr;
    switch (mode) {
    case eLookAt:
        // This mode only turns the camera, so the goal is where the node already stands.
        goal = node->GetLocalTransform().mTrans;
        break;
    case eOrbit:
        if (target != nullptr) {
            const Vector3 orbit = NavCamOrbitVector(mOrbitPos);
            const Transform& world = target->mpNode->GetWorldTransform();
            // A relative orbit turns with the target and includes the target offset. Otherwise the
            // orbit keeps to world axes and the offset affects only the point looked at.
            if (mbOrbitRelative) {
                goal = world.mTrans + Vector3::RotateByQuaternion(orbit + mTargetOffset, world.mRot);
            } else {
                goal = world.mTrans + orbit;
            }
            orbitGoal = goal;
        }
        break;
    case eAnimation_Track:
    case eAnimation_Pos_ProceduralLookAt:
    case eAnimation_Time:
        // The two searching modes need a target to have found a time for; eAnimation_Time already
        // has its time and can do without one.
        if (hasAnimTransform && (target != nullptr || mode == eAnimation_Time)) {
            const Transform sample = SampleAnimTransform(mpController ? mpController->mCurrentTime : 0.0f);
            goal = sample.mTrans;
            goalRotation = sample.mRot;
        }
        break;
    case eScenePosition: {
        // The home position is deliberately set aside: with no start location in the scene's
        // properties, the goal stays a default vector.
        goal = Vector3();
        Handle<PropertySet> sceneProps = agent->GetSceneProperties();
        PropertySet* set = sceneProps.IsEmpty() ? nullptr : PropertySet::LoadSet(sceneProps);
        const LocationInfo* location =
            set != nullptr ? set->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true) : nullptr;
        if (location != nullptr) {
            goal = location->mInitialLocalTransform.mTrans;
            goalRotation = location->mInitialLocalTransform.mRot;
            haveLocation = true;
        }
        break;
    }
    case eDynamicConversationCamera: {
        Agent* anchor = Agent::Find(Symbol(mConversationAnchorName), scene, false);
        if (anchor != nullptr && anchor->mpNode) {
            // Places the camera on the line from the target point through the anchor. With the
            // target point at the origin, the anchor at (0, 0, 2) and a distance of 5, the goal is
            // (0, 0, 5).
            Vector3 away = anchor->GetWorldPosition() - targetPoint;
            away.SetLength(mConversationDistance);
            goal = targetPoint + away;
        }
        break;
    }
    default:
        break;
    }
    return {goal, goalRotation, orbitGoal, haveLocation, hasAnimTransform};
}

// Moves position, rotation and field of view toward the goal, writes them into the animation
// values and records in mbMoving whether another update is needed.
void NavCam::MoveTowardGoal(int32_t mode, float frameDelta, const Camera* camera, const Vector3& targetPoint,
                            const Agent* target, const Goal& found, float goalFieldOfView) {
    Node* node = mpAgent->mpNode.Get();
    Scene* scene = mpAgent->mpScene.Get();
    Vector3 goal = found.mPosition;
    const Quaternion& goalRotation = found.mRotation;
    const Vector3& orbitGoal = found.mOrbitPosition;
    const bool haveLocation = found.mbHaveLocation;
    const bool hasAnimTransform = found.mbHasAnimTransform;
    float goalFOV = goalFieldOfView;
    // Damping: a fraction w of the way per update, unless the camera snaps or no time passed.
    const float k = scene->GetTimeScale() * frameDelta * mDampenValue;
    // A time scale of 1, a step of 0.02 s and a damping value of 5 give 0.1, a tenth of the
    // remaining way. Capping at 1 keeps a long frame from overshooting the goal.
    const float w = k < 1.0f ? k : 1.0f;
    // A pending snap skips damping only when mbResetOnActivate is also set. When damping is off,
    // the goal is taken whole and all three parts count as settled.
    const bool damp = !(mbResetOnActivate && mbSnapPending) && k > 0.0f;
    bool positionSettled = true;
    if (damp) {
        const Vector3 start = node->GetLocalTransform().mTrans;
        const Vector3 damped = start + (goal - start) * w;
        // Measures what is still left after this step, not the length of the step.
        positionSettled = (goal - damped).Length() < mMinMoveAmount;
        goal = damped;
    }

    Quaternion rotation = Quaternion::Identity;
    switch (mode) {
    case eLookAt:
    case eDynamicConversationCamera:
        // Uses the position after damping, so the camera faces the target from where it will
        // really stand.
        rotation = LookAtRotation(goal, targetPoint);
        break;
    case eOrbit:
        if (target != nullptr) {
            // Restores the undamped position, so the camera keeps its orbit exactly and only its
            // rotation lags behind.
            goal = orbitGoal;
            rotation = LookAtRotation(goal, targetPoint);
        }
        break;
    case eAnimation_Track:
        if (mpNavAnimation != nullptr) {
            rotation = goalRotation;
        }
        break;
    case eAnimation_Time:
        if (hasAnimTransform) {
            rotation = goalRotation;
        }
        break;
    case eScenePosition:
        if (haveLocation) {
            rotation = goalRotation;
        }
        break;
    // Modes without a case of their own, eAnimation_Pos_ProceduralLookAt among them, keep the
    // identity rotation.
    default:
        break;
    }

    bool rotationSettled = true;
    if (damp) {
        Quaternion damped;
        Quaternion::SlerpInto(node->GetLocalTransform().mRot, rotation, w, damped);
        float dot = Quaternion::Dot(damped, rotation);
        // Rounding can push the dot product of unit quaternions slightly past 1, where acos would
        // give NaN and the rotation would never count as settled.
        dot = dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot);
        const float alpha = std::acos(dot) * kNavCamTwiceDegreesPerRadian;
        // Angles near 360 count as settled too, because q and -q are the same rotation: a dot
        // product of -1 gives 360 degrees.
        rotationSettled = alpha < mMinRotateAmount || alpha > 360.0f - mMinRotateAmount;
        rotation = damped;
        const float current = FieldOfViewOf(camera);
        goalFOV = current + (goalFOV - current) * w;
    }

    mpTransformValue->mValue = Transform(rotation, goal);

    bool fovSettled = true;
    if (mpAnimFOVValue != nullptr && damp) {
        const float current = FieldOfViewOf(camera);
        // Applied on top of the damping above. From 60 toward 40 with w at 0.5, the first step
        // gives 50 and this one gives 60 - 10 * 0.9 = 51.
        goalFOV = current + (goalFOV - current) * kNavCamFOVDamping;
        fovSettled = std::fabs(current - goalFOV) < kNavCamFOVSettle;
    }
    mpFOVValue->mValue = goalFOV;
    // One unsettled part is enough to keep the camera updating, even after the target has returned
    // inside the trigger window.
    mbMoving = !(rotationSettled && positionSettled && fovSettled);
}

// Pushes the new values through to the node at once, so a snap does not have to wait for the next
// regular animation update. The manager runs first, because the mover passes on what it produces.
void NavCam::FlushSnap() {
    Node* node = mpAgent->mpNode.Get();
    if (AnimationManager* manager = node->GetAnimationManager(Symbol(), false)) {
        manager->Update(0xFFFFFFFFu);
    }
    if (Mover* mover = node->GetObjData<Mover>(Symbol(), false)) {
        // Marked dirty because the zero time step by itself brings no motion to apply.
        mover->SetFlags(Mover::eMoverFlag_Dirty);
        mover->Update(0.0f);
    }
}

// Finds the animation time whose camera pose puts the target closest to the centre of view,
// preferring poses with the target inside the frustum. It scans the whole length coarsely, then
// rescans around the best hit with ever smaller steps. The controller's time is changed on the
// way, so the caller has to set it afterwards.
float NavCam::FindBestAnimationTime(const Vector3& target) {
    Agent* targetAgent = mpTarget.Get();
    if (targetAgent == nullptr || mpNavAnimation == nullptr || mpAnimTransformValue == nullptr ||
        !mpController || !mpAgent || !mpAgent->mpNode) {
        return 0.0f;
    }
    Camera* camera = GetCamera();
    const float length = mpNavAnimation->mLength;
    // An infinite or NaN length would give the scan no usable end.
    if (camera == nullptr || !NavCamIsFinite(length)) {
        return 0.0f;
    }
    // Sampled transforms are relative to the parent, so they are taken through its world transform
    // before being compared with the target.
    Node* parent = mpAgent->mpNode->GetParent();

    // The frustum in camera space: the camera looks along +z.
    float horizontal = 0.0f;
    float vertical = 0.0f;
    camera->GetFieldOfViewRadians(horizontal, vertical);
    struct Plane {
        Vector3 mNormal;
        float mDistance;
    };
    auto turned = [](const Vector3& v, const Vector3& axis, float angle) {
        Quaternion q;
        q.SetAxisAngle(axis, angle);
        return Vector3::RotateByQuaternion(v, q);
    };
    const Vector3 yAxis(0.0f, 1.0f, 0.0f);
    const Vector3 minusX(-1.0f, 0.0f, 0.0f);
    // The normals point inward: a point p is inside when dot(normal, p) + distance is at least 0
    // for all six. For the near plane this means z - near >= 0.
    const Plane planes[6] = {
        {Vector3(0.0f, 0.0f, 1.0f), -camera->GetNearClip()},
        {turned(Vector3(-1.0f, 0.0f, 0.0f), yAxis, horizontal * 0.5f), 0.0f},
        {turned(Vector3(1.0f, 0.0f, 0.0f), yAxis, -horizontal * 0.5f), 0.0f},
        {turned(Vector3(0.0f, -1.0f, 0.0f), minusX, vertical * 0.5f), 0.0f},
        {turned(Vector3(0.0f, 1.0f, 0.0f), minusX, -vertical * 0.5f), 0.0f},
        {Vector3(0.0f, 0.0f, -1.0f), camera->GetFarClip()},
    };

    // Two winners are kept: the best pose overall as a fallback, and the best with the target
    // inside the frustum, which alone is refined.
    float bestAnyTime = kNavCamNoTime;
    float bestAnyScore = kNavCamNoTime;
    float bestInsideTime = kNavCamNoTime;
    float bestInsideScore = kNavCamNoTime;
    float a = 0.0f;
    float b = length;
    float step = kNavCamFirstStep;
    // An animation of 5000 s is scanned in steps of 0.5 s, which limits the first pass to about
    // 10000 samples.
    if (length / kNavCamMaxFirstScanSamples > step) {
        step = length / kNavCamMaxFirstScanSamples;
    }
    for (;;) {
        float t = a;
        while (t <= b) {
            // The time is set before the contribution is read, since the weight is taken from the
            // controller at this sample.
            mpController->SetTime(t);
            ComputedValue<Transform> computed;
            const float contribution = mpController->mEffectiveContribution;
            mpAnimTransformValue->ComputeValue(&computed, mpController.Get(), t, &contribution);
            Vector3 position = computed.mValue.mTrans;
            Quaternion rotation = computed.mValue.mRot;
            if (parent != nullptr) {
                const Transform& world = parent->GetWorldTransform();
                position = world.mTrans + Vector3::RotateByQuaternion(position, world.mRot);
                rotation = world.mRot * rotation;
            }
            // Brings the target into the sampled camera's space, where x and y are its distances
            // from the view axis.
            const Vector3 local = Vector3::RotateByQuaternion(target - position, rotation.Conjugate());
            const float behind = local.z <= 0.0f ? kNavCamBehindPenalty : 0.0f;
            // A target at (3, 4, 10) scores 5, however far ahead it is. The penalty lifts a target
            // behind the camera to about 1e6, so it loses to ordinary poses in front.
            const float score = std::sqrt(local.x * local.x + local.y * local.y + behind);
            if (score < bestAnyScore) {
                bestAnyTime = t;
                bestAnyScore = score;
            }
            bool inside = true;
            for (const Plane& plane : planes) {
                // Negated so that a NaN coordinate counts as outside.
                if (!(Vector3::Dot(plane.mNormal, local) + plane.mDistance >= 0.0f)) {
                    inside = false;
                    break;
                }
            }
            if (inside && score < bestInsideScore) {
                bestInsideTime = t;
                bestInsideScore = score;
            }
            // Shortens the last step to land exactly on the end: a length of 0.25 is sampled at 0,
            // 0.1, 0.2 and 0.25.
            if (t < b && t + step > b) {
                t = b;
            } else {
                const float next = t + step;
                if (!(next > t)) {
                    break; // the step no longer advances: every sample has been taken
                }
                t = next;
            }
        }
        // Can hold only after the first pass, because a hit found inside the frustum is kept
        // through the later ones.
        if (bestInsideTime == kNavCamNoTime) {
            return NavCamClampTime(bestAnyTime, mMinAnimationTime, mMaxAnimationTime);
        }
        // The next pass covers one old step on either side of the best hit, so this must come
        // before the step shrinks. A hit at 2.3 with step 0.1 is searched again from 2.2 to 2.4 in
        // steps of 0.01.
        a = bestInsideTime - step > 0.0f ? bestInsideTime - step : 0.0f;
        b = bestInsideTime + step < length ? bestInsideTime + step : length;
        step *= 0.1f;
        if (!(step > kNavCamLastStep)) {
            return NavCamClampTime(bestInsideTime, mMinAnimationTime, mMaxAnimationTime);
        }
    }
}

// --- Description ---------------------------------------------------------------------------------

void NavCam::DescribeMeta(MetaClassBuilder<NavCam>& meta) {
    // Each member is registered under a string, so renaming a field in the code leaves its
    // reflected name as it is. The cached pointers, controller and list links are not registered;
    // SetAgent, SetNavCamAnim and the constructor set those up at run time.
    meta.DefaultObjectFunctions()
        .Base<Animation>()
        .MemberAs<Ptr<PtrBase>, &NavCam::mpAgent>("mpAgent")
        .Member<&NavCam::mMode>("mMode")
        .Member<&NavCam::mHomePos>("mHomePos")
        .Member<&NavCam::mpTarget>("mpTarget")
        .Member<&NavCam::mTargetOffset>("mTargetOffset")
        .Member<&NavCam::mbMoving>("mbMoving")
        .Member<&NavCam::mhNavCamAnim>("mhNavCamAnim")
        .Member<&NavCam::mAnimationTime>("mAnimationTime")
        .Member<&NavCam::mHorizontalTriggerPercentage>("mHorizontalTriggerPercentage")
        .Member<&NavCam::mVerticalTriggerPercentage>("mVerticalTriggerPercentage")
        .Member<&NavCam::mDampenValue>("mDampenValue")
        .Member<&NavCam::mOrbitPos>("mOrbitPos")
        .Member<&NavCam::mOrbitMax>("mOrbitMax")
        .Member<&NavCam::mOrbitMin>("mOrbitMin")
        .Member<&NavCam::mMinMoveAmount>("mMinMoveAmount")
        .Member<&NavCam::mMinRotateAmount>("mMinRotateAmount")
        .Member<&NavCam::mbOrbitRelative>("mbOrbitRelative");
}
