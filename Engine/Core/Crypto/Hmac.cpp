/*
 * Builds a keyed MAC from two nested hashes. Init absorbs one pad block into each keyed state,
 * Reinit copies both into the working states, Update feeds the inner one, and Final runs the inner
 * digest through the outer one. Init must come first, and Reinit or Init between Final and the
 * next message.
 */
#include "Core/Crypto/Hmac.h"

#include <cstring>

template <class Hash>
void Hmac<Hash>::Init(const void* key, uint64_t keyLength) noexcept {
    uint8_t block[kBlockSize] = {};
    if (keyLength > kBlockSize) {
        // The digest covers only the front of block (64 of 128 bytes for Sha512); the zeros behind
        // it are the padding.
        Hash::Hash(key, keyLength, block);
    } else if (keyLength != 0) {
        std::memcpy(block, key, keyLength);
    }
    uint8_t pad[kBlockSize];
    for (uint32_t i = 0; i < kBlockSize; ++i) {
        pad[i] = block[i] ^ 0x36;
    }
    mInnerKeyed.Init();
    mInnerKeyed.Update(pad, kBlockSize);
    for (uint32_t i = 0; i < kBlockSize; ++i) {
        pad[i] = block[i] ^ 0x5C;
    }
    mOuterKeyed.Init();
    mOuterKeyed.Update(pad, kBlockSize);
    // The key material does not outlive this call on the stack.
    volatile uint8_t* wipeBlock = block;
    // Volatile writes must be carried out, so the compiler cannot drop them as dead stores.
    volatile uint8_t* wipePad = pad;
    for (uint32_t i = 0; i < kBlockSize; ++i) {
        wipeBlock[i] = 0;
        wipePad[i] = 0;
    }
    Reinit();
}

template <class Hash>
void Hmac<Hash>::Reinit() noexcept {
    mInner = mInnerKeyed;
    mOuter = mOuterKeyed;
}

template <class Hash>
void Hmac<Hash>::Update(const void* data, uint64_t length) noexcept {
    mInner.Update(data, length);
}

template <class Hash>
void Hmac<Hash>::Final(uint8_t* mac, uint32_t macLength) noexcept {
    uint8_t digest[kDigestSize];
    mInner.Final(digest);
    // mOuter already holds its pad block, so only the inner digest is missing.
    mOuter.Update(digest, kDigestSize);
    mOuter.Final(digest);
    std::memcpy(mac, digest, macLength < kDigestSize ? macLength : kDigestSize);
}

template <class Hash>
void Hmac<Hash>::Compute(const void* key, uint64_t keyLength, const void* message, uint64_t messageLength,
                         uint8_t* mac, uint32_t macLength) noexcept {
    Hmac context;
    context.Init(key, keyLength);
    context.Update(message, messageLength);
    context.Final(mac, macLength);
}

template class Hmac<Sha224>;
template class Hmac<Sha256>;
template class Hmac<Sha384>;
template class Hmac<Sha512>;
