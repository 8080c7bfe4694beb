// The object-owner base as reflection sees it after start-up's type registration: "ObjOwner"
// is registered with no members, and the two owners that reflection describes, "Node" and
// "PlaybackController", list it as their first member, a base part, so inheritance queries
// reach it; a node lists its name, transforms and flags after it. Looked up by name before any getter runs,
// so the registrations, not a getter called by the test, must have built them.
#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/StartupTypeRegistration.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/ObjOwner.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace objowner_description_test {

struct OwnerRow {
    const char* mpName;
    MetaClassDescription* (*mpGetter)();
    int64_t mBaseOffset;
};

} // namespace objowner_description_test

TEST(ObjOwnerDescriptionTest, StartUpRegistersTheBaseAndTheOwnersThatListIt) {
    using objowner_description_test::OwnerRow;
    EngineServices::RegisterTypes();
    ASSERT_TRUE(StartupTypeRegistrations::RunAll());

    MetaClassDescription* owner = MetaClassDescription::FindByTypeSymbol(Symbol("ObjOwner"));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner, GetMetaClassDescription<ObjOwner>());
    EXPECT_EQ(owner->GetFlags(), MetaFlag_NotSerialized | MetaFlag_SkipObjectState | MetaFlag_Registered);
    EXPECT_EQ(owner->mpFirstMember, nullptr);
    EXPECT_EQ(owner->mClassSize, sizeof(ObjOwner));

    const OwnerRow rows[] = {
        {"Node", &GetMetaClassDescription<Node>, MetaDetail::BaseOffset<Node, ObjOwner>()},
        {"PlaybackController", &GetMetaClassDescription<PlaybackController>,
         MetaDetail::BaseOffset<PlaybackController, ObjOwner>()},
    };
    for (const OwnerRow& row : rows) {
        SCOPED_TRACE(row.mpName);
        MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description, row.mpGetter());
        const MetaMemberDescription* base = description->mpFirstMember;
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(base->mpName, "Baseclass_ObjOwner");
        EXPECT_EQ(base->mpMemberType, owner);
        EXPECT_EQ(base->mFlags, static_cast<uint32_t>(MetaMemberFlag_BaseClass));
        EXPECT_EQ(base->mOffset, row.mBaseOffset);
        EXPECT_TRUE(MetaClassDescription::IsDerivedFrom(description, owner));
        EXPECT_FALSE(MetaClassDescription::IsDerivedFrom(owner, description));
    }
    MemberLayoutCheck::CheckLayout(GetMetaClassDescription<Node>(), "Node", 0,
                                   {{"Baseclass_ObjOwner", "ObjOwner", MetaMemberFlag_BaseClass},
                                    {"mName", "Symbol"},
                                    {"mLocalXform", "Transform"},
                                    {"mGlobalXform", "Transform"},
                                    {"mFlags", "uint16"}});
}
