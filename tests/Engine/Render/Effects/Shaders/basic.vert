#version 450
#pragma k4_constants BufferCamera
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 vTexCoord;
void main() {
    vTexCoord = in_TEXCOORD0;
    gl_Position = vec4(in_POSITION0, 1.0);
}
