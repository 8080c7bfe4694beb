/*
 * Checks CPU skinning of meshes over the null graphics device, from the choice of bone matrices to
 * the bytes in the output buffers. SkinnedMesh makes the source data, CreateCPUSkinningOutputs
 * builds buffers and vertex states for each ring slot, and SubmitMeshCPUSkinningJob places the
 * work in a frame context. Results exist only after the context's Execute has run; DeviceBytes
 * then copies them back for comparison. The frame context lives in the fixture's linear heap, so
 * each reset of the heap has to be followed by a new context before the next submission.
 */
#include "Render/Mesh/K4MeshCPUSkinningJob.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mesh_cpu_skinning_job_test {

// A default Matrix4 is the identity, so only row 3 is filled; a translated point is the point plus
// (x, y, z).
Matrix4 Translation(float x, float y, float z) {
    Matrix4 m;
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

TEST(MeshCPUSkinningBones, MapEntriesPickMatricesAndTheRestIsTheIdentity) {
    const Matrix4 skeleton[3] = {Translation(1, 0, 0), Translation(0, 2, 0), Translation(0, 0, 3)};
    // Mapped, unmapped, past the skeleton's matrices, mapped to the first.
    const int32_t map[4] = {2, -1, 3, 0};
    // The switch affects only the entry -1. Entry 3, which lies past the three matrices, gives the
    // identity both times.
    for (const bool useFirst : {false, true}) {
        SCOPED_TRACE(useFirst);
        MeshSkinningBones bones;
        bones.mpSkeletonMatrices = skeleton;
        bones.mSkeletonMatrixCount = 3;
        bones.mpBoneIndexMap = map;
        bones.mBoneCount = 4;
        bones.mbUnmappedUsesFirstMatrix = useFirst;
        Matrix4 out[4];
        // The matrices are written one after another from this address, so the destination needs
        // room for mBoneCount of them.
        PrepareMeshSkinningBones(out[0].mData, bones);
        EXPECT_EQ(out[0], skeleton[2]);
        EXPECT_EQ(out[1], useFirst ? skeleton[0] : Matrix4());
        EXPECT_EQ(out[2], Matrix4());
        EXPECT_EQ(out[3], skeleton[0]);
    }
}

// A frame context over the null device, persistent (write-in-place) buffers on request.
struct MeshCPUSkinningJobTest : ::testing::Test {
    LinearHeap mHeap{0x10000};
    GFXDevice_Null mDevice;
    GFXFrameContext* mpContext = nullptr;
    int32_t mShortfall[2] = {-1, -1};
    GFXRenderStatistics mStatistics;

    void Start(bool writeInPlace) {
        // The buffer mode goes into the adapter description before the platform is initialized and
        // the context is made, so both start out with it.
        GFXAdapterDesc adapter = mDevice.GetAdapterDesc();
        adapter.mbPersistentBuffers = writeInPlace;
        mDevice.SetAdapterDesc(adapter);
        GFXPlatformInitialize(&mDevice);
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 5u, 2u);
    }
    void SetUp() override { Start(false); }
    void TearDown() override {
        // The frame context is dropped while the platform it was built over still exists.
        mHeap.Reset();
        GFXPlatformShutdown();
    }
    int32_t Execute() { return mpContext->Execute(mDevice, mShortfall, mStatistics, false, 3, 0); }
    // Runs the frame: two buffer updates where a job was submitted, none otherwise; then a new
    // frame context on the emptied heap.
    void ExpectFrameUpdates(bool submitted) {
        EXPECT_EQ(Execute(), 0);
        // The two updates are the position and the normal buffer of the slot. Zero after a refused
        // job shows that the refusal left no half-made work in the frame.
        EXPECT_EQ(mStatistics.mBufferUpdates, submitted ? 2 : 0);
        // Cleared so that the next case of a table counts from zero.
        mStatistics = GFXRenderStatistics();
        // The reset leaves mpContext pointing into released memory, so it is replaced at once.
        mHeap.Reset();
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 5u, 2u);
    }
    // The bones of a one-matrix skeleton, boneCount of them mapped through map.
    static MeshSkinningBones OneMatrixBones(const Matrix4* skeleton, const int32_t* map, uint32_t boneCount) {
        MeshSkinningBones bones;
        bones.mpSkeletonMatrices = skeleton;
        bones.mSkeletonMatrixCount = 1;
        bones.mpBoneIndexMap = map;
        bones.mBoneCount = boneCount;
        return bones;
    }

    std::vector<uint8_t> DeviceBytes(K4GFXBuffer& buffer) {
        GFXBufferDesc desc;
        desc.mByteSize = buffer.GetPlatformSize();
        // The output buffers are not mapped directly; their content goes through a staging buffer
        // of the same size that can be read.
        desc.mUsage = GFXUsage::Staging;
        const GFXBuffer staging = mDevice.CreateBuffer(desc, nullptr);
        mDevice.CopyBuffer(staging, buffer.GetDeviceBuffer());
        GFXMapped mapped;
        std::vector<uint8_t> bytes;
        if (mDevice.Map(staging, GFXMapMode::Read, mapped)) {
            // The bytes are copied out before Unmap, after which the mapped address must not be
            // used. If mapping fails the result is empty, so callers check its size before
            // reading.
            bytes.assign(static_cast<const uint8_t*>(mapped.mpData),
                         static_cast<const uint8_t*>(mapped.mpData) + desc.mByteSize);
            mDevice.Unmap(staging);
        }
        mDevice.Release(staging);
        return bytes;
    }
};

