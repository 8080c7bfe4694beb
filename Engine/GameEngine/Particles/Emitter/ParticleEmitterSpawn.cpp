// The spawning half of the particle emitter: spawn sampling (volume shapes, the cone, bones and
// source particles), the palette and the spawn loop that hands records to the bucket. A unit of
// its own, compiled outside the library's batches: the loop draws a dozen random numbers per
// particle, and in a large unit the compiler's inlining budget is spent before it is reached,
// so every draw would become a call.
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Matrix4.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"

#include <algorithm>
#include <cmath>

// --- Spawn sampling ---

namespace {

// The blend is not clamped: t outside 0 to 1 extrapolates past a or b.
float EmitterLerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Flooring wraps negative input upwards, so -0.25 gives 0.75 and 1.25 gives 0.25. The spawn sweeps
// rely on this to stay in range whatever their offset.
float EmitterFrac(float v) {
    return v - std::floor(v);
}

// The taper factor of one axis at p in [-1, 1]: 1 everywhere for b = 0, narrowing towards +1
// for positive b and towards -1 for negative b.
float EmitterTaper(float b, float p) {
    // a is the factor at p = -1 and e the one at p = +1, with a straight line between. For b = 0.5
    // they are 0.875 and 0.625; for b = 1 they are 1 and 0, so the far end closes to a point.
    const float a = 1.0f - (1.0f - b) * std::fabs(b) * 0.5f;
    const float e = 1.0f - (1.0f + b) * std::fabs(b) * 0.5f;
    return a + (e - a) * (p + 1.0f) * 0.5f;
}

} // namespace

// Caches what ConeDirection reads: the cosine of half the wider angle, and each axis's share of
// that angle. Angles of 90 and 45 degrees give a cosine of about 0.707 and ratios 1 and 0.5. The
// cache has to be rebuilt after a change to the angles or their modifier.
void ParticleEmitter::UpdateSpawnCone() {
    const float ax = mSpawnAngleModifier * mSpawnAngle[0];
    const float ay = mSpawnAngleModifier * mSpawnAngle[1];
    // Two zero angles would make the ratio below 0/0. A cosine of 1 with zero ratios makes
    // ConeDirection's cone vector exactly +z.
    if (std::fabs(ax) < 1e-6f && std::fabs(ay) < 1e-6f) {
        mSpawnConeCos = 1.0f;
        mSpawnConeRatioX = 0.0f;
        mSpawnConeRatioY = 0.0f;
    } else if (ax >= ay) {
        mSpawnConeCos = std::cos(ax * 0.008726646f);
        mSpawnConeRatioX = 1.0f;
        mSpawnConeRatioY = ay / ax;
    } else {
        mSpawnConeCos = std::cos(ay * 0.008726646f);
        mSpawnConeRatioX = ax / ay;
        mSpawnConeRatioY = 1.0f;
    }
}

// Draws a direction inside the cached cone around +z, then blends it towards the shape's own
// direction: weight 0 gives the cone, weight 1 the shape. The blend is not normalised again, so
// two perpendicular directions at weight 0.5 give a length of about 0.707, and the particle's
// speed shrinks with it.
Vector3 ParticleEmitter::ConeDirection(const Vector3& shapeDirection) {
    const float z =
        static_cast<float>(mRandom.Next()) * 2.3283064e-10f * (1.0f - mSpawnConeCos) + mSpawnConeCos;
    const float phi = static_cast<float>(mRandom.Next()) * 1.4629181e-9f;
    // Rounding can push z * z slightly above 1, and the square root of a negative number would be
    // NaN.
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    Vector3 k(std::cos(phi) * r * mSpawnConeRatioX, std::sin(phi) * r * mSpawnConeRatioY, z);
    const float kk = Vector3::Dot(k, k);
    // The ratios squash the circle into an ellipse, which shortens the vector, so it is brought
    // back to unit length here.
    if (kk >= 1e-20f) {
        k = k * (1.0f / std::sqrt(kk));
    }
    Vector3 s = shapeDirection;
    const float ss = Vector3::Dot(s, s);
    // A shape without a direction leaves a zero vector, which stays zero instead of being divided
    // by its length.
    if (ss >= 1e-20f) {
        s = s * (1.0f / std::sqrt(ss));
    }
    return k + (s - k) * mSpawnDirectionWeight;
}

// Finds the emitter whose particles serve as spawn points. A negative index means the emitter on
// the source agent itself, otherwise the index selects one in that agent's group. The result can
// be null, so callers test it before asking for the bucket.
ParticleEmitter* ParticleEmitter::SourceEmitter() const {
    Agent* source = AttachedBlock()->mSpawnAgentRef.Get();
    if (source == nullptr) {
        return nullptr;
    }
    if (miSourceEmitterIndex < 0) {
        return Of(source);
    }
    VfxGroup* group = VfxGroup::Of(source);
    return group != nullptr ? group->GetEmitter(miSourceEmitterIndex) : nullptr;
}

// The two empty answers differ: -1 says the count does not depend on a source at all, 0 says it
// does but there is no source emitter or bucket to count.
int32_t ParticleEmitter::GetSourceParticleCount() const {
    if (AttachedBlock()->mCountType != eEmitterParticleCountType_SpawnVolParticleCount) {
        return -1;
    }
    const ParticleEmitter* source = SourceEmitter();
    const ParticleBucket* bucket = source != nullptr ? source->GetBucket() : nullptr;
    return bucket != nullptr ? bucket->GetParticleCount() : 0;
}

