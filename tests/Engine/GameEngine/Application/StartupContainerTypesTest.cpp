// The container types that streams name by type Symbol and that the game pieces register at
// start-up (their element types live above the reflection layer): after start-up's type
// registration each is in the registry under the hash of its exact stored name, with the shape
// of its kind (flag, members, operations in installation order).
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/StartupTypeRegistration.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace startup_container_types_test {

enum class Kind { eArray, eList, eMap, eSet };

struct Row {
    const char* mpName;
    Kind mKind;
};

// The stored container types that the game pieces register (those of the engine's own
// registration are checked with it), in the order the engine registers container types.
const Row kRows[] = {
    {"DCArray<DlgNodeInstanceSequence::ElemInstanceData>", Kind::eArray},
    {"DCArray<DlgNodeInstanceParallel::ElemInstanceData>", Kind::eArray},
    {"DCArray<FileName<SoundEventBankDummy>>", Kind::eArray},
    {"DCArray<Handle<AnimOrChore>>", Kind::eArray},
    {"DCArray<Handle<SoundData>>", Kind::eArray},
    {"DCArray<Handle<Chore>>", Kind::eArray},
    {"DCArray<Handle<D3DMesh>>", Kind::eArray},
    {"DCArray<Handle<Rules>>", Kind::eArray},
    {"DCArray<Handle<Scene>>", Kind::eArray},
    {"DCArray<Handle<K4Texture>>", Kind::eArray},
    {"DCArray<HandleLock<Scene>>", Kind::eArray},
    {"DCArray<ParticlePropConnect>", Kind::eArray},
    {"DCArray<Procedural_LookAt::Constraint>", Kind::eArray},
    {"DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>", Kind::eArray},
    {"List<Handle<AnimOrChore>>", Kind::eList},
    {"List<Handle<AudioData>>", Kind::eList},
    {"List<Handle<SoundData>>", Kind::eList},
    {"List<Handle<Chore>>", Kind::eList},
    {"List<Handle<D3DMesh>>", Kind::eList},
    {"List<Handle<Rules>>", Kind::eList},
    {"List<Handle<Scene>>", Kind::eList},
    {"List<Handle<K4Texture>>", Kind::eList},
    {"List<HandleLock<Scene>>", Kind::eList},
    {"Map<DlgObjID,int,DlgObjIDLess>", Kind::eMap},
    {"Map<int,LanguageResource,less<int>>", Kind::eMap},
    {"Map<String,AnimOrChore,less<String>>", Kind::eMap},
    {"Map<String,ChorecorderParameters,less<String>>", Kind::eMap},
    {"Map<String,PhonemeTable::PhonemeEntry,less<String>>", Kind::eMap},
    {"Map<String,StyleGuideRef,less<String>>", Kind::eMap},
    {"Map<Symbol,DCArray<LanguageResLocal>,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>", Kind::eMap},
    {"Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,less<SoundFootsteps::EnumMaterial>>",
     Kind::eMap},
    {"Map<Symbol,FootSteps::FootstepBank,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,WalkPath,less<Symbol>>", Kind::eMap},
    {"Map<unsignedlong,LanguageRes,less<unsignedlong>>", Kind::eMap},
    {"Map<unsignedlong,Font::GlyphInfo,less<unsignedlong>>", Kind::eMap},
    {"Map<Symbol,SoundBankWaveMapEntry,less<Symbol>>", Kind::eMap},
    {"Map<PreloadPackage::ResourceKey,PreloadPackage::ResourceSeenTimes,less<PreloadPackage::ResourceKey>>",
     Kind::eMap},
    {"Set<FileName<SoundEventBankDummy>,less<FileName<SoundEventBankDummy>>>", Kind::eSet},
};

TEST(StartupContainerTypesTest, GameRegisteredContainerTypesHaveTheirKindsShape) {
    EngineServices::RegisterTypes();
    ASSERT_TRUE(StartupTypeRegistrations::RunAll());
    std::vector<std::string> missing;
    for (const Row& row : kRows) {
        const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        if (description == nullptr) {
            missing.emplace_back(row.mpName);
            continue;
        }
        EXPECT_EQ(description->mHash, Symbol(row.mpName).GetCRC()) << row.mpName;
        EXPECT_NE(description->GetFlags() & MetaFlag_ContainerType, 0u) << row.mpName;
        std::vector<std::string> members{"Baseclass_ContainerInterface"};
        std::vector<int32_t> operations;
        switch (row.mKind) {
        case Kind::eArray:
            members = {"Baseclass_ContainerInterface", "mSize", "mCapacity"};
            operations = {74, 75, 15, 9, 10, 23, 54};
            break;
        case Kind::eList:
            operations = {74, 75, 9, 15};
            break;
        case Kind::eMap:
        case Kind::eSet: // a set installs its own object state as maps do
            operations = {74, 75, 15, 9};
            break;
        }
        EXPECT_EQ(test::MemberNames(description), members) << row.mpName;
        EXPECT_EQ(test::InstallationOrder(description), operations) << row.mpName;
        ASSERT_NE(description->mpFirstMember, nullptr) << row.mpName;
        EXPECT_EQ(description->mpFirstMember->mFlags, 0x10u) << row.mpName;
    }
    std::string list;
    for (const std::string& name : missing) {
        list += name + "\n";
    }
    EXPECT_TRUE(missing.empty()) << "not registered:\n" << list;
}

} // namespace startup_container_types_test
