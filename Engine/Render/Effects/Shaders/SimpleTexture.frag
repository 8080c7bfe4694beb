#version 450
// The simple utility effects' pixel stage: the simple block's colour times the vertex colour times
// the diffuse texture.
#pragma k4_constants BufferSimple
layout(binding = 0) uniform sampler2D sDiffuseMap;
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vTexCoord;
layout(location = 2) in vec3 vWorld;
layout(location = 0) out vec4 oColor;
void main() {
    vec4 color = sSimpleColor * vColor * texture(sDiffuseMap, vTexCoord);
    oColor = color;
}