namespace {

// The skeleton and mesh of an agent that bone spawning needs; false without either.
bool EmitterSkeletonAndMesh(Agent* agent, SkeletonInstance** skeleton, RenderObject_Mesh** mesh) {
    // The outputs stay unwritten on this path, so callers set their pointers to null beforehand.
    if (agent == nullptr || !agent->mpNode) {
        return false;
    }
    *skeleton = SkeletonInstance::OfNode(agent->mpNode.Get());
    *mesh = agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
    return *skeleton != nullptr && *mesh != nullptr;
}

// A joint of a skeleton instance with its node and its parent joint's node; false when the
// joint has no parent joint.
bool EmitterBoneNodes(SkeletonInstance& skeleton, int32_t index, Node** node, Node** parent) {
    // A joint also fails when its entry is missing or when either node is gone. A bone here is the
    // segment from the parent's node to the joint's node, so both ends are needed.
    SklNodeData* entry = skeleton.GetNodeEntry(index);
    if (entry == nullptr || !entry->mpNode || entry->mpParent == nullptr || !entry->mpParent->mpNode) {
        return false;
    }
    *node = entry->mpNode.Get();
    *parent = entry->mpParent->mpNode.Get();
    return true;
}

// Joint i of the instance is taken to be entry i of the resource. An index outside the resource's
// entries gives an empty symbol instead of reading past the array.
Symbol EmitterBoneName(SkeletonInstance& skeleton, int32_t index) {
    const Skeleton* resource = skeleton.GetSkeleton();
    return resource != nullptr && index >= 0 && index < resource->mEntries.GetSize()
               ? resource->mEntries[index].mJointName
               : Symbol();
}

// Half the extent of the named bone's box in the first mesh of the object that lists it;
// zero when none does.
Vector3 EmitterBoneBoxExtent(RenderObject_Mesh& mesh, const Symbol& name) {
    // Mesh instances without a loaded resource are skipped, and the search ends at the first name
    // match, so the mesh order decides when several meshes list the bone.
    for (const auto& instance : mesh.mMeshInstanceList) {
        D3DMesh* resource =
            instance && !instance->mhD3DMesh.IsEmpty() ? instance->mhD3DMesh.GetObject() : nullptr;
        if (resource == nullptr) {
            continue;
        }
        const DCArray<K4MeshBoneEntry>& bones = resource->mMeshData.mBones;
        for (int32_t k = 0; k < bones.GetSize(); ++k) {
            if (bones[k].mBoneName == name) {
                return (bones[k].mBoundingBox.mMax - bones[k].mBoundingBox.mMin) * 0.5f;
            }
        }
    }
    return Vector3();
}

} // namespace

// Fills three parallel arrays in which entry k describes the same bone: joint index, running chain
// length and half box size. Bones of length 2, 3 and 5 give chain ends 2, 5 and 10 and a chain
// length of 10. BonePoint searches those ends, so they must stay in ascending order.
void ParticleEmitter::BuildBoneList() {
    // The lists are emptied and the length zeroed before the first return, so a lost agent leaves
    // a state that BonePoint refuses instead of stale joints.
    mBoneIndices.Truncate(0);
    mBoneChainEnds.Truncate(0);
    mBoneBoxExtents.Truncate(0);
    ParticleSharedParams* shared = AttachedBlock();
    shared->mBoneChainLength = 0.0f;
    SkeletonInstance* skeleton = nullptr;
    RenderObject_Mesh* mesh = nullptr;
    if (!EmitterSkeletonAndMesh(shared->mSpawnAgentRef.Get(), &skeleton, &mesh)) {
        return;
    }
    Node* below = nullptr;
    // In the children mode the shared bone node takes precedence over the attach node. If neither
    // is set, below stays null and the hierarchy test is skipped.
    if (mBoneSelection == eEmitterBoneSelection_Children) {
        below = shared->mpOwnBoneNode ? shared->mpOwnBoneNode.Get() : mpAttachNode.Get();
    }
    for (int32_t i = 0; i < skeleton->GetJointCount(); ++i) {
        Node* node = nullptr;
        Node* parent = nullptr;
        if (!EmitterBoneNodes(*skeleton, i, &node, &parent)) {
            continue;
        }
        // A node without children ends its chain.
        if (mbSkipEndBones && node->GetFirstChild() == nullptr) {
            continue;
        }
        const Vector3 d = node->GetWorldPosition() - parent->GetWorldPosition();
        const float length = std::sqrt(Vector3::Dot(d, d));
        // Both limits are inclusive. The negated form also rejects a NaN length, which would
        // otherwise spoil the running total for the bones after it.
        if (!(mBoneLengthMin <= length && length <= mBoneLengthMax)) {
            continue;
        }
        if (below != nullptr && (node == below || !Node::IsSelfOrAncestorOf(node, below))) {
            continue;
        }
        const Symbol name = EmitterBoneName(*skeleton, i);
        // An empty filter accepts each bone. Otherwise mbBoneFilterSelect decides the sense: true
        // keeps the listed names, false keeps those not listed.
        if (!mBoneFilter.IsEmpty()) {
            bool listed = false;
            for (int32_t k = 0; k < mBoneFilter.GetSize() && !listed; ++k) {
                listed = mBoneFilter[k] == name;
            }
            if (listed != mbBoneFilterSelect) {
                continue;
            }
        }
        // The three pushes belong together; skipping one would shift the arrays against each
        // other.
        mBoneIndices.Push(i);
        shared->mBoneChainLength += length;
        mBoneChainEnds.Push(shared->mBoneChainLength);
        mBoneBoxExtents.Push(EmitterBoneBoxExtent(*mesh, name));
    }
}

// Maps a fraction of the whole chain to a point on one bone, so long bones receive proportionally
// more particles. With chain ends 2, 5 and 10, a fraction of 0.4 wants length 4, which picks the
// second bone and lies (4 - 2) / 3 of the way from its parent to its joint.
bool ParticleEmitter::BonePoint(float fraction, Vector3* point, Vector3* boxExtent) {
    ParticleSharedParams* shared = AttachedBlock();
    SkeletonInstance* skeleton = nullptr;
    RenderObject_Mesh* mesh = nullptr;
    if (!EmitterSkeletonAndMesh(shared->mSpawnAgentRef.Get(), &skeleton, &mesh) ||
        !(shared->mBoneChainLength > 0.0f) || mBoneIndices.IsEmpty() ||
        skeleton->GetNodeEntry(mBoneIndices[0]) == nullptr) {
        return false;
    }
    // The first bone whose chain reaches the wanted length; the lengths are those of the pose
    // the list was built from, the positions this frame's.
    const float wanted = shared->mBoneChainLength * fraction;
    const int32_t count = mBoneChainEnds.GetSize();
    const float* ends = count > 0 ? &mBoneChainEnds[0] : nullptr;
    // lower_bound returns count when rounding puts wanted past the last end; the min brings it
    // back to the last bone. With an empty list it gives -1, which the test below rejects.
    const int32_t k =
        std::min(static_cast<int32_t>(std::lower_bound(ends, ends + count, wanted) - ends), count - 1);
    Node* node = nullptr;
    Node* parent = nullptr;
    if (k < 0 || !EmitterBoneNodes(*skeleton, mBoneIndices[k], &node, &parent)) {
        return false;
    }
    const Vector3& from = parent->GetWorldPosition();
    // The bone's own length is recovered as the difference of two neighbouring chain ends; the
    // first bone starts at 0.
    const float start = k > 0 ? ends[k - 1] : 0.0f;
    const float length = ends[k] - start;
    // A bone without length gives its parent's position.
    *point = from;
    if (length > 0.0f) {
        *point = from + (node->GetWorldPosition() - from) * std::clamp((wanted - start) / length, 0.0f, 1.0f);
    }
    *boxExtent = mBoneBoxExtents[k];
    return true;
}

