/*
 * Builds one pack of bytes by hand and uses it as the reference for the parser, the writer and the
 * stream functions. HandMadePack fixes the format: a 16-byte header, then layouts, entries and
 * groups, all little-endian. One test checks each part against the parsed record and rewrites it
 * to the same bytes; another starts from entries and goes through BuildPack and back. RefusedPacks
 * patches or cuts the same bytes at fixed offsets, so any change to HandMadePack shifts the
 * offsets used there. The last tests go through a memory stream and replay the fuzz corpus.
 */
#include "Render/Effects/K4EffectPreloadPack.h"

#include "Render/EffectPreloadPackFuzzCheck.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstring>

namespace effect_preload_pack_test {

using Bytes = std::vector<uint8_t>;

// Shifting gives the low byte first whatever the host's byte order: 0x87E10AD4 becomes D4 0A E1
// 87.
void U32(Bytes& out, uint32_t value) {
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<uint8_t>(value >> (8 * k)));
    }
}
// The low half goes first, so that together with U32 the eight bytes are little-endian as a whole.
void U64(Bytes& out, uint64_t value) {
    U32(out, static_cast<uint32_t>(value));
    U32(out, static_cast<uint32_t>(value >> 32));
}
// The bit pattern is copied, not the value: 0.5f must be stored as 0x3F000000, where a cast to an
// integer would store 0.
void F32(Bytes& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    U32(out, bits);
}

// Two entries (one with the pack's one layout, one without) and one group, laid out by hand.
Bytes HandMadePack() {
    Bytes b;
    // The header words sit at offsets 0, 4, 8 and 12: the magic, 2 entries, 1 layout, 1 group.
    for (uint32_t word : {0x87E10AD4u, 2u, 1u, 1u}) {
        U32(b, word);
    }
    // Layout: index format 1, one attribute, one buffer, vertex count per instance 0, stride 24,
    // attribute {position, format 2, 0, index 0, buffer 0, offset 0}.
    for (uint32_t word : {1u, 1u, 1u, 0u, 24u, 0u, 2u, 0u, 0u, 0u, 0u}) {
        U32(b, word);
    }
    // The first entry starts at offset 60 (16 + 44): its effect type 0, then three feature words.
    // Each entry takes 44 bytes: four words, an 8-byte key, four words and a float.
    for (uint32_t word : {0u, 0x1u, 0u, 0x100000u}) {
        U32(b, word);
    }
    U64(b, 0x1122334455667788ull);
    // Three render state words, then the index of the entry's layout in the pack.
    for (uint32_t word : {1u, 2u, 3u, 0u}) {
        U32(b, word);
    }
    F32(b, 0.5f);
    for (uint32_t word : {13u, 0u, 0u, 0u}) {
        U32(b, word);
    }
    U64(b, 0);
    // The last word is read as a signed index, so 0xFFFFFFFF comes back as -1, an entry without a
    // layout.
    for (uint32_t word : {0u, 0u, 0u, 0xFFFFFFFFu}) {
        U32(b, word);
    }
    F32(b, 1.25f);
    // The group starts at offset 148: an 8-byte name, a 4-byte member count, then 24 bytes for its
    // one member, which ends in its material key.
    U64(b, 0xABCDEF);
    U32(b, 1);
    for (uint32_t word : {0u, 1u, 0u, 0u}) {
        U32(b, word);
    }
    U64(b, 7);
    return b;
}

