#version 450
// The final resolve's pixel stage: the finished frame (the first post input) carried into the
// device back buffer unchanged; the back buffer's own encoding is applied by its view.
layout(binding = 78) uniform sampler2D sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    oColor = vec4(texture(sPostInput0, vTexCoord).rgb, 1.0);
}
