// The argument kit of the Lua-callable engine functions: the signature check and the readers.
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "Core/Math/Color.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lua.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns raw Lua stack slots into engine values in two stages: the constructor's check hands
// doubtful slots to CheckPosition, which overwrites a value of the wrong kind with nil, and the
// readers then give a nil slot their fallback or empty value. Reading has to come before Clear,
// because the readers look at the live stack; the push functions return how many results they left
// there. Separately, static signature records link themselves into the list headed here, which is
// constant-initialised so that it is already null when the first record's constructor runs,
// whichever source file that is in.
constinit ScriptArguments::SignatureEntry* gpFirstSignature = nullptr;

bool IsSymbolOrName(lua_State* state, int index, int type) {
    return type == LUA_TSTRING || type == LUA_TNUMBER ||
           (type == LUA_TUSERDATA && ScriptManager::IsSymbolUserdata(state, index));
}

// Whether the value at index (not nil) is of the kind letter; an engine object's table whose
// object is gone is of no kind.
bool IsOfKind(lua_State* state, int index, char kind) {
    const int type = lua_type(state, index);
    // Without this test, the table of a destroyed object would pass as an ordinary table for kinds
    // such as 't' or 'v'. Plain tables are unaffected and go on to the switch.
    if (type == LUA_TTABLE && kind != 'a' && kind != 'b' &&
        ScriptManager::IsScriptObjectTable(state, index) &&
        ScriptManager::ToScriptObject(state, index, true) == nullptr) {
        return false;
    }
    switch (kind) {
    case 'n':
        if (type == LUA_TNUMBER) {
            return true;
        }
        // Text counts when Lua can convert it: "12" passes, "abc" does not. The slot itself stays
        // a string, and Number converts it again when the body reads it.
        if (type == LUA_TSTRING) {
            int isNumber = 0;
            lua_tonumberx(state, index, &isNumber);
            return isNumber != 0;
        }
        return false;
    case 's':
        return type == LUA_TSTRING || type == LUA_TNUMBER;
    case 'k':
        return IsSymbolOrName(state, index, type);
    case 'v':
        // Text and numbers read through the vector's text form ("x,y,z"), as ToVector3 reads them.
        return type == LUA_TTABLE || type == LUA_TSTRING || type == LUA_TNUMBER ||
               (type == LUA_TUSERDATA && ScriptManager::IsVectorUserdata(state, index));
    case 'q':
        // Text and numbers read through the quaternion's text form ("x,y,z,w").
        return type == LUA_TTABLE || type == LUA_TSTRING || type == LUA_TNUMBER;
    case 'c':
    case 't':
    case 'o':
        return type == LUA_TTABLE;
    case 'O':
        return type == LUA_TTABLE || IsSymbolOrName(state, index, type);
    case 'f':
        // A string passes on its type alone; whether a global of that name exists is not looked up
        // here.
        return type == LUA_TFUNCTION || type == LUA_TSTRING || type == LUA_TTABLE;
    default: // 'a', 'b' and unknown letters take anything
        return true;
    }
}

} // namespace

// Each record is put in front of the previous head, so the list runs in reverse order of
// construction. That order is unspecified across source files, so a walker must not depend on it.
// Only the pointers are stored: the name and signature must live as long as the record, as the
// macro's string literals do.
ScriptArguments::SignatureEntry::SignatureEntry(const char* name, const char* signature,
                                                ScriptBindingGroupId group)
    : mName(name), mSignature(signature), mGroup(group), mpNext(gpFirstSignature) {
    gpFirstSignature = this;
}

const ScriptArguments::SignatureEntry* ScriptArguments::GetFirstSignature() {
    return gpFirstSignature;
}

void ScriptArguments::CheckPosition(int index, char kind) const {
    if (!IsOfKind(mpState, index, kind)) {
        // The replace pops the pushed nil into the slot, so the stack height, mCount and the other
        // positions stay as they were.
        lua_pushnil(mpState);
        lua_replace(mpState, index);
    }
}

bool ScriptArguments::Has(int index) const {
    // Past the top (after Clear) reads as none, which is below nil.
    return index >= 1 && index <= mCount && lua_type(mpState, index) > LUA_TNIL;
}

// The limits are tested before the cast because casting an out-of-range double is undefined, and
// NaN is tested first because it would fail both comparisons. In range, the fraction is dropped:
// 2.9 gives 2, -2.9 gives -2, and 3e9 gives INT32_MAX.
int32_t ScriptArguments::SaturateInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

int64_t ScriptArguments::SaturateInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -9223372036854775808.0) {
        return INT64_MIN;
    }
    // As a double this constant rounds up to 2^63, the first value that does not fit, so the
    // comparison must include equality. The next double below it is 2^63 - 1024, which casts
    // exactly.
    if (value >= 9223372036854775807.0) {
        return INT64_MAX;
    }
    return static_cast<int64_t>(value);
}

int32_t ScriptArguments::Int(int index, int32_t fallback) const {
    return Has(index) ? SaturateInt32(Number(index, fallback)) : fallback;
}

int64_t ScriptArguments::Int64(int index, int64_t fallback) const {
    return Has(index) ? SaturateInt64(Number(index, static_cast<double>(fallback))) : fallback;
}

// Lua truth makes the number 0 and the empty string true; of the values that pass Has, only false
// reads as false.
bool ScriptArguments::Bool(int index, bool fallback) const {
    return Has(index) ? lua_toboolean(mpState, index) != 0 : fallback;
}

String ScriptArguments::Text(int index) const {
    return Has(index) ? TextAt(mpState, index) : String();
}

