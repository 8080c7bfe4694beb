// The reference hooks of the scene classes' Ptr values, for headers that hold such a Ptr
// before the class is complete. Agents and scenes are not counted: an agent lives from
// Agent::Create to Agent::Destroy, a scene as long as its cache record keeps it loaded, so a
// Ptr to either is a plain pointer. Nodes count their references and delete themselves at
// zero (Node.h).
#pragma once

#include "Core/Ptr.h"

class Agent;
class Scene;

template <>
struct PtrTraits<Agent> : PtrHookNone<Agent> {};
template <>
struct PtrTraits<Scene> : PtrHookNone<Scene> {};
