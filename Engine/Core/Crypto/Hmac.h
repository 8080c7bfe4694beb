// Hmac<Hash>: HMAC (RFC 2104) over one of the SHA-2 hashes, incremental and one-shot. The
// context keeps copies of the inner and outer hash states taken right after the padded key
// was hashed, so Reinit starts a new message under the same key without hashing it again.
//
// A key longer than the hash's block size is replaced by its digest; a shorter one is padded
// with zeros. A MAC length below the digest size gives the first bytes of the MAC; a larger
// one is cut to the digest size (never more than the digest is written).
//
// The member functions are compiled once, in Hmac.cpp, for the four SHA-2 variants.
//
// Threads: contexts are plain values with no shared state; use each on one thread at a time.
#pragma once

#include "Core/Crypto/Sha2.h"

#include <cstdint>

template <class Hash>
class Hmac {
public:
    static constexpr uint32_t kBlockSize = Hash::kBlockSize;
    static constexpr uint32_t kDigestSize = Hash::kDigestSize;

    // Keys the context and starts a message; key may be null when keyLength is 0.
    void Init(const void* key, uint64_t keyLength) noexcept;
    // Starts a new message under the key of the last Init.
    void Reinit() noexcept;
    void Update(const void* data, uint64_t length) noexcept;
    // Writes min(macLength, kDigestSize) bytes of the MAC and ends the message.
    void Final(uint8_t* mac, uint32_t macLength) noexcept;

    static void Compute(const void* key, uint64_t keyLength, const void* message, uint64_t messageLength,
                        uint8_t* mac, uint32_t macLength) noexcept;

private:
    Hash mInner;
    Hash mOuter;
    Hash mInnerKeyed;
    Hash mOuterKeyed;
};

extern template class Hmac<Sha224>;
extern template class Hmac<Sha256>;
extern template class Hmac<Sha384>;
extern template class Hmac<Sha512>;

using HmacSha224 = Hmac<Sha224>;
using HmacSha256 = Hmac<Sha256>;
using HmacSha384 = Hmac<Sha384>;
using HmacSha512 = Hmac<Sha512>;
