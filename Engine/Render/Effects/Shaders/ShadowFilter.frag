#version 450
// The shadow filter's passes (FX_ShadowFilter_Pass0, _Pass0_TAA, _Blur0, _Blur1): the traced
// deferred shadow term (the first post input, all four channels: the key light's visibility in
// alpha, the ambient visibility in red) cleaned up without washing it across the edges of the
// surfaces it lies on. Each output pixel is a weighted mean of input texels around it, and a
// texel's weight is its place in the kernel times its depth weight: with d the pixel's linear
// depth and e a texel's, saturate(1 - |e - d| / (kDepthTolerance d + kDepthFloor)), so texels
// within 5 percent of the pixel's distance count (fading out towards that), texels past it not
// at all, and the pixel itself always counts in full. A uniform term therefore stays uniform,
// and a surface in front of another never lends its shadow to the one behind.
// - Pass0: the 3 x 3 texels around the pixel, each of kernel weight 1.
// - Pass0 with TAA: that mean blended with last frame's filtered term (sDeferredShadowsPrev),
//   read at the pixel's place moved back by its velocity (the second post input, in texture
//   coordinates) and kept within the range of the depth-weighted 3 x 3 texels, with the
//   history's weight kHistoryWeight; a place off the screen takes no history.
// - Blur0 (BLUR_HORIZONTAL) and Blur1 (BLUR_VERTICAL): the separable blur of 7 texels along the
//   row, then along the column, with the binomial kernel weights 1, 6, 15, 20, 15, 6, 1.
// The linear depth may differ in size from the input (a quarter-size depth for quarter-size
// shadows): a pixel reads the depth at its place on the screen.
layout(binding = 78) uniform sampler2D sPostInput0;
layout(binding = 19) uniform sampler2D sLinearDepthMap;
#ifdef TAA
layout(binding = 79) uniform sampler2D sPostInput1;
layout(binding = 29) uniform sampler2D sDeferredShadowsPrev;
#endif
layout(location = 0) out vec4 oShadow;

const float kDepthTolerance = 0.05;
const float kDepthFloor = 1e-4;
const float kHistoryWeight = 0.9;

float DepthAt(ivec2 texel, ivec2 size) {
    ivec2 depthSize = textureSize(sLinearDepthMap, 0);
    vec2 place = (vec2(clamp(texel, ivec2(0), size - 1)) + 0.5) / vec2(size);
    return texelFetch(sLinearDepthMap, clamp(ivec2(place * vec2(depthSize)), ivec2(0), depthSize - 1), 0).r;
}

float DepthWeight(float d, float e) {
    return clamp(1.0 - abs(e - d) / (kDepthTolerance * abs(d) + kDepthFloor), 0.0, 1.0);
}

void main() {
    ivec2 size = textureSize(sPostInput0, 0);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float d = DepthAt(pixel, size);
    vec4 sum = vec4(0.0);
    float total = 0.0;
#if defined(BLUR_HORIZONTAL) || defined(BLUR_VERTICAL)
    const float kKernel[7] = float[7](1.0, 6.0, 15.0, 20.0, 15.0, 6.0, 1.0);
#ifdef BLUR_HORIZONTAL
    const ivec2 kStep = ivec2(1, 0);
#else
    const ivec2 kStep = ivec2(0, 1);
#endif
    for (int k = -3; k <= 3; ++k) {
        ivec2 texel = clamp(pixel + kStep * k, ivec2(0), size - 1);
        float weight = kKernel[k + 3] * DepthWeight(d, DepthAt(texel, size));
        sum += texelFetch(sPostInput0, texel, 0) * weight;
        total += weight;
    }
    oShadow = sum / total;
#else
    vec4 low = vec4(1e30);
    vec4 high = vec4(-1e30);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            ivec2 texel = clamp(pixel + ivec2(x, y), ivec2(0), size - 1);
            float weight = DepthWeight(d, DepthAt(texel, size));
            vec4 value = texelFetch(sPostInput0, texel, 0);
            sum += value * weight;
            total += weight;
            if (weight > 0.0) {
                low = min(low, value);
                high = max(high, value);
            }
        }
    }
    vec4 current = sum / total;
#ifdef TAA
    vec2 uv = gl_FragCoord.xy / vec2(size);
    vec2 previous = uv - texture(sPostInput1, uv).xy;
    if (all(greaterThanEqual(previous, vec2(0.0))) && all(lessThanEqual(previous, vec2(1.0)))) {
        vec4 history = clamp(texture(sDeferredShadowsPrev, previous), low, high);
        current = mix(current, history, kHistoryWeight);
    }
#endif
    oShadow = current;
#endif
}
