#version 450
// FX_MSAASceneResolve's pixel stage: the multisampled scene colour and G-buffer 1 (the first two
// post inputs) averaged over their samples into the single-sampled targets, pixel for pixel.
layout(binding = 78) uniform sampler2DMS sPostInput0;
layout(binding = 79) uniform sampler2DMS sPostInput1;
layout(location = 0) out vec4 oColor;
layout(location = 1) out vec4 oGBuffer1;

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
    oColor = Average(sPostInput0, pixel);
    oGBuffer1 = Average(sPostInput1, pixel);
}
