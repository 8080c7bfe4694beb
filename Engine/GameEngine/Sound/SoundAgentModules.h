// The sound agent modules' start-up: their object classes are described and their agent set-ups
// installed in the module registry's slots, and their defaults builders join the registry's
// export of module files: the playing modules (3D sound, snapshot, event emitter), the voice
// speaker and the six scene interfaces (ambience, listener, sound effects, event preload,
// music, reverb) and the two footstep modules.
//
// Threads: main thread, at start-up (type registration) and when module files are exported.
#pragma once

#include "Core/Ptr.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;
class Scene;

// Describes the module classes and installs their set-ups (start-up step 9).
void RegisterSoundAgentModules();
// Writes the sound modules' default property files into location; false when one failed.
bool ExportSoundAgentModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
// Gives a module file being built the property set named parentName as its parent. The parent
// is named only: when it cannot be loaded here it is recorded without being linked.
void AddSoundModuleFileParent(PropertySet& set, const char* parentName);
// The scene of the agent a scene interface module is bound to; null without an agent.
Scene* SoundModuleSceneOf(Agent* agent);
