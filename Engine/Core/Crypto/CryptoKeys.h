// CryptoKeys: the engine's two secret keys, held as settings instead of being built into the
// program: the built-in cipher key (the key of the game data, used by Blowfish::SetBuiltInKey)
// and the partner key (the HMAC key of BrindleHashString). Both are empty until set; an empty
// key makes the operations that need it fail.
//
// The keys are secrets: nothing in the engine logs, prints or formats them, and this class
// offers no text form of them. Storage is fixed in size, so setting a key never allocates,
// and the bytes of a replaced key are wiped.
//
// Start-up takes them from the environment (TakeFromEnvironment), and removes the two
// variables as it does, so that nothing the process starts afterwards (a script's os.execute
// or io.popen, a launched program) inherits them:
// - ENGINE_CIPHER_KEY: the cipher key's bytes as hexadecimal text, two digits per byte
//   (either case), at most kMaxKeyLength bytes. The cipher keys with the bytes before the
//   first zero byte (the key is a zero-terminated text), so a key given with its terminator
//   keys the same as without it;
// - ENGINE_HMAC_KEY: the partner key as the partner hands it out, 64 lowercase hexadecimal
//   digits. These 64 characters themselves are the HMAC key; they are not decoded.
// A malformed value is refused and leaves that key empty. A variable that is not there (taken
// by an earlier start of the process, or never given) leaves its key as it is, so a restart
// keeps the keys the first start took.
//
// Threads: keys are set on the main thread during start-up, before any reader runs; readers
// on any thread may then read them at once. A span returned by a getter is valid until the
// key is set again. Taking them changes the environment: do it while no other thread reads
// the environment (the engine program takes them first thing in main).
#pragma once

#include <cstdint>
#include <span>

class CryptoKeys {
public:
    // The longest key either setting holds.
    static constexpr uint64_t kMaxKeyLength = 256;
    // The partner key's length in characters.
    static constexpr uint64_t kHmacKeyTextLength = 64;

    static constexpr const char* kCipherKeyVariable = "ENGINE_CIPHER_KEY";
    static constexpr const char* kHmacKeyVariable = "ENGINE_HMAC_KEY";

    // Replace a key with length bytes (length 0 empties it). A key longer than kMaxKeyLength
    // is refused: the key is left empty and false is returned.
    static bool SetCipherKey(const void* key, uint64_t length) noexcept;
    static bool SetHmacKey(const void* key, uint64_t length) noexcept;

    static std::span<const uint8_t> GetCipherKey() noexcept;
    static std::span<const uint8_t> GetHmacKey() noexcept;

    // Empties both keys.
    static void Clear() noexcept;

    // The cipher key from hexadecimal text (an even number of digits, either case, nothing
    // else). Null or empty text empties the key and succeeds; malformed or too long text
    // empties it and returns false.
    static bool SetCipherKeyFromHex(const char* hexText) noexcept;
    // The partner key from its text: exactly kHmacKeyTextLength characters from
    // "0123456789abcdef", taken as they are. Null or empty text empties the key and succeeds;
    // anything else empties it and returns false.
    static bool SetHmacKeyFromText(const char* keyText) noexcept;

    // What the environment gave for a key when it was last taken from there.
    enum class Setting : uint8_t {
        eNotGiven,  // the variable was never there (or was empty)
        eMalformed, // it was there, but not a key of its form: the key is empty
        eGiven,     // it was there and gave the key
    };

    // Sets each key whose variable is in the environment from it, then removes the variable
    // from the environment; a key whose variable is not there is left as it is. Returns false
    // if either value taken was malformed; each key is taken independently.
    static bool TakeFromEnvironment() noexcept;
    static Setting GetCipherKeySetting() noexcept;
    static Setting GetHmacKeySetting() noexcept;
};
