// The values of the types start-up registration describes: defaults of newly made objects,
// hand-made byte fixtures, the colour's text, the flag words' bit names and container records
// that round-trip.
#include "EngineInlineDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace engine_inline_descriptions_test {

// Objects made through their descriptions start at the lighting subsystem's defaults.
TEST_F(EngineInlineDescriptionsTest, NewObjectsHaveTheirDefaults) {
    // The argument is a null pointer that only carries the type: T is deduced from it and it is
    // never dereferenced. The object comes back together with its description, because the caller
    // has to hand both to Delete.
    auto made = [](auto* typeTag) {
        using T = std::remove_pointer_t<decltype(typeTag)>;
        MetaClassDescription* description = GetMetaClassDescription<T>();
        void* object = MetaClassDescription::New(description);
        // This is EXPECT_NE because the ASSERT macros of GoogleTest return without a value, which
        // a lambda that returns a pair does not allow.
        EXPECT_NE(object, nullptr) << description->mpTypeName;
        return std::pair<T*, MetaClassDescription*>(static_cast<T*>(object), description);
    };
    {
        auto [color, description] = made(static_cast<ColorHDR*>(nullptr));
        EXPECT_EQ(color->intensity, 1.0f);
        EXPECT_EQ(color->r + color->g + color->b, 0.0f);
        MetaClassDescription::Delete(description, color);
    }
    {
        auto [system, description] = made(static_cast<EnlightenSystemSettings*>(nullptr));
        EXPECT_EQ(system->mDefaultQuality.mVal, 4);
        EXPECT_EQ(system->mAdaptiveProbeResolution.mVal, 0);
        EXPECT_FALSE(system->mDisableEnlighten);
        MetaClassDescription::Delete(description, system);
    }
    {
        auto [primitive, description] = made(static_cast<EnlightenPrimitiveSettings*>(nullptr));
        // A text default shows that New ran a real constructor; memory that was merely zeroed
        // could not hold "Default".
        EXPECT_EQ(primitive->mSystemId, String("Default"));
        EXPECT_EQ(primitive->mEnlightenLightingMode.mVal, 4);
        EXPECT_EQ(primitive->mEnlightenUpdateMethod.mVal, 2);
        EXPECT_EQ(primitive->mEnlightenQuality.mVal, 5);
        MetaClassDescription::Delete(description, primitive);
    }
    {
        auto [probe, description] = made(static_cast<EnlightenProbeVolumeSettings*>(nullptr));
        // The quality default depends on the record: 3 here, 4 for the system and mesh settings, 5
        // for the primitive settings. A shared default in the enumeration type would break at
        // least one of these checks.
        EXPECT_EQ(probe->mQuality.mVal, 3);
        EXPECT_EQ(probe->mLightmapType, String("High"));
        EXPECT_EQ(probe->mResolution.y, 10.0f);
        MetaClassDescription::Delete(description, probe);
    }
    {
        auto [autoProbe, description] = made(static_cast<EnlightenAutoProbeVolumeSettings*>(nullptr));
        EXPECT_EQ(autoProbe->mMinProbeSetSize, 4);
        // Comparing floats exactly is sound here, since the value is stored and read back with no
        // arithmetic in between.
        EXPECT_EQ(autoProbe->mMergingThreshold, 0.4f);
        EXPECT_EQ(autoProbe->mMaxProbeSpacing, 50);
        MetaClassDescription::Delete(description, autoProbe);
    }
    {
        auto [mesh, description] = made(static_cast<EnlightenMeshSettings*>(nullptr));
        EXPECT_EQ(mesh->mEnlightenLightingMode.mVal, 0);
        EXPECT_EQ(mesh->mEnlightenQuality.mVal, 4);
        MetaClassDescription::Delete(description, mesh);
    }
    {
        auto [params, description] = made(static_cast<K4MaterialEnlightenPrecomputeParams*>(nullptr));
        EXPECT_EQ(params->mIndirectReflectivity, 1.0f);
        EXPECT_EQ(params->mIndirectTransparency, 0.0f);
        MetaClassDescription::Delete(description, params);
    }
    {
        auto [filter, description] = made(static_cast<PerAgentClipResourceFilter*>(nullptr));
        // A new filter starts in exclusive mode with no agents. Tests that want to see this flag
        // change must therefore set it to false themselves.
        EXPECT_TRUE(filter->mbExclusiveMode);
        EXPECT_TRUE(filter->mIncludedAgents.empty());
        MetaClassDescription::Delete(description, filter);
    }
    // These three are built in C++ and not through a description, so the checks reach the types'
    // own initialisers and need no Delete.
    EXPECT_EQ(EnlightenCubemapSettings{}.mFaceWidth, 16);
    EXPECT_EQ(EnlightenAdaptiveProbeVolumeSettings{}.mQuality.mVal, 4);
    EXPECT_EQ(EnlightenLightSettings{}.mEnlightenSaturation, 1.0f);
}

