#version 450
// FX_BokehRaster's pixel stage (with BOKEH_ZTEST): a bokeh sprite's colour through the camera's
// bokeh pattern (its red channel over the sprite's square, the pattern's top row at the sprite's
// top), added onto the bokeh target; a fragment where the scene's linear depth lies nearer than
// the sprite's by more than a hundredth of it is left out, so in-focus objects in front hide the
// sprite (a depth of 0, where nothing was drawn, hides nothing).
#pragma k4_constants BufferPost
layout(binding = 7) uniform sampler2D sBokehPattern;
layout(binding = 19) uniform sampler2D sLinearDepthMap;
layout(location = 0) in vec3 vColor;
layout(location = 1) in vec2 vCorner;
layout(location = 2) in float vDepth;
layout(location = 0) out vec4 oColor;

void main() {
    float scene = texture(sLinearDepthMap, gl_FragCoord.xy / vec2(sBokehDomainSizeX, sBokehDomainSizeY)).r;
    if (scene > 0.0 && scene < vDepth * 0.99) {
        discard;
    }
    float shape = texture(sBokehPattern, vec2(0.5 + 0.5 * vCorner.x, 0.5 - 0.5 * vCorner.y)).r;
    oColor = vec4(vColor * shape, 1.0);
}
