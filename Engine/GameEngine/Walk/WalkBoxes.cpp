/*
 * Stores a walking surface as triangles over shared vertices and answers where a point, a ray or a
 * click lands on it. Triangles refer by index to mVerts for corners and to mNormals for plane
 * normals, edge directions and corner inset directions. Update empties mNormals and derives
 * normals, adjacency and insets again from the corners, so it has to run between a change of
 * geometry and the next query; some editing calls run it themselves, others leave it to the
 * caller. A load passes through MetaOp_Serialize and ConvertLoaded, which checks indices, turns
 * quads into triangles and ends in one Update. GetPosOnTri holds the projection, inset and inside
 * test that several of the wider queries and picks build on.
 */
#include "GameEngine/Walk/WalkBoxes.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Core/Hash/HashMix.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quaternion.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

// The gate for positions entering the mesh. A NaN makes every ordered comparison false, so a
// vertex holding one would match nothing, and tests written as "less than" would let it through
// instead of rejecting it.
bool WalkIsFinitePos(const Vector3& pos) {
    return std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z);
}

// Squared lengths below this count as zero when normalising.
constexpr float kWalkZeroLengthSquared = 1e-20f;
// A squared distance: two vertices count as one when they are closer than 1e-6. The comparison is
// strict, and ConvertLoaded, AddVert and WeldVerts share this limit, so they agree on which
// vertices are the same.
constexpr float kVertMatchSquared = 1e-12f;
// Squared as well, just above a distance of 1e-3. Between unit directions that is an angle of
// about 0.057 degrees, so a stored entry may differ by that much from the direction asked for.
constexpr float kNormalMatchSquared = 1.0000001e-6f;
// The cosine of about 0.26 degrees. Two unit edges leaving a corner at a smaller angle than this
// count as running the same way.
constexpr float kDegenerateDot = 0.99999f;
// Unit edges whose cross product is shorter than this (squared) span no area.
constexpr float kFlatCrossSquared = 1e-12f;
// Compared with the cross product of a whole edge and an offset, which is the edge length times
// the distance from the edge. The slack in distance therefore shrinks with the edge: 1e-5 for an
// edge of length 1, but 1e-6 for one of length 10.
constexpr float kOutsideTolerance = -1e-5f;
// A plain distance, not squared. GetRayPos and GetPosOnWalkBoxes return true and stop at the first
// triangle whose clamped point lies closer than this to the point on its plane.
constexpr float kExactHit = 1e-5f;
// Update writes this to the mMaxRadius of each triangle, so a value read from a stream does not
// outlast the rebuild that ends the load.
constexpr float kRebuiltMaxRadius = 100000.0f;
// The outline correction insets edges by this much and scales the found offset back by its
// inverse.
constexpr float kOutlineInset = 0.01f;
// An inset outline edge is lengthened from its far end by this factor, so that two edges whose
// lines meet beyond their ends still cross as segments. An edge of length 2 is treated as 2000
// long.
constexpr float kOutlineExtend = 1000.0f;
// Outline edges whose unit directions have a cross product shorter than this (squared) are
// taken as parallel: the corner keeps its plain inset.
constexpr float kParallelCrossSquared = 1e-10f;

Vector3 WalkUnit(Vector3 v) {
    v.SetLength(1.0f);
    return v;
}

// The point of segment a-b nearest to p; a when the segment has no length.
Vector3 WalkClosestOnSegment(const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 ab = b - a;
    const float lengthSquared = ab.LengthSquared();
    // Written as a negated "greater than" so that a NaN length takes this branch too, as well as a
    // zero one, and the division below is never reached with either.
    if (!(lengthSquared > 0.0f)) {
        return a;
    }
    // The parameter is clamped to the segment's ends. For a = (0,0,0), b = (4,0,0) and p = (5,1,0)
    // the quotient is 20 / 16 = 1.25, clamped to 1, so the answer is b.
    const float t = std::clamp(Vector3::Dot(p - a, ab) / lengthSquared, 0.0f, 1.0f);
    return a + ab * t;
}

// The point of the ray from origin along direction nearest to p (parameter clamped at 0).
Vector3 WalkClosestOnRay(const Vector3& origin, const Vector3& direction, const Vector3& p) {
    const float lengthSquared = direction.LengthSquared();
    if (!(lengthSquared > 0.0f)) {
        return origin;
    }
    // Dividing by the squared length lets direction have any length. With direction (0,0,2) and p
    // at (1,0,6) from the origin, t = 12 / 4 = 3 and the point is (0,0,6). A p behind the origin
    // gets t = 0 and is measured from the origin itself.
    const float t = std::max(0.0f, Vector3::Dot(p - origin, direction) / lengthSquared);
    return origin + direction * t;
}

// Edge k of a triangle runs from corner k to corner EdgeEnd(k): 0 to 1, 1 to 2, 2 to 0. Code that
// walks edges relies on this order, and the corner before k is written (k + 2) % 3.
int32_t EdgeEnd(int32_t k) {
    return k == 2 ? 0 : k + 1;
}

// Cells of the vertex index of a load, per axis. Below kVertExactFrom in size a coordinate's cell
// is floor(c / kVertCell): two coordinates closer than the match distance (1e-6) lie in the same
// or neighbouring cells. From kVertExactFrom on, neighbouring floats are farther apart than the
// match distance, so only equal coordinates match; each float there has a cell of its own, numbered
// on from the last grid cell so the numbering stays ordered across the boundary.
constexpr double kVertCell = 4e-6;
// Floats in [8, 16) are about 9.5e-7 apart, still within the match distance of 1e-6. From 16 on
// they are about 1.9e-6 apart, so no two different values can match.
constexpr float kVertExactFrom = 16.0f;
constexpr int64_t kVertExactBase = 4000000; // kVertExactFrom / kVertCell

// The cell of one finite coordinate.
int64_t WalkVertCellOf(float c) {
    const float magnitude = std::fabs(c);
    if (magnitude < kVertExactFrom) {
        // Divided as double, since cell numbers run to 4000000 and a float quotient could round
        // into the wrong cell. A coordinate of 0.00001 gives 2.5 and so cell 2; floor, unlike a
        // cast alone, also rounds negative coordinates downwards.
        return static_cast<int64_t>(std::floor(static_cast<double>(c) / kVertCell));
    }
    uint32_t bits = 0;
    uint32_t fromBits = 0;
    std::memcpy(&bits, &magnitude, sizeof(bits));
    std::memcpy(&fromBits, &kVertExactFrom, sizeof(fromBits));
    // Consecutive floats of one sign have consecutive bit patterns, so the difference counts
    // floats from 16 upwards: 16 is cell 4000000 and the next float 4000001. The largest float
    // below 16 falls in grid cell 3999999, so the pair that straddles the boundary and does match
    // still lies in neighbouring cells.
    const int64_t cell = kVertExactBase + static_cast<int64_t>(bits - fromBits);
    return c < 0.0f ? -cell : cell;
}

// The cells are kept as three full integers and compared exactly, so two cells with the same hash
// are still told apart by the map.
struct WalkVertCellKey {
    int64_t mCell[3];
    bool operator==(const WalkVertCellKey& other) const {
        return mCell[0] == other.mCell[0] && mCell[1] == other.mCell[1] && mCell[2] == other.mCell[2];
    }
};

struct WalkVertCellHash {
    size_t operator()(const WalkVertCellKey& key) const {
        uint64_t h = kGoldenRatio64;
        for (const int64_t c : key.mCell) {
            h = HashCombine(h, static_cast<uint64_t>(c));
        }
        return static_cast<size_t>(h);
    }
};

// Position comparisons made by the last quad conversion on this thread.
thread_local uint64_t tWalkLoadVertTests = 0;
// Rebuilds of derived data run on this thread.
thread_local uint64_t tWalkRebuilds = 0;

// Cells of the normal grid: twice the match distance, so a match lies in a neighbouring cell.
constexpr float kNormalCell = 2e-3f;
constexpr int64_t kNormalCellLimit = int64_t{1} << 20;

} // namespace

// The vertices of a load by cell, so that a quad's corner finds the first vertex near it (the
// answer of a scan from index 0) without scanning the array. Each cell lists its vertices in
// ascending index order; a vertex equal to one listed before it in its cell is left out (the
// earlier one always answers first), and vertices with a coordinate that is not finite match
// nothing and are not listed. Lives for one ConvertLoaded call.
class WalkBoxes::LoadVertIndex {
public:
    // Walking the vertices in index order is what makes each chain ascending, and Find depends on
    // that to stop at its first match. The index keeps a reference to the array and covers only
    // the vertices present now; any appended later are not found through it.
    explicit LoadVertIndex(const DCArray<Vert>& verts) : mVerts(verts) {
        const int32_t count = verts.GetSize();
        mNext.assign(static_cast<size_t>(count), -1);
        mCells.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            WalkVertCellKey key;
            if (!KeyOf(verts[i].mPos, key)) {
                continue;
            }
            // For a new cell this stores a chain of one vertex, both first and last. For a known
            // cell nothing is stored and the iterator gives the existing chain, which the code
            // below extends.
            auto [it, added] = mCells.try_emplace(key, Chain{i, i});
            if (added) {
                continue;
            }
            bool repeated = false;
            // Exact copies are dropped to keep chains short where many triangles carry their own
            // copy of a corner. With equal vertices at 4, 7 and 9 only 4 is listed, and a look-up
            // would answer 4 in any case.
            for (int32_t j = it->second.mFirst; j >= 0; j = mNext[static_cast<size_t>(j)]) {
                ++tWalkLoadVertTests;
                if (verts[j].mPos == verts[i].mPos) {
                    repeated = true;
                    break;
                }
            }
            if (!repeated) {
                mNext[static_cast<size_t>(it->second.mLast)] = i;
                it->second.mLast = i;
            }
        }
    }

    // The lowest index whose position lies within the match distance of pos; -1 for none.
    int32_t Find(const Vector3& pos) const {
        WalkVertCellKey key;
        if (!KeyOf(pos, key)) {
            return -1;
        }
        int32_t first = -1;
        WalkVertCellKey around;
        // A match may lie across a cell border on each axis, so the 27 cells around pos are
        // searched. One cell each way is enough because a cell is 4e-6 wide and a match is closer
        // than 1e-6.
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    around.mCell[0] = key.mCell[0] + dx;
                    around.mCell[1] = key.mCell[1] + dy;
                    around.mCell[2] = key.mCell[2] + dz;
                    const auto found = mCells.find(around);
                    if (found == mCells.end()) {
                        continue;
                    }
                    // Chains ascend, so a chain is left as soon as its index reaches the best
                    // found so far. With first at 12, a chain of 15 and 20 is not tested at all.
                    // This gives the lowest matching index whatever the order in which cells are
                    // visited.
                    for (int32_t i = found->second.mFirst; i >= 0 && (first < 0 || i < first);
                         i = mNext[static_cast<size_t>(i)]) {
                        ++tWalkLoadVertTests;
                        if ((mVerts[i].mPos - pos).LengthSquared() < kVertMatchSquared) {
                            first = i;
                            break;
                        }
                    }
                }
            }
        }
        return first;
    }

