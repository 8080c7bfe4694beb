#version 450
layout(binding = 3) uniform sampler2D DiffuseTexture;
in vec2 vTexCoord;
out vec4 outColor;
void main() { outColor = texture(DiffuseTexture, vTexCoord); }
