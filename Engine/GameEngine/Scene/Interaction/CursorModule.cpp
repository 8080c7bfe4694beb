/*
 * Fills a local property set with one default for each of the five cursor keys, then has
 * PropertySetCache write it to the given location under the name ModulePropertyNames gives for the
 * cursor module.
 */
#include "GameEngine/Scene/Interaction/CursorModule.h"

#include "Core/Math/Color.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Device/K4Texture.h"

const Symbol CursorModule::kSizeKey("Cursor Size");
const Symbol CursorModule::kOffsetXKey("Cursor Offset X");
const Symbol CursorModule::kOffsetYKey("Cursor Offset Y");
const Symbol CursorModule::kColorKey("Cursor Color");
const Symbol CursorModule::kTextureKey("Cursor Texture");

bool CursorModule::ExportDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue(kSizeKey, 32.0f);
    defaults.SetKeyValue(kOffsetXKey, 0.0f);
    defaults.SetKeyValue(kOffsetYKey, 0.0f);
    defaults.SetKeyValue(kColorKey, Color(1.0f, 1.0f, 1.0f, 1.0f));
    // An empty handle still puts the key in the set, so a set that inherits these defaults finds
    // the key there while no texture is named.
    defaults.SetKeyValue(kTextureKey, Handle<K4Texture>());
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleCursor), defaults);
}
