#version 450
// FX_PostColor's pixel stage: the view's final colour from the merged HDR colour (the first post
// input). Variants by macro:
//   TONEMAP  the linear tone map: (c - black) / (white - black), from sTonemapParams;
//   FILMIC   with TONEMAP, the two-segment tone curve instead: per channel
//            (x c0 + c1) / (x c2 + c3) clamped to 0 .. 1, the toe coefficients below the cutoff
//            and the shoulder ones (stored as their difference from the toe's) from it on;
//   LEVELS   then the levels: (c - black) / (white - black) clamped to 0 .. 1, raised to the
//            power 1 / intensity (sLevelScalar, sLevelAdder, sLevelIntensity);
//   TINT     last, the flat-tint post material: the colour times its tint (the material's main
//            buffer).
// The values are the frame's linear colour; the target's view encodes them.
#pragma k4_constants BufferPost
layout(binding = 78) uniform sampler2D sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
#ifdef TINT
layout(std140, binding = 29) uniform K4_BufferMaterialMain {
    vec4 sMaterialPostTint;
};
#endif

float ToneCurve(float x) {
    vec4 c = sTonemapToeCoeff + step(sTonemapCutoff, x) * sTonemapShoulderCoeff;
    return clamp((x * c.x + c.y) / (x * c.z + c.w), 0.0, 1.0);
}

void main() {
    vec3 color = texture(sPostInput0, vTexCoord).rgb;
#if defined(TONEMAP) && defined(FILMIC)
    color = vec3(ToneCurve(color.r), ToneCurve(color.g), ToneCurve(color.b));
#elif defined(TONEMAP)
    color = color * sTonemapParams.w + sTonemapParams.xyz;
#endif
#ifdef LEVELS
    color = pow(clamp(color * sLevelScalar + sLevelAdder, 0.0, 1.0), vec3(sLevelIntensity));
#endif
#ifdef TINT
    color *= sMaterialPostTint.rgb;
#endif
    oColor = vec4(color, 1.0);
}
