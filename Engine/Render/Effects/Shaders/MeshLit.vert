#version 450
// The lit mesh vertex stage: object space to world space through the object's 3 x 4 world rows
// (the normal through their 3 x 3 part, which keeps its direction under uniform scale), then to
// clip space through the camera's view-projection. The pixel stage gets the world position and
// normal, the clip position (to find its light-grid cell) and the first texture coordinate.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec2 in_TEXCOORD0;
out vec3 vWorldPosition;
out vec3 vWorldNormal;
out vec4 vClipPosition;
out vec2 vTexCoord;
void main() {
    vec4 position = vec4(in_POSITION0, 1.0);
    vWorldPosition = vec3(dot(sWorldMatrix(0), position), dot(sWorldMatrix(1), position), dot(sWorldMatrix(2), position));
    vWorldNormal = vec3(dot(sWorldMatrix(0).xyz, in_NORMAL0), dot(sWorldMatrix(1).xyz, in_NORMAL0),
                        dot(sWorldMatrix(2).xyz, in_NORMAL0));
    vClipPosition = sViewProjectionMatrix * vec4(vWorldPosition, 1.0);
    gl_Position = vClipPosition;
    vTexCoord = in_TEXCOORD0;
}
