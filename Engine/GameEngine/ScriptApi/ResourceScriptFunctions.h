// The Lua-callable functions over resource sets, locations, names and archives (registered
// through ENGINE_SCRIPT_FUNCTION in ResourceSetFunctions.cpp and ResourceLocationFunctions.cpp),
// and the argument readers they share.
//
// The functions never raise a Lua error: a missing set or location gives false, nil, nothing
// or an empty table as each function documents. Numbers from scripts are clamped into the
// integer range they are stored in.
//
// Threads: main thread only, like every script function.
#pragma once

#include "Core/String.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace ResourceScriptFunctions {

// The registry entries live in units that nothing else references; a program that runs the
// resource registry script calls these so that the linker keeps both units.
void LinkResourceSetFunctions();
void LinkResourceLocationFunctions();

// The number at index as an int32 (NaN 0, out-of-range values clamped); fallback when the
// value is not a number or a numeric string.
int32_t ToInt32(lua_State* state, int index, int32_t fallback);
// The text of a string or number at index (copied, the stack slot is left unchanged); the
// empty String for anything else.
String ToText(lua_State* state, int index);
// Pushes a new table whose entries 1..count are the Symbols of hashes in ascending hash order
// (hashes is sorted in place).
void PushSymbolTable(lua_State* state, uint64_t* hashes, size_t count);

} // namespace ResourceScriptFunctions
