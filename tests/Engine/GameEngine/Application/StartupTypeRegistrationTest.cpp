// Start-up's type registration: every piece runs once in the table's order, a piece can be left
// out by name, and the containers the game-level pieces register are found by the Symbol of
// their stored names, each made through its description with the element (and key)
// description of its row.
#include "GameEngine/Application/StartupTypeRegistration.h"

#include "Containers/Templates/ContainerInterface.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Vector.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Dialog/Runtime/DlgNodeChainContext.h"
#include "GameEngine/EventLog/EventLog_Store.h"
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "Input/PlatformInputMapper.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Meta/Types/SoundDescriptions.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Resources/Locations/CVArchive2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Shared first step of the tests below. It returns void because ASSERT_TRUE needs that, and a
// failed assertion leaves this helper only, not the calling test. The types are registered before
// the pieces run.
void RegisterStartupTypes() {
    EngineServices::RegisterTypes();
    ASSERT_TRUE(StartupTypeRegistrations::RunAll());
}

TEST(StartupTypeRegistrationTest, PiecesHaveDistinctNamesAndAnUnknownSkipIsRefused) {
    size_t count = 0;
    const StartupTypeRegistration* pieces = StartupTypeRegistrations::GetAll(count);
    // Without this a count of 0 would skip the loop and let the test pass with nothing checked.
    ASSERT_GT(count, 0u);
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_NE(pieces[i].mpRun, nullptr) << pieces[i].mpName;
        // insert gives false in second when the name is already in the set, so a repeated name
        // fails here. Names must be distinct because RunAll picks the piece to leave out by name.
        EXPECT_TRUE(names.insert(pieces[i].mpName).second) << pieces[i].mpName;
    }
    EngineServices::RegisterTypes();
    // A name that matches no piece makes RunAll return false, so a misspelt skip is noticed and
    // not silently ignored. The next line shows that the name of a real piece is accepted.
    EXPECT_FALSE(StartupTypeRegistrations::RunAll("no such piece"));
    EXPECT_TRUE(StartupTypeRegistrations::RunAll("lighting"));
}

struct ContainerRow {
    // Must be spelled exactly as the type is registered, since the lookup goes through the Symbol
    // of this text. Note the forms without spaces, such as "unsignedint" and "K4Texture*__ptr64".
    const char* mpName;
    // The name stored in the element's own description, which may differ from the one inside the
    // container's name. Rows holding any Ptr<...> expect "Ptr<PtrBase>", and in the same way a key
    // written "int" is expected as "int32" and "unsignedint" as "uint32".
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
    // Run-time records of the archives, the chunk cache, the effect preload recorder, light
    // groups, the platform input table, the mesh object's instances, dialog preload times, the
    // named event-log stores and the dialog chain contexts.
    {"DCArray<CVArchive2::ResourceEntry>", "CVArchive2::ResourceEntry", nullptr},
    {"DCArray<ContainerCacheEntry*__ptr64>", "ContainerCacheEntry*__ptr64", nullptr},
    {"DCArray<K4EffectPreloadEntry>", "K4EffectPreloadEntry", nullptr},
    {"Map<Symbol,Vector<K4EffectPreloadEntryLight>,less<Symbol>>", "Vector<K4EffectPreloadEntryLight>",
     "Symbol"},
    {"DCArray<LightGroupInstance::SHLightEntry>", "LightGroupInstance::SHLightEntry", nullptr},
    {"DCArray<LightGroupInstance>", "LightGroupInstance", nullptr},
    {"DCArray<PlatformInputMapper::EventMapping>", "PlatformInputMapper::EventMapping", nullptr},
    {"DCArray<RenderObject_Mesh::MeshInstance>", "RenderObject_Mesh::MeshInstance", nullptr},
    {"DCArray<RenderObject_Mesh::MeshLODInstance>", "RenderObject_Mesh::MeshLODInstance", nullptr},
    {"DCArray<RenderObject_Mesh::MeshVertexStateInstance>", "RenderObject_Mesh::MeshVertexStateInstance",
     nullptr},
    {"DCArray<RenderObject_Mesh::TextureInstance>", "RenderObject_Mesh::TextureInstance", nullptr},
    {"DCArray<RenderObject_Mesh::TriangleSetInstance>", "RenderObject_Mesh::TriangleSetInstance", nullptr},
    {"DCArray<RenderObject_Mesh::VertexAnimationInstance>", "RenderObject_Mesh::VertexAnimationInstance",
     nullptr},
    {"Map<PreloadPackage::ResourceKey,PreloadPackage::ResourceSeenTimes,less<PreloadPackage::ResourceKey>>",
     "PreloadPackage::ResourceSeenTimes", "PreloadPackage::ResourceKey"},
    {"Map<String,Ptr<EventLog_Store>,less<String>>", "Ptr<PtrBase>", "String"},
    {"Map<int,Ptr<DlgNodeChainContext>,less<int>>", "Ptr<PtrBase>", "int32"},
};

