// The lip-sync containers and type rows: their descriptions (names, members), a DCArray<::Range>
// read from hand-made bytes and written back identically, damaged arrays refused, and the
// record and table-controller maps through their container interface.
#include "GameEngine/Chore/LipSync/LipSyncContainers.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace acting_test {
namespace {

using TypeDescriptionTestSupport::ReadBytes;
using TypeDescriptionTestSupport::WrittenBytes;

class LipSyncContainersTest : public ActingFixture {
protected:
    void SetUp() override {
        ActingFixture::SetUp();
        RegisterLipSyncContainerTypes();
    }
};

TEST_F(LipSyncContainersTest, DescriptionRows) {
    struct Row {
        MetaClassDescription* mpDescription;
        const char* mName;
        std::vector<std::string> mMembers;
    };
    for (const Row& row : std::vector<Row>{
             {Type<::Range>(), "Range", {"min", "max"}},
             {Type<LipSync2>(), "LipSync2", {"mpAgent", "mhPhonemeTable"}},
             {Type<LipSync>(), "LipSync", {"mAgent", "mCurrentTable", "mCurrentKey"}},
             {Type<Map<Symbol, Ptr<LipSync::TableEntry>>>(),
              "Map<Symbol,Ptr<LipSync::TableEntry>,less<Symbol>>",
              {"Baseclass_ContainerInterface"}},
             {Type<PhonemeAnimationData>(), "LipSync2::PhonemeAnimationData", {}},
             {Type<DCArray<::Range>>(), nullptr, {"Baseclass_ContainerInterface", "mSize", "mCapacity"}},
             {Type<Map<PlaybackController*, PhonemeAnimationData>>(),
              nullptr,
              {"Baseclass_ContainerInterface"}},
             {Type<Map<Handle<PhonemeTable>, Ptr<PlaybackController>>>(),
              nullptr,
              {"Baseclass_ContainerInterface"}},
             {Type<Map<String, ChoreAgent*>>(), nullptr, {"Baseclass_ContainerInterface"}},
         }) {
        ASSERT_NE(row.mpDescription, nullptr);
        if (row.mName != nullptr) {
            EXPECT_STREQ(row.mpDescription->mpTypeName, row.mName);
        }
        EXPECT_EQ(test::MemberNames(row.mpDescription), row.mMembers) << row.mpDescription->mpTypeName;
    }
    // The first driver's agent and current entry are plain pointers; its key is a phoneme key.
    const MetaMemberDescription* agent = Type<LipSync>()->mpFirstMember;
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->mpMemberType, Type<Ptr<PtrBase>>());
    EXPECT_EQ(agent->mpNext->mpMemberType, Type<Ptr<PtrBase>>());
    EXPECT_EQ(agent->mpNext->mpNext->mpMemberType, Type<PhonemeKey>());
    // Registered under its name.
    EXPECT_EQ(
        MetaClassDescription::FindByTypeSymbol(Symbol("Map<Symbol,Ptr<LipSync::TableEntry>,less<Symbol>>")),
        (Type<Map<Symbol, Ptr<LipSync::TableEntry>>>()));
    // The range's members are its two int32 indexes.
    const MetaMemberDescription* min = Type<::Range>()->mpFirstMember;
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(min->mpMemberType, Type<int32_t>());
    EXPECT_EQ(min->mpNext->mpMemberType, Type<int32_t>());
}

TEST_F(LipSyncContainersTest, RangeArrayRoundTripsFromHandMadeBytes) {
    // The array's block: the count, then each range's min and max, little-endian int32.
    ChoreBytes b;
    b.U32(3);
    for (int32_t value : {-3, 7, 10, 12, 0, 2147483647}) {
        b.U32(static_cast<uint32_t>(value));
    }
    DCArray<::Range> ranges;
    ASSERT_EQ(ReadBytes(b.mData, &ranges, Type<DCArray<::Range>>()), MetaOpResult_Succeed);
    ASSERT_EQ(ranges.GetSize(), 3);
    EXPECT_EQ(ranges[0].start, -3);
    EXPECT_EQ(ranges[0].end, 7);
    EXPECT_EQ(ranges[1].start, 10);
    EXPECT_EQ(ranges[2].end, 2147483647);
    EXPECT_EQ(WrittenBytes(&ranges, Type<DCArray<::Range>>()), b.mData);

    // A count beyond the bytes that follow is refused without growing the array to it.
    ChoreBytes damaged;
    damaged.U32(0x40000000u);
    damaged.U32(1);
    damaged.U32(2);
    ChoreBytes cut;
    cut.mData.assign(b.mData.begin(), b.mData.end() - 3);
    for (const ByteVector& bytes : {damaged.mData, cut.mData}) {
        DCArray<::Range> refused;
        std::vector<ClassEntry> classes{Current(Type<DCArray<::Range>>())};
        const ReadResult read = Read(MakeFile(classes, bytes), &refused, Type<DCArray<::Range>>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed);
        EXPECT_LE(refused.GetCapacity(), 3);
    }
}

