#include "GameEngine/Chore/Acting/IdleInstance.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Diagnostics/Check.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreInst.h"

#include <cmath>

namespace {

constexpr float kIdleTimeEpsilon = 1.0e-6f;

// A full controller set grows by its capacity, at least this many controllers at a time.
constexpr int32_t kControllerSetGrowth = 10;

// Appends controller to set; false (set unchanged) when storage cannot be had.
bool AppendToSet(DCArray<Ptr<PlaybackController>>& set, const Ptr<PlaybackController>& controller) {
    return set.GrowWhenFull(kControllerSetGrowth) && set.Push(controller) != nullptr;
}

bool IsIdleTimeUnset(float time) {
    return std::fabs(time - IdleTransitionSettings::kUnsetTime) < kIdleTimeEpsilon;
}

// The fade curve of a fading style: 0 linear, 1 eased; -1 for any other style.
int32_t IdleFadeCurve(int32_t style) {
    if (style == eTransitionStyle_Linear) {
        return 0;
    }
    if (style == eTransitionStyle_Ease) {
        return 1;
    }
    return -1;
}

// The override's time unless unset, else the slot default's unless absent or unset, else 0.25.
float ResolveIdleTime(const IdleTransitionSettings& own, const IdleTransitionSettings* slot) {
    if (!IsIdleTimeUnset(own.mTransitionTime)) {
        return own.mTransitionTime;
    }
    if (slot != nullptr && !IsIdleTimeUnset(slot->mTransitionTime)) {
        return slot->mTransitionTime;
    }
    return IdleTransitionSettings::kDefaultTime;
}

int32_t ResolveIdleStyle(const IdleTransitionSettings& own, const IdleTransitionSettings* slot) {
    if (own.mTransitionStyle != eTransitionStyle_Default) {
        return own.mTransitionStyle;
    }
    if (slot != nullptr && slot->mTransitionStyle != eTransitionStyle_Default) {
        return slot->mTransitionStyle;
    }
    return eTransitionStyle_Ease;
}

} // namespace

IdleInstance::IdleInstance(int32_t slot) : mSlot(slot) {
    mOverrides.SetUnset();
    mNextPriority = GetBasePriority();
}

void IdleInstance::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    const PlaybackController* current = mpCurrent.Get();
    for (const DCArray<Ptr<PlaybackController>>* list : {&mIncoming, &mOutgoing}) {
        for (int32_t i = 0; i < list->GetSize(); ++i) {
            const PlaybackController* controller = (*list)[i].Get();
            ENGINE_VALIDATE_CHECK(controller != nullptr, "the fading sets hold no empty slot");
            ENGINE_VALIDATE_CHECK(controller != current, "the settled controller is in neither fading set");
            int32_t held = 0;
            for (const DCArray<Ptr<PlaybackController>>* other : {&mIncoming, &mOutgoing}) {
                for (const Ptr<PlaybackController>& entry : *other) {
                    held += entry.Get() == controller ? 1 : 0;
                }
            }
            ENGINE_VALIDATE_CHECK(held == 1, "a controller is in one fading set once");
        }
    }
}

IdleInstance::~IdleInstance() {
    KillAll();
}

IdleSlotDefaults* IdleInstance::GetSlotDefaults() const {
    return GetIdleSlotDefaults(mSlot);
}

float IdleInstance::GetTransitionInTime() const {
    const IdleSlotDefaults* slot = GetSlotDefaults();
    return ResolveIdleTime(mOverrides.mTransitionInDefault,
                           slot != nullptr ? &slot->mTransitionInDefault : nullptr);
}

float IdleInstance::GetTransitionTime() const {
    const IdleSlotDefaults* slot = GetSlotDefaults();
    return ResolveIdleTime(mOverrides.mTransitionDefault,
                           slot != nullptr ? &slot->mTransitionDefault : nullptr);
}

float IdleInstance::GetTransitionOutTime() const {
    const IdleSlotDefaults* slot = GetSlotDefaults();
    return ResolveIdleTime(mOverrides.mTransitionOutDefault,
                           slot != nullptr ? &slot->mTransitionOutDefault : nullptr);
}

