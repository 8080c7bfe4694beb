// ScriptManager: vectors, the table forms of small records, and class-bound values.
//
// A vector value is a 12-byte userdata whose metatable is the "Vector3" table; a class-bound
// value is a userdata holding a copy of an engine value, its metatable the class table of the
// value's class. Both are recognised by the metatable's identity and the userdata's size before
// a byte is read: scripts can hand any userdata any metatable through the debug library.
#include "GameEngine/Script/ScriptManager.h"

#include "Core/Math/Color.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Script/ScriptManagerLocal.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include "lauxlib.h"
#include "lua.h"

#include <cstring>
#include <initializer_list>

namespace {

// Indexed by ComponentKey, so the order here must follow the enumerators. CreateComponentKeys
// stores each text in the registry, and PushComponentKey falls back to this table when no
// reference exists.
constexpr const char* kComponentKeyTexts[ScriptManagerLocal::eKey_Count] = {
    "x",    "y",          "z",     "w",         "r",   "g",     "b",   "a",  "code",
    "type", "controller", "agent", "agentName", "yaw", "pitch", "min", "max"};
constexpr const char kVectorMetatableName[] = "Vector3";
// Three packed floats, 12 bytes. The size doubles as a type check in IsVectorUserdata, so
// NewVector has to allocate exactly this much.
constexpr size_t kVectorSize = 3 * sizeof(float);

using ScriptManagerLocal::ComponentKey;

// t[key] as a number (nil and non-numbers count as 0); t is an absolute index.
float GetNumberField(lua_State* state, int table, ComponentKey key) {
    ScriptManagerLocal::PushComponentKey(state, key);
    // This honours "__index", so a table with a metatable may run script code or raise an error
    // here. The conversion also accepts numeric strings: a field holding "2" reads as 2, while nil
    // or "abc" reads as 0.
    lua_gettable(state, table);
    const float value = static_cast<float>(lua_tonumberx(state, -1, nullptr));
    lua_pop(state, 1);
    return value;
}

// Expects the target table on top of the stack. With key and value pushed above it the table sits
// at -3, and the raw store pops both, leaving it on top for the next field.
void SetNumberField(lua_State* state, ComponentKey key, float value) {
    ScriptManagerLocal::PushComponentKey(state, key);
    lua_pushnumber(state, value);
    lua_rawset(state, -3);
}

// Reads the string or number at index (absolute) through T's text form.
template <typename T>
void ParseText(lua_State* state, int index, T& out) {
    // lua_tolstring turns a number into a string in its own stack slot, so a copy is converted and
    // the caller's value keeps its type. The text is copied into a String before the pop, after
    // which Lua may collect its own.
    lua_pushvalue(state, index);
    String text(lua_tolstring(state, -1, nullptr));
    lua_pop(state, 1);
    Meta::PerformOperation(&out, GetMetaClassDescription<T>(), nullptr, MetaOperation_FromString, &text);
}

// One number field of a record's table form: its key and the record's member.
struct FieldIn {
    ComponentKey key;
    float* out;
};
// The outgoing counterpart of FieldIn: it carries a copy of the number, where FieldIn points at
// the member to fill.
struct FieldOut {
    ComponentKey key;
    float value;
};

// Reads the fields of the table at index into the record's members; a value that is no table
// leaves them as they were.
void ReadNumberFields(lua_State* state, int index, std::initializer_list<FieldIn> fields) {
    // GetNumberField pushes a key before it reads the table, which would shift a relative index
    // such as -1 onto the wrong slot.
    index = lua_absindex(state, index);
    if (lua_type(state, index) != LUA_TTABLE) {
        return;
    }
    // Each listed member is overwritten, including those the table lacks. For a colour starting as
    // (1, 1, 1, 1), the table {r=0.5} gives (0.5, 0, 0, 0), not a half-red with the other members
    // kept.
    for (const FieldIn& field : fields) {
        *field.out = GetNumberField(state, index, field.key);
    }
}

// Pushes a new table holding the fields; the number of values pushed (1).
int PushNumberFields(lua_State* state, std::initializer_list<FieldOut> fields) {
    lua_createtable(state, 0, static_cast<int>(fields.size()));
    for (const FieldOut& field : fields) {
        SetNumberField(state, field.key, field.value);
    }
    return 1;
}

// Pushes a new vector and returns its components. The pointer stays valid only while the userdata
// is reachable from Lua, so callers keep it on the stack for as long as they use it.
float* NewVector(lua_State* state, float x, float y, float z) {
    auto* components = static_cast<float*>(lua_newuserdata(state, kVectorSize));
    components[0] = x;
    components[1] = y;
    components[2] = z;
    // Without a metatable, as after ReleaseVectorMetatable, the value is still pushed but is plain
    // userdata that IsVectorUserdata refuses.
    if (gScriptState.mVectorMetatableRef != LUA_REFNIL) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, gScriptState.mVectorMetatableRef);
        lua_setmetatable(state, -2);
    }
    return components;
}

