/*
 * Turns a list of scene affectors into flat arrays a particle kernel can loop over, and moves such
 * a set of arrays into another space. Membership changes only set a dirty flag; Rebuild does the
 * work later, emptying the arrays and refilling them from the enabled members in list order.
 * GetView then hands out pointers into those arrays, so it must follow Rebuild, and its pointers
 * hold until the next one. TransformAffectorView repoints a filled view at converted scratch
 * copies, leaving the group's own arrays as they were for other readers.
 */
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"

#include "Core/Math/Matrix4.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Particles/Affectors/ParticleAffector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t kInvertedKillBoxCounter = 5;

void CopyVector(float* out, const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The plane through p facing against d: normal -d, distance d.p.
void WriteOpposingPlane(float* plane, const Vector3& d, const Vector3& p) {
    // The plane's value is positive behind p and negative on the side d points to. With d = (0, 1,
    // 0) and p = (0, 3, 0) the plane is (0, -1, 0, 3): a point at y = 1 gives 2, one at y = 5
    // gives -2.
    plane[0] = -d.x;
    plane[1] = -d.y;
    plane[2] = -d.z;
    plane[3] = Vector3::Dot(d, p);
}

template <class Record>
Record MakeShapeRecord(const ParticleAffector& affector) {
    Record record;
    std::memcpy(record.mTransform, affector.mWorldMatrix.mData, sizeof(record.mTransform));
    CopyVector(record.mPosition, affector.mWorldPosition);
    CopyVector(record.mSize, affector.mWorldSize);
    // A negative first response is raised to 0; the second passes through with its sign.
    record.mResponseA = std::max(affector.mResponseA, 0.0f);
    record.mResponseB = affector.mResponseB;
    return record;
}

Vector3 MatrixRow(const Matrix4& m, int row) {
    return {m(row, 0), m(row, 1), m(row, 2)};
}

void TransformPoint(float* p, const Matrix4& m) {
    // The inputs are read out first because p is overwritten column by column while later columns
    // still need the old values.
    const float x = p[0];
    const float y = p[1];
    const float z = p[2];
    for (int column = 0; column < 3; ++column) {
        p[column] = x * m(0, column) + y * m(1, column) + z * m(2, column) + m(3, column);
    }
}

// Planes take the opposite matrix from points: for a local row vector x, the world plane's value
// at x * l equals x * (l * plane), so local-to-world brings a world plane into local space without
// an inverse. With l translating by 10 in y, the world plane (0, 1, 0, -12), which is y = 12,
// becomes (0, 1, 0, -2), which is y = 2.
void TransformPlane(float* plane, const Matrix4& l) {
    const float in[4] = {plane[0], plane[1], plane[2], plane[3]};
    for (int row = 0; row < 4; ++row) {
        plane[row] = in[0] * l(row, 0) + in[1] * l(row, 1) + in[2] * l(row, 2) + in[3] * l(row, 3);
    }
}

// Bytes of count records of T, each array starting 16-byte aligned.
template <class T>
int64_t ScratchBytes(int32_t count) {
    // Three uint32_t take 12 bytes and round up to 16; a count of 0 stays 0. The product is formed
    // in 64 bits so that a large count cannot overflow before the caller checks the total.
    return (static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(T)) + 15) & ~int64_t{15};
}

template <class T>
T* CopyInto(char*& cursor, const T* source, int32_t count) {
    // Null means there was nothing to copy, and the cursor stays put. The caller then keeps the
    // pointer it had.
    if (count <= 0 || source == nullptr) {
        return nullptr;
    }
    T* copy = reinterpret_cast<T*>(cursor);
    std::memcpy(static_cast<void*>(copy), source, static_cast<size_t>(count) * sizeof(T));
    // Advancing by the rounded size keeps the next array on a 16-byte boundary, which the shape
    // records need, and matches how the caller summed the block.
    cursor += ScratchBytes<T>(count);
    return copy;
}

template <class T>
void AssignView(const DCArray<T>& records, const T*& pointer, int32_t& count) {
    if (!records.IsEmpty()) {
        pointer = records.Data();
        count = records.GetSize();
    }
}

} // namespace

ParticleAffectorGroup::ParticleAffectorGroup(ParticleManager* manager, const Symbol& name)
    : mpManager(manager), mName(name) {}

