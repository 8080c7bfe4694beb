// The mesh object's skinned bounds: the once-a-frame update ordered after the parent object and
// the objects of followed or following skeletons, the bone index maps, and the bounds job.
//
// The skeleton instance is a main-thread object (its update writes scene nodes), so the pose is
// brought up to date here on the main thread before the job is submitted; the job only reads
// the pose's matrices and writes this object's culling bounds and its instances' current bounds.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Job/Job.h"
#include "Core/Job/JobScheduler.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"

#include <vector>

namespace {

Vector3 MovePoint(const Vector3& p, const Transform& t) {
    return Vector3::RotateByQuaternion(p, t.mRot) + t.mTrans;
}

RenderObject_Mesh* MeshOfAgent(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
}

const Symbol& RootJointName() {
    static const Symbol name("root");
    return name;
}

// What a bounds computation reads, taken on the main thread once the pose is up to date.
struct SkeletonBoundsInput {
    bool mbRootOnly = false;
    // Root only: whether the skeleton has a "root" joint, and how it moved this update.
    bool mbHasRoot = false;
    Transform mMotion;
    // Full: the pose's skinning matrices (the followed instance's for a follower).
    const Matrix4* mpMatrices = nullptr;
    int32_t mMatrixCount = 0;
};

// The instance whose matrices skeleton's pose reads: the followed one, else itself.
SkeletonInstance* MatrixOwner(SkeletonInstance& skeleton) {
    SkeletonInstance* followed = skeleton.GetFollowedInstance();
    return followed != nullptr ? followed : &skeleton;
}

// Poses skeleton for the update and gathers what the computation reads.
SkeletonBoundsInput PrepareSkeletonBounds(SkeletonInstance& skeleton, bool rootOnly) {
    SkeletonBoundsInput input;
    input.mbRootOnly = rootOnly;
    Transform origin;
    SklNodeData* root = rootOnly ? skeleton.FindNodeEntry(RootJointName()) : nullptr;
    if (root != nullptr && root->mpNode) {
        origin = root->mpNode->GetLocalTransform();
    }
    skeleton.Update(rootOnly, false);
    if (rootOnly) {
        root = skeleton.FindNodeEntry(RootJointName());
        if (root != nullptr && root->mpNode) {
            input.mbHasRoot = true;
            input.mMotion = root->mpNode->GetLocalTransform().Compose(origin.Inverse());
        }
    } else {
        input.mpMatrices = skeleton.GetBoneMatrices();
        input.mMatrixCount = input.mpMatrices != nullptr ? MatrixOwner(skeleton)->GetJointCount() : 0;
    }
    return input;
}

} // namespace

// The bounds job: runs the computation for one object with the input taken when it was made. A
// counted job (deleted with its last reference), not frame-heap memory: the object keeps its
// handle into the next frame, after the frame's heap was reset. It reads its own copy of the
// pose matrices: the skeleton (or the followed one) may pose again, or go, while the job runs.
class RenderObject_MeshBoundsJob final : public Job {
public:
    RenderObject_MeshBoundsJob(RenderObject_Mesh* object, const SkeletonBoundsInput& input)
        : mpObject(object), mInput(input) {
        if (input.mpMatrices != nullptr && input.mMatrixCount > 0) {
            mMatrices.assign(input.mpMatrices, input.mpMatrices + input.mMatrixCount);
            mInput.mpMatrices = mMatrices.data();
        }
    }
    Job* Execute(JobWorker*) override;
    void* GetResult() override { return nullptr; }

private:
    RenderObject_Mesh* mpObject;
    SkeletonBoundsInput mInput;
    std::vector<Matrix4> mMatrices;
};

namespace {

void ComputeSkeletonBounds(RenderObject_Mesh& object, const SkeletonBoundsInput& input) {
    if (input.mbRootOnly) {
        if (input.mbHasRoot) {
            RenderObject_Mesh::MoveCullBounds(object.mCullBox, object.mCullSphere, input.mMotion);
        }
        return;
    }
    BoundingBox box;
    box.SetEmpty();
    Sphere sphere;
    int32_t counted = 0;
    for (const auto& instance : object.mMeshInstanceList) {
        counted += RenderObject_Mesh::AccumulateBoneBounds(*instance, input.mpMatrices, input.mMatrixCount,
                                                           box, sphere);
    }
    if (counted == 0) {
        return;
    }
    object.mPreviousCullBox = object.mCullBox;
    object.mCullBox = box;
    object.mCullSphere = sphere;
}

} // namespace

