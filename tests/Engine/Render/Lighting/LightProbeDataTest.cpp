// Light probes and their tetrahedral mesh: the layouts; the walk to the tetrahedron that holds a
// point (inside, across a face, out of the hull with and without a known start); the
// coefficient encoding; samples that move and blend; "probe" files of every version made by
// hand from the stored layouts, read to the records worked out here, the current version
// written back byte for byte; the older layout's records at their defaults; damaged files
// refused with a reason; and the fuzz corpus, whose seeds reach every version's reader.
#include "Render/Lighting/LightProbeData.h"

#include "../../Meta/Handles/HandleTestSupport.h"
#include "../../Meta/Stream/MetaSerializeTestSupport.h"
#include "../../Meta/Types/MemberLayoutCheck.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Render/LightProbeFuzzCheck.h"
#include "Render/RenderTypeRegistration.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace light_probe_data_test {

using MetaSerializeTestSupport::ByteVector;
using MetaSerializeTestSupport::ClassEntry;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutFloat;
using MetaSerializeTestSupport::PutString;
using MetaSerializeTestSupport::PutU32;
using Tetrahedron = TetrahedralMeshData::Tetrahedron;

void PutU16(ByteVector& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Two tetrahedra sharing the face x + y + z = 1: tetrahedron 0 has the origin as corner 3 and the
// unit axes as corners 0-2 (its matrix the identity); tetrahedron 1 has (1, 1, 1) as corner 3.
// Vertices: 0 origin, 1 (1,0,0), 2 (0,1,0), 3 (0,0,1), 4 (1,1,1).
const float kMatrix0[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float kMatrix1[9] = {0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f};
const Vector3 kVertices[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};

void PutTetrahedron(ByteVector& bytes, const float matrix[9], const int32_t neighbours[4],
                    const uint16_t corners[4]) {
    for (int i = 0; i < 9; ++i) {
        PutFloat(bytes, matrix[i]);
    }
    for (int i = 0; i < 4; ++i) {
        PutU32(bytes, static_cast<uint32_t>(neighbours[i]));
    }
    for (int i = 0; i < 4; ++i) {
        PutU16(bytes, corners[i]);
    }
}

// The mesh's block: the two tetrahedra, then the five vertices.
ByteVector MeshBlock() {
    ByteVector bytes;
    const int32_t n0[4] = {-1, -1, -1, 1};
    const int32_t n1[4] = {-1, -1, -1, 0};
    const uint16_t c0[4] = {1, 2, 3, 0};
    const uint16_t c1[4] = {1, 2, 3, 4};
    PutTetrahedron(bytes, kMatrix0, n0, c0);
    PutTetrahedron(bytes, kMatrix1, n1, c1);
    for (const Vector3& v : kVertices) {
        PutFloat(bytes, v.x);
        PutFloat(bytes, v.y);
        PutFloat(bytes, v.z);
    }
    return bytes;
}

// The mesh member as a probe stores it: in a block, version 1, the counts, the raw block.
ByteVector MeshMember() {
    ByteVector content;
    PutU32(content, 1);
    PutU32(content, 2);
    PutU32(content, 5);
    const ByteVector block = MeshBlock();
    content.insert(content.end(), block.begin(), block.end());
    ByteVector member;
    PutBlock(member, content);
    return member;
}

// One probe's record with every coefficient c (0..11) stored as base + c.
void PutRecord(ByteVector& bytes, int16_t base) {
    for (int c = 0; c < 12; ++c) {
        PutU16(bytes, static_cast<uint16_t>(base + c));
    }
}

namespace LightProbeFuzzSeeds {

// The members of a current-layout probe file of version v, up to the coefficient sets.
ByteVector Head(int32_t version) {
    ByteVector bytes;
    ByteVector name;
    PutString(name, "room.probe");
    PutBlock(bytes, name);
    PutU32(bytes, static_cast<uint32_t>(version));
    const ByteVector mesh = MeshMember();
    bytes.insert(bytes.end(), mesh.begin(), mesh.end());
    return bytes;
}

// A set flag and, when present, its block of five records based at base (+100 per probe).
void PutSet(ByteVector& bytes, bool present, int16_t base) {
    bytes.push_back(present ? '1' : '0');
    if (present) {
        ByteVector records;
        for (int p = 0; p < 5; ++p) {
            PutRecord(records, static_cast<int16_t>(base + 100 * p));
        }
        PutBlock(bytes, records);
    }
}

// A version-1 file's section, made by hand from the older layout: the name, the version and the
// counts as members, then the mesh raw in its older records (of which two are hull cells and
// one names a neighbour past the table), then 56-byte coefficient records.
ByteVector VersionOneSection() {
    ByteVector bytes;
    ByteVector name;
    PutString(name, "old.probe");
    PutBlock(bytes, name);
    PutU32(bytes, 1);
    PutU32(bytes, 4); // tetrahedra, two of them hull cells
    PutU32(bytes, 5); // probes
    // Older records: three rows of four floats (the fourth ignored), neighbours, corners.
    auto putLegacy = [&](const float matrix[9], std::initializer_list<int32_t> neighbours,
                         std::initializer_list<uint16_t> corners) {
        for (int row = 0; row < 3; ++row) {
            for (int i = 0; i < 3; ++i) {
                PutFloat(bytes, matrix[row * 3 + i]);
            }
            PutFloat(bytes, 99.0f);
        }
        for (int32_t n : neighbours) {
            PutU32(bytes, static_cast<uint32_t>(n));
        }
        for (uint16_t c : corners) {
            PutU16(bytes, c);
        }
    };
    putLegacy(kMatrix0, {1, 3, 1, 2}, {1, 2, 3, 0});
    putLegacy(kMatrix0, {0, 0, 0, 0}, {1, 2, 3, 0xFFFF});
    putLegacy(kMatrix1, {3, 1, 9, 0}, {1, 2, 3, 4}); // 9: outside the older table
    putLegacy(kMatrix0, {2, 2, 2, 2}, {1, 2, 3, 0xFFFE});
    for (const Vector3& v : kVertices) {
        PutFloat(bytes, v.x);
        PutFloat(bytes, v.y);
        PutFloat(bytes, v.z);
    }
    for (int i = 0; i < 15; ++i) {
        PutFloat(bytes, 55.0f); // the second half of the vertex area is not kept
    }
    for (int p = 0; p < 5; ++p) {
        for (int i = 0; i < 28; ++i) {
            PutU16(bytes, i % 9 == 0 ? 1024 : 0);
        }
    }
    return bytes;
}

// A version-0 file's section, made by hand from the older layout: the mesh and the coefficients
// as described arrays (one vertex more than there are coefficient sets, one neighbour past the
// tetrahedra).
ByteVector VersionZeroSection() {
    auto arrayOfInts = [](ByteVector& bytes, std::initializer_list<int32_t> values) {
        ByteVector content;
        for (int32_t v : values) {
            PutU32(content, static_cast<uint32_t>(v));
        }
        PutBlock(bytes, content);
    };
    // mMatrix holds the rows of M as its columns 0-2 (floats k, 4 + k and 8 + k of row k).
    auto putMatrix = [](ByteVector& bytes, const float m[9]) {
        for (int i = 0; i < 16; ++i) {
            const int row = i / 4;
            const int column = i % 4;
            PutFloat(bytes, row < 3 && column < 3 ? m[column * 3 + row] : (row == column ? 1.0f : 0.0f));
        }
    };
    ByteVector bytes;
    ByteVector name;
    PutString(name, "oldest.probe");
    PutBlock(bytes, name);
    PutU32(bytes, 0);
    ByteVector tetrahedra;
    PutU32(tetrahedra, 2);
    arrayOfInts(tetrahedra, {1, 2, 3, 0});
    arrayOfInts(tetrahedra, {-1, -1, -1, 1});
    putMatrix(tetrahedra, kMatrix0);
    arrayOfInts(tetrahedra, {1, 2, 3, 4});
    arrayOfInts(tetrahedra, {-1, -1, 5, 0}); // 5: past the count, a hull face
    putMatrix(tetrahedra, kMatrix1);
    PutBlock(bytes, tetrahedra);
    ByteVector vertices;
    PutU32(vertices, 6); // one more than there are coefficient sets: the shorter array decides
    for (const Vector3& v : kVertices) {
        PutFloat(vertices, v.x);
        PutFloat(vertices, v.y);
        PutFloat(vertices, v.z);
    }
    for (int i = 0; i < 3; ++i) {
        PutFloat(vertices, 8.0f);
    }
    PutBlock(bytes, vertices);
    ByteVector hull;
    PutU32(hull, 0);
    PutBlock(bytes, hull);
    ByteVector sh;
    PutU32(sh, 5);
    for (int p = 0; p < 5; ++p) {
        for (float scale : {1.0f, 16.0f, -4.0f}) {
            ByteVector colour;
            for (int k = 0; k < 9; ++k) {
                PutFloat(colour, k == 0 ? scale : 0.25f);
            }
            PutBlock(sh, colour);
        }
    }
    PutBlock(bytes, sh);
    PutU32(bytes, 2);
    PutU32(bytes, 5);
    return bytes;
}

} // namespace LightProbeFuzzSeeds

class LightProbeDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterRenderTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }

    static MetaClassDescription* ProbeType() { return GetMetaClassDescription<LightProbeData>(); }

    // The class entries a probe file lists, with the probe's own at versionCrc (0: current).
    static std::vector<ClassEntry> Classes(uint32_t versionCrc = 0) {
        std::vector<ClassEntry> classes{MetaSerializeTestSupport::Current(ProbeType())};
        if (versionCrc != 0) {
            classes[0].mVersionCrc = versionCrc;
        }
        for (MetaClassDescription* type :
             {GetMetaClassDescription<TetrahedralMeshData>(),
              GetMetaClassDescription<DCArray<LightProbeData::Tetrahedra>>(),
              GetMetaClassDescription<DCArray<LightProbeData::ProbeSH>>(),
              GetMetaClassDescription<DCArray<Vector3>>(),
              GetMetaClassDescription<LightProbeData::Tetrahedra>(),
              GetMetaClassDescription<LightProbeData::ProbeSH>(),
              GetMetaClassDescription<SArray<int32_t, 4>>(), GetMetaClassDescription<SArray<float, 9>>(),
              GetMetaClassDescription<Matrix4>(), GetMetaClassDescription<Vector3>()}) {
            classes.push_back(MetaSerializeTestSupport::Current(type));
        }
        return classes;
    }

    struct Outcome {
        int32_t mResult;
        bool mConsumed;
        bool mConverted;
        std::string mReason;
    };
    static Outcome ReadProbe(const ByteVector& section, LightProbeData& probe, uint32_t versionCrc = 0) {
        LoadRefusalScope scope;
        const MetaSerializeTestSupport::ReadResult read = MetaSerializeTestSupport::Read(
            MetaSerializeTestSupport::MakeFile(Classes(versionCrc), section), &probe, ProbeType());
        return {read.mResult, read.mbConsumedSection,
                (read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember) != 0, scope.GetReason()};
    }

    static ByteVector Head(int32_t version) { return LightProbeFuzzSeeds::Head(version); }
    static void PutSet(ByteVector& bytes, bool present, int16_t base) {
        LightProbeFuzzSeeds::PutSet(bytes, present, base);
    }

    static void ExpectMesh(const LightProbeData& probe) {
        const TetrahedralMeshData& mesh = probe.mTetrahedralMeshData;
        ASSERT_EQ(mesh.mTetrahedraCount, 2);
        ASSERT_EQ(mesh.mVertexCount, 5);
        EXPECT_EQ(std::memcmp(mesh.mpTetrahedra[1].mMatrix, kMatrix1, sizeof(kMatrix1)), 0);
        EXPECT_EQ(mesh.mpTetrahedra[0].mNeighbours[3], 1);
        EXPECT_EQ(mesh.mpTetrahedra[1].mCorners[3], 4);
        EXPECT_EQ(mesh.mpVertices[4], Vector3(1, 1, 1));
    }
};

