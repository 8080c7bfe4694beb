#version 450
// The depth reduction's levels: one thread a pixel of the level's input, each thread group
// reducing its pixels to their minimum and maximum.
// - CS_DepthReduction_Pass0_8x8 / _16x16 (DEPTH_REDUCTION_FIRST, the latter with
//   DEPTH_REDUCTION_GROUP_16): the input is the linear depth
//   (view distance in world units, red); a group writes its range to its pixel of the level's
//   RG16 target, encoded as e(z) = z / (z + 1), which keeps the order of distances from 0 to
//   any far clip within 16 bits (the minimum rounded down and the maximum up, so the encoded
//   range always holds the true one).
// - CS_DepthReduction_PassN: the input is the level before's target (encoded minimum in red,
//   maximum in green); the group writes the reduced encoded range to its pixel.
// - CS_DepthReduction_PassFinal (DEPTH_REDUCTION_FINAL): one group covers the whole input and
//   writes the range buffer, six words: the minimum and maximum distance (decoded, z = e / (1 -
//   e)), then last frame's minimum and maximum from the previous range buffer, then two zeros.
//   A pixel the reduction reads outside its input counts for nothing.
#ifdef DEPTH_REDUCTION_GROUP_16
#define GROUP_SIZE 16
#else
#define GROUP_SIZE 8
#endif
layout(local_size_x = GROUP_SIZE, local_size_y = GROUP_SIZE, local_size_z = 1) in;
layout(binding = 78) uniform sampler2D sPostInput0;
#ifdef DEPTH_REDUCTION_FINAL
layout(std430, binding = 8) writeonly buffer K4_DepthRange {
    float sDepthRange[];
};
layout(std430, binding = 9) readonly buffer K4_PrevDepthRange {
    float sPrevDepthRange[];
};
#else
layout(binding = 74, rg16) uniform writeonly image2D sPostOutput0;
#endif

const uint kThreads = uint(GROUP_SIZE * GROUP_SIZE);
shared vec2 sRange[kThreads];

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = textureSize(sPostInput0, 0);
    vec2 range = vec2(3.4e38, -3.4e38);
    if (pixel.x < size.x && pixel.y < size.y) {
        vec4 texel = texelFetch(sPostInput0, pixel, 0);
#ifdef DEPTH_REDUCTION_FIRST
        range = vec2(texel.r);
#else
        range = texel.rg;
#endif
    }
    uint index = gl_LocalInvocationIndex;
    sRange[index] = range;
    barrier();
    for (uint step = kThreads / 2u; step > 0u; step >>= 1u) {
        if (index < step) {
            vec2 other = sRange[index + step];
            sRange[index] = vec2(min(sRange[index].x, other.x), max(sRange[index].y, other.y));
        }
        barrier();
    }
    if (index != 0u) {
        return;
    }
    range = sRange[0];
#ifdef DEPTH_REDUCTION_FIRST
    // Encoded, the minimum rounded down and the maximum up to the target's 16-bit steps.
    vec2 encoded = max(range, vec2(0.0)) / (max(range, vec2(0.0)) + 1.0);
    range = vec2(floor(encoded.x * 65535.0), ceil(encoded.y * 65535.0)) / 65535.0;
#endif
#ifdef DEPTH_REDUCTION_FINAL
    vec2 decoded = range / max(1.0 - range, vec2(1.0 / 65535.0));
    sDepthRange[0] = decoded.x;
    sDepthRange[1] = decoded.y;
    sDepthRange[2] = sPrevDepthRange[0];
    sDepthRange[3] = sPrevDepthRange[1];
    sDepthRange[4] = 0.0;
    sDepthRange[5] = 0.0;
#else
    imageStore(sPostOutput0, ivec2(gl_WorkGroupID.xy), vec4(range, 0.0, 1.0));
#endif
}
