#version 450
// CS_LightClustering3D: one view's light grid, one cell (tile column x, tile row y, depth slice
// z) per invocation. The main thread writes the view's lights as the cells test them (see
// LightClustering.h: a header with the slice boundaries and the frustum, then a record per light
// visible in the view with its view-space centre, range, cone and the tile, row and slice ranges
// of its screen bounds); each invocation runs the processor job's cell tests on every light
// whose ranges hold its cell and writes the cell's 256-bit mask. The arithmetic is the job's,
// step for step (precise: no operation is fused), so that both fill the same grid. The lights
// whose ranges reach a group's 8 x 8 cells of its slice are gathered once per group first, so
// that a cell reads only those (the bits are or-ed: their order does not matter).
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 109) uniform usamplerBuffer sClusterInput;
layout(std430, binding = 10) buffer LightGrid {
    uint sLightGridWords[];
};

const uint kHeaderWords = 24u;
const uint kLightWords = 16u;
const uint kSliceCount = 16u;
const uint kTileSize = 32u;

uint InputWord(uint at) {
    return texelFetch(sClusterInput, int(at)).r;
}

float InputFloat(uint at) {
    return uintBitsToFloat(InputWord(at));
}

vec3 InputVector(uint at) {
    return vec3(InputFloat(at), InputFloat(at + 1u), InputFloat(at + 2u));
}

float Dot3(vec3 a, vec3 b) {
    precise float d = a.x * b.x + a.y * b.y + a.z * b.z;
    return d;
}

// The smallest extent of the corners along axis, measured from origin.
float NearestExtent(vec3 corners[8], vec3 origin, vec3 axis) {
    float nearest = Dot3(corners[0] - origin, axis);
    for (int i = 1; i < 8; ++i) {
        nearest = min(nearest, Dot3(corners[i] - origin, axis));
    }
    return nearest;
}

bool InRange(uint range, uint value) {
    return value >= (range & 0xFFFFu) && value <= (range >> 16);
}

// Whether range holds any value from first to last.
bool Overlaps(uint range, uint first, uint last) {
    return first <= (range >> 16) && last >= (range & 0xFFFFu);
}

shared uint sGroupLights[256];
shared uint sGroupLightCount;

void main() {
    uint tiles = InputWord(22u);
    uint tilesX = tiles & 0xFFFFu;
    uint tilesY = tiles >> 16;
    uvec3 cell = gl_GlobalInvocationID;
    uint count = min(InputWord(23u), 256u);

    // The group's lights, gathered by all of its invocations (before any leaves).
    if (gl_LocalInvocationIndex == 0u) {
        sGroupLightCount = 0u;
    }
    barrier();
    uvec2 groupFirst = gl_WorkGroupID.xy * gl_WorkGroupSize.xy;
    uvec2 groupLast = groupFirst + gl_WorkGroupSize.xy - 1u;
    uint invocations = gl_WorkGroupSize.x * gl_WorkGroupSize.y;
    for (uint i = gl_LocalInvocationIndex; i < count; i += invocations) {
        uint at = kHeaderWords + i * kLightWords;
        if (Overlaps(InputWord(at + 10u), groupFirst.x, groupLast.x) &&
            Overlaps(InputWord(at + 11u), groupFirst.y, groupLast.y) && InRange(InputWord(at + 12u), cell.z)) {
            sGroupLights[atomicAdd(sGroupLightCount, 1u)] = i;
        }
    }
    barrier();
    if (cell.x >= tilesX || cell.y >= tilesY || cell.z >= kSliceCount) {
        return;
    }
    float far = InputFloat(17u);
    float halfWidth = InputFloat(18u);
    float halfHeight = InputFloat(19u);
    float width = InputFloat(20u);
    float height = InputFloat(21u);

    // The cell's corners in view space, near face first.
    precise float yTop = 1.0 - 2.0 * float(cell.y * kTileSize) / height;
    precise float yBottom = 1.0 - 2.0 * float((cell.y + 1u) * kTileSize) / height;
    precise float xLeft = 2.0 * float(cell.x * kTileSize) / width - 1.0;
    precise float xRight = 2.0 * float((cell.x + 1u) * kTileSize) / width - 1.0;
    vec3 corners[8];
    int n = 0;
    for (uint face = 0u; face < 2u; ++face) {
        precise float distance = InputFloat(cell.z + face) * far;
        precise float sx = halfWidth * distance / far;
        precise float sy = halfHeight * distance / far;
        for (int i = 0; i < 4; ++i) {
            precise float x = ((i & 2) != 0 ? xRight : xLeft) * sx;
            precise float y = ((i & 1) != 0 ? yTop : yBottom) * sy;
            corners[n++] = vec3(x, y, -distance);
        }
    }
    precise vec3 cellCentre = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        cellCentre += corners[i] * 0.125;
    }

    uint mask[8] = uint[8](0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
    uint groupCount = sGroupLightCount;
    for (uint k = 0u; k < groupCount; ++k) {
        uint at = kHeaderWords + sGroupLights[k] * kLightWords;
        if (!InRange(InputWord(at + 10u), cell.x) || !InRange(InputWord(at + 11u), cell.y)) {
            continue;
        }
        vec3 centre = InputVector(at);
        float radius = InputFloat(at + 3u);
        precise vec3 toCell = cellCentre - centre;
        precise float toCellLength = sqrt(Dot3(toCell, toCell));
        if (toCellLength > 1e-6) {
            toCell = toCell / toCellLength;
            if (!(NearestExtent(corners, centre, toCell) < radius)) {
                continue;
            }
        }
        if (InputWord(at + 7u) != 0u) {
            // The plane through the cone axis turned towards the cell by the cone angle: part of
            // the cell must lie on its inner side.
            vec3 axis = InputVector(at + 4u);
            precise vec3 across = toCell - axis * Dot3(toCell, axis);
            precise float acrossLength = sqrt(Dot3(across, across));
            if (toCellLength > 1e-6 && acrossLength > 1e-6) {
                across = across / acrossLength;
                precise vec3 normal = across * InputFloat(at + 8u) - axis * InputFloat(at + 9u);
                if (!(NearestExtent(corners, centre, normal) < 0.0)) {
                    continue;
                }
            }
        }
        uint bit = InputWord(at + 13u);
        mask[bit >> 5] |= 1u << (bit & 31u);
    }
    uint first = ((cell.z * tilesY + cell.y) * tilesX + cell.x) * 8u;
    for (uint w = 0u; w < 8u; ++w) {
        sLightGridWords[first + w] = mask[w];
    }
}
