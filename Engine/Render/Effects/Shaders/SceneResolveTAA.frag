#version 450
// FX_SceneResolve_TAA's pixel stage (and, with MSAA, FX_MSAASceneResolve_TAA's): this frame's
// HDR colour (the first post input) blended with last frame's resolved colour. The history is
// read at the pixel's place moved back by its velocity (the third post input, in texture
// coordinates) and kept within the range of the current colour's 3 x 3 neighbourhood, so that
// history showing something else (a surface that moved in or out) does not smear: a static
// picture resolves to itself, and a jittered edge to a mean of its positions. The result goes
// into the HDR colour and into the anti-aliasing output, next frame's history. With MSAA the
// inputs are multisampled and averaged first, and G-buffer 1 is resolved alongside.
layout(binding = 16) uniform sampler2D sRenderTargetHDRPrevMap;
#ifdef MSAA
layout(binding = 78) uniform sampler2DMS sPostInput0;
layout(binding = 79) uniform sampler2DMS sPostInput1;
#else
layout(binding = 78) uniform sampler2D sPostInput0;
#endif
layout(binding = 80) uniform sampler2D sPostInput2;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
layout(location = 1) out vec4 oHistory;
#ifdef MSAA
layout(location = 2) out vec4 oGBuffer1;
#endif

// The weight of the history in the blend.
const float kHistoryWeight = 0.9;

#ifdef MSAA
vec4 Current(ivec2 pixel) {
    ivec2 size = textureSize(sPostInput0);
    pixel = clamp(pixel, ivec2(0), size - 1);
    int count = max(textureSamples(sPostInput0), 1);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < count; ++i) {
        sum += texelFetch(sPostInput0, pixel, i);
    }
    return sum / float(count);
}
#else
vec4 Current(ivec2 pixel) {
    ivec2 size = textureSize(sPostInput0, 0);
    return texelFetch(sPostInput0, clamp(pixel, ivec2(0), size - 1), 0);
}
#endif

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 color = Current(pixel);
    vec3 low = color.rgb;
    vec3 high = color.rgb;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec3 c = Current(pixel + ivec2(x, y)).rgb;
            low = min(low, c);
            high = max(high, c);
        }
    }
    vec2 previous = vTexCoord - texture(sPostInput2, vTexCoord).xy;
    vec3 history = clamp(texture(sRenderTargetHDRPrevMap, previous).rgb, low, high);
    if (any(lessThan(previous, vec2(0.0))) || any(greaterThan(previous, vec2(1.0)))) {
        history = color.rgb;
    }
    vec4 resolved = vec4(mix(color.rgb, history, kHistoryWeight), color.a);
    oColor = resolved;
    oHistory = resolved;
#ifdef MSAA
    int count = max(textureSamples(sPostInput1), 1);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < count; ++i) {
        sum += texelFetch(sPostInput1, pixel, i);
    }
    oGBuffer1 = sum / float(count);
#endif
}
