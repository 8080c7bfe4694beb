#version 450
// CS_EnvLightMakeEVSM_Linear_* / _NonLinear_* (Blur0, Blur3x3, Blur9x9): a light's depth map
// turned into the exponential variance moments its shadow is read from, written into the light's
// rectangle of the shadow atlas. One thread a texel of the map.
// - The map: sPostInput0, depth 0 at the near plane to 1 at the far one. With EVSM_TWO_INPUTS a
//   second map of the same size, sPostInput1 (the light's static casters under the dynamic ones
//   of the first): the nearer of the two depths is the occluder's.
// - Where: the map's sShadowMapResolution texels square, from row sShadowArrayIndex x resolution
//   of its input (a cascade's place in a column of cascades; 0 for a light's own map), into the
//   rectangle sShadowViewport (scale u, v, then offset u, v, fractions of the atlas) of
//   sPostOutput0, one layer of the atlas (an array of one layer with EVSM_ATLAS_LAYER).
// - Depth: as stored (Linear), or a perspective depth between the clips sShadowMinDepth and
//   sShadowMaxDepth made linear first (NonLinear; a range that is not one keeps the depth).
// - Moments of a depth d with c+ = c- = 5: (e^(5 d), -e^(-5 d), e^(10 d), e^(-10 d)), clamped to
//   +-65504, averaged over the 3 x 3 (EVSM_BLUR_3X3) or 9 x 9 (EVSM_BLUR_9X9) texels around (a box,
//   the map's edge texels repeated outside it).
// Reading them: with (m1, m2) one warp's mean and mean square and w the receiver's warped depth,
// the Chebyshev bound p = v / (v + (w - m1)^2) with v = max(m2 - m1^2, a small bias) lights it
// (p = 1 where w <= m1); each warp's p is cut for light bleeding as clamp((p - 0.2) / 0.8, 0, 1),
// and the smaller of the two is the light's visibility.
#pragma k4_constants BufferShadow
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 78) uniform sampler2D sPostInput0;
#ifdef EVSM_TWO_INPUTS
layout(binding = 79) uniform sampler2D sPostInput1;
#endif
#ifdef EVSM_ATLAS_LAYER
layout(binding = 74, rgba16f) uniform writeonly image2DArray sPostOutput0;
#else
layout(binding = 74, rgba16f) uniform writeonly image2D sPostOutput0;
#endif

// The box's reach on each side of a texel.
#if defined(EVSM_BLUR_9X9)
#define EVSM_BLUR 4
#elif defined(EVSM_BLUR_3X3)
#define EVSM_BLUR 1
#else
#define EVSM_BLUR 0
#endif

const float kExponent = 5.0;
const float kHalfMax = 65504.0;

float LinearDepth(float depth) {
#ifdef EVSM_NON_LINEAR
    float nearClip = sShadowMinDepth;
    float farClip = sShadowMaxDepth;
    if (farClip > nearClip && nearClip > 0.0) {
        float distance = nearClip * farClip / (farClip - depth * (farClip - nearClip));
        return clamp((distance - nearClip) / (farClip - nearClip), 0.0, 1.0);
    }
#endif
    return depth;
}

float OccluderDepth(ivec2 texel) {
    float depth = texelFetch(sPostInput0, texel, 0).r;
#ifdef EVSM_TWO_INPUTS
    depth = min(depth, texelFetch(sPostInput1, texel, 0).r);
#endif
    return LinearDepth(depth);
}

vec4 Moments(float depth) {
    float positive = exp(kExponent * depth);
    float negative = -exp(-kExponent * depth);
    return clamp(vec4(positive, negative, positive * positive, negative * negative), -kHalfMax, kHalfMax);
}

void main() {
    int resolution = int(sShadowMapResolution + 0.5);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
#ifdef EVSM_ATLAS_LAYER
    ivec2 atlasSize = imageSize(sPostOutput0).xy;
#else
    ivec2 atlasSize = imageSize(sPostOutput0);
#endif
    ivec2 extent = min(ivec2(resolution), ivec2(vec2(atlasSize) * sShadowViewport.xy + 0.5));
    if (texel.x >= extent.x || texel.y >= extent.y) {
        return;
    }
    ivec2 source = ivec2(0, int(sShadowArrayIndex) * resolution);
    vec4 sum = vec4(0.0);
    for (int y = -EVSM_BLUR; y <= EVSM_BLUR; ++y) {
        for (int x = -EVSM_BLUR; x <= EVSM_BLUR; ++x) {
            ivec2 at = clamp(texel + ivec2(x, y), ivec2(0), ivec2(resolution - 1));
            sum += Moments(OccluderDepth(source + at));
        }
    }
    float taps = float((2 * EVSM_BLUR + 1) * (2 * EVSM_BLUR + 1));
    ivec2 target = ivec2(vec2(atlasSize) * sShadowViewport.zw + 0.5) + texel;
#ifdef EVSM_ATLAS_LAYER
    imageStore(sPostOutput0, ivec3(target, 0), sum / taps);
#else
    imageStore(sPostOutput0, target, sum / taps);
#endif
}
