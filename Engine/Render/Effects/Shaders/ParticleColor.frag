#version 450
// The unlit particle pixel stage of the flat-colour particle material: the material's base
// colour times the vertex colour.
layout(std140, binding = 29) uniform K4_BufferMaterialMain {
    vec4 sMaterialBaseColor;
};
layout(location = 0) in vec4 vColor;
layout(location = 0) out vec4 oColor;
void main() {
    oColor = sMaterialBaseColor * vColor;
}
