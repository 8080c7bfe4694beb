// ScriptManager: the rich error of compile errors, the stack-trace text, and the quiet outputs.
#include "GameEngine/Script/ScriptManager.h"

#include "lauxlib.h"
#include "lua.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds and reads error tables that carry a message, file and line, and turns the interpreter's
// call stack into text. A rich error is recognised by its metatable, registered under this name,
// so PushRichError and GetRichError must use the same key. Lua's own string conversion reaches
// RichErrorToString through that metatable, which reads the fields back with GetRichError.
constexpr const char kRichErrorMetatable[] = "__cvg_RichError";
// The interpreter's short-source limit (its LUA_IDSIZE) and the "..." that marks a cut.
constexpr size_t kIdSize = 120;
constexpr size_t kEllipsisLength = 3;

// "__tostring" of a rich error: "file:line: message"; another value gives ":0: ".
int RichErrorToString(lua_State* state) {
    String message;
    String file;
    int32_t line = 0;
    // The result can be ignored: on failure the three locals keep their empty and zero values.
    ScriptManager::GetRichError(state, 1, message, file, line);
    lua_pushfstring(state, "%s:%d: %s", file.c_str(), static_cast<int>(line), message.c_str());
    return 1;
}

String TextAt(lua_State* state, int index) {
    size_t length = 0;
    // The explicit length keeps embedded zero bytes. A number is converted to a string in its
    // stack slot; other non-string values give null and so an empty String.
    const char* text = lua_tolstring(state, index, &length);
    return text != nullptr ? String(text, length) : String();
}

// Appends printf-style text to out.
template <typename... Args>
void AppendFormat(String& out, const char* format, Args... args) {
    char buffer[256];
    const int length = std::snprintf(buffer, sizeof(buffer), format, args...);
    if (length > 0) {
        // snprintf returns the length the full text would have had, so a 300-character result adds
        // only the 255 characters that were stored.
        out.Append(buffer, static_cast<uint64_t>(length) < sizeof(buffer) ? static_cast<uint64_t>(length)
                                                                          : sizeof(buffer) - 1);
    }
}

} // namespace

void ScriptManager::PushRichErrorMetatable(lua_State* state) {
    // Leaves the metatable on the stack whether it is new or already registered; only a new one
    // needs its "__tostring" set.
    if (luaL_newmetatable(state, kRichErrorMetatable) != 0) {
        lua_pushcfunction(state, &RichErrorToString);
        lua_setfield(state, -2, "__tostring");
    }
}

void ScriptManager::PushRichError(lua_State* state, const String& message, const String& file, int32_t line) {
    // Room for the error table, its metatable and the function pushed while that metatable is
    // filled. Raises a Lua error if the stack cannot grow.
    luaL_checkstack(state, 3, nullptr);
    lua_createtable(state, 0, 3);
    PushRichErrorMetatable(state);
    lua_setmetatable(state, -2);
    lua_pushlstring(state, message.c_str(), message.length());
    lua_setfield(state, -2, "message");
    lua_pushlstring(state, file.c_str(), file.length());
    lua_setfield(state, -2, "file");
    lua_pushinteger(state, line);
    lua_setfield(state, -2, "line");
}

bool ScriptManager::GetRichError(lua_State* state, int index, String& message, String& file, int32_t& line) {
    if (!lua_checkstack(state, 3)) {
        return false;
    }
    // A relative index such as -1 would point at another value after the pushes below, so it is
    // made absolute first.
    index = lua_absindex(state, index);
    if (!lua_getmetatable(state, index)) {
        return false;
    }
    luaL_getmetatable(state, kRichErrorMetatable);
    // Compares identity without running metamethods, so a table that merely has the same fields is
    // rejected. The outputs are still untouched at that point.
    const bool isRichError = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    if (!isRichError) {
        return false;
    }
    lua_getfield(state, index, "message");
    message = TextAt(state, -1);
    lua_getfield(state, index, "file");
    file = TextAt(state, -1);
    lua_getfield(state, index, "line");
    line = static_cast<int32_t>(lua_tointegerx(state, -1, nullptr));
    lua_pop(state, 3);
    return true;
}

String ScriptManager::GetShortSource(const char* chunkName) {
    if (chunkName == nullptr) {
        return String();
    }
    const size_t length = std::strlen(chunkName);
    if (chunkName[0] != '@') {
        return String(chunkName, length);
    }
    // With the '@' dropped, 120 characters leave 119 plus a terminator, which just fits.
    if (length <= kIdSize) {
        return String(chunkName + 1, length - 1);
    }
    // "..." and as much of the end as fits with the terminator in kIdSize bytes.
    const size_t kept = kIdSize - kEllipsisLength - 1;
    // For longer names, 3 dots and the last 116 characters again make 119; keeping the end
    // preserves the file name.
    String result("...");
    result.Append(chunkName + length - kept, kept);
    return result;
}

String ScriptManager::FormatStackTrace(lua_State* state) {
    String text("stack trace:\n");
    lua_Debug frame;
    // Level 0 is the running function, and higher levels are its callers; lua_getstack returns 0
    // past the outermost one.
    for (int level = 0; lua_getstack(state, level, &frame) != 0; ++level) {
        if (lua_getinfo(state, "Snlt", &frame) == 0) {
            break;
        }
        AppendFormat(text, " %3d %s:", level, frame.short_src);
        // Lua reports -1 when no line is known, as for C functions, so the number is left out.
        if (frame.currentline > 0) {
            AppendFormat(text, "%d:", frame.currentline);
        }
        text.Append(" in ");
        if (frame.namewhat != nullptr && frame.namewhat[0] != '\0') {
            // The name is copied whole, however long.
            text.Append("function \"");
            text.Append(frame.name != nullptr ? frame.name : "");
            text.Append("\"");
        } else if (frame.what != nullptr && frame.what[0] == 'm') {
            text.Append("main chunk");
        } else if (frame.what != nullptr && frame.what[0] == 'C') {
            text.Append("c function");
        } else {
            // A Lua function without a known name is identified by where it is defined.
            AppendFormat(text, "function <%s:%d>", frame.short_src, frame.linedefined);
        }
        text.Append("\n");
    }
    return text;
}

// Discards the text without reading it, so null is accepted.
void ScriptManager::TraceText(const char*) {}
