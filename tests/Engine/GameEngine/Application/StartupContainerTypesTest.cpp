// The container types that streams name by type Symbol: after start-up's type registration
// (the engine's, then the game pieces'), every one is in the registry under the hash of its
// exact stored name, with the shape of its kind, before any container of it was made.
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/StartupTypeRegistration.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Kind { eArray, eList, eMap, eSet };

struct Row {
    const char* mpName;
    Kind mKind;
};

// In registration order, repeats included.
const Row kRows[] = {
    {"DCArray<bool>", Kind::eArray},
    {"DCArray<Color>", Kind::eArray},
    {"DCArray<DCArray<PropertySet>>", Kind::eArray},
    {"DCArray<DCArray<String>>", Kind::eArray},
    {"DCArray<DlgNodeInstanceSequence::ElemInstanceData>", Kind::eArray},
    {"DCArray<DlgNodeInstanceParallel::ElemInstanceData>", Kind::eArray},
    {"DCArray<float>", Kind::eArray},
    {"DCArray<FileName<SoundEventBankDummy>>", Kind::eArray},
    {"DCArray<HandleBase>", Kind::eArray},
    {"DCArray<Handle<AnimOrChore>>", Kind::eArray},
    {"DCArray<Handle<AudioData>>", Kind::eArray},
    {"DCArray<Handle<SoundData>>", Kind::eArray},
    {"DCArray<Handle<Chore>>", Kind::eArray},
    {"DCArray<Handle<D3DMesh>>", Kind::eArray},
    {"DCArray<Handle<PropertySet>>", Kind::eArray},
    {"DCArray<Handle<Rules>>", Kind::eArray},
    {"DCArray<Handle<Scene>>", Kind::eArray},
    {"DCArray<Handle<K4Texture>>", Kind::eArray},
    {"DCArray<HandleLock<Scene>>", Kind::eArray},
    {"DCArray<Map<String,String,less<String>>>", Kind::eArray},
    {"DCArray<int>", Kind::eArray},
    {"DCArray<ParticlePropConnect>", Kind::eArray},
    {"DCArray<Procedural_LookAt::Constraint>", Kind::eArray},
    {"DCArray<PropertySet>", Kind::eArray},
    {"DCArray<String>", Kind::eArray},
    {"DCArray<Symbol>", Kind::eArray},
    {"DCArray<K4MeshPropertyEntry>", Kind::eArray},
    {"DCArray<K4ToonGradientRegion>", Kind::eArray},
    {"DCArray<unsignedchar>", Kind::eArray},
    {"DCArray<Vector2>", Kind::eArray},
    {"DCArray<Vector3>", Kind::eArray},
    {"DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>", Kind::eArray},
    {"DCArray<K4MeshPropertyEntry>", Kind::eArray},
    {"List<bool>", Kind::eList},
    {"List<Color>", Kind::eList},
    {"List<DCArray<String>>", Kind::eList},
    {"List<List<Symbol>>", Kind::eList},
    {"List<float>", Kind::eList},
    {"List<Handle<AnimOrChore>>", Kind::eList},
    {"List<Handle<AudioData>>", Kind::eList},
    {"List<Handle<SoundData>>", Kind::eList},
    {"List<Handle<Chore>>", Kind::eList},
    {"List<Handle<D3DMesh>>", Kind::eList},
    {"List<Handle<PropertySet>>", Kind::eList},
    {"List<Handle<Rules>>", Kind::eList},
    {"List<Handle<Scene>>", Kind::eList},
    {"List<Handle<K4Texture>>", Kind::eList},
    {"List<HandleLock<Scene>>", Kind::eList},
    {"List<List<PropertySet>>", Kind::eList},
    {"List<Map<String,String,less<String>>>", Kind::eList},
    {"List<int>", Kind::eList},
    {"List<PropertySet>", Kind::eList},
    {"List<String>", Kind::eList},
    {"List<K4ToonGradientRegion>", Kind::eList},
    {"List<unsignedint>", Kind::eList},
    {"List<Vector3>", Kind::eList},
    {"Map<String,DCArray<unsignedchar>,less<String>>", Kind::eMap},
    {"Map<DlgObjID,int,DlgObjIDLess>", Kind::eMap},
    {"Map<int,DCArray<unsignedint>,less<int>>", Kind::eMap},
    {"Map<int,int,less<int>>", Kind::eMap},
    {"Map<int,LanguageResource,less<int>>", Kind::eMap},
    {"Map<int,String,less<int>>", Kind::eMap},
    {"Map<int,Symbol,less<int>>", Kind::eMap},
    {"Map<int,String,less<int>>", Kind::eMap},
    {"Map<int,unsignedint,less<int>>", Kind::eMap},
    {"Map<int,PropertySet,less<int>>", Kind::eMap},
    {"Map<MetaClassDescriptionconst*__ptr64,int,less<MetaClassDescriptionconst*__ptr64>>", Kind::eMap},
    {"Map<String,AnimOrChore,less<String>>", Kind::eMap},
    {"Map<String,bool,less<String>>", Kind::eMap},
    {"Map<String,float,less<String>>", Kind::eMap},
    {"Map<String,int,less<String>>", Kind::eMap},
    {"Map<String,ChorecorderParameters,less<String>>", Kind::eMap},
    {"Map<String,Map<String,DCArray<String>,less<String>>,less<String>>", Kind::eMap},
    {"Map<String,PhonemeTable::PhonemeEntry,less<String>>", Kind::eMap},
    {"Map<String,PropertySet,less<String>>", Kind::eMap},
    {"Map<String,Set<String,less<String>>,less<String>>", Kind::eMap},
    {"Map<String,Set<Symbol,less<Symbol>>,less<String>>", Kind::eMap},
    {"Map<String,String,less<String>>", Kind::eMap},
    {"Map<String,StyleGuideRef,less<String>>", Kind::eMap},
    {"Map<Symbol,bool,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,DCArray<LanguageResLocal>,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,int,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,Localization::Language,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,PropertySet,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,Symbol,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,String,less<Symbol>>", Kind::eMap},
    {"Map<String,DCArray<String>,less<String>>", Kind::eMap},
    {"Map<String,Vector3,less<String>>", Kind::eMap},
    {"Map<String,PropertySet,less<String>>", Kind::eMap},
    {"Map<String,Handle<PropertySet>,less<String>>", Kind::eMap},
    {"Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,less<SoundFootsteps::EnumMaterial>>",
     Kind::eMap},
    {"Map<Symbol,FootSteps::FootstepBank,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,Footsteps2::FootstepBank,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,WalkPath,less<Symbol>>", Kind::eMap},
    {"Map<unsignedlong,LanguageRes,less<unsignedlong>>", Kind::eMap},
    {"Map<unsignedlong,Font::GlyphInfo,less<unsignedlong>>", Kind::eMap},
    {"Map<unsignedint,Set<Symbol,less<Symbol>>,less<unsignedint>>", Kind::eMap},
    {"Map<Symbol,SoundBankWaveMapEntry,less<Symbol>>", Kind::eMap},
    {"Map<PreloadPackage::ResourceKey,PreloadPackage::ResourceSeenTimes,less<PreloadPackage::ResourceKey>>",
     Kind::eMap},
    {"Map<Symbol,PreloadPackage::ResourceSeenTimes,less<Symbol>>", Kind::eMap},
    {"Map<String,ChorecorderParameters,less<String>>", Kind::eMap},
    {"Map<Symbol,Map<Symbol,int,less<Symbol>>,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>,less<Symbol>>", Kind::eMap},
    {"Map<String,Set<Symbol,less<Symbol>>,less<String>>", Kind::eMap},
    {"Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>", Kind::eMap},
    {"Set<Symbol,less<Symbol>>", Kind::eSet},
    {"Set<FileName<SoundEventBankDummy>,less<FileName<SoundEventBankDummy>>>", Kind::eSet},
    {"Set<int,less<int>>", Kind::eSet},
    {"Set<String,less<String>>", Kind::eSet},
    {"Set<Symbol,less<Symbol>>", Kind::eSet},
    {"Set<Color,less<Color>>", Kind::eSet},
};

TEST(StartupContainerTypesTest, EveryStoredContainerTypeIsFoundByItsNameHashWithItsKindsShape) {
    static_assert(sizeof(kRows) / sizeof(kRows[0]) == 112);
    MetaClassDescription::ShutdownRegistry();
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

} // namespace
