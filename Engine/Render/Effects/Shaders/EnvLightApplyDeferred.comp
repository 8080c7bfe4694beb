#version 450
// CS_EnvLightApplyDeferred: the diffuse and specular light of the frame's point and spot lights
// at every pixel of the deferred light targets, for the lit draws of the deferred quality to
// read. A pixel's world position comes from the depth buffer (window row 0 at the top, depth 0
// to 1) through the inverse view-projection, its normal from G-buffer 0 (n / 2 + 1/2 in rgb; a
// pixel no lit surface wrote holds 0 there and gets no light). The lights are those of the
// pixel's light-grid cell that the main view's depth bins hold at its depth, shaded as the
// clustered lit mesh shades them.
//
// A point or spot light whose record names a slot of the shadow atlas (its viewport record's
// layer below 255) is scaled by its visibility from its map there, which at this quality holds
// depth. The slot lies at (x, y) x 128 texels of the layer, (size + 1) x 128 texels square. A
// spot light's shadow matrix (halves, its columns in order) takes the pixel's world position to
// u and v from 0 to 1 across its slot after the division by w, and to the depth the map was
// drawn with (the light's depth bias taken off). A point light's slot holds its four tetrahedral
// faces, each in its half of the slot (face 0 the second half in v, 1 the first, 2 the second
// half in u, 3 the first): a point is read from the face whose three clip planes it lies most
// inside of (as the faces were drawn clipped by them), through that face's matrix: columns 0, 1
// and 3 from the scene's sTetrahedralMatrices (a face camera at the origin, so applied to the
// point less the light's position) and the light's own depth column 2 from its record. The
// point is lit by the share of the four texels around it (within the slot, weighted
// bilinearly) whose depth it does not pass; a point outside the map or behind the light is lit.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferLightEnvData_Medium
#pragma k4_constants BufferLightEnvView
#pragma k4_constants BufferScene
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 18) uniform sampler2D sDepthBufferMap;
layout(binding = 23) uniform sampler2D sGBuffer0Map;
layout(binding = 101) uniform usamplerBuffer sLightGridBuffer;
layout(binding = 102) uniform usamplerBuffer sLightZBinBuffer;
layout(binding = 30, rgba8) uniform writeonly image2D sDeferredLight0;
layout(binding = 31, rgba16f) uniform writeonly image2D sDeferredLight1;
layout(binding = 44) uniform sampler2DArray sEVSMShadow0;

const float kSpecularPower = 32.0;

// The inward normals of each tetrahedral face's three clip planes through the light.
const vec3 kTetraFaceClipNormals[12] = vec3[12](
    vec3(0.0, -0.0347728, 0.9993952), vec3(-0.47510946, -0.70667917, 0.5242857),
    vec3(0.47510946, -0.70667917, 0.5242857), vec3(0.0, -0.0347728, -0.9993952),
    vec3(0.47510946, -0.70667917, -0.5242857), vec3(-0.47510946, -0.70667917, -0.5242857),
    vec3(-0.5242857, 0.70667917, -0.47510946), vec3(-0.5242857, 0.70667917, 0.47510946),
    vec3(-0.9993952, 0.0347728, 0.0), vec3(0.5242857, 0.70667917, -0.47510946),
    vec3(0.9993952, 0.0347728, 0.0), vec3(0.5242857, 0.70667917, 0.47510946));

// Point light index's map coordinates of world position p within its slot (u, v from 0 to 1
// across the slot, and the depth): the owning face's projection laid into that face's half;
// false when it falls outside the face or behind it. The faces' owned parts overlap a little
// along their edges, where either owner holds the occluders; the one the point lies deepest in
// is taken.
bool TetraFaceCoordinates(uint index, vec3 p, out vec3 coordinates) {
    vec3 toPoint = p - uintBitsToFloat(sLightEnvPositionData(index).xyz);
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
    // The light's depth columns: faces 0 and 1 in the first record, 2 and 3 in the second.
    uvec4 depths = sLightEnvShadowMatrixData(2u * index + uint(face >> 1));
    uvec2 column = (face & 1) == 0 ? depths.xy : depths.zw;
    vec4 relative = vec4(toPoint, 1.0);
    float w = dot(relative, sTetrahedralMatrices(3 * face + 2));
    if (!(w > 0.0)) {
        return false;
    }
    vec4 depthColumn = vec4(unpackHalf2x16(column.x), unpackHalf2x16(column.y));
    vec3 inFace = vec3(dot(relative, sTetrahedralMatrices(3 * face)), dot(relative, sTetrahedralMatrices(3 * face + 1)),
                       dot(vec4(p, 1.0), depthColumn)) / w;
    if (any(lessThan(inFace.xy, vec2(0.0))) || any(greaterThan(inFace.xy, vec2(1.0)))) {
        return false;
    }
    vec2 inSlot = face == 0 ? vec2(inFace.x, 0.5 + 0.5 * inFace.y)
                : face == 1 ? vec2(inFace.x, 0.5 * inFace.y)
                : face == 2 ? vec2(0.5 + 0.5 * inFace.x, inFace.y)
                            : vec2(0.5 * inFace.x, inFace.y);
    coordinates = vec3(inSlot, inFace.z);
    return true;
}

