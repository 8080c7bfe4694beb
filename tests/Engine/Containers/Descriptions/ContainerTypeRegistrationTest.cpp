// Start-up registration of the container types: every registered type is found by the hash of
// its exact stored name before any container of it exists, with the shape of its kind (flag,
// members, operations in installation order); repeated requests change nothing; element
// descriptions are left to their first use; a registry shutdown and a new registration rebuild
// everything. Also the member container types that described records use.
#include "Containers/Descriptions/ContainerTypeRegistration.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Descriptions/RegisteredElements.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/KeyOrdering.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/BitSet.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/SoundEventName.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Registers the container types into an emptied registry and checks that each expected name leads
// to a finished description. A table pairs each stored name with a kind, and the kind selects the
// members and operations that the shared shape check demands. The tests look descriptions up by
// the hash of the name, then repeat, restart or race the registration and compare the pointers
// they get. The registry is shared state, so the fixture shuts it down around each test and every
// test has to register before it looks anything up.
enum class Kind { eArray, eList, eMap, eSet, eSetWithoutObjectState };

struct RegisteredRow {
    // The spelling must match the stored name exactly, since the look-up hashes this text: it has
    // no spaces, as in "unsignedchar", and it names the ordering, as in "less<int>".
    const char* mpName;
    Kind mKind;
};

// Every registered type, in registration order, spelled as its stored name.
const RegisteredRow kRegisteredRows[] = {
    {"DCArray<bool>", Kind::eArray},
    {"DCArray<Color>", Kind::eArray},
    {"DCArray<DCArray<PropertySet>>", Kind::eArray},
    {"DCArray<DCArray<String>>", Kind::eArray},
    {"DCArray<float>", Kind::eArray},
    {"DCArray<HandleBase>", Kind::eArray},
    {"DCArray<Handle<AudioData>>", Kind::eArray},
    {"DCArray<Handle<PropertySet>>", Kind::eArray},
    {"DCArray<Map<String,String,less<String>>>", Kind::eArray},
    {"DCArray<int>", Kind::eArray},
    {"DCArray<PropertySet>", Kind::eArray},
    {"DCArray<String>", Kind::eArray},
    {"DCArray<Symbol>", Kind::eArray},
    {"DCArray<K4MeshPropertyEntry>", Kind::eArray},
    {"DCArray<K4ToonGradientRegion>", Kind::eArray},
    {"DCArray<unsignedchar>", Kind::eArray},
    {"DCArray<Vector2>", Kind::eArray},
    {"DCArray<Vector3>", Kind::eArray},
    {"List<bool>", Kind::eList},
    {"List<Color>", Kind::eList},
    {"List<DCArray<String>>", Kind::eList},
    {"List<List<Symbol>>", Kind::eList},
    {"List<float>", Kind::eList},
    {"List<Handle<PropertySet>>", Kind::eList},
    {"List<List<PropertySet>>", Kind::eList},
    {"List<Map<String,String,less<String>>>", Kind::eList},
    {"List<int>", Kind::eList},
    {"List<PropertySet>", Kind::eList},
    {"List<String>", Kind::eList},
    {"List<K4ToonGradientRegion>", Kind::eList},
    {"List<unsignedint>", Kind::eList},
    {"List<Vector3>", Kind::eList},
    {"Map<String,DCArray<unsignedchar>,less<String>>", Kind::eMap},
    {"Map<int,DCArray<unsignedint>,less<int>>", Kind::eMap},
    {"Map<int,int,less<int>>", Kind::eMap},
    {"Map<int,String,less<int>>", Kind::eMap},
    {"Map<int,Symbol,less<int>>", Kind::eMap},
    {"Map<int,unsignedint,less<int>>", Kind::eMap},
    {"Map<int,PropertySet,less<int>>", Kind::eMap},
    {"Map<MetaClassDescriptionconst*__ptr64,int,less<MetaClassDescriptionconst*__ptr64>>", Kind::eMap},
    {"Map<String,bool,less<String>>", Kind::eMap},
    {"Map<String,float,less<String>>", Kind::eMap},
    {"Map<String,int,less<String>>", Kind::eMap},
    {"Map<String,Map<String,DCArray<String>,less<String>>,less<String>>", Kind::eMap},
    {"Map<String,PropertySet,less<String>>", Kind::eMap},
    {"Map<String,Set<String,less<String>>,less<String>>", Kind::eMap},
    {"Map<String,Set<Symbol,less<Symbol>>,less<String>>", Kind::eMap},
    {"Map<String,String,less<String>>", Kind::eMap},
    {"Map<Symbol,bool,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,int,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,Localization::Language,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,PropertySet,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,Symbol,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,String,less<Symbol>>", Kind::eMap},
    {"Map<String,DCArray<String>,less<String>>", Kind::eMap},
    {"Map<String,Vector3,less<String>>", Kind::eMap},
    {"Map<String,Handle<PropertySet>,less<String>>", Kind::eMap},
    {"Map<Symbol,Footsteps2::FootstepBank,less<Symbol>>", Kind::eMap},
    {"Map<unsignedint,Set<Symbol,less<Symbol>>,less<unsignedint>>", Kind::eMap},
    {"Map<Symbol,PreloadPackage::ResourceSeenTimes,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,Map<Symbol,int,less<Symbol>>,less<Symbol>>", Kind::eMap},
    {"Map<Symbol,Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>,less<Symbol>>", Kind::eMap},
    {"Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>", Kind::eMap},
    {"Map<String,DFA<String>::State<String>,less<String>>", Kind::eMap},
    {"Set<Symbol,less<Symbol>>", Kind::eSet},
    {"Set<int,less<int>>", Kind::eSet},
    {"Set<String,less<String>>", Kind::eSet},
    {"Set<Color,less<Color>>", Kind::eSet},
};

