/*
 * Keeps distinct warnings in a linked list, oldest to newest, behind one global pointer. Printf
 * formats into a stack buffer and hands the text to Record, which settles the key, then tests it
 * and appends the entry under the log's lock; the inspection calls take the same lock. That lock
 * lives inside the log, so it guards the list but not the pointer: Destroy may run only when no
 * other thread is inside a call.
 */
#include "Render/Lighting/RenderWarningLog.h"

#include "Containers/Templates/Set.h"
#include "Core/Hash/Crc64.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Text/StringFormat.h"
#include "Core/Thread/CriticalSectionScope.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace {

// One warning; the text follows the fixed part in the same block, terminated.
struct WarningEntry {
    WarningEntry* mpOlder;
    WarningEntry* mpNewer;
    uint64_t mKey;
    int32_t mLevel;
    const char* mpText;
    uint32_t mLength;
};

struct WarningLog {
    CriticalSection mLock{4000};
    uint32_t mCount = 0;
    WarningEntry* mpOldest = nullptr;
    WarningEntry* mpNewest = nullptr;
    Set<uint64_t> mNeverLog;

    // A linear walk; the caller must hold mLock, since Record may be linking an entry at the same
    // time.
    const WarningEntry* Find(uint64_t key) const {
        for (const WarningEntry* entry = mpOldest; entry != nullptr; entry = entry->mpNewer) {
            if (entry->mKey == key) {
                return entry;
            }
        }
        return nullptr;
    }
};

WarningLog* gpLog = nullptr;

} // namespace

void RenderWarningLog::Create() {
    if (gpLog == nullptr) {
        gpLog = new WarningLog;
    }
}

void RenderWarningLog::Destroy() {
    WarningLog* log = gpLog;
    if (log == nullptr) {
        return;
    }
    // Cleared before the teardown, so calls that start from here on find no log and return.
    gpLog = nullptr;
    WarningEntry* entry = log->mpOldest;
    while (entry != nullptr) {
        // Read before the free, because the link lies in the block being released; the same free
        // also releases the text.
        WarningEntry* newer = entry->mpNewer;
        EngineHeap::Free(entry);
        entry = newer;
    }
    delete log;
}

bool RenderWarningLog::Exists() {
    return gpLog != nullptr;
}

void RenderWarningLog::Record(uint64_t key, int32_t level, const char* text, uint32_t length) {
    WarningLog* log = gpLog;
    if (log == nullptr || text == nullptr) {
        return;
    }
    if (length == 0) {
        length = static_cast<uint32_t>(std::strlen(text));
    }
    // Runs after the length is settled, so "abc" given with length 0 or 3 gets the same key.
    if (key == 0) {
        key = CRC64Update(0, text, length);
    }
    CriticalSectionScope scope(&log->mLock);
    // Test and append share one hold of the lock; otherwise two threads could both miss the key
    // and add it twice.
    if (log->mNeverLog.contains(key) || log->Find(key) != nullptr) {
        return;
    }
    // The extra byte is the terminator; the 64-bit sum cannot wrap for a large 32-bit length.
    void* block = EngineHeap::Alloc(uint64_t{sizeof(WarningEntry)} + length + 1, alignof(WarningEntry));
    if (block == nullptr) {
        return;
    }
    char* copy = static_cast<char*>(block) + sizeof(WarningEntry);
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    auto* entry = ::new (block) WarningEntry{log->mpNewest, nullptr, key, level, copy, length};
    if (log->mpNewest != nullptr) {
        log->mpNewest->mpNewer = entry;
    } else {
        log->mpOldest = entry;
    }
    log->mpNewest = entry;
    ++log->mCount;
}

void RenderWarningLog::Printf(int32_t level, uint64_t key, const char* format, ...) {
    if (gpLog == nullptr || format == nullptr) {
        return;
    }
    char buffer[kMaxFormattedLength + 1];
    va_list args;
    va_start(args, format);
    const uint64_t length = FormatTruncatedV(buffer, sizeof(buffer), format, args);
    va_end(args);
    // Record would read length 0 as a request to measure the text, so an empty result stops here.
    if (length == 0) {
        return;
    }
    Record(key, level, buffer, static_cast<uint32_t>(length));
}

uint32_t RenderWarningLog::GetEntryCount() {
    WarningLog* log = gpLog;
    if (log == nullptr) {
        return 0;
    }
    CriticalSectionScope scope(&log->mLock);
    return log->mCount;
}

// Key 0 is not turned into a text hash here: a warning recorded with key 0 is found only by its
// CRC. On false, both outputs stay untouched.
bool RenderWarningLog::FindEntry(uint64_t key, String* text, int32_t* level) {
    WarningLog* log = gpLog;
    if (log == nullptr) {
        return false;
    }
    CriticalSectionScope scope(&log->mLock);
    const WarningEntry* entry = log->Find(key);
    if (entry == nullptr) {
        return false;
    }
    if (text != nullptr) {
        *text = String(entry->mpText, entry->mLength);
    }
    if (level != nullptr) {
        *level = entry->mLevel;
    }
    return true;
}
