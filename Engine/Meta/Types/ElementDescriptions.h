// Descriptions of container elements that have no members of their own, and the object
// functions of Color.
//
// Raw pointers held in containers and passed to delegates (InputMapper*, LuaCallback*,
// ScriptObject*, void*, Agent*, Node*) are described by name and
// size alone: no members, no operations, no object functions. The default operations therefore
// apply to them: the default serializer stores no bytes for the value, and two pointers are
// equivalent when their bits are equal. The pointed-to classes are only named here; the
// subsystems that define them take their names over with them.
//
// Color's object functions make the opaque black a new colour is meant to be (r = g = b = 0,
// a = 1), which a value-initialised Color (all four zero) is not; copy and delete are the byte
// copy and free shared by every 16-byte value that copies bitwise.
//
// Threads: descriptions are built once under their build locks; the table is constant.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"

class InputMapper;
class LuaCallback;
class ScriptObject;
class Agent;
class Node;

ENGINE_TYPE_NAME(InputMapper);
ENGINE_TYPE_NAME(LuaCallback);
ENGINE_TYPE_NAME(ScriptObject);
ENGINE_TYPE_NAME(Agent);
ENGINE_TYPE_NAME(Node);

namespace ElementDescriptions {

// New, Delete, Construct, CopyConstruct and Destroy of Color; no cast.
extern const MetaObjectFunctions kColorObjectFunctions;

} // namespace ElementDescriptions

// Builds the pointer element descriptions (start-up registration; the getters build them on
// first use anyway).
void RegisterElementDescriptions();
