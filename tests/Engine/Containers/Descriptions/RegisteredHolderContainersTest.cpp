// The containers engine objects hold and their registration: start-up finds each by the Symbol
// of its stored name with its family's shape, the resource address's own description, and the
// element rules of the sets of plain pointers and the address map.
#include "Containers/Descriptions/RegisteredHolderContainers.h"

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/EngineTypeRegistration.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace {

using test::InstallationOrder;
using test::MemberNames;

// The family of a row decides what the start-up test expects of its description: the container
// flag, the number of members and the list of installed operations.
enum class HolderFamily { Array, List, Map, Set, Deque };

struct HolderRow {
    // The lookup hashes this exact text, so the spelling matters to the character: no spaces, as
    // in "unsignedint", and the comparator written out for maps and sets.
    const char* mpName;
    HolderFamily mFamily;
};

// The first two rows have the same key and value types and differ only in the comparator. They are
// separate types with separate descriptions, so both names must be found.
const HolderRow kHolderRows[] = {
    {"Map<Symbol,ResourceAddress,Symbol::CompareCRC>", HolderFamily::Map},
    {"Map<Symbol,ResourceAddress,less<Symbol>>", HolderFamily::Map},
    {"Set<ResourceAddress,less<ResourceAddress>>", HolderFamily::Set},
    {"Map<Symbol,HandleBase,less<Symbol>>", HolderFamily::Map},
    {"Set<Handle<PropertySet>,less<Handle<PropertySet>>>", HolderFamily::Set},
    {"Set<void*__ptr64,less<void*__ptr64>>", HolderFamily::Set},
    {"Map<Symbol,unsignedint,less<Symbol>>", HolderFamily::Map},
    {"Map<int,Vector2,less<int>>", HolderFamily::Map},
    {"Map<unsignedint,String,less<unsignedint>>", HolderFamily::Map},
    {"Map<int,float,less<int>>", HolderFamily::Map},
    {"Map<int,Map<int,int,less<int>>,less<int>>", HolderFamily::Map},
    {"Map<int,Map<int,float,less<int>>,less<int>>", HolderFamily::Map},
    {"Map<unsignedint,SerializedVersionInfo,less<unsignedint>>", HolderFamily::Map},
    {"Map<unsigned__int64,Map<unsignedint,SerializedVersionInfo,less<unsignedint>>,less<unsigned__int64>>",
     HolderFamily::Map},
    {"Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>", HolderFamily::Map},
    {"DCArray<unsigned__int64>", HolderFamily::Array},
    {"Map<SoundFootsteps::EnumMaterial,int,less<SoundFootsteps::EnumMaterial>>", HolderFamily::Map},
    {"Map<int,charconst*__ptr64,less<int>>", HolderFamily::Map},
    {"DCArray<charconst*__ptr64>", HolderFamily::Array},
    {"Deque<DlgObjID>", HolderFamily::Deque},
    {"List<LuaCallback*__ptr64>", HolderFamily::List},
    {"List<AsyncLoadManager::Batch*__ptr64>", HolderFamily::List},
    {"Map<void*__ptr64,ScriptObject*__ptr64,less<void*__ptr64>>", HolderFamily::Map},
    {"List<Ptr<PropertySet>>", HolderFamily::List},
};

TEST(RegisteredHolderContainersTest, StartUpFindsEachByItsStoredNameWithItsFamilysShape) {
    // The tests here that look a description up by name call this first, so none depends on
    // another having run before it.
    RegisterEngineTypes();
    // These lists are compared as whole vectors, so the order of installation counts as well as
    // the contents. Lists and maps hold the same four ids, yet 15 comes last for a list and before
    // 9 for a map.
    const std::vector<int32_t> arrayIds = {74, 75, 15, 9, 10, 23, 54};
    const std::vector<int32_t> listIds = {74, 75, 9, 15};
    const std::vector<int32_t> mapIds = {74, 75, 15, 9};
    const std::vector<int32_t> setIds = {74, 75, 9};
    for (const HolderRow& row : kHolderRows) {
        const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr) << row.mpName;
        // The lookup matches a hash; reading the name back also checks the text that the
        // description stores.
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(description).c_str(), row.mpName);
        // A deque's description is the one container description without the container flag.
        EXPECT_EQ((description->GetFlags() & MetaFlag_ContainerType) != 0, row.mFamily != HolderFamily::Deque)
            << row.mpName;
        const std::vector<std::string> members = MemberNames(description);
        // This has to stop the test when it fails, since the next check reads the first member.
        ASSERT_FALSE(members.empty()) << row.mpName;
        EXPECT_EQ(members[0], "Baseclass_ContainerInterface") << row.mpName;
        // The base class is the one member that lists, maps, sets and deques describe; an array
        // describes two more.
        EXPECT_EQ(members.size(), row.mFamily == HolderFamily::Array ? 3u : 1u) << row.mpName;
        switch (row.mFamily) {
        case HolderFamily::Array:
            EXPECT_EQ(InstallationOrder(description), arrayIds) << row.mpName;
            break;
        case HolderFamily::List:
            EXPECT_EQ(InstallationOrder(description), listIds) << row.mpName;
            break;
        case HolderFamily::Map:
            EXPECT_EQ(InstallationOrder(description), mapIds) << row.mpName;
            break;
        case HolderFamily::Set: {
            // Whether a set checksums its elements itself (15) is the set pattern's business;
            // the rest is fixed.
            std::vector<int32_t> ids = InstallationOrder(description);
            // Erasing the id wherever it stands keeps the order of the others, so 74, 75, 15, 9
            // becomes 74, 75, 9 and a set without it passes unchanged.
            ids.erase(std::remove(ids.begin(), ids.end(), MetaOperation_ObjectState), ids.end());
            EXPECT_EQ(ids, setIds) << row.mpName;
            break;
        }
        case HolderFamily::Deque:
            // A deque shares the set's list but gets no allowance for 15: a deque that installed
            // it would fail here.
            EXPECT_EQ(InstallationOrder(description), setIds) << row.mpName;
            break;
        }
    }
}

