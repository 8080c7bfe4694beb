#version 450
// FX_MSAAResolve's pixel stage: the multisampled first post input averaged over its samples into
// the single-sampled target, pixel for pixel.
layout(binding = 78) uniform sampler2DMS sPostInput0;
layout(location = 0) out vec4 oColor;
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    int count = max(textureSamples(sPostInput0), 1);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < count; ++i) {
        sum += texelFetch(sPostInput0, pixel, i);
    }
    oColor = sum / float(count);
}
