// Effect preload packs: a hand-made pack read field by field and written back byte for byte,
// the writer's layout indices and empty pack, and the packs the reader refuses whole.
#include "Render/Effects/Preload/K4EffectPreload.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/LittleEndian.h"
#include "Render/EffectPreloadFuzzCheck.h"
#include "Resources/Streams/DataStreamCursor.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace k4_effect_preload_test {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, so 0x87E10AD4 lands as D4 0A E1 87 whatever the host's byte order.
// The tests therefore build the format themselves instead of relying on the writer they check.
void Put32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}
// The low half goes first, which keeps the whole 64-bit value little-endian: 0x1122334455667788
// starts with byte 88.
void Put64(Bytes& bytes, uint64_t value) {
    Put32(bytes, static_cast<uint32_t>(value));
    Put32(bytes, static_cast<uint32_t>(value >> 32));
}
// Overwrites four bytes in place and leaves the size alone, so later offsets stay valid. There is
// no bounds check: at + 3 must lie inside the buffer.
void Set32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The hand-made pack, laid out from the format: 3 entries, 1 layout, 1 group; 252 bytes.
//   0 header; 16 layout {index format 1, A 2, B 1, 0 vertices per instance, stride 24,
//   attributes {0, 3, 0, 0, 0, 0} and {6, 1, 7, 1, 0, 12}}; 84, 128, 172 entries; 216 group.
constexpr size_t kLayoutAt = 16;
// The header takes 16 bytes and the layout 17 words, so 16 + 68 = 84.
constexpr size_t kEntriesAt = 84;
// Three entries of 44 bytes follow the layout: 84 + 132 = 216.
constexpr size_t kGroupAt = 216;
// In an entry the layout index comes after the type and three feature words (16 bytes), the key
// (8) and the render state (12), hence 36. For the third entry that gives 84 + 88 + 36 = 208.
constexpr size_t kThirdEntryLayoutIndexAt = kEntriesAt + 2 * 44 + 36;

// The order of the Put calls is the file layout. Adding, removing or moving one shifts everything
// behind it, so the offset constants, the 252 byte check and the offsets in the refusal tables
// must change with it.
Bytes HandMadePack() {
    Bytes bytes;
    Put32(bytes, 0x87E10AD4u);
    Put32(bytes, 3);
    Put32(bytes, 1);
    Put32(bytes, 1);
    // Five fixed words, the last being the stride of the one vertex buffer, then six words for
    // each of the two attributes.
    for (uint32_t word : {1u, 2u, 1u, 0u, 24u, 0u, 3u, 0u, 0u, 0u, 0u, 6u, 1u, 7u, 1u, 0u, 12u}) {
        Put32(bytes, word);
    }
    // Entry 0: Mesh with SKINNING_ON, a key, a render state, layout 0, time 0.
    for (uint32_t word : {0u, 0x2u, 0u, 0u}) {
        // The first word is the effect type and the other three are the feature bits, 32 to a
        // word. 0x2 is therefore feature 1.
        Put32(bytes, word);
    }
    Put64(bytes, 0x1122334455667788ull);
    for (uint32_t word : {0x10u, 0x20u, 0x30u, 0u, 0u}) {
        // Three render state words, then the layout index and the time as raw float bits.
        Put32(bytes, word);
    }
    // Entry 1: FX_PostColor with ENV_LIGHTING (feature 57: word 1 bit 25), no layout, 1.5 s.
    for (uint32_t word : {35u, 0u, 1u << 25, 0u}) {
        Put32(bytes, word);
    }
    Put64(bytes, 0);
    for (uint32_t word : {0u, 0u, 0u, 0xFFFFFFFFu, 0x3FC00000u}) {
        // 0xFFFFFFFF reads back as index -1, and 0x3FC00000 is the bit pattern of 1.5f.
        Put32(bytes, word);
    }
    // Entry 2: Particle with VAR_DEBUG (feature 83: word 2 bit 19), layout index 5 (none), 2 s.
    for (uint32_t word : {1u, 0u, 0u, 1u << 19}) {
        Put32(bytes, word);
    }
    Put64(bytes, 42);
    for (uint32_t word : {0u, 0u, 0u, 5u, 0x40000000u}) {
        // Index 5 is out of range in a pack with one layout. The reader has to accept it, and the
        // write back has to turn it into -1.
        Put32(bytes, word);
    }
    // Group: name CRC, one reference.
    Put64(bytes, 0xAABBCCDD00112233ull);
    Put32(bytes, 1);
    for (uint32_t word : {0u, 0x2u, 0u, 0u}) {
        // A reference is an effect type, three feature words and a key: 24 bytes, with no render
        // state, layout or time.
        Put32(bytes, word);
    }
    Put64(bytes, 7);
    return bytes;
}

