#version 450
// The copy's vertex stage: the full-screen triangle's positions are already in clip space; its
// texture coordinates run from 0 at the target's top left to 1 at its bottom right.
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vTexCoord;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    vTexCoord = in_TEXCOORD0;
}