TEST(RegisteredHolderContainersTest, TheResourceAddressIsItsSizeWithNoMembersOrOperations) {
    RegisterEngineTypes();
    MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol("ResourceAddress"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->mClassSize, sizeof(ResourceAddress));
    EXPECT_EQ(description->mpFirstMember, nullptr);
    // With neither members nor operations, the description offers the size and the calls that
    // make, copy and destroy a value, which the rest of the test runs.
    EXPECT_EQ(description->mpOperations.load(), nullptr);

    auto* made = static_cast<ResourceAddress*>(MetaClassDescription::New(description));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(*made, ResourceAddress());
    const ResourceAddress source(eResourceScheme_Locator, Symbol("walls.d3dtx"), nullptr);
    // Raw storage with the type's alignment stands for memory that holds no object yet.
    // CopyConstruct builds in it, so it is paired with Destroy, which ends the object without
    // freeing; the object from New goes to Delete instead.
    alignas(ResourceAddress) unsigned char storage[sizeof(ResourceAddress)];
    MetaClassDescription::CopyConstruct(description, storage, &source);
    EXPECT_EQ(*reinterpret_cast<ResourceAddress*>(storage), source);
    MetaClassDescription::Destroy(description, storage);
    MetaClassDescription::Delete(description, made);
}

