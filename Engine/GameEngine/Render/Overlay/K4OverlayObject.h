// K4OverlayObject: one drawable piece of a shown overlay (a background, a sprite or a text),
// animated by the overlay's chore through up to eight values bound by name and drawn by the
// overlay instance in list order. The three kinds are a close family and live together.
//
// Invariant: the animated-value pointers are null unless the instance is loaded; they point
// into the chore's control animations, which the instance keeps locked while loaded. An object
// holds locks on its resources only between Load and Unload.
//
// Lifetime: owned by its OverlayInstance. Threads: made, loaded and unloaded on the main
// thread; evaluated and drawn on the render thread while loaded.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class AnimationValueInterfaceBase;
class RenderPass;

// What an object is drawn with: positions are fractions of the screen, the scales already
// multiplied by the uniform scale, mColor.a the final alpha, the rotation in radians.
struct K4OverlayDrawParams {
    float mElapsedTime = 0.0f;
    float mX = 0.0f;
    float mY = 0.0f;
    float mWidthScale = 1.0f;
    float mHeightScale = 1.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mRotation = 0.0f;
};

class K4OverlayObject {
public:
    enum Kind : int32_t {
        eKind_Sprite = 0,
        eKind_Text = 1,
        eKind_Background = 2,
    };

    // Slots of the animated values, with the names chores address them by.
    enum AnimatedSlot : int32_t {
        eSlot_Position = 0,
        eSlot_ScaleX,
        eSlot_ScaleY,
        eSlot_Scale,
        eSlot_Rotation,
        eSlot_Color,
        eSlot_Alpha,
        eSlot_Visible,
        eSlotCount,
    };
    static const Symbol kAnimatedValueNames[eSlotCount];

    K4OverlayObject(Kind kind, Symbol name, const Vector3& position)
        : mKind(kind), mName(name), mPosition(position) {}
    virtual ~K4OverlayObject() = default;
    K4OverlayObject(const K4OverlayObject&) = delete;
    K4OverlayObject& operator=(const K4OverlayObject&) = delete;

    // Take and release the object's resources (main thread).
    virtual void Load() = 0;
    virtual void Unload() = 0;
    // Draws into pass with params; nothing with a null pass.
    virtual void Draw(RenderPass* pass, const K4OverlayDrawParams& params) = 0;

    // Binds every slot to the first value of animation with the slot's name and type (null
    // animation: every slot null).
    void BindAnimatedValues(const class Animation* animation);
    void ReleaseAnimatedValues();
    AnimationValueInterfaceBase* GetAnimatedValue(int32_t slot) const { return mpValues[slot]; }

    // Applies the bound values at time to the object's fields and fills params for a draw at
    // elapsed time with the given fade; false when the object is invisible.
    bool Evaluate(float time, float elapsedTime, float fade, K4OverlayDrawParams& params);

    Kind GetKind() const { return mKind; }
    Symbol GetName() const { return mName; }
    const Vector3& GetPosition() const { return mPosition; }
    bool IsVisible() const { return mVisible; }

private:
    Kind mKind;
    Symbol mName;
    AnimationValueInterfaceBase* mpValues[eSlotCount] = {};
    Vector3 mPosition;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mRotation = 0.0f;
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    float mScale = 1.0f;
    float mAlpha = 1.0f;
    bool mVisible = true;
};

class K4OverlayObject_Sprite final : public K4OverlayObject {
public:
    K4OverlayObject_Sprite(Symbol name, const K4OverlaySpriteParams& params, int32_t animationIndex);
    ~K4OverlayObject_Sprite() override;

    void Load() override;
    void Unload() override;
    void Draw(RenderPass* pass, const K4OverlayDrawParams& params) override;

    // The texture rectangle (u min, v min, u max, v max) of the frame shown at elapsedTime of
    // animation animationIndex of sheet (a sheet without animations shows cell 0); false when
    // the cell lies outside the sheet's grid. frame receives the frame within the animation.
    static bool ComputeCell(const ParticleSprite& sheet, int32_t animationIndex, float speed, bool loop,
                            float elapsedTime, float rect[4], int32_t& frame);

private:
    K4OverlaySpriteParams mParams;
    int32_t mAnimationIndex = 0;
    HandleLock<ParticleSprite> mhLockedSprite;
    HandleLock<K4Texture> mhLockedTexture;
    ParticleSprite* mpSprite = nullptr;
    K4Texture* mpTexture = nullptr;
};

class K4OverlayObject_Text final : public K4OverlayObject {
public:
    K4OverlayObject_Text(Symbol name, const K4OverlayTextParams& params);
    ~K4OverlayObject_Text() override;

    void Load() override;
    void Unload() override;
    void Draw(RenderPass* pass, const K4OverlayDrawParams& params) override;

    // The text shown: the object's own text, else its dialog node's, else none (set at Load).
    const String& GetDisplayText() const { return mDisplayText; }

private:
    K4OverlayTextParams mParams;
    HandleLock<Font> mhLockedFont;
    Font* mpFont = nullptr;
    String mDisplayText;
};

class K4OverlayObject_Background final : public K4OverlayObject {
public:
    explicit K4OverlayObject_Background(const Handle<K4Texture>& texture);
    ~K4OverlayObject_Background() override;

    void Load() override;
    void Unload() override;
    void Draw(RenderPass* pass, const K4OverlayDrawParams& params) override;

private:
    Handle<K4Texture> mhTexture;
    HandleLock<K4Texture> mhLockedTexture;
    K4Texture* mpTexture = nullptr;
};