// Takes a world point into the emitter's space and then applies the rotation and position offsets,
// so that SpawnPoint can add it to a point of the spawn volume.
Vector3 ParticleEmitter::SourcePointToVolume(const Vector3& world) const {
    const Vector3 local = AttachedBlock()->mWorldInverse.TransformPoint(world);
    return Vector3::RotateByQuaternion(local, mRotationOffset) + mPositionOffset;
}

// Works in stages: pick a point p in the shape, roughly within -1 to 1 per axis, and a direction
// d; taper and scale p to the volume; shift it for target, bone or particle shapes; then tilt d
// through the cone. On false, position and direction are unwritten. The random draws advance
// mRandom, so reordering them changes the sequence of later particles.
bool ParticleEmitter::SpawnPoint(Vector3* position, Vector3* direction, SpawnSource* source,
                                 const Vector3& target, int32_t maxCount) {
    const ParticleSharedParams* shared = AttachedBlock();
    // g says how much of each axis one sweep covers and o where the sweep starts.
    const Vector3 g(mSpawnSweepScale.x * mSpawnSweep.x, mSpawnSweepScale.y * mSpawnSweep.y,
                    mSpawnSweepScale.z * mSpawnSweep.z);
    const Vector3 o(mSpawnSweepOffsetScale.x * mSpawnSweepOffset.x,
                    mSpawnSweepOffsetScale.y * mSpawnSweepOffset.y,
                    mSpawnSweepOffsetScale.z * mSpawnSweepOffset.z);
    const int32_t quality = ParticleSharedParams::LODKeyIndex(mBucketDesc.mQualityLevel);
    const int32_t j = maxCount;
    // No particles allowed: nothing to place (the sequence position would divide by zero).
    if (j <= 0) {
        return false;
    }
    const float jf = static_cast<float>(j);
    // A random slot from 0 to j, rounded to a whole number, used as the alternative to the
    // particle's own spawn index.
    const float index = std::floor(RandomUpTo(jf) + 0.5f);
    const float spawnIndex = static_cast<float>(miSpawnIndex);
    const float cycles = static_cast<float>(shared->miStride) * shared->mLODKeys[quality].mStrideScale;
    // The particle's place in the ordered sweep, from 0 up to 1. With j = 10, spawn index 3, 2
    // cycles and no order randomness it is 3 / 10 * 2 = 0.6; index 7 gives 1.4 and wraps to 0.4.
    // Full randomness uses the random slot instead.
    const float t = EmitterFrac(((index - spawnIndex) * mSpawnOrderRandomness + spawnIndex) / jf * cycles);
    const Vector3& rnd = mSpawnRandomness;
    const float fill = mSpawnVolumeFill;
    *source = SpawnSource();

    Vector3 p;
    Vector3 d;
    switch (mSpawnShape) {
    case eEmitterSpawn_Box:
    case eEmitterSpawn_ToTarget: {
        const float gs[3] = {g.x, g.y, g.z};
        const float rs[3] = {rnd.x, rnd.y, rnd.z};
        const float os[3] = {o.x, o.y, o.z};
        float ps[3];
        // Each axis mixes the ordered position with a random one by its randomness, wraps the
        // result and maps it to -1 to 1. A sweep of 1 at t = 0.25 without randomness or offset
        // gives 2 * 0.25 - 1 = -0.5.
        for (int i = 0; i < 3; ++i) {
            const float r = RandomUpTo(gs[i]);
            ps[i] = 2.0f * EmitterFrac(gs[i] * t * (1.0f - rs[i]) + r * rs[i] + os[i]) - 1.0f;
        }
        // One axis is pulled towards a face of the box, by 1 - fill. At fill 1 the point stays
        // where it was, at fill 0 it lies on the face; fill 0.5 with ps = 0.2 and v = 1 gives 0.5
        // + 0.1 = 0.6.
        const uint32_t k = mRandom.Next() % 3u;
        const float v =
            std::floor(EmitterFrac(RandomUpTo(gs[k]) * rs[k] + gs[k] * t * (1.0f - rs[k])) + 0.5f);
        // Snapped in the array, not through a reference into the vector: a store to one lane
        // read back as the whole vector stalls the loop on every particle.
        ps[k] = (2.0f * v - 1.0f) * (1.0f - fill) + fill * ps[k];
        p = Vector3(ps[0], ps[1], ps[2]);
        d = p;
        break;
    }
    case eEmitterSpawn_Sphere:
    case eEmitterSpawn_Cylinder: {
        // The angle around z, again a mix of ordered and random. A sweep of 0.5 covers half a
        // turn, so at t = 0.5 without randomness or offset it is a quarter turn.
        const float alpha =
            (1.0f - rnd.x) * kTwoPi * g.x * t + rnd.x * RandomUpTo(kTwoPi * g.x) + kTwoPi * o.x;
        if (mSpawnShape == eEmitterSpawn_Sphere) {
            // e is the cosine of the polar angle, not the angle itself: equal steps in it cover
            // equal areas of the sphere, so points do not crowd at the poles.
            const float e =
                std::fmod(2.0f * g.z * t * (1.0f - rnd.z) + RandomUpTo(2.0f * g.z) * rnd.z + 2.0f * o.z,
                          2.0f) -
                1.0f;
            // The clamp keeps acos from returning NaN when e falls outside -1 to 1, as it can
            // because fmod keeps the sign of a negative argument.
            const float theta = std::acos(std::clamp(e, -1.0f, 1.0f));
            d = Vector3(std::sin(theta) * std::cos(alpha), std::sin(theta) * std::sin(alpha),
                        std::cos(theta));
            // The fill sets how thick the shell is: at 0.25 the radius runs from 0.75 to 1, at 0
            // the point is on the surface.
            const float rho = EmitterFrac(g.y * t * (1.0f - rnd.y) + RandomUpTo(g.y) * rnd.y + o.y);
            p = d * (fill * rho + (1.0f - fill));
        } else {
            // Unlike the angle and radius, the height is not wrapped, so an offset can move the
            // point beyond the ends of the cylinder.
            const float h =
                (2.0f * g.z * t - 1.0f) * (1.0f - rnd.z) + rnd.z * (RandomUpTo(2.0f * g.z) - 1.0f) + o.z;
            const float rho = EmitterFrac(g.y * t * (1.0f - rnd.y) + RandomUpTo(g.y) * rnd.y + o.y);
            const float radius = fill * rho + (1.0f - fill);
            p = Vector3(std::cos(alpha) * radius, std::sin(alpha) * radius, h);
            // The direction points straight out from the axis. Its length varies with the radius,
            // but ConeDirection normalises it.
            d = Vector3(std::cos(alpha) * radius, std::sin(alpha) * radius, 0.0f);
        }
        break;
    }
    case eEmitterSpawn_Particle:
    case eEmitterSpawn_ParticleInterpolate:
    case eEmitterSpawn_Bones:
    case eEmitterSpawn_BoneBoxes: {
        // For these shapes the box is just the scatter around a bone point or source particle
        // found further down, so it is purely random and ignores the sweep.
        float ps[3];
        for (float& c : ps) {
            c = 2.0f * RandomUpTo(1.0f) - 1.0f;
        }
        // The axis first, then the side it snaps to.
        const uint32_t k = mRandom.Next() % 3u;
        const float v = std::floor(RandomUpTo(1.0f) + 0.5f);
        ps[k] = (2.0f * v - 1.0f) * (1.0f - fill) + fill * ps[k];
        p = Vector3(ps[0], ps[1], ps[2]);
        d = p;
        break;
    }
    // Any other shape is a single point: p and d stay zero, so the particle starts at the spawn
    // centre.
    default:
        break;
    }
    // Each axis is scaled by the factors of the other two. A z taper of 1 gives fz = 0 at p.z = 1,
    // so x and y close to a point there while z keeps its length.
    const float fx = EmitterTaper(mSpawnTaper.x, p.x);
    const float fy = EmitterTaper(mSpawnTaper.y, p.y);
    const float fz = EmitterTaper(mSpawnTaper.z, p.z);
    Vector3 local(p.x * fy * fz * mSpawnHalfExtent.x, p.y * fx * fz * mSpawnHalfExtent.y,
                  p.z * fx * fy * mSpawnHalfExtent.z);
    bool result = true;
    switch (mSpawnShape) {
    case eEmitterSpawn_ToTarget:
        // Along the line from the emitter towards the target.
        local = local + target * (g.z * t);
        break;
    case eEmitterSpawn_Bones:
    case eEmitterSpawn_BoneBoxes: {
        const float along = EmitterFrac(g.x * t * (1.0f - rnd.x) + g.x * rnd.x * RandomUpTo(1.0f) + o.x);
        Vector3 point;
        Vector3 extent;
        // If no bone point can be found the particle still spawns, within the scatter box around
        // the spawn centre.
        if (BonePoint(along, &point, &extent)) {
            // The extents are halves, so the jitter runs to either side of the bone point; y is
            // left alone.
            if (mSpawnShape == eEmitterSpawn_BoneBoxes) {
                point.x += RandomRange(-extent.x, extent.x);
                point.z += RandomRange(-extent.z, extent.z);
            }
            local = local + SourcePointToVolume(point);
        }
        break;
    }
    case eEmitterSpawn_Particle:
    case eEmitterSpawn_ParticleInterpolate: {
        ParticleEmitter* emitter = SourceEmitter();
        ParticleBucket* bucket = emitter != nullptr ? emitter->GetBucket() : nullptr;
        // Without a source bucket the particle still spawns around the centre, with the tint left
        // by an earlier sample. A bucket that fails to deliver a sample rejects the particle
        // instead.
        if (bucket != nullptr) {
            const float at = EmitterFrac(RandomUpTo(g.x) * rnd.x + g.x * t * (1.0f - rnd.x) + o.x);
            Color c(1.0f, 1.0f, 1.0f, 1.0f);
            result = mSpawnShape == eEmitterSpawn_Particle
                         ? bucket->SampleParticle(at, &d, &source->mVelocity, source->mScale, &c) != 0
                         : bucket->SampleParticleLerp(at, &d, &source->mVelocity, source->mScale, &c);
            // The sampled colour is pulled towards white by the amount: a channel of 0.5 at amount
            // 0.5 becomes 0.75, and amount 0 gives plain white. SpawnBatch reads it back from the
            // member when it colours the record.
            mParentTint =
                Color(1.0f + (c.r - 1.0f) * mParentTintAmount, 1.0f + (c.g - 1.0f) * mParentTintAmount,
                      1.0f + (c.b - 1.0f) * mParentTintAmount, 1.0f + (c.a - 1.0f) * mParentTintAmount);
            if (result) {
                local = local + SourcePointToVolume(d);
            }
        }
        break;
    }
    default:
        break;
    }
    if (!result) {
        return false;
    }
    *position = local + mSpawnCentre;
    *direction = ConeDirection(d);
    return true;
}