private:
    // The ends of one cell's list, whose links are in mNext. Holding the last index lets the
    // constructor append without walking the chain to its end.
    struct Chain {
        int32_t mFirst;
        int32_t mLast;
    };

    // Returns false at the first coordinate that is not finite. The key may then be partly filled
    // and must not be used.
    static bool KeyOf(const Vector3& pos, WalkVertCellKey& key) {
        const float c[3] = {pos.x, pos.y, pos.z};
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(c[k])) {
                return false;
            }
            key.mCell[k] = WalkVertCellOf(c[k]);
        }
        return true;
    }

    const DCArray<Vert>& mVerts;
    std::unordered_map<WalkVertCellKey, Chain, WalkVertCellHash> mCells;
    std::vector<int32_t> mNext; // the next listed vertex of the same cell, -1 at a chain's end
};

// The count covers both building the index and looking up corners in it. ConvertLoaded sets it
// back to zero only after its checks pass, so a load refused by those checks leaves the earlier
// number. The linear scan in AddVert is not counted.
uint64_t WalkBoxes::GetLoadVertexTests() {
    return tWalkLoadVertTests;
}

// Grows by one with each Update on the calling thread, and nothing here resets it. To learn how
// many rebuilds an operation causes, take the difference of a reading before and one after.
uint64_t WalkBoxes::GetRebuildCount() {
    return tWalkRebuilds;
}

// Entries of mNormals by cell; each cell lists its entries in ascending index order. Entries
// with a component that is not finite match nothing and are not listed.
struct WalkBoxes::NormalGrid {
    std::unordered_map<uint64_t, std::vector<int32_t>> mCells;

    static bool CellOf(const Vector3& v, int64_t cell[3]) {
        const float c[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(c[i])) {
                return false;
            }
            const float q = std::floor(c[i] / kNormalCell);
            // Clamped before the cast, since converting a float outside the integer's range is
            // undefined. Unit directions stay within about 500 cells of zero; the limit is reached
            // only by components beyond about 2097.
            cell[i] = q <= float(-kNormalCellLimit)  ? -kNormalCellLimit
                      : q >= float(kNormalCellLimit) ? kNormalCellLimit
                                                     : static_cast<int64_t>(q);
        }
        return true;
    }
    static uint64_t Key(int64_t x, int64_t y, int64_t z) {
        // Shifts a cell into the non-negative range and keeps 21 bits, so three cells fit in one
        // 64-bit key. Cells at the very limit can wrap onto another key; that only adds
        // candidates, because the distance test in FindOrAddNormal decides the match.
        auto bits = [](int64_t c) { return static_cast<uint64_t>(c + kNormalCellLimit) & 0x1FFFFFu; };
        return (bits(x) << 42) | (bits(y) << 21) | bits(z);
    }
};

// Both copy operations leave out mpNormalGrid. It points at a local variable of a running Update
// and has meaning only for the object being rebuilt; a copied pointer would outlive the grid.
WalkBoxes::WalkBoxes(const WalkBoxes& other)
    : mName(other.mName), mTris(other.mTris), mVerts(other.mVerts), mNormals(other.mNormals),
      mQuads(other.mQuads) {}

WalkBoxes& WalkBoxes::operator=(const WalkBoxes& other) {
    mName = other.mName;
    mTris = other.mTris;
    mVerts = other.mVerts;
    mNormals = other.mNormals;
    mQuads = other.mQuads;
    return *this;
}

// --- Descriptions ---

void WalkBoxes::Edge::DescribeMeta(MetaClassBuilder<Edge>& meta) {
    // The edge's mFlags is not in this list. The one bit of it used here, eEdgeFlag_Shared, is
    // worked out from the vertex indices by the Update that ends a load.
    meta.DefaultObjectFunctions()
        .Member<&Edge::mV1>("mV1")
        .Member<&Edge::mV2>("mV2")
        .Member<&Edge::mEdgeDest>("mEdgeDest")
        .Member<&Edge::mEdgeDestEdge>("mEdgeDestEdge")
        .Member<&Edge::mEdgeDir>("mEdgeDir")
        .Member<&Edge::mMaxRadius>("mMaxRadius");
}

void WalkBoxes::Tri::DescribeMeta(MetaClassBuilder<Tri>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Tri::mFootstepMaterial>("mFootstepMaterial")
        .Member<&Tri::mFlags>("mFlags")
        .Member<&Tri::mNormal>("mNormal")
        .Member<&Tri::mQuadBuddy>("mQuadBuddy")
        .Member<&Tri::mMaxRadius>("mMaxRadius")
        .Member<&Tri::mVerts>("mVerts")
        .Member<&Tri::mEdgeInfo>("mEdgeInfo")
        .Member<&Tri::mVertOffsets>("mVertOffsets")
        .Member<&Tri::mVertScales>("mVertScales");
}

void WalkBoxes::Vert::DescribeMeta(MetaClassBuilder<Vert>& meta) {
    meta.DefaultObjectFunctions().Member<&Vert::mFlags>("mFlags").Member<&Vert::mPos>("mPos");
}

void WalkBoxes::Quad::DescribeMeta(MetaClassBuilder<Quad>& meta) {
    meta.DefaultObjectFunctions().Member<&Quad::mVerts>("mVerts");
}

void WalkBoxes::DescribeMeta(MetaClassBuilder<WalkBoxes>& meta) {
    // mQuads stays described although ConvertLoaded empties it: it is the way in for streams that
    // store quads, which leave the load as triangles.
    meta.Extension("wbox")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &WalkBoxes::MetaOp_Serialize>()
        .Operation<MetaOperation_SetObjectName, &WalkBoxes::MetaOp_SetObjectName>()
        .Member<&WalkBoxes::mName>("mName")
        .Member<&WalkBoxes::mTris>("mTris")
        .Member<&WalkBoxes::mVerts>("mVerts")
        .Member<&WalkBoxes::mNormals>("mNormals")
        .Member<&WalkBoxes::mQuads>("mQuads", MetaMemberFlag_DialogMember);
}

int32_t WalkBoxes::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    WalkBoxes& boxes = *static_cast<WalkBoxes*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.GetMode() == MetaStream::eMetaStream_Read;
    if (reading) {
        boxes.Clear(); // what is read replaces what was held
    }
    const int32_t result = Meta::DefaultSerialize(object, description, member, &stream);
    if (!reading) {
        return result;
    }
    // The order matters: ConvertLoaded runs only on data that was read in full. After a failure of
    // any kind the geometry is emptied, so no query can meet indices that were not checked or
    // quads that were half converted. Clear does not touch mName.
    if (result != MetaOpResult_Succeed || stream.HasReadError() || !boxes.ConvertLoaded()) {
        boxes.Clear();
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

bool WalkBoxes::ConvertLoaded() {
    // Indices come from the file: a vertex outside the array fails the load; a quad buddy
    // outside the triangle array reads as none. A vertex with a coordinate that is not finite
    // fails it too: it has no place on the surface and would break the path search's order.
    for (const Vert& vert : mVerts) {
        if (!WalkIsFinitePos(vert.mPos)) {
            return false;
        }
    }
    const int32_t vertCount = mVerts.GetSize();
    // Corner indices of triangles and quads must pass this before anything uses them, since the
    // conversion below reads mVerts with the quad indices and makes no further check. On a false
    // return the mesh may be partly converted, and the caller has to clear it.
    auto validVert = [vertCount](int32_t index) { return index >= 0 && index < vertCount; };
    for (const Tri& tri : mTris) {
        for (int32_t k = 0; k < 3; ++k) {
            if (!validVert(tri.mVerts[k])) {
                return false;
            }
        }
    }
    for (const Quad& quad : mQuads) {
        for (int32_t k = 0; k < 4; ++k) {
            if (!validVert(quad.mVerts[k])) {
                return false;
            }
        }
    }
    const int32_t storedTris = mTris.GetSize();
    for (Tri& tri : mTris) {
        if (tri.mQuadBuddy < -1 || tri.mQuadBuddy >= storedTris) {
            tri.mQuadBuddy = -1;
        }
    }
    // Each quad becomes two triangles; one rebuild after all of them gives the same result as
    // a rebuild per triangle. Corners are found again by position, per triangle, as adding a
    // triangle finds them: the first vertex within the match distance. Every corner is finite
    // and finds at least itself, so the index built here over the loaded vertices answers every
    // look-up.
    tWalkLoadVertTests = 0;
    if (mQuads.GetSize() == 0) {
        // Files without quads (all the engine writes) need no index of their vertices.
        Update();
        return true;
    }
    const LoadVertIndex index(mVerts);
    auto corner = [this, &index](const Vector3& pos) {
        const int32_t found = index.Find(pos);
        return found >= 0 ? found : AddVert(pos, true);
    };
    const int32_t quadCount = mQuads.GetSize();
    for (int32_t q = 0; q < quadCount; ++q) {
        const SArray<int32_t, 4> v = mQuads[q].mVerts;
        // The four positions are copied by value. The corner look-up can append to mVerts, and
        // growth may move the storage, which would leave references into it dangling.
        const Vector3 p0 = mVerts[v[0]].mPos;
        const Vector3 p1 = mVerts[v[1]].mPos;
        const Vector3 p2 = mVerts[v[2]].mPos;
        const Vector3 p3 = mVerts[v[3]].mPos;
        // Quad corners are in strip order, not around the outline: the halves are (0,1,2) and
        // (3,2,1). With p0 to p3 at (0,0), (1,0), (0,1) and (1,1) in a plane, both halves turn the
        // same way and share the diagonal p1-p2, so they get the same normal and become
        // neighbours.
        const int32_t a0 = corner(p0);
        const int32_t a1 = corner(p1);
        const int32_t a2 = corner(p2);
        if (a0 < 0 || a1 < 0 || a2 < 0 || AppendTri(a0, a1, a2) < 0) {
            return false; // no storage left
        }
        const int32_t b0 = corner(p3);
        const int32_t b1 = corner(p2);
        const int32_t b2 = corner(p1);
        if (b0 < 0 || b1 < 0 || b2 < 0 || AppendTri(b0, b1, b2) < 0) {
            return false; // no storage left
        }
    }
    // The quads now exist as triangles. Left in place they would describe the same ground a second
    // time, and another conversion would add their triangles again.
    mQuads.ClearElements();
    Update();
    return true;
}

// userData has to point at a String; it is cast without a check of its type and assigned to mName.
int32_t WalkBoxes::MetaOp_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                        void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    static_cast<WalkBoxes*>(object)->mName = *static_cast<const String*>(userData);
    return MetaOpResult_Succeed;
}

