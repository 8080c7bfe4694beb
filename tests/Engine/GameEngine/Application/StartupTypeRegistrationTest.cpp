// Start-up's type registration: every piece runs once in the table's order, a piece can be left
// out by name, and the containers the game-level pieces register are found by the Symbol of
// their stored names, each made through its description with the element (and key)
// description of its row.
#include "GameEngine/Application/StartupTypeRegistration.h"

#include "Containers/Templates/ContainerInterface.h"
#include "GameEngine/Application/EngineServices.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

void RegisterStartupTypes() {
    EngineServices::RegisterTypes();
    ASSERT_TRUE(StartupTypeRegistrations::RunAll());
}

TEST(StartupTypeRegistrationTest, PiecesHaveDistinctNamesAndAnUnknownSkipIsRefused) {
    size_t count = 0;
    const StartupTypeRegistration* pieces = StartupTypeRegistrations::GetAll(count);
    ASSERT_GT(count, 0u);
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_NE(pieces[i].mpRun, nullptr) << pieces[i].mpName;
        EXPECT_TRUE(names.insert(pieces[i].mpName).second) << pieces[i].mpName;
    }
    EngineServices::RegisterTypes();
    EXPECT_FALSE(StartupTypeRegistrations::RunAll("no such piece"));
    EXPECT_TRUE(StartupTypeRegistrations::RunAll("lighting"));
}

struct ContainerRow {
    const char* mpName;
    const char* mpElement;
    const char* mpKey; // null: not a keyed container (a set is not keyed)
};

// The rows the scene, chore, localization, render, input, walk, dialog, event-log and
// application pieces register.
const ContainerRow kGameContainerRows[] = {
    {"DCArray<Handle<Scene>>", "Handle<Scene>", nullptr},
    {"List<Handle<Scene>>", "Handle<Scene>", nullptr},
    {"List<HandleLock<Scene>>", "HandleLock<Scene>", nullptr},
    {"DCArray<Ptr<Agent>>", "Ptr<PtrBase>", nullptr},
    {"DCArray<Ptr<ChoreResource>>", "Ptr<PtrBase>", nullptr},
    {"DCArray<Ptr<ChoreAgent>>", "Ptr<PtrBase>", nullptr},
    {"List<Handle<Chore>>", "Handle<Chore>", nullptr},
    {"Map<String,PhonemeTable::PhonemeEntry,less<String>>", "PhonemeTable::PhonemeEntry", "String"},
    {"List<Handle<SoundData>>", "Handle<SoundData>", nullptr},
    {"List<Handle<AudioData>>", "Handle<AudioData>", nullptr},
    {"Map<Symbol,DCArray<LanguageResLocal>,less<Symbol>>", "DCArray<LanguageResLocal>", "Symbol"},
    {"Map<int,LanguageResourceProxy::ModRes,less<int>>", "LanguageResourceProxy::ModRes", "int32"},
    {"Map<unsignedint,Ptr<Localization::Language>,less<unsignedint>>", "Ptr<PtrBase>", "uint32"},
    {"List<Handle<D3DMesh>>", "Handle<D3DMesh>", nullptr},
    {"List<Handle<K4Texture>>", "Handle<K4Texture>", nullptr},
    {"DCArray<K4MeshBatch>", "K4MeshBatch", nullptr},
    {"DCArray<K4MeshEffectPreloadEntry>", "K4MeshEffectPreloadEntry", nullptr},
    {"DCArray<K4MeshEffectPreloadDynamicFeatures>", "K4MeshEffectPreloadDynamicFeatures", nullptr},
    {"DCArray<Ptr<K4GFXVertexState>>", "Ptr<PtrBase>", nullptr},
    {"Set<K4Texture*__ptr64,less<K4Texture*__ptr64>>", "K4Texture*__ptr64", nullptr},
    {"Map<int,K4Texture*__ptr64,less<int>>", "K4Texture*__ptr64", "int32"},
    {"DCArray<InputMapper::EventMapping>", "InputMapper::EventMapping", nullptr},
    {"DCArray<InputMapper::RawEvent>", "InputMapper::RawEvent", nullptr},
    {"Map<int,WindowTrackingData,less<int>>", "WindowTrackingData", "int32"},
    {"DCArray<DlgNodeInstanceParallel::ElemInstanceData>", "DlgNodeInstanceParallel::ElemInstanceData",
     nullptr},
    {"Set<RenderObject_Mesh*__ptr64,less<RenderObject_Mesh*__ptr64>>", "RenderObject_Mesh*__ptr64", nullptr},
    {"Set<GFXPlatformVertexLayoutconst*__ptr64,less<GFXPlatformVertexLayoutconst*__ptr64>>",
     "GFXPlatformVertexLayoutconst*__ptr64", nullptr},
    {"Set<SearchElement*__ptr64,SearchElement::Compare>", "SearchElement*__ptr64", nullptr},
    {"DCArray<Ptr<EventLog>>", "Ptr<PtrBase>", nullptr},
    {"Map<int,SystemMessageBase*__ptr64,less<int>>", "SystemMessageBase*__ptr64", "int32"},
    {"List<Ptr<ScriptSleepHandler>>", "Ptr<PtrBase>", nullptr},
    // The device layer's view and state caches, under the names other platforms' data gives them.
    {"DCArray<K4Texture_DX11::SRView>", "K4Texture_DX11::SRView", nullptr},
    {"DCArray<K4Texture_DX11::UAView>", "K4Texture_DX11::UAView", nullptr},
    {"DCArray<K4Texture_DX11::RTView>", "K4Texture_DX11::RTView", nullptr},
    {"DCArray<K4Texture_DX11::DSView>", "K4Texture_DX11::DSView", nullptr},
    {"DCArray<GFXPlatformBuffer_DX11::SRView>", "GFXPlatformBuffer_DX11::SRView", nullptr},
    {"DCArray<GFXPlatformBuffer_DX11::UAView>", "GFXPlatformBuffer_DX11::UAView", nullptr},
    {"DCArray<GFXPlatformContext_DX11::RenderState>", "GFXPlatformContext_DX11::RenderState", nullptr},
    {"DCArray<GFXPlatformContext_DX11::SamplerState>", "GFXPlatformContext_DX11::SamplerState", nullptr},
};

