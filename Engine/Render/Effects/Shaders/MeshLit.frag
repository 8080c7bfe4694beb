#version 450
// The lit mesh at the clustered lighting mode: the material's base colour times the object's
// colour, lit by the light group's ambient spherical harmonics at the normal, the group's key
// light (KEY_LIGHT) and the point and spot lights of the frame's table that both the pixel's
// light-grid cell and the group's light mask hold (LOCAL_LIGHTS). At the deferred quality
// (DEFERRED_LIGHTS) the point and spot lights come instead as the diffuse and specular light
// the compute pass wrote at the pixel into the two deferred light targets. At the qualities
// without a per-light table (LOW_LIGHTS) they are the four lights the object chose for itself,
// from its own light block. With the deferred shadows (DEFERRED_SHADOWS) the key light's part is
// scaled by its shadow term, the alpha of the deferred shadow target at the pixel's place on the
// screen (the target may be a quarter of the screen's size); without a bound target that term
// is the default texture's 1.
//
// With the atlas shadows (EVSM_SHADOWS, the clustered quality's point and spot lights) a spot
// light whose record names a slot of the shadow atlas (its viewport record's layer below 255)
// is scaled by its visibility from the exponential variance moments in that slot (sEVSMShadow0,
// the atlas's layers; the moments as the "Make EVSM" programs write them, c+ = c- = 5). The
// light's shadow matrix (halves, its columns in order) takes the pixel's world position to the
// light's map: u and v from 0 to 1 across it after the division by w, and the depth the moments
// were made of. The slot lies at (x, y) x 128 texels of the layer, (size + 1) x 128 texels
// square; the moments are blended bilinearly between the four texels around the point, read
// within the slot. With w the warped receiver depth, m1 and m2 one warp's mean and mean square,
// the Chebyshev bound p = v / (v + (w - m1)^2), v = max(m2 - m1^2, b (c w)^2) with b the scene's
// moment bias (the first of sShadowMomentDepthBias; the depth bias itself is in the matrix), is
// 1 where w <= m1; each warp's p loses the light bleeding as clamp((p - 0.2) / 0.8, 0, 1) and
// the smaller one is the light's visibility. A point outside the map or behind the light is lit.
// A point light's slot holds its four tetrahedral faces, each in its half of the slot (face 0 the
// second half in v, 1 the first, 2 the second half in u, 3 the first): a point is read from the
// face that owns its direction from the light (the face whose three clip planes it lies most
// inside of, as the faces were drawn clipped by them), through that face's matrix: columns 0, 1
// and 3 from the scene's sTetrahedralMatrices (a face camera at the origin, so applied to the
// point less the light's position) and the light's own depth column 2 from its record.
// With the key light too, its part is scaled by its visibility from its cascades' moments in
// the atlas (KeyCascadeShadow).
//
// Lit particles (PARTICLE) are shaded by the same lights: their colour is the sprite sheet's
// cell (blended toward the next frame with SMOOTH) times the vertex colour, their normal the
// direction from the particle to the camera, and the lit vertex factor the share of their colour
// that the lights shade (the rest keeps its unlit colour). They take neither the older light
// model's slot lights nor the material's colour.
//
// A packed light record: position (three floats) with its inverse radius (negative for a spot
// light) and distance falloff as halves; a spot light's axis in three 10-bit fields and its
// cone terms (a, b) as halves; its colour in bytes (c^1.1 of the gamma colour, read back
// squared) with its diffuse and specular strengths as halves, then its wrap.
// A light of the object's block: position and inverse radius; a spot light's axis and a (-1 for
// a point light, whose axis is 0); falloff and b (1 for a point light); its linear colour
// times its strength; its diffuse and specular strengths and wrap. An empty slot is all 0.
// Shading: attenuation saturate(1 - d / radius)^falloff; cone saturate((cos t - a) b);
// diffuse saturate((N.L + w) / (1 + w)); Blinn-Phong specular with an exponent of 32.
//
// The older light model's slot lights (BufferLights: slot i in component 3 - i of each vector;
// a cleared block lights nothing): attenuation saturate(offset + slope d), diffuse
// saturate(N.L a + b) with the wrap terms a = 1 / (w + 1), b = w / (w + 1), Blinn-Phong specular
// with the same exponent; their colours are linear.
//
// Height fog of the group's environment over the lit colour: the fog's density at the camera
// (sLightEnvFogDensity, 0 without fog) halves every 1 / k units up (k the height falloff), and
// the fog gathered over the view ray past the start distance is that density times the
// distance travelled times the ray's mean of 2^(-k h) over its rise h; the colour keeps
// exp(-fog) of itself, at least the fog's minimum opacity, and takes the fog colour for the rest.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
#pragma k4_constants BufferLightEnv
#pragma k4_constants BufferLightAmbient
#ifdef LOW_LIGHTS
#pragma k4_constants BufferLightEnvData_Low
#else
#pragma k4_constants BufferLightEnvData_High
#endif
#pragma k4_constants BufferLightEnvView
#ifdef EVSM_SHADOWS
#pragma k4_constants BufferScene
layout(binding = 44) uniform sampler2DArray sEVSMShadow0;
#endif
#ifndef PARTICLE
#pragma k4_constants BufferLights
layout(std140, binding = 29) uniform K4_BufferMaterialMain {
    vec4 sMaterialBaseColor;
};
#endif
// The light grid, the depth bins and the group's light mask: buffers of 32-bit words.
layout(binding = 101) uniform usamplerBuffer sLightGridBuffer;
layout(binding = 102) uniform usamplerBuffer sLightZBinBuffer;
layout(binding = 103) uniform usamplerBuffer sLightGroupMaskBuffer;
#ifdef DEFERRED_LIGHTS
layout(binding = 30) uniform sampler2D sDeferredLight0;
layout(binding = 31) uniform sampler2D sDeferredLight1;
#endif
#ifdef DEFERRED_SHADOWS
layout(binding = 27) uniform sampler2D sDeferredShadows;
#endif
#ifdef PARTICLE
layout(binding = 0) uniform sampler2D sDiffuseMap;
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vTexCoordA;
layout(location = 2) in vec2 vTexCoordB;
layout(location = 3) in float vFrameBlend;
layout(location = 4) in vec3 vWorldPosition;
layout(location = 5) in vec3 vWorldNormal;
layout(location = 6) in vec4 vClipPosition;
layout(location = 7) in float vLitFactor;
#else
in vec3 vWorldPosition;
in vec3 vWorldNormal;
in vec4 vClipPosition;
in vec2 vTexCoord;
#endif
layout(location = 0) out vec4 oColor;

