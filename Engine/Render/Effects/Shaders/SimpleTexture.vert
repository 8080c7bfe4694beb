#version 450
// The textured simple effects' vertex stage: as the plain stage, with the first texture
// coordinate through the simple block's texture transform: (u, v) becomes
// (dot((u, v), m.xy), dot((u, v), m.zw)) + t, with m the 2 x 2 matrix sTextureMatrix0 and t the
// translation sTextureMatrix1.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
#pragma k4_constants BufferSimple
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vTexCoord;
layout(location = 2) out vec3 vWorld;
void main() {
    vec4 position = vec4(in_POSITION0, 1.0);
    vWorld = vec3(dot(sWorldMatrix(0), position), dot(sWorldMatrix(1), position), dot(sWorldMatrix(2), position));
    gl_Position = sViewProjectionMatrix * vec4(vWorld, 1.0);
    vColor = vec4(1.0);
    vec4 m = sTextureMatrix0;
    vTexCoord = vec2(dot(in_TEXCOORD0, m.xy), dot(in_TEXCOORD0, m.zw)) + sTextureMatrix1;
}