Job* RenderObject_MeshBoundsJob::Execute(JobWorker*) {
    ComputeSkeletonBounds(*mpObject, mInput);
    return nullptr;
}

void RenderObject_Mesh::MapBonesToSkeleton(MeshInstance& instance, const Handle<Skeleton>& skeleton) {
    if (!instance.mhBoneMapSkeleton.IsEmpty() && instance.mhBoneMapSkeleton == skeleton) {
        return;
    }
    D3DMesh* mesh = instance.GetLoadedMesh();
    Skeleton* joints = !skeleton.IsEmpty() && skeleton.IsLoaded() ? skeleton.GetObject() : nullptr;
    if (mesh == nullptr || joints == nullptr) {
        return;
    }
    const DCArray<K4MeshBoneEntry>& bones = mesh->mMeshData.mBones;
    instance.mBoneIndexMap.assign(static_cast<size_t>(bones.GetSize()), -1);
    for (int32_t i = 0; i < bones.GetSize(); ++i) {
        instance.mBoneIndexMap[static_cast<size_t>(i)] = joints->FindEntryIndex(bones[i].mBoneName);
    }
    instance.mhBoneMapSkeleton = skeleton;
}

int32_t RenderObject_Mesh::AccumulateBoneBounds(MeshInstance& instance, const Matrix4* matrices,
                                                int32_t matrixCount, BoundingBox& box, Sphere& sphere) {
    D3DMesh* mesh = instance.GetLoadedMesh();
    if (mesh == nullptr || matrices == nullptr) {
        return 0;
    }
    const DCArray<K4MeshBoneEntry>& bones = mesh->mMeshData.mBones;
    const int32_t mapped = static_cast<int32_t>(instance.mBoneIndexMap.size());
    BoundingBox localBox;
    localBox.SetEmpty();
    Sphere localSphere;
    int32_t counted = 0;
    for (int32_t j = 0; j < bones.GetSize() && j < mapped; ++j) {
        const K4MeshBoneEntry& bone = bones[j];
        const int32_t joint = instance.mBoneIndexMap[static_cast<size_t>(j)];
        // A joint past the pose's matrices (a map built for another skeleton) counts as unmapped.
        if (bone.mNumVerts <= 0 || joint < 0 || joint >= matrixCount) {
            continue;
        }
        Sphere placed;
        placed.mCenter = matrices[joint].TransformPoint(bone.mBoundingSphere.mCenter);
        placed.mRadius = bone.mBoundingSphere.mRadius;
        localSphere.Merge(placed);
        sphere.Merge(placed);
        const Vector3 reach(placed.mRadius, placed.mRadius, placed.mRadius);
        localBox.Expand(placed.mCenter - reach);
        localBox.Expand(placed.mCenter + reach);
        ++counted;
    }
    // An instance without a counted bone keeps its bounds (an empty box would be inverted).
    if (counted > 0) {
        instance.mCurrentBoundingBox = localBox;
        instance.mCurrentBoundingSphere = localSphere;
        box.Merge(localBox);
    }
    return counted;
}

void RenderObject_Mesh::MoveCullBounds(BoundingBox& box, Sphere& sphere, const Transform& motion) {
    box.mMin = MovePoint(box.mMin, motion);
    box.mMax = MovePoint(box.mMax, motion);
    sphere.mCenter = (box.mMin + box.mMax) * 0.5f;
}

void RenderObject_Mesh::UpdateSkeletonBounds(bool rootOnly) {
    SkeletonInstance* skeleton = GetSkeletonInstance();
    if (skeleton == nullptr) {
        return;
    }
    ComputeSkeletonBounds(*this, PrepareSkeletonBounds(*skeleton, rootOnly));
}

void RenderObject_Mesh::WaitForBoundsJob() {
    if (!mpSkinningJob.IsEmpty()) {
        JobScheduler::WaitForJobs(mpSkinningJob);
    }
}

