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
// Beside the geometry it holds what a draw binds for a parameter it does not supply: six
// built-in textures by default-texture index (1 white, 2 transparent black, 3 the default
// lightmap, three slices, 4 the default bone matrices, 256 identity rows of three texels,
// 5 black volume, 6 black cube map, every one 1 x 1 RGBA8 but the 768 x 1 bone matrices),
// two more built-in textures without an index (a transparent black 2D array and the default
// Enlighten texture, two slices: transparent black and half grey at half alpha),
// four default shader buffers by default-buffer index (1: one 32-bit 0, raw; 2: 60 zero
// float4; 3: two byte pairs 00 FF; 4: 768 zero float4) and, where draws bind constant ranges
// rather than pooled blocks, one parameter buffer holding the default block of every constant
// buffer, each at a multiple of 64 words, with its word offset (-1: no block).
//
// Invariants: a slot holds one reference on its vertex state or buffer, or is null; entries 9
// and 10 share entry 8's vertex buffer. While the quad indices and entry 4 exist they are the
// dynamic draw pool's shared streams. A built-in texture slot is null or holds a texture that
// is also entered in the handle cache under its "cvcache:" name, its record locked while the
// slot holds it (the cache owns the texture then); without a handle cache the slot owns its
// texture. The offsets describe the current default parameter buffer.
//
// Lifetime: Initialize (graphics start-up) builds what is missing and rebuilds entries 5-7;
// ReleaseResources (every shut-down, render thread parked) empties the dynamic draw pool,
// unlocks the lookup textures' records (loaded again on first use), unlocks the built-in
// textures and drops their cache records, which deletes them (a record
// the cache cannot drop keeps its texture, and the next Initialize takes it up again instead
// of making another; otherwise the next Initialize makes them again), and keeps the geometry
// and buffers (and the toon textures) for a restart; Shutdown (final shut-down) releases
// everything, the toon textures too, and destroys the pool.
// Threads: Initialize, ReleaseResources, Shutdown and LoadDefaultFont on the main thread with
// the render thread parked; the accessors from any thread building a frame. The drawing entry
// points (Draw*, AddFullScreenDraw) run on the thread building the frame, one thread per frame
// at a time: they take dynamic draw data from the frame's one list, which is not locked.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Render/Frame/DebugDrawParams.h"

#include <cstdint>

class Camera;
class Font;
class HandleBase;
class Symbol;
class GFXFrameContext;
class K4EffectCacheProgram;
class K4EffectParameterBuffer;
class K4GFXBuffer;
class K4GFXVertexState;
class K4Texture;
class RenderPass;
class RenderSceneView;
class RenderTargetRegistry;
class String;
struct DynamicDrawList;
struct EffectBindingDefaults;
struct EffectParameterSet;
struct EffectPassContext;
struct EffectTextureBindings;
struct MipGenerationRecord;
struct MipRectangle;
struct MipRequest;
struct RenderDraw;
struct ViewCameraDesc;

// What utility drawing needs to know of the pass a draw goes into.
struct UtilityPassDesc {
    RenderSceneView* mpView = nullptr;
    // The frame the pass records into: its heap, frame number and constant space.
    GFXFrameContext* mpContext = nullptr;
    // The frame's dynamic draw data, returned when the frame is done.
    DynamicDrawList* mpDynamicDraws = nullptr;
    // x, y, width, height in pixels.
    int32_t mViewport[4] = {};
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // The view's depth runs from far to near (render-state field 29 of every draw).
    bool mbInvertedDepth = false;
};

// Options of RenderUtility::SubmitFullScreenStencilDraw.
struct FullScreenStencilOptions {
    bool mbDepthTest = false;
    bool mbDepthWrite = false;
    // Stencil test "equal" against mStencilRef.
    bool mbStencilTest = false;
    uint8_t mStencilRef = 0;
};

// What the render utility reaches in the render graph, which lives in the game library above
// this one: the game library installs these at start-up (and tests that use the graph do).
struct RenderUtilityGraphHooks {
    // The frame context a view records into; null when the view is in no frame.
    GFXFrameContext* (*mpGetViewContext)(RenderSceneView& view) = nullptr;
    // Adds recorded mip passes to view (and child views of it), declaring their targets and
    // inputs in registry; false when the frame heap ran out.
    bool (*mpAddMipPasses)(RenderSceneView& view, RenderTargetRegistry& registry,
                           const MipGenerationRecord& record) = nullptr;
    // The view's pass with passId, or null.
    RenderPass* (*mpGetViewPass)(RenderSceneView& view, int32_t passId) = nullptr;
    // Fills out for pass; false when the pass's view is in no frame.
    bool (*mpDescribePass)(RenderPass& pass, UtilityPassDesc& out) = nullptr;
    // A copy of draw linked into pass; null when the frame heap ran out.
    RenderDraw* (*mpAddDraw)(RenderPass& pass, const RenderDraw& draw) = nullptr;
    // The camera part of desc from camera, with the view's previous-frame camera state.
    void (*mpSetCameraFromCamera)(RenderSceneView& view, Camera& camera, ViewCameraDesc& desc) = nullptr;
    // Draws every visible cursor into the view (RenderUtility::DrawCursors).
    void (*mpDrawCursors)(RenderSceneView& view) = nullptr;
};

