#version 450
// The unlit mesh light model with the material's first texture: base colour times texture
// times the object's colour, alpha times the object's constant alpha.
#pragma k4_constants BufferObject
layout(std140, binding = 29) uniform K4_BufferMaterialMain {
    vec4 sMaterialBaseColor;
};
layout(binding = 56) uniform sampler2D sMaterialInput0;
in vec2 vTexCoord;
layout(location = 0) out vec4 oColor;
void main() {
    vec4 base = sMaterialBaseColor * texture(sMaterialInput0, vTexCoord);
    oColor = vec4(base.rgb * sObjectDiffuseColor, base.a * sObjectAlpha);
}
