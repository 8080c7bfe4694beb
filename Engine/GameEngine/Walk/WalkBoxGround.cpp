#include "GameEngine/Walk/WalkBoxGround.h"

#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/Footsteps/FootstepGround.h"
#include "GameEngine/Walk/WalkBoxes.h"

#include <cmath>
#include <limits>

namespace {

// A foot this far from the edge of a triangle (in its plane) still takes the triangle's
// material: a foot set down just past the outline, or over a gap between two triangles. The
// same distance above or below a triangle under the foot makes that triangle the floor the
// foot stands on: the reach allowed sideways, allowed up and down.
constexpr float kGroundReach = 0.1f;

} // namespace

namespace WalkBoxGround {

int32_t GetMaterial(Scene* scene, const Vector3& position) {
    const WalkBoxes* boxes = scene != nullptr && scene->GetWalkBoxes().EnsureLoaded()
                                 ? scene->GetWalkBoxes().GetObject()
                                 : nullptr;
    if (boxes == nullptr || !std::isfinite(position.x) || !std::isfinite(position.y) ||
        !std::isfinite(position.z)) {
        return FootstepGround::kDefaultMaterial;
    }
    // A triangle under the foot whose plane is within the reach above or below it is the floor
    // the foot stands on: such triangles rank first. Every other candidate (one under the foot
    // but farther up or down, or one beside it within the reach in its plane) ranks by the 3D
    // distance from the foot to its clamped point, so a foot just past the edge of an upper
    // floor takes that floor, not one metres below. Within each group the nearest wins (the
    // first of equals).
    int32_t best = -1;
    bool bestStanding = false;
    float bestDistanceSquared = std::numeric_limits<float>::infinity();
    const int32_t triCount = boxes->mTris.GetSize();
    for (int32_t i = 0; i < triCount; ++i) {
        const WalkBoxes::Tri& tri = boxes->mTris[i];
        if (!tri.IsWalkable()) {
            continue;
        }
        const Vector3* normal = boxes->mNormals.At(tri.mNormal);
        const WalkBoxes::Vert* corner = boxes->mVerts.At(tri.mVerts[0]);
        if (normal == nullptr || corner == nullptr || normal->y == 0.0f) {
            continue; // a wall has no point above or below the foot
        }
        const float height =
            (Vector3::Dot(corner->mPos, *normal) - normal->x * position.x - normal->z * position.z) /
            normal->y;
        if (!std::isfinite(height)) {
            continue; // a plane that is not a number
        }
        const Vector3 vertical(position.x, height, position.z);
        // Under the foot: the point straight above or below it passes the triangle's inside
        // test. Asked of the test itself, not of a distance to the clamped point, since far from
        // the origin the rounding of that distance on a slope outgrows any fixed threshold.
        Vector3 clamped = vertical;
        bool under = false;
        if (!boxes->GetPosOnTri(i, vertical, 0.0f, &clamped, false, &under)) {
            continue;
        }
        if (under) {
            clamped = vertical;
        } else if (!((clamped - vertical).Length() <= kGroundReach)) {
            continue; // too far beside it
        }
        const bool standing = under && std::fabs(height - position.y) <= kGroundReach;
        const float distanceSquared = (clamped - position).LengthSquared();
        if (best < 0 || (standing && !bestStanding) ||
            (standing == bestStanding && distanceSquared < bestDistanceSquared)) {
            best = i;
            bestStanding = standing;
            bestDistanceSquared = distanceSquared;
        }
    }
    return best >= 0 ? boxes->mTris[best].mFootstepMaterial.mVal : FootstepGround::kDefaultMaterial;
}

} // namespace WalkBoxGround
