// The containers of the legacy dialog elements and of a prepared exchange: element-pointer
// arrays that never own their elements, the exchange's element list (its stored form and its
// growth), the speaker style-guide map's default value, and the line and acting records made
// through their descriptions.
#include "LegacyDialogTestSupport.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DArray.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/Chore/Acting/StyleGuideRef.h"
#include "GameEngine/LegacyDialog/DialogExchange.h"
#include "GameEngine/LegacyDialog/DialogItem.h"

#include <gtest/gtest.h>

namespace legacy_dialog_test {
namespace dialog_containers_test {

namespace mst = MetaSerializeTestSupport;
using ExchangeElem = DialogExchange::ExchangeElem;

class DialogContainersTest : public LegacyDialogFixture {};

// The arrays hold the items without counting: copies, shifts and removals leave every item as
// it was, and no array's end deletes one (these live on the stack).
TEST_F(DialogContainersTest, ItemArraysNeverOwnTheirItems) {
    DialogItem first;
    DialogItem second;
    DialogItem inserted;
    first.mName = "first";
    {
        DCArray<Ptr<DialogItem>> items;
        items.Push(Ptr<DialogItem>(&first));
        items.Push(Ptr<DialogItem>(&second));
        DCArray<Ptr<DialogItem>> copy(items);
        const Ptr<DialogItem> value(&inserted);
        ContainerInterface& container = copy;
        ASSERT_TRUE(container.AddElement(0, nullptr, &value, nullptr));
        ASSERT_EQ(copy.GetSize(), 3);
        EXPECT_EQ(copy[0].Get(), &inserted);
        EXPECT_EQ(copy[1].Get(), &first);
        ASSERT_TRUE(container.RemoveElement(1));
        EXPECT_EQ(copy[1].Get(), &second);
        EXPECT_EQ(items[0].Get(), &first);
        EXPECT_EQ(items[1].Get(), &second);
    }
    EXPECT_EQ(first.mName, String("first"));
}

// Stored as the count and each element's mID and mType, nothing between; read into an empty
// list the capacity grows by the count, a later append by the capacity, and an append to a list
// without storage by 8. A count of 0 or below reads nothing and succeeds.
TEST_F(DialogContainersTest, TheExchangeElementListReadsWritesAndGrows) {
    MetaClassDescription* type = Type<DArray<ExchangeElem>>();
    DArray<ExchangeElem> source;
    for (const ExchangeElem elem : {ExchangeElem{7, 1}, ExchangeElem{3, 2}, ExchangeElem{9, 1}}) {
        source.Push(elem);
    }
    const mst::WriteResult written = mst::Write(&source, type);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    mst::ByteVector expected;
    for (const uint32_t word : {3u, 7u, 1u, 3u, 2u, 9u, 1u}) {
        mst::PutU32(expected, word);
    }
    EXPECT_EQ(mst::Hex(mst::Section1(written.mFile)), mst::Hex(expected));

    DArray<ExchangeElem> read;
    ASSERT_EQ(mst::Read(written.mFile, &read, type).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 3);
    EXPECT_EQ(read.GetCapacity(), 3);
    EXPECT_EQ(read[2].mID, 9);
    EXPECT_EQ(read[1].mType, 2);
    read.Push(ExchangeElem{1, 1});
    EXPECT_EQ(read.GetCapacity(), 6);
    DArray<ExchangeElem> fresh;
    fresh.Push(ExchangeElem{1, 1});
    EXPECT_EQ(fresh.GetCapacity(), 8);

    for (const int32_t count : {0, -1}) {
        mst::ByteVector section;
        mst::PutU32(section, static_cast<uint32_t>(count));
        DArray<ExchangeElem> target;
        target.Push(ExchangeElem{5, 1});
        const mst::ReadResult result = mst::Read(mst::WithSection1(written.mFile, section), &target, type);
        EXPECT_EQ(result.mResult, MetaOpResult_Succeed) << count;
        EXPECT_EQ(target.GetSize(), 1) << count;
    }

    // A copy of a list with room but no elements has the same room, in storage of its own.
    DArray<ExchangeElem> room;
    ASSERT_TRUE(room.AdjustCapacity(5));
    const DArray<ExchangeElem> roomCopy(room);
    EXPECT_EQ(roomCopy.GetSize(), 0);
    EXPECT_EQ(roomCopy.GetCapacity(), 5);
    EXPECT_NE(roomCopy.Data(), nullptr);
    EXPECT_NE(roomCopy.Data(), room.Data());
}

// A speaker set without a value is inserted with an unset style-guide reference.
TEST_F(DialogContainersTest, ASpeakerSetWithoutAValueTakesAnUnsetReference) {
    Map<String, StyleGuideRef> speakers;
    speakers[String("OTHER")].mPaletteClassUID = 4;
    const String speaker("NARRATOR");
    ASSERT_TRUE(speakers.SetElement(0, &speaker, nullptr, nullptr));
    ASSERT_EQ(speakers.size(), 2u);
    const StyleGuideRef& made = speakers[speaker];
    EXPECT_EQ(made.mPaletteClassUID, -1);
    EXPECT_EQ(made.mPaletteClassGroupUID, -1);
    EXPECT_EQ(made.mPaletteClassIndex, -1);
    EXPECT_FALSE(made.mOverridden);
    EXPECT_EQ(made.mPalettesUsed.GetSize(), 0);
    EXPECT_EQ(speakers[String("OTHER")].mPaletteClassUID, 4);
}

// The line records of a prepared exchange are made, copied and destroyed through their
// description; their arrays compare records byte for byte, so equal texts in storage of their
// own differ. A context set without a value is a new one.
TEST_F(DialogContainersTest, LineAndActingRecordsThroughTheirDescriptions) {
    using LineInfo = DialogExchange::LineInfo;
    MetaClassDescription* lineType = Type<LineInfo>();
    void* made = MetaClassDescription::New(lineType);
    ASSERT_NE(made, nullptr);
    auto& line = *static_cast<LineInfo*>(made);
    EXPECT_TRUE(line.mAgentName.empty());
    EXPECT_EQ(line.mpStyleRef, nullptr);
    EXPECT_EQ(line.mpProxy, nullptr);
    StyleGuideRef guide;
    line.mAgentName = "A SPEAKER WITH A LONG NAME";
    line.mpStyleRef = &guide;
    alignas(LineInfo) unsigned char storage[sizeof(LineInfo)];
    MetaClassDescription::CopyConstruct(lineType, storage, made);
    auto& copy = *reinterpret_cast<LineInfo*>(storage);
    EXPECT_EQ(copy.mAgentName, line.mAgentName);
    EXPECT_EQ(copy.mpStyleRef, &guide);
    MetaClassDescription::Destroy(lineType, storage);
    MetaClassDescription::Delete(lineType, made);

    DCArray<LineInfo> lines;
    DCArray<LineInfo> twins;
    for (DCArray<LineInfo>* array : {&lines, &twins}) {
        LineInfo* info = array->AppendDefault();
        ASSERT_NE(info, nullptr);
        info->mAgentName = "A SPEAKER WITH A LONG NAME";
        info->mpStyleRef = &guide;
    }
    MetaEquivalence equal{true, &twins};
    ASSERT_EQ(
        Meta::PerformOperation(&lines, Type<DCArray<LineInfo>>(), nullptr, MetaOperation_Equivalence, &equal),
        MetaOpResult_Succeed);
    EXPECT_FALSE(equal.mbEqual);
    MetaEquivalence self{false, &lines};
    Meta::PerformOperation(&lines, Type<DCArray<LineInfo>>(), nullptr, MetaOperation_Equivalence, &self);
    EXPECT_TRUE(self.mbEqual);

    DCArray<ActingCommandSequence::Context> contexts;
    ActingCommandSequence::Context parsed;
    parsed.mParams[String("style")] = String("angry");
    parsed.mActor = "BOB";
    parsed.mFocus = ActingCommandContext::eFocus_Look;
    contexts.Push(parsed);
    ASSERT_TRUE(contexts.SetElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(contexts[0].mParams.size(), 0u);
    EXPECT_TRUE(contexts[0].mActor.empty());
    EXPECT_EQ(contexts[0].mFocus, ActingCommandContext::eFocus_Any);
}

} // namespace dialog_containers_test
} // namespace legacy_dialog_test
