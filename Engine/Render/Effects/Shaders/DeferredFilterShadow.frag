#version 450
// FX_DeferredFilter_Shadow and FX_DeferredFilter_LightShadow (LIGHT): the quarter-size deferred
// shadows (and, with LIGHT, the quarter-size deferred light targets, diffuse and specular)
// brought up to the screen's size, each screen pixel taking the bilinear blend of the quarter
// pixels around it. The outputs follow the pass's targets: the two light targets first.
layout(binding = 27) uniform sampler2D sDeferredShadows;
#ifdef LIGHT
layout(binding = 30) uniform sampler2D sDeferredLight0;
layout(binding = 31) uniform sampler2D sDeferredLight1;
#endif
layout(location = 0) in vec2 vTexCoord;
#ifdef LIGHT
layout(location = 0) out vec4 oDeferredLight0;
layout(location = 1) out vec4 oDeferredLight1;
layout(location = 2) out vec4 oDeferredShadows;
#else
layout(location = 0) out vec4 oDeferredShadows;
#endif
void main() {
#ifdef LIGHT
    oDeferredLight0 = texture(sDeferredLight0, vTexCoord);
    oDeferredLight1 = texture(sDeferredLight1, vTexCoord);
#endif
    oDeferredShadows = texture(sDeferredShadows, vTexCoord);
}
