#version 450
// The G-buffer resolve. Linear depth is the view-space distance along the camera's axis, in
// world units, worked from a depth d with the camera's unprojection constants (A, B) =
// sUnprojectDepthParam as far x B / (d - A): the near plane's depth gives near and the far
// plane's far, for normal and inverted depth alike.
// - FX_GBufferResolve: the depth buffer (first post input) as linear depth.
// - MSAA (FX_MSAAGBufferResolve): the multisampled depth (first post input), G-buffer 0 (third)
//   and velocity (fourth) carried into the single-sampled targets pixel for pixel: the depth of
//   sample 0 (depths are not averaged) with its linear depth, the farthest sample's linear depth
//   as the maximum, the others averaged over their samples.
#pragma k4_constants BufferCamera
#ifdef MSAA
layout(binding = 78) uniform sampler2DMS sPostInput0;
layout(binding = 80) uniform sampler2DMS sPostInput2;
layout(binding = 81) uniform sampler2DMS sPostInput3;
layout(location = 0) out vec4 oLinearDepth;
layout(location = 1) out vec4 oLinearDepthMax;
layout(location = 2) out vec4 oGBuffer0;
layout(location = 3) out vec4 oVelocity;
#else
layout(binding = 78) uniform sampler2D sPostInput0;
layout(location = 0) out vec4 oLinearDepth;
#endif

float LinearDepth(float depth) {
    float denominator = depth - sUnprojectDepthParam.x;
    return abs(denominator) > 1e-12 ? sCameraFar * sUnprojectDepthParam.y / denominator : sCameraFar;
}

#ifdef MSAA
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
    float depth = texelFetch(sPostInput0, pixel, 0).r;
    float farthest = LinearDepth(depth);
    for (int i = 1; i < textureSamples(sPostInput0); ++i) {
        farthest = max(farthest, LinearDepth(texelFetch(sPostInput0, pixel, i).r));
    }
    gl_FragDepth = depth;
    oLinearDepth = vec4(LinearDepth(depth));
    oLinearDepthMax = vec4(farthest);
    oGBuffer0 = Average(sPostInput2, pixel);
    oVelocity = Average(sPostInput3, pixel);
}
#else
void main() {
    oLinearDepth = vec4(LinearDepth(texelFetch(sPostInput0, ivec2(gl_FragCoord.xy), 0).r));
}
#endif