void RenderObject_Mesh::UpdateBounds(bool rootOnly, bool asJob, LinearHeap*) {
    const int32_t frame = GameEngine::GetFrameNumber();
    const bool effectiveRootOnly = rootOnly && mbCulling;
    if (frame == mSkinningFrame || (effectiveRootOnly && frame == mSkinningFrameVisible)) {
        if (!asJob && !mpSkinningJob.IsEmpty()) {
            JobScheduler::WaitForJobs(mpSkinningJob);
        }
        return;
    }
    // A job of an earlier frame may still read the bone maps and write the bounds that this
    // update rewrites: it is waited for (normally long done) and dropped. A root-only job of
    // this frame stays a dependency of the full update that follows it.
    if (mSkinningFrameVisible != frame) {
        WaitForBoundsJob();
        mpSkinningJob.Release();
    }
    // Marked before the objects below are visited, so a cycle among them ends here.
    mSkinningFrameVisible = frame;
    if (!effectiveRootOnly) {
        mSkinningFrame = frame;
    }

    RenderObject_Mesh* parent = nullptr;
    if (Node* node = GetNode(); node != nullptr && node->GetParent() != nullptr) {
        parent = MeshOfAgent(node->GetParent()->GetAgent());
        if (parent == this) {
            parent = nullptr;
        }
    }
    if (parent != nullptr) {
        parent->UpdateBounds(effectiveRootOnly, asJob, nullptr);
    }

    SkeletonInstance* skeleton = GetSkeletonInstance();
    if (skeleton == nullptr) {
        if (parent != nullptr) {
            mpSkinningJob = parent->mpSkinningJob;
        }
        return;
    }

    std::vector<JobHandleBase> dependencies;
    const auto depend = [&dependencies](const JobHandleBase& handle) {
        if (!handle.IsEmpty()) {
            dependencies.push_back(handle);
        }
    };
    depend(mpSkinningJob);
    if (parent != nullptr) {
        depend(parent->mpSkinningJob);
    }
    RenderObject_Mesh* followed = skeleton->mFollowAgentName.IsEmpty()
                                      ? nullptr
                                      : MeshOfAgent(Agent::FindGlobal(skeleton->mFollowAgentName));
    if (followed == this) {
        followed = nullptr;
    }
    if (followed != nullptr) {
        followed->UpdateBounds(effectiveRootOnly, asJob, nullptr);
    }
    if (followed != nullptr && !followed->mpSkinningJob.IsEmpty()) {
        depend(followed->mpSkinningJob);
    } else if (mpAgent && GetScene() != nullptr) {
        // The objects whose skeletons follow this agent's (in this object's scene).
        for (RenderObjectInterface* other = GetScene()->GetFirstRenderObject(); other != nullptr;
             other = other->GetNextInScene()) {
            RenderObject_Mesh* follower = other->AsMesh();
            if (follower == nullptr || follower == this) {
                continue;
            }
            SkeletonInstance* followerSkeleton = follower->GetSkeletonInstance();
            if (followerSkeleton == nullptr || followerSkeleton->mFollowAgentName != mpAgent->mNameSymbol) {
                continue;
            }
            follower->UpdateBounds(effectiveRootOnly, asJob, nullptr);
            depend(follower->mpSkinningJob);
        }
    }

    const SkeletonBoundsInput input = PrepareSkeletonBounds(*skeleton, effectiveRootOnly);
    SkeletonInstance* owner = MatrixOwner(*skeleton);
    const Handle<Skeleton> bones(owner->mhSkeleton);
    for (const auto& instance : mMeshInstanceList) {
        MapBonesToSkeleton(*instance, bones);
    }

    JobHandleBase waitFor;
    if (dependencies.size() == 1) {
        waitFor = dependencies[0];
    } else if (dependencies.size() > 1 &&
               !JobHandleBase::Gather(waitFor, dependencies.data(), dependencies.size())) {
        // No memory for the group: the dependencies are waited for here instead.
        for (const JobHandleBase& dependency : dependencies) {
            JobScheduler::WaitForJobs(dependency);
        }
    }
    dependencies.clear();
    if (asJob && JobScheduler::Exists()) {
        auto* job = new RenderObject_MeshBoundsJob(this, input);
        mpSkinningJob = JobHandleBase::AdoptJob(job);
        if (waitFor.IsEmpty()) {
            JobScheduler::SubmitJob(job, true);
        } else {
            JobScheduler::SubmitJobWithDependencies(job, waitFor, false);
        }
    } else {
        if (!waitFor.IsEmpty()) {
            JobScheduler::WaitForJobs(waitFor);
        }
        ComputeSkeletonBounds(*this, input);
    }
}
