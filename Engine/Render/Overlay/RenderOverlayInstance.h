// RenderOverlayInstance: what the overlay manager sees of a shown overlay. The manager loads
// and unloads instances on the main thread and, on the render thread, keeps them on screen
// through the display-time operations and draws them once a frame. The display-time state
// lives here; what an instance draws belongs to the game's overlay code.
//
// Invariant: the remaining time is never negative and the elapsed time grows only while the
// instance is active (remaining time above 0, or held).
//
// Lifetime: owned by the manager. Threads: Load, Unload, Clone and destruction on the main
// thread; the display-time operations and UpdateAndDraw on the render thread, the manager
// handing an instance between the two under its own locks.
#pragma once

#include "Core/Symbol.h"

#include <memory>

class RenderPass;

class RenderOverlayInstance {
public:
    RenderOverlayInstance(Symbol name, float minDisplayTime, float fadeTime)
        : mName(name), mMinDisplayTime(minDisplayTime), mFadeTime(fadeTime) {}
    virtual ~RenderOverlayInstance() = default;
    RenderOverlayInstance(const RenderOverlayInstance&) = delete;
    RenderOverlayInstance& operator=(const RenderOverlayInstance&) = delete;

    // Resource name of the overlay; the manager finds instances by it.
    Symbol GetName() const { return mName; }
    float GetMinDisplayTime() const { return mMinDisplayTime; }
    float GetFadeTime() const { return mFadeTime; }

    // Take and release the overlay's resources; each does nothing when already in that state.
    virtual void Load() = 0;
    virtual void Unload() = 0;
    virtual bool IsLoaded() const = 0;
    // Whether the overlay is shown alone over black, faded in and out, instead of over the scene.
    virtual bool IsExclusive() const = 0;
    // A fresh instance of the same overlay carrying the remaining time, the elapsed time and
    // the held flag; null when the overlay no longer loads.
    virtual std::unique_ptr<RenderOverlayInstance> Clone() const = 0;
    // Advances the instance by deltaTime and draws it into pass (null: only time passes).
    // objectFade scales the alpha of every object but the background, backgroundFade the
    // background's.
    virtual void UpdateAndDraw(RenderPass* pass, float deltaTime, float objectFade, float backgroundFade) = 0;

    // The remaining time becomes at least seconds. An instance that was over and is not held
    // first gets its whole minimum display time back, so a short bump still shows it that long.
    void ExtendDisplayTime(float seconds);
    // Held: shown until released whatever the remaining time; holding applies the minimum
    // display time as ExtendDisplayTime does.
    void SetHeld(bool held);
    bool IsHeld() const { return mHeld; }
    // Neither held nor any time left.
    void Reset();
    bool IsActive() const { return mRemainingTime > 0.0f || mHeld; }

    float GetRemainingTime() const { return mRemainingTime; }
    float GetElapsedTime() const { return mElapsedTime; }

protected:
    // Counts deltaTime off the remaining time; false when the instance is over (no time passes
    // then), else adds it to the elapsed time.
    bool AdvanceTime(float deltaTime);
    // Carries the time state of source over (cloning).
    void CopyTimeState(const RenderOverlayInstance& source);

private:
    void ApplyMinimumDisplayTime();

    Symbol mName;
    float mMinDisplayTime = 0.0f;
    float mFadeTime = 0.0f;
    float mRemainingTime = 0.0f;
    float mElapsedTime = 0.0f;
    bool mHeld = false;
};