// --- Construction and editing ---

Vector3 WalkBoxes::VertPos(int32_t index) const {
    // An index the array does not hold yields a default Vector3 in place of a failure, so geometry
    // loops can call this without a check of their own.
    const Vert* vert = mVerts.At(index);
    return vert != nullptr ? vert->mPos : Vector3();
}

const Vector3& WalkBoxes::NormalAt(int32_t index) const {
    // Static, so that the returned reference stays valid after the call. A reference to a real
    // entry lasts only while mNormals does not grow, so do not keep one across FindOrAddNormal or
    // Update.
    static const Vector3 kUp(0.0f, 1.0f, 0.0f);
    const Vector3* normal = mNormals.At(index);
    return normal != nullptr ? *normal : kUp;
}

// Sets only the three corner indices, without checking them. Normal, edges and insets of the new
// triangle mean nothing until Update has run, which lets ConvertLoaded append many triangles and
// rebuild once.
int32_t WalkBoxes::AppendTri(int32_t i0, int32_t i1, int32_t i2) {
    Tri* tri = mTris.AppendDefault();
    if (tri == nullptr) {
        return -1;
    }
    tri->mVerts[0] = i0;
    tri->mVerts[1] = i1;
    tri->mVerts[2] = i2;
    return mTris.GetSize() - 1;
}

int32_t WalkBoxes::AddTri(const Vector3& a, const Vector3& b, const Vector3& c, bool alwaysNewVerts) {
    if (!WalkIsFinitePos(a) || !WalkIsFinitePos(b) || !WalkIsFinitePos(c)) {
        return -1; // refused before any vertex is added
    }
    // With alwaysNewVerts false, a corner within 1e-6 of an existing vertex reuses it, and the
    // shared indices make the triangle a neighbour of those already there. With true it gets its
    // own three vertices and stays unconnected until WeldVerts and an Update join it.
    const int32_t i0 = AddVert(a, alwaysNewVerts);
    const int32_t i1 = AddVert(b, alwaysNewVerts);
    const int32_t i2 = AddVert(c, alwaysNewVerts);
    if (i0 < 0 || i1 < 0 || i2 < 0) {
        return -1; // no storage left
    }
    const int32_t index = AppendTri(i0, i1, i2);
    Update();
    return index;
}

// Pass rebuild as false to add a batch, then call Update once after the last one. Until then the
// new triangles have no usable normals or adjacency. The indices are taken as given, so they have
// to be valid in mVerts.
int32_t WalkBoxes::AddTriByIndex(int32_t i0, int32_t i1, int32_t i2, bool rebuild) {
    const int32_t index = AppendTri(i0, i1, i2);
    if (rebuild) {
        Update();
    }
    return index;
}

int32_t WalkBoxes::AddVert(const Vector3& pos, bool alwaysNew) {
    if (!WalkIsFinitePos(pos)) {
        return -1;
    }
    // The scan returns the lowest matching index and costs a pass over the vertices for each call,
    // which is why ConvertLoaded goes through LoadVertIndex and passes alwaysNew as true.
    if (!alwaysNew) {
        for (int32_t i = 0; i < mVerts.GetSize(); ++i) {
            if ((mVerts[i].mPos - pos).LengthSquared() < kVertMatchSquared) {
                return i;
            }
        }
    }
    Vert* vert = mVerts.AppendDefault();
    if (vert == nullptr) {
        return -1;
    }
    vert->mPos = pos;
    return mVerts.GetSize() - 1;
}

// Three cases: outside Update there is no grid and the table is scanned; during Update the
// neighbouring cells are searched; a direction that is not finite matches nothing and gets a new
// entry each time. The first two both give the lowest index within the match distance, so the
// result does not depend on the path taken.
int32_t WalkBoxes::FindOrAddNormal(const Vector3& dir) {
    int64_t cell[3];
    const bool indexed = mpNormalGrid != nullptr && NormalGrid::CellOf(dir, cell);
    if (mpNormalGrid == nullptr) {
        for (int32_t i = 0; i < mNormals.GetSize(); ++i) {
            if ((mNormals[i] - dir).LengthSquared() < kNormalMatchSquared) {
                return i;
            }
        }
    } else if (indexed) {
        // The first entry near dir: the lowest matching index of the neighbouring cells.
        int32_t first = -1;
        for (int64_t x = cell[0] - 1; x <= cell[0] + 1; ++x) {
            for (int64_t y = cell[1] - 1; y <= cell[1] + 1; ++y) {
                for (int64_t z = cell[2] - 1; z <= cell[2] + 1; ++z) {
                    const auto found = mpNormalGrid->mCells.find(NormalGrid::Key(x, y, z));
                    if (found == mpNormalGrid->mCells.end()) {
                        continue;
                    }
                    for (const int32_t i : found->second) {
                        if (first >= 0 && i >= first) {
                            break;
                        }
                        if ((mNormals[i] - dir).LengthSquared() < kNormalMatchSquared) {
                            first = i;
                            break;
                        }
                    }
                }
            }
        }
        if (first >= 0) {
            return first;
        }
    }
    if (mNormals.Push(dir) == nullptr) {
        return -1;
    }
    const int32_t index = mNormals.GetSize() - 1;
    // The new index is the highest so far, so adding it at the end keeps the cell's list
    // ascending, as the early break in the search above needs.
    if (indexed) {
        mpNormalGrid->mCells[NormalGrid::Key(cell[0], cell[1], cell[2])].push_back(index);
    }
    return index;
}

// Drops the triangle and then any vertex it alone used, but does not rebuild. Adjacency still
// carries the old numbering afterwards, so run Update before it is read again.
void WalkBoxes::RemoveTri(int32_t index) {
    if (index < 0 || index >= mTris.GetSize()) {
        return;
    }
    mTris.RemoveElement(index);
    RemoveUnusedVerts();
}

void WalkBoxes::RemoveUnusedVerts() {
    const int32_t count = mVerts.GetSize();
    // First a mark (-1 unused, 0 used), then the vertex's new index. With five vertices of which
    // 0, 2 and 4 are used it becomes 0, -1, 1, -1, 2, so a corner that named vertex 4 then names
    // vertex 2.
    std::vector<int32_t> newIndex(static_cast<size_t>(count), -1);
    for (const Tri& tri : mTris) {
        for (int32_t k = 0; k < 3; ++k) {
            if (tri.mVerts[k] >= 0 && tri.mVerts[k] < count) {
                newIndex[static_cast<size_t>(tri.mVerts[k])] = 0;
            }
        }
    }
    int32_t next = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (newIndex[static_cast<size_t>(i)] == 0) {
            newIndex[static_cast<size_t>(i)] = next++;
        }
    }
    // Runs from the back so that a removal shifts only vertices already dealt with, and the old
    // index i still names the right element.
    for (int32_t i = count - 1; i >= 0; --i) {
        if (newIndex[static_cast<size_t>(i)] < 0) {
            mVerts.RemoveElement(i);
        }
    }
    for (Tri& tri : mTris) {
        for (int32_t k = 0; k < 3; ++k) {
            if (tri.mVerts[k] >= 0 && tri.mVerts[k] < count) {
                tri.mVerts[k] = newIndex[static_cast<size_t>(tri.mVerts[k])];
            }
        }
    }
}

// Empties the geometry only; mName stays as it is.
void WalkBoxes::Clear() {
    mTris.ClearElements();
    mVerts.ClearElements();
    mNormals.ClearElements();
    mQuads.ClearElements();
}

// --- Rebuild ---

