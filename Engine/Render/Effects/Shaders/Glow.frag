#version 450
// FX_Glow's pixel stage: the four glow blurs (post inputs 1 to 4, each a quarter) added onto the
// HDR colour (the first post input).
layout(binding = 78) uniform sampler2D sPostInput0;
layout(binding = 79) uniform sampler2D sPostInput1;
layout(binding = 80) uniform sampler2D sPostInput2;
layout(binding = 81) uniform sampler2D sPostInput3;
layout(binding = 82) uniform sampler2D sPostInput4;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    vec3 glow = texture(sPostInput1, vTexCoord).rgb + texture(sPostInput2, vTexCoord).rgb +
                texture(sPostInput3, vTexCoord).rgb + texture(sPostInput4, vTexCoord).rgb;
    vec4 color = texture(sPostInput0, vTexCoord);
    oColor = vec4(color.rgb + 0.25 * glow, color.a);
}