struct RenderUtilityResources {
    static constexpr int32_t kVertexStateCount = 19;
    static constexpr uint32_t kQuadCount = 16384;
    static constexpr uint32_t kQuadIndexCount = kQuadCount * 6;
    static constexpr uint32_t kTextBackgroundIndexCount = 42;

    // Default-texture and default-buffer indices (entry 0 of each is always null).
    static constexpr int32_t kDefaultTextureCount = 7;
    static constexpr int32_t kDefaultBufferCount = 5;
    static constexpr int32_t kConstantBufferCount = 30;

    K4GFXVertexState* mpVertexStates[kVertexStateCount] = {};
    K4GFXBuffer* mpTextBackgroundIndices = nullptr;
    K4GFXBuffer* mpQuadIndices = nullptr;
    K4Texture* mpDefaultTextures[kDefaultTextureCount] = {};
    K4Texture* mpBlackArrayTexture = nullptr;
    K4Texture* mpDefaultEnlightenTexture = nullptr;
    K4GFXBuffer* mpDefaultBuffers[kDefaultBufferCount] = {};
    // Null where draws upload pooled blocks (the platform's uniform-buffer pool).
    K4EffectParameterBuffer* mpDefaultParameters = nullptr;
    int32_t mDefaultParameterOffsets[kConstantBufferCount] = {};
    // The default font; null while none is loaded.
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
    // Loads the default font "default.font", keeps its record locked and caches the font; the
    // font stays null when the game has none.
    static void LoadDefaultFont();
    // Empties the dynamic draw pool (keeping it), lets go of the built-in textures (see the
    // header's lifetime note) and forgets the default font.
    static void ReleaseResources();
    // Destroys the dynamic draw pool, releases the geometry, then ReleaseResources.
    static void Shutdown();

    static const RenderUtilityResources& GetResources();

    // The built-in textures, marked used in frame; null when not built.
    static K4Texture* GetWhiteTexture(uint32_t frame);
    static K4Texture* GetBlackTexture(uint32_t frame);
    static K4Texture* GetDefaultLightmapTexture(uint32_t frame);
    static K4Texture* GetDefaultBoneMatrixTexture(uint32_t frame);
    static K4Texture* GetBlack3DTexture(uint32_t frame);
    static K4Texture* GetBlackCubeMapTexture(uint32_t frame);
    static K4Texture* GetBlackArrayTexture(uint32_t frame);
    // The transparent black texture of a texture layout: 0 (2D), 1 (cube), 2 (3D), 3 (2D
    // array); null for any other layout.
    static K4Texture* GetBlackTextureForLayout(int32_t layout, uint32_t frame);
    // What a material texture slot of layout binds when it has no texture of its own: the
    // black texture of the layout, so an empty slot adds nothing (null for a layout without
    // one).
    static K4Texture* GetDefaultTexture(int32_t layout, uint32_t frame);
    // What the binding of a pass of frame falls back to: the built-in textures and default
    // buffers (marked used in frame) and the default parameter buffer with its offsets. Any
    // thread building or executing a frame.
    static void GetBindingDefaults(uint32_t frame, EffectBindingDefaults& out);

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
    // The default font, or null. Uncached, the main thread loads it through its record (and
    // uses it without caching it); other threads get null. A font found is marked used in the
    // context's frame.
    static Font* GetDefaultFont(GFXFrameContext& context);
    // Fills out with the default lightmap's cache record (empty when it has none).
    static void GetDefaultLightmapHandle(HandleBase& out);

