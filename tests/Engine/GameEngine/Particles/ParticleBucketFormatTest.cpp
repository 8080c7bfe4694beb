// The sixteen bucket formats: vertex declarations, sizes and attribute offsets against the
// layout table, distinct layout keys, the format a key picks (also through a lit material),
// the default entries of the four groups, and the entry arrays' reflected descriptions and
// element operations (references counted on copy, assignment and reset; byte equivalence).
#include "GameEngine/Particles/Buckets/ParticleBucketFormat.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialPropertyKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace particle_bucket_format_test {

using Attribute = K4GFXVertexState::AttributeDesc;
namespace F = ParticleBucketFormat;

// Compares the same three words that go into the layout key, so two attributes that match here
// also add the same to the hash.
bool SameAttribute(const Attribute& a, const Attribute& b) {
    return a.mFormat == b.mFormat && a.mAttribute == b.mAttribute && a.mAttributeIndex == b.mAttributeIndex;
}

// Builds all sixteen declarations and compares them with a table written out by hand, so that an
// error in the builder cannot repeat itself in the expectation. Formats 0 and 15, the smallest and
// the largest, are then checked word by word.
TEST(ParticleBucketFormatTest, DeclarationsFollowTheLayoutTable) {
    // Per format: bytes per vertex, then the offsets of NORMAL0, NORMAL1, TEXCOORD1, TEXCOORD2
    // and TEXCOORD0 (-1 absent).
    struct Row {
        int32_t mSize;
        int32_t mOffsets[5];
    };
    // Each format bit adds one attribute after byte 52: bit 1 NORMAL0 and bit 2 NORMAL1 with 16
    // bytes each, bit 4 TEXCOORD1 and bit 8 TEXCOORD2 with 4 each. TEXCOORD0 closes the vertex
    // with 8 bytes. Format 13 (8 + 4 + 1) is thus 52 + 16 + 4 + 4 + 8 = 84 bytes, with TEXCOORD0
    // at 76.
    const Row rows[16] = {
        {60, {-1, -1, -1, -1, 52}},  {76, {52, -1, -1, -1, 68}}, {76, {-1, 52, -1, -1, 68}},
        {92, {52, 68, -1, -1, 84}},  {64, {-1, -1, 52, -1, 56}}, {80, {52, -1, 68, -1, 72}},
        {80, {-1, 52, 68, -1, 72}},  {96, {52, 68, 84, -1, 88}}, {64, {-1, -1, -1, 52, 56}},
        {80, {52, -1, -1, 68, 72}},  {80, {-1, 52, -1, 68, 72}}, {96, {52, 68, -1, 84, 88}},
        {68, {-1, -1, 52, 56, 60}},  {84, {52, -1, 68, 72, 76}}, {84, {-1, 52, 68, 72, 76}},
        {100, {52, 68, 84, 88, 92}},
    };
    // Pairs of attribute and index, in the same order as the offset columns of the table. The two
    // must be changed together.
    const int32_t semantics[5][2] = {{1, 0}, {1, 1}, {6, 1}, {6, 2}, {6, 0}};
    std::set<uint32_t> keys;
    for (int32_t n = 0; n < 16; ++n) {
        Attribute declaration[F::kMaxVertexAttributes];
        const int32_t count = F::BuildVertexDeclaration(n, declaration);
        // Five attributes are in every format, and each set bit brings one more: format 7 has 5 +
        // 3 = 8.
        EXPECT_EQ(count, 5 + __builtin_popcount(static_cast<unsigned>(n))) << n;
        EXPECT_EQ(F::GetVertexSize(n), rows[n].mSize) << n;
        // The four base attributes lead every format.
        const int32_t base[4][2] = {{0, 0}, {2, 0}, {5, 1}, {5, 0}};
        // These start at 0, 16, 32 and 48. The last one takes only 4 bytes, which is why the
        // optional attributes begin at 52.
        for (int32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(F::GetAttributeOffset(declaration, count, base[b][0], base[b][1]), 16 * b) << n;
        }
        for (int32_t a = 0; a < 5; ++a) {
            EXPECT_EQ(F::GetAttributeOffset(declaration, count, semantics[a][0], semantics[a][1]),
                      rows[n].mOffsets[a])
                << "format " << n << " attribute " << a;
        }
        // The set drops duplicates, so two formats with the same key would leave fewer than
        // sixteen entries at the end.
        keys.insert(F::HashVertexDeclaration(declaration, count));
    }
    EXPECT_EQ(keys.size(), 16u) << "every format keys its own layout";

    Attribute zero[F::kMaxVertexAttributes];
    ASSERT_EQ(F::BuildVertexDeclaration(0, zero), 5);
    // Each triple is format, attribute and index. By the offsets above, format 4 takes 16 bytes,
    // 38 takes 4 and 2 takes 8.
    const Attribute expectedZero[5] = {{4, 0, 0}, {4, 2, 0}, {4, 5, 1}, {38, 5, 0}, {2, 6, 0}};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(SameAttribute(zero[i], expectedZero[i])) << i;
    }
    Attribute fifteen[F::kMaxVertexAttributes];
    ASSERT_EQ(F::BuildVertexDeclaration(15, fifteen), 9);
    const Attribute expectedTail[5] = {{4, 1, 0}, {4, 1, 1}, {1, 6, 1}, {1, 6, 2}, {2, 6, 0}};
    for (int32_t i = 0; i < 5; ++i) {
        // The first four attributes are the base ones whose offsets the loop has already checked,
        // so the comparison starts at the fifth.
        EXPECT_TRUE(SameAttribute(fifteen[4 + i], expectedTail[i])) << i;
    }

    // Formats 5 and 6: one vertex size, two layouts.
    Attribute five[F::kMaxVertexAttributes];
    Attribute six[F::kMaxVertexAttributes];
    const int32_t fiveCount = F::BuildVertexDeclaration(5, five);
    const int32_t sixCount = F::BuildVertexDeclaration(6, six);
    // Format 5 adds NORMAL0 and format 6 NORMAL1, both with TEXCOORD1, which makes 80 bytes each.
    // Telling layouts apart by vertex size alone would mix them up.
    EXPECT_EQ(F::GetVertexSize(5), F::GetVertexSize(6));
    EXPECT_NE(F::HashVertexDeclaration(five, fiveCount), F::HashVertexDeclaration(six, sixCount));
    // The key is the FNV-style hash of the used words only.
    uint32_t hash = 2166136261u;
    // Multiplies first and then XORs, and takes a whole word per step instead of a byte. Either
    // change would give other keys.
    for (const Attribute& a : expectedZero) {
        for (int32_t word : {a.mFormat, a.mAttribute, a.mAttributeIndex}) {
            hash = (hash * 16777619u) ^ static_cast<uint32_t>(word);
        }
    }
    // The array has room for more attributes than format 0 uses. Passing the count of 5 keeps the
    // unused tail out of the key.
    EXPECT_EQ(F::HashVertexDeclaration(zero, 5), hash);
}