// The first driver's table entries: keyed by the table's name, values described as the shared
// pointer type, and the map owns them (an entry let go kills its table controller).
TEST_F(LipSyncContainersTest, TableEntryMapOwnsItsEntries) {
    using EntryMap = Map<Symbol, Ptr<LipSync::TableEntry>>;
    EntryMap entries;
    ContainerInterface& byName = entries;
    EXPECT_EQ(byName.GetContainerDataClassDescription(), Type<Ptr<PtrBase>>());
    EXPECT_EQ(byName.GetContainerKeyClassDescription(), Type<Symbol>());
    Ptr<PlaybackController> controllers[2] = {Ptr<PlaybackController>(new PlaybackController()),
                                              Ptr<PlaybackController>(new PlaybackController())};
    const Symbol names[2] = {Symbol("a.ptable"), Symbol("b.ptable")};
    for (int i = 0; i < 2; ++i) {
        Ptr<LipSync::TableEntry> entry(new LipSync::TableEntry());
        entry->mpTableController = controllers[i];
        entries[names[i]] = entry;
        EXPECT_EQ(entry->mRefCount.Get(), 2);
    }
    ASSERT_EQ(byName.GetNumberOfElements(), 2);
    const int first = Symbol::CompareCRC()(names[0], names[1]) ? 0 : 1;
    EXPECT_EQ(*static_cast<Symbol*>(byName.GetKey(0)), names[first]);
    EXPECT_TRUE(byName.RemoveElement(0));
    EXPECT_NE(controllers[first]->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(controllers[1 - first]->mFlags & PlaybackController::eFlag_Done, 0u);
    entries.clear();
    EXPECT_NE(controllers[1 - first]->mFlags & PlaybackController::eFlag_Done, 0u);
    for (Ptr<PlaybackController>& controller : controllers) {
        controller = nullptr;
    }
    PlaybackController::DeleteUnreferenced();
}

TEST_F(LipSyncContainersTest, MapsThroughTheirContainerInterface) {
    // A record's table controllers: storing by key inserts a null controller; names are the keys.
    Map<Handle<PhonemeTable>, Ptr<PlaybackController>> controllers;
    ContainerInterface& tables = controllers;
    Handle<PhonemeTable> first("b.ptable");
    Handle<PhonemeTable> second("a.ptable");
    ASSERT_TRUE(tables.SetElement(0, &first, nullptr, nullptr));
    ASSERT_TRUE(tables.SetElement(0, &second, nullptr, nullptr));
    ASSERT_EQ(tables.GetNumberOfElements(), 2);
    // Ordered by the names' hash values.
    const bool firstIsLower = Symbol("b.ptable").GetCRC() < Symbol("a.ptable").GetCRC();
    EXPECT_EQ(controllers.begin()->first.GetNameValue(), (firstIsLower ? first : second).GetNameValue());
    EXPECT_FALSE(controllers.begin()->second);
    EXPECT_TRUE(tables.GetElementName(2).empty());
    EXPECT_TRUE(tables.RemoveElement(0));
    EXPECT_EQ(tables.GetNumberOfElements(), 1);

    // The driver's records: a default record per controller key, erased with its node.
    Map<PlaybackController*, PhonemeAnimationData> records;
    ContainerInterface& byController = records;
    EXPECT_EQ(byController.GetContainerDataClassDescription(), Type<PhonemeAnimationData>());
    Ptr<PlaybackController> line(new PlaybackController());
    PlaybackController* key = line.Get();
    ASSERT_TRUE(byController.SetElement(0, &key, nullptr, nullptr));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->second.GetLipSyncController(), nullptr);
    Map<PlaybackController*, PhonemeAnimationData> copy(records);
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_TRUE(byController.RemoveElement(0));
    EXPECT_TRUE(records.empty());
    line = nullptr;
    PlaybackController::DeleteUnreferenced();
}

} // namespace
} // namespace acting_test
