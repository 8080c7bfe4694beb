// script_encipher: turns a plain Lua script into the enciphered form the engine loads.
//
//   script_encipher [--compiled] [--name <chunk name>] <input.lua> <output>
//
// Without --compiled the source text is stored (ESC "LEo"); with it the text is compiled by the
// engine's own interpreter (float numbers) and the compiled chunk is stored (ESC "LEn"), named
// "@" + the chunk name (default: the input's file name) in the interpreter's messages. Both go
// through ScriptManager::EncipherChunk, which the engine's loader mirrors.
//
// The cipher key is read from ENGINE_CIPHER_KEY (hexadecimal, as the engine reads it). Without a
// usable key nothing is written. The key is never printed. The output is written under a
// temporary name and renamed into place, so a failure leaves no partial file.
#include "Common/HostFiles.h"
#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "GameEngine/Script/ScriptManager.h"

#include "lauxlib.h"
#include "lua.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PrintUsage() {
    std::fprintf(stderr, "usage: script_encipher [--compiled] [--name <chunk name>] <input.lua> <output>\n");
}

int WriteChunkPiece(lua_State*, const void* piece, size_t size, void* data) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(data);
    const auto* first = static_cast<const uint8_t*>(piece);
    bytes->insert(bytes->end(), first, first + size);
    return 0;
}

// Compiles source with the engine's interpreter; false (the message printed) on an error.
bool Compile(const std::vector<uint8_t>& source, const std::string& chunkName, std::vector<uint8_t>& chunk) {
    lua_State* state = luaL_newstate();
    if (state == nullptr) {
        std::fprintf(stderr, "script_encipher: out of memory\n");
        return false;
    }
    const std::string name = "@" + chunkName;
    bool ok = luaL_loadbufferx(state, reinterpret_cast<const char*>(source.data()), source.size(),
                               name.c_str(), "t") == LUA_OK;
    if (!ok) {
        std::fprintf(stderr, "script_encipher: %s\n", lua_tostring(state, -1));
    } else {
        ok = lua_dump(state, &WriteChunkPiece, &chunk) == 0;
    }
    lua_close(state);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    bool compiled = false;
    std::string chunkName;
    std::vector<std::string> paths;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--compiled") {
            compiled = true;
        } else if (argument == "--name" && index + 1 < argc) {
            chunkName = argv[++index];
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.size() != 2) {
        PrintUsage();
        return 2;
    }
    const std::string& input = paths[0];
    const std::string& output = paths[1];
    if (chunkName.empty()) {
        const size_t slash = input.find_last_of('/');
        chunkName = slash == std::string::npos ? input : input.substr(slash + 1);
    }

    Blowfish key;
    if (!CryptoKeys::SetCipherKeyFromHex(std::getenv(CryptoKeys::kCipherKeyVariable)) ||
        !Blowfish::SetBuiltInKey(key)) {
        CryptoKeys::Clear();
        std::fprintf(stderr, "script_encipher: no usable cipher key in %s; nothing written\n",
                     CryptoKeys::kCipherKeyVariable);
        return 2;
    }
    CryptoKeys::Clear();

    std::vector<uint8_t> source;
    if (!HostFiles::ReadWhole(input, source)) {
        std::fprintf(stderr, "script_encipher: cannot read %s\n", input.c_str());
        return 1;
    }
    if (!source.empty() && source[0] == 0x1B) {
        // Already a compiled (or enciphered) chunk: stored as "source" it would load as binary.
        std::fprintf(stderr, "script_encipher: %s is not source text\n", input.c_str());
        return 1;
    }
    std::vector<uint8_t> chunk;
    if (compiled) {
        if (!Compile(source, chunkName, chunk)) {
            return 1;
        }
    } else {
        // Four bytes of room for the kind magic, then the text.
        chunk.assign(4, 0);
        chunk.insert(chunk.end(), source.begin(), source.end());
    }
    if (!ScriptManager::EncipherChunk(key, chunk.data(), chunk.size())) {
        std::fprintf(stderr, "script_encipher: cannot encipher %s\n", input.c_str());
        return 1;
    }
    if (!HostFiles::WriteWhole(output, chunk)) {
        std::fprintf(stderr, "script_encipher: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
