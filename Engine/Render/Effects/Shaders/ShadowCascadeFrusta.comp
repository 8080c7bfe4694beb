#version 450
// CS_ShadowCascades: the boxes of a key light's cascades, one invocation per cascade (at most
// four, one group), as the processor fits them (CascadeShadowMath, ClipBoundsDepthRange):
// cascade i covers the view depths from split boundary i to boundary i + 1 (times 1.005 but for
// the last cascade) of the distance buffer; the slice's eight corners (the view camera's vertical
// half-angle tangent and aspect, camera space looking down -z) go through the shadow constants'
// camera-to-light matrix (sShadowMatrix0 rows), the casters' box (sShadowSceneMin to
// sShadowSceneMax) through the light view matrix; the slice's light-space rectangle and its depth
// extent bound the box's depth range over the rectangle, found by clipping the box's twelve
// triangles against the rectangle's sides. Each cascade writes its record of 15 rows to the
// cascade buffer (the layout of CascadeShadowMath.h: world to clip, world to shadow map with no
// depth bias, six world planes, clipped depth range and split depths); a cascade over which no
// caster lies writes zero matrices and planes no sphere is inside. Then the last row after the
// cascades: the cascade count and the bits of the cascades fitted, as integers.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferShadow
layout(local_size_x = 4, local_size_y = 1, local_size_z = 1) in;
layout(std430, binding = 18) readonly buffer K4_CascadeDistances {
    float sCascadeDistances[];
};
layout(std430, binding = 13) writeonly buffer K4_ShadowCascades {
    vec4 sShadowCascades[];
};

const uint kMaxCascades = 4u;
const uint kRows = 15u;
const int kMaxTriangles = 16;
const float kFloatMax = 3.4028235e38;

// The box triangles (corner k takes x from the maximum with bit 2, y with bit 1, z with bit 0).
const ivec3 kTriangles[12] = ivec3[12](ivec3(0, 1, 2), ivec3(1, 2, 3), ivec3(4, 5, 6), ivec3(5, 6, 7),
                                       ivec3(0, 2, 4), ivec3(2, 4, 6), ivec3(1, 3, 5), ivec3(3, 5, 7),
                                       ivec3(0, 1, 4), ivec3(1, 4, 5), ivec3(2, 3, 6), ivec3(3, 6, 7));

shared uint sFitted;

vec3 Transform(mat4 m, vec3 p) {
    precise vec4 q = m * vec4(p, 1.0);
    return q.xyz;
}

// The working lists of ClipBoundsDepthRange: triangles in, triangles out.
vec3 gIn[kMaxTriangles][3];
vec3 gOut[kMaxTriangles][3];

float Coordinate(vec3 p, int axis) {
    return axis == 0 ? p.x : p.y;
}

bool Inside(vec3 p, int axis, float bound, bool above) {
    float c = Coordinate(p, axis);
    return above ? c > bound : c < bound;
}

vec3 Cross(vec3 a, vec3 b, int axis, float bound) {
    precise float t = (bound - Coordinate(a, axis)) / (Coordinate(b, axis) - Coordinate(a, axis));
    precise vec3 p = a + (b - a) * t;
    return p;
}