// Appends the bytes of value as they lie in memory, so T must be a plain type without pointers or
// padding that matter.
template <class T>
void Append(std::vector<uint8_t>& out, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Four vertices of float positions with two unsigned-byte normal-type values (streams NORMAL 0
// and TANGENT 0), each vertex on one bone: vertex v sits at (v, v, v) on bone v % 2.
K4MeshData SkinnedMesh() {
    K4MeshData mesh;
    mesh.mVertexCount = 4;
    mesh.mFlags.mFlags = K4MeshData::kFlagCPUSkinning;
    // The Ptr keeps the object alive; the raw pointer is only a shorter way to fill it while mesh
    // exists.
    auto* data = new K4MeshCPUSkinningData();
    mesh.mpCPUSkinningData = Ptr<K4MeshCPUSkinningData>(data);
    data->mPositionFormat = eMeshSkinningFormat_Float3;
    data->mWeightFormat = eMeshSkinningFormat_UNorm16;
    data->mNormalFormat = eMeshSkinningFormat_UNorm8;
    data->mVertexStreams.Set(3);
    data->mVertexStreams.Set(4);
    // Matches the two streams set above. Some tests change one without the other to get data that
    // contradicts itself.
    data->mNormalCount = 2;
    // A vertex takes 12 bytes of position, 4 of bone indices and 2 * 4 of normal-type values, 24
    // in all. The weights follow the four vertices at byte 96, with 8 bytes each, so the data ends
    // at byte 128.
    data->mVertexSize = 24;
    data->mWeightSize = 8;
    data->mWeightOffset = 4 * 24;
    std::vector<uint8_t> bytes;
    for (uint32_t v = 0; v < 4; ++v) {
        for (int i = 0; i < 3; ++i) {
            Append(bytes, static_cast<float>(v));
        }
        // The first four bytes are bone indices, of which only the first carries weight. Then come
        // the two normal-type values, (255, 128, 128, 255) and (0, 0, 0, 0).
        const uint8_t tail[12] = {static_cast<uint8_t>(v % 2), 255, 255, 255, 255, 128, 128, 255, 0, 0, 0, 0};
        bytes.insert(bytes.end(), tail, tail + 12);
    }
    for (uint32_t v = 0; v < 4; ++v) {
        // Four 16-bit weights in one number: on a little-endian machine the first is 65535, full
        // weight, and the other three are 0.
        Append(bytes, uint64_t{0xFFFF});
    }
    data->mData.SetData(static_cast<int32_t>(bytes.size()), bytes.data(), 16);
    return mesh;
}

TEST_F(MeshCPUSkinningJobTest, OutputsHaveAPositionAndAnInterleavedNormalBufferPerRingSlot) {
    for (const bool writeInPlace : {false, true}) {
        SCOPED_TRACE(writeInPlace);
        // SetUp has already started the platform, so it is shut down before each restart; the
        // fixture's own TearDown ends the last one.
        TearDown();
        Start(writeInPlace);
        K4MeshData mesh = SkinnedMesh();
        // Stream 5 replaces stream 4, so the mesh has NORMAL 0 and NORMAL 1 and no tangent. The
        // attribute look-ups below depend on this.
        mesh.mpCPUSkinningData.Get()->mVertexStreams.Set(5);
        mesh.mpCPUSkinningData.Get()->mVertexStreams.Clear(4);
        MeshCPUSkinningOutput output;
        MeshVertexStateRef states[MeshCPUSkinningOutput::kRingSlots];
        CreateCPUSkinningOutputs(output, states, mesh);
        // These are the formats of the outputs. They differ from the source's, which are float
        // positions and unsigned-byte normals.
        EXPECT_EQ(output.mPositionFormat, 26);
        EXPECT_EQ(output.mNormalFormat, 25);
        K4GFXBuffer* firstPositions = output.GetPositionBuffer(0);
        ASSERT_NE(firstPositions, nullptr);
        // The extra reference also keeps the buffer alive after the rebuild, so that its count can
        // still be read.
        firstPositions->AdjustRefCount(1); // watched across the rebuild below
        for (uint32_t slot = 0; slot < MeshCPUSkinningOutput::kRingSlots; ++slot) {
            SCOPED_TRACE(slot);
            K4GFXVertexState* state = states[slot].Get();
            ASSERT_NE(state, nullptr);
            // No two slots may share a vertex state, as each state is bound to the buffers of its
            // own slot.
            for (uint32_t other = 0; other < slot; ++other) {
                EXPECT_NE(states[other].Get(), state);
            }
            K4GFXBuffer* positions = output.GetPositionBuffer(slot);
            K4GFXBuffer* normals = output.GetNormalBuffer(slot);
            ASSERT_NE(positions, nullptr);
            ASSERT_NE(normals, nullptr);
            EXPECT_EQ(positions->mCount, 4u);
            // Four 16-bit values for each position make 8 bytes; two normal-type values of that
            // size make the 16 bytes below.
            EXPECT_EQ(positions->mStride, 8u);
            EXPECT_EQ(normals->mCount, 4u);
            EXPECT_EQ(normals->mStride, 16u);
            EXPECT_EQ(positions->mResourceUsage, writeInPlace ? 3 : 2);
            // Skinned positions are bound as texture coordinate 7, not as a position attribute.
            const int32_t texcoord = state->FindAttributeSlot(eGFXPlatformAttribute_TexCoord, 7);
            const int32_t normal0 = state->FindAttributeSlot(eGFXPlatformAttribute_Normal, 0);
            const int32_t normal1 = state->FindAttributeSlot(eGFXPlatformAttribute_Normal, 1);
            ASSERT_GE(texcoord, 0);
            ASSERT_GE(normal0, 0);
            ASSERT_GE(normal1, 0);
            EXPECT_EQ(state->FindAttributeSlot(eGFXPlatformAttribute_Tangent, 0), -1);
            EXPECT_EQ(state->mAttributes[texcoord].mFormat, 26);
            EXPECT_EQ(state->GetVertexBuffer(state->mAttributes[texcoord].mBufferIndex), positions);
            EXPECT_EQ(state->mAttributes[normal0].mFormat, 25);
            EXPECT_EQ(state->mAttributes[normal0].mBufferOffset, 0);
            // Both normals share one buffer: the second starts 8 bytes into each 16-byte record.
            EXPECT_EQ(state->mAttributes[normal1].mBufferOffset, 8);
            EXPECT_EQ(state->GetVertexBuffer(state->mAttributes[normal1].mBufferIndex), normals);
        }
        // Rebuilt (no normal streams now): the old buffers are let go, no normal buffer made.
        mesh.mpCPUSkinningData.Get()->mVertexStreams = BitSetBase<1>();
        const int32_t before = firstPositions->GetRefCount();
        CreateCPUSkinningOutputs(output, states, mesh);
        EXPECT_EQ(firstPositions->GetRefCount(), before - 2); // the record's and the old state's
        EXPECT_NE(output.GetPositionBuffer(0), firstPositions);
        EXPECT_EQ(output.GetNormalBuffer(0), nullptr);
        // Gives back the watching reference, after the last use of the pointer.
        firstPositions->AdjustRefCount(-1);
    }
}

TEST_F(MeshCPUSkinningJobTest, AJobSkinsTheLODRangeIntoItsRingSlot) {
    // Each matrix moves by a different amount, so a wrong choice shows in the result. Matrix 1 is
    // reached by no map entry and would appear only if bone numbers were used without the map;
    // matrix 0 may appear only for the unmapped bone.
    const Matrix4 skeleton[3] = {Translation(9, 9, 9), Translation(4, 4, 4), Translation(1, 2, 3)};
    const int32_t map[2] = {2, -1};
    // The results must be the same with worker threads and without a scheduler.
    for (const bool scheduler : {false, true}) {
        for (const bool useFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scheduler " << scheduler << " first matrix " << useFirst);
            if (scheduler) {
                ASSERT_TRUE(JobScheduler::Create(2));
            }
            K4MeshData mesh = SkinnedMesh();
            MeshCPUSkinningOutput output;
            MeshVertexStateRef states[MeshCPUSkinningOutput::kRingSlots];
            CreateCPUSkinningOutputs(output, states, mesh);
            MeshSkinningBones bones;
            bones.mpSkeletonMatrices = skeleton;
            bones.mSkeletonMatrixCount = 3;
            bones.mpBoneIndexMap = map;
            bones.mBoneCount = 2;
            bones.mbUnmappedUsesFirstMatrix = useFirst;
            // Box 0..16 on every axis; vertices 1 and 2.
            EXPECT_TRUE(SubmitMeshCPUSkinningJob(*mpContext, output, 3, 1, 2,
                                                 Vector3(0.0625f, 0.0625f, 0.0625f), Vector3(0, 0, 0),
                                                 states[3].Get(), bones, mesh.mpCPUSkinningData.Get()));
            EXPECT_EQ(Execute(), 0);
            const std::vector<uint8_t> positions = DeviceBytes(*output.GetPositionBuffer(3));
            const std::vector<uint8_t> normals = DeviceBytes(*output.GetNormalBuffer(3));
            // Room for all four vertices, at 8 and 16 bytes each, although the job writes only two
            // of them.
            ASSERT_GE(positions.size(), 32u);
            ASSERT_GE(normals.size(), 64u);
            // Output vertices keep their source number: vertex 1 is read from byte 8, not from the
            // start of the buffer. memcpy avoids any demand on alignment.
            auto position = [&](int v, int axis) {
                uint16_t value;
                std::memcpy(&value, positions.data() + 8 * v + 2 * axis, 2);
                return value;
            };
            // Vertex 1 on bone 1 (unmapped): the identity, or skeleton matrix 0.
            const float shift = useFirst ? 9.0f : 0.0f;
            // The scale maps 0..16 to 0..65535 and the fraction is cut off. The identity gives 1 /
            // 16 * 65535 = 4095.9, stored as 4095; matrix 0 gives 10 / 16 * 65535 = 40959.4,
            // stored as 40959.
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_EQ(position(1, axis), static_cast<uint16_t>((1.0f + shift) * 0.0625f * 65535.0f));
            }
            // Vertex 2 on bone 0 (skeleton matrix 2): (2, 2, 2) + (1, 2, 3).
            EXPECT_EQ(position(2, 0), static_cast<uint16_t>(3.0f * 0.0625f * 65535.0f));
            // 4 / 16 * 65535 = 16383.75, stored as 16383.
            EXPECT_EQ(position(2, 1), static_cast<uint16_t>(4.0f * 0.0625f * 65535.0f));
            EXPECT_EQ(position(2, 2), static_cast<uint16_t>(5.0f * 0.0625f * 65535.0f));
            EXPECT_EQ(position(2, 3), 0);
            // Normal-type values, translation-free: (255, 128, 128, 255) and (0, 0, 0, 0).
            for (int v = 1; v <= 2; ++v) {
                int16_t n[8];
                std::memcpy(n, normals.data() + 16 * v, 16);
                // A byte b becomes (2 * b / 255 - 1) * 32767: 255 gives 32767, 0 gives -32767, and
                // 128 gives 128.5, stored as 128.
                const int16_t expected[8] = {32767, 128, 128, 32767, -32767, -32767, -32767, -32767};
                EXPECT_EQ(std::vector<int16_t>(n, n + 8), std::vector<int16_t>(expected, expected + 8)) << v;
            }
            // The context goes before the scheduler is destroyed, and a new one is ready for the
            // next round.
            mHeap.Reset();
            mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 5u, 2u);
            if (scheduler) {
                JobScheduler::Destroy();
            }
        }
    }
}