namespace {

// The indices of the named animations that find knows (an index, or -1), in the set's order, or
// all count of them without names; never empty (0 at least).
template <class Find>
void EmitterAnimationList(DCArray<int32_t>& out, const Set<Symbol>& names, int32_t count, Find&& find) {
    // Names that find does not know are dropped without notice, so a set of unknown names ends at
    // the single fallback entry.
    out.Truncate(0);
    if (!names.empty()) {
        for (const Symbol& name : names) {
            const int32_t index = find(name);
            if (index >= 0) {
                out.Push(index);
            }
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            out.Push(i);
        }
    }
    // SpawnOwed takes an empty list as not yet built. The fallback entry therefore also stops it
    // from rebuilding the list on each call.
    if (out.IsEmpty()) {
        out.Push(0);
    }
}

} // namespace

// SpawnOwed calls this just while the list is empty, so a changed sprite or name set has no effect
// there until the list is emptied or rebuilt.
void ParticleEmitter::BuildSpriteAnimationList(const ParticleSprite* sprite) {
    EmitterAnimationList(
        mSpriteAnimationIndices, mSpriteAnimationNames, sprite != nullptr ? sprite->mAnimations.GetSize() : 0,
        [sprite](const Symbol& name) { return sprite != nullptr ? sprite->FindAnimation(name) : -1; });
}

