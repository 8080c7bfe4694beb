#version 450
// The corner the vertex buffer gives, scaled by uPlace.x (1 when the block is bound in this
// stage), and the tint of the constant colour attribute.
layout(std140, binding = 5) uniform Colour {
    vec4 uColour;
    vec4 uPlace;
};
in vec2 in_POSITION0;
in vec4 in_COLOR0;
layout(location = 0) out vec4 vTint;
void main() {
    vTint = in_COLOR0;
    gl_Position = vec4(in_POSITION0 * uPlace.x, 0.5, 1.0);
}
