#version 450
// FX_SunShafts' pixel stages, by macro, around the sun's place on screen (the world position in
// sBokehAberrationOffsetsX projected by the camera's view-projection; texture coordinates run
// from 0 at the top left):
//   THRESHOLD  the HDR colour (the first post input) above sBloomThreshold, kept within
//              sRadialBlurInRadius of the sun (in fractions of the picture's height) with a
//              linear falloff, and nothing when the sun is behind the camera;
//   BLUR       the first post input smeared towards the sun: the mean of sRadialBlurIntensity
//              samples (1 to 64) along sRadialBlurScale of the way to the sun;
//   COMPOSITE  the shafts (the first post input) in sSSLineColor times sBloomIntensity, which
//              the pass adds onto the HDR colour.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferPost
layout(binding = 78) uniform sampler2D sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;

// The sun in texture coordinates; w <= 0 when it is behind the camera.
vec4 SunOnScreen() {
    vec4 clip = sViewProjectionMatrix * vec4(sBokehAberrationOffsetsX.xyz, 1.0);
    vec2 ndc = clip.w > 0.0 ? clip.xy / clip.w : vec2(0.0);
    return vec4(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5, 0.0, clip.w);
}

void main() {
    vec4 sun = SunOnScreen();
#if defined(THRESHOLD)
    vec2 size = vec2(textureSize(sPostInput0, 0));
    vec2 offset = (vTexCoord - sun.xy) * vec2(size.x / size.y, 1.0);
    float reach = max(sRadialBlurInRadius, 1e-4);
    float weight = sun.w > 0.0 ? clamp(1.0 - length(offset) / reach, 0.0, 1.0) : 0.0;
    vec3 color = texture(sPostInput0, vTexCoord).rgb;
    oColor = vec4(max(color - vec3(sBloomThreshold), vec3(0.0)) * weight, 1.0);
#elif defined(BLUR)
    int count = clamp(int(sRadialBlurIntensity), 1, 64);
    vec2 step = (sun.xy - vTexCoord) * sRadialBlurScale / float(count);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < count; ++i) {
        sum += texture(sPostInput0, vTexCoord + step * float(i)).rgb;
    }
    oColor = vec4(sum / float(count), 1.0);
#else
    oColor = vec4(texture(sPostInput0, vTexCoord).rgb * sSSLineColor.rgb * sBloomIntensity, 0.0);
#endif
}
