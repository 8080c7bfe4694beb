#version 450
// The mesh's shadow-map pass (SceneShadowMap): depth only, object space to world space through
// the object's 3 x 4 world rows.
// - Without SHADOW_CASCADES: to clip space through the view camera's view-projection (the light
//   camera of the shadow view).
// - SHADOW_CASCADES (MESH_SHADOW_CASCADE, the cascade views): one instance per cascade drawn,
//   into the cascade's row of the cascade atlas (cascade i of n takes rows i s to (i + 1) s of
//   the n s high target, row 0 at the top). The cascade comes from the instance: the instance
//   index itself for a plain instanced draw, or, for a draw whose arguments the shadow-caster
//   culling wrote, the instance's entry in the list the culling packed into the draw's first
//   instance (bit 8 set, cascade k of the list in bits 2k and 2k + 1). The cascade's
//   world-to-clip rows are rows 0 to 3 of its record in the cascade buffer (15 rows a cascade,
//   the cascade count in the last row); its clip rectangle bounds the four clip distances, so
//   that nothing of the cascade spills into its neighbours' rows.
#ifdef SHADOW_CASCADES
#extension GL_ARB_shader_draw_parameters : require
#endif
#pragma k4_constants BufferCamera
#pragma k4_constants BufferObject
in vec3 in_POSITION0;
#ifdef SHADOW_CASCADES
layout(binding = 104) uniform samplerBuffer sShadowCascades;
out gl_PerVertex {
    vec4 gl_Position;
    float gl_ClipDistance[4];
};
#else
out gl_PerVertex {
    vec4 gl_Position;
};
#endif

const int kCascadeRows = 15;
const uint kCascadeListMark = 0x100u;

void main() {
    vec4 position = vec4(in_POSITION0, 1.0);
    vec4 world = vec4(dot(sWorldMatrix(0), position), dot(sWorldMatrix(1), position),
                      dot(sWorldMatrix(2), position), 1.0);
#ifdef SHADOW_CASCADES
    uint first = uint(gl_BaseInstanceARB);
    uint instance = uint(gl_InstanceID);
    int cascade = int((first & kCascadeListMark) != 0u ? (first >> (2u * instance)) & 3u : instance);
    int count = floatBitsToInt(texelFetch(sShadowCascades, textureSize(sShadowCascades) - 1).x);
    int row = cascade * kCascadeRows;
    mat4 clip = mat4(texelFetch(sShadowCascades, row), texelFetch(sShadowCascades, row + 1),
                     texelFetch(sShadowCascades, row + 2), texelFetch(sShadowCascades, row + 3));
    vec4 p = clip * world;
    gl_ClipDistance[0] = p.w + p.x;
    gl_ClipDistance[1] = p.w - p.x;
    gl_ClipDistance[2] = p.w + p.y;
    gl_ClipDistance[3] = p.w - p.y;
    // y from [-w, w] into the cascade's band of clip space (y points up the target).
    float rows = float(max(count, 1));
    p.y = (p.y + p.w) / rows + p.w * (1.0 - 2.0 * float(cascade + 1) / rows);
    gl_Position = p;
#else
    gl_Position = sViewProjectionMatrix * world;
#endif
}
