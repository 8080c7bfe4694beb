/*
 * Turns the marker keys of a chore's "Active Camera" track into a moving camera. Chore setup finds
 * the track and adds a BlendCameraValue to the agent instance. At each evaluation ComputeValue has
 * FindBlend choose the two cameras, their tangent modes and the fraction, fills in camera names
 * missing at either end of the track, writes the state to the agent's run-time properties and
 * outputs the transform. The camera update comes last because it works from those properties.
 */
#include "GameEngine/Camera/BlendCameraValue.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperation.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared by all values. While it is null, FindBlend treats every controller as having no parent.
BlendCameraValue::ParentLengthQuery gParentLengthQuery = nullptr;

// NaN gives 0, like every value below 0.
float Clamp01(float value) {
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

using Sample = KeyframedValue<String>::Sample;

bool IsMarker(const Sample& sample) {
    return CameraBlend::IsBlendMarker(sample.mValue);
}

Symbol NameOf(const Sample& sample) {
    return Symbol(sample.mValue);
}

// The "Active Camera" keys of the chore resource named name, or null.
KeyframedValue<String>* ActiveCameraKeysOf(Chore* chore, const Symbol& name) {
    ChoreResource* resource = chore->FindResource(name);
    if (resource == nullptr) {
        return nullptr;
    }
    AnimationValueInterfaceBase* value =
        resource->GetControlAnimation().FindValue(CameraKeys::kActiveCamera, nullptr, 0, 0);
    // A value of another type under this name counts as no keys.
    return value != nullptr ? dynamic_cast<KeyframedValue<String>*>(value) : nullptr;
}

} // namespace

// ===================================== The resource =====================================

int32_t BlendCameraResource::MetaOp_CreateChoreValues(void*, MetaClassDescription*, MetaMemberDescription*,
                                                      void* userData) {
    const auto* context = static_cast<const ChoreResourceSetupContext*>(userData);
    ChoreAgentInst* inst = context != nullptr ? context->mpAgentInst : nullptr;
    Agent* agent = inst != nullptr ? inst->GetAgent() : nullptr;
    ChoreInst* owner = inst != nullptr ? inst->GetOwner() : nullptr;
    Chore* chore = owner != nullptr ? owner->GetChore() : nullptr;
    if (agent == nullptr || chore == nullptr) {
        return 0;
    }
    // The keys of the first role that is a scene's agent, else those of the role the agent's
    // own scene agent plays (through the instance's names).
    KeyframedValue<String>* keys = nullptr;
    // The search ends at the first role that yields keys, so a ".scene" role without an "Active
    // Camera" track does not stop it.
    for (int32_t index = 0; index < chore->GetNumAgents() && keys == nullptr; ++index) {
        const ChoreAgent* role = chore->GetAgent(index);
        if (role != nullptr && role->mAgentName.EndsWith(String(".scene"))) {
            keys = ActiveCameraKeysOf(chore, Symbol(role->mAgentName));
        }
    }
    Scene* scene = agent->mpScene.Get();
    if (keys == nullptr && scene != nullptr) {
        if (Agent* sceneAgent = scene->GetSceneAgent()) {
            keys = ActiveCameraKeysOf(chore, Symbol(owner->RemapName(sceneAgent->mName, false)));
        }
    }
    if (keys == nullptr) {
        return 0;
    }
    if (scene != nullptr) {
        scene->GetActiveCamera(); // refreshes the scene's cached camera
    }
    // The value keeps a plain pointer to the keys, so the chore resource that holds them must
    // outlive it.
    auto* value = new BlendCameraValue(agent, keys);
    Ptr<AnimationValueInterfaceBase> slot(static_cast<AnimationValueInterfaceBase*>(value));
    if (!inst->AddValue(*context, slot)) {
        delete value;
        return 0;
    }
    return 1;
}

int32_t BlendCameraResource::MetaOp_ChoreResourceAssigned(void*, MetaClassDescription*,
                                                          MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

int32_t BlendCameraResource::MetaOp_ResourceLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
    // The length is fixed, and a null userData still reports success.
    if (userData != nullptr) {
        *static_cast<float*>(userData) = 1.0f;
    }
    return MetaOpResult_Succeed;
}

