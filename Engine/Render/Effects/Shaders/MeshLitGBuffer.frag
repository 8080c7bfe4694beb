#version 450
// The lit mesh's G-buffer pass at the deferred quality: the surface's depth, and its world
// normal in G-buffer 0 (n / 2 + 1/2, alpha 1) for the deferred lighting to shade; no velocity.
in vec3 vWorldPosition;
in vec3 vWorldNormal;
in vec4 vClipPosition;
in vec2 vTexCoord;
layout(location = 0) out vec4 oGBuffer0;
layout(location = 1) out vec4 oVelocity;
void main() {
    oGBuffer0 = vec4(normalize(vWorldNormal) * 0.5 + 0.5, 1.0);
    oVelocity = vec4(0.0);
}
