#include "GameEngine/Walk/WalkBoxGround.h"

#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/Footsteps/FootstepGround.h"
#include "GameEngine/Walk/WalkBoxes.h"

namespace WalkBoxGround {

int32_t GetMaterial(Scene* scene, const Vector3& position) {
    const Handle<WalkBoxes>* handle = scene != nullptr ? &scene->GetWalkBoxes() : nullptr;
    const WalkBoxes* boxes = handle != nullptr && !handle->IsEmpty() ? handle->GetObject() : nullptr;
    if (boxes == nullptr) {
        return FootstepGround::kDefaultMaterial;
    }
    Vector3 onBoxes;
    if (!boxes->GetPosOnWalkBoxes(position, 0.1f, &onBoxes, false, WalkBoxes::kNoHeightLimit)) {
        return FootstepGround::kDefaultMaterial;
    }
    const int32_t tri = boxes->FindNearestTriangle(onBoxes);
    return tri >= 0 ? boxes->mTris[tri].mFootstepMaterial.mVal : FootstepGround::kDefaultMaterial;
}

} // namespace WalkBoxGround