// Clips the count triangles of gIn against one side into gOut; the count written.
int ClipAgainst(int count, int axis, float bound, bool above) {
    int written = 0;
    for (int i = 0; i < count; ++i) {
        bool inside[3] = bool[3](Inside(gIn[i][0], axis, bound, above), Inside(gIn[i][1], axis, bound, above),
                                 Inside(gIn[i][2], axis, bound, above));
        int insideCount = int(inside[0]) + int(inside[1]) + int(inside[2]);
        if (insideCount == 0) {
            continue;
        }
        if (insideCount == 3) {
            gOut[written][0] = gIn[i][0];
            gOut[written][1] = gIn[i][1];
            gOut[written][2] = gIn[i][2];
            ++written;
            continue;
        }
        if (insideCount == 1) {
            int a = inside[0] ? 0 : (inside[1] ? 1 : 2);
            for (int k = 0; k < 3; ++k) {
                gOut[written][k] = k == a ? gIn[i][a] : Cross(gIn[i][a], gIn[i][k], axis, bound);
            }
            ++written;
            continue;
        }
        int c = !inside[0] ? 0 : (!inside[1] ? 1 : 2);
        int a = (c + 1) % 3;
        int b = (c + 2) % 3;
        vec3 p = Cross(gIn[i][a], gIn[i][c], axis, bound);
        vec3 q = Cross(gIn[i][b], gIn[i][c], axis, bound);
        gOut[written][0] = gIn[i][a];
        gOut[written][1] = gIn[i][b];
        gOut[written][2] = q;
        ++written;
        gOut[written][0] = gIn[i][a];
        gOut[written][1] = q;
        gOut[written][2] = p;
        ++written;
    }
    return written;
}

// The depth range (near, far) of the box over the rectangle; false when none or flat.
bool ClipBoundsDepthRange(out float nearDepth, out float farDepth, vec2 rectMin, vec2 rectMax, vec3 box[8]) {
    float zMin = kFloatMax;
    float zMax = -kFloatMax;
    for (int t = 0; t < 12; ++t) {
        gIn[0][0] = box[kTriangles[t].x];
        gIn[0][1] = box[kTriangles[t].y];
        gIn[0][2] = box[kTriangles[t].z];
        int count = 1;
        count = ClipAgainst(count, 0, rectMin.x, true);
        for (int i = 0; i < count; ++i) {
            gIn[i] = gOut[i];
        }
        count = ClipAgainst(count, 0, rectMax.x, false);
        for (int i = 0; i < count; ++i) {
            gIn[i] = gOut[i];
        }
        count = ClipAgainst(count, 1, rectMin.y, true);
        for (int i = 0; i < count; ++i) {
            gIn[i] = gOut[i];
        }
        count = ClipAgainst(count, 1, rectMax.y, false);
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < 3; ++k) {
                zMin = min(zMin, gOut[i][k].z);
                zMax = max(zMax, gOut[i][k].z);
            }
        }
    }
    nearDepth = -zMax;
    farDepth = -zMin;
    return zMax > zMin;
}

// Row r of a row-vector matrix whose GLSL matrix (columns = rows) is m.
vec4 RowOf(mat4 m, int r) {
    return m[r];
}

void WriteEmpty(uint at) {
    for (uint r = 0u; r < kRows; ++r) {
        sShadowCascades[at + r] = vec4(0.0);
    }
    // Planes no sphere is inside.
    for (uint p = 0u; p < 6u; ++p) {
        sShadowCascades[at + 8u + p] = vec4(0.0, 0.0, 0.0, -kFloatMax);
    }
}

