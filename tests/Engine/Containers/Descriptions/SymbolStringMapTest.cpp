// The map from name hashes to texts (the directory's name table): registered at start-up, keyed
// by the shared Symbol description, read from hand-made bytes in unsigned hash order and
// written back identically, damaged sections failing cleanly, and the string value's reset,
// subscript and copy rules.
#include "Containers/Descriptions/RegisteredMaps.h"
#include "Containers/Templates/Map.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

template class Map<Symbol, String>;

namespace symbol_string_map_test {
namespace {

using namespace MetaSerializeTestSupport;
using NameTable = Map<Symbol, String>;

MetaClassDescription* Type() {
    return GetMetaClassDescription<NameTable>();
}

ByteVector WriteSection(NameTable& table) {
    const WriteResult written = Write(&table, Type());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    return Section1(written.mFile);
}

int32_t ReadSection(const ByteVector& section, NameTable& table) {
    return Read(MakeFile({}, section), &table, Type()).mResult;
}

std::vector<std::pair<uint64_t, std::string>> Entries(const NameTable& table) {
    std::vector<std::pair<uint64_t, std::string>> entries;
    for (const auto& entry : table) {
        entries.emplace_back(entry.first.GetCRC(), std::string(entry.second.c_str()));
    }
    return entries;
}

constexpr uint64_t kLow = 0x0000000000000011ull;
constexpr uint64_t kHigh = 0x8000000000000001ull; // above kLow as unsigned, below as signed

TEST(SymbolStringMapTest, RegisteredWithTheSharedSymbolAndStringDescriptions) {
    RegisteredMaps::RegisterMapTypes();
    MetaClassDescription* type =
        MetaClassDescription::FindByTypeSymbol(Symbol("Map<Symbol,String,less<Symbol>>"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, Type());
    EXPECT_NE(type->GetFlags() & MetaFlag_ContainerType, 0u);
    NameTable table;
    Map<Symbol, int> other;
    EXPECT_EQ(table.GetContainerKeyClassDescription(), GetMetaClassDescription<Symbol>());
    EXPECT_EQ(table.GetContainerKeyClassDescription(), other.GetContainerKeyClassDescription());
    EXPECT_EQ(table.GetContainerDataClassDescription(), GetMetaClassDescription<String>());
}

TEST(SymbolStringMapTest, AHandMadeSectionReadsInHashOrderAndWritesBackIdentically) {
    // The count, then each entry: the 8-byte hash, the text's length and its bytes.
    ByteVector section;
    PutU32(section, 2);
    PutU64(section, kLow);
    PutString(section, "");
    PutU64(section, kHigh);
    PutString(section, "Textures/Hall.d3dtx");
    NameTable table;
    ASSERT_EQ(ReadSection(section, table), MetaOpResult_Succeed);
    const std::vector<std::pair<uint64_t, std::string>> expected = {{kLow, ""},
                                                                    {kHigh, "Textures/Hall.d3dtx"}};
    EXPECT_EQ(Entries(table), expected);
    EXPECT_EQ(WriteSection(table), section);

    // Entries stored by subscript in the other order write the same bytes.
    NameTable built;
    built[Symbol(kHigh)] = String("Textures/Hall.d3dtx");
    built[Symbol(kLow)];
    EXPECT_EQ(WriteSection(built), section);

    // Reading over a filled table replaces the text of a key read again and keeps the others.
    NameTable filled;
    filled[Symbol(kLow)] = String("old");
    filled[Symbol(uint64_t{5})] = String("kept");
    ASSERT_EQ(ReadSection(section, filled), MetaOpResult_Succeed);
    EXPECT_EQ(Entries(filled), (std::vector<std::pair<uint64_t, std::string>>{
                                   {5, "kept"}, {kLow, ""}, {kHigh, "Textures/Hall.d3dtx"}}));
}

TEST(SymbolStringMapTest, DamagedSectionsFailCleanly) {
    ByteVector lengthPastEnd;
    PutU32(lengthPastEnd, 1);
    PutU64(lengthPastEnd, kLow);
    PutU32(lengthPastEnd, 0x7FFFFFFF);
    PutText(lengthPastEnd, "abc");
    ByteVector cutHash;
    PutU32(cutHash, 1);
    PutU32(cutHash, 0x11);
    ByteVector countPastEnd;
    PutU32(countPastEnd, 1000);
    PutU64(countPastEnd, kLow);
    PutString(countPastEnd, "a");
    ByteVector secondCut;
    PutU32(secondCut, 2);
    PutU64(secondCut, kLow);
    PutString(secondCut, "a");
    PutU64(secondCut, kHigh);
    PutU32(secondCut, 9);
    PutText(secondCut, "ab");
    const struct {
        const char* mpCase;
        ByteVector mSection;
    } cases[] = {
        {"a text length past the end", lengthPastEnd},
        {"a cut hash", cutHash},
        {"a count past the end", countPastEnd},
        {"a cut second text", secondCut},
    };
    for (const auto& row : cases) {
        NameTable table;
        table[Symbol(uint64_t{1})] = String("kept");
        EXPECT_EQ(ReadSection(row.mSection, table), MetaOpResult_Error) << row.mpCase;
        EXPECT_TRUE(table.CheckInvariants()) << row.mpCase;
        const auto kept = table.find(Symbol(uint64_t{1}));
        ASSERT_NE(kept, table.end()) << row.mpCase;
        EXPECT_EQ(std::string(kept->second.c_str()), "kept") << row.mpCase;
        // Whatever was read writes and reads back to the same bytes.
        const ByteVector written = WriteSection(table);
        NameTable again;
        ASSERT_EQ(ReadSection(written, again), MetaOpResult_Succeed) << row.mpCase;
        EXPECT_EQ(WriteSection(again), written) << row.mpCase;
    }
}

TEST(SymbolStringMapTest, TheSubscriptResetAndCopyFollowTheStringValue) {
    NameTable table;
    // An absent hash inserts an empty text; the same hash finds that entry again.
    String& slot = table[Symbol(kHigh)];
    EXPECT_TRUE(slot.empty());
    EXPECT_EQ(&table[Symbol(kHigh)], &slot);
    EXPECT_EQ(table.size(), 1u);
    slot = String("a text long enough to live on the heap, not inside the string itself");

    // Set without a value empties the entry's text; with one, it assigns the text.
    const Symbol key(kHigh);
    ASSERT_TRUE(table.SetElement(0, &key, nullptr, nullptr));
    EXPECT_TRUE(table[key].empty());
    const String text("directory/name.ext");
    ASSERT_TRUE(table.SetElement(0, &key, &text, nullptr));
    EXPECT_EQ(std::string(table[key].c_str()), "directory/name.ext");

    // A copy through the description holds its own texts.
    void* copy = MetaClassDescription::New(Type());
    ASSERT_NE(copy, nullptr);
    MetaClassDescription::Destroy(Type(), copy);
    MetaClassDescription::CopyConstruct(Type(), copy, &table);
    table[key] = String("changed");
    EXPECT_EQ(std::string((*static_cast<NameTable*>(copy))[key].c_str()), "directory/name.ext");
    MetaClassDescription::Delete(Type(), copy);
    EXPECT_TRUE(table.RemoveElement(0));
    EXPECT_TRUE(table.empty());
}

} // namespace
} // namespace symbol_string_map_test
