#version 450
// FX_MergeColorDepth's pixel stage: the scene's HDR colour (the first post input) with the
// linear depth in alpha, for the passes that read both from one target: the scene's linear depth
// (the second input), or the forced linear depth of alpha meshes (the third, 0 where none drew)
// where one lies nearer.
layout(binding = 78) uniform sampler2D sPostInput0;
layout(binding = 79) uniform sampler2D sPostInput1;
layout(binding = 80) uniform sampler2D sPostInput2;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    float depth = texture(sPostInput1, vTexCoord).r;
    float alphaMesh = texture(sPostInput2, vTexCoord).r;
    if (alphaMesh > 0.0 && alphaMesh < depth) {
        depth = alphaMesh;
    }
    oColor = vec4(texture(sPostInput0, vTexCoord).rgb, depth);
}