// Takes a non-const reference, so a temporary cannot be passed and the caller has to hold the
// bytes in a variable of its own.
Ptr<DataStream> StreamOf(Bytes& bytes) {
    return CreateBufferStream(Symbol("K4EffectPreloadTest"), bytes.data(), bytes.size());
}

// Reads from offset 0 whatever was done to the stream before. An empty stream skips the read, as
// there is nothing to fetch. EXPECT is used because the ASSERT macros return without a value and
// do not compile in a function that returns one.
Bytes Contents(const Ptr<DataStream>& stream) {
    Bytes bytes(static_cast<size_t>(stream->GetSize()));
    DataStreamCursor cursor(stream, 0);
    EXPECT_TRUE(bytes.empty() || cursor.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

TEST(K4EffectPreloadTest, AHandMadePackReadsAsLaidOutAndWritesBackTheSameBytes) {
    Bytes file = HandMadePack();
    ASSERT_EQ(file.size(), 252u);
    K4EffectPreloadLoadedPack pack;
    // ASSERT stops the test here on failure, since the checks below index into the vectors the
    // reader fills.
    ASSERT_TRUE(K4EffectPreload::ReadPack(StreamOf(file), pack));
    EXPECT_EQ(pack.mMagic, K4EffectPreload::kPackMagic);
    EXPECT_EQ(pack.mEntryCount, 3u);
    EXPECT_EQ(pack.mLayoutCount, 1u);
    EXPECT_EQ(pack.mGroupCount, 1u);

    ASSERT_EQ(pack.mLayouts.size(), 1u);
    const GFXPlatformVertexLayout& layout = pack.mLayouts[0].mLayout;
    EXPECT_EQ(pack.mLayouts[0].mIndexFormat, 1u);
    EXPECT_EQ(layout.mIndexFormat, 1);
    EXPECT_EQ(layout.mAttributeCount, 2u);
    EXPECT_EQ(layout.mVertexBufferCount, 1u);
    EXPECT_EQ(layout.mStrides[0], 24u);
    EXPECT_EQ(layout.mStrides[1], 0u);
    // The second attribute's six words are 6, 1, 7, 1, 0, 12. The fifth is not checked here, but
    // the byte comparison at the end of the test covers it.
    EXPECT_EQ(layout.mAttributes[1].mAttribute, 6);
    EXPECT_EQ(layout.mAttributes[1].mFormat, 1);
    EXPECT_EQ(layout.mAttributes[1].mCarried, 7);
    EXPECT_EQ(layout.mAttributes[1].mAttributeIndex, 1);
    EXPECT_EQ(layout.mAttributes[1].mBufferOffset, 12);
    EXPECT_EQ(layout.mAttributes[2].mAttribute, -1) << "unused attributes stay empty";
    EXPECT_EQ(layout.mAttributes[2].mFormat, 4);

    ASSERT_EQ(pack.mEntries.size(), 3u);
    const K4EffectPreloadLoadedPack::Entry& mesh = pack.mEntries[0];
    EXPECT_EQ(mesh.mEffectType, 0u);
    EXPECT_TRUE(mesh.mFeatures.IsSet(eEffectFeature_SKINNING_ON));
    EXPECT_EQ(mesh.mMaterialKey, 0x1122334455667788ull);
    EXPECT_EQ(mesh.mRenderState.mData[2], 0x30u);
    EXPECT_EQ(mesh.mLayoutIndex, 0);
    EXPECT_EQ(mesh.mpLayout, nullptr) << "the loader fills the pointer";
    EXPECT_EQ(pack.mEntries[1].mEffectType, 35u);
    EXPECT_TRUE(pack.mEntries[1].mFeatures.IsSet(eEffectFeature_ENV_LIGHTING));
    EXPECT_EQ(pack.mEntries[1].mLayoutIndex, -1);
    // Exact comparison is fine, because 1.5 and 2.0 have exact float representations.
    EXPECT_EQ(pack.mEntries[1].mTime, 1.5f);
    EXPECT_TRUE(pack.mEntries[2].mFeatures.IsSet(eEffectFeature_VAR_DEBUG));
    EXPECT_EQ(pack.mEntries[2].mLayoutIndex, 5) << "kept as read; not below the layout count means none";
    EXPECT_EQ(pack.mEntries[2].mTime, 2.0f);

    ASSERT_EQ(pack.mGroups.size(), 1u);
    const auto& group = *pack.mGroups.begin();
    EXPECT_EQ(group.first, Symbol(0xAABBCCDD00112233ull));
    ASSERT_EQ(group.second.size(), 1u);
    EXPECT_EQ(group.second[0].mEffectType, 0u);
    EXPECT_EQ(group.second[0].mMaterialKey, 7u);

    // Back out: the third entry's layout is not in the pack, so it is written as -1.
    std::vector<const GFXPlatformVertexLayout*> layouts = {&layout};
    // The writer takes its own entry type, so the loaded entries are converted into a new vector.
    // The writer finds each index from mpLayout, not from the index that was read.
    std::vector<K4EffectPreloadEntry> entries(pack.mEntries.begin(), pack.mEntries.end());
    // The reader left this pointer null. Without setting it, entry 0 would be written with index
    // -1 instead of 0 and the bytes would differ. It points into pack.mLayouts, which must stay
    // unchanged until the write is done.
    entries[0].mpLayout = &layout;
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("K4EffectPreloadTest"), nullptr);
    ASSERT_TRUE(K4EffectPreload::WritePack(memory, entries, layouts, pack.mGroups));
    Bytes expected = file;
    // Entry 1 already holds -1 in the file, so this is the one word where the output differs from
    // the input.
    Set32(expected, kThirdEntryLayoutIndexAt, 0xFFFFFFFFu);
    EXPECT_EQ(Contents(memory), expected);
}

TEST(K4EffectPreloadTest, WriterNamesLayoutsByPositionAndWritesEachOnce) {
    // Nothing recorded: the magic and three zeros.
    Ptr<DataStream> empty = CreateMemoryStream(Symbol("K4EffectPreloadTest empty"), nullptr);
    ASSERT_TRUE(K4EffectPreload::WritePack(empty, {}, {}, {}));
    EXPECT_EQ(Contents(empty), (Bytes{0xD4, 0x0A, 0xE1, 0x87, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    GFXPlatformVertexLayout shared;
    shared.mVertexBufferCount = 2;
    shared.mStrides[0] = 12;
    shared.mStrides[1] = 8;
    // Never added to the layout list below, so an entry pointing at it must get -1, just as one
    // with a null pointer does.
    GFXPlatformVertexLayout unlisted;
    std::vector<K4EffectPreloadEntry> entries(4);
    entries[0].mpLayout = &shared;
    entries[1].mpLayout = &shared;
    entries[2].mpLayout = nullptr;
    entries[3].mpLayout = &unlisted;
    const std::vector<const GFXPlatformVertexLayout*> layouts = {&shared};
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("K4EffectPreloadTest shared"), nullptr);
    ASSERT_TRUE(K4EffectPreload::WritePack(memory, entries, layouts, {}));
    const Bytes bytes = Contents(memory);
    // 16 header + (16 + 2 strides) layout + 4 entries.
    ASSERT_EQ(bytes.size(), 16u + 24u + 4u * 44u);
    const int32_t expectedIndex[] = {0, 0, -1, -1};
    for (size_t i = 0; i < 4; ++i) {
        // Entries start at 40, after the 16 byte header and the 24 byte layout. For i = 2 the
        // index sits at 40 + 88 + 36 = 164.
        EXPECT_EQ(static_cast<int32_t>(LoadLittleEndian32(bytes.data() + 40 + i * 44 + 36)), expectedIndex[i])
            << i;
        // A fresh entry: no effect type (226), the default render state.
        EXPECT_EQ(LoadLittleEndian32(bytes.data() + 40 + i * 44), 226u);
    }
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    // The render state follows the type, features and key, 24 bytes into the entry.
    EXPECT_EQ(LoadLittleEndian32(bytes.data() + 40 + 24), defaults.mData[0]);
    K4EffectPreloadLoadedPack pack;
    ASSERT_TRUE(K4EffectPreload::ReadPack(memory, pack));
    EXPECT_EQ(pack.mLayouts[0].mLayout.mStrides[1], 8u);
    // A rewrite of a longer list covers the shorter one from offset 0.
    entries.resize(1);
    // The same stream still holds the 216 byte pack, and the new one needs 16 + 24 + 44 = 84
    // bytes. If the writer appended, the read below would find four entries again. The reused
    // record also shows that a successful read replaces the old entries.
    ASSERT_TRUE(K4EffectPreload::WritePack(memory, entries, layouts, {}));
    ASSERT_TRUE(K4EffectPreload::ReadPack(memory, pack));
    EXPECT_EQ(pack.mEntries.size(), 1u);
}

// A refused pack leaves the caller's record as it was, whatever its header says.
TEST(K4EffectPreloadTest, ReaderRefusesBadPacksWhole) {
    // One word of the hand-made pack to overwrite: its byte offset and the new value. The name is
    // used only in failure messages.
    struct Case {
        const char* mpName;
        size_t mAt;
        uint32_t mValue;
    };
    // Each case breaks one count and leaves the other bytes alone. With 4 entries the last would
    // end at 84 + 176 = 260, past the 252 bytes. The huge values guard the size arithmetic:
    // 0x80000000 references of 24 bytes come to 0 when multiplied in 32 bits, so a wrapped size
    // would seem to fit.
    const Case cases[] = {
        {"33 attributes", kLayoutAt + 4, 33},
        {"33 vertex buffers", kLayoutAt + 8, 33},
        {"all attributes", kLayoutAt + 4, 0xFFFFFFFFu},
        {"one entry more than the bytes hold", 4, 4},
        {"entries past any size", 4, 0xFFFFFFFFu},
        {"layouts past any size", 8, 0xFFFFFFFFu},
        {"a second layout", 8, 2},
        {"a second group", 12, 2},
        {"groups past any size", 12, 0xFFFFFFFFu},
        {"two references in the group", kGroupAt + 8, 2},
        {"references past any size", kGroupAt + 8, 0x80000000u},
    };
    // The record is marked with magic 99 and one entry before the read. A reader that stored
    // header fields or resized vectors before it had accepted the whole pack would disturb these
    // marks. The bytes come by value so that callers can pass temporaries while StreamOf still
    // gets a variable.
    auto expectRefused = [](Bytes file, const std::string& what) {
        K4EffectPreloadLoadedPack pack;
        pack.mMagic = 99;
        pack.mEntries.resize(1);
        EXPECT_FALSE(K4EffectPreload::ReadPack(StreamOf(file), pack)) << what;
        EXPECT_EQ(pack.mMagic, 99u) << what;
        EXPECT_EQ(pack.mEntries.size(), 1u) << what;
        EXPECT_TRUE(pack.mGroups.empty()) << what;
    };
    for (const Case& c : cases) {
        Bytes file = HandMadePack();
        Set32(file, c.mAt, c.mValue);
        expectRefused(file, c.mpName);
    }
    // Flips each bit of the magic in turn, so a comparison that ignored part of the word would be
    // noticed.
    for (uint32_t bit = 0; bit < 32; ++bit) {
        Bytes file = HandMadePack();
        Set32(file, 0, 0x87E10AD4u ^ (1u << bit));
        expectRefused(file, "magic bit " + std::to_string(bit));
    }
    const Bytes whole = HandMadePack();
    // Tries every proper prefix, from 0 to 251 bytes, so a cut falls in the header and at each
    // position within the layout, the entries and the group.
    for (size_t length = 0; length < whole.size(); ++length) {
        expectRefused(Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)),
                      "cut at " + std::to_string(length));
    }
    // Bytes after the last group are not part of the pack.
    Bytes longer = whole;
    longer.push_back(0xEE);
    K4EffectPreloadLoadedPack pack;
    EXPECT_TRUE(K4EffectPreload::ReadPack(StreamOf(longer), pack));
    EXPECT_EQ(pack.mEntries.size(), 3u);
    // A null stream is refused with false; the reader must test for it before use.
    EXPECT_FALSE(K4EffectPreload::ReadPack(Ptr<DataStream>(), pack));
}

// Each refusal records its reason for the pack being loaded, which the loader names it with.
TEST(K4EffectPreloadTest, ARefusedPackSaysWhy) {
    const Bytes whole = HandMadePack();
    // Takes the expected numbers from the unpatched pack. That works because each case changes one
    // word and quotes the others: at(4) gives "3" and at(12) gives "1".
    auto at = [&whole](size_t offset) { return std::to_string(LoadLittleEndian32(whole.data() + offset)); };
    struct Case {
        size_t mAt;
        uint32_t mValue;
        std::string mReason;
    };
    // 0x87E10AD5 is the magic with its lowest bit flipped. The texts are compared whole, so
    // rewording a message in the reader means changing it here too.
    const Case cases[] = {
        {0, 0x87E10AD5u, "the file begins with 0x87e10ad5, not the mark of a preload pack"},
        {8, 0xFFFFFFFFu,
         "4294967295 layouts, " + at(4) + " entries and " + at(12) + " groups, more than the file holds"},
        {kLayoutAt + 4, 33,
         "layout 0 has 33 attributes and " + at(kLayoutAt + 8) +
             " vertex buffers, more than a layout may have"},
        {kGroupAt + 8, 0x80000000u, "group 0 names 2147483648 entries, more than the file holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mReason);
        Bytes file = whole;
        Set32(file, c.mAt, c.mValue);
        K4EffectPreloadLoadedPack pack;
        // Must exist before ReadPack runs, so that it can receive the reason. Being inside the
        // loop, each case starts with a scope of its own.
        LoadRefusalScope refusal;
        EXPECT_FALSE(K4EffectPreload::ReadPack(StreamOf(file), pack));
        EXPECT_EQ(std::string(refusal.GetReason()), c.mReason);
    }
}

TEST(K4EffectPreloadTest, FuzzCorpusReplays) {
    Bytes file = HandMadePack();
    // The valid pack goes through the check first, so a null result is known to be reachable
    // before the corpus and its mutations are replayed.
    EXPECT_EQ(EffectPreloadFuzzCheck(file.data(), file.size()), nullptr);
    test::ReplayFuzzCorpus("EffectPreload", EffectPreloadFuzzCheck);
    test::ReplayMutatedFuzzCorpus("EffectPreload", 118, 2000, EffectPreloadFuzzCheck);
}

} // namespace k4_effect_preload_test
