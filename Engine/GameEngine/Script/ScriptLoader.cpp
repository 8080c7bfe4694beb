// ScriptManager: loading scripts. Scripts are resources found by name through the resource
// locations and accepted only in the enciphered chunk form; the loader reads one whole, deciphers
// it in place in a scratch buffer and compiles it. The module searcher, dofile and loadfile all
// load through it. Text that arrives in memory compiles as source text only.
#include "GameEngine/Script/ScriptManager.h"

#include "Core/Crypto/Blowfish.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ScratchBuffer.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"

#include "lauxlib.h"
#include "lua.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Scripts of this size or more are refused: the scratch buffer and the read take 32-bit sizes.
constexpr uint64_t kMaxScriptSize = uint64_t{1} << 31;
// A stream's size is its own claim. Scripts up to this size are read in one piece into a
// scratch block of that size; beyond it the buffer grows with the bytes that arrive, at most
// one piece ahead of them, so a stream that claims more than it holds costs no more memory
// than it delivers.
constexpr uint64_t kWholeReadLimit = uint64_t{4} << 20;
constexpr uint64_t kReadPiece = uint64_t{4} << 20;

// An engine-heap block that grows as the bytes of a large script arrive.
class GrowingBuffer {
public:
    GrowingBuffer() = default;
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;
    ~GrowingBuffer() { EngineHeap::Free(mpData); }

    // Room for at least size bytes, doubling up to limit; false (contents kept) when the heap
    // refuses.
    bool Reserve(uint64_t size, uint64_t limit) {
        if (size <= mCapacity) {
            return true;
        }
        const uint64_t capacity = std::max(size, std::min(limit, mCapacity * 2));
        void* grown = EngineHeap::Resize(mpData, capacity);
        if (grown == nullptr) {
            return false;
        }
        mpData = static_cast<uint8_t*>(grown);
        mCapacity = capacity;
        return true;
    }
    uint8_t* GetData() const { return mpData; }

private:
    uint8_t* mpData = nullptr;
    uint64_t mCapacity = 0;
};

// Reads size bytes of stream from offset 0 into a buffer the reader owns: data and done (the
// bytes read) are set; false for a failed or short read, or a buffer that cannot be had.
bool ReadWholeStream(DataStream& stream, uint64_t size, ScratchBuffer& scratch, GrowingBuffer& grown,
                     uint8_t*& data, uint64_t& done) {
    data = nullptr;
    done = 0;
    if (size == 0) {
        return true;
    }
    const bool whole = size <= kWholeReadLimit;
    if (whole) {
        data = static_cast<uint8_t*>(scratch.Alloc(static_cast<int32_t>(size), 16));
        if (data == nullptr) {
            return false;
        }
    }
    if (JobCallbacks* callbacks = JobCallbacks::Get()) {
        callbacks->RunPending(JobCallbacks::kMainQueue);
    }
    while (done < size) {
        const uint64_t piece = whole ? size : std::min(kReadPiece, size - done);
        if (!whole) {
            if (!grown.Reserve(done + piece, size)) {
                return false;
            }
            data = grown.GetData();
        }
        DataStreamOp read;
        read.mpBuffer = data + done;
        read.mLength = static_cast<uint32_t>(piece);
        read.mOffset = done;
        const bool ok = stream.Read(read);
        done += std::min<uint64_t>(read.mDoneCount, piece);
        if (!ok || read.mDoneCount != piece) {
            return false;
        }
    }
    return true;
}

// The reader state of a chunk in memory: the whole rest is handed over in one piece.
struct MemoryChunk {
    const char* mpData;
    size_t mSize;
    size_t mPosition;
};

const char* ReadMemoryChunk(lua_State*, void* data, size_t* size) {
    auto* chunk = static_cast<MemoryChunk*>(data);
    if (chunk->mPosition >= chunk->mSize) {
        *size = 0;
        return nullptr;
    }
    const char* piece = chunk->mpData + chunk->mPosition;
    *size = chunk->mSize - chunk->mPosition;
    chunk->mPosition = chunk->mSize;
    return piece;
}

