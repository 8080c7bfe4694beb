// ScriptManager: the enciphered form of stored scripts. The script encipher tool and the loader
// share these two operations, so the tool writes exactly what the loader reads.
//
//   offset 0   4 bytes  ESC "LEn" (a compiled chunk) or ESC "LEo" (source text)
//   offset 4   n bytes  the body, n the largest multiple of 8 not above size - 4: Blowfish,
//                       each 8-byte block on its own, with the engine's cipher key
//   4 + n      0..7     the tail, stored plain
//
// Deciphered, an ESC "LEn" chunk gets the interpreter's own signature ESC "Lua" back and is a
// compiled chunk of this engine's interpreter (4-byte float numbers); the bytes after ESC "LEo"
// are source text.
#include "GameEngine/Script/ScriptManager.h"

#include "Core/Crypto/Blowfish.h"

#include <cstring>

namespace {

bool StartsWith(const uint8_t* buffer, const uint8_t (&magic)[4]) {
    return std::memcmp(buffer, magic, 4) == 0;
}

// The enciphered body's length, or 0 with ok false when it does not fit the cipher's 32 bits.
uint32_t BodyLength(uint64_t length, bool& ok) {
    const uint64_t body = (length - 4) & ~uint64_t{7};
    ok = body <= UINT32_MAX;
    return ok ? static_cast<uint32_t>(body) : 0;
}

} // namespace

bool ScriptManager::EncipherChunk(const Blowfish& key, uint8_t* buffer, uint64_t length) {
    if (buffer == nullptr || length < 4 || !key.HasKey()) {
        return false;
    }
    static constexpr uint8_t kRoomForMagic[4] = {0, 0, 0, 0};
    const uint8_t* magic = nullptr;
    if (StartsWith(buffer, kLuaSignature) || StartsWith(buffer, kCompiledMagic)) {
        magic = kCompiledMagic;
    } else if (StartsWith(buffer, kRoomForMagic) || StartsWith(buffer, kSourceMagic)) {
        magic = kSourceMagic;
    } else {
        return false;
    }
    bool fits = false;
    const uint32_t body = BodyLength(length, fits);
    if (!fits || !key.EncryptBuffer(buffer + 4, body)) {
        return false;
    }
    std::memcpy(buffer, magic, 4);
    return true;
}

bool ScriptManager::DecipherChunk(const Blowfish& key, uint8_t* buffer, uint64_t length) {
    if (buffer == nullptr || length < 4) {
        return false;
    }
    const bool compiled = StartsWith(buffer, kCompiledMagic);
    if (!compiled && !StartsWith(buffer, kSourceMagic)) {
        return false;
    }
    bool fits = false;
    const uint32_t body = BodyLength(length, fits);
    // The buffer operation refuses a context without a key, even for an empty body.
    if (!fits || !key.DecryptBuffer(buffer + 4, body)) {
        return false;
    }
    if (compiled) {
        std::memcpy(buffer, kLuaSignature, 4);
    }
    return true;
}
