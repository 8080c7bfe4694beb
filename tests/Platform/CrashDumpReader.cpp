/*
 * Turns the bytes of a dump into a CrashDumpContents. ReadCrashDumpFile loads the file and hands
 * it to ParseCrashDump, which checks the header and then walks the records, each a head holding a
 * type and a payload size, followed by the payload. Results gather in a local object that is moved
 * to the caller's only after the last record passes. Numbers are read in the host's byte order.
 */
#include "CrashDumpReader.h"

#include "CrashHandler.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The caller must have checked that four bytes are there. Copying avoids a misaligned read: a
// 4-byte memory map, for one, shifts every record after it off an 8-byte boundary.
uint32_t Get32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

uint64_t Get64(const uint8_t* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

bool ParseRegion(const uint8_t* payload, uint64_t size, CrashDumpRegion& region, std::string& error) {
    if (size < CrashDumpFormat::kRegionAddressSize) {
        error = "memory record shorter than its address";
        return false;
    }
    // The check above keeps this subtraction from wrapping. A payload of 11 bytes passes and
    // leaves 3 bytes of memory after the address.
    if (size - CrashDumpFormat::kRegionAddressSize > CrashDumpFormat::kMaxRegionBytes) {
        error = "memory record larger than the writer makes";
        return false;
    }
    region.mAddress = Get64(payload);
    region.mBytes.assign(payload + CrashDumpFormat::kRegionAddressSize, payload + size);
    return true;
}

} // namespace

std::optional<uint64_t> CrashDumpContents::Register(const std::string& name) const {
    for (const auto& [registerName, value] : mRegisters) {
        if (registerName == name) {
            return value;
        }
    }
    // Keeps an absent register distinct from one that holds zero.
    return std::nullopt;
}

bool ParseCrashDump(const uint8_t* data, size_t size, CrashDumpContents& out, std::string& error) {
    if (size < CrashDumpFormat::kHeaderSize) {
        error = "shorter than the header";
        return false;
    }
    if (std::memcmp(data, CrashDumpFormat::kMagic, sizeof(CrashDumpFormat::kMagic)) != 0) {
        error = "bad magic";
        return false;
    }
    if (Get32(data + 8) != CrashDumpFormat::kVersion) {
        error = "unknown version";
        return false;
    }
    CrashDumpContents dump;
    dump.mMachine = Get32(data + 12);
    dump.mFlags = Get32(data + 16);

    uint64_t at = CrashDumpFormat::kHeaderSize;
    // at never passes size, so size - at cannot wrap. A dump that is only a header skips the loop
    // and succeeds.
    while (at < size) {
        if (size - at < CrashDumpFormat::kRecordHeadSize) {
            error = "record head cut off";
            return false;
        }
        const uint32_t type = Get32(data + at);
        const uint64_t payloadSize = Get64(data + at + 8);
        at += CrashDumpFormat::kRecordHeadSize;
        // Compared with the bytes left, because a sum could wrap: with at = 40, a size of
        // UINT64_MAX would add up to 39 and seem to fit.
        if (payloadSize > size - at) {
            error = "record runs past the end";
            return false;
        }
        const uint8_t* payload = data + at;
        // Moving on before the switch lets an unknown type be skipped by its size alone.
        at += payloadSize;
        switch (type) {
        case CrashDumpFormat::kRecordSignal:
            // The exact size is what makes the fixed offsets below readable.
            if (dump.mHasSignal || payloadSize != CrashDumpFormat::kSignalRecordSize) {
                error = "bad or repeated signal record";
                return false;
            }
            dump.mHasSignal = true;
            dump.mSignal = static_cast<int32_t>(Get32(payload));
            dump.mSignalCode = static_cast<int32_t>(Get32(payload + 4));
            dump.mFaultAddress = Get64(payload + 8);
            dump.mCause = Get32(payload + 16);
            dump.mThreadId = Get32(payload + 20);
            dump.mProcessId = Get32(payload + 24);
            break;
        case CrashDumpFormat::kRecordRegisters:
            if (!dump.mRegisters.empty() || payloadSize % CrashDumpFormat::kRegisterEntrySize != 0) {
                error = "bad or repeated register record";
                return false;
            }
            for (uint64_t entry = 0; entry < payloadSize; entry += CrashDumpFormat::kRegisterEntrySize) {
                const char* name = reinterpret_cast<const char*>(payload + entry);
                dump.mRegisters.emplace_back(
                    std::string(name, strnlen(name, CrashDumpFormat::kRegisterNameSize)),
                    Get64(payload + entry + CrashDumpFormat::kRegisterNameSize));
            }
            break;
        case CrashDumpFormat::kRecordMemoryMap:
            if (dump.mHasMemoryMap) {
                error = "repeated memory map";
                return false;
            }
            dump.mHasMemoryMap = true;
            dump.mMemoryMap.assign(reinterpret_cast<const char*>(payload), payloadSize);
            break;
        case CrashDumpFormat::kRecordStack:
            if (dump.mHasStack) {
                error = "repeated stack record";
                return false;
            }
            if (!ParseRegion(payload, payloadSize, dump.mStack, error)) {
                return false;
            }
            dump.mHasStack = true;
            break;
        // Unlike the stack, this record may repeat; regions keep their order in the file.
        case CrashDumpFormat::kRecordMemory: {
            CrashDumpRegion region;
            if (!ParseRegion(payload, payloadSize, region, error)) {
                return false;
            }
            dump.mMemory.push_back(std::move(region));
            break;
        }
        default:
            ++dump.mUnknownRecords;
            break;
        }
    }
    out = std::move(dump);
    return true;
}

bool ReadCrashDumpFile(const std::string& path, CrashDumpContents& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    // The extra parentheses stop this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = "cannot read " + path;
        return false;
    }
    // An empty file gets here with size 0 and is rejected before data is read.
    return ParseCrashDump(bytes.data(), bytes.size(), out, error);
}