// A set of addresses orders by scheme first whatever the names, then by the name's hash, then
// by the parent's address: the same scheme and name under two parents are two elements.
TEST(RegisteredHolderContainersTest, AddressSetsOrderBySchemeNameHashThenParent) {
    const Symbol low(uint64_t{1});
    // The top bit is set, so this hash would be negative as a signed number and sort before 1. The
    // expected order puts it after the low one, which holds only for an unsigned comparison.
    const Symbol high(uint64_t{0xF000000000000000ull});
    // Both parents are equal in content, so only their addresses can tell them apart. Being
    // elements of one array, they have a defined order: the first is below the second.
    const ResourceAddress parents[2] = {};
    Set<ResourceAddress> addresses;
    EXPECT_TRUE(addresses.insert(ResourceAddress(eResourceScheme_File, low, nullptr)).second);
    EXPECT_TRUE(addresses.insert(ResourceAddress(eResourceScheme_Locator, high, nullptr)).second);
    // The later parent goes in first, so the expected order cannot come from the order of
    // insertion.
    EXPECT_TRUE(addresses.insert(ResourceAddress(eResourceScheme_File, high, &parents[1])).second);
    EXPECT_TRUE(addresses.insert(ResourceAddress(eResourceScheme_File, high, &parents[0])).second);
    // Scheme, name and null parent all match the first insertion, so the set refuses it. Five
    // insertions therefore leave four elements.
    EXPECT_FALSE(addresses.insert(ResourceAddress(eResourceScheme_File, low, nullptr)).second);
    const ResourceAddress expected[] = {
        ResourceAddress(eResourceScheme_Locator, high, nullptr), // the smaller scheme first
        ResourceAddress(eResourceScheme_File, low, nullptr),
        ResourceAddress(eResourceScheme_File, high, &parents[0]),
        ResourceAddress(eResourceScheme_File, high, &parents[1]),
    };
    // A size mismatch must end the test here, because the loop indexes the expected array by the
    // set's elements.
    ASSERT_EQ(addresses.size(), std::size(expected));
    size_t index = 0;
    for (const ResourceAddress& address : addresses) {
        EXPECT_EQ(address.mScheme, expected[index].mScheme) << index;
        EXPECT_EQ(address.mName, expected[index].mName) << index;
        EXPECT_EQ(address.mpParent, expected[index].mpParent) << index;
        ++index;
    }
}

// The slots of a set of plain pointers: nothing to remove from an empty set, and a null value
// adds the default key (null) once, as the first element.
TEST(RegisteredHolderContainersTest, APlainPointerSetAddsNullOnceAndRemovesNothingWhenEmpty) {
    RegisterEngineTypes();
    MetaClassDescription* description =
        MetaClassDescription::FindByTypeSymbol(Symbol("Set<void*__ptr64,less<void*__ptr64>>"));
    ASSERT_NE(description, nullptr);
    auto* set = static_cast<Set<void*>*>(MetaClassDescription::New(description));
    ASSERT_NE(set, nullptr);
    ContainerInterface& slots = *set;

    EXPECT_FALSE(slots.RemoveElement(0));
    EXPECT_EQ(slots.GetNumberOfElements(), 0);

    int first = 0;
    int second = 0;
    void* values[] = {&second, &first};
    // The elements are pointers themselves, so the slot is given the address of a pointer. That
    // keeps two cases apart: a null argument means no value was given, while an element may itself
    // be null.
    for (void*& value : values) {
        ASSERT_TRUE(slots.AddElement(0, nullptr, &value, nullptr));
    }
    // The index passed is 0 throughout, but the set places elements by its own order. Null comes
    // first because it sorts before the two real addresses.
    ASSERT_TRUE(slots.AddElement(0, nullptr, nullptr, nullptr));
    ASSERT_EQ(slots.GetNumberOfElements(), 3);
    EXPECT_EQ(*static_cast<void**>(slots.GetElement(0)), nullptr);
    // Null is there already: the set stays as it is.
    slots.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(slots.GetNumberOfElements(), 3);
    EXPECT_EQ(*static_cast<void**>(slots.GetElement(0)), nullptr);
    MetaClassDescription::Delete(description, set);
}

