#version 450
// FX_DeferredFilter_Light: the quarter-size deferred light targets (diffuse, specular) brought
// up to the screen's size, each screen pixel taking the bilinear blend of the quarter pixels
// around it.
layout(binding = 30) uniform sampler2D sDeferredLight0;
layout(binding = 31) uniform sampler2D sDeferredLight1;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 oDeferredLight0;
layout(location = 1) out vec4 oDeferredLight1;
void main() {
    oDeferredLight0 = texture(sDeferredLight0, vTexCoord);
    oDeferredLight1 = texture(sDeferredLight1, vTexCoord);
}
