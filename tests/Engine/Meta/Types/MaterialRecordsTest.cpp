// The compiled-material records, the render-state block and the occlusion mesh: flags of
// enumerated codes, hand-made byte fixtures, and the occlusion mesh's check of its vertex buffer.
#include "MaterialDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace material_descriptions_test {

TEST_F(MaterialDescriptionsTest, ParameterBytes) {
    MetaClassDescription* description = GetMetaClassDescription<K4MaterialParameter>();
    K4MaterialParameter parameter{Symbol("Diffuse"), 3, 5, 0x80000001u, 12, -1, 2};
    ByteVector bytes;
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
        EXPECT_EQ(member->mOffset, 4 * i);
        EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<EnumK4MaterialSwizzleType>());
    }
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mSwizzle"), nullptr);

    K4MaterialSwizzleParams swizzle;
    ByteVector bytes;
    const int32_t channels[] = {3, 2, 1, 6}; // Z, Y, X, One
    for (int i = 0; i < 4; ++i) {
        swizzle.mSwizzle[i].mVal = channels[i];
        ByteVector value;
        PutU32(value, static_cast<uint32_t>(channels[i]));
        PutBlock(bytes, value);
    }
    EXPECT_EQ(WrittenBytes(&swizzle, description), bytes);
    K4MaterialSwizzleParams back;
    EXPECT_EQ(ReadBytes(bytes, &back, description, {GetMetaClassDescription<EnumK4MaterialSwizzleType>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mSwizzle[3].mVal, 6);
    EXPECT_EQ(back.mSwizzle[0].mVal, 3);
}

TEST_F(MaterialDescriptionsTest, RenderStateBlock) {
    MetaClassDescription* array = MetaClassDescription::FindByTypeSymbol(Symbol("SArray<unsignedint,3>"));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ((GetMetaClassDescription<SArray<uint32_t, 3>>()), array);
    EXPECT_EQ(array->mpFirstMember, nullptr);
    MetaClassDescription* description = GetMetaClassDescription<K4RenderStateBlock>();
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "mData");
    EXPECT_EQ(description->mpFirstMember->mpMemberType, array);

    K4RenderStateBlock state;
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
    PutU32(buffer, static_cast<uint32_t>(data.size()));
    buffer.insert(buffer.end(), data.begin(), data.end());
    PutBlock(bytes, buffer);
    for (float f : {-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f}) {
        PutFloat(bytes, f);
    }
    ByteVector sphere;
    for (float f : {0.0f, 0.5f, 0.0f, 4.0f}) {
        PutFloat(sphere, f);
    }
    PutBlock(bytes, sphere);
    ByteVector batches;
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

    // Two vertices: four arrays of two words, 32 bytes.
    ByteVector data;
    for (uint32_t word = 1; word <= 8; ++word) {
        PutU32(data, word * 0x01010101u);
    }
    ASSERT_TRUE(mesh.mData.SetData(static_cast<int32_t>(data.size()), data.data(), 4));
    mesh.mVertexCount = 2;
    EXPECT_EQ(WrittenBytes(&mesh, description), MeshBytes(data, 2));

    K4OcclusionMeshData back;
    EXPECT_EQ(ReadBytes(MeshBytes(data, 2), &back, description, listed), MetaOpResult_Succeed);
    ASSERT_TRUE(back.HasVertexStreams());
    for (int stream = 0; stream < 4; ++stream) {
        const uint32_t* words = back.GetVertexStream(stream);
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(words[0], static_cast<uint32_t>(2 * stream + 1) * 0x01010101u);
        EXPECT_EQ(words[1], static_cast<uint32_t>(2 * stream + 2) * 0x01010101u);
    }
    EXPECT_EQ(back.GetVertexStream(4), nullptr);
    EXPECT_EQ(back.GetVertexStream(-1), nullptr);

    // No vertices: four empty views at the start of the buffer.
    K4OcclusionMeshData empty;
    EXPECT_EQ(ReadBytes(MeshBytes(data, 0), &empty, description, listed), MetaOpResult_Succeed);
    for (int stream = 0; stream < 4; ++stream) {
        EXPECT_EQ(static_cast<const void*>(empty.GetVertexStream(stream)), empty.mData.GetData());
    }

    // A count the buffer cannot hold (three vertices need 48 bytes; a count whose 16-fold would
    // wrap in 32 bits) fails the read.
    for (uint32_t count : {3u, 0x10000002u, 0xFFFFFFFFu}) {
        K4OcclusionMeshData bad;
        EXPECT_EQ(ReadBytes(MeshBytes(data, count), &bad, description, listed), MetaOpResult_Error) << count;
        EXPECT_FALSE(bad.HasVertexStreams());
        EXPECT_EQ(bad.GetVertexStream(0), nullptr);
    }
}

} // namespace material_descriptions_test
