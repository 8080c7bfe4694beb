#version 450
// FX_Null and the stencil marks of the deferred shadows: no colour at all. The passes that draw
// it only set the depth buffer's stencil, as their render state says.
void main() {
}