// The visibility of local light index at world position p from its slot of the shadow atlas.
float AtlasShadow(uint index, vec3 p, bool spot) {
    uvec4 viewport = sLightEnvShadowViewportData(index);
    uint layer = viewport.x & 255u;
    // 255 marks a light with no slot; a layer the atlas does not have (a stale or bad record) is
    // read as unshadowed too, rather than fetched past the array's last layer (black).
    if (layer == 255u || layer >= uint(textureSize(sEVSMShadow0, 0).z)) {
        return 1.0;
    }
    vec3 coordinates;
    if (spot) {
        uvec4 first = sLightEnvShadowMatrixData(2u * index);
        uvec4 second = sLightEnvShadowMatrixData(2u * index + 1u);
        vec4 position = vec4(p, 1.0);
        vec4 projected = vec4(dot(position, vec4(unpackHalf2x16(first.x), unpackHalf2x16(first.y))),
                              dot(position, vec4(unpackHalf2x16(first.z), unpackHalf2x16(first.w))),
                              dot(position, vec4(unpackHalf2x16(second.x), unpackHalf2x16(second.y))),
                              dot(position, vec4(unpackHalf2x16(second.z), unpackHalf2x16(second.w))));
        if (!(projected.w > 0.0)) {
            return 1.0;
        }
        coordinates = projected.xyz / projected.w;
        if (any(lessThan(coordinates.xy, vec2(0.0))) || any(greaterThan(coordinates.xy, vec2(1.0)))) {
            return 1.0;
        }
    } else if (!TetraFaceCoordinates(index, p, coordinates)) {
        return 1.0;
    }
    uint placement = viewport.y & 0xFFFFu;
    vec2 corner = vec2(uvec2(placement & 7u, (placement >> 3) & 7u)) * 128.0;
    float side = float((placement >> 6) + 1u) * 128.0;
    ivec2 last = min(ivec2(corner + side), textureSize(sEVSMShadow0, 0).xy) - 1;
    vec2 place = coordinates.xy * side - 0.5;
    vec2 blend = fract(place);
    ivec2 texel = ivec2(corner) + ivec2(floor(place));
    ivec2 low = clamp(texel, ivec2(corner), last);
    ivec2 high = clamp(texel + 1, ivec2(corner), last);
    int slice = int(layer);
    vec4 depths = vec4(texelFetch(sEVSMShadow0, ivec3(low.x, low.y, slice), 0).r,
                       texelFetch(sEVSMShadow0, ivec3(high.x, low.y, slice), 0).r,
                       texelFetch(sEVSMShadow0, ivec3(low.x, high.y, slice), 0).r,
                       texelFetch(sEVSMShadow0, ivec3(high.x, high.y, slice), 0).r);
    vec4 lit = vec4(lessThanEqual(vec4(coordinates.z), depths));
    return mix(mix(lit.x, lit.y, blend.x), mix(lit.z, lit.w, blend.x), blend.y);
}

