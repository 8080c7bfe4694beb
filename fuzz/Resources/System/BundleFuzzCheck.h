// The checks the resource bundle fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a ResourceBundle (a ".bundle" file),
// read through the bundle's serialize operation outside the handle-object cache. Whatever the
// bytes, the read must end inside its section. A bundle that was read must keep what the reader
// promises: at most kMaxMembers members, every name text ends within its 16 bytes, and every
// member's stored range lies inside the members' bytes, sharing none with another member. The members' bytes
// are then read; when every member could be read in full, the bundle is written, read back and written again,
// and both writes must succeed and give the same bytes.
//
// The input's section 1 (the whole input when it is no uncompressed file) is also read as a
// bundle whose sections 1 and 3 are containers, deflated and stored, that claim more than they
// hold (SectionWrapFuzz.h): the engine heap's high-water mark during that read, and during
// reading the members' bytes, must stay within a small multiple of the bytes the containers can
// deliver plus the readers' allowance.
//
// The older layout of the bundle (version 0, whose table is the described array of members
// naming their name and class mResName and mDescSymbol) is registered as the layout database
// would hold it from a ".vers" file, so that inputs naming it reach that reader too.
// Out-of-bounds accesses, leaks and deep recursion are left to the sanitizers and the stack.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/System/ResourceBundle.h"
#include "SectionWrapFuzz.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace BundleFuzz {

using serialized_object_fuzz::StreamOf;

// The version words of the older layouts the check registers; inputs name them in their class
// table.
inline constexpr uint32_t kOlderBundleLayout = 0x0BF0000B;
inline constexpr uint32_t kOlderMemberLayout = 0x0CF0000C;

inline SerializedVersionInfo::MemberDesc OlderMember(const char* name, MetaClassDescription* type,
                                                     bool blocked, int32_t size) {
    SerializedVersionInfo::MemberDesc member;
    member.mName = name;
    member.mTypeSymbolCrc = type->mHash;
    member.mbBlocked = blocked;
    member.mSize = size;
    return member;
}

// Registers the bundle's classes and its older layouts. Every call does (the database keeps the
// first record of a layout), since a test may have emptied the database meanwhile.
inline void RegisterBundleLayouts() {
    ResourceBundle::RegisterTypes();
    MetaClassDescription* arrayType = GetMetaClassDescription<DCArray<ResourceBundle::ResourceInfo>>();
    MetaClassDescription* symbolType = GetMetaClassDescription<Symbol>();
    MetaClassDescription* uintType = GetMetaClassDescription<uint32_t>();
    SerializedVersionInfo bundle;
    bundle.mTypeSymbolCrc = GetMetaClassDescription<ResourceBundle>()->mHash;
    bundle.mVersionCrc = kOlderBundleLayout;
    bundle.mbBlocked = true;
    bundle.mMembers.push_back(OlderMember("mVersion", GetMetaClassDescription<int32_t>(), false, 4));
    bundle.mMembers.push_back(OlderMember("mResourceInfo", arrayType, true, 8));
    SerializedVersionInfo member;
    member.mTypeSymbolCrc = GetMetaClassDescription<ResourceBundle::ResourceInfo>()->mHash;
    member.mVersionCrc = kOlderMemberLayout;
    member.mbBlocked = true;
    member.mMembers.push_back(OlderMember("mResName", symbolType, false, 8));
    member.mMembers.push_back(OlderMember("mDescSymbol", symbolType, false, 8));
    member.mMembers.push_back(OlderMember("mStreamOffset", uintType, false, 4));
    member.mMembers.push_back(OlderMember("mStreamSize", uintType, false, 4));
    SerializedVersionInfo::AddToDatabase(bundle);
    SerializedVersionInfo::AddToDatabase(member);
}

// Reads one bundle from the file; the serialize result, or -1 when the header was refused.
inline int32_t ReadBundle(const Ptr<DataStream>& file, ResourceBundle& bundle, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &bundle, GetMetaClassDescription<ResourceBundle>(),
                                              &ResourceBundle::MetaOp_Serialize, nullptr, failure);
}

// The file of one written bundle; empty when the write failed.
inline std::vector<uint8_t> WriteBundle(ResourceBundle& bundle) {
    return serialized_object_fuzz::WriteObject(&bundle, GetMetaClassDescription<ResourceBundle>(),
                                               &ResourceBundle::MetaOp_Serialize);
}

