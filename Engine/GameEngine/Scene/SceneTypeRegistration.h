// RegisterSceneTypes: the start-up registration of the reflected types of scenes and agents:
// the "scene" resource class with its agent record (stored in scene files by the default
// member walk, so streams list it in their version tables) and its agent list, its handle, lock
// and the array of locks a scene stores, the agent, the module objects (agent state, the scene key binding,
// selectable, trigger, rollover, camera, viewport), the weak camera references and their list,
// the two chore camera resources and, through RegisterRuleTypes, the rule types. Run once at
// engine start-up after the engine's own types (RegisterEngineTypes), on the main thread; the
// getters build any of them on first use as well.
#pragma once

#include "GameEngine/Scene/Scene.h"
#include "Meta/Reflection/MetaClassBuilder.h"

void RegisterSceneTypes();

// The description of a scene's agent list (Scene::AgentList, registered as
// "LinkedList<Scene::AgentInfo,0>"), the intrusive list of the scene's agent entries. The list
// owns its entries; each entry carries its own links.
//
// The description is flagged never to be serialized, so the default member walk of a holder
// skips it: the scene's own serializer writes its list, in a block of a count and the entries.
// Its one operation is the object state (15): every entry's object state from the first to the
// last with the caller's record (the default walk where the entry has none); 1 when no entry
// returned 0, else 0, and 1 for an empty list. The list adds nothing to the record itself.
//
// Object functions: New and Construct make an empty list (count 0, no first and no last entry);
// Delete and Destroy tear the list down first (TearDown), deleting its entries; there is no
// copy, since a list owns what it links.
//
// Threads: main thread, as scenes are.
ENGINE_TYPE_NAME_AS(Scene::AgentList, "LinkedList<Scene::AgentInfo,0>");

template <>
struct MetaClassFiller<Scene::AgentList> {
    static void Fill(MetaClassBuilder<Scene::AgentList>& meta);
};

namespace SceneAgentListDescription {

// Unlinks the entries from the first on, each one cleared of its links and deleted in turn,
// until the list is empty. Entries that also stand in a scene's agent index must have left it.
void TearDown(Scene::AgentList& list);

} // namespace SceneAgentListDescription