const float kSpecularPower = 32.0;

// The group's diffuse ambient at the normal: the flat term and the linear terms in y, z, x.
vec3 AmbientAt(vec3 n) {
    vec4 basis = vec4(1.0, n.y, n.z, n.x);
    return vec3(dot(sLightDiffuseSHR, basis), dot(sLightDiffuseSHG, basis), dot(sLightDiffuseSHB, basis));
}

void AddLight(vec3 colour, vec3 l, vec3 n, vec3 v, float wrap, float diffuseStrength, float specularStrength,
              inout vec3 diffuse, inout vec3 specular) {
    float nDotL = dot(n, l);
    diffuse += colour * diffuseStrength * clamp((nDotL + wrap) / (1.0 + wrap), 0.0, 1.0);
    if (nDotL > 0.0 && specularStrength > 0.0) {
        vec3 h = normalize(l + v);
        specular += colour * specularStrength * pow(max(dot(n, h), 0.0), kSpecularPower);
    }
}

#ifdef EVSM_SHADOWS
const float kMomentExponent = 5.0;
const float kLightBleedCut = 0.2;

// One warp's visibility: the Chebyshev bound of receiver w against the moments (mean, mean
// square), the variance at least minimum, less the light bleeding.
float Chebyshev(float w, vec2 moments, float minimum) {
    if (w <= moments.x) {
        return 1.0;
    }
    float variance = max(moments.y - moments.x * moments.x, minimum);
    float d = w - moments.x;
    float p = variance / (variance + d * d);
    return clamp((p - kLightBleedCut) / (1.0 - kLightBleedCut), 0.0, 1.0);
}

