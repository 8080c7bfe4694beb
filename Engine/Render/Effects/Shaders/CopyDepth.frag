#version 450
// FX_CopyDepth: the first post input's depth written into the pass's depth target through the
// full-screen triangle (a static shadow map copied under the casters drawn over it); no colour.
layout(binding = 78) uniform sampler2D sPostInput0;
layout(location = 0) in vec2 vTexCoord;
void main() {
    gl_FragDepth = textureLod(sPostInput0, vTexCoord, 0.0).r;
}