// Null properties count as having no animations and find no name, which leaves the single entry 0.
void ParticleEmitter::BuildAnimationList(const ParticleProperties* properties) {
    EmitterAnimationList(mAnimationIndices, mAnimationNames,
                         properties != nullptr ? properties->mAnimations.GetSize() : 0,
                         [properties](const Symbol& name) {
                             return properties != nullptr ? properties->FindAnimation(name) : -1;
                         });
}

// Treats the colours as evenly spaced keys and blends the two around position b. With 4 colours
// and t = 0.5 in the index mode, b is about 1.5, halfway between the second and third.
Color ParticleEmitter::SpawnColor(float t) {
    const int32_t n = mColors.GetSize();
    if (n == 0) {
        return Color(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (n == 1) {
        return mColors[0];
    }
    const float m = static_cast<float>(n - 1) - 1e-6f;
    float b = 0.0f;
    switch (mColorType) {
    case eEmitterColorType_Random_Lerp:
        b = RandomUpTo(m);
        break;
    case eEmitterColorType_Random_Discrete: {
        // Rounding to the nearest key gives the two end colours half the share of an inner one:
        // with 3 colours about 25, 50 and 25 percent.
        const int32_t i = std::clamp(static_cast<int32_t>(std::floor(RandomUpTo(m) + 0.5f)), 0, n - 1);
        return mColors[i];
    }
    case eEmitterColorType_BurstLife_Lerp:
        // Without a burst length there is no burst progress to follow, so the spawn index fraction
        // stands in.
        b = mBurstLength > 0.0f ? m * mBurstFraction : m * t;
        break;
    case eEmitterColorType_Index_Lerp:
        b = m * t;
        break;
    case eEmitterColorType_KeyControl01:
        b = m * mKeyControl01;
        break;
    default:
        return mColors[0];
    }
    // The negated test sends NaN to 0 as well as negative values; either would give a bad index
    // below.
    if (!(b >= 0.0f)) {
        b = 0.0f;
    }
    // The limit of n - 2 keeps i + 1 inside the list. The small amount taken off m cannot ensure
    // that alone, since float rounding swallows it for longer lists.
    const int32_t i = std::min(static_cast<int32_t>(std::floor(b)), n - 2);
    const float f = b - static_cast<float>(i);
    const Color& a = mColors[i];
    const Color& c = mColors[i + 1];
    return Color(a.r + (c.r - a.r) * f, a.g + (c.g - a.g) * f, a.b + (c.b - a.b) * f, a.a + (c.a - a.a) * f);
}

// Turns the elapsed time into a number of particles: settle the rate and reservation, make sure of
// the bucket, advance the emit time, then add to the shared accumulator. Its whole part goes to
// SpawnBatch and the fraction waits for the next call, so low rates still spawn on time.
void ParticleEmitter::SpawnOwed(float dt, int32_t maxCount, float rate, bool rateMode) {
    ParticleSharedParams* shared = AttachedBlock();
    const ParticleLODKey& lod =
        shared->mLODKeys[ParticleSharedParams::LODKeyIndex(mBucketDesc.mQualityLevel)];
    if (mAnimationIndices.IsEmpty()) {
        BuildAnimationList(mBucketDesc.mhProperties.IsEmpty() ? nullptr
                                                              : mBucketDesc.mhProperties.GetObject());
    }
    if (mSpriteAnimationIndices.IsEmpty() && !mBucketDesc.mhSprite.IsEmpty()) {
        if (const ParticleSprite* sprite = mBucketDesc.mhSprite.GetObject()) {
            BuildSpriteAnimationList(sprite);
        }
    }

    const float maxLife = std::max(mLifeMin, mLifeMax) * mLifeModifier;
    float perSecond = 0.0f;
    int32_t reserve = 0;
    if (rateMode) {
        perSecond = rate * shared->mSpawnRateScale;
        // Rate times lifetime is the number alive in a steady state: 50 per second living 2
        // seconds need room for 100. The negated test below also turns away NaN.
        const double wanted = std::trunc(static_cast<double>(perSecond) * maxLife);
        if (!(wanted >= 1.0)) {
            return;
        }
        // The limit is tested while the value is still a double, because converting one too large
        // for int32_t is undefined.
        reserve = wanted >= kMaxParticles ? kMaxParticles : static_cast<int32_t>(wanted);
    } else {
        reserve = maxCount;
        // The allowed count is spread over one lifetime, so that 100 particles living 2 seconds
        // need 50 per second; when particles outlive the burst it is spread over the burst
        // instead.
        perSecond = mBurstLength <= 0.0f || maxLife <= mBurstLength
                        ? static_cast<float>(maxCount) / maxLife * shared->mSpawnRateScale
                        : static_cast<float>(maxCount) / mBurstLength;
    }

    if (mpBucket == nullptr) {
        mpBucket = mpManager->FindOrCreateBucket(mBucketDesc);
        mpBucket->AddUser();
        mpBucket->AddParticleRequest(reserve);
    } else {
        // The bucket sums the requests of its users, so just the change is sent: going from 100 to
        // 150 adds 50. The stored count must be updated after this line.
        mpBucket->AddParticleRequest(reserve - miReservedCount);
    }
    miReservedCount = reserve;

    if (!mbFirstSpawnDone) {
        // A prewarmed emitter acts as if it had already run for a whole lifetime. The longer dt
        // makes SpawnBatch spread the first particles over that time and give them matching ages.
        if (mbPrewarm) {
            dt += maxLife;
        }
        mbFirstSpawnDone = true;
    }
    mEmitTime += dt;
    if (mEmitTime < mStartTime) {
        return;
    }

    float owed = shared->mSpawnAccumulator;
    // Spawning by distance replaces the accumulator instead of adding to it. mWorldPrevious moves
    // on just when a batch has spawned something, so slow movement builds up there. The squared
    // distance is divided as it is: moving 3 units with a setting of 4.5 owes 2 particles.
    if (mSpawnDistance > 0.0f) {
        float squared = 0.0f;
        for (int32_t k = 12; k < 16; ++k) {
            const float d = shared->mWorld.mData[k] - shared->mWorldPrevious.mData[k];
            squared += d * d;
        }
        owed = squared / mSpawnDistance;
    } else if (mBurstLength < 0.0f) {
        // A negative burst length means emission without end; 50 per second over 0.1 seconds adds
        // 5.
        owed += perSecond * shared->mRateRandom * dt;
    } else if (mBurstLength >= 1e-6f) {
        // In rate mode the rate is the amount for the whole burst, so it is divided by the burst's
        // length to become a rate per second.
        if (rateMode) {
            perSecond /= mBurstLength;
        }
        owed += perSecond * shared->mRateRandom * dt;
        mBurstTime += dt;
        mBurstFraction = std::min(1.0f, mBurstTime / mBurstLength);
    } else {
        // A burst with practically no length owes its whole reservation at once, and its progress
        // is set to complete for SpawnColor.
        owed = static_cast<float>(reserve);
        mBurstTime = 1.0f;
        mBurstFraction = 1.0f;
    }
    if (!rateMode && owed > static_cast<float>(maxCount)) {
        owed = static_cast<float>(maxCount);
    }
    // What cannot be spawned in one frame is dropped, not carried.
    if (!(owed <= static_cast<float>(kMaxParticles))) {
        owed = std::isnan(owed) ? 0.0f : static_cast<float>(kMaxParticles);
    }
    // Must be stored before the batch, which reads it back with its fraction to space the
    // particles in time.
    shared->mSpawnAccumulator = owed;
    const int32_t n = static_cast<int32_t>(owed);
    if (n < 1) {
        return;
    }
    SpawnBatch(dt, n, maxCount, lod);
}

// The sprite animation a new particle plays (miSpriteAnimation): an entry of the sprite's
// animation list chosen as the selection mode says, or, for a random cell, one of the cells.
void ParticleEmitter::ChooseSpriteAnimation(float indexFrac, bool strip, int64_t spriteCells) {
    // Zero and above in miSpriteAnimation is an animation index; below zero is a single cell
    // stored as -1 - cell, so cell 0 is -1 and cell 5 is -6. When neither branch applies, the
    // previous particle's value remains.
    const int32_t count = mSpriteAnimationIndices.GetSize();
    if (mSpriteAnimationType == eEmitterSpriteAnimationType_Linear && count > 0) {
        int32_t entry = 0;
        switch (mSpriteAnimationSelection) {
        case eEmitterSpriteAnimationSelection_Random:
            entry = static_cast<int32_t>(mRandom.Next() % static_cast<uint32_t>(count));
            break;
        case eEmitterSpriteAnimationSelection_LinearLoop:
            // Walks the list and starts again: 0, 1, 2, 0 for three entries. A stored position
            // beyond a list that has become shorter goes back to 0.
            entry = miSequentialSprite < count ? std::max(miSequentialSprite, 0) : 0;
            miSequentialSprite = entry + 1 < count ? entry + 1 : 0;
            break;
        case eEmitterSpriteAnimationSelection_LinearStretch:
            // Spreads the list over the spawn indices, rounded to the nearest entry: with 5
            // entries a fraction of 0.5 gives entry 2.
            entry = static_cast<int32_t>(std::floor(indexFrac * static_cast<float>(count - 1) + 0.5f));
            break;
        case eEmitterSpriteAnimationSelection_KeyControl01:
            entry = static_cast<int32_t>(std::floor(mKeyControl01 * static_cast<float>(count - 1) + 0.5f));
            break;
        default:
            break;
        }
        // The clamp covers a control value outside 0 to 1, which would otherwise index past the
        // list.
        miSpriteAnimation = mSpriteAnimationIndices[std::clamp(entry, 0, count - 1)];
    } else if (mSpriteAnimationType != eEmitterSpriteAnimationType_Linear && !strip && spriteCells > 0) {
        miSpriteAnimation = -1 - static_cast<int32_t>(mRandom.Next() % static_cast<uint64_t>(spriteCells));
    }
}

// A new particle's rotation and spin: three of each for 3D particles (each angle and spin its
// own draw, in that order), else one; the draws in the order the spawn loop has always made.
void ParticleEmitter::DrawSpawnRotation(ParticleSpawnRecord& record, float life, bool rotation3D,
                                        const Quaternion& startRotation) {
    if (rotation3D) {
        // Three angles and three spins, each its own draw (a spin with its own sign draw).
        const float angleX = DrawRotation() * mRotationModifier * mRotationAxisScale.x;
        // Separate locals fix the order of the draws; as arguments of one call their order would
        // be left to the compiler.
        const float angleY = DrawRotation() * mRotationModifier * mRotationAxisScale.y;
        const float angleZ = DrawRotation() * mRotationModifier * mRotationAxisScale.z;
        const float spinX = DrawSpin();
        const float spinY = DrawSpin();
        const float spinZ = DrawSpin();
        // A spin is the turn over the whole life, so it is divided by the life to become a speed:
        // 6 over 2 seconds is 3 per second.
        record.mAngularVelocity3D =
            Vector3(spinX * mRotationSpeedAxisScale.x / life, spinY * mRotationSpeedAxisScale.y / life,
                    spinZ * mRotationSpeedAxisScale.z / life);
        Quaternion euler;
        euler.SetEuler(angleX, angleY, angleZ);
        record.mRotation3D = euler * startRotation;
        // The 2D fields take fixed values without a draw, so they do not disturb the random
        // sequence.
        record.mRotation2D = mRotationMin;
        record.mAngularSpeed2D = mRotationSpeedMin;
    } else {
        const float rot = DrawRotation();
        const float spin = DrawSpin();
        record.mRotation2D = rot * mRotationModifier * mRotationAxisScale.x;
        record.mAngularSpeed2D = spin * mRotationSpeedAxisScale.x / life;
        record.mAngularVelocity3D = Vector3(mRotationSpeedMin, mRotationSpeedMin, mRotationSpeedMin);
    }
}

// Needs n of at least 1, a bucket, and an accumulator of at least 1, since the time step divides
// by it. Each pass ages, sizes, places and colours one record; full chunks go to the bucket, and
// the shared counters are updated at the end.
void ParticleEmitter::SpawnBatch(float dt, int32_t n, int32_t maxCount, const ParticleLODKey& lod) {
    ParticleSharedParams* shared = AttachedBlock();
    // Records are built in the thread's scratch area in chunks, each handed over before the
    // next is built: the same draws in the same order as one batch.
    constexpr int32_t kChunk = 1024;
    ScratchBuffer scratch;
    auto* records = static_cast<ParticleSpawnRecord*>(
        scratch.Alloc(std::min(n, kChunk) * static_cast<int32_t>(sizeof(ParticleSpawnRecord)), 16));
    if (records == nullptr) {
        return;
    }
    float owed = shared->mSpawnAccumulator;
    // The spawn moments are spaced evenly through the frame. With dt = 0.1 and 2.5 owed the step
    // is 0.04, so two particles end the frame aged 0.06 and 0.02, and 0.5 stays owed.
    const float step = dt / owed;
    float t = dt;
    // Makes the index fraction run from 0 to exactly the last particle at 1: five particles step
    // by 0.25. The max avoids a division by zero when no maximum is set.
    const float invJ = maxCount > 1 ? 1.0f / static_cast<float>(maxCount - 1)
                                    : 1.0f / static_cast<float>(std::max(maxCount, 1));
    const float invN = 1.0f / static_cast<float>(n);
    const float halfSize = mBucketDesc.mbNoInstancing ? 0.5f : 1.0f;
    Node* targetNode = shared->GetTargetNode();
    // Relative to mLastPosition, which is added back when a particle of the line shape is placed.
    const Vector3 target = targetNode != nullptr ? targetNode->GetWorldPosition() - mLastPosition : Vector3();
    const ParticleSprite* sprite =
        mBucketDesc.mhSprite.IsEmpty() ? nullptr : mBucketDesc.mhSprite.GetObject();
    // Widened before multiplying, so the product cannot overflow 32 bits.
    const int64_t spriteCells = sprite != nullptr ? int64_t{sprite->mTextureX} * sprite->mTextureY : 0;
    const bool strip = IsParticleStripGeometry(mBucketDesc.mGeometryType);
    const bool boneShape = mSpawnShape == eEmitterSpawn_Bones || mSpawnShape == eEmitterSpawn_BoneBoxes;
    const float spriteCycles = mSpriteAnimationCycles * mSpriteAnimationCyclesModifier;
    // 3D particles start from the emitter's rotation when they inherit it.
    const bool rotation3D = mBucketDesc.mbFormatFlagB;
    const Quaternion startRotation = mbInheritRotation ? shared->mTransform.mRot : Quaternion();
    Quaternion secondRotation;
    secondRotation.SetEuler(kHalfPi, 0.0f, 0.0f);
    // Stays set for the whole loop; a return added before it is cleared would leave it on.
    mbInSpawn = true;
    int32_t total = 0;
    int32_t count = 0;
    // The same buffer is filled again after each hand-over, so the bucket must be finished with
    // the records when AddParticles returns.
    auto flush = [&]() {
        if (count > 0) {
            mpBucket->AddParticles(records, count);
            total += count;
            count = 0;
        }
    };
    for (int32_t i = 0; i < n; ++i) {
        // Ends a limited burst once its index reaches the maximum. Endless emitters wrap the index
        // further down and so do not stop here.
        if (maxCount > 0 && miSpawnIndex >= maxCount) {
            break;
        }
        // How far through the frame this particle is: for n = 4 the values are 0.25, 0.5, 0.75 and
        // 1, the last one matching the current transform.
        const float frac = 1.0f - static_cast<float>(n - i - 1) * invN;
        // Paid for before the checks below, so a rejected particle is not tried again next frame.
        owed -= 1.0f;
        t -= step;
        const float indexFrac = static_cast<float>(miSpawnIndex) * invJ;
        const float life = RandomRange(mLifeMin, mLifeMax) * lod.mLifeScale * mLifeModifier;
        const float sizeIdx = EmitterLerp(mSizeMin, mSizeMax, indexFrac) * mEffectScale * mSizeModifier;
        const float sizeRnd = RandomRange(mSizeMin, mSizeMax) * mEffectScale * mSizeModifier;
        // mSizeRandom mixes a size that follows the spawn index with a random one: 0 gives the
        // ordered ramp, 1 the random size.
        const float size = EmitterLerp(sizeIdx, sizeRnd, mSizeRandom) * halfSize;
        // A particle whose age at the end of the frame reaches its life would be dead on arrival,
        // which happens with long frames and prewarming. The negated tests also drop NaN values.
        if (!(t < life) || !(size > 0.0f)) {
            continue;
        }
        Vector3 local;
        Vector3 direction;
        SpawnSource source;
        if (!SpawnPoint(&local, &direction, &source, target, maxCount)) {
            continue;
        }
        // The slot is taken after the last rejection, so the chunk has no gaps. It is reset first
        // because the buffer holds raw memory or an earlier chunk's record.
        ParticleSpawnRecord& record = records[count++];
        record = ParticleSpawnRecord();
        record.mpShared = shared;

        const float intensity = RandomRange(mIntensityMin, mIntensityMax) * mIntensityModifier;
        const float alphaRnd = RandomRange(mAlphaMin, mAlphaMax);
        const float alpha = EmitterLerp(EmitterLerp(mAlphaMin, mAlphaMax, indexFrac), alphaRnd, mAlphaRandom);
        const Color c = SpawnColor(indexFrac);
        // Intensity scales the three colour channels but not alpha, which has its own modifier.
        record.mColor =
            Color(intensity * c.r * EmitterLerp(1.0f, mParentTint.r, mParentTintAmount),
                  intensity * c.g * EmitterLerp(1.0f, mParentTint.g, mParentTintAmount),
                  intensity * c.b * EmitterLerp(1.0f, mParentTint.b, mParentTintAmount),
                  alpha * c.a * EmitterLerp(1.0f, mParentTint.a, mParentTintAmount) * mAlphaModifier);
        record.mRandom[0] = RandomRange(mRandom1Min, mRandom1Max);
        record.mRandom[1] = 2.0f * RandomRange(mRandom2Min, mRandom2Max);
        record.mRandom[2] = RandomRange(mRandom3Min, mRandom3Max);
        const float speed = RandomRange(mSpeedMin, mSpeedMax) * mSpeedModifier *
                            EmitterLerp(mEffectScale, 1.0f, mScaleIndependence);
        const int32_t animations = mAnimationIndices.GetSize();
        record.mAnimationIndex =
            animations > 0
                ? mAnimationIndices[static_cast<int32_t>(mRandom.Next() % static_cast<uint32_t>(animations))]
                : 0;
        if (sprite != nullptr) {
            ChooseSpriteAnimation(indexFrac, strip, spriteCells);
        }

        DrawSpawnRotation(record, life, rotation3D, startRotation);
        record.mSecondRotation = secondRotation;

        // In local space the record stays in the emitter's own coordinates; otherwise it is moved
        // into the world here.
        if (mbLocalSpace) {
            record.mVelocity = direction * speed;
            record.mPosition = local;
        } else {
            const Matrix4& world = shared->mWorld;
            Matrix4 m = world;
            // Blending the previous and current transforms spreads particles along the path of a
            // moving emitter instead of clumping them at its end. Bone shapes are left out because
            // their points already come from this frame's pose.
            if (mbInterpolateSpawn && !boneShape) {
                for (int32_t k = 0; k < 16; ++k) {
                    m.mData[k] = EmitterLerp(shared->mWorldPrevious.mData[k], world.mData[k], frac);
                }
            }
            record.mVelocity = m.TransformDirection(direction) * speed;
            // The line shape runs from the emitter's position towards the target unturned.
            record.mPosition =
                mSpawnShape == eEmitterSpawn_ToTarget ? local + mLastPosition : m.TransformPoint(local);
        }
        // Added after the transform, so these velocities are not turned with the emitter.
        // Turbulence counts here just for the share that mTurbulenceSwitch leaves over.
        record.mVelocity = record.mVelocity + shared->mVelocity * mInheritVelocity +
                           source.mVelocity * mScaleIndependence +
                           shared->mTurbulenceVelocity * (1.0f - shared->mTurbulenceSwitch);
        if (mSpriteAnimationType == eEmitterSpriteAnimationType_Random) {
            record.mSpriteRate = RandomUpTo(1.0f);
        } else if (sprite != nullptr && spriteCycles > 0.0f && miSpriteAnimation >= 0 &&
                   miSpriteAnimation < sprite->mAnimations.GetSize()) {
            // Fits the animation into the particle's life: 16 frames, 2 cycles and a life of 4
            // give a rate of 8, or 31 / 4 when the option takes one frame off. The range test
            // above keeps out single cells and the fallback index of a sprite without animations.
            const float frames =
                static_cast<float>(sprite->mAnimations[miSpriteAnimation].mFrameCount) * spriteCycles -
                (mBucketDesc.mbEffectOptionA ? 1.0f : 0.0f);
            record.mSpriteRate = frames / life;
        } else {
            record.mSpriteRate = shared->mSpriteAnimationRate * shared->mSpriteAnimationRateScale;
        }
        record.mParticleParam = mParticleParam;
        const float sizeX = size * mSizeScaleX;
        const float sizeY = size * mSizeScaleY;
        // At influence 0 the size is the particle's own, at 1 it is multiplied by the source
        // particle's scale.
        record.mSize[0] = EmitterLerp(sizeX, sizeX * source.mScale[0], mParentInfluence);
        record.mSize[1] = EmitterLerp(sizeY, sizeY * source.mScale[1], mParentInfluence);
        record.mLife = life;
        // The time already lived when the frame ends. Rounding can leave t slightly below zero on
        // the last particle, hence the floor at 0.
        record.mAgeOffset = t > 0.0f ? t : 0.0f;
        record.mSpriteAnimation = miSpriteAnimation;
        record.mSpawnIndex = miSpawnIndex;
        if (shared->mChildEffectAgentRef) {
            const float vv = Vector3::Dot(record.mVelocity, record.mVelocity);
            // A particle at rest has no direction of travel, so the agent faces up the y axis
            // instead of dividing by zero.
            const Vector3 facing =
                vv > 0.0f ? record.mVelocity * (1.0f / std::sqrt(vv)) : Vector3(0.0f, 1.0f, 0.0f);
            PlaceEffectAgent(shared->mChildEffectAgentRef, record.mPosition, facing, speed, record.mSize,
                             record.mColor, shared->mColor, true);
        }

        // Advanced for accepted particles alone, and after the index was used above. A rejected
        // one leaves its place in the sweep to the next.
        ++miSpawnIndex;
        if (mBurstLength < 0.0f && maxCount > 0) {
            while (miSpawnIndex >= maxCount) {
                miSpawnIndex -= maxCount;
            }
        }
        // Has to run before the next pass, which would otherwise write past the end of the buffer.
        if (count == kChunk) {
            flush();
        }
    }
    flush();
    mbInSpawn = false;
    // The unspent fraction goes back to the shared state for the next call; the max removes a tiny
    // negative left by rounding.
    shared->mSpawnAccumulator = std::max(owed, 0.0f);
    // Drawn once per batch, so the rate variation holds from one batch to the next instead of
    // changing per particle.
    shared->mRateRandom = RandomRange(mRateRandomMin, mRateRandomMax);
    if (total > 0) {
        miSpawnCounter += total;
        shared->miLiveParticles += total;
        // Moved on only after a real spawn. Distance spawning measures from here, and the next
        // interpolation starts here, so the trail has no gap across frames that spawned nothing.
        shared->mWorldPrevious = shared->mWorld;
    }
}