// The inward normals of each tetrahedral face's three clip planes through the light.
const vec3 kTetraFaceClipNormals[12] = vec3[12](
    vec3(0.0, -0.0347728, 0.9993952), vec3(-0.47510946, -0.70667917, 0.5242857),
    vec3(0.47510946, -0.70667917, 0.5242857), vec3(0.0, -0.0347728, -0.9993952),
    vec3(0.47510946, -0.70667917, -0.5242857), vec3(-0.47510946, -0.70667917, -0.5242857),
    vec3(-0.5242857, 0.70667917, -0.47510946), vec3(-0.5242857, 0.70667917, 0.47510946),
    vec3(-0.9993952, 0.0347728, 0.0), vec3(0.5242857, 0.70667917, -0.47510946),
    vec3(0.9993952, 0.0347728, 0.0), vec3(0.5242857, 0.70667917, 0.47510946));

// Point light index's map coordinates of world position p within its slot (u, v from 0 to 1
// across the slot, and the depth): the owning face's projection laid into that face's half;
// false when it falls outside the face or behind it. The faces' owned parts overlap a little
// along their edges, where either owner holds the occluders; the one the point lies deepest in
// is taken.
bool TetraFaceCoordinates(uint index, vec3 p, out vec3 coordinates) {
    vec3 toPoint = p - uintBitsToFloat(sLightEnvPositionData(index).xyz);
    int face = 0;
    float deepest = -2.0;
    for (int i = 0; i < 4; ++i) {
        float least = min(dot(kTetraFaceClipNormals[3 * i], toPoint),
                          min(dot(kTetraFaceClipNormals[3 * i + 1], toPoint), dot(kTetraFaceClipNormals[3 * i + 2], toPoint)));
        if (least > deepest) {
            deepest = least;
            face = i;
        }
    }
    // The light's depth columns: faces 0 and 1 in the first record, 2 and 3 in the second.
    uvec4 depths = sLightEnvShadowMatrixData(2u * index + uint(face >> 1));
    uvec2 column = (face & 1) == 0 ? depths.xy : depths.zw;
    vec4 relative = vec4(toPoint, 1.0);
    float w = dot(relative, sTetrahedralMatrices(3 * face + 2));
    if (!(w > 0.0)) {
        return false;
    }
    vec4 depthColumn = vec4(unpackHalf2x16(column.x), unpackHalf2x16(column.y));
    vec3 inFace = vec3(dot(relative, sTetrahedralMatrices(3 * face)), dot(relative, sTetrahedralMatrices(3 * face + 1)),
                       dot(vec4(p, 1.0), depthColumn)) / w;
    if (any(lessThan(inFace.xy, vec2(0.0))) || any(greaterThan(inFace.xy, vec2(1.0)))) {
        return false;
    }
    vec2 inSlot = face == 0 ? vec2(inFace.x, 0.5 + 0.5 * inFace.y)
                : face == 1 ? vec2(inFace.x, 0.5 * inFace.y)
                : face == 2 ? vec2(0.5 + 0.5 * inFace.x, inFace.y)
                            : vec2(0.5 * inFace.x, inFace.y);
    coordinates = vec3(inSlot, inFace.z);
    return true;
}

