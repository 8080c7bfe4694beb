#version 450
// The particle vertex stage. Every vertex carries its particle's position (bucket space), its
// 2 x 2 turn-and-size matrix, its life and sprite frames, its packed colour and its corner
// (-1 or 1 on each axis; a strip side is (0, -1) or (0, 1)). A sprite is spread in view space:
// the corner through the matrix, along the particle's axis on screen where it has one (AXIS),
// or in bucket space turned by its orientation (ROTATION_3D). Quads whose corners the vertex
// job placed already (the particle constants' last word is not 0) are not spread. The sheet
// cell of each frame is sampled with the corner's place in it; along a strip (STRIP) the strip
// coordinate takes the first texture axis.
//
// Lit particles (LIT) also hand the pixel stage the corner's world position, the direction from
// the particle to the camera (a sprite faces the camera, so that is its normal), the clip
// position (to find its light-grid cell) and the emitter's lit vertex factor.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
#pragma k4_constants BufferParticle
in vec4 in_POSITION0;
in vec4 in_TANGENT0;
in vec4 in_COLOR1;
in vec4 in_COLOR0;
#ifdef AXIS
in vec4 in_NORMAL0;
#endif
#ifdef ROTATION_3D
in vec4 in_NORMAL1;
#endif
#ifdef STRIP
in float in_TEXCOORD1;
#endif
#ifdef LIT
in float in_TEXCOORD2;
#endif
in vec2 in_TEXCOORD0;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vTexCoordA;
layout(location = 2) out vec2 vTexCoordB;
layout(location = 3) out float vFrameBlend;
#ifdef LIT
layout(location = 4) out vec3 vWorldPosition;
layout(location = 5) out vec3 vWorldNormal;
layout(location = 6) out vec4 vClipPosition;
layout(location = 7) out float vLitFactor;
#endif

vec3 ToWorld(vec3 p) {
    vec4 q = vec4(p, 1.0);
    return vec3(dot(sWorldMatrix(0), q), dot(sWorldMatrix(1), q), dot(sWorldMatrix(2), q));
}

vec3 DirectionToWorld(vec3 d) {
    return vec3(dot(sWorldMatrix(0).xyz, d), dot(sWorldMatrix(1).xyz, d), dot(sWorldMatrix(2).xyz, d));
}

vec3 Rotate(vec4 q, vec3 v) {
    vec3 t = 2.0 * cross(q.xyz, v);
    return v + q.w * t + cross(q.xyz, t);
}

// Where place (0 to 1 across the cell, from its top left) lies on the sheet in frame's cell
// (cells count row by row).
vec2 CellCoord(float frame, vec2 place) {
    vec2 sheet = max(sTextureSheetParams, vec2(1.0));
    float index = floor(frame);
    vec2 cell = vec2(mod(index, sheet.x), floor(index / sheet.x));
    return (cell + place) / sheet;
}

void main() {
    vec2 corner = in_TEXCOORD0;
    vec4 m = in_TANGENT0;
    vec2 spread = vec2(m.x * corner.x + m.y * corner.y, m.z * corner.x + m.w * corner.y);
    bool placed = BufferParticle_words[1].w != 0u;
    vec3 position = in_POSITION0.xyz;
#ifdef ROTATION_3D
    if (!placed) {
        position += Rotate(in_NORMAL1, vec3(spread, 0.0));
    }
#endif
    vec4 view = sViewMatrix * vec4(ToWorld(position), 1.0);
#ifndef ROTATION_3D
    if (!placed) {
#ifdef AXIS
        vec2 axis = (sViewMatrix * vec4(DirectionToWorld(in_NORMAL0.xyz), 0.0)).xy;
        float length2 = dot(axis, axis);
        vec2 along = length2 > 1e-12 ? axis * inversesqrt(length2) : vec2(1.0, 0.0);
        view.xy += along * spread.x + vec2(-along.y, along.x) * spread.y;
#else
        view.xy += spread;
#endif
    }
#endif
    gl_Position = sProjectionMatrix * view;
#ifdef LIT
    vWorldPosition = (inverse(sViewMatrix) * view).xyz;
    vWorldNormal = sCameraPosition - ToWorld(in_POSITION0.xyz);
    vClipPosition = gl_Position;
    vLitFactor = in_TEXCOORD2;
#endif
    vColor = in_COLOR0;
    vec2 place = vec2(0.5 + 0.5 * corner.x, 0.5 - 0.5 * corner.y);
#ifdef STRIP
    place.x = in_TEXCOORD1;
#endif
    vTexCoordA = CellCoord(in_COLOR1.z, place);
    vTexCoordB = CellCoord(in_COLOR1.w, place);
    vFrameBlend = fract(in_COLOR1.z);
}
