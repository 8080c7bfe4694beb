// RenderUtility: the renderer's built-in geometry, kept for the whole life of the graphics
// device. RenderUtilityResources holds the nineteen utility vertex states (entry 2 is always
// empty), the text-background and quad index buffers; entries 0, 1 and 3 are constant streams
// (black opaque colours 0 and 1, zero texture coordinate 4) that meshes lacking those inputs
// bind instead. Entry 4 (the four quad corners) and the quad index buffer are the dynamic
// draw pool's shared streams.
//
//   entry  layout  contents                         entry  layout  contents
//   0      2       colour 0 constant                10     8's     solid cube, 36 indices
//   1      4       colour 1 constant                11     0       wire sphere, 800 indices
//   2      -       none                             12     0       solid sphere, 1296 indices
//   3      13      texture coordinate 4 constant    13     0       cone tube, 2376 indices
//   4      3       quad corners                     14     0       arrow
//   5      8       unit quad                        15     6       axis cross
//   6      8       centred quad                     16     0       circle outline (33 + 1)
//   7      10      full-screen triangle             17     0       filled circle (66)
//   8      0       cube corners                     18     0       wire cylinder, 800 indices
//   9      8's     cube edges, 16 indices
//
// Invariants: a slot holds one reference on its vertex state or buffer, or is null; entries 9
// and 10 share entry 8's vertex buffer. While the quad indices and entry 4 exist they are the
// dynamic draw pool's shared streams.
//
// Lifetime: Initialize (graphics start-up) builds what is missing and rebuilds entries 5-7;
// ReleaseResources (every shut-down, render thread parked) empties the dynamic draw pool and
// keeps the geometry for a restart; Shutdown (final shut-down) releases everything and
// destroys the pool.
// Threads: Initialize, ReleaseResources, Shutdown and LoadDefaultFont on the main thread with
// the render thread parked; the accessors from any thread building a frame.
#pragma once

#include <cstdint>

class Font;
class GFXFrameContext;
class K4GFXBuffer;
class K4GFXVertexState;
class RenderSceneView;
class RenderTargetRegistry;
struct DynamicDrawList;
struct MipGenerationRecord;
struct MipRectangle;
struct MipRequest;
struct RenderDraw;

// What the render utility reaches in the render graph, which lives in the game library above
// this one: the game library installs these at start-up (and tests that use the graph do).
struct RenderUtilityGraphHooks {
    // The frame context a view records into; null when the view is in no frame.
    GFXFrameContext* (*mpGetViewContext)(RenderSceneView& view) = nullptr;
    // Adds recorded mip passes to view (and child views of it), declaring their targets and
    // inputs in registry; false when the frame heap ran out.
    bool (*mpAddMipPasses)(RenderSceneView& view, RenderTargetRegistry& registry,
                           const MipGenerationRecord& record) = nullptr;
};

struct RenderUtilityResources {
    static constexpr int32_t kVertexStateCount = 19;
    static constexpr uint32_t kQuadCount = 16384;
    static constexpr uint32_t kQuadIndexCount = kQuadCount * 6;
    static constexpr uint32_t kTextBackgroundIndexCount = 42;

    K4GFXVertexState* mpVertexStates[kVertexStateCount] = {};
    K4GFXBuffer* mpTextBackgroundIndices = nullptr;
    K4GFXBuffer* mpQuadIndices = nullptr;
    // The default font; null while none is loaded (no font class exists yet).
    Font* mpDefaultFont = nullptr;
};

class RenderUtility {
public:
    RenderUtility() = delete;

    // Builds whatever is missing (see the header's lifetime note), inside the load context
    // "RenderUtility", fills the effect parameter table's default camera block (the camera of
    // no camera), creates the dynamic draw pool when there is none and installs the shared
    // streams in it.
    static void Initialize();
    // Looks for the default font "default.font". No font class exists in this engine yet, so
    // nothing loads and the default font stays null.
    static void LoadDefaultFont();
    // Empties the dynamic draw pool (keeping it) and forgets the default font.
    static void ReleaseResources();
    // Destroys the dynamic draw pool, releases the geometry, then ReleaseResources.
    static void Shutdown();

    static const RenderUtilityResources& GetResources();

    // Arc styles of WriteArcPoints.
    static constexpr int32_t kArcFilled = 0;
    static constexpr int32_t kArcOutline = 1;
    static constexpr uint32_t kArcMaxPoints = 33;
    // Writes the points of an arc from startDegrees to endDegrees as position vertices (three
    // floats each): (0, 0, 1) turned about (0, -1, 0) by start, start + step, ... while below
    // end - 0.001, with step (end - start) / 32, then by end itself. The filled style writes
    // the origin after each point (a triangle strip fan). Returns the vertices written; at
    // most 33 points are made, and nothing is written past capacity vertices.
    static uint32_t WriteArcPoints(float startDegrees, float endDegrees, int32_t style, float* out,
                                   uint32_t capacity);

    // The vertex state of entry (0-18) marked used in frame; null for entry 2, an entry
    // outside 0-18 or one not built.
    static K4GFXVertexState* GetUtilityVertexState(int32_t entry, uint32_t frame);
    // The default font, or null (always, until fonts exist).
    static Font* GetDefaultFont(GFXFrameContext& context);

    // Point draw at a shape (its vertex state, vertex range and primitives); false, leaving
    // draw untouched, when the shape is not built.
    static bool SetFullScreenTriangle(RenderDraw& draw, uint32_t frame);
    static bool SetCentredQuad(RenderDraw& draw, uint32_t frame);
    static bool SetSolidSphere(RenderDraw& draw, uint32_t frame);
    static bool SetConeTube(RenderDraw& draw, uint32_t frame);
    static bool SetSolidBox(RenderDraw& draw, uint32_t frame);

    // Main thread, at start-up (or with no frame being recorded).
    static void SetGraphHooks(const RenderUtilityGraphHooks& hooks);
    static const RenderUtilityGraphHooks& GetGraphHooks();

    // Rebuilds the mip chain of the request's target as passes of view (MipGeneration::
    // RecordMips; a blurred chain puts each level's first pass in a child view of its own).
    // False when the registry does not describe the id, and also when the graph hooks are
    // missing, the view is in no frame or the frame heap ran out; true with nothing added for
    // a target of one mip or less.
    static bool GenerateMips(RenderSceneView& view, RenderTargetRegistry& registry, const MipRequest& request,
                             int32_t quality);
    // The chain of slice of target id within count rectangles (MipGeneration::RecordArrayMips),
    // their quads taken from draws (the list whose records live as long as the frame). False
    // as above and for a count outside 1 to RenderUtilityResources::kQuadCount.
    static bool GenerateArrayMips(RenderSceneView& view, RenderTargetRegistry& registry,
                                  DynamicDrawList& draws, int32_t id, uint32_t slice,
                                  const MipRectangle* rectangles, uint32_t count, int32_t quality);
};