// What the reader promises of a bundle it read; null when it holds.
inline const char* CheckReadBundle(const ResourceBundle& bundle) {
    bundle.Validate();
    if (bundle.GetMemberCount() < 0 || bundle.GetMemberCount() > ResourceBundle::kMaxMembers) {
        return "a bundle was read with more members than a table may hold";
    }
    const uint64_t available = bundle.GetDataStream() ? bundle.GetDataStream()->GetSize() : 0;
    std::vector<std::pair<uint64_t, uint64_t>> ranges; // the stored bytes' [start, end)
    for (int32_t index = 0; index < bundle.GetMemberCount(); ++index) {
        const ResourceBundle::ResourceInfo& entry = bundle.GetMember(index);
        if (entry.mNameText[ResourceBundle::ResourceInfo::kNameTextSize - 1] != 0) {
            return "a member's name text does not end within its bytes";
        }
        if (uint64_t{entry.mStreamOffset} + entry.mStreamSize > available) {
            return "a member's stored range lies past the members' bytes";
        }
        if (entry.mStreamSize != 0) {
            ranges.emplace_back(entry.mStreamOffset, uint64_t{entry.mStreamOffset} + entry.mStreamSize);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t index = 1; index < ranges.size(); ++index) {
        if (ranges[index].first < ranges[index - 1].second) {
            return "two members share stored bytes";
        }
    }
    return nullptr;
}

// Reads every member's stored bytes in steps, stopping at the first read that fails; true when
// every member was read in full.
inline bool ReadMemberBytes(const ResourceBundle& bundle) {
    const Ptr<DataStream>& data = bundle.GetDataStream();
    constexpr uint32_t kStep = 0x10000;
    std::vector<uint8_t> buffer;
    for (int32_t index = 0; index < bundle.GetMemberCount(); ++index) {
        const ResourceBundle::ResourceInfo& entry = bundle.GetMember(index);
        for (uint64_t done = 0; done < entry.mStreamSize;) {
            if (!data) {
                return false;
            }
            buffer.resize(kStep);
            const uint64_t left = entry.mStreamSize - done;
            DataStreamOp op;
            op.mpBuffer = buffer.data();
            op.mLength = static_cast<uint32_t>(left < kStep ? left : kStep);
            op.mOffset = entry.mStreamOffset + done;
            if (!data->Read(op) || op.mDoneCount != op.mLength) {
                return false;
            }
            done += op.mLength;
        }
    }
    return true;
}

// Reads the input's section 1 (or the whole input) as a bundle whose sections 1 and 3 are
// containers (see the top).
inline const char* CheckWrappedSections(const uint8_t* data, size_t size) {
    MetaClassDescription* bundleType = GetMetaClassDescription<ResourceBundle>();
    const section_wrap_fuzz::Section section = section_wrap_fuzz::SectionOf(
        data, size,
        {{bundleType->mHash, MetaClassDescription::GetSerializedVersionInfo(bundleType)->mVersionCrc}});
    return section_wrap_fuzz::CheckWrappedReads(
        section, true, "reading a bundle from container sections held more memory than its bytes allow",
        [](const Ptr<DataStream>& stream) {
            const char* failure = nullptr;
            ResourceBundle bundle;
            if (ReadBundle(stream, bundle, failure) == MetaOpResult_Succeed && failure == nullptr) {
                failure = CheckReadBundle(bundle);
                ReadMemberBytes(bundle);
            }
            return failure;
        });
}

} // namespace BundleFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* BundleFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    BundleFuzz::RegisterBundleLayouts();
    Ptr<DataStream> input = BundleFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    if (const char* failure = BundleFuzz::CheckWrappedSections(data, size)) {
        return failure;
    }
    const char* failure = nullptr;
    ResourceBundle bundle;
    if (BundleFuzz::ReadBundle(input, bundle, failure) != MetaOpResult_Succeed || failure != nullptr) {
        return failure;
    }
    if (const char* broken = BundleFuzz::CheckReadBundle(bundle)) {
        return broken;
    }
    // Members whose bytes cannot all be read (a damaged compressed section) cannot be written.
    if (!BundleFuzz::ReadMemberBytes(bundle)) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(bundle, &BundleFuzz::ReadBundle, &BundleFuzz::WriteBundle);
}
