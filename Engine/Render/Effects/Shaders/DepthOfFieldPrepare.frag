#version 450
// FX_NewDepthOfFieldPrepareHalf: the half-size picture the depth-of-field blurs read. Each texel
// covers a 2 x 2 block of the HDR colour with its linear depth (the first post input: rgb the
// colour, alpha the view distance z): its colour is the block's mean, its alpha the circle of
// confusion at the block's nearest depth, encoded as 0.5 + 0.5 (far - near), with d = z / (near
// clip + depth range), the distance in units of the far clip that the constants use:
//   near = clamp((sDepthOfFieldNear - d) sDepthOfFieldNearRamp, 0, 1) sDepthOfFieldNearMax
//   far  = clamp((d - sDepthOfFieldFar) sDepthOfFieldFarRamp, 0, 1) sDepthOfFieldFarMax
// (so near = (near distance - z) / near ramp in world units, clamped, times the near maximum).
#pragma k4_constants BufferPost
layout(binding = 78) uniform sampler2D sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;

void main() {
    ivec2 base = ivec2(gl_FragCoord.xy) * 2;
    ivec2 last = textureSize(sPostInput0, 0) - 1;
    vec3 colour = vec3(0.0);
    float nearest = 3.4e38;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            vec4 texel = texelFetch(sPostInput0, min(base + ivec2(i, j), last), 0);
            colour += texel.rgb;
            nearest = min(nearest, texel.a);
        }
    }
    float d = nearest / max(sZNearClip + sZRange, 1e-6);
    float nearAmount = clamp((sDepthOfFieldNear - d) * sDepthOfFieldNearRamp, 0.0, 1.0) * sDepthOfFieldNearMax;
    float farAmount = clamp((d - sDepthOfFieldFar) * sDepthOfFieldFarRamp, 0.0, 1.0) * sDepthOfFieldFarMax;
    oColor = vec4(colour * 0.25, 0.5 + 0.5 * (farAmount - nearAmount));
}
