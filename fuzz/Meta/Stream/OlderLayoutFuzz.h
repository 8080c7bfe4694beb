// Helpers of the fuzz checks whose input is a set of layout (".vers") files and the serialized
// file of one object that may be read through them: the input split into its parts, the layout
// database filled from the files, and the read of the object with the checks every such target
// makes.
//
// Input: one form byte (its low four bits: the number of layout files; the high bit is the
// target's own), then each layout file as a uint32 little-endian length and that many bytes (a
// length past the input takes what is left), then the object's file (the rest).
//
// A layout record describes a class as an older version wrote it: a reader that meets a class
// table entry of that (class, version) walks the record's members, which may name any class
// registered by then, so a few records can chain classes wide and deep. The read of the object
// must then:
//   - end inside its section, back in section 1 of the outermost stream;
//   - visit no more members through older layouts than the stream's allowance plus its share
//     per byte of section 1 (what a read consumes is the furthest point it reached there, which
//     a position moved back at the end no longer shows, and never more than the section);
//   - offer the missing-member handler no more members than it visited (a visit that skips
//     a member the class no longer has is charged as every other visit is);
//   - read no more bytes than section 1 holds (no block's end takes it back over bytes it
//     read already, so no member can be made to read the same bytes again).
// An object that read completely is also written, read back and written again: the two files
// must be the same (what was read through older layouts is written in the current one).
//
// Every call empties the layout database first; nothing else is kept between calls. The
// caller provides the thread registry and the job scheduler (compressed files decode their
// chunks as jobs).
#pragma once

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace older_layout_fuzz {

// The most layout files one input holds.
inline constexpr uint32_t kMaxLayoutFiles = 15;

struct Part {
    const uint8_t* mpData = nullptr;
    size_t mSize = 0;
};

struct Input {
    uint8_t mForm = 0;
    std::vector<Part> mLayouts;
    Part mObject;
};

// The parts of an input (see the top).
inline Input Split(const uint8_t* data, size_t size) {
    Input input;
    if (size == 0) {
        return input;
    }
    input.mForm = data[0];
    size_t at = 1;
    const uint32_t files = input.mForm & kMaxLayoutFiles;
    for (uint32_t file = 0; file < files && at < size; ++file) {
        uint32_t length = 0;
        for (uint32_t byte = 0; byte < 4 && at < size; ++byte, ++at) {
            length |= static_cast<uint32_t>(data[at]) << (8 * byte);
        }
        const size_t taken = length < size - at ? length : size - at;
        input.mLayouts.push_back({data + at, taken});
        at += taken;
    }
    input.mObject = {data + at, size - at};
    return input;
}

// The layout files of an input, written as Split reads them, followed by the object's file.
inline std::vector<uint8_t> Join(uint8_t highBits, const std::vector<std::vector<uint8_t>>& layouts,
                                 const std::vector<uint8_t>& object) {
    std::vector<uint8_t> input;
    input.push_back(static_cast<uint8_t>(highBits | (layouts.size() & kMaxLayoutFiles)));
    for (const std::vector<uint8_t>& layout : layouts) {
        const uint32_t length = static_cast<uint32_t>(layout.size());
        for (uint32_t byte = 0; byte < 4; ++byte) {
            input.push_back(static_cast<uint8_t>(length >> (8 * byte)));
        }
        input.insert(input.end(), layout.begin(), layout.end());
    }
    input.insert(input.end(), object.begin(), object.end());
    return input;
}

// Empties the layout database and keeps the record of every layout file that reads.
inline void LoadLayouts(const Input& input) {
    SerializedVersionInfo::ShutdownDatabase();
    for (const Part& part : input.mLayouts) {
        const Ptr<DataStream> stream = serialized_object_fuzz::StreamOf(part.mpData, part.mSize);
        if (!stream) {
            continue;
        }
        MetaStream meta;
        SerializedVersionInfo record;
        if (meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr) && record.ReadLayout(meta)) {
            SerializedVersionInfo::AddToDatabase(record);
        }
        meta.Close();
    }
}

// The serialize operation of a class and its second pass: its own, else the defaults.
inline serialized_object_fuzz::SerializeOperation SerializeOf(MetaClassDescription* type) {
    const MetaOperation own = MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Serialize);
    return own != nullptr ? own : &Meta::DefaultSerialize;
}
inline serialized_object_fuzz::SerializeOperation SecondPassOf(MetaClassDescription* type) {
    const MetaOperation own =
        MetaClassDescription::GetOperationSpecialization(type, MetaOperation_SerializeSecondPass);
    return own != nullptr ? own : &Meta::DefaultSerializeSecondPass;
}

// Counts the members offered to it and declines them all.
inline bool CountOffered(MetaStream*, const SerializedVersionInfo::MemberDesc*, void* userData) {
    ++*static_cast<uint64_t*>(userData);
    return false;
}

// Reads one object of type from file with its serialize operation (and second pass), making the
// checks of the top. The result, or -1 when the header was refused; failure is set when a
// check failed.
inline int32_t ReadChecked(const Ptr<DataStream>& file, void* object, MetaClassDescription* type,
                           const char*& failure) {
    MetaStream meta;
    if (!meta.Attach(file, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return -1;
    }
    uint64_t offered = 0;
    meta.PushMissingMemberCallback(&CountOffered, &offered);
    int32_t result = SerializeOf(type)(object, type, nullptr, &meta);
    if (result == MetaOpResult_Succeed) {
        result = SecondPassOf(type)(object, type, nullptr, &meta);
    }
    if (result == MetaOpResult_Succeed && meta.HasReadError()) {
        result = MetaOpResult_Error;
    }
    meta.PopMissingMemberCallback();
    const uint64_t visited = meta.GetOlderLayoutMembersVisited();
    if (meta.GetFrameCount() != 1 || meta.GetCurrentSectionIndex() != MetaStream::eSection_Default) {
        failure = "the read did not come back to section 1 of the outermost stream";
    } else if (meta.GetPos() > meta.GetSize()) {
        failure = "the read ran past the section";
    } else if (visited > MetaStream::kOlderLayoutMemberAllowance +
                             MetaStream::kOlderLayoutMembersPerByte * meta.GetSize()) {
        failure = "the read visited more members through older layouts than its bytes allow";
    } else if (offered > visited) {
        failure = "members were skipped through older layouts without being charged";
    } else if (meta.GetBytesRead() > meta.GetSize()) {
        failure = "the read took bytes of its section more than once";
    }
    meta.Close();
    return result;
}

// Reads the object's file of input into a new T of type and, when that read completely, checks
// that writing it, reading that back and writing again gives the same file. Null when every
// check passed.
template <class T>
const char* CheckObject(const Input& input, MetaClassDescription* type) {
    const char* failure = nullptr;
    auto read = [type](const Ptr<DataStream>& file, T& object, const char*& readFailure) {
        return ReadChecked(file, &object, type, readFailure);
    };
    auto write = [type](T& object) {
        return serialized_object_fuzz::WriteObject(&object, type, SerializeOf(type));
    };
    const Ptr<DataStream> file = serialized_object_fuzz::StreamOf(input.mObject.mpData, input.mObject.mSize);
    if (!file) {
        return "the input could not be stored";
    }
    T object;
    if (read(file, object, failure) != MetaOpResult_Succeed || failure != nullptr) {
        return failure;
    }
    return serialized_object_fuzz::CheckRewrite(object, read, write);
}

} // namespace older_layout_fuzz
