/*
 * Keeps two process-wide keys in fixed static buffers, each with a note of what its environment
 * variable gave. Every setter wipes the old key before looking at the new value, so a refused
 * value leaves that key empty instead of the old one in force. TakeFromEnvironment runs each
 * variable through its setter, records the outcome and removes the variable. The getters return
 * views of the static buffers, not copies, so a later set or Clear changes the bytes under a span
 * already handed out. Nothing here locks.
 */
#include "Core/Crypto/CryptoKeys.h"
#include "Core/Text/StringConvert.h"

#include "PlatformProcess.h"

#include <cstdlib>
#include <cstring>

namespace {

struct KeyStorage {
    uint8_t mBytes[CryptoKeys::kMaxKeyLength];
    uint64_t mLength;
};

// Constant-initialised, so the keys can be read at any time, static initialisation included.
constinit KeyStorage sCipherKey{};
constinit KeyStorage sHmacKey{};
constinit CryptoKeys::Setting sCipherSetting = CryptoKeys::Setting::eNotGiven;
constinit CryptoKeys::Setting sHmacSetting = CryptoKeys::Setting::eNotGiven;

// Overwrites bytes through a volatile pointer so the wipe is not optimised away.
void WipeBytes(uint8_t* bytes, uint64_t length) noexcept {
    volatile uint8_t* target = bytes;
    for (uint64_t i = 0; i < length; ++i) {
        target[i] = 0;
    }
}

void Wipe(KeyStorage& key) noexcept {
    // Wiping mLength bytes is enough: Store fills a buffer only after a wipe, so bytes past the
    // length are already zero.
    WipeBytes(key.mBytes, key.mLength);
    key.mLength = 0;
}

// The length of text, but at most limit: never reads more than limit + 1 bytes.
uint64_t BoundedLength(const char* text, uint64_t limit) noexcept {
    uint64_t length = 0;
    while (length < limit && text[length] != 0) {
        ++length;
    }
    return length;
}

bool Store(KeyStorage& key, const void* bytes, uint64_t length) noexcept {
    // The wipe precedes the copy, so bytes must not point into key itself.
    Wipe(key);
    if (length > CryptoKeys::kMaxKeyLength) {
        return false;
    }
    // A zero length skips memcpy, so bytes may then be null.
    if (length != 0) {
        std::memcpy(key.mBytes, bytes, length);
    }
    key.mLength = length;
    return true;
}

} // namespace

bool CryptoKeys::SetCipherKey(const void* key, uint64_t length) noexcept {
    return Store(sCipherKey, key, length);
}

bool CryptoKeys::SetHmacKey(const void* key, uint64_t length) noexcept {
    return Store(sHmacKey, key, length);
}

std::span<const uint8_t> CryptoKeys::GetCipherKey() noexcept {
    return {sCipherKey.mBytes, sCipherKey.mLength};
}

std::span<const uint8_t> CryptoKeys::GetHmacKey() noexcept {
    return {sHmacKey.mBytes, sHmacKey.mLength};
}

void CryptoKeys::Clear() noexcept {
    Wipe(sCipherKey);
    Wipe(sHmacKey);
}

bool CryptoKeys::SetCipherKeyFromHex(const char* hexText) noexcept {
    Wipe(sCipherKey);
    if (hexText == nullptr) {
        return true;
    }
    // Bounded scan: text longer than the longest key is refused without reading further.
    const uint64_t digits = BoundedLength(hexText, 2 * kMaxKeyLength + 1);
    // The scan stops one past the longest valid text, so reaching that count means too long. Empty
    // text passes with 0 digits and leaves no key.
    if (digits > 2 * kMaxKeyLength || digits % 2 != 0) {
        return false;
    }
    uint8_t bytes[kMaxKeyLength];
    const uint64_t length = digits / 2;
    for (uint64_t i = 0; i < length; ++i) {
        const int high = HexDigitValue(hexText[2 * i]);
        const int low = HexDigitValue(hexText[2 * i + 1]);
        if (high < 0 || low < 0) {
            // Only the first i bytes have been written at this point.
            WipeBytes(bytes, i);
            return false;
        }
        // "4f" gives 4 << 4 | 15, which is 0x4F.
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    Store(sCipherKey, bytes, length);
    WipeBytes(bytes, length);
    return true;
}

bool CryptoKeys::SetHmacKeyFromText(const char* keyText) noexcept {
    Wipe(sHmacKey);
    if (keyText == nullptr || keyText[0] == 0) {
        return true;
    }
    const uint64_t length = BoundedLength(keyText, kHmacKeyTextLength + 1);
    if (length != kHmacKeyTextLength) {
        return false;
    }
    for (uint64_t i = 0; i < length; ++i) {
        const char c = keyText[i];
        // Uppercase digits are refused: the characters themselves become the key, undecoded, so
        // case would change it.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return Store(sHmacKey, keyText, length);
}

namespace {

// Sets a key from its variable when the variable is there, notes what it gave and removes it.
bool TakeVariable(const char* name, bool (*set)(const char*) noexcept,
                  CryptoKeys::Setting& setting) noexcept {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return true;
    }
    const bool ok = set(value);
    // The setters accept empty text, so an empty variable counts as not given, while an absent one
    // returned earlier with key and setting untouched.
    setting = !ok                ? CryptoKeys::Setting::eMalformed
              : value[0] == '\0' ? CryptoKeys::Setting::eNotGiven
                                 : CryptoKeys::Setting::eGiven;
    // Removal comes last because value points into the environment; a malformed value is removed
    // too.
    PlatformRemoveEnvironmentVariable(name);
    return ok;
}

} // namespace

bool CryptoKeys::TakeFromEnvironment() noexcept {
    // Both results are taken before they are combined, so a malformed cipher key does not keep the
    // second variable from being read and removed.
    const bool cipherOk = TakeVariable(kCipherKeyVariable, &SetCipherKeyFromHex, sCipherSetting);
    const bool hmacOk = TakeVariable(kHmacKeyVariable, &SetHmacKeyFromText, sHmacSetting);
    return cipherOk && hmacOk;
}

CryptoKeys::Setting CryptoKeys::GetCipherKeySetting() noexcept {
    return sCipherSetting;
}

CryptoKeys::Setting CryptoKeys::GetHmacKeySetting() noexcept {
    return sHmacSetting;
}
