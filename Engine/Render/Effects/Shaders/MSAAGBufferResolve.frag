#version 450
// FX_MSAAGBufferResolve's pixel stage: the multisampled depth (first post input), G-buffer 0
// (third) and velocity (fourth) carried into the single-sampled targets, pixel for pixel: the
// depth of sample 0 (depths are not averaged), the others averaged over their samples. The
// linear depth targets are not drawn by this package: they are written as zero.
layout(binding = 78) uniform sampler2DMS sPostInput0;
layout(binding = 80) uniform sampler2DMS sPostInput2;
layout(binding = 81) uniform sampler2DMS sPostInput3;
layout(location = 0) out vec4 oLinearDepth;
layout(location = 1) out vec4 oLinearDepthMax;
layout(location = 2) out vec4 oGBuffer0;
layout(location = 3) out vec4 oVelocity;

vec4 Average(sampler2DMS source, ivec2 pixel) {
    int count = max(textureSamples(source), 1);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < count; ++i) {
        sum += texelFetch(source, pixel, i);
    }
    return sum / float(count);
}

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    gl_FragDepth = texelFetch(sPostInput0, pixel, 0).r;
    oLinearDepth = vec4(0.0);
    oLinearDepthMax = vec4(0.0);
    oGBuffer0 = Average(sPostInput2, pixel);
    oVelocity = Average(sPostInput3, pixel);
}