// An operand of the arithmetic operators: a vector, or a value that becomes one; otherwise
// the argument error.
float* CheckVectorOperand(lua_State* state, int index) {
    // A table, string or number is replaced in its argument slot by the new vector. That slot
    // keeps the vector alive while the other operand is converted and the result allocated, so
    // both component pointers stay valid in the operators.
    float* components = ScriptManager::ToVectorPointer(state, index);
    if (components == nullptr) {
        const char* message =
            lua_pushfstring(state, "%s expected, got %s", kVectorMetatableName, luaL_typename(state, index));
        // luaL_argerror does not return, so callers get a non-null pointer and need no check of
        // their own.
        luaL_argerror(state, index, message);
    }
    return components;
}

// The component a one-character key names (0 to 2), or -1.
int ComponentIndex(lua_State* state, int index) {
    // Number keys are refused by type first, so v[1] names no component and the key is not
    // converted to text in its slot. The length test then refuses longer keys such as "xy".
    if (lua_type(state, index) != LUA_TSTRING) {
        return -1;
    }
    size_t length = 0;
    const char* key = lua_tolstring(state, index, &length);
    if (length != 1) {
        return -1;
    }
    return key[0] == 'x' ? 0 : key[0] == 'y' ? 1 : key[0] == 'z' ? 2 : -1;
}

// "__index": the component, or nil for any other key. The first argument is checked because a
// script can fetch the metamethod and call it with values of its own.
int VectorIndex(lua_State* state) {
    const int component = ComponentIndex(state, 2);
    if (component < 0 || !ScriptManager::IsVectorUserdata(state, 1)) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushnumber(state, static_cast<const float*>(lua_touserdata(state, 1))[component]);
    return 1;
}

// "__newindex": writes into the userdata itself, so every script variable that refers to this
// vector sees the change. Other keys are ignored without an error.
int VectorNewIndex(lua_State* state) {
    const int component = ComponentIndex(state, 2);
    if (component >= 0 && ScriptManager::IsVectorUserdata(state, 1)) {
        // Only a real number is stored. Anything else, a numeric string included, sets the
        // component to 0, unlike the table form, where "2" reads as 2.
        static_cast<float*>(lua_touserdata(state, 1))[component] =
            lua_type(state, 3) == LUA_TNUMBER ? static_cast<float>(lua_tonumberx(state, 3, nullptr)) : 0.0f;
    }
    return 0;
}

// "__add": component by component into a new vector, leaving the operands' components unchanged. A
// table works on either side: {x=1} + (1, 2, 3) gives (2, 2, 3), because the missing y and z count
// as 0.
int VectorAdd(lua_State* state) {
    const float* a = CheckVectorOperand(state, 1);
    const float* b = CheckVectorOperand(state, 2);
    NewVector(state, a[0] + b[0], a[1] + b[1], a[2] + b[2]);
    return 1;
}

