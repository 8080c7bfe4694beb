// PathTo: the agent module holding an agent's path-finding settings: whether it may path at all,
// how far it may travel along a path, its own clearance radius, the radius other agents keep
// from it, and the direction (in its own frame) from which others approach it. An agent whose
// property set inherits "module_path_to.prop" carries one as object data of its root node under
// the empty name; the path mover, the curved-path builder and the path-agent script functions
// read it, and write it only through the agent's property keys.
//
// Invariant: once bound (SetAgent) the object owns one key callback per bound key on its
// agent's property set, and its fields hold those keys' latest delivered values; the destructor
// removes every callback it registered. A copy takes the agent pointer and the values, not the
// callbacks.
//
// Lifetime: owned by the agent node's object data, destroyed with it; the agent outlives it.
// Threads: main thread only (key callbacks are delivered on the main thread).
#pragma once

#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class ResourceConcreteLocation;

class PathTo {
public:
    // The module keys, known by their hashes only, in the order of the module file.
    static constexpr uint64_t kKeyPathToEnabled = 0x600f0b635073e3f2ull;    // bool true, unbound
    static constexpr uint64_t kKeyEnablePathing = 0x5fc347165f1334a6ull;    // bool true
    static constexpr uint64_t kKeyDistanceTraveled = 0x4e2881cc3cc01662ull; // float 0
    static constexpr uint64_t kKeyMaxPathLength = 0x1e35bb1a4289afa3ull;    // float 1000
    static constexpr uint64_t kKeyRadius = 0x16b58f9988596f41ull;           // float 0.5
    static constexpr uint64_t kKeyAvoidanceRadius = 0x017a5ba89900d814ull;  // float 1
    static constexpr uint64_t kKeyUseDir = 0xa191ecf83f583f22ull;           // Vector3 (0, 0, 1)
    static constexpr uint64_t kKeyUnboundFlag = 0x2d75fdc69cf15f4bull;      // bool false, unbound
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModulePathTo);

    // Until the keys arrive: mAvoidanceRadius 1, everything else 0 (mEnablePathing false).
    PathTo() = default;
    // Takes other's agent (a reference more) and values; registers no callback.
    PathTo(const PathTo& other) = default;
    PathTo& operator=(const PathTo&) = delete;
    // Removes every key callback this object holds on the agent's property set, then drops
    // the agent.
    ~PathTo();

    // The module file's eight keys with their defaults, in file order.
    static void BuildModuleDefaults(PropertySet& set);
    // Builds the module file and stores it in location; false when it was not written.
    static bool RegisterModuleProperties(const Ptr<ResourceConcreteLocation>& location);
    // The module's set-up: for an agent inheriting moduleFile (through all parents) with a root
    // node and no PathTo yet, a bound PathTo hung on the node; nothing otherwise.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The agent's PathTo, or null; never creates one.
    static PathTo* Find(Agent* agent);

    // Takes the agent, registers the six callbacks (enable, travelled distance, maximum length,
    // radius, avoidance radius, use direction) and runs them once with the keys' current
    // values, inherited values included.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    void OnEnablePathing(const bool& value) { mEnablePathing = value; }
    void OnDistanceTraveled(const float& value) { mDistanceTraveled = value; }
    void OnMaxPathLength(const float& value) { mMaxPathLength = value; }
    void OnRadius(const float& value) { mRadius = value; }
    void OnAvoidanceRadius(const float& value) { mAvoidanceRadius = value; }
    void OnUseDir(const Vector3& value) { mUseDir = value; }

    static void DescribeMeta(MetaClassBuilder<PathTo>& meta);

private:
    Ptr<Agent> mpAgent;

public:
    bool mEnablePathing = false;
    float mDistanceTraveled = 0.0f;
    float mMaxPathLength = 0.0f;
    float mRadius = 0.0f;
    float mAvoidanceRadius = 1.0f;
    Vector3 mUseDir;
};
ENGINE_TYPE_NAME(PathTo);
