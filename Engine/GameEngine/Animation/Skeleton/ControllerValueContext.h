// ComputeWithControllerContext: the shared ComputeValue of the compressed skeleton pose forms.
// Each form keeps its decoding state in a Context per value and controller: the controller's
// object data under the Symbol whose value is the value's address, so many agents can play one
// animation and each resumes its own decoding. Without a controller (or when it cannot keep the
// state) a fresh Context on the stack decodes this one time.
//
// Threads: called on the animation update's thread; touches only the controller's object data.
#pragma once

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"

#include <cstdint>

template <class Context, class Keys>
void ComputeWithControllerContext(Keys& keys, void* out, PlaybackController* controller, float time,
                                  const float* contribution) {
    auto& pose = *static_cast<SkeletonPose*>(out);
    const bool mirrored =
        controller != nullptr && (controller->mFlags & PlaybackController::eControllerFlag_Mirrored) != 0;
    Context* context = controller != nullptr
                           ? controller->GetObjData<Context>(
                                 Symbol(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&keys))), true)
                           : nullptr;
    if (context != nullptr) {
        keys.Evaluate(*context, pose, mirrored, time, contribution);
        return;
    }
    Context local;
    keys.Evaluate(local, pose, mirrored, time, contribution);
}
