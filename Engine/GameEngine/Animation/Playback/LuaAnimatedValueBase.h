// LuaAnimatedValueBase: an animated value a script computes. A Lua table describes it ("name",
// "data_type", "type", "behaviour") and gives a function "ComputeValue" (table, controller,
// time) whose last result is the value. Scripts add such values to animations
// (AnimationAddLuaEntry); mixers evaluate them like keyframed values: the value is computed at
// the controller's time and stored into the record of its type, into the additive part when the
// value is additive, else with the caller's weight as its contribution.
//
// Only value types that mix can be computed (numbers, vectors, colours, rotations, transforms,
// texts, symbols, booleans); a table naming any other type, or none, describes no value
// (InitFromTable fails). A script that gives nothing usable leaves a float at 0.5 and any other
// type at its default.
//
// The value holds its table through a counted script reference, released with the value. Its
// script may empty the animation that holds the value while the value is being mixed
// (AnimationManager::ClearAnimation keeps the values alive until the pass is over).
//
// Threads: main thread only (it runs scripts on the script manager's state).
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "GameEngine/Script/LuaReference.h"

struct lua_State;

class LuaAnimatedValueBase : public AnimationValueInterfaceBase {
public:
    LuaAnimatedValueBase() = default;
    LuaAnimatedValueBase(const LuaAnimatedValueBase&) = delete;
    LuaAnimatedValueBase& operator=(const LuaAnimatedValueBase&) = delete;
    ~LuaAnimatedValueBase() override = default;

    // Takes a reference to the table at index and reads its fields: "name" (mName), "data_type"
    // (mpDataType, a registered type that mixes), "type" (the value kind) and "behaviour" (1 sets
    // eValueFlag_MixMode1, 2 eValueFlag_MixMode2). False, holding nothing, when index is not a
    // table or the type is unknown or does not mix. A field whose lookup raises an error (an
    // __index of the table's metatable) reads as missing. The stack is left as found.
    bool InitFromTable(lua_State* state, int index);

    MetaClassDescription* GetValueClassDescription() override { return mpDataType; }
    // Computes at time and stores the result into out, the ComputedValue of mpDataType.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;

    // Writes the script's value at time into out, a live object of mpDataType: 0.5 first when
    // that is float; then "ComputeValue" is looked up and called (errors of either caught and
    // dropped) and its last result converted into out as far as it converts.
    virtual void ComputeScriptValue(void* out, PlaybackController* controller, float time);
    // The call alone: "ComputeValue" is called and its last result converted into out, which
    // keeps what it holds when nothing converts. (The typed computations give out its default
    // themselves, where the compiler sees its type.)
    void CallScriptComputeValue(void* out, PlaybackController* controller, float time);

    // Whether a script value's "ComputeValue" is running. Values are computed by mixing passes
    // (and by whoever samples a value), so its script runs while the caller may still read
    // other values and walk mixer entries: what the script destroys must outlive that.
    static bool IsComputing();

    MetaClassDescription* mpDataType = nullptr;
    LuaReference mTableRef;
};
