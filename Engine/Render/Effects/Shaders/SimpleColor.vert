#version 450
// The simple utility effects' vertex stage with a colour per vertex: as the plain stage, with
// the vertex's first colour passed on.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
in vec3 in_POSITION0;
in vec4 in_COLOR0;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vTexCoord;
layout(location = 2) out vec3 vWorld;
void main() {
    vec4 position = vec4(in_POSITION0, 1.0);
    vWorld = vec3(dot(sWorldMatrix(0), position), dot(sWorldMatrix(1), position), dot(sWorldMatrix(2), position));
    gl_Position = sViewProjectionMatrix * vec4(vWorld, 1.0);
    vColor = in_COLOR0;
    vTexCoord = vec2(0.0);
}
