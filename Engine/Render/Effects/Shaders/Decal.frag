#version 450
// The decal effects of the flat-colour material (material key 0), one pixel stage per decal
// pass. Where the scene surface under the pixel (unprojected from the depth buffer) lies inside
// the decal's box, with a the decal's fade:
// - EMISSIVE: the material's colour with alpha a, which the pass adds to the scene colour;
// - GBUFFER: into decal buffer 0 the material's colour, into decal buffer 1 the decal's axis
//   (its box z, encoded as 0.5 + 0.5 n) with the material's normal opacity, both premultiplied
//   by a, which the pass lays over what earlier decals left (one + inverse source alpha);
// - GLOW: the colour's brightest channel as glow intensity (first channel) with alpha a, which
//   the pass blends over the glow intensity target.
// Elsewhere nothing. A surface whose normal (G-buffer 0: n / 2 + 1/2 in rgb) turns from the
// decal's axis by more than the normal threshold (its cosine in sDecalNormalThreshold) takes no
// decal; a double-sided decal measures the angle to the axis or its opposite, so back faces
// take it too. A texel of zero rgb holds no normal (the unlit model writes it, and no unit
// normal encodes to it): its surface always takes the decal. Window row 0 is the top of the
// target (upper-left origin) and depth runs 0 to 1.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
#pragma k4_constants BufferDecal
layout(std140, binding = 29) uniform K4_BufferMaterialMain {
    vec4 sMaterialEmissiveColor;
};
layout(binding = 18) uniform sampler2D sDepthBufferMap;
layout(binding = 23) uniform sampler2D sGBuffer0Map;
layout(location = 0) out vec4 oColor;
#ifdef GBUFFER
layout(location = 1) out vec4 oNormal;
#endif
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(sDepthBufferMap, 0));
    float depth = texelFetch(sDepthBufferMap, pixel, 0).r;
    vec4 world = sInvViewProjectionMatrix * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    world /= world.w;
    vec3 box = vec3(dot(sDecalWorldToObject0, world), dot(sDecalWorldToObject1, world),
                    dot(sDecalWorldToObject2, world));
    if (any(greaterThan(abs(box), vec3(1.0)))) {
        discard;
    }
    vec3 axis = normalize(sDecalWorldToObject2.xyz);
    vec4 surface = texelFetch(sGBuffer0Map, pixel, 0);
    if (any(greaterThan(surface.rgb, vec3(0.0)))) {
        float facing = dot(normalize(surface.rgb * 2.0 - 1.0), axis);
        if ((sDecalDoubleSided > 0.5 ? abs(facing) : facing) < sDecalNormalThreshold) {
            discard;
        }
    }
    vec3 colour = sMaterialEmissiveColor.rgb;
    float alpha = sObjectAlpha;
#if defined(GBUFFER)
    oColor = vec4(colour * alpha, alpha);
    float opacity = sDecalNormalOpacity * alpha;
    oNormal = vec4((axis * 0.5 + 0.5) * opacity, opacity);
#elif defined(GLOW)
    oColor = vec4(clamp(max(colour.r, max(colour.g, colour.b)), 0.0, 1.0), 0.0, 0.0, alpha);
#else
    oColor = vec4(colour, alpha);
#endif
}
