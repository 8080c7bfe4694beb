#version 450
// CS_CullShadowCasters: the indexed draw arguments of the shadow batches a GPU-culled shadow view
// draws, one invocation per cull record (ShadowBatchAllocator.h). Record g (two four-word
// elements: the batch's world bounding sphere, then its first index, primitive count, base vertex
// and index count) is tested against the planes of every cascade of the view's cascade buffer
// (rows 8 to 13 of each cascade's record, the cascade count in the buffer's last row): a sphere is
// in a cascade when it reaches the inside of all six planes. Words 5g to 5g + 4 of the argument
// buffer get the index count, the number of cascades that hold the sphere, the first index, the
// base vertex and the first instance, which lists those cascades for the shadow draws' vertex
// stage (bit 8 set, the k-th cascade in bits 2k and 2k + 1; 0 without any); word g of the
// instance-start buffer gets the same list. A record without primitives draws nothing.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
layout(binding = 95) uniform usamplerBuffer sMeshBounds;
layout(binding = 104) uniform samplerBuffer sShadowCascades;
layout(std430, binding = 6) writeonly buffer K4_IndirectArgs {
    uint sIndirectArgs[];
};
layout(std430, binding = 7) writeonly buffer K4_StartInstance {
    uint sStartInstance[];
};

const int kCascadeRows = 15;
const uint kCascadeListMark = 0x100u;

void main() {
    uint g = gl_GlobalInvocationID.x;
    if (int(2u * g + 1u) >= textureSize(sMeshBounds) || 5u * g + 4u >= uint(sIndirectArgs.length()) ||
        g >= uint(sStartInstance.length())) {
        return;
    }
    uvec4 sphereWords = texelFetch(sMeshBounds, int(2u * g));
    uvec4 range = texelFetch(sMeshBounds, int(2u * g + 1u));
    vec3 centre = uintBitsToFloat(sphereWords.xyz);
    float radius = uintBitsToFloat(sphereWords.w);
    int count = clamp(floatBitsToInt(texelFetch(sShadowCascades, textureSize(sShadowCascades) - 1).x), 0, 4);
    uint list = 0u;
    uint visible = 0u;
    if (range.y != 0u) {
        for (int i = 0; i < count; ++i) {
            bool inside = true;
            for (int p = 0; p < 6; ++p) {
                vec4 plane = texelFetch(sShadowCascades, i * kCascadeRows + 8 + p);
                inside = inside && dot(plane.xyz, centre) + plane.w >= -radius;
            }
            if (inside) {
                list |= uint(i) << (2u * visible);
                ++visible;
            }
        }
    }
    uint first = visible != 0u ? kCascadeListMark | list : 0u;
    sIndirectArgs[5u * g] = range.w;
    sIndirectArgs[5u * g + 1u] = visible;
    sIndirectArgs[5u * g + 2u] = range.x;
    sIndirectArgs[5u * g + 3u] = range.z;
    sIndirectArgs[5u * g + 4u] = first;
    sStartInstance[g] = first;
}
