/*
 * Builds d3dmesh files in memory from a MeshFileSpec, reads them through the mesh serializer and
 * checks the resulting D3DMesh, the bytes it writes back and the reason recorded for a refusal.
 * The damage tables share one path: a default spec, a lambda that alters a field or two, MeshFile
 * to turn the spec into bytes, then a read into a mesh. The default spec doubles as the known good
 * file against which round trips and failed reads are compared. The fixture brings up type
 * registration, the handle cache and the platform before a test, and takes the cache and the
 * platform down after it.
 */
#include "Render/Mesh/D3DMesh.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "D3DMeshTestSupport.h"
#include "GFXDevice_Null.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/MeshFuzzCheck.h"
#include "Render/RenderTypeRegistration.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Support/ClaimedSizeFixtures.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace d3dmesh_test {

using mesh_file::Bytes;
using mesh_file::MeshFileSpec;

// The order of this list is part of the file: File writes the class table in it, and the
// round-trip test compares that table byte for byte with the one the writer produces.
std::vector<MetaClassDescription*> MeshClasses() {
    return mesh_file::Classes();
}

// Rebuilds the whole file on each call. The symbols append to one static debug section that
// Sections clears first, so two files must not be built at the same time; the returned bytes are
// independent of it.
Bytes MeshFile(const MeshFileSpec& spec) {
    return mesh_file::WholeFile(spec);
}

// gtest makes a new fixture object for each test, so a test starts with its own device and its own
// handle cache.
struct D3DMeshTest : ::testing::Test {
    // The platform is given this object's address. As a member it lives until the fixture is
    // destroyed, which is after TearDown has shut the platform down.
    GFXDevice_Null mDevice;
    // Held through a pointer because its lifetime is narrower than the fixture's: built after
    // CreateTable and destroyed before DestroyTable.
    std::unique_ptr<HandleObjectCache> mpCache;

    void SetUp() override {
        PropertySetDescriptions::RegisterPropertySetTypes();
        RegisterRenderTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        GFXPlatformInitialize(&mDevice);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the platform first, then the cache, then the table that was
        // created before the cache.
        GFXPlatformShutdown();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }

    // Reads file into mesh and hands back the serializer's result for the test to judge. A refused
    // file is an ordinary result here and leaves failure null; a failure text fails the calling
    // test whatever the result is, so tests that expect a refusal can use this too.
    int32_t Read(const Bytes& file, D3DMesh& mesh) {
        const char* failure = nullptr;
        const int32_t result =
            mesh_fuzz::ReadMesh(serialized_object_fuzz::StreamOf(file.data(), file.size()), mesh, failure);
        EXPECT_EQ(failure, nullptr);
        return result;
    }
};

