/*
 * Writes the default settings of the two global-illumination property files, keeps an agent's
 * property set, and answers which lighting mode and quality an object ends up with. Set-up leads
 * from CreateObjData to SetAgent and on to SetPropertySet, which stores the set and replays its
 * callbacks. The mode, quality and precompute rules are static and work on their arguments alone,
 * so they need no module object and no order of calls.
 */
#include "GameEngine/Lighting/Modules/EnlightenModule.h"

#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cstring>

namespace {

// A missing object counts as having no flags, so both mode rules treat null as neither static nor
// deformable.
bool HasObjectFlag(const RenderObjectInterface* object, uint32_t flag) {
    return object != nullptr && object->HasRenderFlags(flag);
}

} // namespace

// Takes another reference on the same set and does not replay its callbacks.
EnlightenModule::EnlightenModule(const EnlightenModule& other)
    : WeakPointerID(other), mReserved{other.mReserved[0], other.mReserved[1]},
      mpProperties(other.mpProperties) {}

void EnlightenModule::BuildModuleDefaults(PropertySet& set) {
    LIGHTING_ENLIGHTEN_MODULE_KEYS(PROPERTY_KEY_DEFAULT)
}

void EnlightenModule::BuildToolDefaults(PropertySet& set) {
    LIGHTING_ENLIGHTEN_TOOL_KEYS(PROPERTY_KEY_DEFAULT)
}

bool EnlightenModule::RegisterModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    BuildModuleDefaults(set);
    return PropertySetCache::SaveToResourceLocation(location, String(kModuleFileName), set);
}

bool EnlightenModule::RegisterToolDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    BuildToolDefaults(set);
    return PropertySetCache::SaveToResourceLocation(location, String(kToolFileName), set);
}

void EnlightenModule::CreateObjData(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<EnlightenModule>(agent, moduleFile);
}

void EnlightenModule::SetAgent(Agent* agent) {
    SetPropertySet(AgentModuleRegistry::AgentPropsOf(agent));
}

void EnlightenModule::SetPropertySet(PropertySet* set) {
    // Stored before the callbacks run, so a callback that asks GetPropertySet gets the new set. A
    // null set just drops the old one.
    mpProperties = set;
    if (set != nullptr) {
        set->CallAllCallbacks();
    }
}

int32_t EnlightenModule::ResolveLightingMode(const EnlightenPrimitiveSettings& settings,
                                             const RenderObjectInterface* object,
                                             const EnlightenAutoLightMode& autoMode) {
    const int32_t mode = settings.mEnlightenLightingMode.mVal;
    if (mode != eInstance_Auto) {
        return mode;
    }
    // Static is tested before deformable, so an object with both flags takes the static mode. The
    // chosen mode is returned as it stands, without another pass through Auto.
    if (HasObjectFlag(object, RenderObjectInterface::eRenderFlag_Static)) {
        return autoMode.mStatic.mVal;
    }
    if (HasObjectFlag(object, RenderObjectInterface::eRenderFlag_Deformable)) {
        return autoMode.mDeformable.mVal;
    }
    return autoMode.mDynamic.mVal;
}

bool EnlightenModule::UsesPrecompute(const EnlightenPrimitiveSettings& settings,
                                     const RenderObjectInterface* object) {
    switch (settings.mEnlightenLightingMode.mVal) {
    case eInstance_Radiosity:
    case eInstance_ProbeRadiosity:
        return true;
    case eInstance_Auto:
        // Judged by the flags alone, without the auto-mode table: deformable alone gives false;
        // neither flag, no object, or both flags give true.
        return !HasObjectFlag(object, RenderObjectInterface::eRenderFlag_Deformable) ||
               HasObjectFlag(object, RenderObjectInterface::eRenderFlag_Static);
    default:
        return false;
    }
}

int32_t EnlightenModule::ResolveQuality(const EnlightenPrimitiveSettings& settings, const char* meshName,
                                        float worldDiagonal, const EnlightenSettings& giSettings,
                                        int32_t defaultQuality) {
    int32_t quality = settings.mEnlightenQuality.mVal;
    // The steps depend on this order because each may hand on Auto: the default may be Auto, and
    // so may the level picked by mesh name. Size decides last.
    if (quality == eQuality_UseDefault) {
        quality = defaultQuality;
    }
    const EnlightenAutoQualityLevels& automatic = giSettings.mAutoQualityLevels;
    if (quality == eQuality_Auto) {
        const bool matte = meshName != nullptr && std::strstr(meshName, "obj_matte") != nullptr;
        quality = matte ? automatic.mMatte.mVal : automatic.mOther.mVal;
    }
    if (quality != eQuality_Auto) {
        return quality;
    }
    // With a diagonal of 6 and an automatic pixel size of 2, size is 3; if background, low and
    // medium have output pixel sizes 4, 2 and 1, background fails and low matches. The first match
    // wins, so the levels are tried from background down to medium.
    const float size = worldDiagonal / automatic.mAutoOutputPixels;
    const EnlightenQualityLevels& levels = giSettings.mQualityLevels;
    if (levels.mBackground.mSystem.mOutputPixelSize <= size) {
        return eQuality_Background;
    }
    if (size >= levels.mLow.mSystem.mOutputPixelSize) {
        return eQuality_Low;
    }
    if (size >= levels.mMedium.mSystem.mOutputPixelSize) {
        return eQuality_Medium;
    }
    return eQuality_High;
}

void EnlightenModule::EnumeSimplifyModeToString(const EnlightenEnumeSimplifyMode& value, String& out) {
    out = String();
    MetaClassDescription* type = GetMetaClassDescription<EnlightenEnumeSimplifyMode>();
    if (MetaClassDescription::GetOperationSpecialization(type, MetaOperation_ToString) == nullptr) {
        return;
    }
    // The operation is given a non-const pointer, so it works on a copy of the caller's value.
    EnlightenEnumeSimplifyMode copy = value;
    if (Meta::PerformOperation(&copy, type, nullptr, MetaOperation_ToString, &out) != MetaOpResult_Succeed) {
        // Drops any text that a failed operation may have left behind.
        out = String();
    }
}

void EnlightenModule::DescribeMeta(MetaClassBuilder<EnlightenModule>& meta) {
    meta.DefaultObjectFunctions();
}
