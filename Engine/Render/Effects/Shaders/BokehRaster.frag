#version 450
// FX_BokehRaster's pixel stage (with BOKEH_ZTEST): a bokeh sprite's colour through the camera's
// bokeh pattern (its red channel over the sprite's square, the pattern's top row at the sprite's
// top) and the falloff, added onto the bokeh target; a fragment where the scene's linear depth
// lies nearer than the sprite's by more than a hundredth of it is left out, so in-focus objects
// in front hide the sprite (a depth of 0, where nothing was drawn, hides nothing).
//
// The falloff dims the sprite from its centre outwards: at the corner c (the sprite's square
// spans -1 to 1 on each axis) the weight is max(1 - sBokehFalloff x |c|, 0), so a falloff of 0
// leaves the sprite flat and one of 1 fades it out at the circle touching the square's sides.
// Nothing is drawn outside the square.
//
// With BOKEH_ABERRATION each channel is its own sprite moved by that channel's chromatic
// aberration offset: red by (sBokehAberrationOffsetsX.x, sBokehAberrationOffsetsY.x), green and
// blue by the .y and .z members, in half-widths of the sprite, x to the right and y up the screen.
// The sprite's square is grown to hold them.
#pragma k4_constants BufferPost
layout(binding = 7) uniform sampler2D sBokehPattern;
layout(binding = 19) uniform sampler2D sLinearDepthMap;
layout(location = 0) in vec3 vColor;
layout(location = 1) in vec2 vCorner;
layout(location = 2) in float vDepth;
layout(location = 0) out vec4 oColor;

// The pattern and the falloff at a corner of the sprite's square.
float Shape(vec2 corner) {
    if (abs(corner.x) > 1.0 || abs(corner.y) > 1.0) {
        return 0.0;
    }
    float pattern = texture(sBokehPattern, vec2(0.5 + 0.5 * corner.x, 0.5 - 0.5 * corner.y)).r;
    return pattern * max(1.0 - sBokehFalloff * length(corner), 0.0);
}

void main() {
    float scene = texture(sLinearDepthMap, gl_FragCoord.xy / vec2(sBokehDomainSizeX, sBokehDomainSizeY)).r;
    if (scene > 0.0 && scene < vDepth * 0.99) {
        discard;
    }
#ifdef BOKEH_ABERRATION
    vec3 shape = vec3(Shape(vCorner - vec2(sBokehAberrationOffsetsX.x, sBokehAberrationOffsetsY.x)),
                      Shape(vCorner - vec2(sBokehAberrationOffsetsX.y, sBokehAberrationOffsetsY.y)),
                      Shape(vCorner - vec2(sBokehAberrationOffsetsX.z, sBokehAberrationOffsetsY.z)));
    oColor = vec4(vColor * shape, 1.0);
#else
    oColor = vec4(vColor * Shape(vCorner), 1.0);
#endif
}
