/*
 * Writes the keys that place one piece on a transition's timeline. The time curve holds a fraction
 * of the resource, 0 at its beginning and 1 at its end, while the contribution curve switches the
 * piece on and off. Both are looked up by name in the resource's control animation.
 */
#include "GameEngine/Walk/Animator/WalkAnimatorTransitionKeys.h"

#include "Animation/KeyframedValue.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"

#include <cmath>

namespace {

using WalkAnimatorTransitionKeys::kLooping;
using WalkAnimatorTransitionKeys::kMaxLoops;

// A gap between the end of one pass and the start of the next, so the time curve jumps back.
constexpr float kLoopGap = 0.001f;

KeyframedValue<float>* FindCurve(Animation& control, const char* name) {
    return dynamic_cast<KeyframedValue<float>*>(control.FindValue(Symbol(name), nullptr, 0, 0));
}

} // namespace

void WalkAnimator::AddTransitionKeys(Ptr<ChoreResource>& resource, int32_t kind, float start, float end,
                                     float fade, bool fadeOut) {
    if (!resource) {
        return;
    }
    Animation& control = resource->GetControlAnimation();
    const float length = resource->mResLength;
    if (KeyframedValue<float>* time = FindCurve(control, "time")) {
        time->AddKey(start, 0.0f, eTangentKnot);
        if (kind == kLooping && length > 0.0f && std::isfinite(length)) {
            float t = start;
            // With start 1.0, end 2.2 and length 0.5, passes end at 1.5 and 2.0, each followed by
            // a 0 key 0.001 later. The last pass is cut at 2.2 with the value 0.2 / 0.5 = 0.4.
            for (int32_t loops = 0; loops < kMaxLoops && t + length < end && t + length > t; ++loops) {
                t += length;
                time->AddKey(t, 1.0f, eTangentStepped);
                time->AddKey(t + kLoopGap, 0.0f, eTangentKnot);
            }
            time->AddKey(end, (end - t) / length, eTangentStepped);
        } else {
            time->AddKey(end, 1.0f, eTangentKnot);
        }
    }
    if (KeyframedValue<float>* contribution = FindCurve(control, "contribution")) {
        contribution->AddKey(start, 0.0f, eTangentKnot);
        contribution->AddKey(start + fade, 1.0f, eTangentKnot);
        if (fadeOut) {
            contribution->AddKey(end - fade, 1.0f, eTangentKnot);
            contribution->AddKey(end, 0.0f, eTangentKnot);
        } else {
            contribution->AddKey(end, 1.0f, eTangentKnot);
            contribution->AddKey(end + kLoopGap, 0.0f, eTangentStepped);
        }
    }
    // Clears the caller's own pointer, so anything else to be set on the resource must be done
    // before the call.
    resource = nullptr;
}