// Pushes a message built from a format, as the loader's error value.
template <typename... Args>
void PushMessage(lua_State* state, const char* format, Args... args) {
    char buffer[512];
    const int length = std::snprintf(buffer, sizeof(buffer), format, args...);
    const size_t kept =
        length < 0 ? 0 : (static_cast<size_t>(length) < sizeof(buffer) ? length : sizeof(buffer) - 1);
    lua_pushlstring(state, buffer, kept);
}

// The rich error of a compile error whose message has the interpreter's "source:line: text"
// shape; any other message stays as it is.
void ConvertSyntaxError(lua_State* state, const char* chunkName) {
    size_t length = 0;
    const char* message = lua_tolstring(state, -1, &length);
    if (message == nullptr) {
        return;
    }
    String prefix = ScriptManager::GetShortSource(chunkName);
    prefix.Append(":");
    if (length < prefix.length() || std::memcmp(message, prefix.c_str(), prefix.length()) != 0) {
        return;
    }
    const char* rest = message + prefix.length();
    const size_t restLength = length - prefix.length();
    const char* separator = nullptr;
    for (size_t index = 0; index + 1 < restLength; ++index) {
        if (rest[index] == ':' && rest[index + 1] == ' ') {
            separator = rest + index;
            break;
        }
    }
    if (restLength < 2 || separator == nullptr) {
        return;
    }
    int32_t line = 0;
    for (const char* digit = rest; digit < separator && *digit >= '0' && *digit <= '9'; ++digit) {
        line = line < 100000000 ? line * 10 + (*digit - '0') : line;
    }
    const String text(separator + 2, static_cast<uint64_t>(rest + restLength - (separator + 2)));
    lua_pop(state, 1);
    ScriptManager::PushRichError(state, text, String(chunkName), line);
}

bool HasMagic(const uint8_t* data, uint64_t size, const uint8_t (&magic)[4]) {
    return size >= 4 && std::memcmp(data, magic, 4) == 0;
}

ScriptManager::LoadObserver gLoadObserver = nullptr;

// Tells the observer, when there is one, and returns status.
int32_t Told(const char* path, ScriptManager::LoadResult result, int32_t status, const char* detail = "") {
    if (gLoadObserver != nullptr) {
        gLoadObserver(path, result, detail);
    }
    return status;
}