TEST(ParticleBucketFormatTest, KeysPickTheirFormat) {
    struct Case {
        const char* mWhat;
        int32_t mGeometry;
        bool mAxis;
        bool m3D;
        int32_t mExpected;
    };
    // The expected number is a sum of bits: a streak, a facing strip or the axis option gives 1,
    // 3D rotation 2, either strip type 4. A facing strip with 3D rotation is therefore 1 + 4 + 2 =
    // 7.
    const Case cases[] = {
        {"streak", 3, false, false, 1},
        {"strip facing", 5, false, false, 5},
        {"strip", 4, false, false, 4},
        {"quad with 3D rotation", 2, false, true, 2},
        {"strip facing with 3D rotation", 5, false, true, 7},
        {"sprite with the axis option", 1, true, false, 1},
    };
    for (const Case& c : cases) {
        ParticleBucketDesc desc;
        desc.mGeometryType = c.mGeometry;
        desc.mbFormatFlagA = c.mAxis;
        desc.mbFormatFlagB = c.m3D;
        // The last two arguments are the same for each case, and none of the expected formats
        // contains bit 8.
        EXPECT_EQ(ParticleBucket::ChooseFormat(desc, 1, false), c.mExpected) << c.mWhat;
    }
}

TEST(ParticleBucketFormatTest, DefaultEntriesOfTheFourGroups) {
    const ParticleBucketImpl<2>::ParticleEntry two;
    EXPECT_EQ(two.mOrientation, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(two.mColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(two.mAngularVelocity, Vector3());
    EXPECT_EQ(two.mpParams.Get(), nullptr);

    // Every byte but the colour's alpha (and the orientation's w) is zero.
    const auto zeroBut = [](const void* entry, size_t size, std::set<size_t> ones) {
        // Walks the record in 4-byte words and returns the offset of the first one that differs
        // from its expected 0 or 1, or the full size if all match. A failing check thus prints
        // where the wrong word lies. The null block pointer counts as zero words too.
        const auto* bytes = static_cast<const unsigned char*>(entry);
        for (size_t offset = 0; offset < size; offset += 4) {
            float word;
            std::memcpy(&word, bytes + offset, 4);
            const float expected = ones.count(offset) != 0 ? 1.0f : 0.0f;
            if (word != expected) {
                return offset;
            }
        }
        return size;
    };
    // Offset 20 is the colour's alpha in every group. The orientation's w is at 108 in group 2 and
    // at 124 in group 3, so a field added or moved in a record changes these numbers.
    EXPECT_EQ(zeroBut(&two, sizeof(two), {20, 108}), sizeof(two));
    const ParticleBucketImpl<0>::ParticleEntry zero;
    EXPECT_EQ(zeroBut(&zero, sizeof(zero), {20}), sizeof(zero));
    const ParticleBucketImpl<13>::ParticleEntry one;
    EXPECT_EQ(zeroBut(&one, sizeof(one), {20}), sizeof(one));
    const ParticleBucketImpl<15>::ParticleEntry three;
    EXPECT_EQ(zeroBut(&three, sizeof(three), {20, 124}), sizeof(three));

    // Formats of one group share the record; formats 2 and 3 differ by the axis scale.
    static_assert(std::is_same_v<ParticleBucketImpl<2>::Layout, ParticleBucketImpl<14>::Layout>);
    static_assert(sizeof(ParticleBucketImpl<3>::ParticleEntry) >
                  sizeof(ParticleBucketImpl<2>::ParticleEntry));
}

// Registers the scene types after the base set-up and before each test body, because the tests
// look up type descriptions and create buckets through a scene's manager.
class ParticleEntryArrayTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
    }
};