using test::InstallationOrder;

using test::MemberNames;

// The shape every container description of a kind has.
void ExpectContainerShape(const MetaClassDescription* description, Kind kind) {
    // Used as the message of most checks below, because one helper serves every row and a bare
    // failure would not tell which type broke.
    const char* name = description->mpTypeName;
    EXPECT_NE(description->GetFlags() & MetaFlag_ContainerType, 0u) << name;
    const MetaMemberDescription* base = description->mpFirstMember;
    // A fatal check in a helper leaves only the helper. The calling loop goes on with its next
    // row, so one broken description does not hide the others.
    ASSERT_NE(base, nullptr) << name;
    EXPECT_STREQ(base->mpName, "Baseclass_ContainerInterface");
    EXPECT_EQ(base->mFlags, 0x10u) << name;
    EXPECT_STREQ(base->mpMemberType->mpTypeName, "ContainerInterface");
    // The functions are only tested for presence here; none of them is called.
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    ASSERT_NE(functions, nullptr) << name;
    EXPECT_NE(functions->mpNew, nullptr) << name;
    EXPECT_NE(functions->mpDelete, nullptr) << name;
    EXPECT_NE(functions->mpConstruct, nullptr) << name;
    EXPECT_NE(functions->mpCopyConstruct, nullptr) << name;
    EXPECT_NE(functions->mpDestroy, nullptr) << name;
    switch (kind) {
    case Kind::eArray:
        // Arrays are the one kind with members of their own after the base. The vectors are
        // compared whole, so an extra, missing or reordered member fails.
        EXPECT_EQ(MemberNames(description),
                  (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}))
            << name;
        // The order counts as well as the set of operations: a list expects 74, 75, 9, 15 and a
        // map 74, 75, 15, 9, so the same four numbers in the other order fail.
        EXPECT_EQ(InstallationOrder(description), (std::vector<int32_t>{74, 75, 15, 9, 10, 23, 54})) << name;
        break;
    case Kind::eList:
        EXPECT_EQ(MemberNames(description), std::vector<std::string>{"Baseclass_ContainerInterface"}) << name;
        EXPECT_EQ(InstallationOrder(description), (std::vector<int32_t>{74, 75, 9, 15})) << name;
        break;
    case Kind::eMap:
        EXPECT_EQ(MemberNames(description), std::vector<std::string>{"Baseclass_ContainerInterface"}) << name;
        EXPECT_EQ(InstallationOrder(description), (std::vector<int32_t>{74, 75, 15, 9})) << name;
        break;
    case Kind::eSet:
        // A set installs its own object state (15): the default walk would fold in the bytes at
        // its elements' addresses, which differ from run to run.
        EXPECT_EQ(MemberNames(description), std::vector<std::string>{"Baseclass_ContainerInterface"}) << name;
        EXPECT_EQ(InstallationOrder(description), (std::vector<int32_t>{74, 75, 15, 9})) << name;
        break;
    case Kind::eSetWithoutObjectState:
        // The set of dependent resources leaves its object state to the default walk, which
        // reaches its elements through the container part.
        EXPECT_EQ(MemberNames(description), std::vector<std::string>{"Baseclass_ContainerInterface"}) << name;
        EXPECT_EQ(InstallationOrder(description), (std::vector<int32_t>{74, 75, 9})) << name;
        break;
    }
}