TEST(K4EffectPreloadPackTest, HandMadePackReadsAsLaidOut) {
    const Bytes bytes = HandMadePack();
    // 184 bytes: header, layout, two entries, group. A failure here means the hand-made bytes are
    // off, not the parser.
    ASSERT_EQ(bytes.size(), 16u + 44u + 2u * 44u + 36u);
    K4EffectPreloadPack pack;
    ASSERT_TRUE(K4EffectPreload::ParsePack(bytes.data(), bytes.size(), pack));
    ASSERT_EQ(pack.mLayouts.size(), 1u);
    const GFXPlatformVertexLayout& layout = pack.mLayouts[0].mLayout;
    EXPECT_EQ(pack.mLayouts[0].mIndexFormat, 1u);
    EXPECT_EQ(layout.mIndexFormat, 1);
    EXPECT_EQ(layout.mAttributeCount, 1u);
    EXPECT_EQ(layout.mStrides[0], 24u);
    EXPECT_EQ(layout.mAttributes[0].mFormat, 2);
    EXPECT_EQ(layout.mAttributes[1].mAttribute, -1); // the unused tail keeps the empty layout
    ASSERT_EQ(pack.mEntries.size(), 2u);
    EXPECT_EQ(pack.mEntries[0].mMaterialKey, 0x1122334455667788ull);
    EXPECT_TRUE(pack.mEntries[0].mFeatures.IsSet(0));
    EXPECT_TRUE(pack.mEntries[0].mFeatures.IsSet(84)); // bit 20 of the third word
    EXPECT_EQ(pack.mEntries[0].mRenderState.mData[2], 3u);
    EXPECT_EQ(pack.mEntries[0].mLayoutIndex, 0);
    EXPECT_EQ(pack.mEntries[0].mTime, 0.5f);
    EXPECT_EQ(pack.mEntries[1].mEffectType, 13u);
    EXPECT_EQ(pack.mEntries[1].mLayoutIndex, -1);
    EXPECT_EQ(pack.mEntries[1].mTime, 1.25f);
    ASSERT_EQ(pack.mGroups.size(), 1u);
    const auto group = pack.mGroups.find(Symbol(uint64_t{0xABCDEF}));
    ASSERT_NE(group, pack.mGroups.end());
    ASSERT_EQ(group->second.size(), 1u);
    EXPECT_EQ(group->second[0].mMaterialKey, 7u);

    // Written again from what was read, the pack is the same bytes.
    EXPECT_EQ(effect_preload_pack_fuzz::Rewrite(pack), bytes);
}