void WalkBoxes::Update() {
    ++tWalkRebuilds;
    mNormals.ClearElements();
    NormalGrid grid;
    // From here until it is set back to null, FindOrAddNormal uses the grid. The grid starts empty
    // along with mNormals, and the two must stay in step, or an existing direction would be missed
    // and added twice.
    mpNormalGrid = &grid;
    const int32_t triCount = mTris.GetSize();

    // Normals, degeneracy and edge directions.
    for (Tri& tri : mTris) {
        const Vector3 p0 = VertPos(tri.mVerts[0]);
        const Vector3 p1 = VertPos(tri.mVerts[1]);
        const Vector3 p2 = VertPos(tri.mVerts[2]);
        const Vector3 e1 = WalkUnit(p1 - p0);
        const Vector3 e2 = WalkUnit(p2 - p0);
        // The edges have unit length, so the length of the cross product is the sine of the angle
        // between them and the area limit does not depend on the triangle's size. The dot test
        // misses edges that point in opposite directions: corners (0,0,0), (1,0,0) and (-1,0,0)
        // give a dot of -1 but a cross of zero, and are caught by the second test.
        const Vector3 cross = Vector3::Cross(e1, e2);
        tri.mNormal = FindOrAddNormal(WalkUnit(cross));
        // Edges leaving vertex 0 the same way, or a triangle of no area at all (which has no
        // normal and would contain every point), are not walkable.
        if (Vector3::Dot(e1, e2) >= kDegenerateDot || cross.LengthSquared() < kFlatCrossSquared) {
            tri.mFlags.mFlags |= eTriFlag_Degenerate;
        } else {
            // The bit is cleared as well as set, so a triangle that was flat becomes walkable
            // again once its corners have been moved apart.
            tri.mFlags.mFlags &= ~static_cast<uint32_t>(eTriFlag_Degenerate);
        }
        for (int32_t k = 0; k < 3; ++k) {
            const Vector3 from = VertPos(tri.mVerts[k]);
            const Vector3 to = VertPos(tri.mVerts[EdgeEnd(k)]);
            tri.mEdgeInfo[k].mEdgeDir = FindOrAddNormal(WalkUnit(to - from));
        }
    }

    // Adjacency. Every edge is listed under its unordered vertex pair; within a pair, an edge's
    // neighbour is the last other triangle (and its last matching edge) in triangle order, the
    // one a scan over all pairs of triangles would keep.
    struct EdgeKey {
        int32_t lo;
        int32_t hi;
        int32_t tri;
        int32_t edge;
    };
    std::vector<EdgeKey> keys;
    keys.reserve(static_cast<size_t>(triCount) * 3);
    for (int32_t t = 0; t < triCount; ++t) {
        Tri& tri = mTris[t];
        for (int32_t k = 0; k < 3; ++k) {
            // Links from an earlier rebuild are dropped first, since an edge that lost its
            // neighbour would otherwise keep it. mEdgeDestEdge is not reset; it has a meaning only
            // while the shared bit is set.
            tri.mEdgeInfo[k].mFlags &= ~static_cast<uint32_t>(eEdgeFlag_Shared);
            tri.mEdgeInfo[k].mEdgeDest = -1;
            const int32_t a = tri.mVerts[k];
            const int32_t b = tri.mVerts[EdgeEnd(k)];
            // Sorting the two indices brings both directions of an edge together: one triangle
            // running 3 to 7 and its neighbour running 7 to 3 are both listed as (3, 7).
            keys.push_back({std::min(a, b), std::max(a, b), t, k});
        }
    }
    // The triangle and edge numbers serve as tie-breakers, so no two keys compare equal. std::sort
    // does not keep the order of equal elements, and the choice of neighbour below depends on a
    // fixed order.
    std::sort(keys.begin(), keys.end(), [](const EdgeKey& x, const EdgeKey& y) {
        if (x.lo != y.lo) {
            return x.lo < y.lo;
        }
        if (x.hi != y.hi) {
            return x.hi < y.hi;
        }
        if (x.tri != y.tri) {
            return x.tri < y.tri;
        }
        return x.edge < y.edge;
    });
    for (size_t first = 0; first < keys.size();) {
        size_t last = first + 1;
        while (last < keys.size() && keys[last].lo == keys[first].lo && keys[last].hi == keys[first].hi) {
            ++last;
        }
        // A group of one is an outline edge and keeps the cleared state. In a larger group links
        // need not be mutual: if triangles 2, 5 and 9 share one edge, 2 and 5 both lead to 9,
        // while 9 leads to 5.
        if (last - first > 1) {
            for (size_t i = first; i < last; ++i) {
                // The group is sorted by (tri, edge): the last entry of another triangle wins.
                for (size_t j = last; j-- > first;) {
                    if (keys[j].tri != keys[i].tri) {
                        Edge& edge = mTris[keys[i].tri].mEdgeInfo[keys[i].edge];
                        edge.mFlags |= eEdgeFlag_Shared;
                        edge.mEdgeDest = keys[j].tri;
                        edge.mEdgeDestEdge = keys[j].edge;
                        break;
                    }
                }
            }
        }
        first = last;
    }

    // Corner insets: moving corner k by direction * scale * r moves both of its edges inward
    // by r.
    for (Tri& tri : mTris) {
        for (int32_t k = 0; k < 3; ++k) {
            tri.mEdgeInfo[k].mV1 = tri.mVerts[k];
            tri.mEdgeInfo[k].mV2 = tri.mVerts[EdgeEnd(k)];
            const Vector3 corner = VertPos(tri.mVerts[k]);
            const Vector3 u = WalkUnit(VertPos(tri.mVerts[EdgeEnd(k)]) - corner);
            const Vector3 w = WalkUnit(VertPos(tri.mVerts[(k + 2) % 3]) - corner);
            tri.mVertOffsets[k] = FindOrAddNormal(WalkUnit(u + w));
            // Rounding can push the dot of two unit vectors slightly past 1, where acos gives NaN;
            // the clamp prevents that.
            const float cosine = std::clamp(Vector3::Dot(u, w), -1.0f, 1.0f);
            // One over the sine of half the corner's angle. At a right angle this is 1.414, so for
            // a radius of 0.5 the corner moves 0.707 along its bisector and ends 0.5 from both
            // edges. At 60 degrees the scale is 2.
            tri.mVertScales[k] = 1.0f / std::sin(std::acos(cosine) * 0.5f);
            // A corner too sharp for its scale to be finite (a sliver) would put its inset
            // corner at no place at all, and every inside test with it would pass: such a
            // triangle is not walkable.
            if (!std::isfinite(tri.mVertScales[k])) {
                tri.mFlags.mFlags |= eTriFlag_Degenerate;
            }
        }
    }

    // Has to follow both loops above, as it reads the shared bits, mV1 and mV2 and the plain
    // insets of all triangles. It must also come before the grid is dropped, since it adds
    // directions through it.
    CorrectOutlineCorners();

    for (Tri& tri : mTris) {
        tri.mMaxRadius = kRebuiltMaxRadius;
    }
    // The grid is a local and ends with this call, so the pointer must not remain set. A later
    // FindOrAddNormal falls back to scanning mNormals.
    mpNormalGrid = nullptr;
}

void WalkBoxes::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    const int32_t triCount = mTris.GetSize();
    const int32_t vertCount = mVerts.GetSize();
    const int32_t normalCount = mNormals.GetSize();
    auto isNormal = [normalCount](int32_t index) { return index >= 0 && index < normalCount; };
    // Corner indices are checked in a pass of their own, because VertPos hides a bad index behind
    // a default position and the geometric checks below would then judge the wrong shape.
    for (int32_t t = 0; t < triCount; ++t) {
        const Tri& tri = mTris[t];
        for (int32_t k = 0; k < 3; ++k) {
            ENGINE_VALIDATE_CHECK(tri.mVerts[k] >= 0 && tri.mVerts[k] < vertCount,
                                  "every vertex index of a triangle is valid");
        }
    }
    for (int32_t t = 0; t < triCount; ++t) {
        const Tri& tri = mTris[t];
        ENGINE_VALIDATE_CHECK(isNormal(tri.mNormal), "a triangle's normal indexes mNormals");
        if (!(tri.mFlags.mFlags & eTriFlag_Degenerate)) {
            // Worked as the rebuild does (unit edges first), so that large coordinates give
            // the same rounding.
            const Vector3 p0 = VertPos(tri.mVerts[0]);
            const Vector3 normal = WalkUnit(
                Vector3::Cross(WalkUnit(VertPos(tri.mVerts[1]) - p0), WalkUnit(VertPos(tri.mVerts[2]) - p0)));
            // The table merges directions nearer than 1e-3; the rest is rounding.
            ENGINE_VALIDATE_CHECK((mNormals[tri.mNormal] - normal).LengthSquared() < 1e-5f,
                                  "a triangle's normal is that of its corners");
        }
        for (int32_t k = 0; k < 3; ++k) {
            const Edge& edge = tri.mEdgeInfo[k];
            ENGINE_VALIDATE_CHECK(isNormal(edge.mEdgeDir) && isNormal(tri.mVertOffsets[k]),
                                  "edge directions and corner insets index mNormals");
            const int32_t a = tri.mVerts[k];
            const int32_t b = tri.mVerts[EdgeEnd(k)];
            ENGINE_VALIDATE_CHECK(edge.mV1 == a && edge.mV2 == b, "edge k runs from corner k to the next");
            // Is another triangle on this edge's two vertices?
            bool shared = false;
            // Compares every pair of triangles on purpose: it shares nothing with the sorted
            // method of Update and so can confirm it. The cost grows with the square of the
            // triangle count.
            for (int32_t s = 0; s < triCount && !shared; ++s) {
                for (int32_t e = 0; e < 3 && s != t && !shared; ++e) {
                    const int32_t c = mTris[s].mVerts[e];
                    const int32_t d = mTris[s].mVerts[EdgeEnd(e)];
                    shared = (c == a && d == b) || (c == b && d == a);
                }
            }
            ENGINE_VALIDATE_CHECK(shared == ((edge.mFlags & eEdgeFlag_Shared) != 0),
                                  "an edge is shared exactly when another triangle has its two vertices");
            if (!shared) {
                continue;
            }
            ENGINE_VALIDATE_CHECK(edge.mEdgeDest >= 0 && edge.mEdgeDest < triCount && edge.mEdgeDest != t &&
                                      edge.mEdgeDestEdge >= 0 && edge.mEdgeDestEdge < 3,
                                  "a shared edge names another triangle's edge");
            const Tri& other = mTris[edge.mEdgeDest];
            const int32_t c = other.mVerts[edge.mEdgeDestEdge];
            const int32_t d = other.mVerts[EdgeEnd(edge.mEdgeDestEdge)];
            // Only the two vertices are compared. It is not required that the neighbour leads back
            // here, since with three or more triangles on one edge some links run one way.
            ENGINE_VALIDATE_CHECK((c == a && d == b) || (c == b && d == a),
                                  "a neighbour's edge has the same two vertices");
        }
    }
}

