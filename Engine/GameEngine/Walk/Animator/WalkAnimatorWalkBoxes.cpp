// The walk animator's walk-box constraint: a position the mover proposes while a mode graph
// walks the agent comes back on the walk boxes, and a walk that runs along a border while its
// graph loops is stopped; after the mover has moved the node it can be snapped onto them.
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cmath>
#include <iterator>

namespace {

using BGM = BlendGraphManagerInst;

// Projections look this far above and below the point.
constexpr float kHeightLimit = 1.0f;

} // namespace

WalkBoxes* WalkAnimator::FindWalkBoxes() const {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr) {
        return nullptr;
    }
    if (PropertySet* props = agent->GetAgentProps()) {
        const auto* own =
            props->GetKeyValue<Handle<WalkBoxes>>(Symbol(WalkAnimatorModuleKeys::kWalkBoxes), true);
        if (own != nullptr && !own->IsEmpty() && own->EnsureLoaded()) {
            return own->GetObject();
        }
    }
    Scene* scene = agent->mpScene.Get();
    if (scene != nullptr) {
        const Handle<WalkBoxes>& boxes = scene->GetWalkBoxes();
        if (!boxes.IsEmpty() && boxes.EnsureLoaded()) {
            return boxes.GetObject();
        }
    }
    return nullptr;
}

Vector3 WalkAnimator::ConstrainToWalkBoxes(const Vector3& proposal, int32_t mode) {
    BlendGraphManagerInst* graph = GetModeGraph(mode);
    if (graph == nullptr || graph->GetState() == BGM::eState_Inactive) {
        return proposal;
    }
    WalkBoxes* boxes = FindWalkBoxes();
    if (boxes == nullptr) {
        return proposal;
    }
    Vector3 onBoxes = proposal;
    if (boxes->GetPosOnWalkBoxes(proposal, 0.0f, &onBoxes, false, kHeightLimit)) {
        mbOffWalkBoxes = false;
        return onBoxes;
    }
    mbOffWalkBoxes = true;
    Agent* agent = mpAgent.Get();
    if (!mbStopAtWalkBoxEdges || graph->GetState() < BGM::eState_Looping || agent == nullptr ||
        !agent->mpNode) {
        return onBoxes;
    }
    const Vector3 position = agent->mpNode->GetWorldPosition();
    Vector3 direction(proposal.x - position.x, 0.0f, proposal.z - position.z);
    const float lengthSquared = direction.LengthSquared();
    direction = direction / (lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared));
    const Set<int32_t> verts = boxes->PickEdgeVerts(position, direction, nullptr);
    if (verts.size() != 2) {
        return onBoxes;
    }
    // Ascending: i < j.
    const int32_t i = *verts.begin();
    const int32_t j = *std::next(verts.begin());
    if (i < 0 || j >= boxes->mVerts.GetSize()) {
        return onBoxes;
    }
    Vector3 edge = boxes->mVerts[i].mPos - boxes->mVerts[j].mPos;
    edge.y = 0.0f;
    const float edgeLength = edge.Length();
    if (edgeLength <= 0.0f) {
        return onBoxes;
    }
    edge = edge / edgeLength;
    // The move runs within the edge-stop angle of the border's line, in either direction.
    if (std::fabs(Vector3::Dot(direction, edge)) > std::fabs(std::cos(mEdgeStopAngle))) {
        graph->RequestStop();
        mBlockingEdgeHeading = std::atan2(edge.x, edge.z);
    }
    return onBoxes;
}

void WalkAnimator::SnapToWalkBoxes() {
    Agent* agent = mpAgent.Get();
    WalkBoxes* boxes = FindWalkBoxes();
    if (boxes == nullptr || agent == nullptr || !agent->mpNode) {
        return;
    }
    const Vector3 position = agent->mpNode->GetWorldPosition();
    Vector3 onBoxes = position;
    boxes->GetPosOnWalkBoxes(position, 0.0f, &onBoxes, false, kHeightLimit);
    agent->mpNode->SetWorldPosition(onBoxes, false);
}
