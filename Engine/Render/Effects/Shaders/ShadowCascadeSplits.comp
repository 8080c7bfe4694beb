#version 450
// CS_ShadowCascades_Manual: the split distances of a key light's cascades, one invocation. From
// the shadow constants' depth range (sShadowMinDepth to sShadowMaxDepth), cascade count (at most
// four) and split blend lambda, boundary k of the count + 1 boundaries is the range's near end for
// k = 0, its far end for k = count, and between them
//   lambda n (f / n)^(k / count) + (1 - lambda)(n + (f - n) k / count)
// (no logarithmic term for n = 0), as the processor splits them (CascadeShadowMath). The
// boundaries go to words 0 to count of the distance buffer, the words after them are 0.
#pragma k4_constants BufferShadow
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(std430, binding = 26) writeonly buffer K4_CascadeDistances {
    float sCascadeDistances[];
};

const uint kMaxCascades = 4u;

void main() {
    uint count = min(uint(max(sShadowCascadeCount, 0.0)), kMaxCascades);
    float n = sShadowMinDepth;
    float f = sShadowMaxDepth;
    float lambda = sShadowCascadeSplitLambda;
    for (uint k = 0u; k <= kMaxCascades; ++k) {
        float boundary = 0.0;
        if (k == 0u && count > 0u) {
            boundary = n;
        } else if (k == count) {
            boundary = f;
        } else if (k < count) {
            float t = float(k) / float(count);
            float logarithmic = n > 0.0 ? n * pow(f / n, t) : 0.0;
            float even = n + (f - n) * t;
            boundary = lambda * logarithmic + (1.0 - lambda) * even;
        }
        sCascadeDistances[k] = boundary;
    }
}
