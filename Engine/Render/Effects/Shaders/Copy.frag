#version 450
// The copy's pixel stage: the first post input at the pixel's texture coordinate.
layout(binding = 78) uniform sampler2D sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    oColor = texture(sPostInput0, vTexCoord);
}
