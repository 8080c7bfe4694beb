#version 450
// CS_ClearIndirectDraw: the bokeh sprites' indirect-draw arguments before the sprites are counted:
// no vertices, one instance, from vertex 0 (the fifth word, an indexed draw's, stays 0).
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(std430, binding = 6) buffer K4_IndirectArgs {
    uint sIndirectArgs[];
};

void main() {
    sIndirectArgs[0] = 0u;
    sIndirectArgs[1] = 1u;
    sIndirectArgs[2] = 0u;
    sIndirectArgs[3] = 0u;
    sIndirectArgs[4] = 0u;
}
