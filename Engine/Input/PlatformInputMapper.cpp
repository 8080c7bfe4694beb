/*
 * Keeps the published translation table and expands a platform code into ordinary input events.
 * InputMapper::QueueEvent hands codes with the platform bit to QueuePlatformEvent, which goes
 * through the table and back into InputMapper::QueueEvent once per usable entry. Two bit sets
 * answer a quick no before the entries are scanned. While no table is published, platform events
 * are dropped.
 */
#include "Input/PlatformInputMapper.h"

#include "Input/InputCodes.h"
#include "Input/InputMapper.h"

namespace {

std::unique_ptr<PlatformInputMapper> gPlatformInputMapper;

// The default table, in the order the names are looked up by.
constexpr PlatformInputMapper::EventMapping kDefaultMappings[] = {
    {4224, 816}, {4224, 768}, {4225, 817}, {4225, 769}, {4352, 512}, {4352, 768}, {4353, 513}, {4353, 769},
    {4354, 514}, {4355, 515}, {4356, 516}, {4357, 517}, {4361, 518}, {4360, 519}, {4358, 520}, {4359, 521},
    {4362, 522}, {4363, 523}, {4364, 527}, {4365, 526}, {4366, 524}, {4367, 525},
};

} // namespace

void PlatformInputMapper::EventMapping::DescribeMeta(MetaClassBuilder<EventMapping>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EventMapping::mPlatformInputCode>("mPlatformInputCode")
        .Member<&EventMapping::mInputCode>("mInputCode");
}

// The table is filled before it is published, so Get never returns a partly filled one. Publishing
// destroys an older table, and pointers taken from Get before that are then invalid.
void PlatformInputMapper::Initialize() {
    auto table = std::make_unique<PlatformInputMapper>();
    for (const EventMapping& mapping : kDefaultMappings) {
        table->AddMapping(mapping.mPlatformInputCode, mapping.mInputCode);
    }
    gPlatformInputMapper = std::move(table);
}

void PlatformInputMapper::Shutdown() {
    gPlatformInputMapper.reset();
}

PlatformInputMapper* PlatformInputMapper::Get() {
    return gPlatformInputMapper.get();
}

void PlatformInputMapper::AddMapping(int32_t platformCode, int32_t inputCode) {
    mEntries.push_back({platformCode, inputCode});
    // An input code out of range is still stored as an entry but gets no bit, so GetPlatformCodes
    // does not report it. Platform codes are masked instead: 4224 sets bit 128.
    if (inputCode >= 0 && inputCode < kInputCodeCount) {
        mInputCodeBits.set(static_cast<std::size_t>(inputCode));
    }
    mPlatformCodeBits.set(static_cast<std::size_t>(platformCode) & 0xFFF);
}

// With the default table, 768 gives 4224 and then 4352.
std::vector<int32_t> PlatformInputMapper::GetPlatformCodes(int32_t inputCode) const {
    std::vector<int32_t> codes;
    if (inputCode < 0 || inputCode >= kInputCodeCount ||
        !mInputCodeBits.test(static_cast<std::size_t>(inputCode))) {
        return codes;
    }
    for (const EventMapping& mapping : mEntries) {
        if (mapping.mInputCode == inputCode) {
            codes.push_back(mapping.mPlatformInputCode);
        }
    }
    return codes;
}

void PlatformInputMapper::RemapPlatformCode(int32_t inputCode, int32_t oldPlatformCode,
                                            int32_t newPlatformCode) {
    for (EventMapping& mapping : mEntries) {
        if (mapping.mInputCode == inputCode && mapping.mPlatformInputCode == oldPlatformCode) {
            mapping.mPlatformInputCode = newPlatformCode;
        }
    }
}

// True means only that a match is possible: 128 and 4224 share bit 128, so the caller still has to
// compare whole codes.
bool PlatformInputMapper::HasPlatformBit(int32_t platformCode) const {
    return mPlatformCodeBits.test(static_cast<std::size_t>(platformCode) & 0xFFF);
}

// Entries are queued in table order: by default 4224 yields 816, then 768. Each passes the enabled
// and target checks of InputMapper::QueueEvent separately.
void PlatformInputMapper::QueueEvent(int32_t code, int32_t type, float x, float y, InputAgent* agent,
                                     int32_t controller, InputMapper* target) const {
    if (!HasPlatformBit(code)) {
        return;
    }
    // An entry whose input code is itself a platform code is passed over: queuing it would
    // translate again, and an entry mapping a code to itself would never end.
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].mPlatformInputCode == code && (mEntries[i].mInputCode & kPlatformInputCodeBit) == 0) {
            InputMapper::QueueEvent(mEntries[i].mInputCode, type, x, y, agent, controller, target);
        }
    }
}

void QueuePlatformEvent(int32_t code, int32_t type, float x, float y, InputAgent* agent, int32_t controller,
                        InputMapper* target) {
    if (const PlatformInputMapper* table = PlatformInputMapper::Get()) {
        table->QueueEvent(code, type, x, y, agent, controller, target);
    }
}

void PlatformInputMapper::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    for (const EventMapping& entry : mEntries) {
        ENGINE_VALIDATE_CHECK(
            mPlatformCodeBits.test(static_cast<std::size_t>(entry.mPlatformInputCode) & 0xFFF),
            "the platform-code set holds every entry's platform code");
    }
}
