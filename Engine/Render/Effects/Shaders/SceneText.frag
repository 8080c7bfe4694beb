#version 450
// The text effect's pixel stage: glyph pages of runtime fonts hold coverage in their red
// channel (one-channel pages), so the simple block's colour takes its alpha times that. The
// coverage is filtered here, bilinearly from the four nearest texels of the page's one level:
// the sampler a texture slot gets may be anisotropic, whose footprint smears glyphs drawn
// texel for pixel. Every glyph place has a zero margin, so the neighbours read are its own.
#pragma k4_constants BufferSimple
layout(binding = 0) uniform sampler2D sDiffuseMap;
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vTexCoord;
layout(location = 2) in vec3 vWorld;
layout(location = 0) out vec4 oColor;
float Coverage(vec2 uv) {
    ivec2 size = textureSize(sDiffuseMap, 0);
    vec2 at = uv * vec2(size) - 0.5;
    ivec2 base = ivec2(floor(at));
    vec2 f = at - vec2(base);
    ivec2 last = size - 1;
    float c00 = texelFetch(sDiffuseMap, clamp(base, ivec2(0), last), 0).r;
    float c10 = texelFetch(sDiffuseMap, clamp(base + ivec2(1, 0), ivec2(0), last), 0).r;
    float c01 = texelFetch(sDiffuseMap, clamp(base + ivec2(0, 1), ivec2(0), last), 0).r;
    float c11 = texelFetch(sDiffuseMap, clamp(base + ivec2(1, 1), ivec2(0), last), 0).r;
    return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);
}
void main() {
    vec4 color = sSimpleColor * vColor;
    color.a *= Coverage(vTexCoord);
    oColor = color;
}
