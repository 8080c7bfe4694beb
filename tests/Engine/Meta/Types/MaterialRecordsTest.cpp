// The compiled-material records, the render-state block and the occlusion mesh: flags of
// enumerated codes, hand-made byte fixtures, and the occlusion mesh's check of its vertex buffer.
#include "MaterialDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace material_descriptions_test {

// Pins the stored bytes of the compiled-material records by building the expected bytes by hand,
// comparing them with what is written, and reading the same bytes back into a fresh object. Values
// stored in a block are first gathered in a buffer of their own and then added with PutBlock,
// while plain values go straight into the stream. The occlusion mesh test goes further: MeshBytes
// makes both good and damaged streams, and the mesh must refuse a vertex count that does not fit
// its buffer.
TEST_F(MaterialDescriptionsTest, ParameterBytes) {
    MetaClassDescription* description = GetMetaClassDescription<K4MaterialParameter>();
    K4MaterialParameter parameter{Symbol("Diffuse"), 3, 5, 0x80000001u, 12, -1, 2};
    ByteVector bytes;
    // The name is stored as its 64-bit CRC and the six other members as 32-bit words with no block
    // around them, 8 + 24 = 32 bytes. The offset of -1 appears as 0xFFFFFFFF.
    PutU64(bytes, Symbol("Diffuse").GetCRC());
    for (uint32_t word : {3u, 5u, 0x80000001u, 12u, 0xFFFFFFFFu, 2u}) {
        PutU32(bytes, word);
    }
    EXPECT_EQ(WrittenBytes(&parameter, description), bytes);
    K4MaterialParameter back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back.mName, Symbol("Diffuse"));
    EXPECT_EQ(back.mFlags, 0x80000001u);
    EXPECT_EQ(back.mPreShaderScalarOffset, -1);
}

// Four wrapper members over one array; each wrapper is written in a block (the wrapper type is
// not block-free).
TEST_F(MaterialDescriptionsTest, SwizzleParams) {
    MetaClassDescription* description = GetMetaClassDescription<K4MaterialSwizzleParams>();
    EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol("EnumK4MaterialSwizzleType")), nullptr);
    const char* names[] = {"mSwizzle[0]", "mSwizzle[1]", "mSwizzle[2]", "mSwizzle[3]"};
    for (int i = 0; i < 4; ++i) {
        const MetaMemberDescription* member = MetaClassDescription::FindMember(description, names[i]);
        ASSERT_NE(member, nullptr) << names[i];
        // The wrappers lie back to back at offsets 0, 4, 8 and 12, so each one takes exactly four
        // bytes.
        EXPECT_EQ(member->mOffset, 4 * i);
        EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<EnumK4MaterialSwizzleType>());
    }
    // Only the indexed names are registered; the bare array name finds nothing.
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mSwizzle"), nullptr);

    K4MaterialSwizzleParams swizzle;
    ByteVector bytes;
    const int32_t channels[] = {3, 2, 1, 6}; // Z, Y, X, One
    for (int i = 0; i < 4; ++i) {
        swizzle.mSwizzle[i].mVal = channels[i];
        // A new buffer for each channel, since the stream holds four separate blocks and not one
        // block of four values.
        ByteVector value;
        PutU32(value, static_cast<uint32_t>(channels[i]));
        PutBlock(bytes, value);
    }
    EXPECT_EQ(WrittenBytes(&swizzle, description), bytes);
    K4MaterialSwizzleParams back;
    // The list passed to ReadBytes names the member type that is stored in a block; the
    // render-state and mesh tests do the same, while the unblocked parameter record is read
    // without a list.
    EXPECT_EQ(ReadBytes(bytes, &back, description, {GetMetaClassDescription<EnumK4MaterialSwizzleType>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mSwizzle[3].mVal, 6);
    EXPECT_EQ(back.mSwizzle[0].mVal, 3);
}

TEST_F(MaterialDescriptionsTest, RenderStateBlock) {
    // The registered name has no space in "unsignedint", and the hash lookup needs that exact
    // spelling.
    MetaClassDescription* array = MetaClassDescription::FindByTypeSymbol(Symbol("SArray<unsignedint,3>"));
    ASSERT_NE(array, nullptr);
    // The extra parentheses keep the macro from splitting its argument at the comma in
    // SArray<uint32_t, 3>.
    EXPECT_EQ((GetMetaClassDescription<SArray<uint32_t, 3>>()), array);
    EXPECT_EQ(array->mpFirstMember, nullptr);
    MetaClassDescription* description = GetMetaClassDescription<K4RenderStateBlock>();
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "mData");
    EXPECT_EQ(description->mpFirstMember->mpMemberType, array);

    K4RenderStateBlock state;
    // The first word has four different bytes, so a wrong byte order shows; the other two cover
    // all bits clear and all bits set.
    state.mData[0] = 0x11223344u;
    state.mData[1] = 0;
    state.mData[2] = 0xFFFFFFFFu;
    ByteVector words;
    for (uint32_t word : {0x11223344u, 0u, 0xFFFFFFFFu}) {
        PutU32(words, word);
    }
    ByteVector bytes;
    PutBlock(bytes, words);
    EXPECT_EQ(WrittenBytes(&state, description), bytes);
    K4RenderStateBlock back;
    EXPECT_EQ(ReadBytes(bytes, &back, description, {array}), MetaOpResult_Succeed);
    EXPECT_EQ(back.mData[0], 0x11223344u);
    EXPECT_EQ(back.mData[2], 0xFFFFFFFFu);
}

