/*
 * Keeps the display clock of an overlay: bumps and holds raise the remaining time, and AdvanceTime
 * counts it down and tells the caller whether the overlay is still up.
 */
#include "Render/Overlay/RenderOverlayInstance.h"

#include <algorithm>
#include <cmath>

void RenderOverlayInstance::ApplyMinimumDisplayTime() {
    // Only an instance that is over gets the minimum: with a minimum of 2, a bump of 0.5 gives an
    // expired one 2 seconds, but one with 0.1 left gets 0.5.
    if (mMinDisplayTime > 0.0f && !(mRemainingTime > 0.0f) && !mHeld) {
        mRemainingTime = mMinDisplayTime;
    }
}

void RenderOverlayInstance::ExtendDisplayTime(float seconds) {
    ApplyMinimumDisplayTime();
    // A time that is not a number leaves the remaining time as it is.
    if (seconds > mRemainingTime) {
        mRemainingTime = seconds;
    }
}

void RenderOverlayInstance::SetHeld(bool held) {
    if (held) {
        // This has to come before mHeld is set, because held instances are skipped there.
        ApplyMinimumDisplayTime();
    }
    mHeld = held;
}

void RenderOverlayInstance::Reset() {
    mHeld = false;
    mRemainingTime = 0.0f;
}

bool RenderOverlayInstance::AdvanceTime(float deltaTime) {
    if (!std::isfinite(deltaTime) || deltaTime < 0.0f) {
        deltaTime = 0.0f;
    }
    mRemainingTime = std::max(mRemainingTime - deltaTime, 0.0f);
    if (mRemainingTime == 0.0f && !mHeld) {
        return false;
    }
    mElapsedTime += deltaTime;
    return true;
}

void RenderOverlayInstance::CopyTimeState(const RenderOverlayInstance& source) {
    mRemainingTime = source.mRemainingTime;
    mElapsedTime = source.mElapsedTime;
    mHeld = source.mHeld;
}