bool ParticleAffectorGroup::AddAffector(ParticleAffector* affector) {
    // Set ahead of the checks, so a null, repeated or refused affector also causes a rebuild.
    mbDirty = true;
    if (affector == nullptr || HasAffector(affector)) {
        // A repeated affector counts as success although nothing is appended; null counts as
        // failure.
        return affector != nullptr;
    }
    if (mAffectors.GetSize() >= static_cast<uint64_t>(kMaxAffectors)) {
        return false;
    }
    mAffectors.PushBack(Ptr<ParticleAffector>(affector));
    return true;
}

void ParticleAffectorGroup::RemoveAffector(ParticleAffector* affector) {
    for (auto node = mAffectors.begin(); node != mAffectors.end();) {
        // The iterator comes from Erase when a node goes, since the erased one can no longer be
        // advanced.
        node = node->Get() == affector ? mAffectors.Erase(node) : std::next(node);
    }
    mbDirty = true;
}

bool ParticleAffectorGroup::HasAffector(const ParticleAffector* affector) const {
    for (const Ptr<ParticleAffector>& member : mAffectors) {
        if (member.Get() == affector) {
            return true;
        }
    }
    return false;
}

// Writes the box as six planes through its transformed corners. The corners are built from the
// matrix rows, so rotation and scale in the matrix carry over to the planes.
void ParticleAffectorGroup::AddKillBox(const ParticleAffector& affector) {
    const Matrix4& m = affector.mWorldMatrix;
    const Vector3 t = MatrixRow(m, 3);
    const Vector3 r[3] = {MatrixRow(m, 0), MatrixRow(m, 1), MatrixRow(m, 2)};
    const Vector3& h = affector.mBoxHalfSize;
    Vector3 corners[8];
    // Corners 0 to 3 lie on the -x side and 4 to 7 on the +x side, each four in the order (-y,
    // -z), (-y, +z), (+y, +z), (+y, -z). The face table depends on this numbering.
    for (int k = 0; k < 8; ++k) {
        const float sx = k >= 4 ? 1.0f : -1.0f;
        const float sy = (k == 2 || k == 3 || k == 6 || k == 7) ? 1.0f : -1.0f;
        const float sz = (k == 1 || k == 2 || k == 5 || k == 6) ? 1.0f : -1.0f;
        corners[k] = t + r[0] * (sx * h.x) + r[1] * (sy * h.y) + r[2] * (sz * h.z);
    }
    // Faces +y, -y, -x, +x, -z, +z: each triple winds so that the cross product points out.
    static constexpr int kFaces[6][3] = {{7, 3, 6}, {4, 5, 0}, {0, 1, 3}, {4, 7, 5}, {0, 3, 4}, {1, 5, 2}};
    const bool invert = affector.mbInvert;
    mKillPlanes.Reserve(6);
    // A plane and its counter go in together, or neither does; an inverted box's planes share one
    // counter, added when one of them went in.
    const uint32_t sharedCounter = static_cast<uint32_t>(mKillCounters.size());
    bool anyPlane = false;
    for (const auto& face : kFaces) {
        const Vector3& c0 = corners[face[0]];
        // For the first face of an unrotated box with half size 1, the edges are (-2, 0, 0) and
        // (0, 0, 2), and their cross product is (0, 4, 0), which normalizes to +y. The plane
        // distance is then -1, so the box's centre has the value -1, or +1 when inverted.
        Vector3 n = Vector3::Cross(corners[face[1]] - c0, corners[face[2]] - c0);
        const float lengthSquared = n.LengthSquared();
        // A face squeezed to almost no area is divided by 1 instead, which leaves a near-zero
        // normal rather than a NaN one.
        n = n * (1.0f / (lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared)));
        if (invert) {
            n = n * -1.0f;
        }
        ParticleKillPlaneParams plane;
        CopyVector(plane.mPlane, n);
        plane.mPlane[3] = -Vector3::Dot(n, c0);
        // The index is taken before its counter exists, so the push below must add exactly that
        // entry. With two counters present, a normal box uses indices 2 to 7, while an inverted
        // one uses 2 for its six planes.
        plane.mCounterIndex = invert ? sharedCounter : static_cast<uint32_t>(mKillCounters.size());
        if (mKillPlanes.Push(plane) == nullptr) {
            continue;
        }
        anyPlane = true;
        if (!invert) {
            mKillCounters.push_back(0);
        }
    }
    if (invert && anyPlane) {
        mKillCounters.push_back(kInvertedKillBoxCounter);
    }
}

