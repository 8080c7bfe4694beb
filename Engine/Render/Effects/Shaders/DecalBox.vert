#version 450
// The decal box's vertex stage: the unit cube scaled by the box's half extents (the object
// scale), placed by the decal's 3 x 4 world rows and projected by the camera's view-projection.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
in vec3 in_POSITION0;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    vec4 position = vec4(in_POSITION0 * sObjectScale, 1.0);
    vec3 world = vec3(dot(sWorldMatrix(0), position), dot(sWorldMatrix(1), position), dot(sWorldMatrix(2), position));
    gl_Position = sViewProjectionMatrix * vec4(world, 1.0);
}