TEST(StartupTypeRegistrationTest, GameContainersAreFoundByNameWithTheirRowsElements) {
    RegisterStartupTypes();
    for (const ContainerRow& row : kGameContainerRows) {
        MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr) << row.mpName;
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(description).c_str(), row.mpName);
        void* object = MetaClassDescription::New(description);
        ASSERT_NE(object, nullptr) << row.mpName;
        auto* container = static_cast<ContainerInterface*>(object);
        EXPECT_EQ(container->GetObjectMetaClassDescription(), description) << row.mpName;
        EXPECT_EQ(container->GetNumberOfElements(), 0) << row.mpName;
        const MetaClassDescription* element = container->GetContainerDataClassDescription();
        ASSERT_NE(element, nullptr) << row.mpName;
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(element).c_str(), row.mpElement) << row.mpName;
        EXPECT_EQ(container->IsKeyed(), row.mpKey != nullptr) << row.mpName;
        if (row.mpKey != nullptr && container->IsKeyed()) {
            const MetaClassDescription* key = container->GetContainerKeyClassDescription();
            ASSERT_NE(key, nullptr) << row.mpName;
            EXPECT_STREQ(MetaClassDescription::GetTypeNameString(key).c_str(), row.mpKey) << row.mpName;
        }
        MetaClassDescription::Delete(description, object);
    }
}

TEST(StartupTypeRegistrationTest, TheWalkAnimatorsHeadTurnValueIsRegistered) {
    RegisterStartupTypes();
    for (const char* name : {"BGM_HeadTurn_Value", "WindowTrackingData"}) {
        EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol(name)), nullptr) << name;
    }
}

} // namespace
