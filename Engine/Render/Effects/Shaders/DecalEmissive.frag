#version 450
// The decal emissive effect of a flat-colour material: where the scene surface under the pixel
// (unprojected from the depth buffer) lies inside the decal's box, the material's emissive
// colour with the decal's fade as alpha, which the pass adds to the scene colour; elsewhere
// nothing. Window row 0 is the top of the target (upper-left origin) and depth runs 0 to 1.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
#pragma k4_constants BufferDecal
layout(std140, binding = 29) uniform K4_BufferMaterialMain {
    vec4 sMaterialEmissiveColor;
};
layout(binding = 18) uniform sampler2D sDepthBufferMap;
layout(location = 0) out vec4 oColor;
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
    oColor = vec4(sMaterialEmissiveColor.rgb, sObjectAlpha);
}
