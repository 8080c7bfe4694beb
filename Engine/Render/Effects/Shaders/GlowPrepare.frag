#version 450
// FX_GlowPrepare's pixel stage: the HDR colour (the first post input) weighed by the glow
// intensity the emissive materials wrote (the second post input, its first channel): what glows.
layout(binding = 78) uniform sampler2D sPostInput0;
layout(binding = 79) uniform sampler2D sPostInput1;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    oColor = vec4(texture(sPostInput0, vTexCoord).rgb * texture(sPostInput1, vTexCoord).r, 1.0);
}
