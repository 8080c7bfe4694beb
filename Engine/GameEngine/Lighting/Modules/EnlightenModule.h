// EnlightenModule: the agent module of precomputed global illumination. The precompute itself
// is done by tools outside the engine; the engine keeps its settings as reflected values in
// property sets and writes their defaults: "module_enlighten.prop" (the per-object settings of
// an agent, EnlightenPrimitiveSettings) and "tool_enlighten.prop" (how the precompute is built
// and what it computes, EnlightenBuildSettings and EnlightenSettings). Both files key their one
// or two values by symbols known only as their hashes. It also answers the rules the settings
// carry: which lighting mode and quality an "Auto" object resolves to, and whether it takes
// part in the precompute.
//
// An agent whose property set inherits the module file gets an EnlightenModule on its root node
// (object data under the empty name) holding the agent's property set; the module keeps no
// state of its own.
//
// Lifetime: owned by the node's object data; holds a reference on the property set.
// Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/EnlightenSettingsDescriptions.h"

#include <cstdint>

class Agent;
class RenderObjectInterface;
class ResourceConcreteLocation;

class EnlightenModule : public WeakPointerID {
public:
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleEnlighten);
    static constexpr const char* kToolFileName = "tool_enlighten.prop";
    // The keys of the two files: the per-object settings in the module file, the build and the
    // precompute settings in the tools' file (LIGHTING_ENLIGHTEN_MODULE_KEYS, ..._TOOL_KEYS).
    PROPERTY_KEY_MEMBERS(LIGHTING_ENLIGHTEN_MODULE_KEYS, "EnlightenModule")
    PROPERTY_KEY_MEMBERS(LIGHTING_ENLIGHTEN_TOOL_KEYS, "EnlightenModule tools")

    // The lighting modes and qualities the rules name.
    enum : int32_t {
        eInstance_Radiosity = 0,
        eInstance_FullyDynamic = 2,
        eInstance_ProbeRadiosity = 3,
        eInstance_Auto = 4,
        eInstance_Disabled = 5,
    };
    enum : int32_t {
        eQuality_Background = 0,
        eQuality_Low = 1,
        eQuality_Medium = 2,
        eQuality_High = 3,
        eQuality_Auto = 4,
        eQuality_UseDefault = 5,
    };

    EnlightenModule() = default;
    // A copy shares the property set.
    EnlightenModule(const EnlightenModule& other);
    EnlightenModule& operator=(const EnlightenModule&) = delete;
    ~EnlightenModule() override = default;

    // The default sets of the two files, and writing them into location.
    static void BuildModuleDefaults(PropertySet& set);
    static void BuildToolDefaults(PropertySet& set);
    static bool RegisterModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
    static bool RegisterToolDefaults(const Ptr<ResourceConcreteLocation>& location);

    // An agent whose property set inherits moduleFile (at any depth) gets a module.
    static void CreateObjData(Agent* agent, const Handle<PropertySet>& moduleFile);
    // Takes the agent's property set (the module set-up).
    void SetAgent(Agent* agent);
    // Holds set instead and runs all of its key callbacks again.
    void SetPropertySet(PropertySet* set);
    PropertySet* GetPropertySet() const { return mpProperties.Get(); }

    // A mode other than "Auto" as it is; "Auto" gives autoMode's static mode for an object
    // flagged static, else its deformable mode for one flagged deformable, else (and without
    // an object) its dynamic mode.
    static int32_t ResolveLightingMode(const EnlightenPrimitiveSettings& settings,
                                       const RenderObjectInterface* object,
                                       const EnlightenAutoLightMode& autoMode);
    // "Radiosity" and "Probe Radiosity" do; "Auto" does unless the object is deformable and not
    // static; no other mode does.
    static bool UsesPrecompute(const EnlightenPrimitiveSettings& settings,
                               const RenderObjectInterface* object);
    // The quality of a mesh: its own, "Use Default" taking defaultQuality; "Auto" taking the
    // automatic level for matte meshes (a name containing "obj_matte") or the others; still
    // "Auto", the level its size picks: s = the diagonal of its world bounding box over the
    // automatic output pixel size gives "Background" when the background level's output pixel
    // size is at most s, else "Low", "Medium" or "High" by the first of those levels whose
    // output pixel size s reaches.
    static int32_t ResolveQuality(const EnlightenPrimitiveSettings& settings, const char* meshName,
                                  float worldDiagonal, const EnlightenSettings& giSettings,
                                  int32_t defaultQuality);
    // The value's name through the enumeration's own text operation; empty without one.
    static void EnumeSimplifyModeToString(const EnlightenEnumeSimplifyMode& value, String& out);

    static void DescribeMeta(MetaClassBuilder<EnlightenModule>& meta);

    // Two words with no setting of the engine's, zero until copied.
    uint64_t mReserved[2] = {};

private:
    Ptr<PropertySet> mpProperties;
};

ENGINE_TYPE_NAME(EnlightenModule);
