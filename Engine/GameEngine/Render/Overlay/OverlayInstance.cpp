/*
 * Turns an overlay resource into a list of objects that can be timed and drawn. Create makes the
 * list in drawing order, first the background, then the sprites, then the texts. Load ties each
 * object to the chore agent of the same name and Unload undoes that, with mLoaded turning repeated
 * calls into no-ops. UpdateAndDraw moves the clock kept by the base class, then lets each object
 * evaluate itself before it is drawn.
 */
#include "GameEngine/Render/Overlay/OverlayInstance.h"

#include "Core/LoadContextScope.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreResource.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinimumPeriod = 0.000001f;

} // namespace

OverlayInstance::OverlayInstance(const Handle<K4OverlayData>& overlay, Symbol name,
                                 const K4OverlayParams& params)
    : RenderOverlayInstance(name, params.mMinDisplayTime, params.mFadeTime), mhOverlay(overlay),
      mhBackgroundTexture(params.mhBackgroundTexture), mhChore(params.mhChore) {}

OverlayInstance::~OverlayInstance() {
    // The objects must let go of their animated values while the chore is still locked, so this
    // runs before the list is cleared and before the members are destroyed.
    Unload();
    mObjects.clear();
}

std::unique_ptr<OverlayInstance> OverlayInstance::Create(const Handle<K4OverlayData>& overlay) {
    if (overlay.IsEmpty()) {
        return nullptr;
    }
    K4OverlayData* data = overlay.EnsureLoaded() ? overlay.GetObject() : nullptr;
    if (data == nullptr) {
        return nullptr;
    }
    const Symbol* name = overlay.GetObjectName();
    // The handle's object name is preferred; the name stored in the data is used only when the
    // handle has none.
    const Symbol resourceName = name != nullptr ? *name : Symbol(data->mName);
    LoadContextScope scope(resourceName);
    std::unique_ptr<OverlayInstance> instance(new OverlayInstance(overlay, resourceName, data->mParams));

    if (!data->mParams.mhBackgroundTexture.IsEmpty() &&
        data->mParams.mhBackgroundTexture.GetObject() != nullptr) {
        instance->mObjects.push_back(
            std::make_unique<K4OverlayObject_Background>(data->mParams.mhBackgroundTexture));
        instance->mHasBackground = true;
    }
    for (const K4OverlayObjectData_Sprite& entry : data->mSpriteObjects) {
        const ParticleSprite* sheet =
            entry.mParams.mhSprite.IsEmpty() ? nullptr : entry.mParams.mhSprite.GetObject();
        if (sheet == nullptr) {
            continue;
        }
        // A negative index from the lookup becomes 0, so the sprite object is never given a
        // negative animation.
        const int32_t animation = std::max(sheet->FindAnimation(entry.mParams.mAnimation), 0);
        instance->mObjects.push_back(
            std::make_unique<K4OverlayObject_Sprite>(entry.mName, entry.mParams, animation));
    }
    for (const K4OverlayObjectData_Text& entry : data->mTextObjects) {
        if (entry.mParams.mhFont.IsEmpty() || entry.mParams.mhFont.GetObject() == nullptr) {
            continue;
        }
        instance->mObjects.push_back(std::make_unique<K4OverlayObject_Text>(entry.mName, entry.mParams));
    }
    return instance;
}

std::unique_ptr<RenderOverlayInstance> OverlayInstance::CreateForManager(const HandleBase& overlay) {
    // The type is compared first because the conversion below turns an untyped handle into a typed
    // one.
    if (overlay.GetTypeDescription() != GetMetaClassDescription<K4OverlayData>()) {
        return nullptr;
    }
    return Create(Handle<K4OverlayData>(overlay));
}

void OverlayInstance::Load() {
    if (mLoaded) {
        return;
    }
    mhLockedChore.Assign(mhChore);
    Chore* chore = mhChore.IsEmpty() ? nullptr : mhLockedChore.GetObject();
    // Without a chore the period stays 0, which GetAnimationTime answers with time 0.
    mAnimationPeriod = 0.0f;
    if (chore != nullptr) {
        // A length that is not a number counts as the shortest period.
        mAnimationPeriod = chore->mLength > kMinimumPeriod ? chore->mLength : kMinimumPeriod;
    }
    for (const std::unique_ptr<K4OverlayObject>& object : mObjects) {
        const Animation* animation = nullptr;
        if (chore != nullptr) {
            const int32_t index = chore->FindAgentIndex(object->GetName());
            ChoreAgent* agent = index >= 0 ? chore->GetAgent(index) : nullptr;
            ChoreResource* resource = agent != nullptr ? agent->GetAgentResource() : nullptr;
            if (resource != nullptr) {
                animation = &resource->GetControlAnimation();
            }
        }
        // The call is made with null too, when there is no chore, no agent of the object's name or
        // no resource on the agent.
        object->BindAnimatedValues(animation);
        object->Load();
    }
    mLoaded = true;
}

void OverlayInstance::Unload() {
    if (!mLoaded) {
        return;
    }
    // Values point into the chore's control animations, so all of them are released before the
    // chore's lock is.
    for (const std::unique_ptr<K4OverlayObject>& object : mObjects) {
        object->ReleaseAnimatedValues();
        object->Unload();
    }
    mhLockedChore.Release();
    mLoaded = false;
}

std::unique_ptr<RenderOverlayInstance> OverlayInstance::Clone() const {
    // The copy is built anew from the resource and starts unloaded; only the time state is carried
    // over. It is null if Create fails.
    std::unique_ptr<OverlayInstance> clone = Create(mhOverlay);
    if (clone != nullptr) {
        clone->CopyTimeState(*this);
    }
    return clone;
}

float OverlayInstance::GetAnimationTime() const {
    // Written as a negation so that a period that is not a number also ends here, since fmod by 0
    // would give no usable time. With a period of 2 and 7.5 elapsed, the result is 1.5.
    if (!(mAnimationPeriod > 0.0f)) {
        return 0.0f;
    }
    return std::fmod(GetElapsedTime(), mAnimationPeriod);
}

void OverlayInstance::UpdateAndDraw(RenderPass* pass, float deltaTime, float objectFade,
                                    float backgroundFade) {
    if (!AdvanceTime(deltaTime)) {
        return;
    }
    const float time = GetAnimationTime();
    const float elapsed = GetElapsedTime();
    for (const std::unique_ptr<K4OverlayObject>& object : mObjects) {
        const float fade =
            object->GetKind() == K4OverlayObject::eKind_Background ? backgroundFade : objectFade;
        // Fresh parameters for each object keep one object's values from leaking into the next.
        K4OverlayDrawParams params;
        if (object->Evaluate(time, elapsed, fade, params)) {
            object->Draw(pass, params);
        }
    }
}
