// K4OverlayData: the overlay resource ("overlay" files), a full-screen layer drawn over the
// game such as a loading screen: an optional background texture, sprites (in drawing order),
// texts (drawn after the sprites), an optional chore that animates the objects by name, and
// the minimum display and fade times. Its objects and parameter records are plain reflected
// records, read and written member by member.
//
// It lives with the game's render code because its chore and dialog handles name classes of
// the game library.
//
// Invariant: none beyond its members'; handles that name missing resources stay empty, and the
// overlay instance skips what needs them.
//
// Lifetime: made and destroyed by the handle cache; its name is the resource's. Threads: read
// on a loading thread, used on the main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Vector2.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Render/Device/K4Texture.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/Text/Font.h"

#include <cstdint>

struct K4OverlayParams {
    Handle<K4Texture> mhBackgroundTexture;
    Handle<Chore> mhChore;
    float mMinDisplayTime = 0.0f;
    float mFadeTime = 0.5f;
    static void DescribeMeta(MetaClassBuilder<K4OverlayParams>& meta);
};

struct K4OverlaySpriteParams {
    // mFlags bit: the animation loops.
    static constexpr uint32_t kAnimationLoop = 1;

    Handle<ParticleSprite> mhSprite;
    Vector2 mInitialPosition{0.0f, 0.0f};
    Vector2 mSize{1.0f, 1.0f};
    Symbol mAnimation;
    float mAnimationSpeed = 1.0f;
    Flags mFlags;
    static void DescribeMeta(MetaClassBuilder<K4OverlaySpriteParams>& meta);
};

struct K4OverlayTextParams {
    Handle<Font> mhFont;
    Handle<Dlg> mhDlg;
    Symbol mDlgNodeName;
    String mText;
    Vector2 mInitialPosition{0.0f, 0.0f};
    static void DescribeMeta(MetaClassBuilder<K4OverlayTextParams>& meta);
};

struct K4OverlayObjectData_Sprite {
    Symbol mName;
    K4OverlaySpriteParams mParams;
    static void DescribeMeta(MetaClassBuilder<K4OverlayObjectData_Sprite>& meta);
};

struct K4OverlayObjectData_Text {
    Symbol mName;
    K4OverlayTextParams mParams;
    static void DescribeMeta(MetaClassBuilder<K4OverlayObjectData_Text>& meta);
};

class K4OverlayData {
public:
    String mName;
    DCArray<K4OverlayObjectData_Sprite> mSpriteObjects;
    DCArray<K4OverlayObjectData_Text> mTextObjects;
    K4OverlayParams mParams;

    static void DescribeMeta(MetaClassBuilder<K4OverlayData>& meta);

private:
    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
};

ENGINE_TYPE_NAME(K4OverlayParams);
ENGINE_TYPE_NAME(K4OverlaySpriteParams);
ENGINE_TYPE_NAME(K4OverlayTextParams);
ENGINE_TYPE_NAME(K4OverlayObjectData_Sprite);
ENGINE_TYPE_NAME(K4OverlayObjectData_Text);
ENGINE_TYPE_NAME(K4OverlayData);

// The overlay resource classes, registered with the game's types at start-up.
void RegisterOverlayTypes();
