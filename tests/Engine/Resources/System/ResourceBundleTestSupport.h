// The fixture of the bundle tests: the handle cache with its in-memory location
// "<HandleTest>/", the job services a background write needs (the scheduler and the main
// callback queue), and helpers that make a bundle in the cache, save it and drain its write.
// Tear-down clears the save-load manager's bundles, waits for pending writes, tears the
// cache down and then deletes the bundle locations, which cache records held. Also the byte
// builders of bundle files made by hand from the layout, and the sample members.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaStreamTestSupport.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourceConcreteLocation_Bundle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bundle_test {

using handle_test::ByteVector;
using handle_test::TestResource;

class BundleFixture : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        mbOwnEvents = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        mbOwnHeap = AsyncLoadingHeap::Create();
        mbOwnCallbacks = JobCallbacks::Create();
        handle_test::CacheFixture::SetUp();
        ResourceBundle::RegisterTypes();
        mpBundleType = GetMetaClassDescription<ResourceBundle>();
        mpTestType = GetMetaClassDescription<TestResource>();
    }
    void TearDown() override {
        ResourceBundle::SetSourceBundle(HandleBase());
        ResourceBundle::SetPendingBundle(HandleBase());
        ResourceBundle::WaitForAllPendingJobs();
        ResourceBundle::SetWriteHooks(nullptr, nullptr);
        ResourceBundle::SetWriteRetryHook(nullptr);
        handle_test::CacheFixture::TearDown();
        ResourceConcreteLocation_Bundle::DestroyAll();
        EXPECT_EQ(ResourceBundle::GetLiveCount(), 0);
        if (mbOwnCallbacks) {
            JobCallbacks::Destroy();
        }
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mbOwnEvents) {
            SyncEventPool::Destroy();
        }
    }

    ResourceAddress AddressOf(const char* name) { return Location().GetAddress().MakeChild(Symbol(name)); }

    // A new empty bundle entered in the cache under name in the fixture's location (which
    // lists the name, empty, so that it can be written there).
    HandleBase NewBundle(const char* name) {
        Location().Put(name, {});
        return HandleObjectCache::AddCachedObject(AddressOf(name), new ResourceBundle(), mpBundleType);
    }
    // The cache's handle of a bundle file in the fixture's location (loaded on first use).
    HandleBase BundleHandle(const char* name) {
        HandleBase handle;
        handle.SetObjectFromAddress(AddressOf(name), mpBundleType);
        return handle;
    }
    static ResourceBundle* BundleOf(const HandleBase& handle) {
        return static_cast<ResourceBundle*>(handle.GetObject());
    }
    // Adds a TestResource member made in memory.
    static void AddTestMember(ResourceBundle& bundle, const char* name, int32_t value, const char* text) {
        HandleBase member = bundle.CreateResource(String(name), GetMetaClassDescription<TestResource>());
        ASSERT_FALSE(member.IsEmpty()) << name;
        auto* object = static_cast<TestResource*>(member.GetObject());
        ASSERT_NE(object, nullptr);
        object->mValue = value;
        object->mText = String(text);
    }
    // Saves the bundle where its record says and waits for the background write.
    static bool SaveAndWait(const HandleBase& handle) {
        if (!handle.Save()) {
            return false;
        }
        ResourceBundle* bundle = BundleOf(handle);
        bundle->WaitForPendingJob();
        return bundle->LastWriteSucceeded();
    }

    MetaClassDescription* mpBundleType = nullptr;
    MetaClassDescription* mpTestType = nullptr;

private:
    bool mbOwnEvents = false;
    bool mbOwnScheduler = false;
    bool mbOwnHeap = false;
    bool mbOwnCallbacks = false;
};

using handle_test::DirectResource;
using handle_test::ReadAllBytes;
using metastream_test::Bytes;

using ResourceBundleTest = BundleFixture;

inline uint64_t Hash(const char* text) {
    return Symbol(text).GetCRC();
}

// A nested stream holding one TestResource: header without classes, then the int32 and the
// String its serializer writes.
inline ByteVector TestResourceFile(int32_t value, const std::string& text) {
    Bytes section;
    section.U32(static_cast<uint32_t>(value)).Str(text);
    return Bytes()
        .Magic("6VSM")
        .U32(static_cast<uint32_t>(section.Size()))
        .U32(0)
        .U32(0)
        .U32(0)
        .Raw(section.mData)
        .mData;
}

struct MemberBytes {
    std::string mName;
    std::string mNameText; // the 16 stored bytes (padded with zeros)
    uint64_t mClassHash;
    ByteVector mBytes;
};

// Section 1 of a current-layout bundle (mVersion 1) and section 3 holding the members in order.
struct BundleSections {
    ByteVector mSection1;
    ByteVector mSection3;
};

inline BundleSections MakeSections(const std::vector<MemberBytes>& members) {
    Bytes table;
    Bytes data;
    table.U32(1).U32(static_cast<uint32_t>(members.size()));
    for (const MemberBytes& member : members) {
        table.U32(static_cast<uint32_t>(data.Size())).U32(static_cast<uint32_t>(member.mBytes.size()));
        std::string text = member.mNameText;
        text.resize(16, '\0');
        table.Raw(ByteVector(text.begin(), text.end()));
        table.U64(Hash(member.mName.c_str())).U64(member.mClassHash);
        data.Raw(member.mBytes);
    }
    return {table.mData, data.mData};
}

inline ByteVector BundleFile(const BundleSections& sections) {
    return Bytes()
        .Magic("6VSM")
        .U32(static_cast<uint32_t>(sections.mSection1.size()))
        .U32(0)
        .U32(static_cast<uint32_t>(sections.mSection3.size()))
        .U32(0)
        .Raw(sections.mSection1)
        .Raw(sections.mSection3)
        .mData;
}

// Sections 1 and 3 of a bundle file written by the engine (its header is skipped).
inline BundleSections ReadSections(const ByteVector& file) {
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    const uint32_t size1 = u32(4);
    const uint32_t size2 = u32(8);
    const uint32_t size3 = u32(12);
    const size_t start = 20 + static_cast<size_t>(u32(16)) * 12;
    EXPECT_EQ(file.size(), start + size1 + size2 + size3);
    BundleSections sections;
    sections.mSection1.assign(file.begin() + start, file.begin() + start + size1);
    sections.mSection3.assign(file.begin() + start + size1 + size2, file.end());
    return sections;
}

inline std::vector<MemberBytes> SampleMembers(MetaClassDescription* testType,
                                              MetaClassDescription* directType) {
    return {
        {"one.testres", "one.testres", MetaClassDescription::GetTypeSymbol(testType).GetCRC(),
         TestResourceFile(7, "seven")},
        {"raw.directres", "raw.directres", MetaClassDescription::GetTypeSymbol(directType).GetCRC(),
         ByteVector{'h', 'e', 'l', 'l', 'o'}},
        {"empty.directres", "empty.directres", MetaClassDescription::GetTypeSymbol(directType).GetCRC(), {}},
    };
}

} // namespace bundle_test
