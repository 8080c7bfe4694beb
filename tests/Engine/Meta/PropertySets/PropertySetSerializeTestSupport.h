// Helpers of the ".prop" form tests of PropertySet: byte builders for sets and their key groups,
// the job services a save needs, and the fixture with the three-class key fixture.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/SyncEventPool.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace property_set_serialize_test {

using namespace MetaSerializeTestSupport;

inline uint64_t Hash(const char* text) {
    return Symbol(text).GetCRC();
}

inline uint64_t TypeHash(MetaClassDescription* type) {
    return type->mHash;
}

// One group of the keys block: a type (hash or, for version 0, its name) and its keys.
struct GroupBytes {
    uint64_t mTypeHash = 0;
    std::string mTypeName;                                 // version 0 only
    std::vector<std::pair<std::string, ByteVector>> mKeys; // key name, value bytes
};

// A set in stream form: the two members, then the block.
inline ByteVector SetBytes(int32_t version, uint32_t flags, const std::vector<uint64_t>& parents,
                           const std::vector<GroupBytes>& groups, const ByteVector& trailing = {}) {
    ByteVector content;
    PutU32(content, static_cast<uint32_t>(parents.size()));
    for (uint64_t parent : parents) {
        PutU64(content, parent);
    }
    PutU32(content, static_cast<uint32_t>(groups.size()));
    for (const GroupBytes& group : groups) {
        if (version == 0) {
            PutString(content, group.mTypeName.c_str());
        } else {
            PutU64(content, group.mTypeHash);
        }
        PutU32(content, static_cast<uint32_t>(group.mKeys.size()));
        for (const auto& [name, value] : group.mKeys) {
            if (version == 0) {
                PutString(content, name.c_str());
            } else {
                PutU64(content, Hash(name.c_str()));
            }
            content.insert(content.end(), value.begin(), value.end());
        }
    }
    content.insert(content.end(), trailing.begin(), trailing.end());
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(version));
    PutU32(bytes, flags);
    PutBlock(bytes, content);
    return bytes;
}

inline ByteVector IntBytes(int32_t value) {
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(value));
    return bytes;
}

inline ByteVector FloatBytes(float value) {
    ByteVector bytes;
    PutFloat(bytes, value);
    return bytes;
}

inline ByteVector StringBytes(const char* text) {
    ByteVector bytes;
    PutString(bytes, text);
    return bytes;
}

// Keys sorted by hash, as a writer orders them.
inline std::vector<std::pair<std::string, ByteVector>>
SortedKeys(std::vector<std::pair<std::string, ByteVector>> keys) {
    std::sort(keys.begin(), keys.end(), [](const auto& left, const auto& right) {
        return Hash(left.first.c_str()) < Hash(right.first.c_str());
    });
    return keys;
}

// The job services a set's save needs (the write runs as a job and reports back through the
// main callback queue), for the tests that save.
class JobServices {
public:
    JobServices()
        : mbOwnEvents(SyncEventPool::Create()), mbOwnScheduler(JobScheduler::Create(2)),
          mbOwnHeap(AsyncLoadingHeap::Create()), mbOwnCallbacks(JobCallbacks::Create()) {}
    ~JobServices() {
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
    JobServices(const JobServices&) = delete;
    JobServices& operator=(const JobServices&) = delete;

private:
    bool mbOwnEvents;
    bool mbOwnScheduler;
    bool mbOwnHeap;
    bool mbOwnCallbacks;
};

class PropertySetSerializeTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        handle_test::CacheFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        mpSetType = GetMetaClassDescription<PropertySet>();
        mpIntType = GetMetaClassDescription<int32_t>();
        mpFloatType = GetMetaClassDescription<float>();
        mpStringType = GetMetaClassDescription<String>();
    }

    // A file holding section as its one object, with the class entries a reader needs.
    ByteVector File(const ByteVector& section) {
        return MakeFile({Current(mpSetType), Current(GetMetaClassDescription<Flags>())}, section);
    }

    // Groups of the three-class fixture, in ascending type-hash order.
    std::vector<GroupBytes> ThreeClassGroups() {
        std::vector<GroupBytes> groups = {
            {TypeHash(mpIntType), "int32", SortedKeys({{"alpha", IntBytes(5)}, {"beta", IntBytes(-7)}})},
            {TypeHash(mpFloatType), "float", SortedKeys({{"gamma", FloatBytes(0.5f)}})},
            {TypeHash(mpStringType), "String",
             SortedKeys({{"delta", StringBytes("text")}, {"eps", StringBytes("")}})},
        };
        std::sort(groups.begin(), groups.end(), [](const GroupBytes& left, const GroupBytes& right) {
            return left.mTypeHash < right.mTypeHash;
        });
        return groups;
    }

    void ExpectThreeClassKeys(PropertySet& set) {
        ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("alpha")), nullptr);
        EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("alpha")), 5);
        ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("beta")), nullptr);
        EXPECT_EQ(*set.GetKeyValue<int32_t>(Symbol("beta")), -7);
        ASSERT_NE(set.GetKeyValue<float>(Symbol("gamma")), nullptr);
        EXPECT_EQ(*set.GetKeyValue<float>(Symbol("gamma")), 0.5f);
        ASSERT_NE(set.GetKeyValue<String>(Symbol("delta")), nullptr);
        EXPECT_STREQ(set.GetKeyValue<String>(Symbol("delta"))->c_str(), "text");
        ASSERT_NE(set.GetKeyValue<String>(Symbol("eps")), nullptr);
        EXPECT_EQ(set.GetNumKeys(false), 5);
    }

    MetaClassDescription* mpSetType = nullptr;
    MetaClassDescription* mpIntType = nullptr;
    MetaClassDescription* mpFloatType = nullptr;
    MetaClassDescription* mpStringType = nullptr;
};

} // namespace property_set_serialize_test
