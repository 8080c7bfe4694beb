#version 450
// The volume of a point or spot light whose shadow the deferred passes mark and apply, placed by
// the object's world rows (scaled by the light's grown radius) and drawn with the view camera.
// A point light (POINT) draws the unit sphere as it is. A spot light (SPOT) bends the unit cone
// tube into the light's range inside its cone: the tube's first half (z from 0 to 1) becomes
// the cone's side from the apex out to the range, its second half (z from 2 to 3) the cap of the
// range sphere closing it; the tube's 18 sides are pushed out by 1 / cos(pi / 18), so that the
// polygon holds the round cone of half angle acos(sShadowCosOuterAngle).
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
#pragma k4_constants BufferShadow
in vec3 in_POSITION0;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    vec3 local = in_POSITION0;
#ifdef SPOT
    const float kSides = 1.0 / cos(3.14159265 / 18.0);
    float halfAngle = acos(clamp(sShadowCosOuterAngle, -1.0, 1.0));
    if (local.z <= 1.0) {
        float along = local.z;
        local = vec3(local.xy * (sin(halfAngle) * kSides * along), cos(halfAngle) * along);
    } else {
        float angle = (1.0 - (local.z - 2.0)) * halfAngle;
        local = vec3(local.xy * (sin(angle) * kSides), cos(angle));
    }
#endif
    vec4 position = vec4(local, 1.0);
    vec3 world = vec3(dot(sWorldMatrix(0), position), dot(sWorldMatrix(1), position), dot(sWorldMatrix(2), position));
    gl_Position = sViewProjectionMatrix * vec4(world, 1.0);
}