// A triangle's plain inset respects only its own edges, but at the end of a shared edge the
// outline may be formed by edges of other triangles. For such corners this finds where the two
// outline edges, each moved inward, meet, and stores the way there as the corner's offset and
// scale. Needs adjacency and plain insets from earlier in Update.
void WalkBoxes::CorrectOutlineCorners() {
    const int32_t triCount = mTris.GetSize();
    // Working table: every correction reads the plain corner values, written back at the end.
    std::vector<int32_t> offsets(static_cast<size_t>(triCount) * 3);
    std::vector<float> scales(static_cast<size_t>(triCount) * 3);
    for (int32_t t = 0; t < triCount; ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            offsets[static_cast<size_t>(t * 3 + k)] = mTris[t].mVertOffsets[k];
            scales[static_cast<size_t>(t * 3 + k)] = mTris[t].mVertScales[k];
        }
    }
    // The unshared edges touching each vertex, in scan order (triangle, then edge).
    struct EdgeRef {
        int32_t tri;
        int32_t edge;
    };
    const int32_t vertCount = mVerts.GetSize();
    std::vector<std::vector<EdgeRef>> outlineEdges(static_cast<size_t>(vertCount));
    for (int32_t s = 0; s < triCount; ++s) {
        for (int32_t e = 0; e < 3; ++e) {
            const Edge& edge = mTris[s].mEdgeInfo[e];
            if ((edge.mFlags & eEdgeFlag_Shared) != 0) {
                continue;
            }
            if (edge.mV1 >= 0 && edge.mV1 < vertCount) {
                outlineEdges[static_cast<size_t>(edge.mV1)].push_back({s, e});
            }
            // The test against mV1 keeps an edge whose two ends are the same vertex from being
            // listed there twice, which would pass for two outline edges.
            if (edge.mV2 != edge.mV1 && edge.mV2 >= 0 && edge.mV2 < vertCount) {
                outlineEdges[static_cast<size_t>(edge.mV2)].push_back({s, e});
            }
        }
    }
    // Edge e of triangle t inset by the outline inset along its own corners' plain insets.
    auto insetEnd = [this](int32_t t, int32_t corner) {
        const Tri& tri = mTris[t];
        return VertPos(tri.mVerts[corner]) +
               NormalAt(tri.mVertOffsets[corner]) * (tri.mVertScales[corner] * kOutlineInset);
    };
    for (int32_t t = 0; t < triCount; ++t) {
        for (int32_t c = 0; c < 3; ++c) {
            if ((mTris[t].mEdgeInfo[c].mFlags & eEdgeFlag_Shared) == 0) {
                continue;
            }
            // A corner with two shared edges is handled twice, with the same result both times,
            // because the inputs are the plain insets and not the table being filled.
            for (int32_t end = 0; end < 2; ++end) {
                const int32_t corner = end == 0 ? c : EdgeEnd(c);
                const int32_t vertex = mTris[t].mVerts[corner];
                // The two outline edges at the vertex: the first in scan order, and the first
                // of the last triangle holding a further one.
                if (vertex < 0 || vertex >= vertCount) {
                    continue;
                }
                const std::vector<EdgeRef>& outline = outlineEdges[static_cast<size_t>(vertex)];
                // With no outline edge the vertex lies inside the surface, and with only one there
                // is nothing to intersect. The plain inset stays.
                if (outline.size() < 2) {
                    continue;
                }
                // B: found from the end, since the last triangle holds at most three entries;
                // a forward scan would make a vertex shared by many triangles quadratic.
                size_t b = outline.size() - 1;
                // Steps back to the first entry of the last triangle. For entries from triangles
                // 2, 4, 6, 6 it goes from 3 to 2. The bound of 1 keeps the second edge from being
                // entry 0, so A and B differ even when one triangle holds all entries.
                while (b > 1 && outline[b - 1].tri == outline.back().tri) {
                    --b;
                }
                int32_t aTri = outline[0].tri, aEdge = outline[0].edge;
                int32_t bTri = outline[b].tri, bEdge = outline[b].edge;
                if (aTri < 0 || bTri < 0) {
                    continue;
                }
                // Puts this triangle's own outline edge first if it has one. Lines in space may
                // pass without touching, and the point used below is the one on the first segment,
                // so it then lies on this triangle's own inset edge.
                if (bTri == t && aTri != t) {
                    std::swap(aTri, bTri);
                    std::swap(aEdge, bEdge);
                }
                const Vector3 vertexPos = VertPos(vertex);
                // Each inset edge as (far end, end at the vertex).
                auto insetEdge = [&](int32_t s, int32_t e, Vector3& far, Vector3& near) {
                    // An edge may start or end at the vertex. Sorting its ends into far and near
                    // gives both edges a direction that runs towards the vertex, which the
                    // extension below depends on.
                    const bool firstAtVertex = mTris[s].mEdgeInfo[e].mV1 == vertex;
                    const Vector3 p = insetEnd(s, e);
                    const Vector3 q = insetEnd(s, EdgeEnd(e));
                    far = firstAtVertex ? q : p;
                    near = firstAtVertex ? p : q;
                };
                Vector3 farA, nearA, farB, nearB;
                insetEdge(aTri, aEdge, farA, nearA);
                insetEdge(bTri, bEdge, farB, nearB);
                auto finite = [](const Vector3& v) {
                    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
                };
                if (!finite(farA) || !finite(nearA) || !finite(farB) || !finite(nearB)) {
                    continue; // an outline edge of a sliver has no inset: keep the plain one
                }
                if (Vector3::Cross(WalkUnit(nearA - farA), WalkUnit(nearB - farB)).LengthSquared() <
                    kParallelCrossSquared) {
                    continue; // a straight outline: the plain inset already fits
                }
                // Extended past the near end only. Where the outline bends so that the moved edges
                // stop short of each other, their meeting point lies beyond those ends.
                const Vector3 endA = farA + (nearA - farA) * kOutlineExtend;
                const Vector3 endB = farB + (nearB - farB) * kOutlineExtend;
                Vector3 point;
                Vector3::ClosestPointsOfSegments(farA, endA, farB, endB, point, nullptr);
                const Vector3 toPoint = point - vertexPos;
                const float distanceSquared = toPoint.LengthSquared();
                const float distance =
                    distanceSquared < kWalkZeroLengthSquared ? 1.0f : std::sqrt(distanceSquared);
                offsets[static_cast<size_t>(t * 3 + corner)] = FindOrAddNormal(WalkUnit(toPoint));
                // The distance was found for an inset of 0.01, so dividing by that gives the
                // movement per unit of radius. A distance of 0.01414 becomes a scale of 1.414, the
                // value a right-angled corner has from the plain formula.
                scales[static_cast<size_t>(t * 3 + corner)] = distance / kOutlineInset;
            }
        }
    }
    for (int32_t t = 0; t < triCount; ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            mTris[t].mVertOffsets[k] = offsets[static_cast<size_t>(t * 3 + k)];
            mTris[t].mVertScales[k] = scales[static_cast<size_t>(t * 3 + k)];
        }
    }
}

// --- Queries ---

bool WalkBoxes::GetPosOnTri(int32_t tri, const Vector3& point, float radius, Vector3* out, bool projectOnly,
                            bool* outInside) const {
    // Projects the point onto the triangle's plane, pulls the corners in for the radius, then
    // tests the projection against the three edges and clamps it if asked. The height above the
    // plane plays no part in the result; callers that care about it have to measure it. A missing
    // or degenerate triangle returns false and leaves *out alone.
    if (outInside != nullptr) {
        *outInside = false;
    }
    const Tri* t = mTris.At(tri);
    if (t == nullptr || (t->mFlags.mFlags & eTriFlag_Degenerate) != 0) {
        return false;
    }
    const Vector3& n = NormalAt(t->mNormal);
    const Vector3 p0 = VertPos(t->mVerts[0]);
    const float s = Vector3::Dot(point, n) - Vector3::Dot(p0, n);
    const Vector3 projected = point - n * s;
    Vector3 corners[3];
    for (int32_t k = 0; k < 3; ++k) {
        // With radius 0 the corners are the vertices themselves. For a larger radius the triangle
        // shrinks, so that a body of that radius keeps clear of the edges.
        corners[k] = VertPos(t->mVerts[k]) + NormalAt(t->mVertOffsets[k]) * (t->mVertScales[k] * radius);
    }
    bool inside = true;
    Vector3 nearest = projected;
    float nearestSquared = std::numeric_limits<float>::infinity();
    const bool collect = out != nullptr && !projectOnly;
    for (int32_t k = 0; k < 3; ++k) {
        const Vector3& a = corners[k];
        const Vector3& b = corners[EdgeEnd(k)];
        // Positive on the inner side, because the normal was derived from the same corner order.
        // With n = (0,1,0), a = (0,0,0) and b = (2,0,0), the point (1,0,-0.5) gives 1 and is
        // inside, while (1,0,0.5) gives -1 and is outside.
        if (Vector3::Dot(Vector3::Cross(b - a, projected - a), n) < kOutsideTolerance) {
            inside = false;
            // Only edges the point is outside of are candidates, as the nearest point of the
            // triangle lies on one of them. The loop does not stop at the first: past a corner two
            // edges can fail, and the nearer one has to win.
            if (collect) {
                const Vector3 candidate = WalkClosestOnSegment(a, b, projected);
                const float distanceSquared = (candidate - projected).LengthSquared();
                if (distanceSquared < nearestSquared) {
                    nearestSquared = distanceSquared;
                    nearest = candidate;
                }
            }
        }
    }
    if (outInside != nullptr) {
        *outInside = inside;
    }
    // The meaning of the return value depends on the arguments. Without out, or with projectOnly,
    // it is the result of the inside test. When clamping it is true for any usable triangle, so a
    // caller that also needs to know whether the point was inside has to pass outInside.
    if (out == nullptr) {
        return inside;
    }
    if (projectOnly) {
        *out = projected;
        return inside;
    }
    *out = inside ? projected : nearest;
    return true;
}

