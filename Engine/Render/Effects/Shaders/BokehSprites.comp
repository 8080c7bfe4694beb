#version 450
// CS_BokehSprites: one thread a pixel of the bokeh target (sBokehDomainSizeX x Y) picks the
// bright, out-of-focus pixels that become bokeh sprites. A pixel is picked when its HDR colour
// (the second post input) has a luminance above sBokehBrightnessThreshold and above the mean of
// its four neighbours two pixels away by more than sBokehBrightnessDeltaThreshold, and its blur
// (the larger of the near and far amounts the prepared half-size picture, the first post input,
// notes in alpha as 0.5 + 0.5 (far - near)) is above sBokehBlurThreshold. Its sprite is a square
// about the pixel of half-width mix(sBokehMinSize, sBokehMaxSize, blur) of the screen's width,
// carrying the pixel's colour spread over the sprite's pixels and its linear depth.
//
// Sprites go to the vertex buffer sBufferVertexOut, counted in vertices in the indirect
// arguments' first word; a sprite that would pass sMaxBokehVertices is dropped, so the count
// never exceeds the buffer.
//
// Without BOKEH_GS a sprite takes six vertices (two triangles) of two four-float attributes:
// (clip x, clip y, red, green), (corner u, corner v, blue, linear depth). The corners lie at
// +-1 of the square, grown on each axis by the largest chromatic aberration offset of that axis
// (in half-widths) so that the shifted channels stay inside the triangles.
//
// With BOKEH_GS a sprite is one point of one four-float attribute the geometry stage expands:
// (pixel, red, green, blue), the pixel's own colour. The pixel's index y x width + x, below 2^29,
// is the low bits of the first float's bit pattern with bit 30 set (kPointTag): an ordinary
// finite float between 2 and 2^65, which the vertex fetch passes on unchanged. A pixel whose
// index does not fit (a target past 2^29 pixels, beyond any texture size) gives no sprite.
#pragma k4_constants BufferPost
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 78) uniform sampler2D sPostInput0;
layout(binding = 79) uniform sampler2D sPostInput1;
layout(binding = 19) uniform sampler2D sLinearDepthMap;
layout(std430, binding = 6) coherent buffer K4_IndirectArgs {
    uint sIndirectArgs[];
};
layout(std430, binding = 3) writeonly buffer K4_VertexOut {
    vec4 sVertexOut[];
};

#ifdef BOKEH_GS
const uint kSpriteVertices = 1u;
const uint kPointTag = 0x40000000u;
const uint kPointIndexLimit = 0x20000000u;
#else
const uint kSpriteVertices = 6u;
// Two triangles wound clockwise on screen (clip y up), front faces whatever the culling.
const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0),
                                 vec2(1.0, 1.0), vec2(1.0, -1.0));
#endif

float Luminance(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

void main() {
    ivec2 size = ivec2(sBokehDomainSizeX, sBokehDomainSizeY);
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (pixel.x >= size.x || pixel.y >= size.y) {
        return;
    }
    vec2 texel = 1.0 / vec2(size);
    vec2 uv = (vec2(pixel) + 0.5) * texel;
    vec3 colour = texture(sPostInput1, uv).rgb;
    float luminance = Luminance(colour);
    float around = 0.25 * (Luminance(texture(sPostInput1, uv + vec2(2.0, 0.0) * texel).rgb) +
                           Luminance(texture(sPostInput1, uv - vec2(2.0, 0.0) * texel).rgb) +
                           Luminance(texture(sPostInput1, uv + vec2(0.0, 2.0) * texel).rgb) +
                           Luminance(texture(sPostInput1, uv - vec2(0.0, 2.0) * texel).rgb));
    float blur = abs(2.0 * texture(sPostInput0, uv).a - 1.0);
    if (luminance <= sBokehBrightnessThreshold || luminance - around <= sBokehBrightnessDeltaThreshold ||
        blur <= sBokehBlurThreshold) {
        return;
    }
#ifdef BOKEH_GS
    // Sides fit 16 bits: the product fits 32.
    uint index = uint(pixel.y) * uint(size.x) + uint(pixel.x);
    if (index >= kPointIndexLimit) {
        return;
    }
#endif
    // A place in the vertex buffer, unless the sprites already fill it.
    uint capacity = uint(max(sMaxBokehVertices, 0));
    uint start = atomicAdd(sIndirectArgs[0], 0u);
    for (;;) {
        if (start + kSpriteVertices > capacity) {
            return;
        }
        uint seen = atomicCompSwap(sIndirectArgs[0], start, start + kSpriteVertices);
        if (seen == start) {
            break;
        }
        start = seen;
    }
#ifdef BOKEH_GS
    sVertexOut[start] = vec4(uintBitsToFloat(kPointTag | index), colour);
#else
    float halfWidth = mix(sBokehMinSize, sBokehMaxSize, blur);
    vec2 halfSize = vec2(halfWidth, halfWidth * float(size.x) / float(size.y)) * 2.0;
    float area = max(halfSize.x * halfSize.y * float(size.x * size.y), 1.0);
    vec3 spread = colour / area;
    vec2 reach = 1.0 + vec2(max(max(abs(sBokehAberrationOffsetsX.x), abs(sBokehAberrationOffsetsX.y)),
                                abs(sBokehAberrationOffsetsX.z)),
                            max(max(abs(sBokehAberrationOffsetsY.x), abs(sBokehAberrationOffsetsY.y)),
                                abs(sBokehAberrationOffsetsY.z)));
    // Clip space has y up the screen, texture rows run down it.
    vec2 centre = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    float depth = texture(sLinearDepthMap, uv).r;
    for (uint v = 0u; v < kSpriteVertices; ++v) {
        vec2 corner = kCorners[v] * reach;
        sVertexOut[(start + v) * 2u] = vec4(centre + corner * halfSize, spread.r, spread.g);
        sVertexOut[(start + v) * 2u + 1u] = vec4(corner, spread.b, depth);
    }
#endif
}
