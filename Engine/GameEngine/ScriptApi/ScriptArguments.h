// ScriptArguments: the argument kit every Lua-callable engine function is written with. A
// function is declared with ENGINE_SCRIPT_API(Group, Name, Signature) and its body reads its
// arguments only through the accessors below, never through raw lua_to* calls.
//
// The signature is one letter per argument position, checked once before the body runs:
//   n  number (a number, or text that reads as one)      s  text (a string or a number)
//   k  key (a string, a number or a Symbol value)         b  boolean (anything: Lua truth)
//   v  vector (a vector value, a component table, or text or a number in its text form)
//   q  quaternion (a component table, or text or a number in its text form)
//   c  colour (a component table)                         t  table
//   o  object (a table: agent, scene, resource, property set, container, rule, thread)
//   O  object or name (a table, a string, a number or a Symbol value)
//   f  callback (a function, a global's name, or a table)  a  anything
//
// Invariant: after the check, every typed position holds a value of its kind or nil. A value
// of a kind its position cannot take, and the table of an engine object that has been
// destroyed, are replaced by nil before the body runs: the function then answers as for a
// missing argument, changes nothing, and never reads the value as something else. Positions
// past the signature are left alone (extra arguments are ignored by the accessors' callers).
// Nothing here raises a Lua error.
//
// Numbers become integers through one saturating conversion (NaN 0, out-of-range values the
// nearest limit).
//
// Threads: main thread only, like every script function.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Script/ScriptBinding.h"
#include "Meta/Handles/Handle.h"

#include "lua.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

class Agent;
class MetaClassDescription;
class PropertySet;
class ScriptObject;
struct Color;
struct Quaternion;
struct Vector3;

class ScriptArguments {
public:
    // Runs the signature check on the arguments of state. Inline: the common case (a number
    // where a number is asked, nil, or a position that takes anything) costs one type test.
    ScriptArguments(lua_State* state, const char* signature) : mpState(state), mCount(lua_gettop(state)) {
        for (int index = 1; index <= mCount && signature[index - 1] != '\0'; ++index) {
            const char kind = signature[index - 1];
            if (kind == 'a' || kind == 'b') {
                continue;
            }
            const int type = lua_type(state, index);
            if (type == LUA_TNIL || (kind == 'n' && type == LUA_TNUMBER)) {
                continue;
            }
            CheckPosition(index, kind);
        }
    }

    lua_State* State() const { return mpState; }
    // The number of arguments the script passed (extra ones included).
    int Count() const { return mCount; }
    // Whether position index (1-based) holds a value other than nil.
    bool Has(int index) const;

    // --- Readers; each gives fallback (or the empty value) for a missing argument. ---
    double Number(int index, double fallback = 0.0) const {
        if (index < 1 || index > mCount) {
            return fallback;
        }
        int isNumber = 0;
        const lua_Number number = lua_tonumberx(mpState, index, &isNumber);
        return isNumber != 0 ? static_cast<double>(number) : fallback;
    }
    float Float(int index, float fallback = 0.0f) const {
        return static_cast<float>(Number(index, fallback));
    }
    int32_t Int(int index, int32_t fallback = 0) const;
    int64_t Int64(int index, int64_t fallback = 0) const;
    // Lua truth for a present value, fallback for nil or none.
    bool Bool(int index, bool fallback = false) const;
    // The readers above give their fallback for nil and for a value the check replaced, as for
    // a missing argument. Some optional arguments take their default only when the script
    // passed fewer arguments: once given, a nil or a value of another kind reads as 0 (false),
    // as the Lua conversions read it. These read such arguments.
    float FloatIfGiven(int index, float absent) const { return index <= mCount ? Float(index) : absent; }
    bool BoolIfGiven(int index, bool absent) const { return index <= mCount ? Bool(index) : absent; }
    String Text(int index) const;
    Symbol Key(int index) const;
    Vector3 Vector(int index) const;  // (0, 0, 0) when missing
    Quaternion Quat(int index) const; // the identity when missing
    Color Colour(int index) const;    // (0, 0, 0, 1) when missing
    // The engine object a table stands for; null when missing.
    ScriptObject* Object(int index) const;
    Agent* AgentArg(int index) const;
    // A resource of class valueClass (a name, Symbol value or resource object); not loaded.
    HandleBase Resource(int index, MetaClassDescription* valueClass) const;
    // A resource of any class (an address text, a Symbol value or a resource object), the class
    // taken from the name's extension; not loaded. The empty handle when nothing fits.
    HandleBase AnyResource(int index) const;
    // A property-set argument: the set, loaded on demand; null when missing or unloadable.
    Handle<PropertySet> SetHandle(int index) const;
    PropertySet* Set(int index) const;

