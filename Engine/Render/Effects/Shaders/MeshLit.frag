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
    AddLight(keyColour, -normalize(sLightEnvKeyDirection), n, v, sLightEnvKeyWrap,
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
