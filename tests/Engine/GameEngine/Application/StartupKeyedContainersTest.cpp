// The keyed containers of the profiler, the loader, localization, save games, event logs,
// fonts, lighting, sound, legacy dialogs, mail, rules, directories, walk boxes, the version
// database, effect preloading, styles, lip sync and agent modules, as a started engine has them:
// each found by the Symbol of its stored name after start-up's type registration, described as
// a container with its operations in installation order, and answering the element and key
// descriptions of its row.
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/StartupTypeRegistration.h"

#include "Containers/Templates/ContainerInterface.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/Scene/AgentState.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace startup_keyed_containers_test {
namespace {

// kOther: a container whose description another group builds (only its elements are checked).
enum Kind { kMap, kSet, kList, kArray, kOther };

// A row states what a container made from the stored name must report. mKind picks the operation
// list in OperationsOf, while mpElement and mpKey are compared as text with the names of the
// element and key descriptions. The pointers refer to string literals, so a row owns nothing.
struct Row {
    // Used twice: hashed into the Symbol for the lookup, then compared character by character with
    // the name the description gives back. The spelling therefore has to match the stored form,
    // without spaces, as in "unsignedint" or "AsyncLoadInfo*__ptr64".
    const char* mpName;
    Kind mKind;
    // Spelled as the element's own description names itself, which can differ from the text inside
    // mpName: an int value is expected as "int32", and the Ptr<JiraRecord> value of the String map
    // as "Ptr<PtrBase>".
    const char* mpElement;
    // Null is itself an expectation: the container must then answer false to IsKeyed. Sets belong
    // here too, so their single type goes in mpElement.
    const char* mpKey; // maps only
};

// Rows are looked up independently, so their order has no effect on the result. A kOther row still
// has its name, container flag, element and key checked; the Font::GlyphInfo map, for example,
// must answer "uint32" as its key.
const Row kRows[] = {
    // Timers, loader and localization tables.
    {"Map<String,double,less<String>>", kMap, "double", "String"},
    {"Map<int,Symbol,less<int>>", kMap, "Symbol", "int32"},
    {"Map<unsignedint,LanguageRes,less<unsignedint>>", kMap, "LanguageRes", "uint32"},
    {"Map<unsignedlong,LanguageRes,less<unsignedlong>>", kMap, "LanguageRes", "unsignedlong"},
    {"Map<String,Ptr<JiraRecord>,less<String>>", kMap, "Ptr<PtrBase>", "String"},
    {"Map<Symbol,int,less<Symbol>>", kMap, "int32", "Symbol"},
    {"Set<AsyncLoadInfo*__ptr64,less<AsyncLoadInfo*__ptr64>>", kSet, "AsyncLoadInfo*__ptr64", nullptr},
    {"Map<Symbol,Map<Symbol,int,less<Symbol>>,less<Symbol>>", kMap, "Map<Symbol,int,less<Symbol>>", "Symbol"},
    {"Map<Symbol,Handle<SoundBusSnapshot::Snapshot>,less<Symbol>>", kMap,
     "Handle<SoundBusSnapshot::Snapshot>", "Symbol"},
    {"Set<RenderObject_Mesh*__ptr64,less<RenderObject_Mesh*__ptr64>>", kSet, "RenderObject_Mesh*__ptr64",
     nullptr},
    // Save games, event logs, fonts and shadow caches.
    {"Map<Symbol,Ptr<ResourcePatchSet>,less<Symbol>>", kMap, "Ptr<PtrBase>", "Symbol"},
    {"Set<ResourcePatchSet*__ptr64,less<ResourcePatchSet*__ptr64>>", kSet, "ResourcePatchSet*__ptr64",
     nullptr},
    {"Set<unsigned__int64,less<unsigned__int64>>", kSet, "uint64", nullptr},
    {"Map<String,Ptr<EventLog_Store>,less<String>>", kMap, "Ptr<PtrBase>", "String"},
    {"Map<unsignedint,unsignedint,less<unsignedint>>", kMap, "uint32", "uint32"},
    {"Map<unsignedint,Font::GlyphInfo,less<unsignedint>>", kOther, "Font::GlyphInfo", "uint32"},
    {"List<Symbol>", kList, "Symbol", nullptr},
    {"DCArray<SaveGame::AgentInfo>", kArray, "SaveGame::AgentInfo", nullptr},
    {"DCArray<EventStorage::PageEntry>", kArray, "EventStorage::PageEntry", nullptr},
    // Sound.
    {"Map<String,SoundBusSystem::BusDescription,less<String>>", kMap, "SoundBusSystem::BusDescription",
     "String"},
    {"Map<Symbol,SoundBankWaveMapEntry,less<Symbol>>", kMap, "SoundBankWaveMapEntry", "Symbol"},
    {"Map<Symbol,Symbol,less<Symbol>>", kMap, "Symbol", "Symbol"},
    // Localization and property sets.
    {"Map<int,LanguageResource,less<int>>", kMap, "LanguageResource", "int32"},
    {"Map<Symbol,PropertySet,less<Symbol>>", kMap, "PropertySet", "Symbol"},
    {"Map<String,int,less<String>>", kMap, "int32", "String"},
    {"Map<Symbol,Localization::Language,less<Symbol>>", kMap, "Localization::Language", "Symbol"},
    {"Map<int,PropertySet,less<int>>", kMap, "PropertySet", "int32"},
    {"Map<String,float,less<String>>", kMap, "float", "String"},
    {"Map<String,PropertySet,less<String>>", kMap, "PropertySet", "String"},
    {"DCArray<Ptr<LanguageResource>>", kArray, "Ptr<PtrBase>", nullptr},
    {"List<PropertySet>", kOther, "PropertySet", nullptr},
    {"DCArray<PropertySet>", kOther, "PropertySet", nullptr},
    // Legacy dialogs.
    {"Map<int,Ptr<DialogBranch>,less<int>>", kMap, "Ptr<PtrBase>", "int32"},
    {"Map<int,Ptr<DialogExchange>,less<int>>", kMap, "Ptr<PtrBase>", "int32"},
    {"Map<int,Ptr<DialogItem>,less<int>>", kMap, "Ptr<PtrBase>", "int32"},
    {"Map<int,Ptr<DialogLine>,less<int>>", kMap, "Ptr<PtrBase>", "int32"},
    {"Map<int,Ptr<DialogText>,less<int>>", kMap, "Ptr<PtrBase>", "int32"},
    {"Map<int,Ptr<DialogDialog>,less<int>>", kMap, "Ptr<PtrBase>", "int32"},
    {"Map<int,DialogInstance*__ptr64,less<int>>", kMap, "DialogInstance*__ptr64", "int32"},
    {"Map<int,DialogManager::Pending,less<int>>", kMap, "DialogManager::Pending", "int32"},
    // Mail, idles, lip sync, rules and directories.
    {"Map<int,Ptr<CVGContact>,less<int>>", kMap, "Ptr<PtrBase>", "int32"},
    {"Map<int,Ptr<CVGAuthoredEmail>,less<int>>", kMap, "Ptr<PtrBase>", "int32"},
    {"Map<String,Rule*__ptr64,less<String>>", kMap, "Rule*__ptr64", "String"},
    {"Map<Symbol,String,less<Symbol>>", kMap, "String", "Symbol"},
    {"Map<Symbol,Ptr<IdleGroup>,less<Symbol>>", kMap, "Ptr<PtrBase>", "Symbol"},
    {"Map<Symbol,Ptr<LipSync::TableEntry>,less<Symbol>>", kMap, "Ptr<PtrBase>", "Symbol"},
    {"Map<int,Ptr<IdleInstance>,less<int>>", kMap, "Ptr<PtrBase>", "int32"},
    // Walk boxes and the path search.
    {"Map<int,int,less<int>>", kMap, "int32", "int32"},
    {"Map<int,float,less<int>>", kMap, "float", "int32"},
    {"Map<int,WindowTrackingData,less<int>>", kMap, "WindowTrackingData", "int32"},
    {"Map<int,Map<int,int,less<int>>,less<int>>", kMap, "Map<int,int,less<int>>", "int32"},
    {"Map<int,Map<int,float,less<int>>,less<int>>", kMap, "Map<int,float,less<int>>", "int32"},
    {"Set<SearchElement*__ptr64,SearchElement::Compare>", kSet, "SearchElement*__ptr64", nullptr},
    // Effect preloading.
    {"Map<Symbol,Vector<K4EffectPreloadEntryLight>,less<Symbol>>", kMap, "Vector<K4EffectPreloadEntryLight>",
     "Symbol"},
    {"Set<GFXPlatformVertexLayoutconst*__ptr64,less<GFXPlatformVertexLayoutconst*__ptr64>>", kSet,
     "GFXPlatformVertexLayoutconst*__ptr64", nullptr},
    {"DCArray<K4EffectPreloadEntry>", kArray, "K4EffectPreloadEntry", nullptr},
    // Styles, style guides, lip sync and legacy dialog instances.
    {"Map<Symbol,Ptr<PlaybackController>,less<Symbol>>", kMap, "Ptr<PtrBase>", "Symbol"},
    {"Map<Symbol,Vector<Ptr<PlaybackController>>,less<Symbol>>", kMap, "Vector<Ptr<PlaybackController>>",
     "Symbol"},
    {"Map<Symbol,Ptr<StyleIdleTransitionsResInst>,less<Symbol>>", kMap, "Ptr<PtrBase>", "Symbol"},
    {"Map<Symbol,DCArray<Ptr<StyleIdleTransitionsResInst>>,less<Symbol>>", kMap,
     "DCArray<Ptr<StyleIdleTransitionsResInst>>", "Symbol"},
    {"DCArray<Ptr<StyleIdleTransitionsResInst>>", kArray, "Ptr<PtrBase>", nullptr},
    {"Map<Handle<StyleGuide>,Handle<StyleGuide>,less<Handle<StyleGuide>>>", kMap, "Handle<StyleGuide>",
     "Handle<StyleGuide>"},
    {"Map<String,ChoreAgent*__ptr64,less<String>>", kMap, "ChoreAgent*__ptr64", "String"},
    {"Map<String,DialogDialogInstance*__ptr64,less<String>>", kMap, "DialogDialogInstance*__ptr64", "String"},
    {"Map<Symbol,DialogInstance::BGChoreState,less<Symbol>>", kMap, "DialogInstance::BGChoreState", "Symbol"},
    // Footsteps, voice speakers and agent states.
    {"Map<Symbol,Footsteps2::FootstepBank,less<Symbol>>", kMap, "Footsteps2::FootstepBank", "Symbol"},
    {"Set<FileName<SoundEventBankDummy>,less<FileName<SoundEventBankDummy>>>", kSet,
     "FileName<SoundEventBankDummy>", nullptr},
    {"Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>", kMap, "Set<Symbol,less<Symbol>>", "Symbol"},
};

// Gives the expected operation ids in installation order. The caller compares whole vectors, so a
// missing, extra or swapped operation fails. It takes the row and not just the kind because one
// set is told apart by its name.
std::vector<int32_t> OperationsOf(const Row& row) {
    switch (row.mKind) {
    case kMap:
        return {MetaOperation_Serialize, MetaOperation_SerializeSecondPass, MetaOperation_ObjectState,
                MetaOperation_Equivalence};
    case kSet:
        // Sets fold each element's own checksum (15); the loader's pending set of addresses
        // installs none.
        if (std::strcmp(row.mpName, "Set<AsyncLoadInfo*__ptr64,less<AsyncLoadInfo*__ptr64>>") == 0) {
            // Three operations instead of four, with ObjectState left out. The row is recognized
            // by strcmp because equal string literals need not share one address.
            return {MetaOperation_Serialize, MetaOperation_SerializeSecondPass, MetaOperation_Equivalence};
        }
        return {MetaOperation_Serialize, MetaOperation_SerializeSecondPass, MetaOperation_ObjectState,
                MetaOperation_Equivalence};
    case kList:
        // The same four operations as a map, but with Equivalence ahead of ObjectState. Sharing
        // the map's list would fail on order alone.
        return {MetaOperation_Serialize, MetaOperation_SerializeSecondPass, MetaOperation_Equivalence,
                MetaOperation_ObjectState};
    case kArray:
        // Arrays begin with the map's four operations in the same order and add three: conversion
        // from text, conversion to text, and the visit of resource handles.
        return {MetaOperation_Serialize,           MetaOperation_SerializeSecondPass,
                MetaOperation_ObjectState,         MetaOperation_Equivalence,
                MetaOperation_FromString,          MetaOperation_ToString,
                MetaOperation_VisitResourceHandles};
    case kOther:
        break;
    }
    // Reached for kOther. The test skips the operation comparison for that kind, so this empty
    // list does not mean that the container has no operations.
    return {};
}

TEST(StartupKeyedContainersTest, EveryRowIsRegisteredWithItsOperationsAndDescriptions) {
    // Both registration steps come before the first lookup by Symbol. The tests that look types up
    // repeat them, so that one can be run alone through a filter; when several run in one process,
    // the calls are made again.
    EngineServices::RegisterTypes();
    ASSERT_TRUE(StartupTypeRegistrations::RunAll());
    for (const Row& row : kRows) {
        // Adds the row's name to failures inside this iteration; the line number alone would not
        // tell which row failed. An ASSERT in the loop leaves the whole test, so the rows after a
        // fatal failure are not checked.
        SCOPED_TRACE(row.mpName);
        MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr);
        // The lookup goes by the Symbol of the name, so the text is read back to show that the
        // description found carries exactly this name.
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(description).c_str(), row.mpName);
        EXPECT_NE(description->GetFlags() & MetaFlag_ContainerType, 0u);
        if (row.mKind != kOther) {
            EXPECT_EQ(test::InstallationOrder(description), OperationsOf(row));
        }
        // Creates the object through its description, without naming the C++ type. It comes back
        // as an untyped pointer that the test owns and returns through Delete with the same
        // description.
        void* object = MetaClassDescription::New(description);
        ASSERT_NE(object, nullptr);
        // A cast from void* does not adjust the address, so this relies on the ContainerInterface
        // part lying at the very start of the object.
        auto* container = static_cast<ContainerInterface*>(object);
        // Compares pointers, not names: the object must answer with the very description that
        // created it, not with another one of the same name.
        EXPECT_EQ(container->GetObjectMetaClassDescription(), description);
        const MetaClassDescription* element = container->GetContainerDataClassDescription();
        ASSERT_NE(element, nullptr);
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(element).c_str(), row.mpElement);
        // Turns the key column into a yes or no. The uint64 set has a null key and must answer
        // false; the String to double map names "String" and must answer true.
        EXPECT_EQ(container->IsKeyed(), row.mpKey != nullptr);
        // If a map wrongly reports itself unkeyed, the check above has already recorded that, and
        // the key query is skipped instead of being made on an unkeyed container.
        if (row.mpKey != nullptr && container->IsKeyed()) {
            const MetaClassDescription* key = container->GetContainerKeyClassDescription();
            ASSERT_NE(key, nullptr);
            EXPECT_STREQ(MetaClassDescription::GetTypeNameString(key).c_str(), row.mpKey);
        }
        MetaClassDescription::Delete(description, object);
    }
}