// "__sub": operand order matters, slot 1 minus slot 2, also when the left side is the one
// converted from a table or text.
int VectorSubtract(lua_State* state) {
    const float* a = CheckVectorOperand(state, 1);
    const float* b = CheckVectorOperand(state, 2);
    NewVector(state, a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    return 1;
}

// "__mul": a number on either side scales, two vectors give their dot product as a number. (1, 2,
// 3) * 2 is the vector (2, 4, 6), while (1, 2, 3) * (4, 5, 6) is 4 + 10 + 18 = 32.
int VectorMultiply(lua_State* state) {
    // The test is by type, so a numeric string is not a factor: it goes to the dot product below
    // and is read as a vector's text form.
    if (lua_type(state, 1) == LUA_TNUMBER || lua_type(state, 2) == LUA_TNUMBER) {
        const int numberIndex = lua_type(state, 1) == LUA_TNUMBER ? 1 : 2;
        // The two slots add up to 3, so this picks the other one: number in 1 gives vector in 2,
        // and the reverse.
        const int vectorIndex = 3 - numberIndex;
        const float factor = static_cast<float>(lua_tonumberx(state, numberIndex, nullptr));
        const float* v = CheckVectorOperand(state, vectorIndex);
        NewVector(state, v[0] * factor, v[1] * factor, v[2] * factor);
        return 1;
    }
    const float* a = CheckVectorOperand(state, 1);
    const float* b = CheckVectorOperand(state, 2);
    lua_pushnumber(state, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    return 1;
}

// "__unm": Lua passes the operand twice for a unary operator, and only the first is used.
int VectorNegate(lua_State* state) {
    const float* v = CheckVectorOperand(state, 1);
    NewVector(state, -v[0], -v[1], -v[2]);
    return 1;
}

// "__eq": both sides must already be vectors. Nothing is converted here, so a table with the same
// numbers does not compare equal.
int VectorEquals(lua_State* state) {
    if (!ScriptManager::IsVectorUserdata(state, 1) || !ScriptManager::IsVectorUserdata(state, 2)) {
        lua_pushboolean(state, 0);
        return 1;
    }
    const float* a = static_cast<const float*>(lua_touserdata(state, 1));
    const float* b = static_cast<const float*>(lua_touserdata(state, 2));
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    // Squared distance against 1e-8, so vectors closer than 0.0001 are equal. A difference of
    // 0.00005 in x alone gives 2.5e-9 and is equal; 0.0002 gives 4e-8 and is not. Equality is
    // therefore not transitive, and a NaN component makes the result false.
    lua_pushboolean(state, dx * dx + dy * dy + dz * dz < 1e-8f ? 1 : 0);
    return 1;
}

int VectorToString(lua_State* state) {
    if (!ScriptManager::IsVectorUserdata(state, 1)) {
        return 0;
    }
    Vector3 vector;
    // Copied as bytes, which relies on Vector3 starting with x, y and z as three adjacent floats,
    // the same layout NewVector writes.
    std::memcpy(&vector, lua_touserdata(state, 1), kVectorSize);
    String text;
    Meta::PerformOperation(&vector, GetMetaClassDescription<Vector3>(), nullptr, MetaOperation_ToString,
                           &text);
    lua_pushlstring(state, text.c_str(), text.length());
    return 1;
}

// --- Class-bound values. ---
// Layout: the value at the first 16-byte-aligned address of the block, then one byte (the last
// of the block) that says whether the value is still constructed, so that a "__gc" called by a
// script before the collector's own destroys the value once.
constexpr size_t kValueAlignment = 16;

// The 16 extra bytes cover both the alignment shift, at most 15, and the mark in the last byte. A
// 40-byte class takes 56 bytes: even shifted by 15 the value ends at byte 54, and the mark is byte
// 55.
size_t ValueUserdataSize(const MetaClassDescription* valueClass) {
    return static_cast<size_t>(valueClass->mClassSize) + kValueAlignment;
}

// Rounds up to the next multiple of 16: 0x1008 becomes 0x1010, and 0x1010 stays. The block of a
// full userdata does not move, so the same address comes out on each call.
void* AlignedValue(void* block) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<void*>((address + kValueAlignment - 1) & ~(uintptr_t{kValueAlignment} - 1));
}

// The mark's place depends on the class size, so a wrong class would read or write another byte.
// Callers reading a script's value must have matched class and block size first.
uint8_t* LiveMark(void* block, const MetaClassDescription* valueClass) {
    return static_cast<uint8_t*>(block) + ValueUserdataSize(valueClass) - 1;
}

// "__gc" of class-bound values. GetValueUserdataClass also answers null once the mark is cleared,
// so a second call ends at the first test.
int ValueUserdataCollect(lua_State* state) {
    MetaClassDescription* valueClass = ScriptManager::GetValueUserdataClass(state, 1);
    if (valueClass == nullptr) {
        return 0;
    }
    void* block = lua_touserdata(state, 1);
    uint8_t* live = LiveMark(block, valueClass);
    if (*live != 0) {
        *live = 0;
        MetaClassDescription::Destroy(valueClass, AlignedValue(block));
    }
    return 0;
}

// --- LocationInfo, the one class with a field setter (index 0 of the setter table). ---
bool SetLocationInfoField(lua_State* state, const char* key, int valueIndex, LocationInfo& info) {
    // Strings and numbers become the agent's name, through a copy so that a number keeps its type
    // in its slot. Any other value, nil included, clears the name.
    if (std::strcmp(key, "agent") == 0) {
        const int type = lua_type(state, valueIndex);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            lua_pushvalue(state, valueIndex);
            size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            info.mAttachmentAgent = String(text, length);
            lua_pop(state, 1);
        } else {
            info.mAttachmentAgent = String();
        }
        return true;
    }
    if (std::strcmp(key, "node") == 0) {
        // ToSymbol yields a default Symbol for a value it cannot read, so assigning nil resets the
        // node.
        info.mAttachmentNode = ScriptManager::ToSymbol(state, valueIndex);
        return true;
    }
    if (std::strcmp(key, "position") == 0) {
        // A table or text at valueIndex is replaced there by a vector, so the slot must be one the
        // caller can let change. A value that cannot become a vector leaves the position as it
        // was, and the key still counts as handled.
        if (const float* v = ScriptManager::ToVectorPointer(state, valueIndex)) {
            info.mInitialLocalTransform.mTrans = Vector3(v[0], v[1], v[2]);
        }
        return true;
    }
    if (std::strcmp(key, "rotation") == 0) {
        // The identity rotation is what remains for a value that is neither table nor text. A
        // table sets all four members, absent ones to 0, so {x=1} gives (1, 0, 0, 0), with w at 0.
        Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
        ScriptManager::ToQuaternion(state, valueIndex, rotation);
        info.mInitialLocalTransform.mRot = rotation;
        return true;
    }
    return false;
}

