// MetaStreamHeader: the header of a serialized stream — version magic, section sizes and the
// class-version table — as read from and written to a DataStream.
//
//   magic            uint32  "6VSM" (written), "5VSM", "4VSM", "ERTM", "MOCM", "NIBM", or one
//                            of the enciphered legacy forms
//   legacy word      uint32  "MOCM" and 0x64AFDEBB only; ignored
//   size 1           uint32  versions 5 and 6
//   size 2, size 3   uint32  versions 4 to 6
//   class count n    int32   at most 1000
//   n entries                version 3 and up: uint64 type key, uint32 version CRC;
//                            versions 1 and 2: String type name, uint32 version CRC
//
// Section sizes: bit 31 set means the section is stored as a chunked container; bits 0 to 30
// are the bytes it occupies. Without size 1, section 1 is what lies between the header and
// sections 2 and 3. All integers little-endian.
//
// Invariant of a header that Read accepted without missing bytes: mHeaderLength plus the
// three section sizes fits in the total length, and the class table holds at most 1000
// entries. Nothing is allocated for a count or length before it has been checked against
// the bytes that remain.
//
// Threads: plain values; Read and Write use only their arguments (and the class registry).
#pragma once

#include "Core/Crypto/Blowfish.h"
#include "Core/Memory/StdAllocator.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>
#include <vector>

// One entry of a stream's class-version table: the class's type key (the Symbol hash of its
// normalised name) and the version CRC of its serialized layout when the stream was written.
struct MetaVersionInfo {
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
};

// What a header read needs besides the header record.
struct MetaStreamHeaderReadParams {
    // The raw stream; the header starts at its offset 0.
    Ptr<DataStream> mpStream;
    // The resource's whole length, and the bytes of it this stream holds (less when only a
    // leading part has been fetched).
    uint64_t mTotalLength = 0;
    uint64_t mAvailableLength = 0;
    // Handed to the deciphering stream of the enciphered forms; null for none. The caller's
    // holder keeps the context alive for the read, so the read takes no reference of its own
    // unless it makes a deciphering stream.
    const BlowfishPtr* mpCipherContext = nullptr;
    DataStreamPriority mPriority = 1;
    float mfTime = 0.0f;
    void* mpWaitContext = nullptr;
};

struct MetaStreamHeader {
    static constexpr uint32_t kMagicVersion6 = 0x4D535636;           // "6VSM"
    static constexpr uint32_t kMagicVersion5 = 0x4D535635;           // "5VSM"
    static constexpr uint32_t kMagicVersion4 = 0x4D535634;           // "4VSM"
    static constexpr uint32_t kMagicVersion3 = 0x4D545245;           // "ERTM"
    static constexpr uint32_t kMagicVersion3Word = 0x4D434F4D;       // "MOCM"
    static constexpr uint32_t kMagicVersion1 = 0x4D42494E;           // "NIBM"
    static constexpr uint32_t kMagicEncipheredVersion1 = 0x4D424553; // "SEBM"
    static constexpr uint32_t kMagicEncipheredVersion3 = 0x64AFDEAA;
    static constexpr uint32_t kMagicEncipheredVersion3Word = 0x64AFDEBB;
    static constexpr uint32_t kMagicEncipheredVersion2A = 0x64AFDEFB;
    static constexpr uint32_t kMagicEncipheredVersion2B = 0xEB794091;
    static constexpr uint32_t kMagicEncipheredVersion2C = 0xFB4A1764;

    static constexpr uint32_t kCompressedBit = 0x80000000u;
    static constexpr int32_t kMaxClassCount = 1000;

    // How a magic is read.
    struct MagicInfo {
        int32_t mVersion = 0;
        bool mbLegacyWord = false;
        bool mbEnciphered = false;
        // Class entries give the type as a name (versions 1 and 2).
        bool mbNamedEntries = false;
    };

    uint32_t mMagic = kMagicVersion6;
    int32_t mVersion = 6;
    // Indexed by section (1 default, 2 debug, 3 asynchronous; 0 unused): bytes in the file and
    // whether the section is stored as a container.
    uint64_t mSectionSizes[4] = {};
    bool mbCompressed[4] = {};
    std::vector<MetaVersionInfo, StdAllocator<MetaVersionInfo>> mVersionInfo;
    // Read results: the bytes up to the end of the class table; the bytes still to be fetched
    // before the header can be read (0 when it was read); whether every class entry names a
    // registered class at its current version; the stream the sections are read through (the
    // raw stream, or the deciphering stream of an enciphered form).
    uint64_t mHeaderLength = 0;
    uint64_t mMissingBytes = 0;
    bool mbAllVersionsMatch = false;
    Ptr<DataStream> mpHeaderStream;

    // The form of magic; false for a magic that is not a serialized stream's.
    static bool GetMagicInfo(uint32_t magic, MagicInfo& info);
    // Reads the header. True with mMissingBytes > 0 when more of the file is needed first;
    // false for a stream that cannot be a serialized stream (too short, unknown magic, more
    // than 1000 classes, sizes beyond the total length, a truncated table).
    static bool Read(MetaStreamHeader& header, const MetaStreamHeaderReadParams& params);
    // Writes the header in the current form ("6VSM") at offset 0 of dest; length receives its
    // byte count. False when a write fails, a section is too large for 31 bits or the table
    // exceeds 1000 entries.
    static bool Write(const MetaStreamHeader& header, const Ptr<DataStream>& dest, uint64_t& length);
    // The type key a class-table name stands for: the hash of the name, of its normalised form
    // or of that form with the legacy aliases applied, whichever first names a registered
    // class; the last form's hash when none does.
    static uint64_t ResolveTypeName(const String& name);
};