// Takes each row from name to description to live object, then asks the object itself for its
// element and key types. This catches a container registered under the right name but wired to
// another row's element.
TEST(StartupTypeRegistrationTest, GameContainersAreFoundByNameWithTheirRowsElements) {
    RegisterStartupTypes();
    for (const ContainerRow& row : kGameContainerRows) {
        MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        // A missing description ends the test at once, since all the steps below need it; the name
        // is added to the message because the loop gives no other trace.
        ASSERT_NE(description, nullptr) << row.mpName;
        // Reads the name back from the description, so a lookup that landed on another type would
        // show.
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(description).c_str(), row.mpName);
        void* object = MetaClassDescription::New(description);
        ASSERT_NE(object, nullptr) << row.mpName;
        // A cast from void* adjusts no address, so this is right only when the ContainerInterface
        // part sits at the very start of the object that New returns.
        auto* container = static_cast<ContainerInterface*>(object);
        // The object has to report the same description it was made from, because
        // DeleteRegisteredContainer relies on that to release containers.
        EXPECT_EQ(container->GetObjectMetaClassDescription(), description) << row.mpName;
        EXPECT_EQ(container->GetNumberOfElements(), 0) << row.mpName;
        const MetaClassDescription* element = container->GetContainerDataClassDescription();
        ASSERT_NE(element, nullptr) << row.mpName;
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(element).c_str(), row.mpElement) << row.mpName;
        EXPECT_EQ(container->IsKeyed(), row.mpKey != nullptr) << row.mpName;
        // IsKeyed is asked again because the check above lets the test go on after a mismatch; an
        // unkeyed container must not be asked for its key description.
        if (row.mpKey != nullptr && container->IsKeyed()) {
            const MetaClassDescription* key = container->GetContainerKeyClassDescription();
            ASSERT_NE(key, nullptr) << row.mpName;
            EXPECT_STREQ(MetaClassDescription::GetTypeNameString(key).c_str(), row.mpKey) << row.mpName;
        }
        // The caller owns what New returned, and gives it back through the same description.
        MetaClassDescription::Delete(description, object);
    }
}

// The registered container of name, made through its description.
ContainerInterface* NewRegisteredContainer(const char* name) {
    // Gives null when the name is not registered, so callers assert the result before use. A
    // container that is returned belongs to the caller and goes back through
    // DeleteRegisteredContainer.
    MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(name));
    return description != nullptr ? static_cast<ContainerInterface*>(MetaClassDescription::New(description))
                                  : nullptr;
}
// Takes the description from the container itself, so callers need not keep it or the name. The
// container must not be null, as it is asked before anything is deleted.
void DeleteRegisteredContainer(ContainerInterface* container) {
    MetaClassDescription::Delete(container->GetObjectMetaClassDescription(), container);
}

bool IsDefaultArchiveEntry(const void* element) {
    const auto& entry = *static_cast<const CVArchive2::ResourceEntry*>(element);
    return entry.mNameCRC == 0 && entry.mOffset == 0 && entry.mSize == 0 && entry.mNamePageIndex == 0 &&
           entry.mNamePageOffset == 0;
}
// Not an all-zero record: the effect type has to be 226, so clearing the memory alone would fail
// here, while the features, layout, time and material key must be zero or null.
bool IsDefaultEffectPreloadEntry(const void* element) {
    const auto& entry = *static_cast<const K4EffectPreloadEntry*>(element);
    return entry.mEffectType == 226 && entry.mFeatures.mWords[0] == 0 && entry.mFeatures.mWords[1] == 0 &&
           entry.mFeatures.mWords[2] == 0 && entry.mpLayout == nullptr && entry.mTime == 0.0f &&
           entry.mMaterialKey == 0;
}
bool IsDefaultPlatformMapping(const void* element) {
    const auto& mapping = *static_cast<const PlatformInputMapper::EventMapping*>(element);
    return mapping.mPlatformInputCode == 0 && mapping.mInputCode == 0;
}
// Empty means no light, no hold time and not cached; all three must be reset.
bool IsDefaultLightEntry(const void* element) {
    const auto& entry = *static_cast<const LightGroupInstance::SHLightEntry*>(element);
    return entry.mpLight == nullptr && entry.mHoldTime == 0.0f && !entry.mbCached;
}