TEST_F(ParticleEntryArrayTest, ArraysAreDescribedUnderTheirFormatNames) {
    // Indexed by the format modulo 4, as formats of one group share a record: 4 reads the first
    // size, 9 the second, 10 the third and 7 the last.
    const size_t sizes[4] = {104, 112, 128, 144};
    for (int32_t n = 0; n < 16; ++n) {
        MetaClassDescription* array = kParticleEntryArrayDescriptions[n]();
        ASSERT_NE(array, nullptr) << n;
        const std::string name = "DCArray<ParticleBucketImpl<" + std::to_string(n) + ">::ParticleEntry>";
        EXPECT_EQ(std::string(array->mpTypeName), name);
        // The lookup by name must return the very same object, not just an equal one. A type
        // registered twice or under another spelling would fail here.
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(name.c_str())), array) << name;
        EXPECT_NE(array->GetFlags() & 0x100u, 0u) << name;
    }
    MetaClassDescription* element = GetMetaClassDescription<ParticleBucketImpl<7>::ParticleEntry>();
    EXPECT_EQ(std::string(element->mpTypeName), "ParticleBucketImpl<7>::ParticleEntry");
    EXPECT_EQ(element->mClassSize, sizes[3]);
    EXPECT_EQ(element->mpFirstMember, nullptr) << "entries have no reflected members";
    EXPECT_EQ(GetMetaClassDescription<ParticleBucketImpl<4>::ParticleEntry>()->mClassSize, sizes[0]);
    EXPECT_EQ(GetMetaClassDescription<ParticleBucketImpl<9>::ParticleEntry>()->mClassSize, sizes[1]);
    EXPECT_EQ(GetMetaClassDescription<ParticleBucketImpl<10>::ParticleEntry>()->mClassSize, sizes[2]);
}

// Follows the block's reference count through the whole life of an array. A wrong count at any
// step would mean that an entry copied, moved or destroyed its pointer without keeping the books.
TEST_F(ParticleEntryArrayTest, EntriesCountTheirBlockThroughCopiesGrowthAndResets) {
    const Ptr<ParticleSharedParams> block(new ParticleSharedParams());
    const Ptr<ParticleSharedParams> other(new ParticleSharedParams());
    using Entry = ParticleBucketImpl<3>::ParticleEntry;
    DCArray<Entry> entries;
    for (int32_t i = 0; i < 3; ++i) {
        Entry* entry = entries.AppendDefault();
        ASSERT_NE(entry, nullptr);
        entry->mpParams = block;
        entry->mAxisScale = static_cast<float>(i) + 0.5f;
        entry->mOrientation = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
        entry->mAngularVelocity = Vector3(1.0f, 2.0f, static_cast<float>(i));
    }
    // Three entries and the local pointer make 4.
    EXPECT_EQ(block->miRefCount.Get(), 4);
    {
        const DCArray<Entry> copy(entries);
        EXPECT_EQ(block->miRefCount.Get(), 7) << "a copy takes a reference per entry";
    }
    // The copy has gone out of scope and given its three references back.
    EXPECT_EQ(block->miRefCount.Get(), 4);

    // A capacity change keeps every field and every count.
    ASSERT_TRUE(entries.AdjustCapacity(13));
    // AdjustCapacity takes a change, not a new total, so 13 more slots were asked for. The count
    // stays at 4 because moved entries neither gain nor lose a reference overall.
    EXPECT_EQ(block->miRefCount.Get(), 4);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].mAxisScale, static_cast<float>(i) + 0.5f);
        EXPECT_EQ(entries[i].mOrientation, Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
        EXPECT_EQ(entries[i].mAngularVelocity, Vector3(1.0f, 2.0f, static_cast<float>(i)));
    }

    // Equal bytes under different blocks are different entries.
    Entry twin = entries[0];
    MetaClassDescription* type = GetMetaClassDescription<Entry>();
    MetaOperation equivalence =
        MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Equivalence);
    // A type without its own comparison is compared by the default one, so the test holds
    // whichever of the two applies.
    if (equivalence == nullptr) {
        equivalence = &Meta::DefaultEquivalence;
    }
    // Starts as false, so a comparison that writes nothing would fail. The second one below starts
    // as true for the same reason.
    MetaEquivalence same{false, &entries[0]};
    equivalence(&twin, type, nullptr, &same);
    EXPECT_TRUE(same.mbEqual);
    // The twin lets go of the first block here, which brings that count back from 5 to 4 before
    // the reset below.
    twin.mpParams = other;
    MetaEquivalence differ{true, &entries[0]};
    equivalence(&twin, type, nullptr, &differ);
    EXPECT_FALSE(differ.mbEqual);

    // Resetting an entry through the container releases its reference.
    ASSERT_TRUE(entries.SetElement(1, nullptr, nullptr, nullptr));
    // Setting an element from a null value puts it back to its default: 4 - 1 = 3, with no block
    // and the default orientation.
    EXPECT_EQ(block->miRefCount.Get(), 3);
    EXPECT_EQ(entries[1].mpParams.Get(), nullptr);
    EXPECT_EQ(entries[1].mOrientation, Quaternion());
    // A capacity of 0 frees the storage and every reference.
    ASSERT_TRUE(entries.AdjustCapacity(-entries.GetCapacity()));
    EXPECT_EQ(entries.GetStorage(), nullptr);
    EXPECT_EQ(entries.GetSize(), 0);
    // The one reference left is the test's own pointer.
    EXPECT_EQ(block->miRefCount.Get(), 1);
}

