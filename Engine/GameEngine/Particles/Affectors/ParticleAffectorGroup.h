// ParticleAffectorGroup: the flat records the particle kernels read for one affector-group name.
// The scene's particle manager owns one group for every name that an affector or a bucket
// names. A group keeps its member affectors in insertion order and, when one of them changed
// (the group is dirty), rebuilds one array of records per affector kind plus the summed force
// from the members' world-space values. Kernels take a ParticleAffectorView of the arrays and,
// for a bucket simulating in an emitter's space, a transformed copy of it.
//
// Kill-plane sets: every kill plane carries the index of its set's entry in mKillCounters; the
// entry is 0 for a single plane and for each plane of a normal kill box, and 5 for the one set
// shared by the six planes of an inverted kill box. Plane normals of a single plane are the
// negated affector direction; kill-box normals point out of the box (negated when inverted).
//
// Invariants: a member appears at most once; the arrays hold the records of the last rebuild
// (storage is kept between rebuilds, so a steady frame allocates nothing).
//
// Threads: built and changed on the main thread; the same frame's simulation jobs read the
// arrays (through views) after the rebuild and never write them.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Particles/Affectors/ParticleAffector.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <vector>

struct Matrix4;
class ParticleManager;
class ScratchBuffer;

// A group holds its affectors without counting them (an affector leaves its groups as it
// detaches).
template <>
struct PtrTraits<ParticleAffector> : PtrHookNone<ParticleAffector> {};

// The records are plain registered values: a new one is all zeros (a shape's matrix the
// identity), copies copy the bytes, and two compare equal byte for byte. Their arrays are
// described on first request only; nothing stores them.
struct ParticleAttractorParams {
    float mPosition[3] = {};
    float mInvRange = 0.0f;
    float mStrength = 0.0f;
    float mParam = 0.0f;

    static void DescribeMeta(MetaClassBuilder<ParticleAttractorParams>& meta) {
        meta.DefaultObjectFunctions();
    }
};

struct ParticleKillPlaneParams {
    // n.x + d = 0 as (nx, ny, nz, d).
    float mPlane[4] = {};
    uint32_t mCounterIndex = 0;

    static void DescribeMeta(MetaClassBuilder<ParticleKillPlaneParams>& meta) {
        meta.DefaultObjectFunctions();
    }
};

struct ParticleCollisionPlaneParams {
    float mPlane[4] = {};
    float mResponseA = 0.0f;
    float mResponseB = 0.0f;

    static void DescribeMeta(MetaClassBuilder<ParticleCollisionPlaneParams>& meta) {
        meta.DefaultObjectFunctions();
    }
};

// The record of a collision sphere, ellipsoid, box or cylinder (one layout for all four).
struct alignas(16) ParticleCollisionShapeParams {
    // Rows 0 to 2 rotation, row 3 translation.
    float mTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float mPosition[3] = {};
    float mSize[3] = {};
    float mResponseA = 0.0f;
    float mResponseB = 0.0f;
};
// The three shape records share the layout and differ in their registered names only.
struct ParticleCollisionSphereParams : ParticleCollisionShapeParams {
    static void DescribeMeta(MetaClassBuilder<ParticleCollisionSphereParams>& meta) {
        meta.DefaultObjectFunctions();
    }
};
struct ParticleCollisionBoxParams : ParticleCollisionShapeParams {
    static void DescribeMeta(MetaClassBuilder<ParticleCollisionBoxParams>& meta) {
        meta.DefaultObjectFunctions();
    }
};
struct ParticleCollisionCylinderParams : ParticleCollisionShapeParams {
    static void DescribeMeta(MetaClassBuilder<ParticleCollisionCylinderParams>& meta) {
        meta.DefaultObjectFunctions();
    }
};
static_assert(sizeof(ParticleCollisionBoxParams) == sizeof(ParticleCollisionShapeParams));

ENGINE_TYPE_NAME(ParticleAttractorParams);
ENGINE_TYPE_NAME(ParticleKillPlaneParams);
ENGINE_TYPE_NAME(ParticleCollisionPlaneParams);
ENGINE_TYPE_NAME(ParticleCollisionBoxParams);
ENGINE_TYPE_NAME(ParticleCollisionSphereParams);
ENGINE_TYPE_NAME(ParticleCollisionCylinderParams);