// Picks, among walkable triangles that contain the point when it is projected along their normal,
// the one whose plane is nearest. There is no limit on that distance, so a floor far below still
// counts. Returns -1 if the point lies beside all of them; FindNearestTriangle answers in that
// case.
int32_t WalkBoxes::FindTri(const Vector3& point) const {
    // The inside test of GetPosOnTri at radius 0 (corners are the vertices), unrolled: the
    // distance to the projection is the distance to the plane.
    int32_t best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    const Tri* tris = mTris.Data();
    const Vert* verts = mVerts.Data();
    const Vector3* normals = mNormals.Data();
    const int32_t triCount = mTris.GetSize();
    const int32_t normalCount = mNormals.GetSize();
    const uint32_t vertCount = static_cast<uint32_t>(mVerts.GetSize());
    for (int32_t i = 0; i < triCount; ++i) {
        const Tri& tri = tris[i];
        if (!tri.IsWalkable() || tri.mNormal < 0 || tri.mNormal >= normalCount) {
            continue;
        }
        // The cast turns a negative index into a very large number, for example -1 into
        // 4294967295, so one comparison rejects both ends of the range.
        if (static_cast<uint32_t>(tri.mVerts[0]) >= vertCount ||
            static_cast<uint32_t>(tri.mVerts[1]) >= vertCount ||
            static_cast<uint32_t>(tri.mVerts[2]) >= vertCount) {
            continue;
        }
        const Vector3& n = normals[tri.mNormal];
        const Vector3& p0 = verts[tri.mVerts[0]].mPos;
        const Vector3& p1 = verts[tri.mVerts[1]].mPos;
        const Vector3& p2 = verts[tri.mVerts[2]].mPos;
        const float s = Vector3::Dot(point - p0, n);
        const Vector3 projected = point - n * s;
        if (Vector3::Dot(Vector3::Cross(p1 - p0, projected - p0), n) < kOutsideTolerance ||
            Vector3::Dot(Vector3::Cross(p2 - p1, projected - p1), n) < kOutsideTolerance ||
            Vector3::Dot(Vector3::Cross(p0 - p2, projected - p2), n) < kOutsideTolerance) {
            continue;
        }
        const float distance = std::fabs(s);
        // The strict comparison keeps the lowest index among equals. It also rejects a NaN: a
        // point that is not finite slips past the edge tests, but its distance is never less than
        // the best, so the result stays -1.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Unlike FindTri this clamps the point to each triangle, so a point beside the surface gets an
// answer too. The distance is measured in 3D to the clamped point, and -1 means that no walkable
// triangle gave a finite one.
int32_t WalkBoxes::FindNearestTriangle(const Vector3& point) const {
    int32_t best = -1;
    float bestSquared = std::numeric_limits<float>::infinity();
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        if (!mTris[i].IsWalkable()) {
            continue;
        }
        Vector3 nearest;
        if (!GetPosOnTri(i, point, 0.0f, &nearest, false)) {
            continue;
        }
        const float distanceSquared = (nearest - point).LengthSquared();
        if (distanceSquared < bestSquared) {
            bestSquared = distanceSquared;
            best = i;
        }
    }
    return best;
}

// Returns true only when the ray meets a triangle within 1e-5 of its inset shape; that triangle is
// the first in index order, not the nearest along the ray. Otherwise it returns false but still
// writes the closest clamped point to out, and outCandidate tells whether there was one. Without a
// candidate out is left as it was.
bool WalkBoxes::GetRayPos(const Vector3& origin, const Vector3& direction, float radius, Vector3* out,
                          bool includeDisabled, float maxHeight, bool* outCandidate) const {
    if (outCandidate != nullptr) {
        *outCandidate = false;
    }
    if (mTris.IsEmpty()) {
        return false;
    }
    const bool limited = maxHeight != kNoHeightLimit;
    // Undoes the raise GetPosOnWalkBoxes gives the origin. For a point at height 2 and a maxHeight
    // of 3 the ray starts at 5, queryHeight is 2 again, and hits between -1 and 5 are accepted.
    const float queryHeight = origin.y - maxHeight;
    bool found = false;
    Vector3 bestPoint;
    float bestDistance = 3.4028235e38f;
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        const Tri& tri = mTris[i];
        if (!includeDisabled && !tri.IsWalkable()) {
            continue;
        }
        const Vector3& n = NormalAt(tri.mNormal);
        const float denominator = Vector3::Dot(direction, n);
        if (denominator == 0.0f) {
            continue; // a plane parallel to the ray offers nothing
        }
        const float t = (Vector3::Dot(VertPos(tri.mVerts[0]), n) - Vector3::Dot(origin, n)) / denominator;
        // A ray almost parallel to the plane can overflow the division even though the denominator
        // is not zero. Such a hit point would have no usable position.
        if (!std::isfinite(t)) {
            continue;
        }
        const Vector3 hit = origin + direction * t;
        Vector3 clamped;
        if (!GetPosOnTri(i, hit, radius, &clamped, false)) {
            continue;
        }
        float distance;
        if (!limited) {
            distance = (clamped - hit).Length();
        } else {
            if (std::fabs(hit.y - queryHeight) > maxHeight) {
                continue;
            }
            // With a height limit only the horizontal offset counts, so clamping along a slope is
            // not penalised for the change in height it brings. Height has already been judged by
            // the limit above.
            const float dx = clamped.x - hit.x;
            const float dz = clamped.z - hit.z;
            distance = std::sqrt(dx * dx + dz * dz);
        }
        if (distance < kExactHit) {
            if (out != nullptr) {
                *out = clamped;
            }
            if (outCandidate != nullptr) {
                *outCandidate = true;
            }
            return true;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            bestPoint = clamped;
            found = true;
        }
    }
    if (found && out != nullptr) {
        *out = bestPoint;
    }
    if (outCandidate != nullptr) {
        *outCandidate = found;
    }
    return false;
}

// Looks straight up and down from the point, with the same return rules as GetRayPos: true for an
// exact hit, false with the outcome in outCandidate otherwise. Without a height limit a miss on a
// mesh that has triangles still writes out, and with no candidate what it writes is the point
// itself.
bool WalkBoxes::GetPosOnWalkBoxes(const Vector3& point, float radius, Vector3* out, bool includeDisabled,
                                  float maxHeight, bool* outCandidate) const {
    if (outCandidate != nullptr) {
        *outCandidate = false;
    }
    if (mTris.IsEmpty()) {
        return false;
    }
    if (maxHeight != kNoHeightLimit) {
        return GetRayPos(Vector3(point.x, point.y + maxHeight, point.z), Vector3(0.0f, -1.0f, 0.0f), 0.0f,
                         out, false, maxHeight, outCandidate);
    }
    Vector3 best = point;
    bool haveCandidate = false;
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        const Tri& tri = mTris[i];
        if (!includeDisabled && !tri.IsWalkable()) {
            continue;
        }
        const Vector3& n = NormalAt(tri.mNormal);
        if (n.y == 0.0f) {
            continue; // a vertical plane has no point above or below
        }
        const Vector3 p0 = VertPos(tri.mVerts[0]);
        // Solves the plane equation for y at the point's x and z. For n = (0, 0.8, 0.6), a plane
        // through the origin and z = 4 this is -2.4 / 0.8 = -3. The check above keeps n.y from
        // being zero.
        const float height = (Vector3::Dot(p0, n) - n.x * point.x - n.z * point.z) / n.y;
        const Vector3 vertical(point.x, height, point.z);
        Vector3 clamped;
        if (!GetPosOnTri(i, vertical, radius, &clamped, false)) {
            continue;
        }
        const float distance = (clamped - vertical).Length();
        if (distance < kExactHit) {
            if (out != nullptr) {
                *out = clamped;
            }
            if (outCandidate != nullptr) {
                *outCandidate = true;
            }
            return true;
        }
        if (!haveCandidate || distance < (best - vertical).Length()) {
            best = clamped;
            haveCandidate = true;
        }
    }
    if (out != nullptr) {
        *out = best;
    }
    if (outCandidate != nullptr) {
        *outCandidate = haveCandidate;
    }
    return false;
}

// screenPos is a fraction of the viewport, scaled to pixels for the ray. One pass does two
// searches: the frontmost walkable triangle under the click and, until one is found, the triangle
// edge nearest to the click on the screen. A click beside the surface therefore still gives a
// point on its outline. Returns false, with out untouched, when neither search finds anything.
bool WalkBoxes::GetClickPos(const Vector2& screenPos, Camera& camera, Vector3* out) const {
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    const int32_t px = static_cast<int32_t>(screenPos.x * static_cast<float>(width));
    const int32_t py = static_cast<int32_t>(screenPos.y * static_cast<float>(height));
    const Matrix4& world = camera.GetWorldMatrix(); // rebuilt first when dirty
    const Vector3 eye(world(3, 0), world(3, 1), world(3, 2));
    const Vector3 direction = camera.PixelToWorldDirection(px, py);

    bool direct = false;
    float bestT = std::numeric_limits<float>::infinity();
    Vector3 hitPoint;
    bool fallback = false;
    float bestScreenDistance = std::numeric_limits<float>::infinity();
    Vector3 fallbackPoint;
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        const Tri& tri = mTris[i];
        if (!tri.IsWalkable()) {
            continue;
        }
        const Vector3& n = NormalAt(tri.mNormal);
        const Vector3 p[3] = {VertPos(tri.mVerts[0]), VertPos(tri.mVerts[1]), VertPos(tri.mVerts[2])};
        const float t = (Vector3::Dot(n, p[0]) - Vector3::Dot(n, eye)) / Vector3::Dot(n, direction);
        // A plane parallel to the ray makes t infinite or NaN. NaN fails here, and infinity fails
        // the strict comparison below, so neither becomes a hit. Planes behind the eye give a
        // negative t and are dropped as well.
        if (t > 0.0f && t <= bestT) {
            const Vector3 hit = eye + direction * t;
            bool inside = true;
            for (int32_t k = 0; k < 3 && inside; ++k) {
                const Vector3& a = p[k];
                const Vector3& b = p[EdgeEnd(k)];
                // The same sign test as in GetPosOnTri with the product rearranged, but with no
                // tolerance. A hit exactly on an edge gives zero and counts as inside.
                inside = Vector3::Dot(Vector3::Cross(n, b - a), hit - a) >= 0.0f;
            }
            if (inside && t < bestT) {
                bestT = t;
                hitPoint = hit;
                direct = true;
            }
        }
        // A direct hit outranks any edge, so the projection to the screen can be skipped from here
        // on. An edge found earlier is ignored when the result is chosen.
        if (direct) {
            continue;
        }
        // Until something is hit directly, the nearest triangle edge on the screen.
        Vector3 screen[3];
        bool behind = false;
        for (int32_t k = 0; k < 3; ++k) {
            screen[k] = camera.WorldToScreen(p[k]);
            // Projected positions of corners behind the camera do not form a usable outline, so a
            // triangle with even one of them takes no part in the edge search.
            behind = behind || screen[k].z < 0.0f;
        }
        if (behind) {
            continue;
        }
        for (int32_t k = 0; k < 3; ++k) {
            const Vector3 a(screen[k].x, screen[k].y, 0.0f);
            const Vector3 b(screen[EdgeEnd(k)].x, screen[EdgeEnd(k)].y, 0.0f);
            const Vector3 target(screenPos.x, screenPos.y, 0.0f);
            const Vector3 ab = b - a;
            const float lengthSquared = ab.LengthSquared();
            const float u = lengthSquared > 0.0f
                                ? std::clamp(Vector3::Dot(target - a, ab) / lengthSquared, 0.0f, 1.0f)
                                : 0.0f;
            const float distance = (a + ab * u - target).Length();
            if (distance < bestScreenDistance) {
                bestScreenDistance = distance;
                // The fraction found on the screen edge is applied to the same edge in the world.
                // As it is clamped to 0 to 1, the result lies on the triangle's edge.
                fallbackPoint = p[k] + (p[EdgeEnd(k)] - p[k]) * u;
                fallback = true;
            }
        }
    }
    if (!direct && !fallback) {
        return false;
    }
    if (out != nullptr) {
        *out = direct ? hitPoint : fallbackPoint;
    }
    return true;
}