void BlendCameraResource::DescribeMeta(MetaClassBuilder<BlendCameraResource>& meta) {
    // The chore code reaches the three static functions above through these registered operations.
    meta.Flags(MetaFlag_Path)
        .Extension("blendcameraresource")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_AddToChoreInst, &BlendCameraResource::MetaOp_CreateChoreValues>()
        .Operation<MetaOperation_SetupChoreResource, &BlendCameraResource::MetaOp_ChoreResourceAssigned>()
        .Operation<MetaOperation_GetLength, &BlendCameraResource::MetaOp_ResourceLength>();
}

// ====================================== The value ======================================

void BlendCameraValue::SetParentLengthQuery(ParentLengthQuery query) {
    gParentLengthQuery = query;
}

// A null agent is accepted; ComputeValue then returns without output.
BlendCameraValue::BlendCameraValue(Agent* agent, KeyframedValue<String>* activeCameraKeys)
    : mpAgent(agent), mpScene(agent != nullptr ? agent->mpScene : Ptr<Scene>()),
      mpActiveCameraKeys(activeCameraKeys) {
    mName = kAgentTransformChannel;
    mFlags |= kFlags;
    SetValueKind(kKind);
}

BlendCameraValue::~BlendCameraValue() = default;

void BlendCameraValue::FindBlend(CameraBlendState& state, PlaybackController* controller, float time) const {
    if (mpActiveCameraKeys == nullptr) {
        return;
    }
    const DCArray<Sample>& k = mpActiveCameraKeys->mSamples;
    const int32_t n = k.GetSize();
    if (n < 1) {
        return;
    }
    // A single key has no interval to search, so it goes to the code at the end whatever the time.
    if (time >= k[0].mTime && n > 1) {
        const Sample& last = k[n - 1];
        if (time >= last.mTime) {
            // Past the last key: only a final marker blends, towards the scene's own camera.
            if (!IsMarker(last)) {
                return;
            }
            state.mFromMode = last.mTangentMode;
            // There are at least two keys here, so n - 2 is valid. The destination name stays
            // empty for ComputeValue to fill in.
            state.mFromCamera = NameOf(k[n - 2]);
            state.mToMode = eTangentSmooth;
            float parentLength = 0.0f;
            if (gParentLengthQuery != nullptr && gParentLengthQuery(controller, parentLength)) {
                // The blend is spread over what is left of the parent: with the marker at 8, a
                // parent length of 10 and time 9, the fraction is 1 / 2 = 0.5.
                const float remaining = parentLength - last.mTime;
                state.mFraction = remaining > 0.0f ? Clamp01((time - last.mTime) / remaining) : 1.0f;
            } else {
                state.mFraction = Clamp01(time);
            }
            return;
        }
        // The keys lo and hi = lo + 1 around time.
        const Sample* after = std::upper_bound(
            k.begin(), k.end(), time, [](float t, const Sample& sample) { return t < sample.mTime; });
        // Both indices are valid: time is not before the first key, so hi is at least 1, and it is
        // before the last, so hi is at most n - 1. With keys at 0, 2 and 5 and time 3, hi is 2 and
        // lo is 1.
        const int32_t hi = static_cast<int32_t>(after - k.begin());
        const int32_t lo = hi - 1;
        // The stored reciprocal has to match the gap between the keys. For keys at 2 and 6 it is
        // 0.25, so time 3 gives a fraction of 0.25.
        const float f = Clamp01((time - k[lo].mTime) * k[lo].mRecipTimeToNextSample);
        if (IsMarker(k[lo])) {
            state.mFromMode = k[lo].mTangentMode;
            // A marker that is the first key has no camera before it; the source name stays empty
            // until ComputeValue supplies one.
            if (lo > 0) {
                state.mFromCamera = NameOf(k[lo - 1]);
            }
            state.mToMode = k[hi].mTangentMode;
            state.mToCamera = NameOf(k[hi]);
            state.mFraction = f;
        } else if (IsMarker(k[hi])) {
            // Before the marker the scene shows another camera; the blend camera waits on the
            // coming destination.
            state.mFromMode = k[hi].mTangentMode;
            state.mFromCamera = NameOf(k[lo]);
            // When the marker is the last key, the destination name stays empty and the marker's
            // own mode is used for both ends.
            if (hi + 1 < n) {
                state.mToCamera = NameOf(k[hi + 1]);
            }
            state.mToMode = k[hi + 1 < n ? hi + 1 : hi].mTangentMode;
            state.mFraction = 1.0f;
        }
        // If neither neighbour is a marker, this is reached with state untouched: a plain cut
        // needs no blend.
        return;
    }
    // Before the first key, or a single key.
    if (IsMarker(k[0])) {
        state.mFromMode = k[0].mTangentMode;
        if (n == 1) {
            state.mToMode = eTangentSmooth;
            state.mFraction = 0.0f;
        } else {
            const float span = k[1].mTime - k[0].mTime;
            // With several keys, time lies before the first one here, so the quotient is negative
            // and the clamp gives 0: the blend holds at its start.
            state.mFraction = span > 0.0f ? Clamp01((time - k[0].mTime) / span) : 0.0f;
            state.mToMode = k[1].mTangentMode;
            state.mToCamera = NameOf(k[1]);
        }
        return;
    }
    // The first key is known not to be a marker, so starting at 1 keeps i - 1 valid. The first
    // marker found decides, and fraction 0 keeps the blend at its source until the keys are
    // reached.
    for (int32_t i = 1; i < n; ++i) {
        if (!IsMarker(k[i])) {
            continue;
        }
        state.mFromCamera = NameOf(k[i - 1]);
        state.mFromMode = k[i - 1].mTangentMode;
        if (i + 1 < n) {
            state.mToCamera = NameOf(k[i + 1]);
            state.mToMode = k[i + 1].mTangentMode;
        }
        state.mFraction = 0.0f;
        return;
    }
}

