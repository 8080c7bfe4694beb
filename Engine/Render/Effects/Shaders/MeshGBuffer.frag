#version 450
// The mesh G-buffer pass of the unlit light model: it lays down the mesh's depth, which the
// main pass then tests for equality and the decals unproject; the unlit model has no surface
// data for lighting, so G-buffer 0 and the velocity are written as zero.
layout(location = 0) out vec4 oGBuffer0;
layout(location = 1) out vec4 oVelocity;
void main() {
    oGBuffer0 = vec4(0.0);
    oVelocity = vec4(0.0);
}