// Arrays of plain records: a record set without a value is the record's default, whatever the
// slot held (the archive entry all zero, the effect entry naming no effect, the platform mapping
// {0, 0}, the light entry empty), and one added without a value is the same.
TEST(StartupTypeRegistrationTest, PlainRecordsSetWithoutAValueAreTheirDefaults) {
    RegisterStartupTypes();
    // Pairs each array's name with the check for its element type. The checks cast from void*, so
    // a pair that does not match would read the record with the wrong layout.
    const struct {
        const char* mpName;
        bool (*mpIsDefault)(const void* element);
    } rows[] = {
        {"DCArray<CVArchive2::ResourceEntry>", &IsDefaultArchiveEntry},
        {"DCArray<K4EffectPreloadEntry>", &IsDefaultEffectPreloadEntry},
        {"DCArray<PlatformInputMapper::EventMapping>", &IsDefaultPlatformMapping},
        {"DCArray<LightGroupInstance::SHLightEntry>", &IsDefaultLightEntry},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpName);
        ContainerInterface* array = NewRegisteredContainer(row.mpName);
        ASSERT_NE(array, nullptr);
        // The element's description serves both as the type passed with each value and as the
        // source of the record size for the filled bytes.
        MetaClassDescription* element = array->GetContainerDataClassDescription();
        // Compares two truths: whether the member list is empty, and whether the row is neither of
        // the two arrays named. For "DCArray<K4EffectPreloadEntry>" both strcmp results are
        // non-zero, so the list must be empty; for "DCArray<CVArchive2::ResourceEntry>" the first
        // is 0, so the list must have a member.
        EXPECT_EQ(element->mpFirstMember == nullptr,
                  std::strcmp(row.mpName, "DCArray<CVArchive2::ResourceEntry>") != 0 &&
                      std::strcmp(row.mpName, "DCArray<PlatformInputMapper::EventMapping>") != 0)
            << "only the archive entry and the platform mapping list members";
        // Every byte of the value set, so that a field left over would show.
        std::vector<unsigned char> filled(element->mClassSize, 0x5A);
        ASSERT_TRUE(array->AddElement(0, nullptr, filled.data(), element));
        // Proves that the filled bytes reached the slot. Without it, the default found after the
        // next call might have been there from the beginning.
        EXPECT_FALSE(row.mpIsDefault(array->GetElement(0)));
        // A null value with the element's type asks for the default. The slot still holds the 0x5A
        // bytes, so any field that is not rewritten makes the check below fail.
        ASSERT_TRUE(array->SetElement(0, nullptr, nullptr, element));
        EXPECT_TRUE(row.mpIsDefault(array->GetElement(0)));
        // Index 0 is already taken, yet this adds a second record and does not overwrite the
        // first; the count of 2 shows it.
        ASSERT_TRUE(array->AddElement(0, nullptr, nullptr, element));
        EXPECT_EQ(array->GetNumberOfElements(), 2);
        EXPECT_TRUE(row.mpIsDefault(array->GetElement(0)));
        DeleteRegisteredContainer(array);
    }
}

TEST(StartupTypeRegistrationTest, TheArchiveEntryListsItsFiveMembersInOrder) {
    RegisterStartupTypes();
    ContainerInterface* array = NewRegisteredContainer("DCArray<CVArchive2::ResourceEntry>");
    ASSERT_NE(array, nullptr);
    MetaClassDescription* entry = array->GetContainerDataClassDescription();
    // The entry's description is used after the array is gone. That works because it describes the
    // type and does not belong to the container it was asked from.
    DeleteRegisteredContainer(array);
    ASSERT_NE(entry, nullptr);
    // The pointer is atomic, hence the load. This type lists members but has no operations
    // attached.
    EXPECT_EQ(entry->mpOperations.load(), nullptr);
    std::vector<std::string> members;
    // Follows the linked list from the first member until mpNext is null, collecting names in list
    // order.
    for (MetaMemberDescription* member = entry->mpFirstMember; member != nullptr; member = member->mpNext) {
        members.push_back(member->mpName);
    }
    // Comparing whole vectors fails on a missing, an extra or a reordered member alike.
    EXPECT_EQ(members, (std::vector<std::string>{"mNameCRC", "mOffset", "mSize", "mNamePageIndex",
                                                 "mNamePageOffset"}));
}

