/*
 * Tells the reflection system how the overlay resource is built up: the sprite and text records
 * each pair a name with a parameter record, and K4OverlayData gathers arrays of both with the
 * overlay-wide parameters. RegisterOverlayTypes requests all these descriptions at start-up. The
 * quoted names are what reflection knows the members by, so they have to stay in step with the
 * fields they stand for.
 */
#include "GameEngine/Render/Overlay/K4OverlayData.h"

#include "Meta/Reflection/MetaOperation.h"

void K4OverlayParams::DescribeMeta(MetaClassBuilder<K4OverlayParams>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4OverlayParams::mhBackgroundTexture>("mhBackgroundTexture")
        .Member<&K4OverlayParams::mhChore>("mhChore")
        .Member<&K4OverlayParams::mMinDisplayTime>("mMinDisplayTime")
        .Member<&K4OverlayParams::mFadeTime>("mFadeTime");
}

// mAnimation is kept as a name here, while the drawing object, K4OverlayObject_Sprite, is
// constructed with an index into the sheet's animations.
void K4OverlaySpriteParams::DescribeMeta(MetaClassBuilder<K4OverlaySpriteParams>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4OverlaySpriteParams::mhSprite>("mhSprite")
        .Member<&K4OverlaySpriteParams::mInitialPosition>("mInitialPosition")
        .Member<&K4OverlaySpriteParams::mSize>("mSize")
        .Member<&K4OverlaySpriteParams::mAnimation>("mAnimation")
        .Member<&K4OverlaySpriteParams::mAnimationSpeed>("mAnimationSpeed")
        .Member<&K4OverlaySpriteParams::mFlags>("mFlags");
}

// Both sources of text are described. When mText is not empty it wins at load, and the dialog and
// node name are not consulted.
void K4OverlayTextParams::DescribeMeta(MetaClassBuilder<K4OverlayTextParams>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4OverlayTextParams::mhFont>("mhFont")
        .Member<&K4OverlayTextParams::mhDlg>("mhDlg")
        .Member<&K4OverlayTextParams::mDlgNodeName>("mDlgNodeName")
        .Member<&K4OverlayTextParams::mText>("mText")
        .Member<&K4OverlayTextParams::mInitialPosition>("mInitialPosition");
}

void K4OverlayObjectData_Sprite::DescribeMeta(MetaClassBuilder<K4OverlayObjectData_Sprite>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4OverlayObjectData_Sprite::mName>("mName")
        .Member<&K4OverlayObjectData_Sprite::mParams>("mParams");
}

void K4OverlayObjectData_Text::DescribeMeta(MetaClassBuilder<K4OverlayObjectData_Text>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4OverlayObjectData_Text::mName>("mName")
        .Member<&K4OverlayObjectData_Text::mParams>("mParams");
}

// Handles the set-name operation: userData points to a String, which is copied into mName. With
// either pointer null the name stays as it was and the caller gets an error.
int32_t K4OverlayData::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                   void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    static_cast<K4OverlayData*>(object)->mName = *static_cast<const String*>(userData);
    return MetaOpResult_Succeed;
}

void K4OverlayData::DescribeMeta(MetaClassBuilder<K4OverlayData>& meta) {
    meta.Extension("overlay")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_SetObjectName, &K4OverlayData::MetaSetName>()
        .Member<&K4OverlayData::mName>("mName")
        .Member<&K4OverlayData::mSpriteObjects>("mSpriteObjects")
        .Member<&K4OverlayData::mTextObjects>("mTextObjects")
        .Member<&K4OverlayData::mParams>("mParams");
}

// Parts come before the types that hold them: records, then the arrays of them, then the resource
// and its handle. The arrays and the handle are types of their own to reflection, so each is
// requested as well.
void RegisterOverlayTypes() {
    GetMetaClassDescription<K4OverlayParams>();
    GetMetaClassDescription<K4OverlaySpriteParams>();
    GetMetaClassDescription<K4OverlayTextParams>();
    GetMetaClassDescription<K4OverlayObjectData_Sprite>();
    GetMetaClassDescription<K4OverlayObjectData_Text>();
    GetMetaClassDescription<DCArray<K4OverlayObjectData_Sprite>>();
    GetMetaClassDescription<DCArray<K4OverlayObjectData_Text>>();
    GetMetaClassDescription<K4OverlayData>();
    GetMetaClassDescription<Handle<K4OverlayData>>();
}