// The mesh's stored form: the buffer (count and bytes), the box's six floats, the sphere in a
// block, the batch array in a block, the vertex count.
ByteVector MeshBytes(const ByteVector& data, uint32_t vertexCount) {
    ByteVector bytes;
    ByteVector buffer;
    // The byte count goes inside the block, ahead of the data it counts.
    PutU32(buffer, static_cast<uint32_t>(data.size()));
    buffer.insert(buffer.end(), data.begin(), data.end());
    PutBlock(bytes, buffer);
    // The box and sphere numbers are fixed here, so a mesh compared with these bytes must be given
    // the same bounds, as OcclusionMeshStreams does.
    for (float f : {-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f}) {
        PutFloat(bytes, f);
    }
    ByteVector sphere;
    for (float f : {0.0f, 0.5f, 0.0f, 4.0f}) {
        PutFloat(sphere, f);
    }
    PutBlock(bytes, sphere);
    ByteVector batches;
    // A batch count of zero, so no batch records follow inside the block.
    PutU32(batches, 0);
    PutBlock(bytes, batches);
    PutU32(bytes, vertexCount);
    return bytes;
}

TEST_F(MaterialDescriptionsTest, OcclusionMeshStreams) {
    MetaClassDescription* description = GetMetaClassDescription<K4OcclusionMeshData>();
    const std::vector<MetaClassDescription*> listed = {
        GetMetaClassDescription<BinaryBuffer>(), GetMetaClassDescription<Sphere>(),
        GetMetaClassDescription<DCArray<K4OcclusionMeshBatch>>()};
    K4OcclusionMeshData mesh;
    mesh.mBoundingBox.mMin = Vector3(-1, -2, -3);
    mesh.mBoundingBox.mMax = Vector3(1, 2, 3);
    mesh.mBoundingSphere.mCenter = Vector3(0, 0.5f, 0);
    mesh.mBoundingSphere.mRadius = 4;

    // Two vertices: x, y and z arrays of two floats (24 bytes), then one triangle (12 bytes).
    ByteVector data;
    // Positions are stored axis by axis, not vertex by vertex: x is {1, 2}, y is {3, 4} and z is
    // {5, 6}.
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
        PutFloat(data, f);
    }
    for (uint32_t index : {0u, 1u, 1u}) {
        PutU32(data, index);
    }
    ASSERT_TRUE(mesh.mData.SetData(static_cast<int32_t>(data.size()), data.data(), 4));
    mesh.mVertexCount = 2;
    EXPECT_EQ(WrittenBytes(&mesh, description), MeshBytes(data, 2));

    K4OcclusionMeshData back;
    EXPECT_EQ(ReadBytes(MeshBytes(data, 2), &back, description, listed), MetaOpResult_Succeed);
    ASSERT_TRUE(back.IsLayoutValid());
    for (int axis = 0; axis < 3; ++axis) {
        const float* positions = back.GetPositions(axis);
        ASSERT_NE(positions, nullptr);
        // Axis 1 must start at the third float, giving 2 * 1 + 1 = 3 and then 4.
        EXPECT_EQ(positions[0], static_cast<float>(2 * axis + 1));
        EXPECT_EQ(positions[1], static_cast<float>(2 * axis + 2));
    }
    // An axis outside 0 to 2 gives null, not a pointer into the index data or before the buffer.
    EXPECT_EQ(back.GetPositions(3), nullptr);
    EXPECT_EQ(back.GetPositions(-1), nullptr);
    // The index count is not stored but follows from the sizes: 36 bytes less 2 * 12 for positions
    // leaves 12, which is three 4-byte indices.
    ASSERT_EQ(back.GetIndexCount(), 3u);
    EXPECT_EQ(back.GetIndices()[0], 0u);
    EXPECT_EQ(back.GetIndices()[2], 1u);

    // No vertices: the whole buffer is indices (three of them).
    K4OcclusionMeshData empty;
    EXPECT_EQ(ReadBytes(MeshBytes(ByteVector(data.end() - 12, data.end()), 0), &empty, description, listed),
              MetaOpResult_Succeed);
    // With no positions in front of them the indices begin at the start of the buffer, so both
    // getters return the same address; the casts allow float and index pointers to be compared
    // with it.
    EXPECT_EQ(static_cast<const void*>(empty.GetPositions(0)), empty.mData.GetData());
    EXPECT_EQ(static_cast<const void*>(empty.GetIndices()), empty.mData.GetData());
    EXPECT_EQ(empty.GetIndexCount(), 3u);

    // A count the buffer cannot hold (four vertices need 48 bytes; a count whose 12-fold would
    // wrap in 32 bits), or a partial triangle, fails.
    struct BadCase {
        uint32_t mCount;
        size_t mBytes;
    };
    // The buffer has 36 bytes. 0x15555556 * 12 is 0x100000008, which cut to 32 bits is 8 and would
    // seem to fit, so the size check must not wrap. The last two cases have room for their
    // positions but leave 32 - 24 = 8 and 20 - 12 = 8 bytes, two indices and so no whole triangle.
    for (const BadCase& c :
         {BadCase{4, data.size()}, BadCase{0x15555556u, data.size()}, BadCase{0xFFFFFFFFu, data.size()},
          BadCase{2, data.size() - 4}, BadCase{1, 20}}) {
        K4OcclusionMeshData bad;
        EXPECT_EQ(ReadBytes(MeshBytes(ByteVector(data.begin(), data.begin() + c.mBytes), c.mCount), &bad,
                            description, listed),
                  MetaOpResult_Error)
            << c.mCount << " " << c.mBytes;
        // After a failed read the object still exists, so its getters must report nothing usable
        // instead of pointers worked out from the bad count.
        EXPECT_FALSE(bad.IsLayoutValid());
        EXPECT_EQ(bad.GetPositions(0), nullptr);
        EXPECT_EQ(bad.GetIndexCount(), 0u);
    }
}

} // namespace material_descriptions_test