// The visibility of local light index at world position p from its slot of the shadow atlas.
float AtlasShadow(uint index, vec3 p, bool spot) {
    uvec4 viewport = sLightEnvShadowViewportData(index);
    uint layer = viewport.x & 255u;
    if (layer == 255u) {
        return 1.0;
    }
    vec3 coordinates;
    if (spot) {
        uvec4 first = sLightEnvShadowMatrixData(2u * index);
        uvec4 second = sLightEnvShadowMatrixData(2u * index + 1u);
        vec4 position = vec4(p, 1.0);
        vec4 projected = vec4(dot(position, vec4(unpackHalf2x16(first.x), unpackHalf2x16(first.y))),
                              dot(position, vec4(unpackHalf2x16(first.z), unpackHalf2x16(first.w))),
                              dot(position, vec4(unpackHalf2x16(second.x), unpackHalf2x16(second.y))),
                              dot(position, vec4(unpackHalf2x16(second.z), unpackHalf2x16(second.w))));
        if (!(projected.w > 0.0)) {
            return 1.0;
        }
        coordinates = projected.xyz / projected.w;
        if (any(lessThan(coordinates.xy, vec2(0.0))) || any(greaterThan(coordinates.xy, vec2(1.0)))) {
            return 1.0;
        }
    } else if (!TetraFaceCoordinates(index, p, coordinates)) {
        return 1.0;
    }
    uint placement = viewport.y & 0xFFFFu;
    vec2 corner = vec2(uvec2(placement & 7u, (placement >> 3) & 7u)) * 128.0;
    float side = float((placement >> 6) + 1u) * 128.0;
    // The moments blended bilinearly between the four texels around the point, each kept
    // within the slot (so no neighbour's moments bleed in) and within the atlas.
    ivec2 last = min(ivec2(corner + side), textureSize(sEVSMShadow0, 0).xy) - 1;
    vec2 place = coordinates.xy * side - 0.5;
    vec2 blend = fract(place);
    ivec2 texel = ivec2(corner) + ivec2(floor(place));
    ivec2 low = clamp(texel, ivec2(corner), last);
    ivec2 high = clamp(texel + 1, ivec2(corner), last);
    int slice = int(layer);
    vec4 moments = mix(mix(texelFetch(sEVSMShadow0, ivec3(low.x, low.y, slice), 0),
                           texelFetch(sEVSMShadow0, ivec3(high.x, low.y, slice), 0), blend.x),
                       mix(texelFetch(sEVSMShadow0, ivec3(low.x, high.y, slice), 0),
                           texelFetch(sEVSMShadow0, ivec3(high.x, high.y, slice), 0), blend.x),
                       blend.y);
    float positive = exp(kMomentExponent * coordinates.z);
    float negative = -exp(-kMomentExponent * coordinates.z);
    float bias = max(sShadowMomentDepthBias.x, 0.0);
    float litPositive = Chebyshev(positive, moments.xz, bias * kMomentExponent * kMomentExponent * positive * positive);
    float litNegative = Chebyshev(negative, vec2(moments.y, moments.w),
                                  bias * kMomentExponent * kMomentExponent * negative * negative);
    return min(litPositive, litNegative);
}
#endif

