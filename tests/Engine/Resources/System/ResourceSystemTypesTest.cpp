// The resource system layer's types are registered: found by extension and by name, also after
// a registry restart.
#include "Resources/System/ResourceSystem.h"

#include "Meta/Reflection/MetaClassDescription.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/SaveGame.h"

#include <gtest/gtest.h>

namespace {

// The layer's types are found by extension and by name once registered, also after a registry
// restart.
TEST(ResourceSystemTypesTest, BundlesSaveGamesAndSetRecordsAreRegistered) {
    for (int round = 0; round < 2; ++round) {
        MetaClassDescription::ShutdownRegistry();
        ResourceSystem::RegisterTypes();
        EXPECT_EQ(MetaClassDescription::FindByExtension("bundle"), GetMetaClassDescription<ResourceBundle>());
        EXPECT_EQ(MetaClassDescription::FindByExtension("save"), GetMetaClassDescription<SaveGame>());
        for (const char* name : {"Handle<ResourceBundle>", "Handle<SaveGame>", "ResourcePatchSet::SetData"}) {
            EXPECT_NE(MetaClassDescription::FindByTypeSymbol(
                          Symbol(MetaClassDescription::NormalizeTypeName(name).c_str())),
                      nullptr)
                << name;
        }
    }
    MetaClassDescription::ShutdownRegistry();
}

} // namespace
