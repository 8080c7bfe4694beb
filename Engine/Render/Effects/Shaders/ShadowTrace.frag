#version 450
// The screen-space shadow trace (ShadowTrace and its variants): from each pixel nearer than the
// trace limit a ray of the key light's trace length marches towards the light in eight even
// steps through the linear depth; the pixel is in shadow when a step's screen place holds a
// surface nearer than the step by less than the light's slab thickness. The traced shadow fades
// out over the last 30 percent of the scene's trace distance (the scene block's trace terms).
// The output holds the key light's visibility in alpha (1 lit, 0 shadowed) and 1 in red, green
// and blue; with ambient occlusion (HBAO, over DIRECTIONS directions of STEPS steps) red holds
// the ambient visibility instead: HBAO_LOW, HBAO_MID and HBAO_HIGH take 4, 6 and 8 directions of
// 4 steps each.
//
// Positions are view space: the linear depth d at a pixel (window row 0 at the top) places it
// at ((u - 1/2) d tanV a, (1/2 - v) d tanV, -d), tanV the full height at distance 1 and a the
// aspect ratio. A step projects through the camera's projection.
// The multisampled variants (MSAA) trace from the farthest sample's depth of the pixel
// (the first post input).
//
// Ambient occlusion, per direction k at angle 2 pi (k + r) / DIRECTIONS (r the noise's red at
// the pixel's place in its 4 x 4 tile) and step j at (j + 1 + g) times the step's pixel length
// (g the noise's green): with V the vector to the sample and N the view normal of G-buffer 0,
// each sample adds saturate(N.V / |V| - bias) saturate(|V|^2 sNegInvRadius2 + 1); the sum
// times sAOmultiplier / (DIRECTIONS STEPS) times the intensity is taken from 1. The radius in
// pixels is sRadius / d, at most sMaxRadiusPixels.
#if defined(HBAO_LOW) || defined(HBAO_MID) || defined(HBAO_HIGH)
#define HBAO 1
#define STEPS 4
#if defined(HBAO_LOW)
#define DIRECTIONS 4
#elif defined(HBAO_MID)
#define DIRECTIONS 6
#else
#define DIRECTIONS 8
#endif
#endif
#pragma k4_constants BufferCamera
#pragma k4_constants BufferScene
#pragma k4_constants BufferLightEnv
#ifdef HBAO
#pragma k4_constants BufferHBAO
#endif
layout(binding = 19) uniform sampler2D sLinearDepthMap;
#ifdef HBAO
layout(binding = 23) uniform sampler2D sGBuffer0Map;
layout(binding = 10) uniform sampler2D sNoiseLUT;
#endif
#ifdef MSAA
layout(binding = 78) uniform sampler2D sPostInput0;
#endif
layout(location = 0) out vec4 oTrace;

const int kTraceSteps = 8;

float DepthAt(vec2 uv) {
    ivec2 size = textureSize(sLinearDepthMap, 0);
    return texelFetch(sLinearDepthMap, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
}

vec3 ViewAt(vec2 uv, float d) {
    // The screen's width is its height times the aspect ratio (sTanCameraHFOV is of an angle, the
    // vertical one times the aspect ratio, not of the width).
    return vec3((uv.x - 0.5) * sTanCameraVFOV * sCameraAspectRatio * d, (0.5 - uv.y) * sTanCameraVFOV * d, -d);
}

void main() {
    vec2 uv = gl_FragCoord.xy * sInvBackbufferSize;
#ifdef MSAA
    ivec2 farSize = textureSize(sPostInput0, 0);
    float d = texelFetch(sPostInput0, clamp(ivec2(uv * vec2(farSize)), ivec2(0), farSize - 1), 0).r;
#else
    float d = DepthAt(uv);
#endif
    vec3 p = ViewAt(uv, d);

    // The key light's visibility along the ray towards it.
    float visible = 1.0;
    // The light block holds the key light's direction negated: the way towards the light (the
    // light shines along +z of its rotation, as its shadow cameras look).
    vec3 toLight = mat3(sViewMatrix) * sLightEnvKeyDirection;
    float length2 = dot(toLight, toLight);
    if (length2 > 1e-12 && sLightEnvKeyShadowTraceSampleDistance > 0.0) {
        vec3 step = toLight * inversesqrt(length2) * (sLightEnvKeyShadowTraceSampleDistance / float(kTraceSteps));
        for (int k = 1; k <= kTraceSteps; ++k) {
            vec3 q = p + step * float(k);
            vec4 clip = sProjectionMatrix * vec4(q, 1.0);
            if (!(clip.w > 0.0)) {
                break;
            }
            vec2 ndc = clip.xy / clip.w;
            vec2 at = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
            if (any(lessThan(at, vec2(0.0))) || any(greaterThanEqual(at, vec2(1.0)))) {
                break;
            }
            float surface = DepthAt(at);
            float behind = -q.z - surface;
            if (behind > 0.0 && behind < sLightEnvKeyShadowTraceSlabThickness) {
                visible = 0.0;
                break;
            }
        }
        visible = mix(visible, 1.0, clamp(d * sShadowTraceInvDeltaDistance + sShadowTraceMinDistance, 0.0, 1.0));
    }

    float ambient = 1.0;
#ifdef HBAO
    vec3 encoded = texelFetch(sGBuffer0Map, ivec2(uv * vec2(textureSize(sGBuffer0Map, 0))), 0).rgb;
    if (dot(encoded, encoded) > 0.0 && d > 0.0) {
        vec3 n = normalize(mat3(sViewMatrix) * (encoded * 2.0 - 1.0));
        vec2 noise = texelFetch(sNoiseLUT, ivec2(gl_FragCoord.xy) & ivec2(3), 0).rg;
        float radius = min(sRadius / d, sMaxRadiusPixels);
        float stepPixels = radius / float(STEPS + 1);
        float sum = 0.0;
        for (int k = 0; k < DIRECTIONS; ++k) {
            float angle = 6.2831853 * (float(k) + noise.r) / float(DIRECTIONS);
            vec2 direction = vec2(cos(angle), sin(angle)) * sInvBackbufferSize;
            for (int j = 0; j < STEPS; ++j) {
                vec2 at = uv + direction * (stepPixels * (float(j) + 1.0 + noise.g));
                vec3 v = ViewAt(at, DepthAt(at)) - p;
                float v2 = dot(v, v);
                if (v2 > 1e-12) {
                    sum += clamp(dot(n, v) * inversesqrt(v2) - sAngleBias, 0.0, 1.0) *
                           clamp(v2 * sNegInvRadius2 + 1.0, 0.0, 1.0);
                }
            }
        }
        ambient = clamp(1.0 - sum * sAOmultiplier / float(DIRECTIONS * STEPS) * sIntensity, 0.0, 1.0);
    }
#endif
    oTrace = vec4(ambient, 1.0, 1.0, visible);
}