void WalkBoxes::GetEdgePortal(int32_t tri, int32_t edge, float radius, Vector3* a, Vector3* b) const {
    const Tri* t = mTris.At(tri);
    if (t == nullptr || edge < 0 || edge > 2) {
        return;
    }
    // Shortens the edge by radius at each end, so an edge of length 4 with radius 0.5 leaves a
    // passage of 3. The ends pass each other when the edge is shorter than twice the radius.
    // Relies on mV1 and mV2 as Update set them; either output may be null, and a bad index leaves
    // both alone.
    const Vector3 p = VertPos(t->mEdgeInfo[edge].mV1);
    const Vector3 q = VertPos(t->mEdgeInfo[edge].mV2);
    const Vector3 d = WalkUnit(q - p);
    if (a != nullptr) {
        *a = p + d * radius;
    }
    if (b != nullptr) {
        *b = q - d * radius;
    }
}

String WalkBoxes::GetTriText(int32_t tri) const {
    const Tri* t = mTris.At(tri);
    if (t == nullptr) {
        return String();
    }
    const Vector3 a = VertPos(t->mVerts[0]);
    const Vector3 b = VertPos(t->mVerts[1]);
    const Vector3 c = VertPos(t->mVerts[2]);
    return String::Format("(%f,%f,%f), (%f,%f,%f), (%f,%f,%f)", a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
}

// --- Enabling ---

void WalkBoxes::EnableAll() {
    // Clears only the disabled bit. A degenerate triangle keeps its own bit, which tells of its
    // shape and is set and cleared by Update.
    for (Tri& tri : mTris) {
        tri.mFlags.mFlags &= ~static_cast<uint32_t>(eTriFlag_Disabled);
    }
}

void WalkBoxes::SetAreaEnabled(const BoundingBox& box, const Transform& frame, bool enable) {
    // The conjugate of a unit quaternion is its inverse. Each corner first loses the frame's
    // translation and is then turned back, so the box can be tested in its own axes: in an
    // unrotated frame at (10,0,0) the corner (11,0,0) becomes (1,0,0).
    const Quaternion toLocal = frame.mRot.Conjugate();
    for (Tri& tri : mTris) {
        Vector3 local[3];
        for (int32_t k = 0; k < 3; ++k) {
            local[k] = Vector3::RotateByQuaternion(VertPos(tri.mVerts[k]) - frame.mTrans, toLocal);
        }
        // Any overlap is enough; the triangle need not lie wholly in the box. Triangles that miss
        // the box keep the state they had.
        if (!box.IntersectsTriangle(local[0], local[1], local[2])) {
            continue;
        }
        if (enable) {
            tri.mFlags.mFlags &= ~static_cast<uint32_t>(eTriFlag_Disabled);
        } else {
            tri.mFlags.mFlags |= eTriFlag_Disabled;
        }
    }
}

// Works from the next query on without a rebuild, because this bit is read by the queries and is
// not part of what Update derives.
void WalkBoxes::SetTriDisabled(int32_t tri, bool disabled) {
    Tri* t = mTris.At(tri);
    if (t == nullptr) {
        return;
    }
    if (disabled) {
        t->mFlags.mFlags |= eTriFlag_Disabled;
    } else {
        t->mFlags.mFlags &= ~static_cast<uint32_t>(eTriFlag_Disabled);
    }
}

void WalkBoxes::SetVertPos(int32_t vert, const Vector3& pos) {
    // Positions come from scripts: a vertex that is not a number would have no place on the
    // surface and would break the order of the path search's open set.
    if (!WalkIsFinitePos(pos)) {
        return;
    }
    // Moves the vertex and nothing else, so several can be set before one Update. Until that runs,
    // normals and insets still belong to the old position.
    if (Vert* v = mVerts.At(vert)) {
        v->mPos = pos;
    }
}

// --- Editing aids ---

Set<int32_t> WalkBoxes::GetSelectedTris() const {
    Set<int32_t> result;
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        if ((mTris[i].mFlags.mFlags & eTriFlag_Selected) != 0) {
            result.insert(i);
        }
    }
    return result;
}

Set<int32_t> WalkBoxes::GetSelectedTriVerts() const {
    Set<int32_t> result;
    for (const Tri& tri : mTris) {
        if ((tri.mFlags.mFlags & eTriFlag_Selected) != 0) {
            for (int32_t k = 0; k < 3; ++k) {
                result.insert(tri.mVerts[k]);
            }
        }
    }
    return result;
}

void WalkBoxes::SelectWithBuddy(int32_t tri) {
    Tri* t = mTris.At(tri);
    if (t == nullptr) {
        return;
    }
    t->mFlags.mFlags |= eTriFlag_Selected;
    // The buddy is the other half of a quad, so the two are selected together. A value of -1 finds
    // no triangle, and then only the given one is marked.
    Tri* buddy = mTris.At(t->mQuadBuddy);
    if (buddy == nullptr) {
        return;
    }
    buddy->mFlags.mFlags |= eTriFlag_Selected;
    for (int32_t k = 0; k < 3; ++k) {
        if (Vert* v = mVerts.At(buddy->mVerts[k])) {
            v->mFlags.mFlags |= eVertFlag_Selected;
        }
    }
}

void WalkBoxes::SelectTri(int32_t tri, bool clearOthers) {
    if (clearOthers) {
        // Cleared before the new selection is made, so an index that names no triangle, combined
        // with clearOthers, simply empties the triangle selection.
        for (Tri& t : mTris) {
            t.mFlags.mFlags &= ~static_cast<uint32_t>(eTriFlag_Selected);
        }
    }
    SelectWithBuddy(tri);
}

void WalkBoxes::SelectTrisOfSelectedVerts() {
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        // Each of the three corners has to carry the selected bit; a triangle with two of them is
        // not taken. A corner index the array does not hold counts as not selected.
        bool all = true;
        for (int32_t k = 0; k < 3 && all; ++k) {
            const Vert* v = mVerts.At(mTris[i].mVerts[k]);
            all = v != nullptr && (v->mFlags.mFlags & eVertFlag_Selected) != 0;
        }
        if (all) {
            SelectWithBuddy(i);
        }
    }
}

Set<int32_t> WalkBoxes::GetSelectedVerts() const {
    Set<int32_t> result;
    for (int32_t i = 0; i < mVerts.GetSize(); ++i) {
        if ((mVerts[i].mFlags.mFlags & eVertFlag_Selected) != 0) {
            result.insert(i);
        }
    }
    return result;
}

void WalkBoxes::SelectVert(int32_t vert, bool clearOthers) {
    if (clearOthers) {
        for (Vert& v : mVerts) {
            v.mFlags.mFlags &= ~static_cast<uint32_t>(eVertFlag_Selected);
        }
    }
    if (Vert* v = mVerts.At(vert)) {
        v->mFlags.mFlags |= eVertFlag_Selected;
    }
}

Set<int32_t> WalkBoxes::GetTrisUsingVert(int32_t vert) const {
    Set<int32_t> result;
    // Vertices hold no links back to their triangles, so the answer takes a full scan.
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        const Tri& tri = mTris[i];
        if (tri.mVerts[0] == vert || tri.mVerts[1] == vert || tri.mVerts[2] == vert) {
            result.insert(i);
        }
    }
    return result;
}

