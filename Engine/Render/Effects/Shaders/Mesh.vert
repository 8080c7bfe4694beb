#version 450
// The mesh vertex stage: object space to world space through the object's 3 x 4 world rows,
// then to clip space through the camera's view-projection; the first texture coordinate passes
// through.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 vTexCoord;
void main() {
    vec4 position = vec4(in_POSITION0, 1.0);
    vec3 world = vec3(dot(sWorldMatrix(0), position), dot(sWorldMatrix(1), position), dot(sWorldMatrix(2), position));
    gl_Position = sViewProjectionMatrix * vec4(world, 1.0);
    vTexCoord = in_TEXCOORD0;
}