// Keys of one resource are one key: setting through a key whose prefix differs updates the
// entry, and the entry keeps the key it was stored with.
TEST(StartupTypeRegistrationTest, APreloadKeyOfTheSameResourceUpdatesItsEntry) {
    RegisterStartupTypes();
    ContainerInterface* map = NewRegisteredContainer("Map<PreloadPackage::ResourceKey,PreloadPackage::"
                                                     "ResourceSeenTimes,less<PreloadPackage::ResourceKey>>");
    ASSERT_NE(map, nullptr);
    // The first key carries the prefix "old", which the checks at the end look for.
    PreloadPackage::ResourceKey key;
    key.mResourceName = Symbol("wall.d3dtx");
    key.mPrefix = String("old");
    PreloadResourceSeenTimes times;
    times.mfEarliest = 1.0f;
    // With a key given, the entry is found by that key and the index 0 does not choose it; a key
    // not yet present adds an entry. The value's type is left null here.
    ASSERT_TRUE(map->SetElement(0, &key, &times, nullptr));
    // A copy with the same resource name, so neither key orders before the other, and the map
    // treats them as equal although the prefixes differ.
    PreloadPackage::ResourceKey same = key;
    same.mPrefix = String("new");
    times.mfEarliest = 2.0f;
    ASSERT_TRUE(map->SetElement(0, &same, &times, nullptr));
    // One entry, not two: the second call found the first entry. Its time went from 1 to 2 while
    // its key kept the prefix "old", so only the value was replaced.
    ASSERT_EQ(map->GetNumberOfElements(), 1);
    EXPECT_EQ(static_cast<PreloadPackage::ResourceKey*>(map->GetKey(0))->mPrefix, String("old"));
    EXPECT_EQ(static_cast<PreloadResourceSeenTimes*>(map->GetElement(0))->mfEarliest, 2.0f);
    DeleteRegisteredContainer(map);
}

// The named stores count their references atomically and are never deleted by one: a key set
// without a value holds null and counts nothing, setting the value a key already holds
// changes no count, and a key set to null again gives its reference back.
TEST(StartupTypeRegistrationTest, TheNamedStoreMapCountsWithoutDeleting) {
    RegisterStartupTypes();
    ContainerInterface* map = NewRegisteredContainer("Map<String,Ptr<EventLog_Store>,less<String>>");
    ASSERT_NE(map, nullptr);
    // The store lives on the stack, so a reference count that deleted it on reaching its starting
    // value would free memory that was never allocated.
    EventLog_Store store{Handle<EventStorage>(), {}, {}};
    // Later counts are compared with this starting value, so the test does not depend on what a
    // new store's count is.
    const int32_t before = store.GetRefCount();
    const String name("session");
    // The key is added although no value is given. Its slot must hold a null pointer that can be
    // read at once.
    ASSERT_TRUE(map->SetElement(0, &name, nullptr, nullptr));
    ASSERT_EQ(map->GetNumberOfElements(), 1);
    EXPECT_EQ(static_cast<Ptr<EventLog_Store>*>(map->GetElement(0))->Get(), nullptr);
    EXPECT_EQ(store.GetRefCount(), before);
    // One reference is held here and the map takes another for its own copy on the next line,
    // which makes before + 2.
    Ptr<EventLog_Store> held(&store);
    ASSERT_TRUE(map->SetElement(0, &name, &held, nullptr));
    EXPECT_EQ(store.GetRefCount(), before + 2);
    // The value passed is the very slot being written. Source and target are the same pointer, so
    // the count has to come out unchanged at before + 2.
    ASSERT_TRUE(map->SetElement(0, &name, map->GetElement(0), nullptr));
    EXPECT_EQ(store.GetRefCount(), before + 2);
    // The map gives up its reference and only held keeps one, which leaves before + 1.
    ASSERT_TRUE(map->SetElement(0, &name, nullptr, nullptr));
    EXPECT_EQ(store.GetRefCount(), before + 1);
    held = nullptr;
    // Both references are gone, yet the store is still read here.
    EXPECT_EQ(store.GetRefCount(), before) << "a count back at its start deletes nothing";
    // By now the map's only entry is null, so deleting the map no longer touches the store.
    DeleteRegisteredContainer(map);
}

