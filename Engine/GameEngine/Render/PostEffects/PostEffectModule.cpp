#include "GameEngine/Render/PostEffects/PostEffectModule.h"

#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

void PostEffectModule::FillDefaults(PropertySet& props) {
    props.SetKeyValue(Symbol("Post - Material"), Handle<PropertySet>());
    props.SetKeyValue(Symbol("Post - Render Layer"), int32_t{0});
    props.SetKeyValue(Symbol("Post - Material Time"), 0.0f);
}

bool PostEffectModule::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String("module_post_effect.prop"), defaults);
}
