#version 450
// A triangle over the whole target, wound clockwise on screen, scaled by uPlace.x (1 when the
// block is bound in this stage).
layout(std140, binding = 5) uniform Colour {
    vec4 uColour;
    vec4 uPlace;
};
void main() {
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));
    gl_Position = vec4(corners[gl_VertexID] * uPlace.x, 0.5, 1.0);
}