// A colour's text carries r, g and b; reading text keeps the intensity; all four decide
// equality, and a NaN never makes two colours differ.
TEST_F(EngineInlineDescriptionsTest, ColorHDRTextAndEquality) {
    MetaClassDescription* description = GetMetaClassDescription<ColorHDR>();
    // The intensity of 8 differs from the default of 1, so the check after FromString can tell a
    // kept value from a reset one.
    ColorHDR color{1.0f, 0.5f, 0.25f, 8.0f};
    String text;
    EXPECT_EQ(Perform(description, MetaOperation_ToString, &color, &text), MetaOpResult_Succeed);
    // Written text has six decimals and bare commas, and the intensity is left out. Reading is
    // looser: "2,2,2" below has no decimals at all.
    EXPECT_EQ(text, String("1.000000,0.500000,0.250000"));
    String source("2,2,2");
    EXPECT_EQ(Perform(description, MetaOperation_FromString, &color, &source), MetaOpResult_Succeed);
    EXPECT_EQ(color.r, 2.0f);
    EXPECT_EQ(color.b, 2.0f);
    EXPECT_EQ(color.intensity, 8.0f);

    // Both colours are taken by value, so the braced lists at the calls become real objects.
    // mpOther merely points at right, which stays alive until the lambda returns, after the
    // operation is done.
    auto equal = [&](ColorHDR left, ColorHDR right) {
        MetaEquivalence equivalence{};
        equivalence.mpOther = &right;
        Perform(description, MetaOperation_Equivalence, &left, &equivalence);
        return equivalence.mbEqual;
    };
    EXPECT_TRUE(equal({1, 2, 3, 4}, {1, 2, 3, 4}));
    EXPECT_FALSE(equal({1, 2, 3, 4}, {1, 2, 3, 5})); // the intensity counts
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN is neither less nor greater than 4, so a test that looks for a difference by order
    // finds none. A plain != would be true for NaN and make the two colours differ, so it cannot
    // replace the comparison behind this operation.
    EXPECT_TRUE(equal({1, 2, 3, nan}, {1, 2, 3, 4}));
}