void main() {
    uint i = gl_LocalInvocationID.x;
    uint count = min(uint(max(sShadowCascadeCount, 0.0)), kMaxCascades);
    if (i == 0u) {
        sFitted = 0u;
    }
    barrier();
    if (i < count) {
        uint at = i * kRows;
        float splitNear = sCascadeDistances[i];
        float splitFar = i + 1u == count ? sCascadeDistances[count] : sCascadeDistances[i + 1u] * 1.005;
        mat4 cameraToLight = mat4(sShadowMatrix0(0), sShadowMatrix0(1), sShadowMatrix0(2), sShadowMatrix0(3));
        mat4 lightView = sShadowViewMatrix;
        float t = sTanCameraVFOV * 0.5;
        float aspect = sCameraAspectRatio;
        vec3 sliceMin = vec3(kFloatMax);
        vec3 sliceMax = vec3(-kFloatMax);
        for (int c = 0; c < 8; ++c) {
            float d = c < 4 ? splitNear : splitFar;
            vec2 side = vec2((c & 2) != 0 ? 1.0 : -1.0, ((c + 1) & 2) != 0 ? 1.0 : -1.0);
            vec3 corner = Transform(cameraToLight, vec3(side.x * t * d * aspect, side.y * t * d, -d));
            sliceMin = min(sliceMin, corner);
            sliceMax = max(sliceMax, corner);
        }
        vec3 boxMin = sShadowSceneMin;
        vec3 boxMax = sShadowSceneMax;
        vec3 box[8];
        for (int k = 0; k < 8; ++k) {
            vec3 corner = vec3((k & 4) != 0 ? boxMax.x : boxMin.x, (k & 2) != 0 ? boxMax.y : boxMin.y,
                               (k & 1) != 0 ? boxMax.z : boxMin.z);
            box[k] = Transform(lightView, corner);
        }
        float nearDepth = 0.0;
        float farDepth = 0.0;
        bool empty = !(boxMin.x <= boxMax.x) || !(boxMin.y <= boxMax.y) || !(boxMin.z <= boxMax.z);
        bool fitted = !empty && ClipBoundsDepthRange(nearDepth, farDepth, sliceMin.xy, sliceMax.xy, box);
        if (!fitted) {
            WriteEmpty(at);
        } else {
            atomicOr(sFitted, 1u << i);
            float clippedNear = max(nearDepth, -sliceMax.z);
            float clippedFar = min(farDepth, -sliceMin.z);
            // The right-handed orthographic projection over the clipped range, as rows.
            float l = sliceMin.x;
            float r = sliceMax.x;
            float b = sliceMin.y;
            float tp = sliceMax.y;
            vec4 p0 = vec4(2.0 / (r - l), 0.0, 0.0, 0.0);
            vec4 p1 = vec4(0.0, 2.0 / (tp - b), 0.0, 0.0);
            vec4 p2 = vec4(0.0, 0.0, 1.0 / (clippedNear - clippedFar), 0.0);
            vec4 p3 = vec4(-(l + r) / (r - l), -(tp + b) / (tp - b), clippedNear / (clippedNear - clippedFar), 1.0);
            for (int row = 0; row < 4; ++row) {
                vec4 a = RowOf(lightView, row);
                precise vec4 clip = a.x * p0 + a.y * p1 + a.z * p2 + a.w * p3;
                // Clip to shadow-map space: scale (0.5, -0.5, 1), translation (0.5, 0.5, 0).
                vec4 shadowMap = vec4(0.5 * clip.x + 0.5 * clip.w, -0.5 * clip.y + 0.5 * clip.w, clip.z, clip.w);
                sShadowCascades[at + uint(row)] = clip;
                sShadowCascades[at + 4u + uint(row)] = shadowMap;
            }
            // The box's light-space planes carried into the world.
            vec4 planes[6] = vec4[6](vec4(1.0, 0.0, 0.0, -sliceMin.x), vec4(-1.0, 0.0, 0.0, sliceMax.x),
                                     vec4(0.0, 1.0, 0.0, -sliceMin.y), vec4(0.0, -1.0, 0.0, sliceMax.y),
                                     vec4(0.0, 0.0, -1.0, -nearDepth), vec4(0.0, 0.0, 1.0, farDepth));
            for (int p = 0; p < 6; ++p) {
                vec3 n = planes[p].xyz;
                vec4 world = vec4(dot(RowOf(lightView, 0).xyz, n), dot(RowOf(lightView, 1).xyz, n),
                                  dot(RowOf(lightView, 2).xyz, n), dot(RowOf(lightView, 3).xyz, n) + planes[p].w);
                sShadowCascades[at + 8u + uint(p)] = world;
            }
            sShadowCascades[at + 14u] = vec4(clippedNear, clippedFar, splitNear, splitFar);
        }
    }
    barrier();
    if (i == 0u) {
        sShadowCascades[count * kRows] = vec4(uintBitsToFloat(count), uintBitsToFloat(sFitted), 0.0, 0.0);
    }
}