TEST_F(MeshCPUSkinningJobTest, NothingIsSubmittedWithoutBonesKernelOrRoom) {
    const Matrix4 skeleton[1];
    const int32_t map[1] = {0};
    struct Case {
        const char* name;
        uint32_t boneCount;
        uint32_t normalCount;
        uint32_t vertexStreamsToClear; // a stream the outputs then lack (0: none)
        uint32_t slot;
        uint32_t first;
        uint32_t count;
        int32_t weightFormat;
        bool submitted;
    };
    // The first row is the working case, which proves that the shared set-up can submit at all;
    // the others must be refused. Range 3 with count 2 asks for vertices 3 and 4, one more than
    // the source holds.
    const Case cases[] = {
        {"skinned", 1, 2, 0, 0, 0, 4, 26, true},
        {"no bones", 0, 2, 0, 0, 0, 4, 26, false},
        {"four normal streams", 1, 4, 0, 0, 0, 4, 26, false},
        {"weights not 16-bit", 1, 2, 0, 0, 0, 4, 25, false},
        {"range past the vertices", 1, 2, 0, 0, 3, 2, 26, false},
        {"range past the source vertices into the weights", 1, 2, 0, 0, 3, 2, 26, false},
        {"normal outputs narrower than the source's", 1, 2, 4, 0, 0, 4, 26, false},
        {"no such ring slot", 1, 2, 0, 5, 0, 4, 26, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K4MeshData mesh = SkinnedMesh();
        K4MeshCPUSkinningData* data = mesh.mpCPUSkinningData.Get();
        // Cleared before the outputs are made, so they get one normal stream while the source
        // still claims two.
        if (c.vertexStreamsToClear != 0) {
            data->mVertexStreams.Clear(c.vertexStreamsToClear);
        }
        MeshCPUSkinningOutput output;
        MeshVertexStateRef states[MeshCPUSkinningOutput::kRingSlots];
        // The outputs of a mesh said to have more vertices than its skinning data holds.
        mesh.mVertexCount = std::strstr(c.name, "source") != nullptr ? 8 : 4;
        CreateCPUSkinningOutputs(output, states, mesh);
        // Changed only after the outputs exist, so that these still fit the undamaged mesh and the
        // submission itself has to notice.
        data->mNormalCount = c.normalCount;
        data->mWeightFormat = c.weightFormat;
        const MeshSkinningBones bones = OneMatrixBones(skeleton, map, c.boneCount);
        // State 0 serves for all rows, because slot 5 has no state of its own to pass.
        EXPECT_EQ(SubmitMeshCPUSkinningJob(*mpContext, output, c.slot, c.first, c.count, Vector3(1, 1, 1),
                                           Vector3(0, 0, 0), states[0].Get(), bones, data),
                  c.submitted);
        ExpectFrameUpdates(c.submitted);
    }
}

// Damaged record sizes of the skinning data: a job is submitted only when every source vertex
// of the range lies before the weights and every weight record inside the data.
TEST_F(MeshCPUSkinningJobTest, DamagedRecordSizesSubmitNothing) {
    const Matrix4 skeleton[1];
    const int32_t map[1] = {0};
    struct Case {
        const char* name;
        uint32_t vertexSize;
        uint32_t weightSize;
        uint32_t weightOffset;
        bool submitted;
    };
    // The data has 128 bytes. An offset of 92 cuts into vertex 3, which ends at 96; an offset of
    // 104 puts the last record at 128..136. The two huge values test overflow: in 32 bits
    // 0xFFFFFFF0 + 3 * 8 wraps to 8, and 2 * 0x80000000 wraps to 0, which would both look like
    // valid places.
    const Case cases[] = {
        {"sound", 24, 8, 4 * 24, true},
        {"vertices smaller than their packed size", 20, 8, 4 * 24, false},
        {"weight records smaller than 8 bytes", 24, 4, 4 * 24, false},
        {"weights overlapping the last vertex", 24, 8, 4 * 24 - 4, false},
        {"last weight record past the data", 24, 8, 4 * 24 + 8, false},
        {"weights far past the data", 24, 8, 0xFFFFFFF0u, false},
        {"weight records far apart", 24, 0x80000000u, 4 * 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K4MeshData mesh = SkinnedMesh();
        K4MeshCPUSkinningData* data = mesh.mpCPUSkinningData.Get();
        MeshCPUSkinningOutput output;
        MeshVertexStateRef states[MeshCPUSkinningOutput::kRingSlots];
        CreateCPUSkinningOutputs(output, states, mesh);
        // The sizes are damaged after the outputs are built, so only the submission sees them.
        data->mVertexSize = c.vertexSize;
        data->mWeightSize = c.weightSize;
        data->mWeightOffset = c.weightOffset;
        const MeshSkinningBones bones = OneMatrixBones(skeleton, map, 1);
        // The range 1..3 includes the last vertex, so the checks at the end of the vertices and of
        // the weights both apply.
        EXPECT_EQ(SubmitMeshCPUSkinningJob(*mpContext, output, 0, 1, 3, Vector3(1, 1, 1), Vector3(0, 0, 0),
                                           states[0].Get(), bones, data),
                  c.submitted);
        // Running the frame also proves that a refused job queued nothing that would read outside
        // the data later.
        ExpectFrameUpdates(c.submitted);
    }
}

} // namespace mesh_cpu_skinning_job_test
