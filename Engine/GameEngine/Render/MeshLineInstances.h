// MeshLineInstances: the per-frame inputs of a mesh's generated NPR lines, worked out from the
// mesh object, its vertex state and the main camera: how far away lines are still drawn (the
// reach), which views get lines, which buffers the line generation reads, how many line
// vertices a batch makes, and the twenty constant words each batch's generation reads. The
// mesh object's DrawMeshLineInstance (defined with these helpers) puts them together into a
// frame's line data.
//
// Invariant: a batch gets lines only when its vertex count (vertices per primitive x the
// batch's primitives, worked out in 64 bits) fits the 32-bit counts of the buffers that receive
// them; a mesh without a position source or without a texture-coordinate or colour stream gets
// none.
//
// Threads: main thread (frame building), like the mesh object.
#pragma once

#include <cstdint>

class Camera;
class K4GFXBuffer;
class K4GFXVertexState;
class RenderObject_Mesh;
class Scene;
struct RenderObjectFrameParams;
struct RenderObject_MeshMaterialInstance;

// The scene's line falloff and line alpha falloff.
struct MeshLineSettings {
    static constexpr float kDefaultFalloff = 25.0f;
    float mFalloff = 0.0f;
    float mAlphaFalloff = 0.0f;
};

// The buffers line generation reads: the positions (the compute-skinned ones when the mesh
// instance has them) and the first of texture coordinates 0 and 1 and colours 0 and 1.
struct MeshLineSources {
    K4GFXBuffer* mpPositions = nullptr;
    K4GFXBuffer* mpSecond = nullptr;
    bool IsComplete() const { return mpPositions != nullptr && mpSecond != nullptr; }
};

// The inputs of one batch's line-generation constants besides the vertex state.
struct MeshLineBatchInputs {
    uint32_t mComputeNormalCount = 0;
    // The batch's first vertex in the dynamic buffer that receives its lines.
    uint32_t mFirstLineVertex = 0;
    // The mesh instance's seven line parameter words.
    uint32_t mLineParams[7] = {};
};

class MeshLineInstances {
public:
    static constexpr int32_t kConstantWordCount = 20;
    // Constant words 6 to 12 hold the offsets of these inputs, in order.
    static constexpr int32_t kOffsetInputCount = 7;
    // Word 1, and the offset word of an input the vertex state lacks, keep this value: the line
    // shaders do not read them.
    static constexpr uint32_t kUnwrittenWord = 0;

    // The generated-lines buffers: the draw-argument words (one 32-bit unsigned integer each,
    // format 8; made or marked used this frame, request flag 2; read as indirect arguments and
    // written by the generation, usage 0x50), five per batch; the line vertices are a
    // GPU-written dynamic buffer of the line-mesh category.
    static constexpr uint32_t kArgumentWordFormat = 8;
    static constexpr uint32_t kArgumentRequestFlags = 2;
    static constexpr uint32_t kArgumentUsage = 0x50;
    static constexpr uint32_t kArgumentWordsPerBatch = 5;
    static constexpr int32_t kLineBufferCategory = 13;
    // Effect parameter ids of a batch's line generation: the constants, the two sources, the
    // line vertices, the mesh's indices and the argument words.
    static constexpr int32_t kConstantsParam = 22;
    static constexpr int32_t kPositionsParam = 31;
    static constexpr int32_t kSecondSourceParam = 32;
    static constexpr int32_t kLineVerticesParam = 33;
    static constexpr int32_t kIndicesParam = 35;
    static constexpr int32_t kArgumentsParam = 36;

    // Fills the scene's line answer of this frame into frame, once per scene and frame: whether
    // its meshes generate lines (the scene pass sequence's own answer, RenderSceneDrawsNPRLines:
    // "Generate NPR Lines", the feature "nprlines" and the top quality level) and the scene's
    // "NPR Lines Falloff" and "NPR Lines Alpha Falloff" (25 each when the scene, its agent or a
    // key is missing).
    static void FillSceneLines(RenderObjectFrameParams& frame, Scene* scene);
    // The batch line features a material adds to its draw flags: its creases, boundaries,
    // jagged and smooth lines, only for a line material (material flags 0x200); 0 when it adds
    // none, and then the batch generates no lines.
    static uint32_t BatchLineFeatures(uint32_t materialState, uint32_t materialFlags);
    // 1.1546773 / max(2 tan(h / 2), 0.000001) for the camera's horizontal field of view h in
    // radians; 1 without a camera.
    static float ScreenFactor(Camera* mainCamera);
    // The larger of the falloff and the alpha falloff, each the scene's value blended toward the
    // object's by its override and scaled by the screen factor.
    static float Reach(const RenderObject_Mesh& mesh, const MeshLineSettings& scene, Camera* mainCamera);
    // A view of kind 0, 5 or 6 whose distance less the object's bounding radius is not greater
    // than the reach.
    static bool ViewGetsLines(int32_t viewKind, float distance, float boundingRadius, float reach);
    // The vertices a batch's lines take: the material's vertices per primitive x primitives.
    // False (no lines for the batch) when the count does not fit 32 bits.
    static bool BatchVertexCount(const RenderObject_MeshMaterialInstance& material, uint32_t primitives,
                                 uint32_t& count);
    // skinnedPositions: slot 8 of the mesh instance's compute-skinning buffers (null when empty).
    static MeshLineSources ChooseSources(const K4GFXVertexState& state, K4GFXBuffer* skinnedPositions);
    // Fills the twenty constant words of a batch from complete sources.
    static void BuildConstants(const K4GFXVertexState& state, const MeshLineSources& sources,
                               const MeshLineBatchInputs& inputs, uint32_t words[kConstantWordCount]);
};
