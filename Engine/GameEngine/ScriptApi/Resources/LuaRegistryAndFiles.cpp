// The script functions over the user's stored values (read with a conversion to the value's
// apparent type, written as text), the installed path of a program, the text of a resource
// file, and opening a web page through the platform's opener.
//
// Stored-value names reach the store only as single safe path components
// (ScriptRegistryAccess). Execute opens only http and https addresses, and only through the
// platform object, which hands them to the system's opener as one argument, never to a shell.
#include "CVPlatform.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/ScriptApi/ScriptRegistryAccess.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStream.h"

#include "lua.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// The answer of a started Execute (the system gives no process to report).
constexpr int32_t kExecuteStarted = 42;
// The longest text file read whole; a longer one reads as "".
constexpr uint64_t kMaxTextFileBytes = 64ull << 20;
constexpr uint32_t kTextReadChunk = 16u << 10;

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RegistryKeyExists, "") {
    args.Clear();
    return args.PushBool(false);
}

bool AllOf(const String& text, const char* allowed) {
    for (uint64_t index = 0; index < text.length(); ++index) {
        bool found = false;
        for (const char* c = allowed; *c != '\0' && !found; ++c) {
            found = text[index] == *c;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// The stored text as the value it looks like: "true"/"false" as booleans, "" as 0, digits and
// "-" as an integer (saturated to 32 bits), digits, "-" and "." with a "." as a number read up
// to where it stops being one, anything else as the text.
int PushRegistryValue(const ScriptArguments& args, const String& text) {
    if (text == "true" || text == "false") {
        return args.PushBool(text == "true");
    }
    if (text.empty()) {
        return args.PushNumber(0);
    }
    if (AllOf(text, "0123456789-")) {
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        return args.PushNumber(ScriptArguments::SaturateInt32(static_cast<double>(value)));
    }
    bool hasPoint = false;
    for (uint64_t index = 0; index < text.length(); ++index) {
        hasPoint = hasPoint || text[index] == '.';
    }
    if (hasPoint && AllOf(text, "0123456789-.")) {
        return args.PushNumber(std::strtod(text.c_str(), nullptr));
    }
    return args.PushText(text);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RegistryGetValue, "ss") {
    const String subkey = args.Text(1);
    const String valueName = args.Text(2);
    args.Clear();
    String value;
    if (!ScriptRegistryAccess::GetValue(subkey, valueName, value)) {
        value = String();
    }
    return PushRegistryValue(args, value);
}

// A boolean is stored as "true" or "false", anything else as its text.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RegistrySetValue, "ssa") {
    const String subkey = args.Text(1);
    const String valueName = args.Text(2);
    String value;
    if (args.Count() >= 3 && lua_type(args.State(), 3) == LUA_TBOOLEAN) {
        value = String(args.Bool(3) ? "true" : "false");
    } else {
        value = args.Text(3);
    }
    args.Clear();
    ScriptRegistryAccess::SetValue(subkey, valueName, value);
    return 0;
}

// No system registry of installed programs exists on this platform.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetInstallPath, "s") {
    args.Clear();
    return args.PushNil();
}

// The whole stream, read in chunks so that memory grows with the bytes that arrive; false for
// a read error or more than kMaxTextFileBytes.
bool ReadWholeText(DataStream& stream, std::string& out) {
    uint8_t chunk[kTextReadChunk];
    for (uint64_t offset = 0;;) {
        DataStreamOp op;
        op.mpBuffer = chunk;
        op.mLength = kTextReadChunk;
        op.mOffset = offset;
        if (!stream.Read(op)) {
            return false;
        }
        if (op.mDoneCount == 0) {
            return true;
        }
        if (op.mDoneCount > kTextReadChunk || out.size() + op.mDoneCount > kMaxTextFileBytes) {
            return false;
        }
        out.append(reinterpret_cast<const char*>(chunk), op.mDoneCount);
        offset += op.mDoneCount;
    }
}

// The text up to its first zero byte; unless the second argument is true, line feeds and
// carriage returns at its end are removed. "" when the file cannot be found or read.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetTextFileContents, "sb") {
    const String resource = args.Text(1);
    const bool keepLineEnds = args.Bool(2);
    args.Clear();
    std::string text;
    Symbol name;
    Ptr<ResourceConcreteLocation> location = resource.empty()
                                                 ? Ptr<ResourceConcreteLocation>()
                                                 : ScriptManager::FindScriptLocation(resource.c_str(), name);
    Ptr<DataStream> stream;
    if (location) {
        stream = location->OpenResource(name, ResourceConcreteLocation::kOpenRead, 0);
    }
    if (!stream || !ReadWholeText(*stream, text)) {
        text.clear();
    }
    if (const size_t zero = text.find('\0'); zero != std::string::npos) {
        text.resize(zero);
    }
    if (!keepLineEnds) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
    }
    return args.PushText(String(text.data(), text.size()));
}

bool IsWebAddress(const String& text) {
    return text.StartsWithNoCase(String("http://")) || text.StartsWithNoCase(String("https://"));
}

// Opens an http or https address through the platform's opener; the other arguments (the
// parameters, verb, folder and show command of a system shell) are read and not used, since
// nothing is ever run through a shell. -1 for anything that is no web address.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, Execute, "sssss") {
    const String file = args.Text(1);
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    if (platform == nullptr || !IsWebAddress(file)) {
        return args.PushNumber(-1);
    }
    platform->OpenURL(file);
    return args.PushNumber(kExecuteStarted);
}

} // namespace
