/*
 * Follows a chain from the game preferences to a map's name, to the loaded map, to the entry for
 * one guide, and gives an empty handle wherever that chain breaks.
 */
#include "GameEngine/Chore/Acting/StyleGuideMapper.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "Meta/PropertySets/PropertySet.h"

Handle<StyleGuide> StyleGuideMapper::FindInMap(const Handle<StyleGuide>& guide) const {
    const auto found = mStyleGuideMap.find(guide);
    return found != mStyleGuideMap.end() ? found->second : Handle<StyleGuide>();
}

Handle<StyleGuide> StyleGuideMapper::FindOverride(const Handle<StyleGuide>& guide) {
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    if (preferences == nullptr) {
        return Handle<StyleGuide>();
    }
    const String* name =
        preferences->GetKeyValue<String>(Symbol(ActingNames::kStyleGuideOverrideMapKey), true);
    if (name == nullptr) {
        return Handle<StyleGuide>();
    }
    Handle<StyleGuideMapper> mapHandle(*name);
    const StyleGuideMapper* map = mapHandle.IsEmpty() ? nullptr : mapHandle.GetObject();
    // The answer is one step deep: with entries A to B and B to C, asking for A gives B, and B is
    // not looked up in turn.
    return map != nullptr ? map->FindInMap(guide) : Handle<StyleGuide>();
}

void StyleGuideMapper::DescribeMeta(MetaClassBuilder<StyleGuideMapper>& meta) {
    meta.Extension("sgm").DefaultObjectFunctions().Member<&StyleGuideMapper::mStyleGuideMap>(
        "mStyleGuideMap");
}
