#version 450
// The unlit particle pixel stage of a sprite sheet: the sheet's cell of the particle's frame
// (blended toward the next frame by the frame's fraction with SMOOTH) times the vertex colour.
layout(binding = 0) uniform sampler2D sDiffuseMap;
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vTexCoordA;
layout(location = 2) in vec2 vTexCoordB;
layout(location = 3) in float vFrameBlend;
layout(location = 0) out vec4 oColor;
void main() {
    vec4 texel = texture(sDiffuseMap, vTexCoordA);
#ifdef SMOOTH
    texel = mix(texel, texture(sDiffuseMap, vTexCoordB), vFrameBlend);
#endif
    oColor = texel * vColor;
}
