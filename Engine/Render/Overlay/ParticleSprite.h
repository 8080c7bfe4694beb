// ParticleSprite: a sprite sheet ("sprite" files), shared by particle emitters and overlay
// sprites. One texture cut into mTextureX x mTextureY cells, the size of one sprite on the
// screen, its blend mode and named runs of cells (animations). Cells count from 0, row by row.
//
// Invariant: the sheet holds exactly one texture handle. Nothing read is trusted by users:
// cell counts and animation ranges are checked where a cell is turned into a rectangle.
//
// Lifetime: made and destroyed by the handle cache; its name is the resource's. Threads: read
// on a loading thread, used on the main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/SArray.h"
#include "Core/Math/Vector2.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Render/Device/K4Texture.h"
#include "Render/Materials/BlendMode.h"

#include <cstdint>

class ParticleSprite {
public:
    struct Animation {
        Symbol mName;
        int32_t mStartFrame = 0;
        int32_t mFrameCount = 0;
        static void DescribeMeta(MetaClassBuilder<Animation>& meta);
    };

    ParticleSprite();

    String mName;
    SArray<Handle<K4Texture>, 1> mhTexture;
    int32_t mTextureX = 1;
    int32_t mTextureY = 1;
    Vector2 mSpriteSize{1.0f, 1.0f};
    BlendMode mBlendMode;
    DCArray<Animation> mAnimations;

    // The index of the first animation named name; -1 when there is none.
    int32_t FindAnimation(Symbol name) const;

    static void DescribeMeta(MetaClassBuilder<ParticleSprite>& meta);

private:
    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
};

ENGINE_TYPE_NAME(ParticleSprite);
ENGINE_TYPE_NAME_AS(ParticleSprite::Animation, "ParticleSprite::Animation");
