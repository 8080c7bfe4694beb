#version 450
// SceneGlow's pixel stage for the flat-colour material (material key 0): the material's glow
// intensity (the float after its base colour in the main material buffer) into the first channel
// of the glow intensity target, by which the glow chain weighs the scene colour there.
layout(std140, binding = 29) uniform K4_BufferMaterialMain {
    vec4 sMaterialBaseColor;
    float sMaterialGlowIntensity;
};
layout(location = 0) out vec4 oColor;
void main() {
    oColor = vec4(sMaterialGlowIntensity, 0.0, 0.0, 1.0);
}