TEST_F(LightProbeDataTest, Layouts) {
    using MemberLayoutCheck::CheckLayout;
    CheckLayout(GetMetaClassDescription<TetrahedralMeshData>(), "TetrahedralMeshData", 0,
                {{"mVersion", "int32"}, {"mTetrahedraCount", "int32"}, {"mVertexCount", "int32"}});
    CheckLayout(
        ProbeType(), "LightProbeData", 0,
        {{"mName", "String"}, {"mVersion", "int32"}, {"mTetrahedralMeshData", "TetrahedralMeshData"}});
    CheckLayout(
        GetMetaClassDescription<LightProbeData::Tetrahedra>(), "LightProbeData::Tetrahedra", 0,
        {{"mPointIndex", "SArray<int,4>"}, {"mNeighbourIndex", "SArray<int,4>"}, {"mMatrix", "Matrix4"}});
    CheckLayout(GetMetaClassDescription<LightProbeData::ProbeSH>(), "LightProbeData::ProbeSH", 0,
                {{"mRed", "SArray<float,9>"}, {"mGreen", "SArray<float,9>"}, {"mBlue", "SArray<float,9>"}});
    EXPECT_EQ(MetaClassDescription::FindByExtension("probe"), ProbeType());
}

// The older layout's records: a tetrahedron added without a value has every index 0 and the
// identity matrix (in 16-byte aligned storage), a probe's coefficients start at zero, and a
// coefficient array writes its nine floats with no count before them.
TEST_F(LightProbeDataTest, OlderLayoutRecordsStartAtTheirDefaults) {
    DCArray<LightProbeData::Tetrahedra> tetrahedra;
    LightProbeData::Tetrahedra filled;
    filled.mPointIndex = {1, 2, 3, 4};
    filled.mNeighbourIndex = {5, 6, 7, 8};
    ASSERT_TRUE(tetrahedra.AddElement(0, nullptr, &filled, nullptr));
    ASSERT_TRUE(tetrahedra.AddElement(0, nullptr, nullptr, nullptr));
    ASSERT_EQ(tetrahedra.GetSize(), 2);
    const LightProbeData::Tetrahedra& added = tetrahedra[0];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&added) % 16, 0u);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(added.mPointIndex[i], 0) << i;
        EXPECT_EQ(added.mNeighbourIndex[i], 0) << i;
        for (int32_t j = 0; j < 4; ++j) {
            EXPECT_EQ(added.mMatrix(i, j), i == j ? 1.0f : 0.0f) << i << "," << j;
        }
    }
    EXPECT_EQ(tetrahedra[1].mNeighbourIndex[3], 8);

    DCArray<LightProbeData::ProbeSH> probes;
    ASSERT_TRUE(probes.AddElement(0, nullptr, nullptr, nullptr));
    for (const SArray<float, 9>* channel : {&probes[0].mRed, &probes[0].mGreen, &probes[0].mBlue}) {
        for (int32_t i = 0; i < 9; ++i) {
            EXPECT_EQ((*channel)[i], 0.0f) << i;
        }
    }

    SArray<float, 9> coefficients{};
    ByteVector expected;
    for (int32_t i = 0; i < 9; ++i) {
        coefficients[i] = 0.25f * static_cast<float>(i + 1);
        PutFloat(expected, 0.25f * static_cast<float>(i + 1));
    }
    EXPECT_EQ(MetaSerializeTestSupport::Section1(
                  MetaSerializeTestSupport::Write(&coefficients, GetMetaClassDescription<SArray<float, 9>>())
                      .mFile),
              expected);
}