// Shutting down before each test removes whatever earlier code in the process registered, which
// the tests that expect a name to be absent depend on. Shutting down afterwards keeps these
// descriptions from leaking into later tests.
class ContainerTypeRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(ContainerTypeRegistrationTest, EveryTypeIsFoundByItsNameHashWithItsKindsShape) {
    // Without this pass the look-ups after registration would prove little, since a description
    // left from earlier would satisfy them too.
    for (const RegisteredRow& row : kRegisteredRows) {
        ASSERT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName)), nullptr) << row.mpName;
    }
    const MetaClassDescription* last = RegisterContainerTypes();
    for (const RegisteredRow& row : kRegisteredRows) {
        const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr) << row.mpName;
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(description).c_str(), row.mpName);
        // The stored hash must equal the one computed from the row's text, so a description whose
        // name and hash disagree is caught even though the look-up found it.
        EXPECT_EQ(description->mHash, Symbol(row.mpName).GetCRC()) << row.mpName;
        // One description per type, even for the types asked for twice.
        for (const MetaClassDescription* other = description->mpNextWithHash; other != nullptr;
             other = other->mpNextWithHash) {
            // The walk starts behind the found description and follows the chain to its end. Other
            // types may share the chain as long as their hash differs; a second entry with the
            // same hash would mean that the type was registered twice.
            EXPECT_NE(other->mHash, description->mHash) << row.mpName;
        }
        ExpectContainerShape(description, row.mKind);
    }
    // Registration returns the description of the last type it registers, which is the last row of
    // the table. A type appended to the registration needs a new last row and a new name here.
    EXPECT_EQ(last, MetaClassDescription::FindByTypeSymbol(Symbol("Set<Color,less<Color>>")));
}

TEST_F(ContainerTypeRegistrationTest, RepeatedRegistrationAndRestart) {
    RegisterContainerTypes();
    // Keeps the addresses from the first registration, in table order, so that index i below
    // stands for the same row in both.
    std::vector<const MetaClassDescription*> first;
    for (const RegisteredRow& row : kRegisteredRows) {
        first.push_back(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName)));
    }
    // Sampled from the first row, DCArray<bool>, to show that a repeated request leaves the flags
    // of a finished description as they were.
    const uint32_t flags = first.front()->GetFlags();
    RegisterContainerTypes();
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Pointer equality is the point: a rebuilt description with equal contents would still
        // fail, and code that kept the old pointer would be left with a stale one.
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(kRegisteredRows[i].mpName)), first[i]);
    }
    EXPECT_EQ(first.front()->GetFlags(), flags);

    // A restart empties the registry; registering again finds every type again, fully built.
    MetaClassDescription::ShutdownRegistry();
    // One name stands for the whole registry here. From this line on the pointers in first are no
    // longer used, as they belong to the registry that was shut down; the loop below looks each
    // type up afresh.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<bool>")), nullptr);
    RegisterContainerTypes();
    for (const RegisteredRow& row : kRegisteredRows) {
        const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr) << row.mpName;
        // The full shape is checked again, because a restart that found the names but left out
        // members or operations would pass a look-up alone.
        ExpectContainerShape(description, row.mKind);
    }
}

// Getters may be reached first from another thread: two registrations racing build each
// description once, and both see the same finished descriptions.
TEST_F(ContainerTypeRegistrationTest, RacingRegistrationsBuildOnce) {
    // Each thread writes its own element, so the array needs no lock; the results are read after
    // the join.
    const MetaClassDescription* results[2] = {};
    std::thread other([&results] { results[1] = RegisterContainerTypes(); });
    results[0] = RegisterContainerTypes();
    // The join comes before the first ASSERT: a fatal check returns from the test, and destroying
    // a thread that is still joinable ends the process. It also keeps results alive for as long as
    // the other thread may write to it.
    other.join();
    ASSERT_NE(results[0], nullptr);
    // Both calls must return the same address. Two threads that each built a description of the
    // last type would give two different ones.
    EXPECT_EQ(results[0], results[1]);
    for (const RegisteredRow& row : kRegisteredRows) {
        const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr) << row.mpName;
        // Checked after both registrations have returned, so an operation installed twice by the
        // race would show up as a longer installation order.
        ExpectContainerShape(description, row.mKind);
    }
}

