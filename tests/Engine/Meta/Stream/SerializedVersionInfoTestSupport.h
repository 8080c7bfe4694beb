// Helpers of the serialized-layout tests: a class description built by hand from a name,
// class flags and members, the descriptions of the member types they use, and layout files made
// by hand.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "MetaStreamTestSupport.h"

#include "Core/Hash/Crc32.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace serialized_version_info_test {

using namespace metastream_test;

// A description built by hand: a name, class flags and members of given types.
struct HandClass {
    struct MemberSpec {
        const char* mName;
        MetaClassDescription* mpType;
        uint32_t mFlags;
        int64_t mOffset;
    };

    MetaClassDescription mDescription;
    std::vector<MetaMemberDescription> mMembers;

    HandClass(const char* name, uint32_t flags, const std::vector<MemberSpec>& members)
        : mMembers(members.size()) {
        MetaClassDescription::Initialize(&mDescription, name);
        mDescription.mFlags.store(flags);
        mDescription.mClassSize = 16;
        for (size_t i = 0; i < members.size(); ++i) {
            mMembers[i].mpName = members[i].mName;
            mMembers[i].mpMemberType = members[i].mpType;
            mMembers[i].mFlags = members[i].mFlags;
            mMembers[i].mOffset = members[i].mOffset;
            MetaClassDescription::AppendMember(&mDescription, &mMembers[i]);
        }
    }

    SerializedVersionInfo Build() {
        SerializedVersionInfo record;
        EXPECT_EQ(Meta::DefaultGetVersionInfo(nullptr, &mDescription, nullptr, &record),
                  MetaOpResult_Succeed);
        return record;
    }
};

inline MetaClassDescription* Int32Type() {
    return GetMetaClassDescription<int32_t>();
}
inline MetaClassDescription* FloatType() {
    return GetMetaClassDescription<float>();
}
// A type serialized in a block (the intrinsic numbers are not).
inline MetaClassDescription* StringType() {
    return GetMetaClassDescription<String>();
}

// Section-1 contents of layout files, made by hand.
inline std::vector<uint8_t> LayoutFile(const Bytes& section) {
    return Bytes()
        .Magic("6VSM")
        .U32(static_cast<uint32_t>(section.Size()))
        .U32(0)
        .U32(0)
        .U32(0)
        .Raw(section.mData)
        .mData;
}

} // namespace serialized_version_info_test