// The cache names a probe it loaded: the resource name becomes the probe's own.
TEST_F(LightProbeDataTest, ANamedProbeTakesItsResourceName) {
    LightProbeData probe;
    String name("hall.probe");
    EXPECT_EQ(Meta::PerformOperation(&probe, ProbeType(), nullptr, MetaOperation_SetObjectName, &name),
              MetaOpResult_Succeed);
    EXPECT_STREQ(probe.mName.c_str(), "hall.probe");
}

class TetrahedralMeshTest : public LightProbeDataTest {
protected:
    void SetUp() override {
        LightProbeDataTest::SetUp();
        ByteVector section = MeshMember();
        section.erase(section.begin(), section.begin() + 4); // the mesh alone has no block
        const MetaSerializeTestSupport::ReadResult read = MetaSerializeTestSupport::Read(
            MetaSerializeTestSupport::MakeFile(
                {MetaSerializeTestSupport::Current(GetMetaClassDescription<TetrahedralMeshData>())}, section),
            &mMesh, GetMetaClassDescription<TetrahedralMeshData>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        ASSERT_TRUE(read.mbConsumedSection);
        mSection = section;
    }
    TetrahedralMeshData mMesh;
    ByteVector mSection;
};

TEST_F(TetrahedralMeshTest, FindsTheTetrahedronThatHoldsAPoint) {
    struct Case {
        const char* mName;
        Vector3 mPoint;
        int32_t mStart;
        int32_t mResult;
        float mWeights[4]; // NAN: untouched
    } cases[] = {
        {"inside the start", {0.1f, 0.2f, 0.3f}, 0, 0, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"across the shared face", {0.5f, 0.5f, 0.5f}, 0, 1, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"back again", {0.1f, 0.1f, 0.1f}, 1, 0, {0.1f, 0.1f, 0.1f, 0.7f}},
        {"start out of range", {0.1f, 0.2f, 0.3f}, 7, 0, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"out of the hull, known start", {-1.0f, 0.2f, 0.2f}, 0, -1, {NAN, NAN, NAN, NAN}},
        // Unknown start: the last tetrahedron, weights clamped at 0 and of length 1.
        {"out of the hull, no start",
         {-1.0f, 0.2f, 0.2f},
         -1,
         0,
         {0.0f, 0.2f / 1.6248077f, 0.2f / 1.6248077f, 1.6f / 1.6248077f}},
    };
    for (const Case& c : cases) {
        float weights[4] = {NAN, NAN, NAN, NAN};
        EXPECT_EQ(mMesh.FindTetrahedron(c.mPoint, weights, c.mStart), c.mResult) << c.mName;
        for (int k = 0; k < 4; ++k) {
            if (std::isnan(c.mWeights[k])) {
                EXPECT_TRUE(std::isnan(weights[k])) << c.mName << " weight " << k;
            } else {
                EXPECT_NEAR(weights[k], c.mWeights[k], 1e-5f) << c.mName << " weight " << k;
            }
        }
    }
    // An empty mesh finds nothing and writes nothing.
    TetrahedralMeshData empty;
    float weights[4] = {NAN, NAN, NAN, NAN};
    EXPECT_EQ(empty.FindTetrahedron({0, 0, 0}, weights, -1), -1);
    EXPECT_TRUE(std::isnan(weights[0]));
}

TEST_F(TetrahedralMeshTest, WritesBackByteForByteAndCopiesDeeply) {
    EXPECT_EQ(mMesh.mVersion, 1);
    MetaSerializeTestSupport::WriteResult written =
        MetaSerializeTestSupport::Write(&mMesh, GetMetaClassDescription<TetrahedralMeshData>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(MetaSerializeTestSupport::Section1(written.mFile), mSection);

    TetrahedralMeshData copy = mMesh;
    ASSERT_NE(copy.mpBlock, mMesh.mpBlock);
    EXPECT_EQ(std::memcmp(copy.mpBlock, mMesh.mpBlock, static_cast<size_t>(mMesh.mBlockSize)), 0);
    copy.Clear();
    copy.Clear(); // twice is safe
    EXPECT_EQ(copy.mBlockSize, 0);
    EXPECT_EQ(mMesh.mpVertices[4], Vector3(1, 1, 1));
}

// A read tells storage that cannot be had (3) from damage found once it is made (0), and leaves
// the mesh empty either way. Offsets into the mesh's section: version, the two counts, then the
// records, whose corner indices start at byte 52.
TEST_F(TetrahedralMeshTest, ReadFailuresTellStorageFromDamage) {
    struct Case {
        const char* mName;
        std::function<void(ByteVector&)> mDamage;
        int32_t mResult;
    } cases[] = {
        {"tetrahedra past the bytes",
         [](ByteVector& b) {
             b[4] = 0xFF;
             b[5] = 0xFF;
         },
         MetaOpResult_Failed},
        {"negative vertex count", [](ByteVector& b) { std::memset(&b[8], 0xFF, 4); }, MetaOpResult_Failed},
        // Version 0 reads the older form, whose larger records the bytes cannot hold.
        {"older form past the bytes", [](ByteVector& b) { b[0] = 0; }, MetaOpResult_Failed},
        {"corner out of range", [](ByteVector& b) { b[12 + 52] = 5; }, MetaOpResult_Error},
    };
    MetaClassDescription* type = GetMetaClassDescription<TetrahedralMeshData>();
    for (const Case& c : cases) {
        ByteVector section = mSection;
        c.mDamage(section);
        TetrahedralMeshData mesh;
        const MetaSerializeTestSupport::ReadResult read = MetaSerializeTestSupport::Read(
            MetaSerializeTestSupport::MakeFile({MetaSerializeTestSupport::Current(type)}, section), &mesh,
            type);
        EXPECT_EQ(read.mResult, c.mResult) << c.mName;
        EXPECT_EQ(mesh.mpBlock, nullptr) << c.mName;
        EXPECT_EQ(mesh.mTetrahedraCount, 0) << c.mName;
        EXPECT_EQ(mesh.mVertexCount, 0) << c.mName;
    }
}

TEST_F(LightProbeDataTest, CoefficientEncoding) {
    struct Case {
        float mValue;
        int16_t mStored;
        float mDecoded;
    } cases[] = {
        {16.0f, 32767, 16.0f}, {1.0f, 8191, 0.99982f}, {-1.0f, -8191, -0.99982f},
        {0.0f, 0, 0.0f},       {40.0f, 32767, 16.0f},  {-1e9f, -32767, -16.0f},
        {NAN, 0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LightProbeData::EncodeCoefficient(c.mValue), c.mStored) << c.mValue;
        EXPECT_NEAR(LightProbeData::DecodeCoefficient(c.mStored), c.mDecoded, 1e-4f) << c.mValue;
    }
}

TEST_F(LightProbeDataTest, ReadsEveryVersionToTheSameRecords) {
    // The current form of a probe's record: set s of probe p holds base_s + 100 p + c.
    struct Case {
        int32_t mVersion;
        int32_t mSets;
    } cases[] = {{6, 4}, {5, 3}};
    for (const Case& c : cases) {
        ByteVector bytes = Head(c.mVersion);
        for (int32_t set = 0; set < c.mSets; ++set) {
            PutSet(bytes, set != 1, static_cast<int16_t>(1000 * (set + 1)));
        }
        LightProbeData probe;
        const Outcome read = ReadProbe(bytes, probe);
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << c.mVersion << " " << read.mReason;
        EXPECT_TRUE(read.mConsumed);
        EXPECT_EQ(probe.mVersion, c.mVersion);
        EXPECT_STREQ(probe.mName.c_str(), "room.probe");
        ExpectMesh(probe);
        EXPECT_EQ(probe.mpSets[1], nullptr);
        EXPECT_EQ(probe.mpSets[3] != nullptr, c.mSets == 4);
        ASSERT_NE(probe.mpSets[2], nullptr);
        EXPECT_EQ(probe.mpSets[0][0].mValues[0], 1000);
        EXPECT_EQ(probe.mpSets[2][4].mValues[11], 3000 + 400 + 11);

        if (c.mVersion == 6) {
            MetaSerializeTestSupport::WriteResult written =
                MetaSerializeTestSupport::Write(&probe, ProbeType());
            ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
            EXPECT_EQ(MetaSerializeTestSupport::Section1(written.mFile), bytes);
        }
    }
}

TEST_F(LightProbeDataTest, OlderVersionsConvertTheLinearCoefficients) {
    // Each probe's coefficients are 32767 (32.0, clamped to 16), 1024 (about 1.0) and -1024.
    const int16_t linear[3] = {32767, 1024, -1024};
    const int16_t current[3] = {32767, 8191, -8191};
    auto putLinear = [&](ByteVector& bytes) {
        for (int p = 0; p < 5; ++p) {
            for (int c = 0; c < 12; ++c) {
                PutU16(bytes, static_cast<uint16_t>(linear[c % 3]));
            }
        }
    };
    // Version 4: three flags with blocks; version 3: one bare set; version 2: 56-byte records
    // with nine coefficients per colour, of which the first four are kept.
    ByteVector v4 = Head(4);
    v4.push_back('1');
    ByteVector set;
    putLinear(set);
    PutBlock(v4, set);
    v4.push_back('0');
    v4.push_back('0');
    ByteVector v3 = Head(3);
    putLinear(v3);
    ByteVector v2 = Head(2);
    for (int p = 0; p < 5; ++p) {
        for (int colour = 0; colour < 3; ++colour) {
            for (int k = 0; k < 9; ++k) {
                PutU16(v2, static_cast<uint16_t>(k < 4 ? linear[(colour * 4 + k) % 3] : 77));
            }
        }
        PutU16(v2, 0);
    }
    // Written back, each is a version-6 file: the converted set present, the other three absent.
    ByteVector v6 = Head(6);
    v6.push_back('1');
    ByteVector converted;
    for (int p = 0; p < 5; ++p) {
        for (int c = 0; c < 12; ++c) {
            PutU16(converted, static_cast<uint16_t>(current[c % 3]));
        }
    }
    PutBlock(v6, converted);
    v6.insert(v6.end(), {'0', '0', '0'});
    for (const ByteVector* bytes : {&v4, &v3, &v2}) {
        LightProbeData probe;
        const Outcome read = ReadProbe(*bytes, probe);
        const int32_t version = probe.mVersion;
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << version << " " << read.mReason;
        EXPECT_TRUE(read.mConsumed) << version;
        ExpectMesh(probe);
        ASSERT_NE(probe.mpSets[0], nullptr);
        EXPECT_EQ(probe.mpSets[1], nullptr);
        for (int c = 0; c < 12; ++c) {
            EXPECT_EQ(probe.mpSets[0][3].mValues[c], current[c % 3]) << version << " " << c;
        }

        const MetaSerializeTestSupport::WriteResult written =
            MetaSerializeTestSupport::Write(&probe, ProbeType());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed) << version;
        const ByteVector section = MetaSerializeTestSupport::Section1(written.mFile);
        EXPECT_EQ(section, v6) << "read as version " << version;
        LightProbeData again;
        ASSERT_EQ(ReadProbe(section, again).mResult, MetaOpResult_Succeed) << version;
        EXPECT_EQ(again.mVersion, 6);
        ExpectMesh(again);
        ASSERT_NE(again.mpSets[0], nullptr);
        EXPECT_EQ(std::memcmp(again.mpSets[0], probe.mpSets[0], 5 * sizeof(again.mpSets[0][0])), 0)
            << version;
        EXPECT_EQ(again.mpSets[1], nullptr);
        EXPECT_EQ(again.mpSets[2], nullptr);
        EXPECT_EQ(again.mpSets[3], nullptr);
    }
}

TEST_F(LightProbeDataTest, VersionOneReadsTheOlderRawMeshAndDropsHullCells) {
    light_probe_fuzz::RegisterOlderLayouts();
    const ByteVector bytes = LightProbeFuzzSeeds::VersionOneSection();
    LightProbeData probe;
    const Outcome read = ReadProbe(bytes, probe, light_probe_fuzz::kVersionOneLayout);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << read.mReason;
    EXPECT_TRUE(read.mConsumed);
    EXPECT_TRUE(read.mConverted);
    ExpectMesh(probe);
    const TetrahedralMeshData& mesh = probe.mTetrahedralMeshData;
    // Kept records 0 and 2 become 0 and 1; faces onto hull cells and the stray index are hull faces.
    EXPECT_EQ(std::vector<int32_t>(mesh.mpTetrahedra[0].mNeighbours, mesh.mpTetrahedra[0].mNeighbours + 4),
              (std::vector<int32_t>{-1, -1, -1, 1}));
    EXPECT_EQ(std::vector<int32_t>(mesh.mpTetrahedra[1].mNeighbours, mesh.mpTetrahedra[1].mNeighbours + 4),
              (std::vector<int32_t>{-1, -1, -1, 0}));
    ASSERT_NE(probe.mpSets[0], nullptr);
    EXPECT_EQ(probe.mpSets[0][2].mValues[0], 8191); // red coefficient 0, converted
    EXPECT_EQ(probe.mpSets[0][2].mValues[4], 8191); // green 0 was the tenth value
    EXPECT_EQ(probe.mpSets[0][2].mValues[1], 0);
}

TEST_F(LightProbeDataTest, VersionZeroReadsTheOlderArrays) {
    light_probe_fuzz::RegisterOlderLayouts();
    const ByteVector bytes = LightProbeFuzzSeeds::VersionZeroSection();
    LightProbeData probe;
    const Outcome read = ReadProbe(bytes, probe, light_probe_fuzz::kVersionZeroLayout);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << read.mReason;
    EXPECT_TRUE(read.mConsumed);
    EXPECT_TRUE(read.mConverted);
    ExpectMesh(probe);
    EXPECT_EQ(probe.mTetrahedralMeshData.mpTetrahedra[1].mNeighbours[2], -1);
    ASSERT_NE(probe.mpSets[0], nullptr);
    const int16_t expected[12] = {8191, 4095, 4095, 4095, 32767, 4095, 4095, 4095, -16383, 4095, 4095, 4095};
    EXPECT_EQ(std::vector<int16_t>(probe.mpSets[0][4].mValues, probe.mpSets[0][4].mValues + 12),
              std::vector<int16_t>(expected, expected + 12));
}

TEST_F(LightProbeDataTest, DamagedFilesAreRefusedWithAReason) {
    ByteVector good = Head(6);
    for (int set = 0; set < 4; ++set) {
        PutSet(good, set == 0, 10);
    }
    {
        LightProbeData probe;
        ASSERT_EQ(ReadProbe(good, probe).mResult, MetaOpResult_Succeed);
    }
    // Offsets into the fixture: the mesh member starts after the name block (4 + 4 + 10) and
    // the version (4); in it, its block length, version, counts, then the records.
    const size_t mesh = 18 + 4;
    const size_t counts = mesh + 8;
    const size_t records = counts + 8;
    struct Case {
        const char* mName;
        std::function<void(ByteVector&)> mDamage;
        const char* mReason; // a part of the reason, or null when the stream alone refuses
    } cases[] = {
        {"version 7", [](ByteVector& b) { b[18] = 7; }, "version 7"},
        {"negative version", [](ByteVector& b) { std::memset(&b[18], 0xFF, 4); }, "version -1"},
        {"tetrahedra past the bytes",
         [&](ByteVector& b) {
             b[counts] = 0xFF;
             b[counts + 1] = 0xFF;
         },
         "more than the bytes"},
        {"negative vertex count", [&](ByteVector& b) { std::memset(&b[counts + 4], 0xFF, 4); },
         "more than the bytes"},
        {"corner out of range", [&](ByteVector& b) { b[records + 52] = 5; }, "names vertex 5"},
        {"truncated set", [](ByteVector& b) { b.resize(b.size() - 10); }, nullptr},
        {"set block shorter than the probes",
         [](ByteVector& b) {
             // The set's block claims 24 bytes fewer than five records, and the records follow.
             const size_t block = b.size() - 3 - 120 - 4;
             b[block] = static_cast<uint8_t>(124 - 24);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        ByteVector bytes = good;
        c.mDamage(bytes);
        LightProbeData probe;
        const Outcome read = ReadProbe(bytes, probe);
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << c.mName;
        if (c.mReason != nullptr) {
            EXPECT_NE(read.mReason.find(c.mReason), std::string::npos) << c.mName << ": " << read.mReason;
        }
        // Nothing half-read stays behind.
        EXPECT_EQ(probe.mpSets[0], nullptr) << c.mName;
        EXPECT_EQ(probe.mTetrahedralMeshData.mpBlock, nullptr) << c.mName;
    }
}

TEST_F(LightProbeDataTest, SamplesMoveAndBlend) {
    ByteVector bytes = Head(6);
    bytes.push_back('1');
    ByteVector records;
    // Probe p's red coefficient 0 stored as 8191 x (p + 1) / 4 ... simply 8191 for probe 4 and 0 else.
    for (int p = 0; p < 5; ++p) {
        for (int c = 0; c < 12; ++c) {
            PutU16(records, p == 4 && c == 0 ? 8191 : (p == 0 && c == 4 ? 32767 : 0));
        }
    }
    PutBlock(bytes, records);
    for (int i = 0; i < 3; ++i) {
        bytes.push_back('0');
    }
    LightProbeData probe;
    ASSERT_EQ(ReadProbe(bytes, probe).mResult, MetaOpResult_Succeed);

    LightProbeSample sample;
    // Unlocated: zeros, and no change from zeros.
    EXPECT_FALSE(probe.AccumulateSH(sample, 0));
    ASSERT_TRUE(probe.UpdateSample({0.5f, 0.5f, 0.5f}, sample));
    EXPECT_EQ(sample.mTetrahedron, 1);
    EXPECT_EQ(sample.mProbeCount, 4);
    EXPECT_EQ(sample.mProbes[3], 4);
    EXPECT_FALSE(probe.UpdateSample({0.5f, 0.5f, 0.5f}, sample)); // same place
    ASSERT_TRUE(probe.AccumulateSH(sample, 0));
    EXPECT_NEAR(sample.mRows[0][0], 0.25f * 0.99982f, 1e-5f); // probe 4's red at weight 0.25
    EXPECT_FALSE(probe.AccumulateSH(sample, 0));
    // A missing set blends to zeros, a change.
    EXPECT_TRUE(probe.AccumulateSH(sample, 2));
    EXPECT_EQ(sample.mRows[0][0], 0.0f);

    // Into tetrahedron 0 next to the origin (probe 0, green coefficient 0 = 16).
    ASSERT_TRUE(probe.UpdateSample({0.1f, 0.1f, 0.1f}, sample));
    EXPECT_EQ(sample.mTetrahedron, 0);
    ASSERT_TRUE(probe.AccumulateSH(sample, 0));
    EXPECT_NEAR(sample.mRows[0][1], 16.0f * 0.7f, 1e-4f);
    // Out of the hull once located: the last place and rows stay.
    const LightProbeSample before = sample;
    EXPECT_FALSE(probe.UpdateSample({-5.0f, 0.1f, 0.1f}, sample));
    EXPECT_EQ(sample.mTetrahedron, before.mTetrahedron);
    EXPECT_EQ(std::memcmp(sample.mWeights, before.mWeights, sizeof(sample.mWeights)), 0);
    EXPECT_FALSE(probe.AccumulateSH(sample, 0));
    // A first location outside the hull still lands, with weights of length 1.
    LightProbeSample fresh;
    ASSERT_TRUE(probe.UpdateSample({-5.0f, 0.1f, 0.1f}, fresh));
    EXPECT_GE(fresh.mTetrahedron, 0);
    float length = 0.0f;
    for (float w : fresh.mWeights) {
        EXPECT_GE(w, 0.0f);
        length += w * w;
    }
    EXPECT_NEAR(length, 1.0f, 1e-5f);

    // Copies own their sets.
    LightProbeData copy = probe;
    ASSERT_NE(copy.mpSets[0], nullptr);
    EXPECT_NE(copy.mpSets[0], probe.mpSets[0]);
    EXPECT_EQ(copy.mpSets[0][4].mValues[0], 8191);
}

// Whole "probe" files: of the current layout versions 6 to 2 and two damaged ones, and of the
// older layouts versions 1 and 0 (their class tables name the layouts the fuzz check registers).
std::vector<std::pair<const char*, ByteVector>> ProbeSeeds() {
    std::vector<std::pair<const char*, ByteVector>> seeds;
    auto file = [](const ByteVector& section) {
        std::vector<ClassEntry> classes{
            MetaSerializeTestSupport::Current(GetMetaClassDescription<LightProbeData>()),
            MetaSerializeTestSupport::Current(GetMetaClassDescription<TetrahedralMeshData>())};
        return MetaSerializeTestSupport::MakeFile(classes, section);
    };
    auto olderFile = [](const ByteVector& section, uint32_t layout, bool arrays) {
        std::vector<ClassEntry> classes{{GetMetaClassDescription<LightProbeData>()->mHash, layout},
                                        MetaSerializeTestSupport::Current(GetMetaClassDescription<String>())};
        if (arrays) {
            for (MetaClassDescription* type :
                 {GetMetaClassDescription<DCArray<LightProbeData::Tetrahedra>>(),
                  GetMetaClassDescription<DCArray<LightProbeData::ProbeSH>>(),
                  GetMetaClassDescription<DCArray<Vector3>>(),
                  GetMetaClassDescription<LightProbeData::Tetrahedra>(),
                  GetMetaClassDescription<LightProbeData::ProbeSH>(),
                  GetMetaClassDescription<SArray<int32_t, 4>>(), GetMetaClassDescription<SArray<float, 9>>(),
                  GetMetaClassDescription<Matrix4>(), GetMetaClassDescription<Vector3>()}) {
                classes.push_back(MetaSerializeTestSupport::Current(type));
            }
        }
        return MetaSerializeTestSupport::MakeFile(classes, section);
    };
    seeds.emplace_back("hand-probe-v0", olderFile(LightProbeFuzzSeeds::VersionZeroSection(),
                                                  light_probe_fuzz::kVersionZeroLayout, true));
    seeds.emplace_back("hand-probe-v1", olderFile(LightProbeFuzzSeeds::VersionOneSection(),
                                                  light_probe_fuzz::kVersionOneLayout, false));
    for (int32_t version = 2; version <= 6; ++version) {
        ByteVector bytes = LightProbeFuzzSeeds::Head(version);
        if (version >= 4) {
            for (int set = 0; set < (version == 6 ? 4 : 3); ++set) {
                LightProbeFuzzSeeds::PutSet(bytes, set != 1, 100);
            }
        } else {
            for (int i = 0; i < 5 * (version == 3 ? 24 : 56); ++i) {
                bytes.push_back(static_cast<uint8_t>(i));
            }
        }
        static const char* const kNames[] = {"hand-probe-v2", "hand-probe-v3", "hand-probe-v4",
                                             "hand-probe-v5", "hand-probe-v6"};
        seeds.emplace_back(kNames[version - 2], file(bytes));
    }
    ByteVector section = LightProbeFuzzSeeds::Head(7);
    seeds.emplace_back("hand-probe-v7", file(section));
    section = LightProbeFuzzSeeds::Head(6);
    section[22 + 16 + 52] = 9; // a corner past the five probes
    for (int set = 0; set < 4; ++set) {
        section.push_back('0');
    }
    seeds.emplace_back("hand-probe-bad-corner", file(section));
    return seeds;
}

// A "probe" resource loads through its handle; a damaged one is
// refused with one line naming the file and the reason.
class LightProbeResourceTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        handle_test::CacheFixture::SetUp();
        RegisterRenderTypes();
        ForgetReportedLoadRefusals();
        SetLoadRefusalSink(
            [](const char* line, void* user) { static_cast<std::string*>(user)->append(line); }, &mLines);
    }
    void TearDown() override {
        SetLoadRefusalSink(nullptr, nullptr);
        handle_test::CacheFixture::TearDown();
    }
    std::string mLines;
};

TEST_F(LightProbeResourceTest, AProbeFileLoadsThroughItsHandle) {
    const auto seeds = ProbeSeeds();
    for (const auto& [name, bytes] : seeds) {
        if (std::string(name) == "hand-probe-v6") {
            Location().Put("hall.probe", bytes);
        } else if (std::string(name) == "hand-probe-bad-corner") {
            Location().Put("broken.probe", bytes);
        }
    }
    Handle<LightProbeData> hall("hall.probe");
    const LightProbeData* probe = hall.GetObject();
    ASSERT_NE(probe, nullptr);
    EXPECT_STREQ(probe->mName.c_str(), "room.probe"); // as stored
    EXPECT_EQ(probe->mTetrahedralMeshData.mTetrahedraCount, 2);
    ASSERT_NE(probe->mpSets[0], nullptr);
    EXPECT_EQ(mLines, "");

    Handle<LightProbeData> broken("broken.probe");
    EXPECT_EQ(broken.GetObject(), nullptr);
    EXPECT_EQ(broken.GetObject(), nullptr);
    EXPECT_NE(mLines.find("broken.probe"), std::string::npos) << mLines;
    EXPECT_NE(mLines.find("names vertex 9 of 5"), std::string::npos) << mLines;
    EXPECT_EQ(std::count(mLines.begin(), mLines.end(), '\n'), 1) << mLines;
}

// The fuzz target's checks over its corpus and mutations of it.
TEST_F(LightProbeDataTest, FuzzCorpusAndMutations) {
    for (const auto& [name, input] : ProbeSeeds()) {
        EXPECT_EQ(nullptr, LightProbeFuzzCheck(input.data(), input.size())) << name;
    }
    // The older layouts' seeds, as the corpus holds them, read whole through the older readers.
    for (const auto& [name, version] :
         {std::pair<const char*, int32_t>{"hand-probe-v0", 0}, {"hand-probe-v1", 1}}) {
        std::ifstream in(std::string(ENGINE_FUZZ_CORPUS_DIR) + "/LightProbe/" + name, std::ios::binary);
        const ByteVector input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        light_probe_fuzz::RegisterOlderLayouts();
        LightProbeData probe;
        const char* failure = nullptr;
        ASSERT_EQ(light_probe_fuzz::ReadProbe(serialized_object_fuzz::StreamOf(input.data(), input.size()),
                                              probe, failure),
                  MetaOpResult_Succeed)
            << name;
        EXPECT_EQ(probe.mVersion, version) << name;
        ExpectMesh(probe);
        EXPECT_NE(probe.mpSets[0], nullptr) << name;
    }
    test::ReplayFuzzCorpus("LightProbe", LightProbeFuzzCheck);
    test::ReplayMutatedFuzzCorpus("LightProbe", 93, 1500, LightProbeFuzzCheck);
}

// Writes the seeds into the light-probe corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(LightProbeDataTest, DISABLED_WriteSeedCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    for (const auto& [name, input] : ProbeSeeds()) {
        std::ofstream out(std::string(ENGINE_FUZZ_CORPUS_DIR) + "/LightProbe/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
}

} // namespace light_probe_data_test