// Compares each loaded part with the literal the file builder wrote for it, so a change to the
// default MeshFileSpec or to the builder usually needs a matching change here.
TEST_F(D3DMeshTest, HandMadeFileReadsAndWritesBackIdentically) {
    const Bytes file = MeshFile(MeshFileSpec());
    D3DMesh mesh;
    ASSERT_EQ(Read(file, mesh), MetaOpResult_Succeed);

    EXPECT_EQ(std::string(mesh.mName.c_str()), "test mesh");
    EXPECT_EQ(mesh.mVersion, 55);
    EXPECT_EQ(mesh.mLightmapGlobalScale, 1.5f);
    EXPECT_EQ(mesh.mLODParamCRC, 0xABCDEF0123456789ull);
    const K4MeshData& data = mesh.mMeshData;
    ASSERT_EQ(data.mLODs.GetSize(), 2);
    // mBatches[0] holds the ordinary batches of a level and mBatches[1] its shadow batches. The
    // spec has one shadow batch list, which the builder writes into both levels.
    EXPECT_EQ(data.mLODs[0].mBatches[0].GetSize(), 2);
    EXPECT_EQ(data.mLODs[0].mBatches[1].GetSize(), 1);
    EXPECT_EQ(data.mLODs[1].mBatches[0].GetSize(), 1);
    EXPECT_EQ(data.mLODs[1].mPixelSize, 100.0f);
    EXPECT_EQ(data.mLODs[0].mBones.GetSize(), 2);
    const K4MeshBatch& first = data.mLODs[0].mBatches[0][0];
    // The file has no entry for slot 0 of this batch: only the pair (1, 3) and the closing -1 are
    // stored, so an absent slot must come out as -1.
    EXPECT_EQ(first.mTextureIndices.mIndex[0], -1);
    EXPECT_EQ(first.mTextureIndices.mIndex[1], 3);
    const K4MeshBatch& second = data.mLODs[0].mBatches[0][1];
    EXPECT_EQ(second.mTextureIndices.mIndex[0], 2);
    EXPECT_EQ(second.mTextureIndices.mIndex[1], -1);
    EXPECT_EQ(second.mMaterialIndex, 1);
    EXPECT_EQ(data.mLODs[0].mBatches[1][0].mMaterialIndex, -1);

    // The embedded material replaced the handle of the material flagged embedded; the other
    // material keeps its own.
    ASSERT_EQ(mesh.mInternalResources.GetSize(), 1);
    ASSERT_EQ(data.mMaterials.GetSize(), 2);
    EXPECT_EQ(data.mMaterials[0].mhMaterial.GetHandleObjectInfo(),
              mesh.mInternalResources[0].GetHandleObjectInfo());
    // Comparing handle infos alone would also pass for a handle that names the material without an
    // object, so the embedded property set must really have been loaded.
    EXPECT_NE(mesh.mInternalResources[0].GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    EXPECT_EQ(*data.mMaterials[1].mhMaterial.GetObjectName(), Symbol(mesh_file::kMaterialName));
    EXPECT_NE(data.mMaterials[1].mhMaterial.GetHandleObjectInfo(),
              mesh.mInternalResources[0].GetHandleObjectInfo());
    EXPECT_EQ(data.mMaterialOverrides[0].mMaterialIndex, 1u);
    EXPECT_EQ(data.mBones[0].mNumVerts, 4);
    EXPECT_EQ(data.mLocalTransforms[0].mCameraFacingType, 2);
    EXPECT_EQ(data.mLocalTransforms[0].mTransform.mTrans, Vector3(1, 2, 3));

    // Transforms in slots 1 and 3 only.
    EXPECT_TRUE(data.mTexCoordTransforms[0].IsIdentity());
    EXPECT_EQ(data.mTexCoordTransforms[1].mScale, Vector2(2, 2));
    EXPECT_TRUE(data.mTexCoordTransforms[2].IsIdentity());
    EXPECT_EQ(data.mTexCoordTransforms[3].mOffset, Vector2(0.5f, 0.25f));

    ASSERT_NE(data.mpCPUSkinningData.Get(), nullptr);
    // 112 bytes are four vertices of 20 bytes, ending at 80 where the weights start, plus four
    // weight records of 8 bytes.
    EXPECT_EQ(data.mpCPUSkinningData->mData.GetDataSize(), 112);
    EXPECT_EQ(data.mpCPUSkinningData->mWeightOffset, 80u);

    // The vertex state's buffers took their bytes from the third section.
    ASSERT_EQ(data.mVertexStates.size(), 1u);
    K4GFXVertexState* state = data.mVertexStates[0].Get();
    ASSERT_NE(state->GetIndexBuffer(0), nullptr);
    ASSERT_NE(state->GetVertexBuffer(0), nullptr);
    EXPECT_EQ(state->GetIndexBuffer(0)->mCount, 6u);
    EXPECT_TRUE(state->GetVertexBuffer(0)->GetDeviceBuffer());
    const auto* vertices = static_cast<const float*>(state->GetVertexBuffer(0)->EnsureCPUCopy(4));
    ASSERT_NE(vertices, nullptr);
    // The builder stores v * 3 + axis for each coordinate, so float 11 is the z of vertex 3, the
    // last one. Finding it shows that the vertex bytes were taken from behind the 12 index bytes
    // and not from the start of the section.
    EXPECT_EQ(vertices[11], 11.0f);

    ASSERT_NE(mesh.mpOcclusionMeshData, nullptr);
    EXPECT_EQ(mesh.mpOcclusionMeshData->GetIndexCount(), 6u);
    // The occlusion positions are the floats 0 to 11 laid out axis by axis, four per axis: axis 2
    // starts at float 8, and its entry for vertex 3 is 8 + 3 = 11.
    EXPECT_EQ(mesh.mpOcclusionMeshData->GetPositions(2)[3], 11.0f);

    uint32_t gpuBytes = 0;
    EXPECT_EQ(D3DMesh::MetaGetResourceMemorySize(&mesh, nullptr, nullptr, &gpuBytes), MetaOpResult_Succeed);
    // Six indices of 2 bytes and four vertices of 12 bytes. The 112 skinning bytes and the
    // occlusion mesh are not part of this figure.
    EXPECT_EQ(gpuBytes, 12u + 48u);

    // The second pass of the read built the mesh's property set: the "Visible" key and six keys
    // of each material, the render keys of the second under its legacy name.
    auto* properties = static_cast<PropertySet*>(mesh.mhMeshProperties.GetObject());
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->GetNumKeys(false), 13);
    EXPECT_NE(properties->GetKeyValue<bool>(Symbol("mesh_keys - Visible")), nullptr);
    EXPECT_NE(properties->GetKeyValue<Symbol>(Symbol("skin - Render Scene")), nullptr);
    EXPECT_NE(properties->GetKeyValue<Symbol>(Symbol("screen - Render Camera")), nullptr);
    EXPECT_EQ(properties->GetKeyValue<Symbol>(Symbol("cloth - Render Camera")), nullptr);

    // Equality covers the header, the class table and all three sections, so a field that is read
    // but dropped, or written in another order, shows up here even if no check above names it.
    EXPECT_EQ(mesh_fuzz::WriteMesh(mesh), file);
}

