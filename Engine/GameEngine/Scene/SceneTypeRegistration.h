// RegisterSceneTypes: the start-up registration of the reflected types of scenes and agents:
// the "scene" resource class with its agent record (stored in scene files by the default
// member walk, so streams list it in their version tables), its handle, lock and the array of
// locks a scene stores, the agent, the module objects (agent state, the scene key binding,
// selectable, trigger, rollover, camera, viewport), the weak camera references and their list,
// the two chore camera resources and, through RegisterRuleTypes, the rule types. Run once at
// engine start-up after the engine's own types (RegisterEngineTypes), on the main thread; the
// getters build any of them on first use as well.
#pragma once

void RegisterSceneTypes();