// The class has to match before the pointer is taken, since GetValueUserdataPointer checks nothing
// itself.
LocationInfo* ToLocationInfo(lua_State* state, int index) {
    MetaClassDescription* locationClass = GetMetaClassDescription<LocationInfo>();
    if (ScriptManager::GetValueUserdataClass(state, index) != locationClass) {
        return nullptr;
    }
    return static_cast<LocationInfo*>(ScriptManager::GetValueUserdataPointer(state, index, locationClass));
}

// "__index" of LocationInfo values; an unknown key gives nil. Position and rotation are pushed as
// copies, so a script line such as info.position.x = 1 changes only the copy. To move the record a
// script has to assign the whole position.
int LocationInfoIndex(lua_State* state) {
    LocationInfo* info = lua_gettop(state) >= 2 ? ToLocationInfo(state, 1) : nullptr;
    const char* key =
        info != nullptr && lua_type(state, 2) == LUA_TSTRING ? lua_tolstring(state, 2, nullptr) : "";
    if (std::strcmp(key, "agent") == 0) {
        lua_pushlstring(state, info->mAttachmentAgent.c_str(), info->mAttachmentAgent.length());
    } else if (std::strcmp(key, "node") == 0) {
        ScriptManager::PushSymbol(state, info->mAttachmentNode);
    } else if (std::strcmp(key, "position") == 0) {
        ScriptManager::PushVector3(state, info->mInitialLocalTransform.mTrans);
    } else if (std::strcmp(key, "rotation") == 0) {
        ScriptManager::PushQuaternion(state, info->mInitialLocalTransform.mRot);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int LocationInfoNewIndex(lua_State* state) {
    LocationInfo* info = lua_gettop(state) >= 3 ? ToLocationInfo(state, 1) : nullptr;
    if (info != nullptr && lua_type(state, 2) == LUA_TSTRING) {
        // The setter's result is dropped, so assigning an unknown key does nothing and raises no
        // error.
        SetLocationInfoField(state, lua_tolstring(state, 2, nullptr), 3, *info);
    }
    return 0;
}

} // namespace

// --- Component keys and the "Vector3" metatable (state set-up and shutdown). ---

void ScriptManagerLocal::CreateComponentKeys(lua_State* state) {
    for (int key = 0; key < eKey_Count; ++key) {
        lua_pushstring(state, kComponentKeyTexts[key]);
        // luaL_ref pops the string and keeps it in the registry, so later lookups fetch the
        // existing string instead of creating it from text.
        gScriptState.mComponentKeyRefs[key] = luaL_ref(state, LUA_REGISTRYINDEX);
    }
}

void ScriptManagerLocal::ReleaseComponentKeys(lua_State* state) {
    for (int32_t& ref : gScriptState.mComponentKeyRefs) {
        luaL_unref(state, LUA_REGISTRYINDEX, ref);
        // Marks the key as absent, which sends PushComponentKey to its text fallback instead of a
        // freed registry slot that may be reused for something else.
        ref = LUA_REFNIL;
    }
}

// Both branches push exactly one value; callers count on that for their relative indexes.
void ScriptManagerLocal::PushComponentKey(lua_State* state, ComponentKey key) {
    if (gScriptState.mComponentKeyRefs[key] != LUA_REFNIL) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, gScriptState.mComponentKeyRefs[key]);
    } else {
        lua_pushstring(state, kComponentKeyTexts[key]);
    }
}

