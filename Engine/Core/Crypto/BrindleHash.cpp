/*
 * Computes the MAC into a stack buffer and spells it out in hex, fetching the key from CryptoKeys
 * on each call.
 */
#include "Core/Crypto/BrindleHash.h"

#include "Core/Crypto/CryptoKeys.h"
#include "Core/Crypto/Hmac.h"

#include <cstring>

String BrindleHashString(const char* text) {
    const std::span<const uint8_t> key = CryptoKeys::GetHmacKey();
    if (key.empty()) {
        return String();
    }
    const uint64_t length = text != nullptr ? std::strlen(text) : 0;
    uint8_t mac[HmacSha256::kDigestSize];
    HmacSha256::Compute(key.data(), key.size(), text, length, mac, HmacSha256::kDigestSize);
    static constexpr char kDigits[] = "0123456789abcdef";
    char hex[2 * HmacSha256::kDigestSize];
    for (uint32_t i = 0; i < HmacSha256::kDigestSize; ++i) {
        // High nibble first: a byte of 0xA7 becomes "a7".
        hex[2 * i] = kDigits[mac[i] >> 4];
        hex[2 * i + 1] = kDigits[mac[i] & 0x0F];
    }
    // hex has no terminating zero, so its length is passed along.
    return String(hex, sizeof(hex));
}
