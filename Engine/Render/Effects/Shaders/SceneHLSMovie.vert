#version 450
// The movie's vertex stage: the unit screen quad placed by the object's world matrix (the movie's
// scale about the viewport's centre) and the camera's projection of the viewport; the texture
// coordinates pass through, the top of the picture at the top of the quad.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 vTexCoord;
void main() {
    vec4 position = vec4(in_POSITION0, 1.0);
    vec3 world = vec3(dot(sWorldMatrix(0), position), dot(sWorldMatrix(1), position), dot(sWorldMatrix(2), position));
    gl_Position = sViewProjectionMatrix * vec4(world, 1.0);
    vTexCoord = in_TEXCOORD0;
}
