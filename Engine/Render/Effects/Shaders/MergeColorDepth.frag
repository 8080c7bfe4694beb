#version 450
// FX_MergeColorDepth's pixel stage: the scene's HDR colour (the first post input) as the colour
// the final colour effect reads. Alpha is 1: the linear depth it would carry is not drawn by
// this package's G-buffer resolve, and nothing drawn here reads it.
layout(binding = 78) uniform sampler2D sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    oColor = vec4(texture(sPostInput0, vTexCoord).rgb, 1.0);
}
