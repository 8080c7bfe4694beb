/*
 * Registers the three animated value types over texture handles by asking for each description
 * once; the results are dropped because the request itself does the registering.
 */
#include "GameEngine/Render/RenderValueTypes.h"

#include "Animation/Compressed/CompressedKeys.h"
#include "Animation/KeyframedValue.h"
#include "Animation/SingleValue.h"
#include "Meta/Handles/Handle.h"
#include "Render/Device/K4Texture.h"

void RegisterRenderValueTypes() {
    GetMetaClassDescription<KeyframedValue<Handle<K4Texture>>>();
    GetMetaClassDescription<CompressedKeys<Handle<K4Texture>>>();
    GetMetaClassDescription<SingleValue<Handle<K4Texture>>>();
}