// The map from addresses to script objects names none of its entries: every element name, by
// index or through an iterator, is the empty String.
TEST(RegisteredHolderContainersTest, TheScriptObjectMapNamesEveryEntryEmpty) {
    RegisterEngineTypes();
    MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(
        Symbol("Map<void*__ptr64,ScriptObject*__ptr64,less<void*__ptr64>>"));
    ASSERT_NE(description, nullptr);
    auto* map = static_cast<ContainerInterface*>(MetaClassDescription::New(description));
    ASSERT_NE(map, nullptr);
    // Plain ints are enough, since only their addresses are used, as keys; no script object is
    // needed because the entries are added without a value.
    int objects[2] = {};
    for (int& object : objects) {
        void* key = &object;
        ASSERT_TRUE(map->AddElement(0, &key, nullptr, nullptr));
    }
    ASSERT_EQ(map->GetNumberOfElements(), 2);
    // The range runs one past both ends of the two valid indices, 0 and 1, so an index of -1 or 2
    // must also give the empty name.
    for (int32_t index = -1; index < 3; ++index) {
        EXPECT_TRUE(map->GetElementName(index).empty()) << index;
    }
    ContainerInterface::Iterator iterator;
    map->CreateIterator(iterator);
    int32_t walked = 0;
    for (; !map->IteratorIsAtEnd(iterator); map->IteratorNext(iterator)) {
        EXPECT_TRUE(map->GetIteratorElementName(iterator).empty());
        EXPECT_NE(map->GetIteratorKey(iterator), nullptr);
        // The count proves that the loop visited both entries; with an iterator that started at
        // its end, the checks inside would pass without running.
        ++walked;
    }
    EXPECT_EQ(walked, 2);
    MetaClassDescription::Delete(description, map);
}

// The address map's removal takes the index-th pair in key order (the hashes as unsigned
// numbers), whatever the order of insertion.
TEST(RegisteredHolderContainersTest, TheAddressMapRemovesTheIndexedPairInKeyOrder) {
    RegisterEngineTypes();
    MetaClassDescription* description =
        MetaClassDescription::FindByTypeSymbol(Symbol("Map<Symbol,ResourceAddress,Symbol::CompareCRC>"));
    ASSERT_NE(description, nullptr);
    using AddressMap = Map<Symbol, ResourceAddress, Symbol::CompareCRC>;
    // New returns an untyped pointer, so the alias has to match the registered type exactly,
    // comparator included; the cast itself checks nothing.
    auto* map = static_cast<AddressMap*>(MetaClassDescription::New(description));
    ASSERT_NE(map, nullptr);
    // Inserted as 30, 10, 20, the keys sort as 10, 20, 30. Index 1 is thus 20 in key order but 10
    // in insertion order, and the keys left after the removal show which one was used.
    const Symbol keys[] = {Symbol(uint64_t{30}), Symbol(uint64_t{10}), Symbol(uint64_t{20})};
    // An address is named by its own key, so the last check can tell whether key and value stayed
    // together.
    for (const Symbol& key : keys) {
        (*map)[key] = ResourceAddress(eResourceScheme_Locator, key, nullptr);
    }
    ContainerInterface& slots = *map;
    // With three pairs, 3 is the first index past the end. Had either refused call removed
    // something, the count of 2 after the valid removal would not hold.
    EXPECT_FALSE(slots.RemoveElement(3));
    EXPECT_FALSE(slots.RemoveElement(-1));
    ASSERT_TRUE(slots.RemoveElement(1));
    ASSERT_EQ(slots.GetNumberOfElements(), 2);
    EXPECT_EQ(static_cast<const Symbol*>(slots.GetKey(0))->GetCRC(), 10u);
    EXPECT_EQ(static_cast<const Symbol*>(slots.GetKey(1))->GetCRC(), 30u);
    EXPECT_EQ(static_cast<const ResourceAddress*>(slots.GetElement(1))->GetResourceName(),
              Symbol(uint64_t{30}));
    MetaClassDescription::Delete(description, map);
}

} // namespace