// Kill planes and kill counters are emptied and refilled together, because each plane stores an
// index into the counters.
void ParticleAffectorGroup::Rebuild() {
    if (!mbDirty) {
        return;
    }
    mForce = Vector3();
    mAttractors.Truncate(0);
    mKillPlanes.Truncate(0);
    mCollisionPlanes.Truncate(0);
    mCollisionBoxes.Truncate(0);
    mCollisionSpheres.Truncate(0);
    mCollisionEllipsoids.Truncate(0);
    mCollisionCylinders.Truncate(0);
    mKillCounters.clear();
    for (const Ptr<ParticleAffector>& member : mAffectors) {
        const ParticleAffector* affector = member.Get();
        // A disabled member keeps its place in the list but adds no record, so switching it on or
        // off needs the group marked dirty to take effect.
        if (!affector->mbEnabled) {
            continue;
        }
        const Vector3& d = affector->mWorldDirection;
        const Vector3& p = affector->mWorldPosition;
        switch (affector->mType) {
        case ParticleAffector::eType_Force:
            // Forces add up into one vector: (0, -1, 0) at strength 9 and (1, 0, 0) at strength 2
            // give (2, -9, 0).
            mForce = mForce + d * affector->mStrength;
            break;
        case ParticleAffector::eType_Attractor: {
            ParticleAttractorParams record;
            CopyVector(record.mPosition, p);
            // A range of 4 stores 0.25. The lower bound keeps a zero or negative range from
            // dividing by zero or flipping the sign.
            record.mInvRange = 1.0f / std::max(affector->mRange, 0.000001f);
            record.mStrength = affector->mAttractStrength;
            record.mParam = affector->mAttractParam;
            mAttractors.Push(record);
            break;
        }
        case ParticleAffector::eType_KillPlane: {
            ParticleKillPlaneParams record;
            WriteOpposingPlane(record.mPlane, d, p);
            record.mCounterIndex = static_cast<uint32_t>(mKillCounters.size());
            if (mKillPlanes.Push(record) != nullptr) {
                mKillCounters.push_back(0);
            }
            break;
        }
        case ParticleAffector::eType_KillBox:
            AddKillBox(*affector);
            break;
        case ParticleAffector::eType_CollisionPlane: {
            ParticleCollisionPlaneParams record;
            WriteOpposingPlane(record.mPlane, d, p);
            record.mResponseA = std::max(affector->mResponseA, 0.0f);
            record.mResponseB = affector->mResponseB;
            mCollisionPlanes.Push(record);
            break;
        }
        case ParticleAffector::eType_CollisionSphere: {
            const Vector3& size = affector->mWorldSize;
            // The comparison is exact: a size of (2, 2, 2) is a sphere, and (2, 2, 3) goes to the
            // ellipsoids. Both use the same record type.
            const bool ellipsoid = size.y != size.x || size.y != size.z;
            (ellipsoid ? mCollisionEllipsoids : mCollisionSpheres)
                .Push(MakeShapeRecord<ParticleCollisionSphereParams>(*affector));
            break;
        }
        case ParticleAffector::eType_CollisionBox:
            mCollisionBoxes.Push(MakeShapeRecord<ParticleCollisionBoxParams>(*affector));
            break;
        case ParticleAffector::eType_CollisionCylinder:
            mCollisionCylinders.Push(MakeShapeRecord<ParticleCollisionCylinderParams>(*affector));
            break;
        default:
            break;
        }
    }
    mbDirty = false;
}

void ParticleAffectorGroup::GetView(ParticleAffectorView& view) const {
    // The force is written even when zero, unlike the arrays, so a view reused from another group
    // would keep that group's pointers for kinds this one lacks.
    CopyVector(view.mForce, mForce);
    AssignView(mAttractors, view.mpAttractors, view.miAttractorCount);
    AssignView(mKillPlanes, view.mpKillPlanes, view.miKillPlaneCount);
    AssignView(mCollisionPlanes, view.mpCollisionPlanes, view.miCollisionPlaneCount);
    AssignView(mCollisionBoxes, view.mpCollisionBoxes, view.miCollisionBoxCount);
    AssignView(mCollisionSpheres, view.mpCollisionSpheres, view.miCollisionSphereCount);
    AssignView(mCollisionEllipsoids, view.mpCollisionEllipsoids, view.miCollisionEllipsoidCount);
    AssignView(mCollisionCylinders, view.mpCollisionCylinders, view.miCollisionCylinderCount);
    if (!mKillCounters.empty()) {
        view.mpKillCounters = mKillCounters.data();
        view.miKillCounterCount = static_cast<int32_t>(mKillCounters.size());
    }
}