// What a kernel reads of a group. Pointers refer to the group's arrays or to scratch copies.
struct ParticleAffectorView {
    float mForce[3] = {};
    const ParticleAttractorParams* mpAttractors = nullptr;
    const ParticleKillPlaneParams* mpKillPlanes = nullptr;
    const ParticleCollisionPlaneParams* mpCollisionPlanes = nullptr;
    const ParticleCollisionBoxParams* mpCollisionBoxes = nullptr;
    const ParticleCollisionSphereParams* mpCollisionSpheres = nullptr;
    const ParticleCollisionSphereParams* mpCollisionEllipsoids = nullptr;
    const ParticleCollisionCylinderParams* mpCollisionCylinders = nullptr;
    const uint32_t* mpKillCounters = nullptr;
    int32_t miAttractorCount = 0;
    int32_t miKillPlaneCount = 0;
    int32_t miCollisionPlaneCount = 0;
    int32_t miCollisionBoxCount = 0;
    int32_t miCollisionSphereCount = 0;
    int32_t miCollisionEllipsoidCount = 0;
    int32_t miCollisionCylinderCount = 0;
    int32_t miKillCounterCount = 0;
};

class ParticleAffectorGroup {
public:
    // The most members one group holds; AddAffector refuses more.
    static constexpr int32_t kMaxAffectors = 1 << 16;

    ParticleAffectorGroup(ParticleManager* manager, const Symbol& name);
    ParticleAffectorGroup(const ParticleAffectorGroup&) = delete;
    ParticleAffectorGroup& operator=(const ParticleAffectorGroup&) = delete;

    // Appends affector unless it is a member already; false, with nothing changed, when the
    // group is full. Marks the group dirty.
    bool AddAffector(ParticleAffector* affector);
    // Removes affector when it is a member; marks the group dirty either way.
    void RemoveAffector(ParticleAffector* affector);
    bool HasAffector(const ParticleAffector* affector) const;
    int32_t GetAffectorCount() const { return static_cast<int32_t>(mAffectors.GetSize()); }
    const List<Ptr<ParticleAffector>>& GetAffectors() const { return mAffectors; }

    void MarkDirty() { mbDirty = true; }
    bool IsDirty() const { return mbDirty; }
    // Rebuilds the records and the force from the enabled members when dirty.
    void Rebuild();
    // Writes the force, and the pointer and count of every non-empty array, into view (an
    // empty array leaves its fields as the caller set them).
    void GetView(ParticleAffectorView& view) const;

    const Symbol& GetName() const { return mName; }
    ParticleManager* GetManager() const { return mpManager; }

    const Vector3& GetForce() const { return mForce; }
    const DCArray<ParticleAttractorParams>& GetAttractors() const { return mAttractors; }
    const DCArray<ParticleKillPlaneParams>& GetKillPlanes() const { return mKillPlanes; }
    const DCArray<ParticleCollisionPlaneParams>& GetCollisionPlanes() const { return mCollisionPlanes; }
    const DCArray<ParticleCollisionBoxParams>& GetCollisionBoxes() const { return mCollisionBoxes; }
    const DCArray<ParticleCollisionSphereParams>& GetCollisionSpheres() const { return mCollisionSpheres; }
    const DCArray<ParticleCollisionSphereParams>& GetCollisionEllipsoids() const {
        return mCollisionEllipsoids;
    }
    const DCArray<ParticleCollisionCylinderParams>& GetCollisionCylinders() const {
        return mCollisionCylinders;
    }
    const std::vector<uint32_t>& GetKillCounters() const { return mKillCounters; }

private:
    void AddKillBox(const ParticleAffector& affector);

    ParticleManager* mpManager;
    Symbol mName;
    // Members in insertion order. An affector leaves every group it named when it detaches,
    // so no pointer here outlives its affector.
    List<Ptr<ParticleAffector>> mAffectors;
    DCArray<ParticleAttractorParams> mAttractors;
    DCArray<ParticleKillPlaneParams> mKillPlanes;
    DCArray<ParticleCollisionPlaneParams> mCollisionPlanes;
    DCArray<ParticleCollisionBoxParams> mCollisionBoxes;
    DCArray<ParticleCollisionSphereParams> mCollisionSpheres;
    DCArray<ParticleCollisionSphereParams> mCollisionEllipsoids;
    DCArray<ParticleCollisionCylinderParams> mCollisionCylinders;
    std::vector<uint32_t> mKillCounters;
    Vector3 mForce;
    bool mbDirty = true;
};

// Rewrites view into the space of a bucket that simulates in an emitter's frame, given that
// frame's local-to-world matrix and its inverse (row vectors, translation in row 3): the force
// turns by the inverse's rotation, attractor and shape positions move as points by the
// inverse, planes are multiplied by the local-to-world matrix. Non-empty arrays are copied into
// scratch (held by the caller, which must outlive the view's use); false, with the view
// unchanged, when the scratch block cannot be had.
bool TransformAffectorView(ParticleAffectorView& view, const Matrix4& localToWorld,
                           const Matrix4& worldToLocal, ScratchBuffer& scratch);