void ScriptManagerLocal::CreateVectorMetatable(lua_State* state) {
    luaL_newmetatable(state, kVectorMetatableName);
    const luaL_Reg operators[] = {
        {"__index", &VectorIndex},  {"__newindex", &VectorNewIndex}, {"__add", &VectorAdd},
        {"__sub", &VectorSubtract}, {"__mul", &VectorMultiply},      {"__unm", &VectorNegate},
        {"__eq", &VectorEquals},    {"__tostring", &VectorToString}, {nullptr, nullptr}};
    luaL_setfuncs(state, operators, 0);
    // The address has to be taken before luaL_ref, which pops the table. The reference keeps the
    // table alive, so the address cannot come to belong to another table while it serves as the
    // vector's identity.
    gScriptState.mpVectorMetatable = lua_topointer(state, -1);
    gScriptState.mVectorMetatableRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

// From here on no userdata counts as a vector, because IsVectorUserdata refuses everything while
// the pointer is null.
void ScriptManagerLocal::ReleaseVectorMetatable(lua_State* state) {
    luaL_unref(state, LUA_REGISTRYINDEX, gScriptState.mVectorMetatableRef);
    gScriptState.mVectorMetatableRef = LUA_REFNIL;
    gScriptState.mpVectorMetatable = nullptr;
}

// With the map empty GetValueUserdataClass recognises nothing, so a "__gc" that runs later
// destroys no value. Values that still need their destructor have to be collected before this
// call.
void ScriptManagerLocal::ReleaseClassTables() {
    gScriptState.mClassTables.clear();
}

// --- Vectors. ---

bool ScriptManager::IsVectorUserdata(lua_State* state, int index) {
    // lua_getmetatable comes last because it pushes a value only on success; every early return
    // therefore leaves the stack as it was.
    if (lua_type(state, index) != LUA_TUSERDATA || gScriptState.mpVectorMetatable == nullptr ||
        lua_rawlen(state, index) != kVectorSize || !lua_getmetatable(state, index)) {
        return false;
    }
    const bool isVector = lua_topointer(state, -1) == gScriptState.mpVectorMetatable;
    lua_pop(state, 1);
    return isVector;
}

// Returns the components of the value at index, first converting text or a table into a new vector
// that takes over that stack slot. Writes through the pointer reach the script's own object only
// if it was a vector already; a script's table stays unchanged. The pointer holds as long as the
// slot does.
float* ScriptManager::ToVectorPointer(lua_State* state, int index) {
    // lua_replace needs the original slot, and a relative index would point elsewhere once the new
    // vector is pushed.
    index = lua_absindex(state, index);
    const int type = lua_type(state, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        Vector3 vector;
        ParseText(state, index, vector);
        float* components = NewVector(state, vector.x, vector.y, vector.z);
        lua_replace(state, index);
        return components;
    }
    if (type == LUA_TTABLE) {
        if (!lua_checkstack(state, 3)) {
            return nullptr;
        }
        const float x = GetNumberField(state, index, ScriptManagerLocal::eKey_X);
        const float y = GetNumberField(state, index, ScriptManagerLocal::eKey_Y);
        const float z = GetNumberField(state, index, ScriptManagerLocal::eKey_Z);
        float* components = NewVector(state, x, y, z);
        lua_replace(state, index);
        return components;
    }
    return IsVectorUserdata(state, index) ? static_cast<float*>(lua_touserdata(state, index)) : nullptr;
}

// Returns 1 when out was set, or 0 with out untouched. The stack slot may be converted as
// ToVectorPointer describes.
int ScriptManager::ToVector3(lua_State* state, int index, Vector3& out) {
    const float* components = ToVectorPointer(state, index);
    if (components == nullptr) {
        return 0;
    }
    out = Vector3(components[0], components[1], components[2]);
    return 1;
}

int ScriptManager::PushVector3(lua_State* state, const Vector3& vector) {
    NewVector(state, vector.x, vector.y, vector.z);
    return 1;
}

void ScriptManager::ToVector2(lua_State* state, int index, Vector2& out) {
    index = lua_absindex(state, index);
    // A vector gives its x and y, and z is dropped. Otherwise only a table is read; text is not
    // parsed here and leaves out as it was.
    if (IsVectorUserdata(state, index)) {
        const float* components = static_cast<const float*>(lua_touserdata(state, index));
        out.x = components[0];
        out.y = components[1];
        return;
    }
    ReadNumberFields(state, index,
                     {{ScriptManagerLocal::eKey_X, &out.x}, {ScriptManagerLocal::eKey_Y, &out.y}});
}

int ScriptManager::PushVector2(lua_State* state, const Vector2& vector) {
    return PushNumberFields(state,
                            {{ScriptManagerLocal::eKey_X, vector.x}, {ScriptManagerLocal::eKey_Y, vector.y}});
}

// Text goes through the quaternion's own text form and a table sets all four members. Any other
// value leaves out unchanged, so callers set their default beforehand.
void ScriptManager::ToQuaternion(lua_State* state, int index, Quaternion& out) {
    index = lua_absindex(state, index);
    const int type = lua_type(state, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        ParseText(state, index, out);
        return;
    }
    ReadNumberFields(state, index,
                     {{ScriptManagerLocal::eKey_X, &out.x},
                      {ScriptManagerLocal::eKey_Y, &out.y},
                      {ScriptManagerLocal::eKey_Z, &out.z},
                      {ScriptManagerLocal::eKey_W, &out.w}});
}

int ScriptManager::PushQuaternion(lua_State* state, const Quaternion& quaternion) {
    return PushNumberFields(state, {{ScriptManagerLocal::eKey_X, quaternion.x},
                                    {ScriptManagerLocal::eKey_Y, quaternion.y},
                                    {ScriptManagerLocal::eKey_Z, quaternion.z},
                                    {ScriptManagerLocal::eKey_W, quaternion.w}});
}

// Only tables are read. A table without "a" sets alpha to 0, not to opaque.
void ScriptManager::ToColor(lua_State* state, int index, Color& out) {
    ReadNumberFields(state, index,
                     {{ScriptManagerLocal::eKey_R, &out.r},
                      {ScriptManagerLocal::eKey_G, &out.g},
                      {ScriptManagerLocal::eKey_B, &out.b},
                      {ScriptManagerLocal::eKey_A, &out.a}});
}

int ScriptManager::PushColor(lua_State* state, const Color& color) {
    return PushNumberFields(state, {{ScriptManagerLocal::eKey_R, color.r},
                                    {ScriptManagerLocal::eKey_G, color.g},
                                    {ScriptManagerLocal::eKey_B, color.b},
                                    {ScriptManagerLocal::eKey_A, color.a}});
}

// The "r" key is shared with Color and means the radius member here; yaw fills mTheta and pitch
// mPhi, the same pairing PushPolar writes.
void ScriptManager::ToPolar(lua_State* state, int index, Polar& out) {
    ReadNumberFields(state, index,
                     {{ScriptManagerLocal::eKey_R, &out.mR},
                      {ScriptManagerLocal::eKey_Yaw, &out.mTheta},
                      {ScriptManagerLocal::eKey_Pitch, &out.mPhi}});
}

int ScriptManager::PushPolar(lua_State* state, const Polar& polar) {
    return PushNumberFields(state, {{ScriptManagerLocal::eKey_R, polar.mR},
                                    {ScriptManagerLocal::eKey_Yaw, polar.mTheta},
                                    {ScriptManagerLocal::eKey_Pitch, polar.mPhi}});
}

void ScriptManager::ToRange(lua_State* state, int index, TRange<float>& out) {
    ReadNumberFields(state, index,
                     {{ScriptManagerLocal::eKey_Min, &out.min}, {ScriptManagerLocal::eKey_Max, &out.max}});
}

int ScriptManager::PushRange(lua_State* state, const TRange<float>& range) {
    return PushNumberFields(
        state, {{ScriptManagerLocal::eKey_Min, range.min}, {ScriptManagerLocal::eKey_Max, range.max}});
}

// --- Class-bound values. ---

void ScriptManager::PushClassMetatable(lua_State* state, MetaClassDescription* valueClass) {
    // The class description's address is the registry key, so each class has its own entry.
    lua_rawgetp(state, LUA_REGISTRYINDEX, valueClass);
    // Only a table this state made for the class counts; a script may have written anything
    // under the key through debug.getregistry.
    if (lua_istable(state, -1)) {
        auto found = gScriptState.mClassTables.find(lua_topointer(state, -1));
        if (found != gScriptState.mClassTables.end() && found->second == valueClass) {
            return;
        }
    }
    lua_pop(state, 1);
    lua_createtable(state, 0, 4);
    lua_pushlightuserdata(state, valueClass);
    lua_setfield(state, -2, "__Class");
    lua_pushcfunction(state, &ValueUserdataCollect);
    // Must be set before the table is given to a value: Lua marks an object for finalisation when
    // its metatable is set, and only if "__gc" is present then.
    lua_setfield(state, -2, "__gc");
    gScriptState.mClassTables[lua_topointer(state, -1)] = valueClass;
    // lua_rawsetp pops the value it stores, so a second copy is pushed to stay behind for the
    // caller.
    lua_pushvalue(state, -1);
    lua_rawsetp(state, LUA_REGISTRYINDEX, valueClass);
}

void ScriptManager::PushValueUserdata(lua_State* state, const void* value, MetaClassDescription* valueClass) {
    const size_t size = ValueUserdataSize(valueClass);
    void* block = lua_newuserdata(state, size);
    // Clears the live mark too, so the block does not count as a value before the copy is
    // constructed.
    std::memset(block, 0, size);
    MetaClassDescription::CopyConstruct(valueClass, AlignedValue(block), value);
    *LiveMark(block, valueClass) = 1;
    PushClassMetatable(state, valueClass);
    // The metatable goes on last, so "__gc" cannot reach a block whose value is not yet
    // constructed.
    lua_setmetatable(state, -2);
}

MetaClassDescription* ScriptManager::GetValueUserdataClass(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TUSERDATA || !lua_getmetatable(state, index)) {
        return nullptr;
    }
    auto found = gScriptState.mClassTables.find(lua_topointer(state, -1));
    // Popped before the size test, so a relative index points at the userdata again.
    lua_pop(state, 1);
    // The size must match before the mark is read, since a shorter block could end before the
    // mark's position.
    if (found == gScriptState.mClassTables.end() ||
        lua_rawlen(state, index) != ValueUserdataSize(found->second)) {
        return nullptr;
    }
    // A value already destroyed by a "__gc" a script called is no value any more.
    if (*LiveMark(lua_touserdata(state, index), found->second) == 0) {
        return nullptr;
    }
    return found->second;
}

