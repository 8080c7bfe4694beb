#version 450
// The apply passes of the deferred shadows: the shadow term of one light at every pixel the
// light's mark left in the stencil, blended into the deferred shadow target by minimum (the
// pass's write mask picks the light's channel).
//
// A pixel's view-space position comes from the linear depth (its view distance d along the
// camera's axis) at the pixel's place on the screen (window row 0 at the top): x = (u - 1/2)
// d tanV a, y = (1/2 - v) d tanV, z = -d, with tanV the camera's full height at distance 1 and a
// its aspect ratio (its projection's width; sTanCameraHFOV is of the horizontal angle taken as
// the vertical one times the aspect ratio, which is not the screen's width). The shadow matrices take view space to shadow-map space (u and v from 0 to 1 across the
// map, the depth with the light's bias taken off); a point whose depth there is at most the
// map's at its texel is lit. A point outside the map (or behind the light) is lit.
// - DIRECTIONAL: the key light's map (shadow matrix 0); FADE lets the shadow go over the
//   distance range of the constants (0 at its start, none at its end); BLEND mixes the dynamic
//   map (matrix 0) into the static one (the second map, matrix 1) over that range.
// - SPOT: the light's map (matrix 0). POINT: the tetrahedral map of four faces, each laying its
//   [0, 1] square into its half of the map: face 0 the lower half in v, 1 the upper, 2 the
//   right half in u, 3 the left. The frustums of the faces overlap, and each face was drawn
//   clipped to the part it owns, so a point is read through the face that owns its direction
//   from the light (sShadowPosition, in view space): the face whose three clip planes it lies
//   most inside of, as the lit meshes choose it. A point the owner's matrix does not take
//   inside [0, 1] in front of the light is lit.
// - ATLAS: the map is a layer (sShadowArrayIndex) of the shadow atlas.
// The term is 1 - s (1 - lit), s the shadow strength clamped to 0..1; MODULATED writes it into
// red, green and blue with alpha 1.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferShadow
layout(binding = 19) uniform sampler2D sLinearDepthMap;
#ifdef ATLAS
layout(binding = 44) uniform sampler2DArray sEVSMShadow0;
#else
layout(binding = 44) uniform sampler2D sEVSMShadow0;
#endif
#ifdef BLEND
layout(binding = 45) uniform sampler2D sEVSMShadow1;
#endif
layout(location = 0) out vec4 oShadow;

mat4 ShadowMatrix(int face) {
    if (face == 1) {
        return mat4(sShadowMatrix1(0), sShadowMatrix1(1), sShadowMatrix1(2), sShadowMatrix1(3));
    }
    if (face == 2) {
        return mat4(sShadowMatrix2(0), sShadowMatrix2(1), sShadowMatrix2(2), sShadowMatrix2(3));
    }
    if (face == 3) {
        return mat4(sShadowMatrix3(0), sShadowMatrix3(1), sShadowMatrix3(2), sShadowMatrix3(3));
    }
    return mat4(sShadowMatrix0(0), sShadowMatrix0(1), sShadowMatrix0(2), sShadowMatrix0(3));
}

// The map's coordinates of a view-space point through matrix face; false outside the map.
bool MapCoordinates(int face, vec3 view, out vec3 coordinates) {
    vec4 projected = ShadowMatrix(face) * vec4(view, 1.0);
    if (!(projected.w > 0.0)) {
        return false;
    }
    coordinates = projected.xyz / projected.w;
    return all(greaterThanEqual(coordinates.xy, vec2(0.0))) && all(lessThan(coordinates.xy, vec2(1.0)));
}

#if defined(POINT)
// The inward normals (world space) of each tetrahedral face's three clip planes through the
// light, in face order.
const vec3 kTetraFaceClipNormals[12] = vec3[12](
    vec3(0.0, -0.0347728, 0.9993952), vec3(-0.47510946, -0.70667917, 0.5242857),
    vec3(0.47510946, -0.70667917, 0.5242857), vec3(0.0, -0.0347728, -0.9993952),
    vec3(0.47510946, -0.70667917, -0.5242857), vec3(-0.47510946, -0.70667917, -0.5242857),
    vec3(-0.5242857, 0.70667917, -0.47510946), vec3(-0.5242857, 0.70667917, 0.47510946),
    vec3(-0.9993952, 0.0347728, 0.0), vec3(0.5242857, 0.70667917, -0.47510946),
    vec3(0.9993952, 0.0347728, 0.0), vec3(0.5242857, 0.70667917, 0.47510946));

