// PlatformInputMapper: the platform mapping table, which turns a platform input code (a
// physical button of one controller family) into the input codes that mappers bind. One
// platform code may map to several input codes (a left click is both "Mouse Left Button" and
// "Abstract Confirm") and several platform codes to one input code.
//
// Invariant: bit n of the input-code set is set when some entry maps to input code n; bit n of
// the platform-code set when some entry's platform code has n as its low 12 bits. Remapping an
// entry keeps both sets as they were, so a remapped-away code still passes the bit test and
// then finds no entry.
//
// Lifetime: one published instance, made by Initialize at engine start-up and destroyed by
// Shutdown. Threads: main thread only.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

class InputAgent;
class InputMapper;

class PlatformInputMapper {
public:
    // A plain value, {0, 0} when made; described by its two members in this order.
    struct EventMapping {
        int32_t mPlatformInputCode = 0;
        int32_t mInputCode = 0;

        static void DescribeMeta(MetaClassBuilder<EventMapping>& meta);
    };

    // Creates the table with the default entries and publishes it (replacing an older one).
    static void Initialize();
    // Destroys the published table.
    static void Shutdown();
    // The published table, or null.
    static PlatformInputMapper* Get();

    // An empty table; Initialize fills the published one with the defaults.
    PlatformInputMapper() = default;

    // Appends an entry and sets both bits.
    void AddMapping(int32_t platformCode, int32_t inputCode);
    // The platform codes of every entry that maps to inputCode, in entry order; empty for codes
    // outside 0-4095 or whose bit is clear.
    std::vector<int32_t> GetPlatformCodes(int32_t inputCode) const;
    // Replaces the platform code of every entry mapping oldPlatformCode to inputCode.
    void RemapPlatformCode(int32_t inputCode, int32_t oldPlatformCode, int32_t newPlatformCode);
    // Queues, for every entry whose platform code is code, the entry's input code with the
    // other arguments (InputMapper::QueueEvent); nothing when the code's bit is clear.
    void QueueEvent(int32_t code, int32_t type, float x, float y, InputAgent* agent, int32_t controller,
                    InputMapper* target) const;

    const std::vector<EventMapping>& GetEntries() const { return mEntries; }
    // Validating builds: every entry's input code and platform code (its low 12 bits) have
    // their bits set (a remapped-away code may keep its bit).
    void Validate() const;

private:
    bool HasPlatformBit(int32_t platformCode) const;

    std::vector<EventMapping> mEntries;
    std::bitset<4096> mInputCodeBits;
    std::bitset<4096> mPlatformCodeBits;
};

ENGINE_TYPE_NAME_AS(PlatformInputMapper::EventMapping, "PlatformInputMapper::EventMapping");

// PlatformInputMapper::QueueEvent through the published table; nothing without one.
void QueuePlatformEvent(int32_t code, int32_t type, float x, float y, InputAgent* agent, int32_t controller,
                        InputMapper* target);
