// The walk that lists every resource an agent needs, so that the resources can be preloaded or
// packaged before a scene is shown. It starts on the agent's property set and follows every
// parent set, every key value, every handle inside those values and every member of reflected
// values, down to the meshes, whose own dependencies the mesh adds (its collect-dependent-
// resources operation, MetaOperation_CollectDependentResources). Each resource met is recorded
// in the context's result set with the render qualities it is needed at and whether it is
// visible; a mesh that the agent's properties switch off (its "Mesh <name> - Visible" key holds
// false) is recorded, with its own dependencies, as not visible.
//
// Invariants: a handle in the "cvcache:" scheme is never recorded nor followed; each property
// set and each object reached through a handle is walked at most once per context, so a set
// naming itself, or a cycle of handles, ends (the result set would gain nothing from a second
// visit: it holds each resource once, the first record kept).
//
// Values nested deeper than kMaxWalkNesting (sets, handles, containers and members inside one
// another) are not followed: the walk sets the context's mbTooDeep and goes on with the rest.
//
// Threads: main thread (it loads resources and reads property sets).
#pragma once

#include "Meta/Types/AgentResourceContext.h"

#include <cstdint>

class HandleBase;
class MetaClassDescription;
class PropertySet;

namespace Meta {

// How deep values may nest in one walk: far beyond what an agent's files hold, far below what
// exhausts the stack.
constexpr int32_t kMaxWalkNesting = 256;

// The entry point: records set's parents (option eOption_PropertySets) and walks the value of
// every key it has or inherits.
void WalkPropertySetDependencies(PropertySet* set, AgentResourceContext& context);
// Walks one value of the given type: a property set, a handle (and what it holds), the
// elements of a container, else every reflected member; nothing past kMaxWalkNesting.
void WalkValueDependencies(void* value, MetaClassDescription* type, AgentResourceContext& context);
// Records what one handle names: a mesh with its visibility and its own dependencies, a
// property set (walked when it loads), else the collect operation of the handle's object.
void WalkHandleDependencies(HandleBase& handle, AgentResourceContext& context);
// Walks one handle and the value it holds; false for a null handle or one in the "cvcache:"
// scheme.
bool WalkHandleRoot(HandleBase* handle, AgentResourceContext& context);

} // namespace Meta
