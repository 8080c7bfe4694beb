// The SHA-2 hashes SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4), incremental and
// one-shot. Sha256Context is the working state of SHA-224 and SHA-256 (32-bit words, 64-byte
// blocks), Sha512Context that of SHA-384 and SHA-512 (64-bit words, 128-byte blocks); each
// variant only sets its initial state and the length of its digest.
//
// Invariant: between Init and Final, the unfinished block holds mBufferLength < block size
// bytes and mTotalLength counts every byte given to Update. The total is 64-bit, so messages
// of any size a process can hold hash correctly. Digests are written most significant byte
// of each state word first.
//
// Threads: contexts are plain values with no shared state; use each on one thread at a time.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

class Sha256Context {
public:
    static constexpr uint32_t kBlockSize = 64;

    // Adds length bytes to the message; data may be null when length is 0.
    void Update(const void* data, uint64_t length) noexcept;
    // Validating builds: the unfinished block holds fewer than kBlockSize bytes, the rest
    // of the total counted.
    void Validate() const {
        ENGINE_VALIDATE_CHECK(mBufferLength < kBlockSize && mTotalLength % kBlockSize == mBufferLength,
                              "the unfinished block holds what the total leaves of whole blocks");
    }

protected:
    void Start(const uint32_t (&initialState)[8]) noexcept;
    // Pads the message and writes the first digestSize bytes of the state. The context must
    // be started again before further use.
    void Finish(uint8_t* digest, uint32_t digestSize) noexcept;

private:
    void Compress(const uint8_t* blocks, uint64_t count) noexcept;

    uint64_t mTotalLength = 0;
    uint32_t mBufferLength = 0;
    uint32_t mState[8] = {};
    uint8_t mBuffer[kBlockSize] = {};
};

class Sha512Context {
public:
    static constexpr uint32_t kBlockSize = 128;

    // Adds length bytes to the message; data may be null when length is 0.
    void Update(const void* data, uint64_t length) noexcept;
    // Validating builds: the unfinished block holds fewer than kBlockSize bytes, the rest
    // of the total counted.
    void Validate() const {
        ENGINE_VALIDATE_CHECK(mBufferLength < kBlockSize && mTotalLength % kBlockSize == mBufferLength,
                              "the unfinished block holds what the total leaves of whole blocks");
    }

protected:
    void Start(const uint64_t (&initialState)[8]) noexcept;
    // Pads the message and writes the first digestSize bytes of the state. The context must
    // be started again before further use.
    void Finish(uint8_t* digest, uint32_t digestSize) noexcept;

private:
    void Compress(const uint8_t* blocks, uint64_t count) noexcept;

    uint64_t mTotalLength = 0;
    uint32_t mBufferLength = 0;
    uint64_t mState[8] = {};
    uint8_t mBuffer[kBlockSize] = {};
};

// Each variant: a constructed object is ready for Update; Init starts a new message; Final
// writes kDigestSize bytes and ends it; Hash is the one-shot form.
class Sha224 : public Sha256Context {
public:
    static constexpr uint32_t kDigestSize = 28;
    Sha224() noexcept { Init(); }
    void Init() noexcept;
    void Final(uint8_t* digest) noexcept { Finish(digest, kDigestSize); }
    static void Hash(const void* data, uint64_t length, uint8_t* digest) noexcept;
};

class Sha256 : public Sha256Context {
public:
    static constexpr uint32_t kDigestSize = 32;
    Sha256() noexcept { Init(); }
    void Init() noexcept;
    void Final(uint8_t* digest) noexcept { Finish(digest, kDigestSize); }
    static void Hash(const void* data, uint64_t length, uint8_t* digest) noexcept;
};

class Sha384 : public Sha512Context {
public:
    static constexpr uint32_t kDigestSize = 48;
    Sha384() noexcept { Init(); }
    void Init() noexcept;
    void Final(uint8_t* digest) noexcept { Finish(digest, kDigestSize); }
    static void Hash(const void* data, uint64_t length, uint8_t* digest) noexcept;
};

class Sha512 : public Sha512Context {
public:
    static constexpr uint32_t kDigestSize = 64;
    Sha512() noexcept { Init(); }
    void Init() noexcept;
    void Final(uint8_t* digest) noexcept { Finish(digest, kDigestSize); }
    static void Hash(const void* data, uint64_t length, uint8_t* digest) noexcept;
};
