// The descriptions of the sound-event names: the base lists its two Symbols, every kind lists
// only its base part; all of them answer equivalence by the GUID alone; the stream holds the
// two Symbols and never the kind; assignment keeps the kind a value was built with.
#include "Meta/Reflection/SoundEventName.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sound_event_name_description_test {

using namespace MetaSerializeTestSupport;
using TypeDescriptionTestSupport::ReadBytes;
using TypeDescriptionTestSupport::WrittenBytes;

class SoundEventNameDescriptionTest : public ::testing::Test {
protected:
    // Descriptions are built afresh in each test, so none depends on which kinds an earlier test
    // registered.
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

std::vector<int32_t> OperationIds(const MetaClassDescription* description) {
    std::vector<int32_t> ids;
    for (const MetaOperationDescription* record = description->mpOperations.load(); record != nullptr;
         record = record->mpNext) {
        ids.push_back(record->mId);
    }
    // The chain is walked from its head and then turned round, so the ids come out in the opposite
    // order to the links. With a single operation this changes nothing, but an expected list with
    // several has to follow it.
    std::reverse(ids.begin(), ids.end());
    return ids;
}

struct MemberRow {
    // Names are held as strings so that rows compare by text and not by the address of a name.
    std::string mName;
    std::string mType;
    uint32_t mFlags;
    bool operator==(const MemberRow&) const = default;
};

// Rows keep the order of the member chain, so an expected list fixes the order of the members as
// well as their content.
std::vector<MemberRow> Members(const MetaClassDescription* description) {
    std::vector<MemberRow> rows;
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        rows.push_back({member->mpName, member->mpMemberType->mpTypeName, member->mFlags});
    }
    return rows;
}

template <typename T>
void ExpectKindShape(const char* name) {
    MetaClassDescription* description = GetMetaClassDescription<T>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(name)), description) << name;
    // Two 8-byte Symbols and a 4-byte kind make 20 bytes, which alignment rounds up to 24. The
    // kinds add no storage to the base.
    EXPECT_EQ(description->mClassSize, 24u) << name;
    // The registered flag is masked out because it reflects the state of the registry and not the
    // type; no other flag may be set.
    EXPECT_EQ(description->GetFlags() & ~static_cast<uint32_t>(MetaFlag_Registered), 0u) << name;
    EXPECT_EQ(Members(description),
              (std::vector<MemberRow>{{"Baseclass_SoundEventNameBase", "SoundEventNameBase", 0x10}}))
        << name;
    EXPECT_EQ(OperationIds(description), std::vector<int32_t>{MetaOperation_Equivalence}) << name;
}

TEST_F(SoundEventNameDescriptionTest, Layouts) {
    MetaClassDescription* base = GetMetaClassDescription<SoundEventNameBase>();
    EXPECT_EQ(base->mClassSize, 24u);
    // The kind is part of each value but is not listed as a member. That is why neither the stream
    // nor a comparison made from the members would see it.
    EXPECT_EQ(Members(base),
              (std::vector<MemberRow>{{"mEventGuid", "Symbol", 0}, {"mEventDisplayName", "Symbol", 0}}));
    EXPECT_EQ(OperationIds(base), std::vector<int32_t>{MetaOperation_Equivalence});
    ExpectKindShape<SoundEventName<0>>("SoundEventName<0>");
    ExpectKindShape<SoundEventName<1>>("SoundEventName<1>");
    ExpectKindShape<SoundEventName<2>>("SoundEventName<2>");
}

// Equivalence through each description: only the GUID decides.
template <typename T>
bool Equivalent(const SoundEventNameBase& left, const SoundEventNameBase& right) {
    T a;
    T b;
    // Assigning through the base part copies the two Symbols and leaves each object with the kind
    // of T, whatever kind the inputs had.
    static_cast<SoundEventNameBase&>(a) = left;
    static_cast<SoundEventNameBase&>(b) = right;
    MetaEquivalence record;
    // The answer starts as the reverse of its default. Since the cases below expect both outcomes,
    // a function that returned success without writing an answer would fail some of them.
    record.mbEqual = !record.mbEqual;
    record.mpOther = &b;
    EXPECT_EQ(TypeDescriptionTestSupport::Perform(GetMetaClassDescription<T>(), MetaOperation_Equivalence, &a,
                                                  &record),
              MetaOpResult_Succeed);
    return record.mbEqual;
}