#if defined(EVSM_SHADOWS) && defined(KEY_LIGHT)
// The key light's visibility at world position p from its cascades' moments: cascade i fills
// layer i of the shadow atlas, and its shadow matrix (the three float4 from 3i of
// sLightEnvKeyShadowMatrices, one a column: u, v and depth) takes p to it. The nearest cascade
// whose map holds p answers, read as a spot light's slot is; p in none of them, or past the
// distance the cascades were rendered to (sLightEnvKeyShadowMaxDistance, of the camera's far
// distance; below 0 without cascades), is lit, and the shadow fades out from 90% to all of
// the shadow's far distance (saturate(depth / far x scale + bias)).
float KeyCascadeShadow(vec3 p) {
    float depth = abs((sViewMatrix * vec4(p, 1.0)).z) / sCameraFar;
    if (!(sLightEnvKeyShadowMaxDistance > 0.0) || depth > sLightEnvKeyShadowMaxDistance) {
        return 1.0;
    }
    int cascades = clamp(int(1.0 / max(sShadowInvCascadeCount, 0.25) + 0.5), 1, 4);
    int layers = textureSize(sEVSMShadow0, 0).z;
    vec4 position = vec4(p, 1.0);
    for (int i = 0; i < cascades && i < layers; ++i) {
        vec3 coordinates = vec3(dot(position, sLightEnvKeyShadowMatrices(3 * i)),
                                dot(position, sLightEnvKeyShadowMatrices(3 * i + 1)),
                                dot(position, sLightEnvKeyShadowMatrices(3 * i + 2)));
        if (any(lessThan(coordinates.xy, vec2(0.0))) || any(greaterThan(coordinates.xy, vec2(1.0)))) {
            continue;
        }
        vec2 side = vec2(textureSize(sEVSMShadow0, 0).xy);
        vec2 place = coordinates.xy * side - 0.5;
        vec2 blend = fract(place);
        ivec2 last = ivec2(side) - 1;
        ivec2 low = clamp(ivec2(floor(place)), ivec2(0), last);
        ivec2 high = clamp(ivec2(floor(place)) + 1, ivec2(0), last);
        vec4 moments = mix(mix(texelFetch(sEVSMShadow0, ivec3(low.x, low.y, i), 0),
                               texelFetch(sEVSMShadow0, ivec3(high.x, low.y, i), 0), blend.x),
                           mix(texelFetch(sEVSMShadow0, ivec3(low.x, high.y, i), 0),
                               texelFetch(sEVSMShadow0, ivec3(high.x, high.y, i), 0), blend.x),
                           blend.y);
        float receiver = clamp(coordinates.z, 0.0, 1.0);
        float positive = exp(kMomentExponent * receiver);
        float negative = -exp(-kMomentExponent * receiver);
        float bias = max(sShadowMomentDepthBias.x, 0.0) * kMomentExponent * kMomentExponent;
        float lit = min(Chebyshev(positive, moments.xz, bias * positive * positive),
                        Chebyshev(negative, vec2(moments.y, moments.w), bias * negative * negative));
        float fade = clamp(depth * sLightEnvKeyShadowFadeScale + sLightEnvKeyShadowFadeBias, 0.0, 1.0);
        return mix(lit, 1.0, fade);
    }
    return 1.0;
}
#endif

#ifndef LOW_LIGHTS
void AddLocalLight(uint index, vec3 p, vec3 n, vec3 v, inout vec3 diffuse, inout vec3 specular) {
    uvec4 position = sLightEnvPositionData(index);
    vec2 radiusFalloff = unpackHalf2x16(position.w);
    vec3 toLight = uintBitsToFloat(position.xyz) - p;
    float d = length(toLight);
    vec3 l = d > 1e-6 ? toLight / d : n;
    float base = clamp(1.0 - d * abs(radiusFalloff.x), 0.0, 1.0);
    float strength = base > 0.0 ? pow(base, radiusFalloff.y) : 0.0;
    if (radiusFalloff.x < 0.0) {
        uvec4 direction = sLightEnvDirectionData(index);
        vec3 axis = vec3(uvec3(direction.x, direction.x >> 10, direction.x >> 20) & uvec3(1023u)) / 1023.0 * 2.0 - 1.0;
        vec2 cone = unpackHalf2x16(direction.y);
        strength *= clamp((dot(-l, normalize(axis)) - cone.x) * cone.y, 0.0, 1.0);
    }
#ifdef EVSM_SHADOWS
    if (strength > 0.0) {
        strength *= AtlasShadow(index, p, radiusFalloff.x < 0.0);
    }
#endif
    if (strength <= 0.0) {
        return;
    }
    uvec4 colourData = sLightEnvColorData(index);
    vec3 colour = unpackUnorm4x8(colourData.x).rgb;
    vec2 strengths = unpackHalf2x16(colourData.y);
    float wrap = unpackHalf2x16(colourData.z).x;
    AddLight(colour * colour * strength, l, n, v, wrap, strengths.x, strengths.y, diffuse, specular);
}
#endif