// The vertex closest to the ray wins if it is within 0.5 of it; depth along the ray is not
// considered. When none is that close the result is -1, and distance receives the large starting
// value, so test the index and not the distance.
int32_t WalkBoxes::PickVert(const Vector3& origin, const Vector3& direction, float* distance) const {
    int32_t best = -1;
    float bestDistance = 111111110.0f;
    for (int32_t i = 0; i < mVerts.GetSize(); ++i) {
        const Vector3& pos = mVerts[i].mPos;
        const float d = (WalkClosestOnRay(origin, direction, pos) - pos).Length();
        if (d < 0.5f && d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (distance != nullptr) {
        *distance = bestDistance;
    }
    return best;
}

int32_t WalkBoxes::PickEdge(const Vector3& origin, const Vector3& direction, float* distance) const {
    int32_t best = -1;
    float bestDistance = 0.5f;
    // The ray is treated as a segment of 1000 times direction, so its reach depends on the length
    // passed in: 1000 units for a unit vector.
    const Vector3 rayEnd = origin + direction * 1000.0f;
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        const Tri& tri = mTris[i];
        for (int32_t k = 0; k < 3; ++k) {
            const Edge& edge = tri.mEdgeInfo[k];
            if (tri.mQuadBuddy >= 0 && edge.mEdgeDest == tri.mQuadBuddy) {
                continue; // the inner edge of a quad
            }
            const Vector3 p = VertPos(tri.mVerts[k]);
            const Vector3 q = VertPos(tri.mVerts[EdgeEnd(k)]);
            Vector3 onEdge;
            Vector3 onRay;
            Vector3::ClosestPointsOfSegments(p, q, origin, rayEnd, onEdge, &onRay);
            const float d = (onEdge - onRay).Length();
            if (d < bestDistance) {
                bestDistance = d;
                // Triangle and edge are packed into one number: edge 2 of triangle 3 becomes 770.
                // PickEdgeVerts takes it apart again with 770 / 256 = 3 and 770 % 256 = 2, so both
                // places have to change together. -1 stands for no edge within 0.5.
                best = k + 256 * i;
            }
        }
    }
    if (distance != nullptr) {
        *distance = bestDistance;
    }
    return best;
}

Set<int32_t> WalkBoxes::PickEdgeVerts(const Vector3& origin, const Vector3& direction,
                                      float* distance) const {
    Set<int32_t> result;
    const int32_t picked = PickEdge(origin, direction, distance);
    if (picked >= 0) {
        const Tri& tri = mTris[picked / 256];
        const int32_t k = picked % 256;
        result.insert(tri.mVerts[k]);
        result.insert(tri.mVerts[EdgeEnd(k)]);
    }
    return result;
}

int32_t WalkBoxes::PickTri(const Vector3& origin, const Vector3& direction, float* distance) const {
    int32_t best = -1;
    float bestDistance = 10000000.0f;
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        const Tri& tri = mTris[i];
        if ((tri.mFlags.mFlags & (eTriFlag_Disabled | eTriFlag_Degenerate | eTriFlag_NoPick)) != 0) {
            continue;
        }
        const Vector3& n = NormalAt(tri.mNormal);
        const Vector3 p0 = VertPos(tri.mVerts[0]);
        const float denominator = Vector3::Dot(direction, n);
        if (denominator == 0.0f) {
            continue;
        }
        const Vector3 hit =
            origin + direction * ((Vector3::Dot(p0, n) - Vector3::Dot(origin, n)) / denominator);
        // With a null out this returns the plain inside result, so only triangles the ray really
        // passes through go on. With an out pointer it would clamp and return true for those
        // beside the ray as well.
        if (!GetPosOnTri(i, hit, 0.0f, nullptr, false)) {
            continue;
        }
        const Vector3 centroid = (p0 + VertPos(tri.mVerts[1]) + VertPos(tri.mVerts[2])) * 0.33333334f;
        // Triangles the ray passes through are ranked by how near their centre is to the ray, not
        // by depth. Of two that lie one behind the other, the one hit closer to its middle is
        // picked.
        const float d = (WalkClosestOnRay(origin, direction, centroid) - centroid).Length();
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (distance != nullptr) {
        *distance = bestDistance;
    }
    return best;
}

// Adjusts a planned move of the selected vertices without moving them; the result goes to
// MoveSelectedVerts. For each triangle it tries to snap a selected corner to a vertex, then to an
// edge, and at last checks that the triangle would not turn over. That check runs even when snap
// is false.
void WalkBoxes::SnapSelectedMove(Vector3* delta, bool snap) const {
    if (delta == nullptr) {
        return;
    }
    constexpr float kSnapDistance = 0.05f;
    auto selected = [this](int32_t v) {
        const Vert* vert = mVerts.At(v);
        return vert != nullptr && (vert->mFlags.mFlags & eVertFlag_Selected) != 0;
    };
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        const Tri& tri = mTris[i];
        if (snap) {
            bool snapped = false;
            for (int32_t k = 0; k < 3 && !snapped; ++k) {
                const int32_t v = tri.mVerts[k];
                // A corner that was just split still lies exactly on its twin, so a first move of
                // 0.03 would end within the snap distance of 0.05 and be pulled straight back. The
                // split bit exempts it until MoveSelectedVerts clears it.
                if (!selected(v) || (mVerts[v].mFlags.mFlags & eVertFlag_Split) != 0) {
                    continue;
                }
                const Vector3 target = mVerts[v].mPos + *delta;
                for (int32_t o = 0; o < mVerts.GetSize(); ++o) {
                    // On a match the move is replaced by the one that lands v exactly on o. With v
                    // at (1,0,0), a move of (0.98,0,0) and o at (2,0,0), the target is 0.02 away
                    // and the move becomes (1,0,0).
                    if (o != v && (mVerts[o].mPos - target).Length() < kSnapDistance) {
                        *delta = mVerts[o].mPos - mVerts[v].mPos;
                        snapped = true;
                        break;
                    }
                }
            }
            for (int32_t k = 0; k < 3 && !snapped; ++k) {
                const int32_t v = tri.mVerts[k];
                if (!selected(v)) {
                    continue;
                }
                const Vector3 target = VertPos(v) + *delta;
                for (int32_t o = 0; o < mTris.GetSize() && !snapped; ++o) {
                    const Tri& other = mTris[o];
                    // Triangles that use v are left out, because their edges start at v or move
                    // along with it, and a short move would snap back onto them.
                    if (o == i || other.mVerts[0] == v || other.mVerts[1] == v || other.mVerts[2] == v) {
                        continue;
                    }
                    for (int32_t e = 0; e < 3; ++e) {
                        const Vector3 closest = WalkClosestOnSegment(
                            VertPos(other.mVerts[e]), VertPos(other.mVerts[EdgeEnd(e)]), target);
                        if ((closest - target).Length() < kSnapDistance) {
                            *delta = closest - VertPos(v);
                            snapped = true;
                            break;
                        }
                    }
                }
            }
        }
        // A move that turns the triangle over is refused.
        const Vector3& n = NormalAt(tri.mNormal);
        Vector3 moved[3];
        for (int32_t k = 0; k < 3; ++k) {
            // Only selected corners take part in the move, so the triangle is tested in the shape
            // it would have afterwards.
            moved[k] = VertPos(tri.mVerts[k]) + (selected(tri.mVerts[k]) ? *delta : Vector3());
        }
        for (int32_t k = 0; k < 3; ++k) {
            const Vector3& a = moved[k];
            const Vector3& b = moved[EdgeEnd(k)];
            const Vector3& c = moved[(k + 2) % 3];
            // The stored normal is that of the shape before the move, so a negative product means
            // the corners would run the other way round. A shape of exactly zero area is not
            // refused here; Update marks it as degenerate.
            if (Vector3::Dot(Vector3::Cross(b - a, c - a), n) < 0.0f) {
                *delta = Vector3();
                break;
            }
        }
    }
}

void WalkBoxes::MoveSelectedVerts(const Vector3& delta) {
    // A move that would leave a selected vertex not finite (a delta that is not a number, or
    // one that overflows a coordinate) moves nothing.
    for (const Vert& v : mVerts) {
        if ((v.mFlags.mFlags & eVertFlag_Selected) != 0 && !WalkIsFinitePos(v.mPos + delta)) {
            return;
        }
    }
    for (Vert& v : mVerts) {
        if ((v.mFlags.mFlags & eVertFlag_Selected) != 0) {
            v.mPos = v.mPos + delta;
            // Once moved, the vertex no longer lies on its twin, so it may snap to other vertices
            // again in the next move.
            v.mFlags.mFlags &= ~static_cast<uint32_t>(eVertFlag_Split);
        }
    }
    Update();
}

void WalkBoxes::WeldVerts() {
    // Each pass joins one pair and starts again, since removing a vertex shifts the indices behind
    // it. It ends because each pass leaves one vertex fewer. Triangles that now share vertices
    // become neighbours only with the next Update, which the caller has to run.
    for (;;) {
        int32_t keep = -1;
        int32_t drop = -1;
        for (int32_t i = 0; i < mVerts.GetSize() && keep < 0; ++i) {
            for (int32_t j = i + 1; j < mVerts.GetSize(); ++j) {
                if ((mVerts[i].mPos - mVerts[j].mPos).LengthSquared() < kVertMatchSquared) {
                    keep = i;
                    drop = j;
                    break;
                }
            }
        }
        if (keep < 0) {
            return;
        }
        mVerts.RemoveElement(drop);
        for (Tri& tri : mTris) {
            for (int32_t k = 0; k < 3; ++k) {
                // With keep 1 and drop 4, a corner on 4 becomes 1, one on 5 becomes 4 and one on 3
                // is unchanged. The search takes j above i, so keep is always below drop and does
                // not shift itself.
                if (tri.mVerts[k] == drop) {
                    tri.mVerts[k] = keep;
                } else if (tri.mVerts[k] > drop) {
                    --tri.mVerts[k];
                }
            }
        }
    }
}

void WalkBoxes::SplitSelectedVerts() {
    // Taken before any copy is added, so the loop does not visit vertices it has appended itself.
    const int32_t count = mVerts.GetSize();
    for (int32_t v = 0; v < count; ++v) {
        if ((mVerts[v].mFlags.mFlags & eVertFlag_Selected) == 0) {
            continue;
        }
        bool kept = false;
        for (int32_t i = 0; i < mTris.GetSize(); ++i) {
            Tri& tri = mTris[i];
            for (int32_t k = 0; k < 3; ++k) {
                if (tri.mVerts[k] != v) {
                    continue;
                }
                // The first triangle on the vertex keeps it and each further one gets a copy: a
                // vertex used by four triangles ends as the original and three copies. The
                // selected corners of the keeping triangle are marked as split, so they can be
                // pulled away from their twins without snapping back.
                if (!kept) {
                    kept = true;
                    for (int32_t j = 0; j < 3; ++j) {
                        if (Vert* own = mVerts.At(tri.mVerts[j]);
                            own != nullptr && (own->mFlags.mFlags & eVertFlag_Selected) != 0) {
                            own->mFlags.mFlags |= eVertFlag_Split;
                        }
                    }
                    break;
                }
                // Copied first, because AddVert takes a reference and may move the storage of
                // mVerts while it appends. Passing true is needed as well: a search for a match
                // would return v itself and nothing would be split.
                const Vector3 pos = mVerts[v].mPos;
                const int32_t copy = AddVert(pos, true);
                if (copy >= 0) {
                    // Assigned, not combined with what was there, so the copy is not selected. The
                    // next move then takes the original away and leaves the copies in place.
                    mVerts[copy].mFlags.mFlags = eVertFlag_Split;
                    tri.mVerts[k] = copy;
                }
                break;
            }
        }
    }
}

// Tests against the edge directions stored by Update instead of the corner differences, so it
// needs a rebuilt mesh. The directions have unit length, so the product is a true distance, and
// there is no tolerance. Stored directions may be merged with others within 1e-3, so close to an
// edge the answer can differ from that of GetPosOnTri.
bool WalkBoxes::IsInsideTriByEdgeDirs(int32_t tri, const Vector3& point) const {
    const Tri* t = mTris.At(tri);
    if (t == nullptr) {
        return false;
    }
    const Vector3& n = NormalAt(t->mNormal);
    const Vector3 p0 = VertPos(t->mVerts[0]);
    const Vector3 projected = point - n * Vector3::Dot(point - p0, n);
    for (int32_t k = 0; k < 3; ++k) {
        const Vector3 a = VertPos(t->mEdgeInfo[k].mV1);
        const Vector3& dir = NormalAt(t->mEdgeInfo[k].mEdgeDir);
        if (Vector3::Dot(Vector3::Cross(dir, projected - a), n) < 0.0f) {
            return false;
        }
    }
    return true;
}
