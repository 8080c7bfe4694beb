// The map types that start-up registers for data to name: after the engine's whole type
// registration each is found by the Symbol of its stored name, with the one map shape (the
// container flag, the ContainerInterface base as its only member, operations 74, 75, 15, 9 and
// no others), the key and value descriptions of its template arguments, and objects made through
// it that report it.
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/StartupTypeRegistration.h"

#include "Containers/Templates/ContainerInterface.h"
#include "GameEngine/Chore/ChorecorderParameters.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace startup_map_types_test {

// One expected map: the stored name to look it up by, and the names that its key and value
// descriptions must give. Those are the descriptions' own names, so an int key is written "int32"
// here although mpName spells it "int".
struct MapRow {
    const char* mpName;
    const char* mpKey;
    const char* mpValue;
};

// Nested containers appear in the value column under their full stored name, comparator included,
// since the comparison is on the exact text.
const MapRow kStartupMaps[] = {
    {"Map<int,unsignedint,less<int>>", "int32", "uint32"},
    {"Map<int,DCArray<unsignedint>,less<int>>", "int32", "DCArray<unsignedint>"},
    {"Map<int,PropertySet,less<int>>", "int32", "PropertySet"},
    {"Map<int,String,less<int>>", "int32", "String"},
    {"Map<unsignedint,Set<Symbol,less<Symbol>>,less<unsignedint>>", "uint32", "Set<Symbol,less<Symbol>>"},
    {"Map<unsignedlong,Font::GlyphInfo,less<unsignedlong>>", "uint32", "Font::GlyphInfo"},
    {"Map<unsignedlong,LanguageRes,less<unsignedlong>>", "uint32", "LanguageRes"},
    {"Map<MetaClassDescriptionconst*__ptr64,int,less<MetaClassDescriptionconst*__ptr64>>",
     "MetaClassDescriptionconst*__ptr64", "int32"},
    {"Map<PreloadPackage::ResourceKey,PreloadPackage::ResourceSeenTimes,less<PreloadPackage::ResourceKey>>",
     "PreloadPackage::ResourceKey", "PreloadPackage::ResourceSeenTimes"},
    {"Map<String,float,less<String>>", "String", "float"},
    {"Map<String,ChorecorderParameters,less<String>>", "String", "ChorecorderParameters"},
    {"Map<String,PhonemeTable::PhonemeEntry,less<String>>", "String", "PhonemeTable::PhonemeEntry"},
    {"Map<String,DCArray<unsignedchar>,less<String>>", "String", "DCArray<unsignedchar>"},
    {"Map<String,Handle<PropertySet>,less<String>>", "String", "Handle<PropertySet>"},
    {"Map<String,Map<String,DCArray<String>,less<String>>,less<String>>", "String",
     "Map<String,DCArray<String>,less<String>>"},
    {"Map<String,Set<String,less<String>>,less<String>>", "String", "Set<String,less<String>>"},
    {"Map<String,AnimOrChore,less<String>>", "String", "AnimOrChore"},
    {"Map<String,StyleGuideRef,less<String>>", "String", "StyleGuideRef"},
    {"Map<String,Vector3,less<String>>", "String", "Vector3"},
    {"Map<String,bool,less<String>>", "String", "bool"},
    {"Map<Symbol,PreloadPackage::ResourceSeenTimes,less<Symbol>>", "Symbol",
     "PreloadPackage::ResourceSeenTimes"},
    {"Map<Symbol,DCArray<LanguageResLocal>,less<Symbol>>", "Symbol", "DCArray<LanguageResLocal>"},
    {"Map<Symbol,Map<Symbol,int,less<Symbol>>,less<Symbol>>", "Symbol", "Map<Symbol,int,less<Symbol>>"},
    {"Map<Symbol,Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>,less<Symbol>>", "Symbol",
     "Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>"},
    // Two more maps whose getters follow the same pattern.
    {"Map<Symbol,String,less<Symbol>>", "Symbol", "String"},
    {"Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>", "Symbol", "Set<Symbol,less<Symbol>>"},
};

// Turns a null description into "(none)", so a map that answers no key or value type fails as a
// readable text mismatch instead of dereferencing null. Returning a std::string copies the
// characters before the expression's temporaries are gone.
std::string NameOf(const MetaClassDescription* description) {
    return description != nullptr ? MetaClassDescription::GetTypeNameString(description).c_str() : "(none)";
}