TEST_F(SoundEventNameDescriptionTest, EquivalenceComparesTheGuidOnly) {
    auto named = [](const char* guid, const char* display, int32_t kind) {
        SoundEventNameBase name(Symbol(guid), kind);
        name.mEventDisplayName = Symbol(display);
        return name;
    };
    struct Case {
        SoundEventNameBase mLeft;
        SoundEventNameBase mRight;
        bool mEqual;
    };
    // The second row changes the display name alone and stays equal, while the third changes the
    // GUID alone and does not. Two default values count as equal, since their GUIDs match.
    const Case cases[] = {
        {named("{guid-a}", "event:/a", 0), named("{guid-a}", "event:/a", 0), true},
        {named("{guid-a}", "event:/a", 0), named("{guid-a}", "event:/renamed", 0), true},
        {named("{guid-a}", "event:/a", 0), named("{guid-b}", "event:/a", 0), false},
        {SoundEventNameBase(), SoundEventNameBase(), true},
        {SoundEventNameBase(), named("{guid-a}", "", 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        EXPECT_EQ(Equivalent<SoundEventNameBase>(c.mLeft, c.mRight), c.mEqual);
        EXPECT_EQ(Equivalent<SoundEventName<0>>(c.mLeft, c.mRight), c.mEqual);
        EXPECT_EQ(Equivalent<SoundEventName<1>>(c.mLeft, c.mRight), c.mEqual);
        EXPECT_EQ(Equivalent<SoundEventName<2>>(c.mLeft, c.mRight), c.mEqual);
    }

    // Values of different kinds with one GUID are equivalent: the kind is not compared.
    SoundEventName<0> ordinary(Symbol("{guid-a}"));
    SoundEventName<2> voice(Symbol("{guid-a}"));
    // The answer starts as false, so the true expected below has to have been written by the
    // operation.
    MetaEquivalence record{false, &voice};
    TypeDescriptionTestSupport::Perform(GetMetaClassDescription<SoundEventNameBase>(),
                                        MetaOperation_Equivalence, &ordinary, &record);
    EXPECT_TRUE(record.mbEqual);
}

TEST_F(SoundEventNameDescriptionTest, ResolveFallbackShowsTheGuidWhenThereIsNoDisplayName) {
    struct Case {
        const char* mGuid;
        const char* mDisplay;
        const char* mExpected;
    };
    const Case cases[] = {
        {"{guid-a}", "", "{guid-a}"},         // no display name
        {"{guid-a}", "{guid-a}", "{guid-a}"}, // the GUID itself
        {"{guid-a}", "event:/a", "event:/a"}, // a name of its own stays
        {"", "", ""},                         // no GUID: nothing
        {"", "event:/a", "event:/a"},
    };
    for (const Case& c : cases) {
        SoundEventName<1> name(Symbol(c.mGuid));
        // An empty text leaves the default display name in place, so those rows test a name that
        // was not set at all.
        if (*c.mDisplay != '\0') {
            name.mEventDisplayName = Symbol(c.mDisplay);
        }
        name.ResolveFallback();
        // An empty expectation stands for the default Symbol. For the GUID {guid-a} with no
        // display name, the fallback has to copy the GUID into the display name.
        EXPECT_EQ(name.mEventDisplayName, *c.mExpected != '\0' ? Symbol(c.mExpected) : Symbol())
            << c.mGuid << " / " << c.mDisplay;
        EXPECT_EQ(name.GetKind(), 1);
    }
}

TEST_F(SoundEventNameDescriptionTest, DisplayNameEquivalenceComparesTheNamesWords) {
    const Symbol a("event:/a");
    const Symbol b("event:/b");
    const Symbol empty;
    struct Case {
        const Symbol* mpLeft;
        const Symbol* mpRight;
        bool mEqual;
    };
    // The last row has no right-hand side. The operation still reports success and puts the
    // mismatch in the answer, so a caller has to read the record and not just the return value.
    const Case cases[] = {{&a, &a, true}, {&a, &b, false}, {&empty, &empty, true}, {&a, nullptr, false}};
    for (const Case& c : cases) {
        // Starting from the opposite of the expected answer makes each row fail unless the
        // operation writes its result.
        MetaEquivalence record{!c.mEqual, c.mpRight};
        // The const_cast is there because operations take an untyped, non-const object pointer.
        EXPECT_EQ(SoundEventNameBase::MetaOp_DisplayNameEquivalence(const_cast<Symbol*>(c.mpLeft), nullptr,
                                                                    nullptr, &record),
                  MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, c.mEqual) << (&c - cases);
    }
}

TEST_F(SoundEventNameDescriptionTest, AssignmentKeepsTheKindCopyTakesIt) {
    SoundEventName<1> source(Symbol("{guid-a}"));
    source.mEventDisplayName = Symbol("snapshot:/a");
    SoundEventName<2> target;
    // The cast selects the assignment of the base, which accepts a source of another kind: the
    // source has kind 1, and the target takes its Symbols but stays 2.
    static_cast<SoundEventNameBase&>(target) = source;
    EXPECT_EQ(target.mEventGuid, Symbol("{guid-a}"));
    EXPECT_EQ(target.mEventDisplayName, Symbol("snapshot:/a"));
    EXPECT_EQ(target.GetKind(), 2);

    // A new base value has no kind of its own yet, so copy construction takes over the 1 of the
    // source.
    const SoundEventNameBase copy(static_cast<const SoundEventNameBase&>(source));
    EXPECT_EQ(copy.GetKind(), 1);
    EXPECT_EQ(copy.mEventDisplayName, Symbol("snapshot:/a"));
}

// The stream form: the two Symbols in member order, the base part of a kind in a block; the
// kind comes from the type read into, never from the bytes.
TEST_F(SoundEventNameDescriptionTest, StreamBytes) {
    // The expected bytes are two 64-bit checksums, 16 bytes in all, with the GUID first. The texts
    // themselves are not in the stream.
    ByteVector names;
    PutU64(names, Symbol("{guid-a}").GetCRC());
    PutU64(names, Symbol("event:/a").GetCRC());

    // The kind is 1 here and 2 in the value below, yet both are expected to write the same 16
    // bytes of names; the block around them is the one difference.
    SoundEventNameBase base(Symbol("{guid-a}"), 1);
    base.mEventDisplayName = Symbol("event:/a");
    MetaClassDescription* baseDescription = GetMetaClassDescription<SoundEventNameBase>();
    EXPECT_EQ(WrittenBytes(&base, baseDescription), names);

    SoundEventName<2> voice(Symbol("{guid-a}"));
    voice.mEventDisplayName = Symbol("event:/a");
    ByteVector blocked;
    // A kind's single member is its base part, and that part is written as a block, so the reader
    // of a kind expects the wrapping that a plain base value does not have.
    PutBlock(blocked, names);
    MetaClassDescription* voiceDescription = GetMetaClassDescription<SoundEventName<2>>();
    EXPECT_EQ(WrittenBytes(&voice, voiceDescription), blocked);

    SoundEventName<2> back;
    ASSERT_EQ(ReadBytes(blocked, &back, voiceDescription), MetaOpResult_Succeed);
    EXPECT_EQ(back.mEventGuid, Symbol("{guid-a}"));
    EXPECT_EQ(back.mEventDisplayName, Symbol("event:/a"));
    // Nothing in the bytes says 2; the value had it from its construction, and reading must leave
    // it alone.
    EXPECT_EQ(back.GetKind(), 2);
}

} // namespace sound_event_name_description_test
