#version 450
// CS_EnvLightApplyDeferred: the diffuse and specular light of the frame's point and spot lights
// at every pixel of the deferred light targets, for the lit draws of the deferred quality to
// read. A pixel's world position comes from the depth buffer (window row 0 at the top, depth 0
// to 1) through the inverse view-projection, its normal from G-buffer 0 (n / 2 + 1/2 in rgb; a
// pixel no lit surface wrote holds 0 there and gets no light). The lights are those of the
// pixel's light-grid cell that the main view's depth bins hold at its depth, shaded as the
// clustered lit mesh shades them.
#pragma k4_constants BufferCamera
#pragma k4_constants BufferLightEnvData_Medium
#pragma k4_constants BufferLightEnvView
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 18) uniform sampler2D sDepthBufferMap;
layout(binding = 23) uniform sampler2D sGBuffer0Map;
layout(binding = 101) uniform usamplerBuffer sLightGridBuffer;
layout(binding = 102) uniform usamplerBuffer sLightZBinBuffer;
layout(binding = 30, rgba8) uniform writeonly image2D sDeferredLight0;
layout(binding = 31, rgba16f) uniform writeonly image2D sDeferredLight1;

const float kSpecularPower = 32.0;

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