// The chain contexts by id: removal steps through the ids in order and removes nothing for a
// negative index or one past the last entry.
TEST(StartupTypeRegistrationTest, TheChainContextMapRemovesOnlyWithinItsEntries) {
    RegisterStartupTypes();
    // The contexts have to be registered before Find can return those with ids 1 to 3.
    DlgNodeChainContext::RegisterContexts();
    ContainerInterface* map = NewRegisteredContainer("Map<int,Ptr<DlgNodeChainContext>,less<int>>");
    ASSERT_NE(map, nullptr);
    for (int32_t id = 1; id <= 3; ++id) {
        // Find returns a pointer to const while Ptr takes a non-const one, hence the cast. This
        // local reference ends with each pass of the loop, so the map must keep its own.
        Ptr<DlgNodeChainContext> context(const_cast<DlgNodeChainContext*>(DlgNodeChainContext::Find(id)));
        ASSERT_NE(context.Get(), nullptr);
        ASSERT_TRUE(map->SetElement(0, &id, &context, nullptr));
    }
    // Three entries make 0 to 2 the valid indices: -1 lies below them, 3 is the first past the end
    // and 4 is further out. The count must stay 3 after each call.
    for (int32_t index : {-1, 3, 4}) {
        map->RemoveElement(index);
        EXPECT_EQ(map->GetNumberOfElements(), 3) << index;
    }
    // The argument is a position, not an id. Position 1 holds id 2, so ids 1 and 3 remain.
    map->RemoveElement(1);
    ASSERT_EQ(map->GetNumberOfElements(), 2);
    EXPECT_EQ(*static_cast<int32_t*>(map->GetKey(0)), 1);
    EXPECT_EQ(*static_cast<int32_t*>(map->GetKey(1)), 3);
    // The value at position 1 must be the context with id 3, which shows that key and value stayed
    // together when the entry between them went.
    EXPECT_EQ(static_cast<Ptr<DlgNodeChainContext>*>(map->GetElement(1))->Get()->GetTypeID(), 3);
    DeleteRegisteredContainer(map);
}

// A light-entry list set without a value is emptied and keeps its key; a new key starts empty.
TEST(StartupTypeRegistrationTest, AnEffectLightListSetWithoutAValueIsEmptied) {
    RegisterStartupTypes();
    ContainerInterface* map =
        NewRegisteredContainer("Map<Symbol,Vector<K4EffectPreloadEntryLight>,less<Symbol>>");
    ASSERT_NE(map, nullptr);
    Vector<K4EffectPreloadEntryLight> lights;
    // Three value-initialised entries; only their number matters to the checks below.
    const K4EffectPreloadEntryLight three[3] = {};
    ASSERT_TRUE(lights.Assign(three, 3));
    const Symbol group("group");
    ASSERT_TRUE(map->SetElement(0, &group, &lights, nullptr));
    // Taken before the list is reset and read again afterwards, so the test also requires that the
    // list is emptied in place and that its entry is not replaced by a new one.
    auto* stored = static_cast<Vector<K4EffectPreloadEntryLight>*>(map->GetElement(0));
    EXPECT_EQ(stored->size(), 3u);
    // No key this time, so the index picks the entry. No value means the default, here an empty
    // list, while the key "group" must survive.
    ASSERT_TRUE(map->SetElement(0, nullptr, nullptr, nullptr));
    ASSERT_EQ(map->GetNumberOfElements(), 1);
    EXPECT_EQ(*static_cast<Symbol*>(map->GetKey(0)), group);
    EXPECT_EQ(stored->size(), 0u);
    EXPECT_EQ(stored->capacity(), 0u) << "its storage is given back";
    const Symbol other("other");
    // The index is 0 again, but the key is new, so a second entry appears and the first is not
    // overwritten.
    ASSERT_TRUE(map->SetElement(0, &other, nullptr, nullptr));
    EXPECT_EQ(map->GetNumberOfElements(), 2);
    DeleteRegisteredContainer(map);
}

// A material-keyed count map names its entries by their material's text; past the last entry
// the name is empty.
TEST(StartupTypeRegistrationTest, AFootstepCountMapNamesEntriesByTheirMaterial) {
    RegisterStartupTypes();
    ContainerInterface* map =
        NewRegisteredContainer("Map<SoundFootsteps::EnumMaterial,int,less<SoundFootsteps::EnumMaterial>>");
    ASSERT_NE(map, nullptr);
    SoundFootstepsEnumMaterial gravel;
    // The value 8 is the one whose text is expected as "Gravel" below.
    gravel.mVal = 8;
    const int32_t count = 3;
    ASSERT_TRUE(map->SetElement(0, &gravel, &count, nullptr));
    EXPECT_EQ(map->GetElementName(0), String("Gravel"));
    // The map has one entry, so index 1 is the first past the end and must give an empty string.
    EXPECT_EQ(map->GetElementName(1), String());
    DeleteRegisteredContainer(map);
}

TEST(StartupTypeRegistrationTest, TheWalkAnimatorsHeadTurnValueIsRegistered) {
    RegisterStartupTypes();
    // The message names the missing type, since both lookups share one check.
    for (const char* name : {"BGM_HeadTurn_Value", "WindowTrackingData"}) {
        EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol(name)), nullptr) << name;
    }
}

} // namespace
