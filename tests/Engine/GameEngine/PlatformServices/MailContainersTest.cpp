// The mail service's tables as reflected containers: both maps registered at start-up under
// their names, values described as the shared pointer description; a stream holds the ids only
// (hand-made bytes read and written back identically); damaged sections fail cleanly; copies,
// removals, resets and destruction through the descriptions never touch a record.
#include "GameEngine/PlatformServices/CVGMail.h"
#include "GameEngine/PlatformServices/MailTypeRegistration.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

// Every member of each table's template, so rarely used members still compile.
template class Map<int32_t, Ptr<CVGContact>>;
template class Map<int32_t, Ptr<CVGAuthoredEmail>>;

namespace mail_containers_test {
namespace {

using namespace MetaSerializeTestSupport;

// Destructions of the records below; a table must never add to it.
int gDestroyed = 0;

class CountedContact final : public CVGContact {
public:
    ~CountedContact() override { ++gDestroyed; }
    String GetName() override { return String(); }
};

class CountedEmail final : public CVGAuthoredEmail {
public:
    CountedEmail() : CVGAuthoredEmail(5) {}
    ~CountedEmail() override { ++gDestroyed; }
    void SetSubject(const String&) override {}
    void SetText(const String&) override {}
    bool AddRecipient(Ptr<CVGContact>) override { return false; }
    bool AddFileAttachment(HandleBase) override { return false; }
    bool CanBeSent() override { return false; }
    bool Send() override { return false; }
};

template <typename Record, typename Counted, const char* kName>
struct Row {
    using RecordType = Record;
    using CountedType = Counted;
    using MapType = Map<int32_t, Ptr<Record>>;
    static constexpr const char* Name() { return kName; }
};

constexpr char kContactMapName[] = "Map<int,Ptr<CVGContact>,less<int>>";
constexpr char kEmailMapName[] = "Map<int,Ptr<CVGAuthoredEmail>,less<int>>";

template <typename R>
class MailContainersTest : public ::testing::Test {
protected:
    using MapType = typename R::MapType;
    void SetUp() override {
        gDestroyed = 0;
        RegisterMailTypes();
    }
    static MetaClassDescription* Type() { return GetMetaClassDescription<MapType>(); }
    static ByteVector WriteSection(MapType& map) {
        const WriteResult written = Write(&map, Type());
        EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
        return Section1(written.mFile);
    }
    static int32_t ReadSection(const ByteVector& section, MapType& map) {
        return Read(MakeFile({}, section), &map, Type()).mResult;
    }
    static std::vector<int32_t> Keys(const MapType& map) {
        std::vector<int32_t> keys;
        for (const auto& entry : map) {
            keys.push_back(entry.first);
        }
        return keys;
    }
};

using Rows = ::testing::Types<Row<CVGContact, CountedContact, kContactMapName>,
                              Row<CVGAuthoredEmail, CountedEmail, kEmailMapName>>;
TYPED_TEST_SUITE(MailContainersTest, Rows);

TYPED_TEST(MailContainersTest, TheTableIsRegisteredUnderItsNameWithPointerValues) {
    MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(Symbol(TypeParam::Name()));
    ASSERT_NE(type, nullptr) << TypeParam::Name();
    EXPECT_EQ(type, this->Type());
    EXPECT_TRUE(type->IsRegistered());
    EXPECT_NE(type->GetFlags() & MetaFlag_ContainerType, 0u);
    typename TypeParam::MapType map;
    EXPECT_EQ(map.GetContainerDataClassDescription(), GetMetaClassDescription<Ptr<PtrBase>>());
    EXPECT_EQ(map.GetContainerKeyClassDescription(), GetMetaClassDescription<int32_t>());
    EXPECT_EQ(map.GetObjectMetaClassDescription(), type);
}

TYPED_TEST(MailContainersTest, AStreamHoldsTheIdsInOrderAndReadsBackIdentically) {
    using Counted = typename TypeParam::CountedType;
    Counted first;
    Counted second;
    typename TypeParam::MapType table;
    table[7] = &first;
    table[-3] = &second;
    // By hand: the count, then each signed id in ascending order; a pointer takes no byte.
    const ByteVector expected = {0x02, 0x00, 0x00, 0x00, 0xFD, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00};
    EXPECT_EQ(this->WriteSection(table), expected);

    typename TypeParam::MapType read;
    ASSERT_EQ(this->ReadSection(expected, read), MetaOpResult_Succeed);
    EXPECT_EQ(this->Keys(read), (std::vector<int32_t>{-3, 7}));
    EXPECT_EQ(read[-3], nullptr);
    EXPECT_EQ(read[7], nullptr);
    EXPECT_EQ(this->WriteSection(read), expected);

    // Reading over a filled table keeps its entries and their records: ids are found or added.
    ASSERT_EQ(this->ReadSection(expected, table), MetaOpResult_Succeed);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table[7].Get(), &first);
    EXPECT_EQ(table[-3].Get(), &second);
    // An empty table writes its count alone.
    typename TypeParam::MapType empty;
    EXPECT_EQ(this->WriteSection(empty), (ByteVector{0, 0, 0, 0}));
    EXPECT_EQ(gDestroyed, 0);
}

TYPED_TEST(MailContainersTest, DamagedSectionsFailCleanly) {
    const struct {
        const char* mpCase;
        ByteVector mSection;
        int32_t mResult;
        std::vector<int32_t> mKeys; // the table after the read (it held id 1)
    } cases[] = {
        // The ids read before the cut stay.
        {"the stream ends before the third id",
         {3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0},
         MetaOpResult_Error,
         {1, 2, 4}},
        {"a count above the bytes left", {9, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0}, MetaOpResult_Error, {1}},
        {"a huge count", {0xFF, 0xFF, 0xFF, 0x7F, 0x02, 0, 0, 0}, MetaOpResult_Error, {1}},
        {"a cut id", {0x01, 0, 0, 0, 0x02, 0}, MetaOpResult_Error, {1}},
        {"a cut count", {0x01, 0}, MetaOpResult_Error, {1}},
        {"a negative count reads nothing", {0xFF, 0xFF, 0xFF, 0xFF}, MetaOpResult_Succeed, {1}},
        {"a count of 0 reads nothing", {0, 0, 0, 0}, MetaOpResult_Succeed, {1}},
    };
    for (const auto& row : cases) {
        typename TypeParam::MapType table;
        table[1] = nullptr;
        EXPECT_EQ(this->ReadSection(row.mSection, table), row.mResult) << row.mpCase;
        EXPECT_TRUE(table.CheckInvariants()) << row.mpCase;
        EXPECT_EQ(this->Keys(table), row.mKeys) << row.mpCase;
    }
}

TYPED_TEST(MailContainersTest, ObjectFunctionsAndElementOperationsNeverTouchARecord) {
    using Counted = typename TypeParam::CountedType;
    using MapType = typename TypeParam::MapType;
    Counted first;
    Counted second;
    MapType table;
    table[2] = &first;
    table[9] = &second;

    // A copy through the description points at the same records; deleting it destroys none.
    MetaClassDescription* type = this->Type();
    void* copy = MetaClassDescription::New(type);
    ASSERT_NE(copy, nullptr);
    MetaClassDescription::Destroy(type, copy);
    MetaClassDescription::CopyConstruct(type, copy, &table);
    ASSERT_EQ(static_cast<MapType*>(copy)->size(), 2u);
    EXPECT_EQ((*static_cast<MapType*>(copy))[9].Get(), &second);
    MetaClassDescription::Delete(type, copy);
    EXPECT_EQ(gDestroyed, 0);

    // Set without a value stores null; with a value, the pointer; removal drops the entry only.
    const int32_t key = 2;
    ASSERT_TRUE(table.SetElement(0, &key, nullptr, nullptr));
    EXPECT_EQ(table[2], nullptr);
    const Ptr<typename TypeParam::RecordType> value(&second);
    ASSERT_TRUE(table.SetElement(0, &key, &value, nullptr));
    EXPECT_EQ(table[2].Get(), &second);
    EXPECT_TRUE(table.RemoveElement(0));
    EXPECT_FALSE(table.RemoveElement(5));
    EXPECT_EQ(this->Keys(table), (std::vector<int32_t>{9}));
    // The subscript of an absent id adds a null entry.
    EXPECT_EQ(table[4], nullptr);
    EXPECT_EQ(table.size(), 2u);
    table.clear();
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(first.mValue, second.mValue);
}

} // namespace
} // namespace mail_containers_test