void AddLocalLight(uint index, vec3 p, vec3 n, vec3 v, inout vec3 diffuse, inout vec3 specular) {
    uvec4 position = sLightEnvPositionData(index);
    vec2 radiusFalloff = unpackHalf2x16(position.w);
    vec3 toLight = uintBitsToFloat(position.xyz) - p;
    float d = length(toLight);
    vec3 l = d > 1e-6 ? toLight / d : n;
    float base = clamp(1.0 - d * abs(radiusFalloff.x), 0.0, 1.0);
    float strength = base > 0.0 ? pow(base, radiusFalloff.y) : 0.0;
    if (radiusFalloff.x < 0.0) {
        uvec4 direction = sLightEnvDirectionData(index);
        vec3 axis = vec3(uvec3(direction.x, direction.x >> 10, direction.x >> 20) & uvec3(1023u)) / 1023.0 * 2.0 - 1.0;
        vec2 cone = unpackHalf2x16(direction.y);
        strength *= clamp((dot(-l, normalize(axis)) - cone.x) * cone.y, 0.0, 1.0);
    }
    if (strength > 0.0) {
        strength *= AtlasShadow(index, p, radiusFalloff.x < 0.0);
    }
    if (strength <= 0.0) {
        return;
    }
    uvec4 colourData = sLightEnvColorData(index);
    vec3 colour = unpackUnorm4x8(colourData.x).rgb;
    colour *= colour * strength;
    vec2 strengths = unpackHalf2x16(colourData.y);
    float wrap = unpackHalf2x16(colourData.z).x;
    float nDotL = dot(n, l);
    diffuse += colour * strengths.x * clamp((nDotL + wrap) / (1.0 + wrap), 0.0, 1.0);
    if (nDotL > 0.0 && strengths.y > 0.0) {
        specular += colour * strengths.y * pow(max(dot(n, normalize(l + v)), 0.0), kSpecularPower);
    }
}

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(sDeferredLight0);
    if (pixel.x >= size.x || pixel.y >= size.y) {
        return;
    }
#ifdef DEFERRED_LIGHT_LOWRES
    ivec2 screenPixel = pixel * 2;
#else
    ivec2 screenPixel = pixel;
#endif
    vec3 encoded = texelFetch(sGBuffer0Map, screenPixel, 0).rgb;
    vec3 diffuse = vec3(0.0);
    vec3 specular = vec3(0.0);
    if (dot(encoded, encoded) > 0.0) {
        vec3 n = normalize(encoded * 2.0 - 1.0);
        vec2 uv = (vec2(pixel) + 0.5) / vec2(size);
        float depth = texelFetch(sDepthBufferMap, screenPixel, 0).r;
        vec4 world = sInvViewProjectionMatrix * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
        vec3 p = world.xyz / world.w;
        vec3 v = normalize(sCameraPosition - p);
        // The pixel's cell: its screen tile and the depth slice of its view distance.
        uint tilesX = max(sLightGridRowPitch / sLightGridCellPitch, 1u);
        uint tilesY = max(sLightGridSlicePitch / max(sLightGridRowPitch, 1u), 1u);
        uint column = min(uint(screenPixel.x) >> sLightGridLog2TileSize, tilesX - 1u);
        uint row = min(uint(screenPixel.y) >> sLightGridLog2TileSize, tilesY - 1u);
        float viewDepth = abs((sViewMatrix * vec4(p, 1.0)).z);
        float sliceValue = floor(log2(max(viewDepth, 1e-6) / sCameraFar) * sLightGridDepthScale + sLightGridDepthBias);
        uint slice = uint(clamp(sliceValue, 0.0, float(sLightGridDepthSliceMax)));
        uint cell = (slice * sLightGridSlicePitch + row * sLightGridRowPitch + column * sLightGridCellPitch) / 4u;
        // The main view's depth bins bound the lights worth reading: the union of the eight
        // groups' index ranges at the pixel's bin (an empty bin, 255 and 0, reads none).
        uint smallest = 0u;
        uint largest = 255u;
        if (sLightZBinGroupStride != 0u) {
            uint bin = min(uint(viewDepth / sCameraFar * sLightInvZBinCellSize), sLightZBinGroupStride - 1u);
            smallest = 255u;
            largest = 0u;
            for (uint g = 0u; g < 8u; ++g) {
                uint entry = g * sLightZBinGroupStride + bin;
                uint pair = texelFetch(sLightZBinBuffer, int(entry >> 1)).r >> ((entry & 1u) * 16u);
                smallest = min(smallest, pair & 255u);
                largest = max(largest, (pair >> 8) & 255u);
            }
        }
        for (uint word = smallest >> 5; smallest <= largest && word <= largest >> 5; ++word) {
            uint bits = texelFetch(sLightGridBuffer, int(cell + word)).r;
            // Only the lights from the smallest index to the largest.
            uint low = word * 32u;
            if (smallest > low) {
                bits &= ~0u << (smallest - low);
            }
            if (largest < low + 31u) {
                bits &= ~0u >> (31u - (largest - low));
            }
            while (bits != 0u) {
                int bit = findLSB(bits);
                bits &= bits - 1u;
                AddLocalLight(word * 32u + uint(bit), p, n, v, diffuse, specular);
            }
        }
    }
    imageStore(sDeferredLight0, pixel, vec4(diffuse, 1.0));
    imageStore(sDeferredLight1, pixel, vec4(specular, 1.0));
}
