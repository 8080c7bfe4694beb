#include "GameEngine/Animation/Playback/LuaAnimatedValueBase.h"

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaFillers.h"

#include "lua.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// How many "ComputeValue" calls are running (main thread; a script may compute another value).
int32_t gComputeDepth = 0;

// One value type a script may compute: its description and the evaluation into its record.
struct ScriptValueType {
    MetaClassDescription* (*mpDescription)();
    void (*mpCompute)(LuaAnimatedValueBase& value, void* out, PlaybackController* controller, float time,
                      float weight);
};

template <class T>
void ComputeTyped(LuaAnimatedValueBase& value, void* out, PlaybackController* controller, float time,
                  float weight) {
    // What the value is when the script gives nothing usable: as ComputeScriptValue has it.
    T result{};
    if constexpr (std::is_same_v<T, float>) {
        result = 0.5f;
    }
    value.CallScriptComputeValue(&result, controller, time);
    auto& record = *static_cast<ComputedValue<T>*>(out);
    if (value.IsAdditive()) {
        record.mAdditiveValue = result;
        record.SetContribution(0.0f);
    } else {
        record.mValue = result;
        record.SetContribution(weight);
    }
}

template <class T>
constexpr ScriptValueType Row() {
    return {&GetMetaClassDescription<T>, &ComputeTyped<T>};
}

constexpr ScriptValueType kScriptValueTypes[] = {
    Row<float>(),   Row<int32_t>(), Row<bool>(),  Row<String>(),     Row<Symbol>(),    Row<Vector2>(),
    Row<Vector3>(), Row<Vector4>(), Row<Color>(), Row<Quaternion>(), Row<Transform>(), Row<Polar>(),
};

const ScriptValueType* FindType(const MetaClassDescription* description) {
    if (description == nullptr) {
        return nullptr;
    }
    for (const ScriptValueType& row : kScriptValueTypes) {
        if (row.mpDescription() == description) {
            return &row;
        }
    }
    return nullptr;
}

// Run under lua_pcall with the table and a field name: pushes table[name]. A table's own
// lookup (an __index of its metatable) may raise an error, and the values of this class are
// read in the frame, outside any script's protected call, where an error would end the program.
int IndexTable(lua_State* state) {
    lua_gettable(state, 1);
    return 1;
}

// Pushes the field of the table at index (an absolute index), or nil when looking it up raised
// an error (its message is dropped). Needs three free stack slots.
void PushField(lua_State* state, int index, const char* field) {
    lua_pushcfunction(state, &IndexTable);
    lua_pushvalue(state, index);
    lua_pushstring(state, field);
    if (lua_pcall(state, 2, 1, 0) != LUA_OK) {
        lua_pop(state, 1);
        lua_pushnil(state);
    }
}

// The field of the table at index as text; empty when it is not a string.
String TextField(lua_State* state, int index, const char* field) {
    PushField(state, index, field);
    String text;
    if (lua_type(state, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* chars = lua_tolstring(state, -1, &length);
        text = String(chars, static_cast<uint64_t>(length));
    }
    lua_pop(state, 1);
    return text;
}

// The field as an integer; fallback when it is not a number.
lua_Integer IntegerField(lua_State* state, int index, const char* field, lua_Integer fallback) {
    PushField(state, index, field);
    int isNumber = 0;
    const lua_Integer number = lua_tointegerx(state, -1, &isNumber);
    lua_pop(state, 1);
    return isNumber != 0 ? number : fallback;
}

} // namespace

bool LuaAnimatedValueBase::InitFromTable(lua_State* state, int index) {
    if (state == nullptr || lua_type(state, index) != LUA_TTABLE || !lua_checkstack(state, 4)) {
        return false;
    }
    const int table = lua_absindex(state, index);
    const String typeName = TextField(state, table, "data_type");
    MetaClassDescription* type =
        typeName.empty() ? nullptr : MetaClassDescription::FindByTypeSymbol(Symbol(typeName));
    if (FindType(type) == nullptr) {
        return false;
    }
    mpDataType = type;
    mName = Symbol(TextField(state, table, "name"));
    if (const lua_Integer kind = IntegerField(state, table, "type", 0); kind != 0) {
        SetValueKind(static_cast<uint32_t>(kind));
    }
    switch (IntegerField(state, table, "behaviour", 0)) {
    case 1:
        mFlags |= eValueFlag_MixMode1;
        break;
    case 2:
        mFlags |= eValueFlag_MixMode2;
        break;
    default:
        break;
    }
    mTableRef = LuaReference::Create(state, table);
    return true;
}

void LuaAnimatedValueBase::ComputeValue(void* out, PlaybackController* controller, float time,
                                        const float* contribution) {
    if (const ScriptValueType* type = FindType(mpDataType); type != nullptr) {
        type->mpCompute(*this, out, controller, time, contribution != nullptr ? *contribution : 1.0f);
    }
}

void LuaAnimatedValueBase::ComputeScriptValue(void* out, PlaybackController* controller, float time) {
    if (out == nullptr || mpDataType == nullptr) {
        return;
    }
    if (mpDataType == GetMetaClassDescription<float>()) {
        *static_cast<float*>(out) = 0.5f;
    }
    CallScriptComputeValue(out, controller, time);
}

void LuaAnimatedValueBase::CallScriptComputeValue(void* out, PlaybackController* controller, float time) {
    if (out == nullptr || mpDataType == nullptr) {
        return;
    }
    lua_State* state = ScriptManager::GetState();
    if (state == nullptr || !mTableRef.IsSet() || !lua_checkstack(state, 5)) {
        return;
    }
    const int top = lua_gettop(state);
    mTableRef.Push(state);
    if (lua_type(state, -1) == LUA_TTABLE) {
        PushField(state, top + 1, "ComputeValue");
        lua_pushvalue(state, -2);
        if (controller != nullptr) {
            ScriptManager::PushReflectedValue(state, controller,
                                              GetMetaClassDescription<PlaybackController>());
        } else {
            lua_pushnil(state);
        }
        lua_pushnumber(state, static_cast<lua_Number>(time));
        ++gComputeDepth;
        const int status = lua_pcall(state, 3, LUA_MULTRET, 0);
        --gComputeDepth;
        if (status == LUA_OK && lua_gettop(state) > top + 1) {
            ScriptManager::ToReflectedValue(state, -1, out, mpDataType);
        }
    }
    lua_settop(state, top);
}

bool LuaAnimatedValueBase::IsComputing() {
    return gComputeDepth > 0;
}