String ScriptArguments::TextAt(lua_State* state, int index) {
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return String();
    }
    // A copy converts, so that the slot (an argument, or a key being walked) keeps its type.
    lua_pushvalue(state, index);
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    // Built before the pop, since Lua's text pointer is only good while the copy is on the stack.
    // Passing the length keeps text with embedded zero bytes whole.
    String result = text != nullptr ? String(text, length) : String();
    lua_pop(state, 1);
    return result;
}

int32_t ScriptArguments::IntAt(lua_State* state, int index, int32_t fallback) {
    int isNumber = 0;
    const lua_Number number = lua_tonumberx(state, index, &isNumber);
    return isNumber != 0 ? SaturateInt32(number) : fallback;
}

Symbol ScriptArguments::Key(int index) const {
    return Has(index) ? ScriptManager::ToSymbol(mpState, index) : Symbol();
}

Vector3 ScriptArguments::Vector(int index) const {
    Vector3 vector(0.0f, 0.0f, 0.0f);
    if (Has(index)) {
        ScriptManager::ToVector3(mpState, index, vector);
    }
    return vector;
}

Quaternion ScriptArguments::Quat(int index) const {
    Quaternion quaternion = Quaternion::Identity;
    if (Has(index)) {
        ScriptManager::ToQuaternion(mpState, index, quaternion);
    }
    return quaternion;
}

Color ScriptArguments::Colour(int index) const {
    Color colour(0.0f, 0.0f, 0.0f, 1.0f);
    if (Has(index) && lua_type(mpState, index) == LUA_TTABLE) {
        ScriptManager::ToColor(mpState, index, colour);
    }
    return colour;
}

ScriptObject* ScriptArguments::Object(int index) const {
    // An 'O' position may rightly hold a name or a Symbol value, which is no object and gives null
    // here.
    if (!Has(index) || lua_type(mpState, index) != LUA_TTABLE) {
        return nullptr;
    }
    return ScriptManager::ToScriptObject(mpState, index, true);
}

Agent* ScriptArguments::AgentArg(int index) const {
    return Has(index) ? ScriptManager::GetAgentArgument(mpState, index) : nullptr;
}

HandleBase ScriptArguments::Resource(int index, MetaClassDescription* valueClass) const {
    return Has(index) ? ScriptManager::ToHandle(mpState, index, valueClass) : HandleBase();
}

HandleBase ScriptArguments::AnyResource(int index) const {
    return Has(index) ? ScriptManager::ToResourceHandle(mpState, index) : HandleBase();
}

Handle<PropertySet> ScriptArguments::SetHandle(int index) const {
    // The table of a set itself (as property values and agents hand them out) names that set.
    if (ScriptObject* object = Object(index)) {
        // The class must match exactly; the table of any other object falls through to the
        // resource lookup below.
        if (object->GetObjectDescription() == GetMetaClassDescription<PropertySet>() &&
            object->GetObject() != nullptr) {
            Handle<PropertySet> own;
            static_cast<PropertySet*>(object->GetObject())->GetHandle(own);
            return own;
        }
    }
    Handle<PropertySet> handle(Resource(index, GetMetaClassDescription<PropertySet>()));
    // A set that cannot be loaded becomes the empty handle, so callers need only test IsEmpty.
    if (!handle.IsEmpty() && handle.GetObject() == nullptr) {
        return Handle<PropertySet>();
    }
    return handle;
}

PropertySet* ScriptArguments::Set(int index) const {
    const Handle<PropertySet> handle = SetHandle(index);
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

bool ScriptArguments::Room(int count) const {
    return lua_checkstack(mpState, count) != 0;
}

int ScriptArguments::PushNil() const {
    lua_pushnil(mpState);
    return 1;
}

int ScriptArguments::PushBool(bool value) const {
    lua_pushboolean(mpState, value ? 1 : 0);
    return 1;
}

int ScriptArguments::PushText(const String& text) const {
    lua_pushlstring(mpState, text.data(), text.length());
    return 1;
}

int ScriptArguments::PushKey(const Symbol& symbol) const {
    ScriptManager::PushSymbol(mpState, symbol);
    return 1;
}

bool ScriptArguments::BeginTable(size_t count) const {
    // Two slots serve any count: one for the table and one for the value that each lua_rawseti
    // pops again.
    if (!Room(2)) {
        return false;
    }
    // The size is only a hint: past what the interpreter takes, the table grows as filled.
    lua_createtable(mpState, count < 0x7fffffff ? static_cast<int>(count) : 0, 0);
    return true;
}

int ScriptArguments::PushKeyTable(uint64_t* hashes, size_t count) const {
    // Sorting makes the result independent of the caller's order, and duplicates stay: hashes 9,
    // 3, 3 fill entries 1 to 3 with 3, 3, 9. A count of zero still gives an empty table, not nil.
    std::sort(hashes, hashes + count);
    if (!BeginTable(count)) {
        return 0;
    }
    for (size_t index = 0; index < count; ++index) {
        ScriptManager::PushSymbol(mpState, Symbol(hashes[index]));
        lua_rawseti(mpState, -2, static_cast<lua_Integer>(index + 1));
    }
    return 1;
}

int ScriptArguments::PushAgent(Agent* agent) const {
    ScriptObject* object =
        agent != nullptr ? ScriptObject::Get(agent, GetMetaClassDescription<Agent>()) : nullptr;
    if (object == nullptr) {
        return PushNil();
    }
    object->Push(mpState, false);
    return 1;
}

int ScriptArguments::PushAgentTable(const std::vector<Agent*>& agents) const {
    if (!BeginTable(agents.size())) {
        return 0;
    }
    lua_Integer index = 0;
    for (Agent* agent : agents) {
        // One value is pushed even for a null agent, so the index stays in step: a null second
        // agent leaves entry 2 nil and the third agent still lands at 3.
        PushAgent(agent);
        lua_rawseti(mpState, -2, ++index);
    }
    return 1;
}