// Checks three layers for each row: the description as found, its single base member, and an
// object created through it.
TEST(StartupMapTypesTest, EveryMapIsFoundByItsNameWithTheMapShape) {
    EngineServices::RegisterTypes();
    ASSERT_TRUE(StartupTypeRegistrations::RunAll());
    // The one list shared by all rows. The order is that of installation, and it is compared as a
    // whole, so an additional operation on a map fails as well.
    const std::vector<int32_t> mapOperations = {MetaOperation_Serialize, MetaOperation_SerializeSecondPass,
                                                MetaOperation_ObjectState, MetaOperation_Equivalence};
    // Fetched once and compared by address below, so a base member must point to this same
    // description and not merely to one of the same name.
    MetaClassDescription* containerInterface = GetMetaClassDescription<ContainerInterface>();
    for (const MapRow& row : kStartupMaps) {
        SCOPED_TRACE(row.mpName);
        MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName));
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(NameOf(description), row.mpName);
        EXPECT_NE(description->GetFlags() & MetaFlag_ContainerType, 0u);
        EXPECT_TRUE(description->IsRegistered());

        const MetaMemberDescription* base = description->mpFirstMember;
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(base->mpName, "Baseclass_ContainerInterface");
        // Offset zero is what allows the untyped pointer from New to be cast straight to
        // ContainerInterface further down.
        EXPECT_EQ(base->mOffset, 0u);
        // An equality and not a mask test: the base class flag must be set and no other flag with
        // it.
        EXPECT_EQ(base->mFlags, static_cast<uint32_t>(MetaMemberFlag_BaseClass));
        EXPECT_EQ(base->mpMemberType, containerInterface);
        // The end of the member list right after the base: a map describes no size or capacity
        // members of its own.
        EXPECT_EQ(base->mpNext, nullptr);
        // Asks the same relation through the derivation query, in addition to reading the member
        // list directly.
        EXPECT_TRUE(MetaClassDescription::IsDerivedFrom(description, containerInterface));

        EXPECT_EQ(test::InstallationOrder(description), mapOperations);
        // Text conversion both ways falls to the defaults.
        EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, MetaOperation_ToString),
                  nullptr);
        EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, MetaOperation_FromString),
                  nullptr);

        void* object = MetaClassDescription::New(description);
        ASSERT_NE(object, nullptr);
        auto* map = static_cast<ContainerInterface*>(object);
        EXPECT_EQ(map->GetObjectMetaClassDescription(), description);
        EXPECT_TRUE(map->IsKeyed());
        // The map is still empty when its key and value types are asked for, so the answers must
        // come from the map type and not from a stored element.
        EXPECT_EQ(map->GetNumberOfElements(), 0);
        EXPECT_EQ(NameOf(map->GetContainerKeyClassDescription()), row.mpKey);
        EXPECT_EQ(NameOf(map->GetContainerDataClassDescription()), row.mpValue);
        MetaClassDescription::Delete(description, object);
    }
}

// The chore-recording settings name their flag bits in the order they were set up, which does
// not ascend with the values.
TEST(StartupMapTypesTest, ChoreRecordingFlagsNameEachValue) {
    // Listed in set-up order, not by value: 0x80000 stands between 0x8 and 0x10. The order is part
    // of the expectation, so sorting this table would break the test.
    const struct {
        uint32_t mMask;
        const char* mpName;
    } named[] = {
        {0x1, "Select Agents to Chorecord"},
        {0x2, "Create New Cut"},
        {0x4, "Record Camera"},
        {0x8, "Split Anims At Camera Cuts"},
        {0x80000, "Split Anims At Guides"},
        {0x10, "Check in files"},
        {0x20, "Make Jira Polish Task"},
        {0x100000, "Edit Jira Polish Task"},
        {0x40, "Dynamics Only"},
        {0x80, "Add Camera Anims to Chore"},
        {0x100, "Add Anims To Chore"},
        {0x200, "Set new cut as Master"},
        {0x400, "Extend time keys to the start and end of each block"},
        {0x800, "Only record visible agents (for each cut)"},
        {0x1000, "Treat agents as visible if they are only visible in a shadow view"},
        {0x2000, "Show all chore agents in selection list"},
        {0x4000, "Skip recording inverse kinematics"},
        {0x8000, "Include All Except Dynamics"},
        {0x10000, "Auto Select Agents"},
        {0x20000, "Unity Export"},
        {0x200000, "Unity Export As"},
        {0x40000, "Unity Maya Export"},
        {0x800000, "Dynamics Hair Only"},
        {0x1000000, "Add Anims to Both Chore and New Cut"},
        {0x2000000, "Resource Out Facial Animation"},
        {0x4000000, "Allow phoneme animation"},
        {0x8000000, "Allow look-At animation"},
    };
    const MetaClassDescription* type = GetMetaClassDescription<ChorecorderParameters>();
    // The flag names hang on the type's first member, so that member has to exist before its list
    // is read.
    ASSERT_NE(type->mpFirstMember, nullptr);
    // Holds the names as std::string so that the final comparison looks at the characters; raw
    // pointers would be compared by address.
    std::vector<std::pair<uint32_t, std::string>> listed;
    for (const MetaFlagDescription* bit = type->mpFirstMember->mpFlagDescriptions; bit != nullptr;
         bit = bit->mpNext) {
        listed.emplace_back(bit->mMask, bit->mpName);
    }
    // Each record went in front of the list, so it reads from the last set up to the first.
    std::vector<std::pair<uint32_t, std::string>> expected;
    // Walks the table backwards to match the list: 0x8000000, set up last, is expected first, and
    // 0x1 comes at the end.
    for (auto it = std::rbegin(named); it != std::rend(named); ++it) {
        expected.emplace_back(it->mMask, it->mpName);
    }
    // Compares mask, name, position and length together, so a flag added to the settings also
    // needs its row in the table, at the place where it is set up.
    EXPECT_EQ(listed, expected);
}

} // namespace startup_map_types_test