void BlendCameraValue::ComputeValue(void* out, PlaybackController* controller, float time, const float*) {
    // On an early return out keeps what the caller put there and the run-time properties are not
    // written.
    if (mpAgent == nullptr || mpActiveCameraKeys == nullptr || mpActiveCameraKeys->mSamples.IsEmpty()) {
        return;
    }
    CameraBlendState state;
    state.mpAgent = mpAgent;
    FindBlend(state, controller, time);
    // FindBlend assigns only fractions from 0 to 1, so a negative one can only be the value state
    // began with, meaning that no blend was found. Within a millionth of time zero the evaluation
    // goes on regardless.
    if (state.mFraction < -1e-6f && std::fabs(time) > 1e-6f) {
        return;
    }
    if (Scene* scene = mpAgent->mpScene.Get()) {
        // A blend at the start or end of the chore runs from or to the camera the scene's
        // layer shows without the chore.
        if (state.mFromCamera.IsEmpty() && state.mFromMode != eTangentUnknown) {
            // Needed when the marker is the first key. An unknown mode leaves the name empty,
            // since no source was chosen.
            state.mFromCamera = CameraBlend::FindRegularCameraName(scene);
        }
        if (state.mToCamera.IsEmpty() && state.mToMode != eTangentUnknown) {
            // The same for a marker that is the last key, where the blend ends on the scene's
            // regular camera.
            state.mToCamera = CameraBlend::FindRegularCameraName(scene);
        }
    }
    // Has to come before UpdateChoreCamera below, which blends the lens keys from what is written
    // here.
    if (PropertySet* runtime = mpAgent->GetRuntimeProps()) {
        state.Write(*runtime);
    }
    if (out != nullptr) {
        auto& output = *static_cast<ComputedValue<Transform>*>(out);
        output.mValue = state.GetTransform();
        output.mTranslationContribution = 1.0f;
        output.mRotationContribution = 1.0f;
    }
    mpAgent->GetAgentProps();
    PropertySet::ProcessPendingCallbacks();
    // An agent without a camera still gets its transform and properties; only the lens update is
    // skipped.
    if (Camera* camera = CameraBlend::CameraOf(mpAgent)) {
        CameraBlend::UpdateChoreCamera(camera, false);
    }
}