TEST_F(ContainerTypeRegistrationTest, ElementDescriptionsWaitForFirstUse) {
    RegisterContainerTypes();
    // The arrays of these two records are registered by now, but registering an array must not
    // describe its element type.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("K4MeshPropertyEntry")), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("K4ToonGradientRegion")), nullptr);

    DCArray<K4MeshPropertyEntry> entries;
    // Asking the container for its element description is the first use that builds it. The array
    // is empty, so the answer comes from the element type and not from a stored element.
    MetaClassDescription* element = entries.GetContainerDataClassDescription();
    ASSERT_NE(element, nullptr);
    // The new description must also be in the registry under its own name, and be the same object
    // that the container handed out.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("K4MeshPropertyEntry")), element);
    EXPECT_EQ(entries.GetObjectMetaClassDescription(),
              MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<K4MeshPropertyEntry>")));

    // An array of arrays reports the inner array's registered description.
    DCArray<DCArray<PropertySet>> nested;
    // Here the element is itself a container and has its own row in the table, so the getter must
    // return that description and not make another.
    EXPECT_EQ(nested.GetContainerDataClassDescription(),
              MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<PropertySet>")));
}

// The two names differ in the ordering argument alone, with the same key and value types. Were the
// ordering left out of the name, both maps would share one hash, and a look-up could return the
// description of the wrong one.
TEST_F(ContainerTypeRegistrationTest, OrderingsMakeDistinctTypes) {
    RegisterContainerTypes();
    const MetaClassDescription* exact =
        MetaClassDescription::FindByTypeSymbol(Symbol("Map<String,Set<Symbol,less<Symbol>>,less<String>>"));
    const MetaClassDescription* caseless = MetaClassDescription::FindByTypeSymbol(
        Symbol("Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>"));
    // Both look-ups are fatal checks because the hashes are read through these pointers below.
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(caseless, nullptr);
    EXPECT_NE(exact, caseless);
    EXPECT_NE(exact->mHash, caseless->mHash);
}

// The pointer key of Map<MetaClassDescription const*,int> is described by name and size only.
TEST_F(ContainerTypeRegistrationTest, PointerKeyDescription) {
    RegisterContainerTypes();
    Map<const MetaClassDescription*, int> map;
    // The map is still empty; the key description follows from the key type.
    const MetaClassDescription* key = map.GetContainerKeyClassDescription();
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(MetaClassDescription::GetTypeNameString(key).c_str(), "MetaClassDescriptionconst*__ptr64");
    EXPECT_EQ(key->mClassSize, sizeof(void*));
    EXPECT_EQ(key->mpFirstMember, nullptr);
    // With no members and no operations, a name and a size are all that this description offers,
    // so generic code has nothing with which to look inside the key.
    EXPECT_EQ(key->mpOperations.load(), nullptr);
    // Any valid description pointer would serve as the key; the entry is needed so that index 0
    // exists for the name query.
    map[GetMetaClassDescription<int>()] = 3;
    EXPECT_TRUE(map.GetElementName(0).empty());
}

TEST_F(ContainerTypeRegistrationTest, MemberContainerTypes) {
    // The other registration is not run here. Names that also appear in the big table, such as
    // DCArray<float> and Map<Symbol,bool,less<Symbol>>, must therefore come from this call.
    RegisterMemberContainerTypes();
    const RegisteredRow rows[] = {
        {"DCArray<unsignedshort>", Kind::eArray},
        {"DCArray<float>", Kind::eArray},
        {"DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>", Kind::eArray},
        {"DCArray<MeshSceneLightmapData::Entry>", Kind::eArray},
        {"DCArray<SoundAmbience::EventContext>", Kind::eArray},
        {"DCArray<K4MaterialCompiledData>", Kind::eArray},
        {"DCArray<K4MaterialNestedMaterial>", Kind::eArray},
        {"DCArray<K4MaterialParameter>", Kind::eArray},
        {"DCArray<K4MaterialPassData>", Kind::eArray},
        {"DCArray<K4MaterialPreShader>", Kind::eArray},
        {"DCArray<K4MaterialRuntimeProperty>", Kind::eArray},
        {"DCArray<K4MaterialStaticParameter>", Kind::eArray},
        {"DCArray<K4MaterialTexture>", Kind::eArray},
        {"DCArray<K4MaterialTextureParam>", Kind::eArray},
        {"DCArray<K4MaterialTransform2D>", Kind::eArray},
        {"DCArray<K4OcclusionMeshBatch>", Kind::eArray},
        {"DCArray<Transform>", Kind::eArray},
        {"Map<SoundFootsteps::EnumMaterial,SoundEventName<0>,less<SoundFootsteps::EnumMaterial>>",
         Kind::eMap},
        {"Map<String,ClipResourceFilter,StringCompareCaseInsensitive>", Kind::eMap},
        {"Map<String,DCArray<String>,less<String>>", Kind::eMap},
        {"Map<Symbol,bool,less<Symbol>>", Kind::eMap},
        {"Set<unsignedint,less<unsignedint>>", Kind::eSet},
        {"Set<Meta::DependentResource,less<Meta::DependentResource>>", Kind::eSetWithoutObjectState},
        {"Set<String,StringCompareCaseInsensitive>", Kind::eSet},
    };
    // These rows go through the same shape check as the big table, including the one set that
    // expects three operations instead of four.
    for (const RegisteredRow& row : rows) {
        const MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr) << row.mpName;
        ExpectContainerShape(description, row.mKind);
    }
    const MetaClassDescription* bits = MetaClassDescription::FindByTypeSymbol(Symbol("BitSetBase<2>"));
    ASSERT_NE(bits, nullptr);
    // A bit set is registered along with the containers but does not have their shape: no base
    // member, no other members and two operations.
    EXPECT_EQ(bits->mpFirstMember, nullptr);
    EXPECT_EQ(InstallationOrder(bits), (std::vector<int32_t>{74, 6}));

    const MetaClassDescription* eventName =
        MetaClassDescription::FindByTypeSymbol(Symbol("SoundEventName<0>"));
    ASSERT_NE(eventName, nullptr);
    // The type has a base but no members of its own, and the base carries the same flag value that
    // the container bases have.
    EXPECT_EQ(MemberNames(eventName), std::vector<std::string>{"Baseclass_SoundEventNameBase"});
    EXPECT_EQ(eventName->mpFirstMember->mFlags, 0x10u);
    EXPECT_EQ(InstallationOrder(eventName), std::vector<int32_t>{9});

    // The unsigned range: simple value without blocks, two uint32 bounds.
    const MetaClassDescription* range = MetaClassDescription::FindByTypeSymbol(Symbol("TRange<unsignedint>"));
    ASSERT_NE(range, nullptr);
    // Masking with 0x6 and comparing with 0x6 demands both bits: a flag value of 0x4 would leave
    // 0x4 and fail, while bits outside the mask are ignored.
    EXPECT_EQ(range->GetFlags() & 0x6u, 0x6u);
    EXPECT_EQ(MemberNames(range), (std::vector<std::string>{"min", "max"}));
    // The member type goes by the name "uint32" although the range's own name spells its argument
    // "unsignedint", so the two spellings are not interchangeable in look-ups.
    EXPECT_STREQ(range->mpFirstMember->mpMemberType->mpTypeName, "uint32");
}

// The clip filter map orders its agent names without regard to case: two spellings of one name
// are one key, and the description is the one registered under the named ordering.
TEST_F(ContainerTypeRegistrationTest, CaselessClipFilterMap) {
    RegisterMemberContainerTypes();
    Map<String, ClipResourceFilter, StringCompareCaseInsensitive> filters;
    // Ties the C++ type to the stored name: the description that the object reports must be the
    // one found under the spelling with the named ordering.
    EXPECT_EQ(filters.GetObjectMetaClassDescription(),
              MetaClassDescription::FindByTypeSymbol(
                  Symbol("Map<String,ClipResourceFilter,StringCompareCaseInsensitive>")));
    // The index operator inserts the missing entry, so this reads the default of a filter just
    // created.
    EXPECT_TRUE(filters[String("Hero")].mbExclusiveMode) << "a new entry is exclusive";
    // Moves the entry away from its default, so that a second entry made by the next line would be
    // recognisable by its true.
    filters[String("Hero")].mbExclusiveMode = false;
    filters[String("HERO")].mResources.insert(Symbol("walk"));
    // Must hold before begin() is dereferenced. An ordering that respected case would give two
    // entries here, "HERO" and "Hero".
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_FALSE(filters.begin()->second.mbExclusiveMode);
    // The false was set through "Hero" and the resource added through "HERO"; finding both in the
    // one entry shows that the second spelling reached the existing filter and did not replace it.
    EXPECT_EQ(filters.begin()->second.mResources.size(), 1u);
}

} // namespace
