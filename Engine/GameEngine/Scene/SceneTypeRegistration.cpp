/*
 * Builds the reflection descriptions of the scene layer by running a fixed table of getters in
 * order, then connects the end of a chore to the navigation cameras and hands over to the rule
 * types. It also supplies what the agent list's description needs: the functions that make and end
 * a list, and the operation that gathers object state from its entries. Both ways of ending a list
 * go through the same teardown, because the entries are separate heap objects that must be deleted
 * along with it.
 */
#include "GameEngine/Scene/SceneTypeRegistration.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "GameEngine/Camera/BlendCameraValue.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraSelect.h"
#include "GameEngine/Camera/CameraWeakDescriptions.h"
#include "GameEngine/Camera/NavCam.h"
#include "GameEngine/Camera/RenderObject_Viewport.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentState.h"
#include "GameEngine/Scene/Interaction/Rollover.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/ObjOwner.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneInstData.h"
#include "GameEngine/Scene/ShadowLayer.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaOperations.h"

#include <iterator>
#include <memory>
#include <new>

namespace {

// Gives null instead of throwing when memory runs out, so the caller has to check the result.
void* NewAgentList() {
    return new (std::nothrow) Scene::AgentList();
}
void ConstructAgentList(void* storage) {
    ::new (storage) Scene::AgentList();
}
// Ends the list but leaves its storage to the caller, the counterpart of constructing in place.
// The entries go first, while the list can still reach them.
void DestroyAgentList(void* object) {
    auto* list = static_cast<Scene::AgentList*>(object);
    SceneAgentListDescription::TearDown(*list);
    std::destroy_at(list);
}
// Accepts null as a plain delete does; DestroyAgentList has no such check and needs a real list.
void DeleteAgentList(void* object) {
    if (object == nullptr) {
        return;
    }
    auto* list = static_cast<Scene::AgentList*>(object);
    SceneAgentListDescription::TearDown(*list);
    delete list;
}

// The two null slots leave out copying: two lists linking the same entries would both delete them.
constexpr MetaObjectFunctions kAgentListFunctions = {&NewAgentList, &DeleteAgentList,  &ConstructAgentList,
                                                     nullptr,       &DestroyAgentList, nullptr};

// Keeps going after an entry returns 0, so the caller's record still receives the later ones. With
// results 1, 0, 1 all three entries are visited and the list returns 0.
int32_t AgentListObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaClassDescription* entryType = GetMetaClassDescription<Scene::AgentInfo>();
    bool allCounted = true;
    for (Scene::AgentInfo& entry : *static_cast<Scene::AgentList*>(object)) {
        if (Meta::PerformOperation(&entry, entryType, nullptr, MetaOperation_ObjectState, userData) == 0) {
            allCounted = false;
        }
    }
    return allCounted ? 1 : 0;
}

} // namespace

void MetaClassFiller<Scene::AgentList>::Fill(MetaClassBuilder<Scene::AgentList>& meta) {
    meta.Flags(MetaFlag_NotSerialized)
        .ObjectFunctions(&kAgentListFunctions)
        .Operation<MetaOperation_ObjectState, &AgentListObjectState>();
}

void SceneAgentListDescription::TearDown(Scene::AgentList& list) {
    while (!list.empty()) {
        // The reference is taken before the pop, which only unlinks. Deleting first would leave
        // the list linked to freed memory.
        Scene::AgentInfo& entry = list.front();
        list.pop_front();
        delete &entry;
    }
}

namespace {

// The getters, called in this order.
using DescriptionGetter = MetaClassDescription* (*)();
constexpr DescriptionGetter kSceneTypes[] = {
    &GetMetaClassDescription<Scene>,
    &GetMetaClassDescription<Scene::AgentInfo>,
    &GetMetaClassDescription<Scene::AgentList>,
    &GetMetaClassDescription<Handle<Scene>>,
    &GetMetaClassDescription<HandleLock<Scene>>,
    &GetMetaClassDescription<DCArray<HandleLock<Scene>>>,
    &GetMetaClassDescription<DCArray<Handle<Scene>>>,
    &GetMetaClassDescription<List<Handle<Scene>>>,
    &GetMetaClassDescription<List<HandleLock<Scene>>>,
    &GetMetaClassDescription<ObjOwner>,
    &GetMetaClassDescription<Node>,
    &GetMetaClassDescription<Agent>,
    &GetMetaClassDescription<DCArray<Ptr<Agent>>>,
    &GetMetaClassDescription<DCArray<Scene::AddSceneInfo>>,
    &GetMetaClassDescription<DCArray<Scene::RemoveSceneInfo>>,
    &GetMetaClassDescription<Set<Ptr<LightInstance>>>,
    &GetMetaClassDescription<DCArray<ShadowLayer>>,
    &GetMetaClassDescription<AgentState>,
    &GetMetaClassDescription<SceneInstData>,
    &GetMetaClassDescription<Selectable>,
    &GetMetaClassDescription<Trigger>,
    &GetMetaClassDescription<Rollover>,
    &GetMetaClassDescription<Camera>,
    &GetMetaClassDescription<EnumDepthOfFieldType>,
    &GetMetaClassDescription<RenderObject_Viewport>,
    &GetMetaClassDescription<WeakPtr<Camera>>,
    &GetMetaClassDescription<List<WeakPtr<Camera>>>,
    &GetMetaClassDescription<BlendCameraResource>,
    &GetMetaClassDescription<CameraSelect>,
    &GetMetaClassDescription<NavCam>,
    &GetMetaClassDescription<SingleContributionValue<float>>,
};

} // namespace

void RegisterSceneTypes() {
    for (DescriptionGetter getter : kSceneTypes) {
        // The returned description is dropped; the call matters for building it.
        getter();
    }
    // A chore flagged to reset the navigation cameras does so when it ends.
    ChoreInst::SetResetNavCamsHook(&NavCam::ResetAll);
    RegisterRuleTypes();
}