bool TransformAffectorView(ParticleAffectorView& view, const Matrix4& localToWorld,
                           const Matrix4& worldToLocal, ScratchBuffer& scratch) {
    // The whole block is sized and allocated before the view is touched, which is what lets a
    // failure leave it unchanged.
    const int64_t bytes = ScratchBytes<ParticleAttractorParams>(view.miAttractorCount) +
                          ScratchBytes<ParticleKillPlaneParams>(view.miKillPlaneCount) +
                          ScratchBytes<ParticleCollisionPlaneParams>(view.miCollisionPlaneCount) +
                          ScratchBytes<ParticleCollisionShapeParams>(view.miCollisionBoxCount) +
                          ScratchBytes<ParticleCollisionShapeParams>(view.miCollisionSphereCount) +
                          ScratchBytes<ParticleCollisionShapeParams>(view.miCollisionEllipsoidCount) +
                          ScratchBytes<ParticleCollisionShapeParams>(view.miCollisionCylinderCount) +
                          ScratchBytes<uint32_t>(view.miKillCounterCount);
    char* cursor = nullptr;
    if (bytes > 0) {
        // The allocator takes a 32-bit size, so a larger total is refused before the cast could
        // cut it.
        if (bytes > INT32_MAX) {
            return false;
        }
        cursor = static_cast<char*>(scratch.Alloc(static_cast<int32_t>(bytes), 16));
        if (cursor == nullptr) {
            return false;
        }
    }

    // Only rows 0 to 2 take part: a force is a direction, so the frame's translation must not
    // shift it.
    const float force[3] = {view.mForce[0], view.mForce[1], view.mForce[2]};
    for (int column = 0; column < 3; ++column) {
        view.mForce[column] = force[0] * worldToLocal(0, column) + force[1] * worldToLocal(1, column) +
                              force[2] * worldToLocal(2, column);
    }

    if (auto* attractors = CopyInto(cursor, view.mpAttractors, view.miAttractorCount)) {
        for (int32_t i = 0; i < view.miAttractorCount; ++i) {
            TransformPoint(attractors[i].mPosition, worldToLocal);
        }
        view.mpAttractors = attractors;
    }
    if (auto* planes = CopyInto(cursor, view.mpKillPlanes, view.miKillPlaneCount)) {
        for (int32_t i = 0; i < view.miKillPlaneCount; ++i) {
            TransformPlane(planes[i].mPlane, localToWorld);
        }
        view.mpKillPlanes = planes;
    }
    if (auto* planes = CopyInto(cursor, view.mpCollisionPlanes, view.miCollisionPlaneCount)) {
        for (int32_t i = 0; i < view.miCollisionPlaneCount; ++i) {
            TransformPlane(planes[i].mPlane, localToWorld);
        }
        view.mpCollisionPlanes = planes;
    }
    auto shapes = [&](auto& pointer, int32_t count) {
        if (auto* copy = CopyInto(cursor, pointer, count)) {
            for (int32_t i = 0; i < count; ++i) {
                // Only the position moves; the record's matrix, size and responses are copied as
                // they are.
                TransformPoint(copy[i].mPosition, worldToLocal);
            }
            pointer = copy;
        }
    };
    shapes(view.mpCollisionBoxes, view.miCollisionBoxCount);
    shapes(view.mpCollisionSpheres, view.miCollisionSphereCount);
    shapes(view.mpCollisionEllipsoids, view.miCollisionEllipsoidCount);
    shapes(view.mpCollisionCylinders, view.miCollisionCylinderCount);
    // The counters keep their order in the copy, so the indices stored in the copied kill planes
    // still match.
    if (const uint32_t* counters = CopyInto(cursor, view.mpKillCounters, view.miKillCounterCount)) {
        view.mpKillCounters = counters;
    }
    return true;
}