    // --- Lookup textures: game data loaded by name on first use after each start ---
    // Each sets its handle from its resource name when it holds no loaded texture (the record
    // locked while held), loads it inside the load context "Utility" and marks it used in
    // context (null: no frame). Null while the resource cannot be loaded. Any thread building
    // a frame: a load off the main thread waits for the main thread to run it.
    static K4Texture* GetRandomLookupTexture(GFXFrameContext* context);
    static K4Texture* GetHBAONoiseLookupTexture(GFXFrameContext* context);
    static K4Texture* GetTetrahedralLookupTexture(GFXFrameContext* context);
    static K4Texture* GetSMAAAreaLookupTexture(GFXFrameContext* context);
    static K4Texture* GetSMAASearchLookupTexture(GFXFrameContext* context);
    static K4Texture* GetBlueNoiseTexture(GFXFrameContext* context);
    // Binds the lookups samplerMask asks for (the parameter-mask word of ids 96-127: bit 11 the
    // SMAA area table, 12 the SMAA search table, 13 the random lookup) as texture bindings at
    // their parameter ids; a lookup that cannot be loaded is still bound, as null.
    static void BindLookupTextures(EffectTextureBindings& bindings, uint32_t samplerMask,
                                   GFXFrameContext* context);

    // The toon lookup texture of gradient id: the white texture for 0; otherwise the texture
    // "ToonTexture_<id>", made on the first request (its texels built on the render thread
    // when context's frame executes) and kept until Shutdown. Null for a new id without a
    // context or when the frame's memory ran out. Main thread only: the map of toon textures
    // is not locked.
    static K4Texture* GetToonTexture(GFXFrameContext* context, int32_t gradient);
    // The number of toon textures made (tests).
    static int32_t GetToonTextureCount();

    // Push and pop a name on the calling thread's load-context stack. A push onto a full stack
    // pushes nothing and its pop pops nothing, so pairs stay matched.
    static void PushLoadContext(Symbol name);
    static void PopLoadContext();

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

    // --- Immediate drawing (RenderUtilityDraw2D.cpp, RenderUtilityDraw3D.cpp) ---
    // Each call adds one or a few draws to a pass of the frame being built, with the simple
    // utility effects and the camera, object and simple constant blocks; nothing is retained.
    // A call draws nothing when the effect cache has no program for it, the pass (or the view's
    // pass of the params' index) does not exist or is in no frame, the shape is not built, or
    // frame memory ran out. The draws answer the first draw added (null: nothing drawn).

    // Effect types of the simple utility effects.
    static constexpr uint32_t kEffectSimple = 8;
    static constexpr uint32_t kEffectSimpleTexture = 9;
    static constexpr uint32_t kEffectSimpleCone = 10;
    static constexpr uint32_t kEffectText = 63;

