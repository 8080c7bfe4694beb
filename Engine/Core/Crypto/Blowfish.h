// Blowfish: the key context of the engine's block cipher, which enciphers stored data
// (enciphered chunks of the chunked containers, compiled script chunks, voice packets and the
// legacy enciphered stream). 64-bit blocks, 16 rounds, a key schedule over the digits of pi.
//
// The engine's cipher is not textbook Blowfish, and every reader and writer of its data must
// match it exactly:
// - S-box 0 entry 118 of the initial tables is 0xB54D4D8A (the published table has
//   0x5E5C9EC2), so every keyed context differs from a textbook one with the same key;
// - the buffer operations read and write the block halves little-endian;
// - the buffer operations use the subkeys of rounds 1 and 2 (P[1], P[2]) in rounds 3 and 4
//   and those of rounds 3 and 4 (P[3], P[4]) in rounds 1 and 2.
// EncryptBlock and DecryptBlock are the textbook block function over the context's tables;
// only the key schedule uses them.
//
// Invariant: a context has a key (HasKey) once SetKey has loaded its tables, until
// SetBuiltInKey finds no built-in key. The buffer operations refuse to touch data through a
// context without a key, so nothing is ever stored enciphered under meaningless tables.
//
// Lifetime: contexts shared between streams, jobs and the script loader are made with
// operator new and held through BlowfishPtr; the reference count starts at 0 and the context
// deletes itself when the last BlowfishPtr lets go. A context on the stack or inside another
// object must never be handed to a BlowfishPtr.
//
// Threads: a keyed context is read-only and may be used by any number of threads at once.
// Setting a key is not synchronised: it happens before the context is shared (or, for the
// process-wide context, on the main thread during start-up). Reference counts change
// atomically.
#pragma once

#include <atomic>
#include <cstdint>

class BlowfishPtr;

class Blowfish {
public:
    static constexpr int kSubKeyCount = 18;
    static constexpr int kSBoxCount = 4;
    static constexpr int kSBoxSize = 256;
    static constexpr uint32_t kBlockSize = 8;

    // Reference count 0 and no key: the tables hold zeros and the buffer operations refuse.
    Blowfish() noexcept;
    // Reference count 0, then SetKey(keyText). A null text is the empty key.
    explicit Blowfish(const char* keyText) noexcept;
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;
    ~Blowfish() = default;

    // Loads the initial tables, runs the key schedule and marks the context keyed. The text
    // form takes the bytes up to the first zero byte (a null text is empty); the byte form
    // takes length bytes, zero bytes included. An empty key leaves the initial tables.
    void SetKey(const char* keyText) noexcept;
    void SetKey(const void* key, uint64_t length) noexcept;
    // The key schedule alone, over the tables as they are (SetKey loads them first). Key
    // words are formed big-endian from unsigned key bytes, repeating the key as needed; an
    // empty key changes nothing.
    void KeySchedule(const char* keyText) noexcept;
    void KeySchedule(const void* key, uint64_t length) noexcept;

    // The textbook block function over this context's tables, in place; the halves come back
    // exchanged as the textbook prescribes.
    void EncryptBlock(uint32_t& left, uint32_t& right) const noexcept;
    void DecryptBlock(uint32_t& left, uint32_t& right) const noexcept;

    // Enciphers or deciphers length / 8 consecutive 8-byte blocks in place with the engine's
    // variant (see the header comment). Returns false, leaving the data untouched, when length
    // is not a multiple of 8 or the context has no key; callers pass their length rounded down
    // to whole blocks, so the last 0 to 7 bytes of their data stay plain.
    bool EncryptBuffer(void* data, uint32_t length) const noexcept;
    bool DecryptBuffer(void* data, uint32_t length) const noexcept;

    bool HasKey() const noexcept { return mHasKey; }

    // SetKey with the built-in cipher key (CryptoKeys), taken as a zero-terminated text: the
    // bytes before the first zero byte of the setting. When no built-in key is set (or the
    // setting starts with a zero byte), the context is left without a key and false is
    // returned.
    static bool SetBuiltInKey(Blowfish& context) noexcept;
    // Creates the process-wide context if there is none (the global pointer holds one
    // reference) and keys it with the built-in key. Returns false when the context could not
    // be made or there is no built-in key (the context then exists but has no key). Main
    // thread, at start-up.
    static bool InitGlobal() noexcept;
    // Clears the global pointer and drops its reference; holders keep the context alive until
    // they let go. Main thread, at shut-down, after the jobs that take the context have ended.
    static void ReleaseGlobal() noexcept;

    int32_t GetReferenceCount() const noexcept { return mRefCount.load(std::memory_order_relaxed); }

protected:
    // The tables. Protected so that tests can build textbook contexts and inspect the schedule.
    uint32_t mP[kSubKeyCount];
    uint32_t mS[kSBoxCount][kSBoxSize];

private:
    friend class BlowfishPtr;
    friend BlowfishPtr GetDefaultCipherKeyContext() noexcept;

    void AddReference() noexcept { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the context when the count reaches 0.
    void DropReference() noexcept;

    std::atomic<int32_t> mRefCount{0};
    bool mHasKey = false;
};

// One counted reference to a context made with operator new. Copies add a reference;
// destruction and Release drop it.
class BlowfishPtr {
public:
    BlowfishPtr() noexcept = default;
    // Takes a new reference to context (which may be null).
    explicit BlowfishPtr(Blowfish* context) noexcept : mContext(context) {
        if (mContext != nullptr) {
            mContext->AddReference();
        }
    }
    BlowfishPtr(const BlowfishPtr& other) noexcept : BlowfishPtr(other.mContext) {}
    BlowfishPtr(BlowfishPtr&& other) noexcept : mContext(other.mContext) { other.mContext = nullptr; }
    BlowfishPtr& operator=(const BlowfishPtr& other) noexcept {
        BlowfishPtr copy(other);
        Swap(copy);
        return *this;
    }
    BlowfishPtr& operator=(BlowfishPtr&& other) noexcept {
        BlowfishPtr moved(static_cast<BlowfishPtr&&>(other));
        Swap(moved);
        return *this;
    }
    ~BlowfishPtr() { Release(); }

    // Stores null into this holder first, then drops the reference, so a holder is never seen
    // pointing at a context that is being deleted.
    void Release() noexcept {
        Blowfish* context = mContext;
        mContext = nullptr;
        if (context != nullptr) {
            context->DropReference();
        }
    }

    Blowfish* Get() const noexcept { return mContext; }
    Blowfish* operator->() const noexcept { return mContext; }
    Blowfish& operator*() const noexcept { return *mContext; }
    explicit operator bool() const noexcept { return mContext != nullptr; }

private:
    void Swap(BlowfishPtr& other) noexcept {
        Blowfish* context = mContext;
        mContext = other.mContext;
        other.mContext = context;
    }

    Blowfish* mContext = nullptr;
};

// The process-wide context. If there is none yet, one is made without a key and becomes
// global (InitGlobal keys it later). Null only when memory is exhausted. Any thread.
BlowfishPtr GetDefaultCipherKeyContext() noexcept;

// The context a script's load with an encryption key uses: a new context keyed with keyText
// when a key text is given, else the process-wide context. Null only when memory is exhausted.
BlowfishPtr GetCipherKeyContextForLoad(const char* keyText) noexcept;
