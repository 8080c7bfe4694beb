#version 450
layout(std140, binding = 5) uniform Colour {
    vec4 uColour;
    vec4 uPlace;
};
layout(binding = 9) uniform sampler2D Pattern;
layout(location = 0) in vec4 vTint;
out vec4 outColor;
// The texel of the 2 x 2 texture under the pixel, repeated over the target, plus the block's
// colour and the vertex tint.
void main() { outColor = texelFetch(Pattern, ivec2(gl_FragCoord.xy) & 1, 0) + uColour + vTint; }
