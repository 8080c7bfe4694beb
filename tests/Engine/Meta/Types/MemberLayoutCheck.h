// Checks a registered description against an expected layout: found under its name's hash,
// its class flags, and its members in order with their flags and registered type names.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace MemberLayoutCheck {

struct ExpectedMember {
    const char* mpName;
    const char* mpTypeName;
    uint32_t mFlags = 0;
};

inline void CheckLayout(MetaClassDescription* description, const char* name, uint32_t classFlags,
                        std::initializer_list<ExpectedMember> members) {
    SCOPED_TRACE(name);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->mpTypeName, name);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(name)), description);
    EXPECT_EQ(description->GetFlags(), classFlags | MetaFlag_Registered);
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const ExpectedMember& expected : members) {
        ASSERT_NE(member, nullptr) << "missing " << expected.mpName;
        EXPECT_STREQ(member->mpName, expected.mpName);
        ASSERT_NE(member->mpMemberType, nullptr) << expected.mpName;
        EXPECT_STREQ(member->mpMemberType->mpTypeName, expected.mpTypeName) << expected.mpName;
        EXPECT_EQ(member->mFlags, expected.mFlags) << expected.mpName;
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr) << "more members than expected";
}

} // namespace MemberLayoutCheck