// A mesh whose occlusion mesh or mesh data cannot be written fails its write, and a save of it
// through a location leaves the file stored before byte for byte.
TEST_F(D3DMeshTest, AWriteFailingInTheOcclusionMeshOrMeshDataFailsAndKeepsTheStoredFile) {
    // The process id keeps test processes running side by side out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_mesh_save_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const Bytes file = MeshFile(MeshFileSpec());
    // A location saves over resources it holds: the file is there first.
    {
        // The inner scope closes the stream, so the bytes have reached the file before the
        // location is created over the folder.
        std::ofstream out(folder / "saved.d3dmesh", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<MeshSave>/"), String(folder.string().c_str()), false);
    ASSERT_TRUE(location);
    // Goes through the Save operation with a request, as opposed to WriteMesh, so that what
    // happens to the stored file is part of the test.
    auto save = [&](D3DMesh& mesh) {
        ResourceSaveRequest request;
        request.mName = Symbol("saved.d3dmesh");
        request.mpLocation = location;
        return Meta::PerformOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, MetaOperation_Save,
                                      &request);
    };
    auto stored = [&]() {
        std::ifstream file(folder / "saved.d3dmesh", std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    {
        D3DMesh mesh;
        ASSERT_EQ(Read(file, mesh), MetaOpResult_Succeed);
        ASSERT_EQ(save(mesh), MetaOpResult_Succeed);
    }
    // The baseline is taken after a save that succeeded, so the comparisons below are against the
    // location's own output and also prove that saving works before it is made to fail.
    const Bytes before = stored();
    ASSERT_FALSE(before.empty());

    struct Case {
        const char* mName;
        void (*mpBreak)(D3DMesh&);
    };
    const Case cases[] = {
        // Occlusion data claiming more positions than it holds.
        {"occlusion mesh",
         [](D3DMesh& mesh) {
             // The occlusion data sits behind a shared pointer, so a copy is damaged and swapped
             // in; other holders of the original keep it intact.
             auto damaged = std::make_shared<K4OcclusionMeshData>(*mesh.mpOcclusionMeshData);
             damaged->mVertexCount = 1000;
             mesh.mpOcclusionMeshData = damaged;
         }},
        // A vertex state that is gone.
        {"mesh data vertex state",
         [](D3DMesh& mesh) { mesh.mMeshData.mVertexStates[0] = MeshVertexStateRef(); }},
        // Skinned on the processor without its skinning data.
        {"mesh data skinning", [](D3DMesh& mesh) { mesh.mMeshData.mpCPUSkinningData = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        D3DMesh mesh;
        // A new mesh for each case, so the damage of one case cannot be what makes the next one
        // fail.
        ASSERT_EQ(Read(file, mesh), MetaOpResult_Succeed);
        c.mpBreak(mesh);
        EXPECT_TRUE(mesh_fuzz::WriteMesh(mesh).empty()) << "the write answers failure";
        EXPECT_NE(save(mesh), MetaOpResult_Succeed);
        // Checked after every failing save: a save that truncated the file or wrote part of it
        // before noticing the failure would differ here.
        EXPECT_EQ(stored(), before);
    }
    std::filesystem::remove_all(folder);
}

// The versions come in pairs around each threshold: 18 and 19 for being read at all, 21 and 22 for
// the embedded table, 51 and 52 for the occlusion flag. The builder applies the same thresholds
// when it writes, so a reader that disagrees by one version loses its place in the bytes.
TEST_F(D3DMeshTest, VersionsDecideTheSections) {
    struct Case {
        int32_t mVersion;
        bool mReads;
        bool mEmbedded;  // the embedded-resource table is read
        bool mOcclusion; // the occlusion flag is read
    };
    const Case cases[] = {
        {18, false, false, false}, {19, true, false, false}, {21, true, false, false},
        {22, true, true, false},   {51, true, true, false},  {52, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mVersion);
        MeshFileSpec spec;
        spec.mVersion = c.mVersion;
        D3DMesh mesh;
        ASSERT_EQ(Read(MeshFile(spec), mesh) == MetaOpResult_Succeed, c.mReads);
        if (!c.mReads) {
            EXPECT_EQ(mesh.mMeshData.mLODs.GetSize(), 0);
            continue;
        }
        EXPECT_EQ(mesh.mInternalResources.GetSize(), c.mEmbedded ? 1 : 0);
        EXPECT_EQ(mesh.mpOcclusionMeshData != nullptr, c.mOcclusion);
        // Without the table the flagged material keeps the handle its name gave it.
        EXPECT_EQ(*mesh.mMeshData.mMaterials[0].mhMaterial.GetObjectName(), Symbol(mesh_file::kEmbeddedName));
        // One expression serves both cases. From version 22 the handle must equal the embedded
        // resource's, so the comparison has to be true. Before that it is compared with null and
        // has to be false, which says that the handle still has an info of its own.
        EXPECT_EQ(mesh.mMeshData.mMaterials[0].mhMaterial.GetHandleObjectInfo() ==
                      (c.mEmbedded ? mesh.mInternalResources[0].GetHandleObjectInfo() : nullptr),
                  c.mEmbedded);
        // Whatever was read, a written mesh is version 55 and reads back.
        const Bytes written = mesh_fuzz::WriteMesh(mesh);
        ASSERT_FALSE(written.empty());
        D3DMesh again;
        EXPECT_EQ(Read(written, again), MetaOpResult_Succeed);
        EXPECT_EQ(again.mVersion, 55);
    }
}

TEST_F(D3DMeshTest, DamagedFilesFailAndLeaveTheMeshAsItWas) {
    struct Case {
        const char* mWhat;
        void (*mDamage)(MeshFileSpec&);
    };
    // Several values sit just past a limit, where an off-by-one check would let them through:
    // start index 4 plus 3 indices reaches 7 of 6, and weights at 84 need 84 + 4 * 8 = 116 of 112
    // bytes. Vertices of 24 bytes end at 96, inside the weights that start at 80. Others aim at
    // overflow: 0x55555556 triangles are 0x100000002 indices, which is 2 in 32 bits and would fit
    // after start 2.
    const Case cases[] = {
        {"batch material index past the materials",
         [](MeshFileSpec& s) { s.mLODBatches[0][0].mMaterial = 2; }},
        {"batch material index below -1", [](MeshFileSpec& s) { s.mLODBatches[0][0].mMaterial = -2; }},
        {"texture slot past the textures", [](MeshFileSpec& s) { s.mLODBatches[0][0].mSlot1 = 4; }},
        {"shadow batch texture slot past the textures",
         [](MeshFileSpec& s) { s.mShadowBatches[0].mSlot0 = 9; }},
        {"override material index past the materials", [](MeshFileSpec& s) { s.mOverrideMaterial = 2; }},
        {"vertex-state index past the states", [](MeshFileSpec& s) { s.mLODVertexStateIndex = 1; }},
        {"level vertex range past the vertices", [](MeshFileSpec& s) { s.mLODVertexStart = 1; }},
        {"batch vertex range past the vertices", [](MeshFileSpec& s) { s.mLODBatches[1][0].mMaxVert = 4; }},
        {"batch vertex range reversed",
         [](MeshFileSpec& s) {
             // Both ends name vertices that exist, so checking each end against the vertex count
             // is not enough; their order matters too.
             s.mLODBatches[1][0].mMinVert = 3;
             s.mLODBatches[1][0].mMaxVert = 2;
         }},
        {"batch index range past the indices", [](MeshFileSpec& s) { s.mLODBatches[1][0].mStartIndex = 4; }},
        {"texture-coordinate slot 4", [](MeshFileSpec& s) { s.mTexCoordSlotB = 4; }},
        {"occlusion batch past the indices", [](MeshFileSpec& s) { s.mOcclusionIndex = 4; }},
        {"occlusion triangles past the indices",
         [](MeshFileSpec& s) { s.mOcclusionTriangles = 0x55555556u; }},
        {"attribute names a missing buffer", [](MeshFileSpec& s) { s.mAttributeBuffer = 1; }},
        {"skinning vertex size below a vertex", [](MeshFileSpec& s) { s.mSkinVertexSize = 19; }},
        {"skinning weights past the data", [](MeshFileSpec& s) { s.mSkinWeightOffset = 84; }},
        {"skinning vertices past the weights", [](MeshFileSpec& s) { s.mSkinVertexSize = 24; }},
        {"embedded count past the bytes", [](MeshFileSpec& s) { s.mEmbeddedCount = 0x7FFFFFFF; }},
        {"negative embedded count", [](MeshFileSpec& s) { s.mEmbeddedCount = -1; }},
        {"vertex-state count past the bytes", [](MeshFileSpec& s) { s.mVertexStateCount = 0x10000000; }},
        {"negative vertex-state count", [](MeshFileSpec& s) { s.mVertexStateCount = -1; }},
        {"buffer bytes past the third section", [](MeshFileSpec& s) { s.mSection3Cut = 1; }},
        {"buffer of more than 32 bits of bytes",
         [](MeshFileSpec& s) {
             // 0x20000000 * 0x10 is 0x200000000, whose low 32 bits are 0. A product kept in 32
             // bits would see an empty buffer and accept it.
             s.mVertexCount = 0x20000000;
             s.mVertexStride = 0x10;
         }},
        {"stride past the limit", [](MeshFileSpec& s) { s.mVertexStride = 0x10001; }},
        {"huge claimed vertex count", [](MeshFileSpec& s) { s.mVertexCount = 0x0FFFFFFF; }},
    };
    // The mesh starts as a good one; a failed read changes nothing.
    const Bytes good = MeshFile(MeshFileSpec());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        MeshFileSpec spec;
        c.mDamage(spec);
        D3DMesh mesh;
        ASSERT_EQ(Read(good, mesh), MetaOpResult_Succeed);
        // The address is kept, not the contents: a failed read must leave the very same state
        // object in place, not an equal one rebuilt later.
        K4GFXVertexState* before = mesh.mMeshData.mVertexStates[0].Get();
        // Built before the heap scope opens, so that the builder's own allocations do not count
        // towards the peak.
        const Bytes damaged = MeshFile(spec);
        test::HeapPeakScope peak;
        EXPECT_NE(Read(damaged, mesh), MetaOpResult_Succeed);
        // A vertex count of 0x0FFFFFFF at 12 bytes claims about 3.2 GB while the file stores 48
        // bytes. Staying under 1 MiB shows that claimed sizes are checked before memory is taken
        // for them.
        EXPECT_LT(peak.Peak(), int64_t{1} << 20);
        EXPECT_EQ(mesh.mMeshData.mVertexStates[0].Get(), before);
        EXPECT_EQ(mesh.mInternalResources.GetSize(), 1);
        // Writing the mesh out compares everything that is serialized, including parts the two
        // checks above do not look at.
        EXPECT_EQ(mesh_fuzz::WriteMesh(mesh), good);
    }

    // Truncated anywhere: a cut file fails cleanly.
    for (size_t keep = 0; keep < good.size(); keep += 7) {
        D3DMesh mesh;
        EXPECT_NE(Read(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)), mesh),
                  MetaOpResult_Succeed)
            << keep;
        EXPECT_EQ(mesh.mMeshData.mLODs.GetSize(), 0) << keep;
    }
}

// Every index a batch draws must name a vertex of the batch's range, and that vertex (after the
// batch's base) must exist: the draw and the mesh-line pass fetch through the indices, and a
// driver without robust access would read whatever lies past the buffer. A mesh that breaks
// this is refused with the reason.
TEST_F(D3DMeshTest, IndicesOutsideTheirBatchAreRefusedWithTheReason) {
    struct Case {
        const char* mWhat;
        void (*mDamage)(MeshFileSpec&);
        const char* mReason; // null: the mesh loads
    };
    // These texts are compared whole with the recorded reason, so rewording a refusal in the
    // reader means changing them here.
    const char* outside = "batch index outside the batch's vertex range";
    const char* pastVertices = "batch vertex range past its vertex buffers";
    const char* width = "index buffer of neither 16- nor 32-bit indices";
    // The stored indices are 0, 1, 2, 2, 1, 3 over four vertices. With a last vertex of 2 the
    // final index 3 falls outside; with a first vertex of 1 the leading 0 does. The second level
    // draws only entries 3 to 5, which are 2, 1, 3, so a first vertex of 2 is broken by the 1. A
    // base of 1 turns the range 0 to 3 into vertices 1 to 4, past the last vertex 3, and is
    // refused for the range and not for an index.
    const Case cases[] = {
        {"an index above the batch's last vertex", [](MeshFileSpec& s) { s.mLODBatches[0][0].mMaxVert = 2; },
         outside},
        {"an index below the batch's first vertex", [](MeshFileSpec& s) { s.mLODBatches[0][0].mMinVert = 1; },
         outside},
        {"an index naming a vertex the buffer does not hold",
         [](MeshFileSpec& s) { s.mIndices = {0, 1, 2, 2, 1, 9}; }, outside},
        {"the 16-bit index 0xFFFF", [](MeshFileSpec& s) { s.mIndices = {0, 1, 2, 2, 1, 0xFFFF}; }, outside},
        {"a shadow batch's index outside its range",
         [](MeshFileSpec& s) { s.mShadowBatches[0].mMaxVert = 2; }, outside},
        {"the second level's batch, indices 3 .. 5 only",
         [](MeshFileSpec& s) { s.mLODBatches[1][0].mMinVert = 2; }, outside},
        {"a base that moves the range past the vertices",
         [](MeshFileSpec& s) { s.mLODBatches[0][0].mBase = 1; }, pastVertices},
        {"a 32-bit index past the vertices",
         [](MeshFileSpec& s) {
             // The low 16 bits of 0x10003 are 3, a valid vertex. The index is caught only if all
             // four bytes are read and compared.
             s.mIndexStride = 4;
             s.mIndices = {0, 1, 2, 2, 1, 0x10003};
         },
         outside},
        {"one-byte indices", [](MeshFileSpec& s) { s.mIndexStride = 1; }, width},
        {"three-byte indices", [](MeshFileSpec& s) { s.mIndexStride = 3; }, width},
        // What stays within the ranges loads.
        {"32-bit indices within the ranges", [](MeshFileSpec& s) { s.mIndexStride = 4; }, nullptr},
        {"a base with the range still inside the vertices",
         [](MeshFileSpec& s) {
             // Base 1 with the range 1 to 2 reaches vertices 2 and 3, both present. The last index
             // has to drop from 3 to 2 as well, or it would lie above the new mMaxVert. The first
             // level's batches keep their range of 0 to 3 and still hold.
             s.mLODBatches[1][0].mBase = 1;
             s.mLODBatches[1][0].mMaxVert = 2;
             s.mIndices = {0, 1, 2, 2, 1, 2};
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        MeshFileSpec spec;
        c.mDamage(spec);
        const Bytes file = MeshFile(spec);
        MetaStream stream;
        ASSERT_TRUE(stream.Attach(serialized_object_fuzz::StreamOf(file.data(), file.size()),
                                  MetaStream::eMetaStream_Read, nullptr));
        D3DMesh mesh;
        // Opened before the read because a refusal is recorded for the load in progress; it must
        // still be open when the reason is compared below.
        LoadRefusalScope refusal;
        const int32_t result =
            D3DMesh::MetaSerialize(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, &stream);
        stream.Close();
        if (c.mReason == nullptr) {
            EXPECT_EQ(result, MetaOpResult_Succeed);
            // A mesh that loads must not leave a reason behind, or a later message could blame a
            // file that was fine.
            EXPECT_FALSE(refusal.HasReason());
            EXPECT_EQ(mesh.mMeshData.mLODs.GetSize(), 2);
            continue;
        }
        EXPECT_NE(result, MetaOpResult_Succeed);
        EXPECT_EQ(mesh.mMeshData.mLODs.GetSize(), 0) << "nothing of a refused mesh is kept";
        EXPECT_STREQ(refusal.GetReason(), c.mReason);
    }
}

// Each refusal records its reason for the load in progress, which names it with the file.
TEST_F(D3DMeshTest, ARefusedFileSaysWhy) {
    struct Case {
        void (*mDamage)(MeshFileSpec&);
        const char* mReason;
    };
    // Counts appear in decimal: 0x7FFFFFFF is 2147483647 and 0x10000000 is 268435456. Buffers are
    // numbered in stored order, the index buffer as 0 and the vertex buffer as 1. Cutting one byte
    // from the third section therefore names buffer 1: the 12 index bytes are still complete, and
    // the vertices have 47 of their 48 bytes.
    const Case cases[] = {
        {[](MeshFileSpec& s) { s.mVersion = 18; }, "version 18, older than the oldest read (19)"},
        {[](MeshFileSpec& s) { s.mLODBatches[0][0].mMaterial = 2; }, "batch material index out of range"},
        {[](MeshFileSpec& s) { s.mOverrideMaterial = 2; }, "override material index out of range"},
        {[](MeshFileSpec& s) { s.mLODVertexStart = 1; }, "level vertex range past its vertex buffers"},
        {[](MeshFileSpec& s) { s.mLODBatches[1][0].mStartIndex = 4; },
         "batch index range past its index buffer"},
        {[](MeshFileSpec& s) { s.mTexCoordSlotB = 4; },
         "a texture coordinate transform of slot 4, past the slots"},
        {[](MeshFileSpec& s) { s.mOcclusionIndex = 4; }, "occlusion batch past the indices"},
        {[](MeshFileSpec& s) { s.mSkinVertexSize = 19; }, "CPU-skinning vertex or weight size too small"},
        {[](MeshFileSpec& s) { s.mEmbeddedCount = 0x7FFFFFFF; },
         "2147483647 embedded resources, more than the bytes left hold"},
        {[](MeshFileSpec& s) { s.mVertexStateCount = 0x10000000; },
         "268435456 vertex states, more than the bytes left hold"},
        {[](MeshFileSpec& s) { s.mAttributeBuffer = 1; },
         "vertex attribute 0 of a vertex state is out of range"},
        {[](MeshFileSpec& s) { s.mVertexStride = 0x10001; },
         "buffer 1 of a vertex state has a format, stride, size or use out of range"},
        {[](MeshFileSpec& s) { s.mSection3Cut = 1; },
         "buffer 1 of a vertex state runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mReason);
        MeshFileSpec spec;
        c.mDamage(spec);
        D3DMesh mesh;
        LoadRefusalScope refusal;
        EXPECT_NE(Read(MeshFile(spec), mesh), MetaOpResult_Succeed);
        EXPECT_STREQ(refusal.GetReason(), c.mReason);
    }
}

TEST_F(D3DMeshTest, TextureIndicesStoreOnlyTheSlotsInUse) {
    // Slot 1 alone is written as (1, index) then -1; reading it leaves slot 0 at -1; a slot
    // number above 1 is read and dropped.
    struct Case {
        int32_t mSlot0, mSlot1;
        std::vector<int32_t> mWords;
    };
    // Each stored pair is a slot number and its texture index, lower slot first, and a single -1
    // ends the list. Slots (2, 3) become 0, 2, 1, 3, -1, while two empty slots leave just the -1.
    const Case cases[] = {{-1, -1, {-1}}, {-1, 5, {1, 5, -1}}, {2, -1, {0, 2, -1}}, {2, 3, {0, 2, 1, 3, -1}}};
    MetaClassDescription* type = GetMetaClassDescription<K4MeshTextureIndices>();
    for (const Case& c : cases) {
        K4MeshTextureIndices indices;
        indices.mIndex[0] = c.mSlot0;
        indices.mIndex[1] = c.mSlot1;
        Bytes expected;
        for (int32_t w : c.mWords) {
            mesh_file::I32(expected, w);
        }
        // No class is listed (the record has its own serializer), so section 1 follows the
        // 20-byte header.
        const Bytes written =
            serialized_object_fuzz::WriteObject(&indices, type, &K4MeshTextureIndices::MetaSerialize);
        // The header is 4 bytes of magic, three section sizes and a class count of 0: 4 + 12 + 4 =
        // 20. The check also keeps begin() + 20 below within the vector.
        ASSERT_GE(written.size(), 20u);
        // Compares through to the end of the file, so it also requires that the second and third
        // sections are empty.
        EXPECT_EQ(Bytes(written.begin() + 20, written.end()), expected) << c.mSlot0 << " " << c.mSlot1;
    }
    // Reading pairs with a slot above 1 in between.
    Bytes section;
    // The pair (7, 99) has to be consumed in full, number and index. If only the 7 were skipped,
    // 99 would be taken for the next slot number and the pair (1, 4) would be lost.
    for (int32_t w : {7, 99, 1, 4, -1}) {
        mesh_file::I32(section, w);
    }
    // The class table is empty, matching what the writer produces for this record above.
    const Bytes file = mesh_file::File(section, {}, {}, {});
    K4MeshTextureIndices read;
    const char* failure = nullptr;
    EXPECT_EQ(serialized_object_fuzz::ReadObject(serialized_object_fuzz::StreamOf(file.data(), file.size()),
                                                 &read, type, &K4MeshTextureIndices::MetaSerialize, nullptr,
                                                 failure),
              MetaOpResult_Succeed);
    EXPECT_EQ(read.mIndex[0], -1);
    EXPECT_EQ(read.mIndex[1], 4);
}

TEST_F(D3DMeshTest, CopiesShareStatesAndEmbeddedResources) {
    D3DMesh mesh;
    ASSERT_EQ(Read(MeshFile(MeshFileSpec()), mesh), MetaOpResult_Succeed);
    K4GFXVertexState* state = mesh.mMeshData.mVertexStates[0].Get();
    // Other owners may hold references already, so the checks below are relative to this count and
    // not to a fixed number.
    const int32_t stateRefs = state->GetRefCount();
    {
        // The inner scope ends the copy while the source lives on, which is when a wrongly shared
        // reference would be released twice.
        D3DMesh copy(mesh);
        EXPECT_EQ(copy.mMeshData.mVertexStates[0].Get(), state);
        EXPECT_EQ(state->GetRefCount(), stateRefs + 1);
        // These compare pointers, not contents: a deep copy of the occlusion or skinning data
        // would fail here even with equal bytes.
        EXPECT_EQ(copy.mpOcclusionMeshData, mesh.mpOcclusionMeshData);
        EXPECT_EQ(copy.mMeshData.mpCPUSkinningData.Get(), mesh.mMeshData.mpCPUSkinningData.Get());
    }
    // The copy's end leaves the source's embedded material in place.
    EXPECT_EQ(state->GetRefCount(), stateRefs);
    ASSERT_EQ(mesh.mInternalResources.GetSize(), 1);
    EXPECT_NE(mesh.mInternalResources[0].GetHandleObjectInfo()->GetObjectPointer(), nullptr);
}

// Runs MeshFuzzCheck over the "Mesh" corpus twice, first on the inputs as stored and then on
// mutated ones, so ordinary test runs exercise the fuzz check too.
TEST_F(D3DMeshTest, FuzzCorpusReplays) {
    test::ReplayFuzzCorpus("Mesh", MeshFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Mesh", 58, 300, MeshFuzzCheck);
}

} // namespace d3dmesh_test