// The priority stack of a background chore state is assigned as the legacy dialog instance
// keeps it: storage is replaced only by a source of larger capacity (the capacity never
// shrinks); a state set without a value has no elements and gives its controller back.
TEST(StartupKeyedContainersTest, BackgroundChoreStatesAssignTheirStackByCapacity) {
    EngineServices::RegisterTypes();
    ASSERT_TRUE(StartupTypeRegistrations::RunAll());
    MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(
        Symbol("Map<Symbol,DialogInstance::BGChoreState,less<Symbol>>"));
    ASSERT_NE(description, nullptr);
    auto* map = static_cast<ContainerInterface*>(MetaClassDescription::New(description));
    ASSERT_NE(map, nullptr);
    // Fetches the element anew on every call, so no reference is kept across SetElement. The
    // explicit reference return type matters: without it the lambda would return a copy, and
    // AdjustCapacity would change that copy instead of the map's stack. The cast holds because
    // this map's values are BGChoreState.
    const auto stackOf = [map](int32_t index) -> DArray<int32_t>& {
        return static_cast<DialogInstance::BGChoreState*>(map->GetElement(index))->mPriorityStack;
    };

    Ptr<PlaybackController> controller(new PlaybackController());
    DialogInstance::BGChoreState source;
    // Eight slots for three values keep capacity and size distinct, so the later check for 8 shows
    // that the capacity was taken over and not just the number of elements.
    ASSERT_TRUE(source.mPriorityStack.AdjustCapacity(8));
    for (int32_t priority : {-998, -978, -958}) {
        ASSERT_NE(source.mPriorityStack.Push(priority), nullptr);
    }
    source.mChorePBC = controller;
    // Taken while both the local pointer and source refer to the controller. Later checks are
    // relative to this number, so they count just the references held by the map.
    const int32_t held = controller->mRefCount.Get();

    const Symbol small("small");
    const Symbol large("large");
    // A null value creates an entry holding a state without a value. Both calls pass index 0 and
    // still give two entries, because in a keyed container the key selects the entry.
    ASSERT_TRUE(map->SetElement(0, &small, nullptr, nullptr));
    ASSERT_TRUE(map->SetElement(0, &large, nullptr, nullptr));
    // "large" orders before "small" or after it by hash; find each by key.
    const int32_t smallIndex = *static_cast<Symbol*>(map->GetKey(0)) == small ? 0 : 1;
    // With exactly two entries the other index is the complement: 0 gives 1, and 1 gives 0. Both
    // stay valid below, since the later SetElement calls use keys already present and add no
    // entries.
    const int32_t largeIndex = 1 - smallIndex;
    // The two capacities lie on either side of the source's 8: 4 is too small and must be
    // replaced, 16 is larger and must stay.
    ASSERT_TRUE(stackOf(smallIndex).AdjustCapacity(4));
    ASSERT_TRUE(stackOf(largeIndex).AdjustCapacity(16));
    // Remembered after the capacity change, which may itself move the storage, and before the
    // assignment under test.
    const void* largeStorage = stackOf(largeIndex).GetStorage();

    ASSERT_TRUE(map->SetElement(0, &small, &source, nullptr));
    ASSERT_TRUE(map->SetElement(0, &large, &source, nullptr));
    EXPECT_EQ(stackOf(smallIndex).GetSize(), 3);
    EXPECT_EQ(stackOf(smallIndex).GetCapacity(), 8) << "storage of the source's larger capacity";
    EXPECT_EQ(stackOf(largeIndex).GetSize(), 3);
    EXPECT_EQ(stackOf(largeIndex).GetCapacity(), 16) << "a larger capacity stays";
    // An equal capacity could also come from a fresh allocation of 16; the unchanged address shows
    // that the values were copied into the existing storage.
    EXPECT_EQ(stackOf(largeIndex).GetStorage(), largeStorage);
    EXPECT_EQ(stackOf(largeIndex)[2], -958);
    // One new reference for each of the two entries, while source keeps its own.
    EXPECT_EQ(controller->mRefCount.Get(), held + 2);

    // Passing null for a key that exists resets the entry's value and leaves the entry in place,
    // so smallIndex still finds it.
    ASSERT_TRUE(map->SetElement(0, &small, nullptr, nullptr));
    const auto* reset = static_cast<DialogInstance::BGChoreState*>(map->GetElement(smallIndex));
    EXPECT_EQ(reset->mPriorityStack.GetSize(), 0);
    EXPECT_EQ(reset->mChorePBC.Get(), nullptr);
    // Down from held + 2: the reset entry released its reference, and the "large" entry still has
    // one.
    EXPECT_EQ(controller->mRefCount.Get(), held + 1);
    // Destroying the map destroys the "large" entry with it, which brings the count back to the
    // starting number.
    MetaClassDescription::Delete(description, map);
    EXPECT_EQ(controller->mRefCount.Get(), held);
    // The test's last two references, in source and in the local pointer, are dropped before the
    // cleanup calls; otherwise the controller would still be referenced when DeleteUnreferenced
    // runs.
    source.mChorePBC = nullptr;
    controller = nullptr;
    PlaybackController::KillAll();
    PlaybackController::DeleteUnreferenced();
}

// The agent state module keeps its applied keys in the registered map of Symbol sets.
TEST(StartupKeyedContainersTest, AgentStatesKeepTheirKeysInTheRegisteredSymbolSetMap) {
    // Goes from the C++ type to its description without a lookup by Symbol, so no registration
    // calls come first. The name expected here is also a row of kRows, which ties the module's
    // alias to the registered container: a change of its key or value type would change the name.
    EXPECT_STREQ(
        MetaClassDescription::GetTypeNameString(GetMetaClassDescription<AgentState::AppliedKeyMap>()).c_str(),
        "Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>");
}

} // namespace
} // namespace startup_keyed_containers_test