int32_t IdleInstance::GetTransitionInStyle() const {
    const IdleSlotDefaults* slot = GetSlotDefaults();
    return ResolveIdleStyle(mOverrides.mTransitionInDefault,
                            slot != nullptr ? &slot->mTransitionInDefault : nullptr);
}

int32_t IdleInstance::GetTransitionStyle() const {
    const IdleSlotDefaults* slot = GetSlotDefaults();
    return ResolveIdleStyle(mOverrides.mTransitionDefault,
                            slot != nullptr ? &slot->mTransitionDefault : nullptr);
}

int32_t IdleInstance::GetTransitionOutStyle() const {
    const IdleSlotDefaults* slot = GetSlotDefaults();
    return ResolveIdleStyle(mOverrides.mTransitionOutDefault,
                            slot != nullptr ? &slot->mTransitionOutDefault : nullptr);
}

int32_t IdleInstance::GetBasePriority() const {
    if (mOverrides.mBasePriority != IdleSlotDefaults::kUnsetPriority) {
        return mOverrides.mBasePriority;
    }
    const IdleSlotDefaults* slot = GetSlotDefaults();
    if (slot != nullptr && slot->mBasePriority != IdleSlotDefaults::kUnsetPriority) {
        return slot->mBasePriority;
    }
    return IdleSlotDefaults::kDefaultPriority;
}

bool IdleInstance::IsActive() const {
    return mpCurrent || !mIncoming.IsEmpty() || !mOutgoing.IsEmpty();
}

Ptr<PlaybackController> IdleInstance::StartChore(Chore* chore) {
    Ptr<PlaybackController> controller(new PlaybackController());
    const int32_t priority = mNextPriority++;
    // No scene (the roles bind among all agents), no remap, the chore's master cut.
    if (ChoreInst::Create(chore, nullptr, priority, nullptr, controller, false, false, HandleBase(), -1) ==
        nullptr) {
        return Ptr<PlaybackController>();
    }
    return controller;
}

void IdleInstance::EndController(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    controller->mFadeDoneCallbacks.RemoveCallbacksForObject(this);
    controller->Stop();
    controller->Kill();
}

void IdleInstance::DetachFromIncoming() {
    for (const Ptr<PlaybackController>& controller : mIncoming) {
        if (controller) {
            controller->mFadeDoneCallbacks.RemoveCallbacksForObject(this);
        }
    }
}

void IdleInstance::Play(const Handle<Chore>& idle, int32_t style, float time) {
    Chore* chore = idle.IsEmpty() ? nullptr : idle.GetObject();
    if (chore == nullptr) {
        Stop(style, time);
        return;
    }
    const bool active = IsActive();
    if (style == eTransitionStyle_Default) {
        style = active ? GetTransitionStyle() : GetTransitionInStyle();
    }
    if (std::fabs(time) < kIdleTimeEpsilon) {
        style = eTransitionStyle_Immediate;
    } else if (IsIdleTimeUnset(time)) {
        time = active ? GetTransitionTime() : GetTransitionInTime();
    }
    const int32_t curve = IdleFadeCurve(style);
    // A fade of no length (a slot default of 0, a negative time) would never report its end and
    // leave its controller fading in for good: it cuts instead, as a stop does.
    if (curve >= 0 && !(time > kIdleTimeEpsilon)) {
        style = eTransitionStyle_Immediate;
    }
    DetachFromIncoming();
    if (style == eTransitionStyle_Immediate) {
        Ptr<PlaybackController> controller = StartChore(chore);
        if (!controller) {
            return;
        }
        controller->Play();
        controller->mFlags |= PlaybackController::eFlag_Looping;
        OnTransitionInDone(controller.Get());
        return;
    }
    if (curve < 0) {
        return;
    }
    Ptr<PlaybackController> controller = StartChore(chore);
    if (!controller || !AppendToSet(mIncoming, controller)) {
        return;
    }
    controller->mFadeDoneCallbacks.AddCallback(MakeMethodDelegate(this, &IdleInstance::OnTransitionInDone));
    controller->FadeIn(time, curve);
    controller->mFlags |= PlaybackController::eFlag_Looping;
    // A controller already out of the mix's reach takes no fade: it is settled at once.
    if ((controller->mFlags & PlaybackController::eFlag_FadeRunning) == 0) {
        OnTransitionInDone(controller.Get());
    }
}