TEST(K4EffectPreloadPackTest, WriterNumbersSharedLayoutsOnce) {
    // Nothing recorded: the magic and three zeros.
    EXPECT_EQ(K4EffectPreload::BuildPack(nullptr, 0, nullptr, 0, nullptr),
              (Bytes{0xD4, 0x0A, 0xE1, 0x87, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    GFXPlatformVertexLayout shared;
    shared.mVertexBufferCount = 2;
    shared.mStrides[1] = 12;
    GFXPlatformVertexLayout unlisted;
    const GFXPlatformVertexLayout* layouts[] = {&shared};
    K4EffectPreloadEntry entries[3];
    entries[0].mpVertexLayout = &shared;
    entries[1].mpVertexLayout = &shared;
    entries[1].mTime = 2.0f;
    entries[2].mpVertexLayout = &unlisted; // not among the layouts: written without one
    const Bytes bytes = K4EffectPreload::BuildPack(entries, 3, layouts, 1, nullptr);
    // Header 16, one layout of four words and two strides (16 + 8), three entries of 44: 172
    // bytes. A second copy of the shared layout would add 24.
    ASSERT_EQ(bytes.size(), 16u + 16u + 8u + 3u * 44u);
    K4EffectPreloadPack pack;
    ASSERT_TRUE(K4EffectPreload::ParsePack(bytes.data(), bytes.size(), pack));
    ASSERT_EQ(pack.mLayouts.size(), 1u);
    EXPECT_EQ(pack.mLayouts[0].mLayout.mStrides[1], 12u);
    EXPECT_EQ(pack.mEntries[0].mLayoutIndex, 0);
    EXPECT_EQ(pack.mEntries[1].mLayoutIndex, 0);
    EXPECT_EQ(pack.mEntries[2].mLayoutIndex, -1);
    EXPECT_EQ(pack.mEntries[1].mTime, 2.0f);
    // No entry was given a type, so this is the default one; the round trip keeps it.
    EXPECT_EQ(pack.mEntries[2].mEffectType, static_cast<uint32_t>(kEffectTypeCount));
    EXPECT_EQ(pack.mGroupCount, 0u);
}

// Refused packs leave the record as it was.
TEST(K4EffectPreloadPackTest, RefusedPacks) {
    const Bytes good = HandMadePack();
    struct Case {
        const char* mWhat;
        Bytes mBytes;
    };
    std::vector<Case> cases;
    // Tries bits 0, 7, 14, 21 and 28, which touch each of the four magic bytes at least once.
    for (int bit = 0; bit < 32; bit += 7) {
        Bytes flipped = good;
        flipped[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
        cases.push_back({"magic with a bit flipped", flipped});
    }
    cases.push_back({"header cut", Bytes(good.begin(), good.begin() + 12)});
    cases.push_back({"group cut", Bytes(good.begin(), good.end() - 1)});
    // The cut falls at byte 110: the first entry ends at 104 and is whole, the second has 6 of its
    // 44 bytes.
    cases.push_back({"entry cut", Bytes(good.begin(), good.begin() + 16 + 44 + 50)});
    Bytes manyEntries = good;
    manyEntries[4] = 0xFF; // 255 entries in 168 bytes
    cases.push_back({"entry count past the bytes", manyEntries});
    Bytes manyGroups = good;
    // 16 groups with 36 bytes left after the entries; even groups without members would need 12
    // bytes each, 192 in all.
    manyGroups[12] = 0x10;
    cases.push_back({"group count past the bytes", manyGroups});
    Bytes manyMembers = good;
    manyMembers[good.size() - 28] = 2; // the group's count: 2 members, bytes for 1
    cases.push_back({"member count past the bytes", manyMembers});
    Bytes attributes = good;
    // The layout starts at offset 16 with its index format, so its attribute count is at 20 and
    // its buffer count at 24.
    attributes[20] = 33;
    cases.push_back({"33 attributes", attributes});
    Bytes buffers = good;
    buffers[24] = 33;
    cases.push_back({"33 vertex buffers", buffers});
    for (const Case& c : cases) {
        K4EffectPreloadPack pack;
        // A marker no pack here contains: it shows that a refusal leaves even the header counts
        // alone, not just the lists.
        pack.mLayoutCount = 99;
        EXPECT_FALSE(K4EffectPreload::ParsePack(c.mBytes.data(), c.mBytes.size(), pack)) << c.mWhat;
        EXPECT_EQ(pack.mLayoutCount, 99u) << c.mWhat;
        EXPECT_TRUE(pack.mEntries.empty() && pack.mLayouts.empty() && pack.mGroups.empty()) << c.mWhat;
    }
}

TEST(K4EffectPreloadPackTest, StreamRoundTrip) {
    const Bytes bytes = HandMadePack();
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 64, nullptr));
    K4EffectPreloadPack pack;
    ASSERT_TRUE(K4EffectPreload::ParsePack(bytes.data(), bytes.size(), pack));
    std::vector<const GFXPlatformVertexLayout*> layouts = {&pack.mLayouts[0].mLayout};
    std::vector<K4EffectPreloadEntry> entries(pack.mEntries.begin(), pack.mEntries.end());
    // A parsed entry names its layout by index, while the writer looks it up through this pointer,
    // so the link is made again by hand. The second entry has index -1 and needs none.
    entries[0].mpVertexLayout = layouts[0];
    ASSERT_TRUE(K4EffectPreload::WritePack(*stream, entries.data(), entries.size(), layouts.data(),
                                           layouts.size(), &pack.mGroups));
    EXPECT_EQ(stream->GetSize(), bytes.size());
    K4EffectPreloadPack back;
    // Nothing is rewound between the two calls, so the write and read functions must see to the
    // stream position themselves.
    ASSERT_TRUE(K4EffectPreload::ReadPack(*stream, back));
    EXPECT_TRUE(effect_preload_pack_fuzz::SamePack(pack, back));

    Ptr<DataStream> empty(new DataStreamMemory(ResourceAddress(), 64, nullptr));
    // The failed read goes into a record that is already filled, which must keep its two entries.
    EXPECT_FALSE(K4EffectPreload::ReadPack(*empty, back));
    EXPECT_EQ(back.mEntries.size(), 2u);
}

// Both replays use the same check function, so stored and mutated inputs are held to the same
// rules.
TEST(K4EffectPreloadPackTest, CorpusReplays) {
    test::ReplayFuzzCorpus("EffectPreloadPack", EffectPreloadPackFuzzCheck);
    test::ReplayMutatedFuzzCorpus("EffectPreloadPack", 2418, 3000, EffectPreloadPackFuzzCheck);
}

} // namespace effect_preload_pack_test
