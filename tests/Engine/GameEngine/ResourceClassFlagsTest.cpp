// Class flags that classes owned by the game library carry in their descriptions: the
// asynchronous loader's skip flag on sounds (a batch forwards them to the sound system instead
// of reading a sound file as a stored object), and the marker flags of banks, point-of-interest
// blocking and blended camera resources, dialog folders and localized text records.
#include "GameEngine/Animation/Playback/PointOfInterestBlocking.h"
#include "GameEngine/Camera/BlendCameraValue.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/SoundData.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Sound/SoundEventBankDummy.h"

#include <gtest/gtest.h>

namespace resource_class_flags_test {

TEST(ResourceClassFlagsTest, ResourceClassesCarryTheirClassFlags) {
    struct Row {
        const char* mpName;
        MetaClassDescription* mpDescription;
        uint32_t mFlags;
    };
    const Row rows[] = {
        {"SoundData", GetMetaClassDescription<SoundData>(), MetaFlag_NotAsyncLoaded},
        {"SoundEventBankDummy", GetMetaClassDescription<SoundEventBankDummy>(),
         MetaFlag_NotAsyncLoaded | MetaFlag_Marker4000000},
        {"PointOfInterestBlocking", GetMetaClassDescription<PointOfInterestBlocking>(), MetaFlag_Path},
        {"BlendCameraResource", GetMetaClassDescription<BlendCameraResource>(), MetaFlag_Path},
        {"DlgFolder", GetMetaClassDescription<DlgFolder>(), MetaFlag_Enumerated},
        {"LanguageResLocal", GetMetaClassDescription<LanguageResLocal>(), MetaFlag_Enumerated},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.mpDescription, nullptr) << row.mpName;
        EXPECT_EQ(row.mpDescription->GetFlags() & row.mFlags, row.mFlags) << row.mpName;
    }
}

} // namespace resource_class_flags_test