void IdleInstance::OnTransitionInDone(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    Ptr<PlaybackController> settled(controller);
    controller->mFadeDoneCallbacks.RemoveCallbacksForObject(this);
    if (mpCurrent && mpCurrent.Get() != controller) {
        Ptr<PlaybackController> previous = std::move(mpCurrent);
        EndController(previous.Get());
    }
    DCArray<Ptr<PlaybackController>> incoming(std::move(mIncoming));
    mIncoming.ClearElements();
    for (const Ptr<PlaybackController>& other : incoming) {
        if (other && other.Get() != controller) {
            EndController(other.Get());
        }
    }
    mpCurrent = settled;
    const int32_t base = GetBasePriority();
    controller->SetPriority(base);
    mNextPriority = base + 1;
}

void IdleInstance::Stop(int32_t style, float time) {
    if (style == eTransitionStyle_Default) {
        style = GetTransitionOutStyle();
    }
    if (style == eTransitionStyle_Immediate) {
        time = 0.0f;
    } else if (IsIdleTimeUnset(time)) {
        time = GetTransitionOutTime();
    }
    DetachFromIncoming();
    if (time > kIdleTimeEpsilon) {
        const int32_t curve = IdleFadeCurve(style);
        if (curve < 0) {
            return;
        }
        if (mpCurrent) {
            if (!AppendToSet(mIncoming, mpCurrent)) {
                EndController(mpCurrent.Get());
            }
            mpCurrent.Release();
        }
        DCArray<Ptr<PlaybackController>> fading(std::move(mIncoming));
        mIncoming.ClearElements();
        for (const Ptr<PlaybackController>& controller : fading) {
            if (!controller) {
                continue;
            }
            controller->FadeOut(time, curve);
            // A controller that had nothing left to fade (it had just started fading in) is
            // finished at once, not fading out; one already done (killed, or a chore of no
            // length that finished on its first frame) no longer advances, so its fade never
            // runs. Neither would report a finished fade: it is killed instead of waited for.
            if ((controller->mFlags & PlaybackController::eFlag_FadingOut) == 0 ||
                (controller->mFlags & PlaybackController::eFlag_Done) != 0 ||
                !AppendToSet(mOutgoing, controller)) {
                EndController(controller.Get());
                continue;
            }
            controller->mFadeDoneCallbacks.AddCallback(
                MakeMethodDelegate(this, &IdleInstance::OnTransitionOutDone));
        }
        return;
    }
    if (mpCurrent) {
        Ptr<PlaybackController> current = std::move(mpCurrent);
        EndController(current.Get());
    }
    DCArray<Ptr<PlaybackController>> incoming(std::move(mIncoming));
    mIncoming.ClearElements();
    for (const Ptr<PlaybackController>& controller : incoming) {
        EndController(controller.Get());
    }
}

void IdleInstance::OnTransitionOutDone(PlaybackController* controller) {
    if (controller == nullptr) {
        return;
    }
    controller->mFadeDoneCallbacks.RemoveCallbacksForObject(this);
    for (int32_t index = 0; index < mOutgoing.GetSize(); ++index) {
        if (mOutgoing[index].Get() == controller) {
            mOutgoing.RemoveElement(index);
            break;
        }
    }
}

void IdleInstance::KillAll() {
    if (mpCurrent) {
        Ptr<PlaybackController> current = std::move(mpCurrent);
        EndController(current.Get());
    }
    DCArray<Ptr<PlaybackController>> outgoing(std::move(mOutgoing));
    mOutgoing.ClearElements();
    for (const Ptr<PlaybackController>& controller : outgoing) {
        EndController(controller.Get());
    }
    DCArray<Ptr<PlaybackController>> incoming(std::move(mIncoming));
    mIncoming.ClearElements();
    for (const Ptr<PlaybackController>& controller : incoming) {
        EndController(controller.Get());
    }
}
