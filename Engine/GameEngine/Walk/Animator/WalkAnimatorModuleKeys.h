// WalkAnimatorModuleKeys: the keys of "module_walk_animator.prop", the module file an agent's
// property set inherits to get a walk animator, with their defaults. Most keys have no text
// name: they are created and found by their Symbol hash alone. The walk animator binds its
// fields and operations to these keys; a key set on an agent's properties reaches it at once.
//
// RegisterModuleDefaults puts the default set in the memory cache under the module file's name
// at start-up, after the look-at module's (key 34's default inherits that one), unless the
// game's own file of that name loads.
//
// Threads: main thread (start-up).
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/PropertySets/ModulePropertyNames.h"

#include <cstdint>

class PropertySet;
class ResourceConcreteLocation;

namespace WalkAnimatorModuleKeys {

constexpr const char* kModuleFileName = ModulePropertyNames::GetText(ModulePropertyName::ModuleWalkAnimator);
// The number of keys the module file holds.
constexpr int32_t kKeyCount = 70;

// Keys the engine reads outside the walk animator's own bindings.
constexpr uint64_t kIdle = 0x1a23907d9f49150bull;
constexpr uint64_t kFaceIdle = 0x066fa99e785587beull;
constexpr uint64_t kForward = 0x5204a0ae17d2876dull;
constexpr uint64_t kEyes = 0xd55f4f3330ea8c1dull;
constexpr uint64_t kTalk = 0x93e1a45962f19e8eull;
constexpr uint64_t kLookHereNode = 0x9cb9c82bc71b3e77ull;
constexpr uint64_t kLookHereOffset = 0x59367b1fee7b13b2ull;
constexpr uint64_t kWalkBoxes = 0x1eb9b64c8d84f5c1ull;
constexpr uint64_t kIdleScaleRange = 0xaad764a73fc0210aull;
constexpr uint64_t kLookAtTargetPosition = 0x922ccd41e44b5439ull;
constexpr uint64_t kClampForwardRate = 0x60af29a487ccd138ull;
constexpr uint64_t kSpeedScale = 0x7fe1242d47a94e0aull;
constexpr uint64_t kAgentRemap = 0xac7123ffefb60093ull;
constexpr uint64_t kHeadTurnLookAt = 0x3c4f23a5928176dfull;
constexpr uint64_t kFreewalkGraph = 0x14a314408120427cull;
constexpr uint64_t kStrafeGraph = 0xd6b938ef718086c4ull;
constexpr uint64_t kPathingGraph = 0x5a50f93451f7af92ull;
constexpr uint64_t kGraphRunning = 0x0ac62e8edacae235ull;
constexpr uint64_t kMaxTurnRate = 0x5d51236ed73b3b9aull;
constexpr uint64_t kEdgeStopAngle = 0xd714cab09ce2c94bull;
constexpr uint64_t kPathingEnabled = 0x90a7b73e4bf74f8bull;
constexpr uint64_t kPathTarget = 0x19453db48fb0fc53ull;
constexpr uint64_t kStyleIdleDelay = 0x91d4a69332144484ull;
constexpr uint64_t kSnapToWalkBoxes = 0x4a13428945b8ef77ull;

// The key of each entry of the module file, in file order (kKeyCount of them).
Symbol GetKey(int32_t index);

// Fills out with every key of the module file and its default, in file order.
void BuildModuleDefaults(PropertySet& out);
// Puts the module defaults in the memory cache (see the header comment).
void RegisterModuleDefaults();
// Writes the module defaults as the module file into location; false when it cannot.
bool ExportDefaults(const Ptr<ResourceConcreteLocation>& location);

} // namespace WalkAnimatorModuleKeys