// The face that owns the view-space point's direction from the light: the largest of each
// face's least clip-plane distance (the first face on a tie).
int OwningFace(vec3 view) {
    vec3 toPoint = mat3(sInvViewMatrix) * (view - sShadowPosition);
    int face = 0;
    float deepest = -2.0;
    for (int i = 0; i < 4; ++i) {
        float least = min(dot(kTetraFaceClipNormals[3 * i], toPoint),
                          min(dot(kTetraFaceClipNormals[3 * i + 1], toPoint), dot(kTetraFaceClipNormals[3 * i + 2], toPoint)));
        if (least > deepest) {
            deepest = least;
            face = i;
        }
    }
    return face;
}
#endif

#ifdef ATLAS
float Lit(vec3 coordinates) {
    ivec2 size = textureSize(sEVSMShadow0, 0).xy;
    ivec2 texel = clamp(ivec2(coordinates.xy * vec2(size)), ivec2(0), size - 1);
    return coordinates.z <= texelFetch(sEVSMShadow0, ivec3(texel, int(sShadowArrayIndex)), 0).r ? 1.0 : 0.0;
}
#else
float Lit(vec3 coordinates) {
    ivec2 size = textureSize(sEVSMShadow0, 0);
    ivec2 texel = clamp(ivec2(coordinates.xy * vec2(size)), ivec2(0), size - 1);
    return coordinates.z <= texelFetch(sEVSMShadow0, texel, 0).r ? 1.0 : 0.0;
}
#endif

#ifdef BLEND
float LitStatic(vec3 coordinates) {
    ivec2 size = textureSize(sEVSMShadow1, 0);
    ivec2 texel = clamp(ivec2(coordinates.xy * vec2(size)), ivec2(0), size - 1);
    return coordinates.z <= texelFetch(sEVSMShadow1, texel, 0).r ? 1.0 : 0.0;
}
#endif

void main() {
    vec2 uv = gl_FragCoord.xy * sInvBackbufferSize;
    ivec2 depthSize = textureSize(sLinearDepthMap, 0);
    float d = texelFetch(sLinearDepthMap, clamp(ivec2(uv * vec2(depthSize)), ivec2(0), depthSize - 1), 0).r;
    vec3 view = vec3((uv.x - 0.5) * sTanCameraVFOV * sCameraAspectRatio * d, (0.5 - uv.y) * sTanCameraVFOV * d, -d);
    float lit = 1.0;
    vec3 coordinates;
#if defined(POINT)
    int face = OwningFace(view);
    if (MapCoordinates(face, view, coordinates)) {
        if (face < 2) {
            coordinates.y = coordinates.y * 0.5 + (face == 0 ? 0.5 : 0.0);
        } else {
            coordinates.x = coordinates.x * 0.5 + (face == 2 ? 0.5 : 0.0);
        }
        lit = Lit(coordinates);
    }
#else
    if (MapCoordinates(0, view, coordinates)) {
        lit = Lit(coordinates);
    }
#endif
#if defined(FADE) || defined(BLEND)
    // The place of the pixel's distance in the constants' range, 0 at its start and 1 at its end.
    float t = clamp(d / sCameraFar * sShadowDistanceScale + sShadowDistanceBias, 0.0, 1.0);
#endif
#ifdef BLEND
    float litStatic = 1.0;
    if (MapCoordinates(1, view, coordinates)) {
        litStatic = LitStatic(coordinates);
    }
    lit = mix(lit, litStatic, t);
#endif
#ifdef FADE
    lit = mix(lit, 1.0, t);
#endif
    float term = 1.0 - clamp(sShadowLightIntensity, 0.0, 1.0) * (1.0 - lit);
#ifdef MODULATED
    oShadow = vec4(vec3(term), 1.0);
#else
    oShadow = vec4(term);
#endif
}