// Does no check: the caller must have had a class from GetValueUserdataClass for this same slot.
void* ScriptManager::GetValueUserdataPointer(lua_State* state, int index, MetaClassDescription*) {
    return AlignedValue(lua_touserdata(state, index));
}

// Fills the fields named in the table at index and keeps the rest of out. The value at index must
// be a table, as lua_next requires. Classes without a field setter are left untouched.
void ScriptManager::ReadValueFromTable(lua_State* state, int index, void* out,
                                       MetaClassDescription* valueClass) {
    index = lua_absindex(state, index);
    if (!lua_checkstack(state, 5)) {
        return;
    }
    PushClassMetatable(state, valueClass);
    lua_getfield(state, -1, "__TypeIdx");
    // The index is there only after SetupLocationInfoMetatable has run. The class is compared as
    // well because out is cast to LocationInfo below, and a script could write "__TypeIdx" into
    // another class table.
    const bool hasSetter = lua_type(state, -1) == LUA_TNUMBER && lua_tonumberx(state, -1, nullptr) == 0 &&
                           valueClass == GetMetaClassDescription<LocationInfo>();
    lua_pop(state, 2);
    if (!hasSetter) {
        return;
    }
    auto& info = *static_cast<LocationInfo*>(out);
    lua_pushnil(state);
    while (lua_next(state, index) != 0) {
        // Only string keys are converted: lua_tolstring would change a number key in place and
        // confuse the next lua_next.
        if (lua_type(state, -2) == LUA_TSTRING) {
            // The top of the stack is the value's slot. The setter may replace it with a vector,
            // but the key below stays as it was for the next step.
            SetLocationInfoField(state, lua_tolstring(state, -2, nullptr), lua_gettop(state), info);
        }
        lua_pop(state, 1);
    }
}

// Adds field access to the shared class table, so LocationInfo values pushed earlier with that
// table gain it too.
void ScriptManager::SetupLocationInfoMetatable(lua_State* state) {
    PushClassMetatable(state, GetMetaClassDescription<LocationInfo>());
    lua_pushcfunction(state, &LocationInfoIndex);
    lua_setfield(state, -2, "__index");
    lua_pushcfunction(state, &LocationInfoNewIndex);
    lua_setfield(state, -2, "__newindex");
    lua_pushinteger(state, 0);
    lua_setfield(state, -2, "__TypeIdx");
    lua_pop(state, 1);
}