// Hand-made bytes: block-free types bare; texts, enumeration members and record members each in
// a block of their own.
TEST_F(EngineInlineDescriptionsTest, RecordBytes) {
    {
        MetaClassDescription* description = GetMetaClassDescription<ColorHDR>();
        ColorHDR color{0.5f, 0.25f, 1.0f, 4.0f};
        ByteVector bytes;
        // The four floats follow one another in member order, 16 bytes in all, with no block
        // around the record or its members.
        for (float f : {0.5f, 0.25f, 1.0f, 4.0f}) {
            PutFloat(bytes, f);
        }
        EXPECT_EQ(WrittenBytes(&color, description), bytes);
        ColorHDR back;
        EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
        EXPECT_EQ(back.b, 1.0f);
        EXPECT_EQ(back.intensity, 4.0f);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<EnlightenPrimitiveSettings>();
        EnlightenPrimitiveSettings settings;
        // Lighting mode and update method are moved off their defaults, from 4 to 3 and from 2 to
        // 1, so reading them back proves that they came from the bytes. The quality stays at its
        // default of 5.
        settings.mSystemId = String("sys");
        settings.mEnlightenLightingMode.mVal = 3;
        settings.mEnlightenUpdateMethod.mVal = 1;
        settings.mEnlightenQuality.mVal = 5;
        ByteVector bytes;
        ByteVector text;
        // The text is put into a buffer of its own first, because PutBlock wraps content that is
        // already complete.
        PutString(text, "sys");
        PutBlock(bytes, text);
        // The values stand in member order: lighting mode 3, update method 1, quality 5. The order
        // of the members is part of the format, so moving one in the description would change
        // these bytes.
        for (uint32_t value : {3u, 1u, 5u}) {
            ByteVector block;
            PutU32(block, value);
            PutBlock(bytes, block);
        }
        EXPECT_EQ(WrittenBytes(&settings, description), bytes);
        EnlightenPrimitiveSettings back;
        // The extra list holds the descriptions of the enumeration types met while reading. The
        // String member is read without an entry of its own.
        EXPECT_EQ(ReadBytes(bytes, &back, description,
                            {GetMetaClassDescription<EnlightenEnumeInstanceType>(),
                             GetMetaClassDescription<EnlightenEnumeUpdateMethod>(),
                             GetMetaClassDescription<EnlightenEnumeQualityWithDefault>()}),
                  MetaOpResult_Succeed);
        EXPECT_EQ(back.mSystemId, String("sys"));
        EXPECT_EQ(back.mEnlightenLightingMode.mVal, 3);
        EXPECT_EQ(back.mEnlightenUpdateMethod.mVal, 1);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<EnlightenMeshSettings>();
        EnlightenMeshSettings settings;
        settings.mEnlightenLightingMode.mVal = 2;
        settings.mAutoUVSettings.mSimplificationMode.mVal = 1;
        settings.mAutoUVSettings.mMaxDistance = 0.5f;
        settings.mEnlightenQuality.mVal = 3;
        ByteVector bytes;
        ByteVector mode;
        PutU32(mode, 2);
        PutBlock(bytes, mode);
        // Blocks nest here: the simplification mode has its own block inside the block of the
        // record, while the floats after it lie bare in the same record.
        ByteVector autoUV;
        ByteVector simplify;
        PutU32(simplify, 1);
        PutBlock(autoUV, simplify);
        for (float f : {0.5f, 30.0f, 60.0f, 0.6f, 0.1f}) { // the other four at their defaults
            PutFloat(autoUV, f);
        }
        // The record is wrapped only now that its inner block and its five floats are all in
        // place; bytes added to autoUV later would not reach the fixture.
        PutBlock(bytes, autoUV);
        ByteVector quality;
        PutU32(quality, 3);
        PutBlock(bytes, quality);
        EXPECT_EQ(WrittenBytes(&settings, description), bytes);
        EnlightenMeshSettings back;
        // The list must reach into nested records: the simplification mode belongs to
        // AutoUVSettings and not to the mesh settings, yet its type is named here as well.
        EXPECT_EQ(ReadBytes(bytes, &back, description,
                            {GetMetaClassDescription<EnlightenEnumeInstanceType>(),
                             GetMetaClassDescription<EnlightenAutoUVSettings>(),
                             GetMetaClassDescription<EnlightenEnumeSimplifyMode>(),
                             GetMetaClassDescription<EnlightenEnumeQuality>()}),
                  MetaOpResult_Succeed);
        EXPECT_EQ(back.mAutoUVSettings.mSimplificationMode.mVal, 1);
        EXPECT_EQ(back.mAutoUVSettings.mMaxDistance, 0.5f);
        EXPECT_EQ(back.mEnlightenQuality.mVal, 3);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<EnlightenLightSettings>();
        EnlightenLightSettings light;
        // Saturation moves from 1 to 2 and one of the two bools is set. With the other left false,
        // the bytes show which flag is written first.
        light.mEnlightenSaturation = 2.0f;
        light.mCastDynamicEnlightenShadows = true;
        ByteVector bytes;
        PutFloat(bytes, 2.0f);
        // A bool is written as the character '0' or '1', not as a byte of value 0 or 1. The record
        // is therefore 4 + 1 + 1 = 6 bytes long.
        bytes.push_back('0');
        bytes.push_back('1');
        EXPECT_EQ(WrittenBytes(&light, description), bytes);
        EnlightenLightSettings back;
        EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
        EXPECT_TRUE(back.mCastDynamicEnlightenShadows);
        EXPECT_FALSE(back.mEnlightenOnly);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<K4LightEnvLOD>();
        K4LightEnvLOD lod;
        // 0x50000 is 0x40000 | 0x10000, two of the three bits that this record names. The whole
        // word is written as one bare 32-bit value, without a block for the Flags member.
        lod.mFlags.mFlags = 0x50000u;
        ByteVector bytes;
        PutU32(bytes, 0x50000u);
        EXPECT_EQ(WrittenBytes(&lod, description), bytes);
    }
}

