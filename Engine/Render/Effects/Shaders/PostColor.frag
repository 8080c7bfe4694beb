#version 450
// FX_PostColor's pixel stage: the view's final colour from the merged HDR colour (the first post
// input). Variants by macro:
//   DEPTH_OF_FIELD  first, the depth-of-field blurs over the sharp colour: the far blur (the
//            far layer's vertical blur, its colour the mean of the far texels around) in
//            proportion to the pixel's own far amount, clamp((d - sDepthOfFieldFar)
//            sDepthOfFieldFarRamp, 0, 1) sDepthOfFieldFarMax with d the pixel's distance (the
//            first input's alpha) in units of the far clip, so that a sharp foreground never
//            takes the background's blur; then the near blur in proportion to its coverage
//            (the near amounts averaged around the pixel), so that a blurred foreground spreads
//            over what lies behind it;
//   BOKEH    with DEPTH_OF_FIELD, the bokeh sprites added on top;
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
#ifdef DEPTH_OF_FIELD
layout(binding = 37) uniform sampler2D sNewDofNearV;
layout(binding = 39) uniform sampler2D sNewDofFarV1x;
#endif
#ifdef BOKEH
layout(binding = 40) uniform sampler2D sBokeh;
#endif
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
    vec4 merged = texture(sPostInput0, vTexCoord);
    vec3 color = merged.rgb;
#ifdef DEPTH_OF_FIELD
    float d = merged.a / max(sZNearClip + sZRange, 1e-6);
    float farAmount = clamp((d - sDepthOfFieldFar) * sDepthOfFieldFarRamp, 0.0, 1.0) * sDepthOfFieldFarMax;
    vec4 farBlur = texture(sNewDofFarV1x, vTexCoord);
    color = mix(color, farBlur.rgb, farBlur.a > 0.0 ? clamp(farAmount, 0.0, 1.0) : 0.0);
    vec4 nearBlur = texture(sNewDofNearV, vTexCoord);
    color = mix(color, nearBlur.rgb, clamp(nearBlur.a, 0.0, 1.0));
#endif
#ifdef BOKEH
    color += texture(sBokeh, vTexCoord).rgb;
#endif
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