    // texture over the pass's viewport (keepAspect: narrowed to the 16:9 reference), in colour.
    static RenderDraw* DrawScreenTexture(RenderPass& pass, K4Texture* texture, const Color& color,
                                         bool keepAspect, bool flipY);
    // The params' texture (or plain colour) over the viewport, with the params' render state.
    static RenderDraw* DrawScreenQuad(RenderPass& pass, const DebugDraw2DParams& params, bool keepAspect,
                                      bool flipY);
    // A full-screen triangle with the caller's program, parameters (appended after the camera
    // and object blocks) and render state (cull mode 0), vertices 0 to highestVertex.
    static RenderDraw* AddFullScreenDraw(RenderPass& pass, K4EffectCacheProgram* program,
                                         const EffectParameterSet& parameters, const uint32_t renderState[3],
                                         uint32_t highestVertex);
    // The unit screen quad (the viewport from the top left, texture coordinates 0 to 1 from the
    // top left) placed by world, with the caller's program, parameters (appended after the
    // camera and object blocks) and render state.
    static RenderDraw* AddScreenQuadDraw(RenderPass& pass, K4EffectCacheProgram* program,
                                         const EffectParameterSet& parameters, const uint32_t renderState[3],
                                         const Matrix4& world);
    // A quad of size pixels at position (fractions of the target), turned by rotation radians
    // about its centre; not drawn when it lies wholly left of or above the target or starts at
    // or beyond its right or bottom edge.
    static RenderDraw* DrawBillboard(RenderPass& pass, const DebugDraw2DParams& params,
                                     const Vector2& position, const Vector2& size, float rotation);
    static RenderDraw* DrawBillboard(RenderSceneView& view, const DebugDraw2DParams& params,
                                     const Vector2& position, const Vector2& size, float rotation);
    // text (length bytes, at most kQuadCount) at position (fractions of the target); draws
    // nothing without a usable font.
    static RenderDraw* DrawString(RenderPass& pass, const DebugDraw2DParams& params, const Vector2& position,
                                  const char* text, int32_t length);
    static RenderDraw* DrawString(RenderSceneView& view, const DebugDraw2DParams& params,
                                  const Vector2& position, const char* text, int32_t length);
    static RenderDraw* DrawString(RenderPass& pass, const DebugDraw2DParams& params, const Vector2& position,
                                  const String& text);
    static RenderDraw* DrawString(RenderSceneView& view, const DebugDraw2DParams& params,
                                  const Vector2& position, const String& text);
    // Screen-space triangles of the caller's vertices: vertexCount vertices of utility layout kind
    // layout (tightly packed, as UtilityVertexLayout sizes them) copied into the pass's frame list
    // and drawn with effect, the params' colour, render state, sort key and texture, under
    // projection and world. Without indices they are quads of the shared quad pattern (two
    // triangles each, at most kQuadCount); else triangleCount triangles of indices (three each,
    // every one below vertexCount). Nothing is drawn without a program, vertices or memory.
    static RenderDraw* DrawScreenTriangles(RenderPass& pass, const DebugDraw2DParams& params, uint32_t effect,
                                           const Matrix4& projection, const Matrix4& world, int32_t layout,
                                           const void* vertices, uint32_t vertexCount,
                                           const uint16_t* indices, uint32_t triangleCount);
    // printf rules into 2048 bytes (longer text is cut); a null format draws nothing.
    static RenderDraw* DrawStringFormat(RenderSceneView& view, const DebugDraw2DParams& params,
                                        const Vector2& position, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The size of text as fractions of the params' target; false (size 0) without a usable font
    // or a target of no size.
    static bool MeasureString(Vector2& size, RenderSceneView& view, const DebugDraw2DParams& params,
                              const char* text, int32_t length);
    static bool MeasureString(Vector2& size, RenderSceneView& view, const DebugDraw2DParams& params,
                              const String& text);
    // count lines in pixels of the target, each in its two colours.
    static RenderDraw* DrawLines2D(RenderPass& pass, const DebugDraw2DParams& params,
                                   const DebugLine2D* lines, uint32_t count);
    static RenderDraw* DrawLines2D(RenderSceneView& view, const DebugDraw2DParams& params,
                                   const DebugLine2D* lines, uint32_t count);
    // Every visible cursor, once per frame (through the graph hooks).
    static void DrawCursors(RenderSceneView& view);

    // World-space shapes into the params' pass of view.
    static RenderDraw* DrawBox(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                               const Vector3& minimum, const Vector3& maximum);
    static RenderDraw* DrawOrientedBox(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                       const Vector3& minimum, const Vector3& maximum,
                                       const Quaternion& rotation, const Vector3& pivot);
    static RenderDraw* DrawSphere(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                  const Vector3& radii);
    static RenderDraw* DrawSphere(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                  float radius);
    static RenderDraw* DrawCylinder(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                    const Vector3& scale);
    // Angles in degrees; a difference of 360 or more draws the built-in circle.
    static RenderDraw* DrawArc(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                               float radius, float angle1, float angle2);
    static RenderDraw* DrawArrow(RenderSceneView& view, const DebugDraw3DParams& params, float length);
    static RenderDraw* DrawAxis(RenderSceneView& view, const DebugDraw3DParams& params, float length);
    static RenderDraw* DrawLines(RenderSceneView& view, const DebugDraw3DParams& params,
                                 const DebugLine3D* lines, uint32_t count);
    static RenderDraw* DrawTriangles(RenderSceneView& view, const DebugDraw3DParams& params,
                                     const DebugTriangle* triangles, uint32_t count, bool perVertexColors);
    static RenderDraw* DrawCurve(RenderSceneView& view, const DebugDraw3DParams& params,
                                 const DebugCurve& curve);
    // Angles in radians: the cone opens by the larger, squeezed across by the ratio of the two.
    static RenderDraw* DrawCone(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                float length, float angle1, float angle2);
    static RenderDraw* DrawCone(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                float length, float angle);

    // Rows (cc cb, cb sc, sb), (sa sb cc - ca sc, sa sb sc + ca cc, -cb sa),
    // (-(ca sb cc + sa sc), cc sa - ca sb sc, ca cb) of the angles' sines and cosines; the last
    // row and column of the identity.
    static void MatrixFromEuler(Matrix4& out, float a, float b, float c);

    // Builds a full-screen triangle draw from templ with program, the default render state
    // (depth test and write, and the stencil test, by options) and submits it at once on the
    // render thread; answers the draw's result (EffectDrawResult), or -1 when the triangle is
    // not built.
    static int32_t SubmitFullScreenStencilDraw(EffectPassContext& context,
                                               const FullScreenStencilOptions& options,
                                               const RenderDraw& templ, K4EffectCacheProgram* program,
                                               uint32_t frame);
};
