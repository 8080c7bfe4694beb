/*
 * Builds the default property sets of the two legacy dialog modules in memory and hands each one
 * to the property-set cache to be stored under its module's file name. Nothing is kept between
 * calls, and the result of the save is what the caller gets back.
 */
#include "GameEngine/LegacyDialog/DialogAgentModules.h"

#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/Render/Text/TextKeys.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Render/Text/Font.h"

namespace DialogModule {

bool WriteDefaultProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    // The values are typed objects, so each key gets its type as well as its starting value: an
    // empty resource handle, and strings even where there is no text yet.
    defaults.SetKeyValue(Symbol("Dialog Resource"), Handle<DialogResource>());
    defaults.SetKeyValue(Symbol("Dialog Name"), String("default"));
    defaults.SetKeyValue(Symbol("Dialog Branch"), String());
    return PropertySetCache::SaveToResourceLocation(location, String(kFileName), defaults);
}

void SetupAgent(Agent*, const Handle<PropertySet>&) {}

} // namespace DialogModule

namespace DialogChoiceModule {

bool WriteDefaultProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    // The parents are named only: one that is not loadable here is recorded without linking.
    for (const char* name : {ModulePropertyNames::GetText(ModulePropertyName::ModuleSelectable),
                             ModulePropertyNames::GetText(ModulePropertyName::ModuleText)}) {
        ResourceAddress address;
        address.InitFromText(name);
        Handle<PropertySet> parent;
        parent.SetObjectFromAddress(address, GetMetaClassDescription<PropertySet>());
        defaults.AddParent(parent, false, false, false, false);
        // This runs after AddParent and covers the parent that AddParent did not list. The
        // IsMyParent test keeps a parent from being entered twice, and an empty handle has nothing
        // to record.
        if (!parent.IsEmpty() && !defaults.IsMyParent(parent, false)) {
            defaults.InsertParentInfo(parent, false, nullptr, false);
        }
    }
    defaults.SetKeyValue(Symbol("Game Selectable"), true);
    defaults.SetKeyValue(TextKeys::kFont, Handle<Font>("Comic Sans MS_12.font"));
    defaults.SetKeyValue(TextKeys::kString, String("Dialog Choice"));
    return PropertySetCache::SaveToResourceLocation(location, String(kFileName), defaults);
}

} // namespace DialogChoiceModule
