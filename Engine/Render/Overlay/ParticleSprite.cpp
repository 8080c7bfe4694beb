/*
 * Registers the sprite sheet and its animations with the reflection system, which reaches them
 * through the member names and the set-name operation listed here, and finds an animation's index
 * by its name.
 */
#include "Render/Overlay/ParticleSprite.h"

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperation.h"

void ParticleSprite::Animation::DescribeMeta(MetaClassBuilder<Animation>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Animation::mName>("mName")
        .Member<&Animation::mStartFrame>("mStartFrame")
        .Member<&Animation::mFrameCount>("mFrameCount");
}

ParticleSprite::ParticleSprite() {
    // A new sheet blends by alpha until something, such as a loaded mBlendMode, replaces it.
    mBlendMode.mVal = BlendMode::eBlendMode_Alpha;
}

int32_t ParticleSprite::FindAnimation(Symbol name) const {
    for (int32_t i = 0; i < mAnimations.GetSize(); ++i) {
        if (mAnimations[i].mName == name) {
            return i;
        }
    }
    return -1;
}

int32_t ParticleSprite::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    // Both pointers arrive untyped, so null is all that can be tested; the casts below rely on
    // object being a ParticleSprite and userData a String.
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    static_cast<ParticleSprite*>(object)->mName = *static_cast<const String*>(userData);
    return MetaOpResult_Succeed;
}

void ParticleSprite::DescribeMeta(MetaClassBuilder<ParticleSprite>& meta) {
    meta.Extension("sprite")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_SetObjectName, &ParticleSprite::MetaSetName>()
        .Member<&ParticleSprite::mName>("mName")
        .Member<&ParticleSprite::mhTexture>("mhTexture")
        .Member<&ParticleSprite::mTextureX>("mTextureX")
        .Member<&ParticleSprite::mTextureY>("mTextureY")
        .Member<&ParticleSprite::mSpriteSize>("mSpriteSize")
        .Member<&ParticleSprite::mBlendMode>("mBlendMode")
        .Member<&ParticleSprite::mAnimations>("mAnimations");
}
