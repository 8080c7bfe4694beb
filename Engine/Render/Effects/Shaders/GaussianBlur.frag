#version 450
// FX_GaussianBlur's pixel stage: the first post input blurred by the 3 x 3 binomial kernel
// (weights 1 2 1 by 1 2 1, over 16) at the input's own texel spacing; the target may be smaller
// than the input, which the texture coordinates absorb.
layout(binding = 78) uniform sampler2D sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    vec2 texel = 1.0 / vec2(textureSize(sPostInput0, 0));
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            float weight = float((2 - abs(x)) * (2 - abs(y)));
            sum += weight * texture(sPostInput0, vTexCoord + vec2(x, y) * texel);
        }
    }
    oColor = sum / 16.0;
}