#ifdef LOW_LIGHTS
void AddSlotLight(int slot, vec3 p, vec3 n, vec3 v, inout vec3 diffuse, inout vec3 specular) {
    vec4 position = sLightEnvPositionData(slot);
    vec4 direction = sLightEnvDirectionData(slot);
    vec4 attenuation = sLightEnvAttenuationData(slot);
    vec4 colour = sLightEnvColorData(2 * slot);
    vec4 strengths = sLightEnvColorData(2 * slot + 1);
    vec3 toLight = position.xyz - p;
    float d = length(toLight);
    vec3 l = d > 1e-6 ? toLight / d : n;
    float base = clamp(1.0 - d * position.w, 0.0, 1.0);
    float strength = base > 0.0 ? pow(base, attenuation.x) : 0.0;
    strength *= clamp((dot(-l, direction.xyz) - direction.w) * attenuation.y, 0.0, 1.0);
    if (strength <= 0.0) {
        return;
    }
    AddLight(colour.rgb * strength, l, n, v, strengths.z, strengths.x, strengths.y, diffuse, specular);
}
#endif

#ifndef PARTICLE
void AddSlotLights(vec3 p, vec3 n, vec3 v, inout vec3 diffuse, inout vec3 specular) {
    vec4 dx = sLightPositionX - p.x;
    vec4 dy = sLightPositionY - p.y;
    vec4 dz = sLightPositionZ - p.z;
    vec4 d = max(sqrt(dx * dx + dy * dy + dz * dz), vec4(1e-6));
    vec4 nDotL = (dx * n.x + dy * n.y + dz * n.z) / d;
    vec4 strength = sLightEnabled * clamp(sLightMinDistance + sLightInvDeltaDistance * d, 0.0, 1.0);
    vec4 lambert = strength * clamp(nDotL * sLightWrapAroundA + sLightWrapAroundB, 0.0, 1.0);
    diffuse += vec3(dot(sLightColorR, lambert), dot(sLightColorG, lambert), dot(sLightColorB, lambert));
    for (int k = 0; k < 4; ++k) {
        if (strength[k] > 0.0 && nDotL[k] > 0.0) {
            vec3 h = normalize(vec3(dx[k], dy[k], dz[k]) / d[k] + v);
            float shine = strength[k] * pow(max(dot(n, h), 0.0), kSpecularPower);
            specular += vec3(sLightSpecularColorR[k], sLightSpecularColorG[k], sLightSpecularColorB[k]) * shine;
        }
    }
}
#endif

vec3 ApplyFog(vec3 colour) {
    if (!(sLightEnvFogDensity > 0.0)) {
        return colour;
    }
    vec3 toPixel = vWorldPosition - sCameraPosition;
    float travelled = max(length(toPixel) - sLightEnvFogStartDistance, 0.0);
    float rise = sLightEnvFogHeightFalloff * toPixel.y;
    float meanDensity = abs(rise) > 1e-4 ? (1.0 - exp2(-rise)) / (rise * log(2.0)) : 1.0;
    float transmittance = max(exp(-sLightEnvFogDensity * travelled * meanDensity), sLightEnvFogMinOpacity);
    return mix(sLightEnvFogColor, colour, transmittance);
}

