#version 450
// FX_BokehRaster's geometry stage (BOKEH_GS): expands a bokeh sprite's point into the sprite's
// square, the same square the sprite compute writes as two triangles without the geometry stage.
// The point carries the pixel (its index y x width + x in the low 29 bits of the first float's bit
// pattern) and the pixel's colour; the pixel's blur (the half-size depth-of-field picture's alpha
// as 0.5 + 0.5 (far - near)) gives the half-width mix(sBokehMinSize, sBokehMaxSize, blur) of the
// screen's width, the colour is spread over the sprite's pixels, and the depth is the pixel's
// linear depth. The corners lie at +-1 of the square, grown on each axis by the largest chromatic
// aberration offset of that axis (in half-widths).
#pragma k4_constants BufferPost
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
layout(binding = 35) uniform sampler2D sNewDepthOfFieldHalf;
layout(binding = 19) uniform sampler2D sLinearDepthMap;
layout(location = 0) in vec4 vPoint[];
layout(location = 0) out vec3 vColor;
layout(location = 1) out vec2 vCorner;
layout(location = 2) out float vDepth;

const uint kPointIndexMask = 0x1FFFFFFFu;
// A strip over the square: bottom left, top left, bottom right, top right (clip y up), both
// triangles wound clockwise on screen as the compute's are, front faces whatever the culling.
const vec2 kCorners[4] = vec2[4](vec2(-1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));

void main() {
    ivec2 size = ivec2(sBokehDomainSizeX, sBokehDomainSizeY);
    if (size.x <= 0 || size.y <= 0) {
        return;
    }
    uint index = floatBitsToUint(vPoint[0].x) & kPointIndexMask;
    vec2 pixel = vec2(float(index % uint(size.x)), float(index / uint(size.x)));
    vec2 uv = (pixel + 0.5) / vec2(size);
    float blur = abs(2.0 * textureLod(sNewDepthOfFieldHalf, uv, 0.0).a - 1.0);
    float halfWidth = mix(sBokehMinSize, sBokehMaxSize, blur);
    vec2 halfSize = vec2(halfWidth, halfWidth * float(size.x) / float(size.y)) * 2.0;
    float area = max(halfSize.x * halfSize.y * float(size.x * size.y), 1.0);
    vec3 spread = vPoint[0].yzw / area;
    vec2 reach = 1.0 + vec2(max(max(abs(sBokehAberrationOffsetsX.x), abs(sBokehAberrationOffsetsX.y)),
                                abs(sBokehAberrationOffsetsX.z)),
                            max(max(abs(sBokehAberrationOffsetsY.x), abs(sBokehAberrationOffsetsY.y)),
                                abs(sBokehAberrationOffsetsY.z)));
    // Clip space has y up the screen, texture rows run down it.
    vec2 centre = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    float depth = textureLod(sLinearDepthMap, uv, 0.0).r;
    for (int v = 0; v < 4; ++v) {
        vec2 corner = kCorners[v] * reach;
        gl_Position = vec4(centre + corner * halfSize, 0.0, 1.0);
        vColor = spread;
        vCorner = corner;
        vDepth = depth;
        EmitVertex();
    }
    EndPrimitive();
}