// Whether the bytes can be script text: UTF-8 without control characters other than the
// blanks of a line (tab, line feed, vertical tab, form feed, carriage return). Bytes
// deciphered with the wrong key are random and fail this within a few bytes.
bool LooksLikeText(const uint8_t* data, uint64_t size) {
    uint64_t index = 0;
    while (index < size) {
        const uint8_t byte = data[index];
        if (byte < 0x80) {
            if ((byte < 0x20 && (byte < '\t' || byte > '\r')) || byte == 0x7F) {
                return false;
            }
            ++index;
            continue;
        }
        // The length of a sequence from its lead byte; continuation bytes are 10xxxxxx.
        const uint64_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                                : byte >= 0xE0 && byte <= 0xEF ? 3
                                : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                               : 0;
        if (length == 0 || size - index < length) {
            return false;
        }
        for (uint64_t next = 1; next < length; ++next) {
            if ((data[index + next] & 0xC0) != 0x80) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

// Whether a deciphered compiled chunk carries this interpreter's header: after the signature,
// the version (0x52) and format (0) bytes, and the six-byte tail that ends the 18-byte header.
bool HasCompiledHeader(const uint8_t* data, uint64_t size) {
    static constexpr uint8_t kTail[6] = {0x19, 0x93, '\r', '\n', 0x1A, '\n'};
    return size >= 18 && data[4] == 0x52 && data[5] == 0 && std::memcmp(data + 12, kTail, sizeof(kTail)) == 0;
}

// Loads a chunk compiled at file level; dofile's continuation returns what the chunk returned.
int DoFileContinuation(lua_State* state) {
    return lua_gettop(state) - 1;
}

// The Lua half of FixupLegacyScriptText: called with the interpreter version, it returns the
// converter, which takes a source text and returns the converted text or false.
constexpr const char kLegacyFixupChunk[] = R"lua(
local version = ...
local fixupMark = "--FIXUP 5.1"
local fixupLine = "--FIXUP 5.1; Please refactor code in this file not to use the arg parameter for var-arg functions\n"
return function(text)
    local changed = false
    -- Lua 5.0 iterated tables directly: "for k, v in t.x do" becomes "for k, v in pairs(t.x) do".
    local loops
    text, loops = string.gsub(text,
        "(%f[%w_]for%s+[%a_][%w_,%s]-%s+in%s+)([%a_][%w_]*[%w_%.]*)(%s+do%f[^%w_])", "%1pairs(%2)%3")
    changed = loops > 0
    -- Lua 5.0 gave vararg functions their arguments as the table "arg".
    if version > 51 and not string.find(text, fixupMark, 1, true) and string.find(text, "%f[%w_]arg%f[^%w_]") then
        local heads = 0
        text = string.gsub(text, "(%f[%w_]function%f[^%w_][%s%w_%.:]-)(%b())", function(head, parameters)
            local inner = string.sub(parameters, 2, -2)
            inner = string.gsub(inner, "%s+$", "")
            inner = string.gsub(inner, "%-%-%[%[.-%]%]$", "")
            inner = string.gsub(inner, "%s+$", "")
            if string.sub(inner, -3) == "..." then
                heads = heads + 1
                return head .. parameters .. " local arg = {n = select(\"#\", ...), ...}"
            end
        end)
        if heads > 0 then
            text = fixupLine .. text
            changed = true
        end
    end
    return changed and text
end
)lua";

} // namespace

Ptr<ResourceConcreteLocation> ScriptManager::FindScriptLocation(const char* path, Symbol& name) {
    ResourceAddress address;
    address.InitFromText(path);
    if (address.mScheme == eResourceScheme_Locator) {
        name = address.mName;
        return ResourceFindLocation(address.mName);
    }
    const ResourceAddress resolved = ResourceAddress::Resolve(address);
    name = resolved.mName;
    const ResourceAddress* root = ResourceAddress::GetRootLocation(resolved);
    if (root == nullptr || !root->IsNonEmpty()) {
        return Ptr<ResourceConcreteLocation>();
    }
    return ResourceConcreteLocation::FindByAddress(*root);
}

int32_t ScriptManager::LoadScriptFile(lua_State* state, const char* path) {
    if (path == nullptr) {
        path = "";
    }
    Symbol name;
    Ptr<ResourceConcreteLocation> location = FindScriptLocation(path, name);
    Ptr<DataStream> stream;
    if (location) {
        stream = location->OpenResource(name, ResourceConcreteLocation::kOpenRead, 0);
    }
    if (!stream) {
        PushMessage(state, "Couldn't open Data Stream for file: %s", path);
        return Told(path, LoadResult::eNotFound, LUA_ERRFILE);
    }

    const uint64_t size = stream->GetSize();
    ScratchBuffer scratch;
    GrowingBuffer grown;
    uint8_t* data = nullptr;
    uint64_t done = 0;
    if (size >= kMaxScriptSize || !ReadWholeStream(*stream, size, scratch, grown, data, done)) {
        PushMessage(state, "Error reading file: %s (size result %d, file size %llu)", path,
                    static_cast<int>(done), static_cast<unsigned long long>(size));
        return Told(path, LoadResult::eReadFailed, LUA_ERRFILE);
    }

    const bool compiled = HasMagic(data, size, kCompiledMagic);
    if (!compiled && !HasMagic(data, size, kSourceMagic)) {
        // Plain text, plain compiled chunks and anything else are refused.
        PushMessage(state, "Unencrypted: %s", path);
        return Told(path, LoadResult::eNotEnciphered, LUA_ERRFILE);
    }
    BlowfishPtr key = GetDefaultCipherKeyContext();
    if (!key || !DecipherChunk(*key, data, size)) {
        // Without a key the bytes stay enciphered; they are never compiled.
        PushMessage(state, "Cannot decipher: %s", path);
        return Told(path, LoadResult::eNoKey, LUA_ERRFILE);
    }

    String chunkName("@");
    chunkName.Append(path);
    MemoryChunk chunk{reinterpret_cast<const char*>(data), static_cast<size_t>(size), 0};
    if (!compiled) {
        chunk.mpData += 4;
        chunk.mSize -= 4;
    }
    const int status = lua_load(state, &ReadMemoryChunk, &chunk, chunkName.c_str(), "bt");
    if (status == LUA_OK) {
        return Told(path, LoadResult::eLoaded, status);
    }
    const bool script = compiled ? HasCompiledHeader(data, size)
                                 : LooksLikeText(reinterpret_cast<const uint8_t*>(chunk.mpData), chunk.mSize);
    if (status != LUA_ERRSYNTAX) {
        // The interpreter ran out of memory.
        Told(path, LoadResult::eReadFailed, status);
    } else if (!script) {
        Told(path, LoadResult::eWrongKey, status);
    } else {
        const char* message = lua_tostring(state, -1);
        Told(path, LoadResult::eSyntaxError, status, message != nullptr ? message : "");
    }
    if (status == LUA_ERRSYNTAX) {
        ConvertSyntaxError(state, chunkName.c_str());
    }
    return status;
}

void ScriptManager::SetLoadObserver(LoadObserver observer) {
    gLoadObserver = observer;
}

ScriptManager::LoadObserver ScriptManager::GetLoadObserver() {
    return gLoadObserver;
}

bool ScriptManager::CompileBuffer(lua_State* state, const char* text, uint64_t length) {
    if (text == nullptr || !lua_checkstack(state, 1)) {
        return false;
    }
    const String chunkName(text, length);
    MemoryChunk chunk{text, static_cast<size_t>(length), 0};
    // Source text only: data that starts like a compiled chunk must not run as one.
    if (lua_load(state, &ReadMemoryChunk, &chunk, chunkName.c_str(), "t") != LUA_OK) {
        lua_tolstring(state, -1, nullptr);
        lua_pop(state, 1);
        return false;
    }
    return true;
}

int ScriptManager::SearchModule(lua_State* state) {
    const char* name = luaL_checklstring(state, 1, nullptr);
    if (LoadScriptFile(state, name) != LUA_OK) {
        return lua_error(state);
    }
    return 1;
}

int ScriptManager::DoFile(lua_State* state) {
    const char* name = luaL_checklstring(state, 1, nullptr);
    lua_settop(state, 1);
    if (LoadScriptFile(state, name) != LUA_OK) {
        return lua_error(state);
    }
    lua_callk(state, 0, LUA_MULTRET, 0, &DoFileContinuation);
    return DoFileContinuation(state);
}

int ScriptManager::LoadFile(lua_State* state) {
    const char* name = luaL_checklstring(state, 1, nullptr);
    // The second argument, when given (nil included), is the chunk's environment.
    const bool hasEnvironment = !lua_isnone(state, 2);
    if (LoadScriptFile(state, name) != LUA_OK) {
        lua_pushnil(state);
        lua_insert(state, -2);
        return 2;
    }
    if (hasEnvironment) {
        lua_pushvalue(state, 2);
        if (lua_setupvalue(state, -2, 1) == nullptr) {
            lua_pop(state, 1);
        }
    }
    return 1;
}

bool ScriptManager::FixupLegacyScriptText(lua_State* state, const char* text, uint64_t length) {
    if (text == nullptr || !lua_checkstack(state, 3)) {
        return false;
    }
    const int top = lua_gettop(state);
    if (luaL_loadbufferx(state, kLegacyFixupChunk, sizeof(kLegacyFixupChunk) - 1, "=fixup", "t") != LUA_OK) {
        lua_settop(state, top);
        return false;
    }
    lua_pushinteger(state, LUA_VERSION_NUM);
    if (!CallProtected(state, 1, 1) || !lua_isfunction(state, -1)) {
        lua_settop(state, top);
        return false;
    }
    lua_pushlstring(state, text, length);
    if (!CallProtected(state, 1, 1) || lua_type(state, -1) != LUA_TSTRING) {
        lua_settop(state, top);
        return false;
    }
    return true;
}