// The format through the manager: the lit option counts without a loaded material (the
// lighting version is on), and a loaded material decides alone by its light model.
TEST_F(ParticleEntryArrayTest, LitOptionAndMaterialLightModel) {
    // A precondition of the table below: its first case expects the lit format from the option
    // alone, which depends on the lighting version being on.
    ASSERT_NE(RenderConfig::GetLightingVersion(), 0);
    Scene* scene = MakeScene("formats.scene");
    ParticleManager& manager = *scene->GetParticleManager();
    // Builds a property set that holds nothing but a light model and enters it in the cache under
    // the given name. The set is not deleted here once it has been handed over.
    auto material = [&](const char* name, int32_t model) {
        auto* set = new PropertySet();
        EnumK4MaterialLightModelType value;
        value.mVal = model;
        set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_LightModel), value);
        return Handle<PropertySet>(CacheLoaded(name, set));
    };
    struct Case {
        const char* mWhat;
        bool mLit;
        int32_t mMaterialModel; // -1: no material
        int32_t mExpected;
    };
    // The third and fourth case set option and material against each other, and the material wins
    // both times: an unlit one turns the option off, a lit one gives format 8 without it.
    const Case cases[] = {
        {"lit option, no material", true, -1, 8},
        {"no option, no material", false, -1, 0},
        {"lit option, unlit material", true, 0, 0},
        {"no option, lit material", false, 1, 8},
    };
    for (const Case& c : cases) {
        ParticleBucketDesc desc;
        desc.mbLit = c.mLit;
        // Asks for a bucket of its own, so no case can be handed the bucket of an earlier one.
        desc.mbExclusive = true;
        if (c.mMaterialModel >= 0) {
            // Each model has its own name, so the two materials do not meet under one cache entry.
            // With -1 the handle stays empty.
            desc.mhMaterial = material(c.mMaterialModel == 0 ? "unlit.prop" : "lit.prop", c.mMaterialModel);
        }
        ParticleBucket* bucket = manager.FindOrCreateBucket(desc);
        EXPECT_EQ(bucket->mFormatIndex, c.mExpected) << c.mWhat;
        // Format 8 has one bit set and so one attribute more than the five of format 0.
        EXPECT_EQ(bucket->mVertexAttributeCount, c.mExpected == 8 ? 6 : 5) << c.mWhat;
        // The stored key must fit the declaration stored beside it, whichever format was chosen.
        EXPECT_EQ(bucket->mVertexLayoutKey,
                  F::HashVertexDeclaration(bucket->mVertexAttributes, bucket->mVertexAttributeCount))
            << c.mWhat;
        // Neither format fills the array, so its last slot must carry the mark for unused, -1. A 0
        // there would read as a real attribute, the one at offset 0.
        EXPECT_EQ(bucket->mVertexAttributes[F::kMaxVertexAttributes - 1].mAttribute, -1) << c.mWhat;
    }
}

} // namespace particle_bucket_format_test
