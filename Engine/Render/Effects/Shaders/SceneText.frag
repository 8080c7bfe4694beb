#version 450
// The text effect's pixel stage: glyph pages of runtime fonts hold coverage in their red
// channel (one-channel pages), so the simple block's colour takes its alpha times that.
#pragma k4_constants BufferSimple
layout(binding = 0) uniform sampler2D sDiffuseMap;
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vTexCoord;
layout(location = 2) in vec3 vWorld;
layout(location = 0) out vec4 oColor;
void main() {
    vec4 color = sSimpleColor * vColor;
    color.a *= texture(sDiffuseMap, vTexCoord).r;
    oColor = color;
}