void main() {
#ifdef PARTICLE
    vec4 texel = texture(sDiffuseMap, vTexCoordA);
#ifdef SMOOTH
    texel = mix(texel, texture(sDiffuseMap, vTexCoordB), vFrameBlend);
#endif
    vec4 base = texel * vColor;
    // A particle at the camera itself faces nothing in particular: up.
    vec3 n = dot(vWorldNormal, vWorldNormal) > 1e-12 ? normalize(vWorldNormal) : vec3(0.0, 1.0, 0.0);
#else
    vec3 n = normalize(vWorldNormal);
#endif
    vec3 v = normalize(sCameraPosition - vWorldPosition);
    vec3 diffuse = AmbientAt(n);
    vec3 specular = vec3(0.0);
#ifdef KEY_LIGHT
    vec3 keyColour = sLightEnvKeyColor;
#ifdef DEFERRED_SHADOWS
    keyColour *= texture(sDeferredShadows, gl_FragCoord.xy * sInvBackbufferSize).a;
#endif
#ifdef EVSM_SHADOWS
    keyColour *= KeyCascadeShadow(vWorldPosition);
#endif
    // The block holds the key light's direction negated: the way towards the light, which shines
    // along +z of its rotation (as its cascades' cameras look).
    AddLight(keyColour, normalize(sLightEnvKeyDirection), n, v, sLightEnvKeyWrap,
             sLightEnvKeyDiffuseIntensity, sLightEnvKeySpecularIntensity, diffuse, specular);
#endif
#ifndef PARTICLE
    AddSlotLights(vWorldPosition, n, v, diffuse, specular);
#endif
#ifdef DEFERRED_LIGHTS
    diffuse += texelFetch(sDeferredLight0, ivec2(gl_FragCoord.xy), 0).rgb;
    specular += texelFetch(sDeferredLight1, ivec2(gl_FragCoord.xy), 0).rgb;
#endif
#ifdef LOW_LIGHTS
    for (int slot = 0; slot < 4; ++slot) {
        AddSlotLight(slot, vWorldPosition, n, v, diffuse, specular);
    }
#endif
#ifdef LOCAL_LIGHTS
    // The pixel's cell: its screen tile (rows from the top) and the depth slice of its distance.
    vec2 ndc = vClipPosition.xy / vClipPosition.w;
    uint tilesX = max(sLightGridRowPitch / sLightGridCellPitch, 1u);
    uint tilesY = max(sLightGridSlicePitch / max(sLightGridRowPitch, 1u), 1u);
    uint tileSize = 1u << sLightGridLog2TileSize;
    uint column = min(uint(max((ndc.x * 0.5 + 0.5) * sBackbufferSize.x, 0.0)) / tileSize, tilesX - 1u);
    uint row = min(uint(max((0.5 - ndc.y * 0.5) * sBackbufferSize.y, 0.0)) / tileSize, tilesY - 1u);
    float depth = abs((sViewMatrix * vec4(vWorldPosition, 1.0)).z);
    float sliceValue = floor(log2(max(depth, 1e-6) / sCameraFar) * sLightGridDepthScale + sLightGridDepthBias);
    uint slice = uint(clamp(sliceValue, 0.0, float(sLightGridDepthSliceMax)));
    uint cell = (slice * sLightGridSlicePitch + row * sLightGridRowPitch + column * sLightGridCellPitch) / 4u;
    // The depth bins of the main view bound the words worth reading: the union of the groups'
    // ranges at the pixel's bin.
    uint firstWord = 0u;
    uint lastWord = 7u;
    if (sLightZBinGroupStride != 0u) {
        uint bin = min(uint(depth / sCameraFar * sLightInvZBinCellSize), sLightZBinGroupStride - 1u);
        uint smallest = 255u;
        uint largest = 0u;
        for (uint g = 0u; g < 8u; ++g) {
            uint entry = g * sLightZBinGroupStride + bin;
            uint pair = texelFetch(sLightZBinBuffer, int(entry >> 1)).r >> ((entry & 1u) * 16u);
            smallest = min(smallest, pair & 255u);
            largest = max(largest, (pair >> 8) & 255u);
        }
        // An empty bin (255, 0) reads no word.
        firstWord = smallest <= largest ? smallest >> 5 : 1u;
        lastWord = smallest <= largest ? largest >> 5 : 0u;
    }
    for (uint word = firstWord; word <= lastWord; ++word) {
        uint bits = texelFetch(sLightGridBuffer, int(cell + word)).r &
                    (texelFetch(sLightGroupMaskBuffer, int(2u * word)).r | texelFetch(sLightGroupMaskBuffer, int(2u * word + 1u)).r);
        while (bits != 0u) {
            int bit = findLSB(bits);
            bits &= bits - 1u;
            AddLocalLight(word * 32u + uint(bit), vWorldPosition, n, v, diffuse, specular);
        }
    }
#endif
#ifdef PARTICLE
    vec3 lit = mix(base.rgb, base.rgb * diffuse + specular, vLitFactor);
    oColor = vec4(ApplyFog(lit), base.a);
#else
    vec3 albedo = sMaterialBaseColor.rgb * sObjectDiffuseColor;
    oColor = vec4(ApplyFog(albedo * diffuse + specular), sMaterialBaseColor.a * sObjectAlpha);
#endif
}
