#version 450
// SceneHLSMovieRGB's pixel stage: the movie's current picture, opaque. The picture's texture is
// read through an sRGB view, so the colour written is linear light.
layout(binding = 13) uniform sampler2D sHLSMovieRGB;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    oColor = vec4(texture(sHLSMovieRGB, vTexCoord).rgb, 1.0);
}