// Walks the linked list of bit descriptions on a record's flag member and compares the names in
// the order of the walk, then the union of the masks. The order of the list counts: the same names
// linked the other way round would fail.
TEST_F(EngineInlineDescriptionsTest, FlagWordsNameTheirBits) {
    struct Case {
        MetaClassDescription* mpDescription;
        std::vector<const char*> mNamesLastFirst;
        uint32_t mNamed;
    };
    const Case cases[] = {
        {GetMetaClassDescription<K4LightEnvLOD>(),
         {"LOD on Low Quality", "LOD on Medium Quality", "LOD on High Quality"},
         0x70000u},
        {GetMetaClassDescription<K4LightCinematicRigLOD>(),
         {"LOD Intensity on Low Quality", "LOD Intensity on Medium Quality", "LOD Intensity on High Quality"},
         0x70000u},
        {GetMetaClassDescription<SceneAgentQualitySettings>(), {"Exclude from Low Quality Builds"}, 0x1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpDescription->mpTypeName);
        // Looking at the first member is enough, as RecordLayouts shows these records to have just
        // the one.
        const MetaMemberDescription* member = c.mpDescription->mpFirstMember;
        ASSERT_NE(member, nullptr);
        uint32_t named = 0;
        std::size_t i = 0;
        for (const MetaFlagDescription* bit = member->mpFlagDescriptions; bit != nullptr;
             bit = bit->mpNext, ++i) {
            // Stops the test before a list that is longer than expected would index past the
            // names. A list that is too short ends the loop early and is caught by the count check
            // after it.
            ASSERT_LT(i, c.mNamesLastFirst.size());
            EXPECT_STREQ(bit->mpName, c.mNamesLastFirst[i]);
            // The masks are judged together: the three quality levels must add up to 0x70000, and
            // the single scene agent bit to 0x1.
            named |= bit->mMask;
        }
        EXPECT_EQ(i, c.mNamesLastFirst.size());
        EXPECT_EQ(named, c.mNamed);
    }
}

// Writes and reads back through the stream: containers of texts and of records.
TEST_F(EngineInlineDescriptionsTest, ContainerRecordsRoundTrip) {
    {
        MetaClassDescription* description = GetMetaClassDescription<PerAgentClipResourceFilter>();
        PerAgentClipResourceFilter filter;
        // Each of the two agents carries something the other lacks, a resource for Alice and
        // exclusive mode for Bob, so entries mixed up on reading would be noticed.
        filter.mIncludedAgents[String("Alice")].mResources.insert(Symbol("wave.anm"));
        filter.mIncludedAgents[String("Bob")].mbExclusiveMode = true;
        filter.mExcludedAgents.insert(String("Carol"));
        // A new filter has this flag set, so finding it false after the read proves that the value
        // came from the stream.
        filter.mbExclusiveMode = false;
        MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&filter, description);
        // Reading needs a good file, so a failed write ends the test here and does not show up as
        // a confusing read error.
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        PerAgentClipResourceFilter back;
        MetaSerializeTestSupport::ReadResult read =
            MetaSerializeTestSupport::Read(written.mFile, &back, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        // Success alone would not reveal bytes left over at the end, so the section must also have
        // been used up.
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_FALSE(back.mbExclusiveMode);
        // The size is checked before any indexing, since operator[] would add a missing agent and
        // hide the loss.
        ASSERT_EQ(back.mIncludedAgents.size(), 2u);
        // Finding "Alice" as "ALICE" shows that the map read back still ignores letter case in its
        // keys.
        EXPECT_TRUE(back.mIncludedAgents[String("ALICE")].mResources.contains(Symbol("wave.anm")));
        EXPECT_TRUE(back.mIncludedAgents[String("bob")].mbExclusiveMode);
        EXPECT_TRUE(back.mExcludedAgents.contains(String("carol")));
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<ResourceGroups>();
        ResourceGroups groups;
        groups.mGroups[Symbol("body")] = 0.5f;
        groups.mGroups[Symbol("face")] = 1.0f;
        MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&groups, description);
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        ResourceGroups back;
        MetaSerializeTestSupport::ReadResult read =
            MetaSerializeTestSupport::Read(written.mFile, &back, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        // As with the filter, the count comes before operator[], which would otherwise create a
        // lost group on the spot.
        ASSERT_EQ(back.mGroups.size(), 2u);
        EXPECT_EQ(back.mGroups[Symbol("body")], 0.5f);
    }
    {
        MetaClassDescription* description = GetMetaClassDescription<StringFilter>();
        StringFilter strings;
        // The texts go in as "b" then "a", against the sorted order of the set. The checks after
        // reading ask for the count and for membership, not for a position.
        strings.mFilterStrings.insert(String("b"));
        strings.mFilterStrings.insert(String("a"));
        MetaSerializeTestSupport::WriteResult written =
            MetaSerializeTestSupport::Write(&strings, description);
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        StringFilter back;
        EXPECT_EQ(MetaSerializeTestSupport::Read(written.mFile, &back, description).mResult,
                  MetaOpResult_Succeed);
        EXPECT_EQ(back.mFilterStrings.size(), 2u);
        EXPECT_TRUE(back.mFilterStrings.contains(String("a")));
    }
}

} // namespace engine_inline_descriptions_test