    // --- Results. ---
    // Clears the stack (the arguments have been read).
    void Clear() const { lua_settop(mpState, 0); }
    // Makes room for count more values; false (nothing pushed should follow) when the stack
    // cannot grow.
    bool Room(int count) const;
    int PushNil() const;
    int PushBool(bool value) const;
    int PushNumber(double value) const {
        lua_pushnumber(mpState, static_cast<lua_Number>(value));
        return 1;
    }
    int PushText(const String& text) const;
    int PushKey(const Symbol& symbol) const;
    // A new table whose entries 1..count are the Symbols of hashes in ascending hash order
    // (hashes is sorted in place). Like every table push below, nothing is pushed (0) when
    // the stack cannot grow.
    int PushKeyTable(uint64_t* hashes, size_t count) const;
    // An agent's script object; nil for none (or an agent that has no script object).
    int PushAgent(Agent* agent) const;
    // A new table whose entries 1..n are the agents' script objects, in order.
    int PushAgentTable(const std::vector<Agent*>& agents) const;
    // A new table whose entries 1..n are the texts of range's elements, in order: textOf gives
    // an element's text (by default the element is one). Nothing is pushed (0) when the stack
    // cannot grow.
    template <class Range, class TextOf>
    int PushTextTable(const Range& range, TextOf textOf) const {
        if (!BeginTable(std::size(range))) {
            return 0;
        }
        lua_Integer index = 0;
        for (const auto& element : range) {
            PushText(textOf(element));
            lua_rawseti(mpState, -2, ++index);
        }
        return 1;
    }
    template <class Range>
    int PushTextTable(const Range& texts) const {
        return PushTextTable(texts, [](const String& text) -> const String& { return text; });
    }

    // Values met while walking a table argument (any stack index): the text of a string or
    // number (else ""), and a number as a saturated integer (else fallback).
    static String TextAt(lua_State* state, int index);
    static int32_t IntAt(lua_State* state, int index, int32_t fallback);

    // The one saturating conversion of numbers to integers.
    static int32_t SaturateInt32(double value);
    static int64_t SaturateInt64(double value);

    // A registered function's name and signature, for tools and tests: one static record per
    // function declared with ENGINE_SCRIPT_API, in one list.
    struct SignatureEntry {
        const char* mName;
        const char* mSignature;
        ScriptBindingGroupId mGroup;
        SignatureEntry* mpNext;
        SignatureEntry(const char* name, const char* signature, ScriptBindingGroupId group);
    };
    static const SignatureEntry* GetFirstSignature();

private:
    // The check of one position holding a value other than nil: replaced by nil when the value
    // is not of kind.
    void CheckPosition(int index, char kind) const;
    // Pushes a new table sized for count array entries, with room left to push one more value
    // onto it; false, nothing pushed, when the stack cannot grow.
    bool BeginTable(size_t count) const;

    lua_State* mpState;
    int mCount;
};

// Declares the script function Name in group Group (a ScriptBindingGroupId without its prefix)
// with the argument signature Signature; the braces that follow are its body, which sees the
// checked arguments as `args` and returns the number of results it pushed:
//   ENGINE_SCRIPT_API(ScriptThreads, ThreadKill, "ob") { ... }
#define ENGINE_SCRIPT_API(Group, Name, Signature)                                                            \
    static int ScriptApiBody_##Name(const ScriptArguments& args);                                            \
    static int ScriptApiEntry_##Name(lua_State* state) {                                                     \
        const ScriptArguments args(state, Signature);                                                        \
        return ScriptApiBody_##Name(args);                                                                   \
    }                                                                                                        \
    ENGINE_SCRIPT_FUNCTION(Group, Name, &ScriptApiEntry_##Name);                                             \
    static ScriptArguments::SignatureEntry sScriptApiSignature_##Name(#Name, Signature,                      \
                                                                      eScriptGroup_##Group);                 \
    static int ScriptApiBody_##Name([[maybe_unused]] const ScriptArguments& args)
