#version 450
// The unlit mesh light model without a texture: the material's base colour times the object's
// colour, its alpha times the object's constant alpha.
#pragma k4_constants BufferObject
layout(std140, binding = 29) uniform K4_BufferMaterialMain {
    vec4 sMaterialBaseColor;
};
in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    oColor = vec4(sMaterialBaseColor.rgb * sObjectDiffuseColor, sMaterialBaseColor.a * sObjectAlpha);
}
