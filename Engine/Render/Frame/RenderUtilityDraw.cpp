// The render utility's immediate drawing: screen-space quads, billboards, strings and lines,
// and world-space shapes, lines, triangles and curves, each turned into draws of a pass of the
// frame being built. The passes, views and cameras belong to the render graph above this
// library; it is reached through the graph hooks (RenderUtilityGraphHooks).
#include "Render/Frame/RenderUtility.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/String.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/UtilityVertexLayout.h"
#include "Render/Text/Font.h"
#include "Render/Text/GlyphCache.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Written on the main thread at start-up; read by the thread building a frame.

constexpr float kReferenceAspectRatio = 1.7777778f;
// Primitive type codes handed to SetPrimitives and SetIndexed. The two calls count differently:
// SetPrimitives takes a number of primitives (a quad strip passes 2), while SetIndexed takes a
// number of indices (a solid box passes 36 for 12 triangles).
constexpr int32_t kLineList = 2;
constexpr int32_t kLineStrip = 3;
constexpr int32_t kTriangleList = 4;
constexpr int32_t kTriangleStrip = 5;
// Index modes for dynamic vertices. The shared quad pattern turns each run of four vertices into
// two triangles, so text needs no index data of its own; lines, triangles, arcs and curves are
// drawn straight from their vertices.
constexpr int32_t kSharedQuadIndices = 1;
constexpr int32_t kNoIndices = 0;
// Depth function 3: less or equal.
constexpr uint32_t kScreenDepthFunc = 3;
// In bytes with the terminator, so DrawStringFormat keeps at most 2047 characters.
constexpr size_t kFormatBufferSize = 2048;

// The program of effect for this frame, or null when the cache has none.
K4EffectCacheProgram* UtilityProgram(GFXFrameContext& context, uint32_t effect, const uint32_t features[2],
                                     uint32_t variant) {
    // No cache is treated like a cache without the program: callers get null and draw nothing.
    K4EffectCache* cache = K4EffectCache::Get();
    if (cache == nullptr) {
        return nullptr;
    }
    return cache->GetProgramForFeatures(&context, context.GetFrameNumber(), effect, features, variant, -1,
                                        "RenderUtility");
}

// Where a draw's constant blocks are written this frame (null for blocks it does not have).
struct UtilityBlocks {
    // A null block pointer means the block was not asked for. The group is kept because a texture
    // is set on it later, after the constants have been filled.
    BufferCamera* mpCamera = nullptr;
    BufferObject* mpObject = nullptr;
    BufferSimple* mpSimple = nullptr;
    EffectParameterGroup* mpGroup = nullptr;
};

// A block id the parameter table gives fewer words than the block has cannot be written.
bool UtilityBlockFits(int32_t id, size_t bytes) {
    // The table size is in four-byte words: a block of 64 bytes needs an entry of at least 16.
    // Both sides are compared as signed 64-bit values, so the multiplication cannot overflow.
    return int64_t{EffectParameterGetDesc(id).mSize} * 4 >= static_cast<int64_t>(bytes);
}

// Adds one group holding the object block and, as asked, the camera and simple blocks and the
// diffuse sampler to draw's parameters. False (the set unchanged) when a block does not fit
// its table size or memory ran out.
bool AddUtilityBlocks(GFXFrameContext& context, RenderDraw& draw, bool camera, bool simple, bool textured,
                      UtilityBlocks& out) {
    // The object block is part of each group made here; the three flags add the rest. The mask
    // must be complete before the group is made, since the group is created for exactly this mask.
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferObject);
    if (camera) {
        mask.Set(eEffectParameter_BufferCamera);
    }
    if (simple) {
        mask.Set(eEffectParameter_BufferSimple);
    }
    if (textured) {
        mask.Set(eEffectParameter_Sampler_sDiffuseMap);
    }
    // Checked before the group is added, so a block that does not fit leaves the draw's parameters
    // as they were. Only the blocks asked for are checked.
    if (!UtilityBlockFits(eEffectParameter_BufferObject, sizeof(BufferObject)) ||
        (camera && !UtilityBlockFits(eEffectParameter_BufferCamera, sizeof(BufferCamera))) ||
        (simple && !UtilityBlockFits(eEffectParameter_BufferSimple, sizeof(BufferSimple)))) {
        return false;
    }
    // Indexed by parameter id and zeroed first, so a block that the mask leaves out reads back as
    // null below.
    void* pointers[kEffectParameterConstantBufferCount] = {};
    out.mpGroup = draw.mParameters.AddGroupForMask(context, pointers, mask);
    if (out.mpGroup == nullptr) {
        return false;
    }
    out.mpCamera = static_cast<BufferCamera*>(pointers[eEffectParameter_BufferCamera]);
    out.mpObject = static_cast<BufferObject*>(pointers[eEffectParameter_BufferObject]);
    out.mpSimple = static_cast<BufferSimple*>(pointers[eEffectParameter_BufferSimple]);
    // Success promises that each block asked for can be written, so callers dereference those
    // pointers without testing them. On failure they abandon the draw.
    return out.mpObject != nullptr && (!camera || out.mpCamera != nullptr) &&
           (!simple || out.mpSimple != nullptr);
}

// A camera description of the pass: its viewport and size, identity view and the projection.
ViewCameraDesc PassCamera(const UtilityPassDesc& pass, const Matrix4& projection) {
    // The view matrix is left at the description's default; screen draws put their placement in
    // the world matrix and only the projection varies.
    ViewCameraDesc desc;
    for (int32_t i = 0; i < 4; ++i) {
        desc.mViewport[i] = pass.mViewport[i];
    }
    desc.mTargetWidth = pass.mWidth;
    desc.mTargetHeight = pass.mHeight;
    desc.mProjectionMatrix = projection;
    return desc;
}

// Pixel coordinates of a target, y down: left 0, right width, bottom height, top 0.
Matrix4 PixelProjection(const int32_t targetSize[2]) {
    // Passing the height as bottom and 0 as top is what turns y downwards. On a 1920 by 1080
    // target, pixel (0, 0) lands at clip (-1, 1) and pixel (960, 540) at the centre.
    Matrix4 projection;
    projection.SetOrthoOffCenterLH(0.0f, static_cast<float>(targetSize[0]), static_cast<float>(targetSize[1]),
                                   0.0f, 0.0f, 1.0f);
    return projection;
}

// Copies the caller's three state words, then lets the pass decide the inverted-depth field. The
// copy has to come first, as it would otherwise overwrite that field; the same holds for other
// fields set by callers, which they change after this call.
void SetUtilityState(RenderDraw& draw, const uint32_t words[3], const UtilityPassDesc& pass) {
    for (int32_t w = 0; w < 3; ++w) {
        draw.mRenderState[w] = words[w];
    }
    RenderStateFields::SetField(draw.mRenderState, eRenderState_InvertDepth, pass.mbInvertedDepth ? 1u : 0u);
}

// Screen draws: no culling, no depth test or write, depth function less or equal.
void SetScreenState(RenderDraw& draw) {
    // Call this after SetUtilityState, which replaces all the state words.
    RenderStateFields::SetField(draw.mRenderState, eRenderState_CullMode, 0);
    RenderStateFields::SetField(draw.mRenderState, eRenderState_DepthTest, 0);
    RenderStateFields::SetField(draw.mRenderState, eRenderState_DepthWrite, 0);
    RenderStateFields::SetField(draw.mRenderState, eRenderState_DepthFunc, kScreenDepthFunc);
}

// Draws of this library are made on the fly and have no visibility entry of their own, so they
// carry the always-visible index.
RenderDraw UtilityDefaultDraw() {
    RenderDraw draw;
    draw.mVisibilityIndex = RenderDraw::kAlwaysVisible;
    return draw;
}

// Points draw at built-in shape entry; false when it is not built.
bool SetUtilityShape(RenderDraw& draw, int32_t entry, const GFXFrameContext& context) {
    // The state is stored even when it is null, so a caller that gets false must drop the draw and
    // not link it.
    K4GFXVertexState* state = RenderUtility::GetUtilityVertexState(entry, context.GetFrameNumber());
    draw.mpVertexState = state;
    return state != nullptr;
}

// Callers pass a draw on their stack and some change it and link it again, as the wire box and the
// arrow do. The hook therefore has to keep its own copy, and the pointer it returns is the linked
// draw, not the argument. Without a hook nothing is linked.
RenderDraw* LinkUtilityDraw(RenderPass& pass, const RenderDraw& draw) {
    const RenderUtilityGraphHooks& hooks = RenderUtility::GetGraphHooks();
    return hooks.mpAddDraw != nullptr ? hooks.mpAddDraw(pass, draw) : nullptr;
}

// True also promises a frame context, which is why callers dereference mpContext without a test of
// their own.
bool DescribeUtilityPass(RenderPass& pass, UtilityPassDesc& out) {
    const RenderUtilityGraphHooks& hooks = RenderUtility::GetGraphHooks();
    return hooks.mpDescribePass != nullptr && hooks.mpDescribePass(pass, out) && out.mpContext != nullptr;
}

// Null when the graph has installed no hook or the hook finds no pass; the callers treat both as
// nothing to draw.
RenderPass* UtilityViewPass(RenderSceneView& view, int32_t passId) {
    const RenderUtilityGraphHooks& hooks = RenderUtility::GetGraphHooks();
    return hooks.mpGetViewPass != nullptr ? hooks.mpGetViewPass(view, passId) : nullptr;
}

// Steps 1 to 6 of every screen-space draw (billboards, strings, 2D lines, screen quads): the
// program, the draw with its sort key and render state, and the camera, object and simple
// blocks (the simple block's colour converted, no clip plane; the caller may refill it).
// False when there is no program or memory ran out.
bool SetUpScreenDraw(const UtilityPassDesc& pass, const DebugDraw2DParams& params, uint32_t effect,
                     const uint32_t features[2], const Matrix4& projection, const Matrix4& world,
                     bool textured, RenderDraw& draw, UtilityBlocks& blocks) {
    GFXFrameContext& context = *pass.mpContext;
    // The program is looked up first so that a draw which cannot run takes no constant memory from
    // the frame.
    draw.mpProgram = UtilityProgram(context, effect, features, 0);
    if (draw.mpProgram == nullptr) {
        return false;
    }
    draw.mSortKey = params.mSortKey;
    SetUtilityState(draw, params.mRenderState, pass);
    // Camera and simple blocks are both requested, so after success the three fills below write
    // through non-null pointers.
    if (!AddUtilityBlocks(context, draw, true, true, textured, blocks)) {
        return false;
    }
    FillCameraConstants(*blocks.mpCamera, PassCamera(pass, projection));
    ObjectConstantsFill(*blocks.mpObject, world, ObjectParameters());
    // A zero plane stands for no clipping, in step with variant 0 of the program chosen above.
    const float noPlane[4] = {};
    SimpleConstantsFill(*blocks.mpSimple, UtilityDraw::ShaderColor(params.mColor), noPlane);
    return true;
}

// The blocks must have been added with textured set, since that is what puts the diffuse sampler
// into the group. The touch ties the texture to this frame before the draw refers to it.
void BindUtilityTexture(GFXFrameContext& context, UtilityBlocks& blocks, K4Texture* texture) {
    texture->TouchForFrame(&context);
    blocks.mpGroup->SetTexture(eEffectParameter_Sampler_sDiffuseMap, texture, 0);
}

// A quad of the unit shape over the viewport (DrawScreenTexture, DrawScreenQuad): a projection
// of the viewport narrowed to the reference aspect ratio when asked, the screen render state
// over base (blend mode 0 first when blendNormal).
RenderDraw* DrawUtilityScreenQuad(RenderPass& pass, const DebugDraw2DParams& params, bool blendNormal,
                                  bool keepAspect, bool flipY) {
    // Nothing is allocated until the pass has been described, as the frame context comes from that
    // description.
    UtilityPassDesc desc;
    if (!DescribeUtilityPass(pass, desc)) {
        return nullptr;
    }
    GFXFrameContext& context = *desc.mpContext;
    // The width of the projection in units of the quad. A 4:3 viewport gives c = 0.75 and a span
    // from 0.125 to 0.875, so the quad's sides are cropped. A 21:9 viewport gives c = 1.3125 and a
    // span from about -0.156 to 1.156, so the quad is centred with room at both sides.
    const float c = keepAspect ? RenderDevice::GetViewportAspectRatio() / kReferenceAspectRatio : 1.0f;
    const float left = (1.0f - c) / 2.0f;
    Matrix4 projection;
    // The quad covers 0 to 1 in both directions. Bottom 1 and top 0 give y down; flipY swaps them
    // and mirrors the image vertically.
    projection.SetOrthoOffCenterLH(left, left + c, flipY ? 0.0f : 1.0f, flipY ? 1.0f : 0.0f, 0.0f, 1.0f);
    const bool textured = params.mpTexture != nullptr;
    RenderDraw draw = UtilityDefaultDraw();
    // Whether there is a texture decides three things that must agree: the effect, the sampler in
    // the parameter group and the bind further down.
    UtilityBlocks blocks;
    if (!SetUpScreenDraw(desc, params,
                         textured ? RenderUtility::kEffectSimpleTexture : RenderUtility::kEffectSimple,
                         params.mFeatures, projection, Matrix4(), textured, draw, blocks)) {
        return nullptr;
    }
    // The blend mode and the screen state are laid over the caller's words, so both must follow
    // SetUpScreenDraw, which copies those words into the draw.
    if (blendNormal) {
        RenderStateFields::SetBlendMode(draw.mRenderState, 0);
    }
    SetScreenState(draw);
    if (!SetUtilityShape(draw, 5, context)) {
        return nullptr;
    }
    // Shape 5 is used as a strip: four vertices, numbered 0 to 3, make two triangles.
    draw.SetVertexRange(0, 3);
    draw.SetPrimitives(kTriangleStrip, 0, 2, 1);
    if (textured) {
        BindUtilityTexture(context, blocks, params.mpTexture);
    }
    return LinkUtilityDraw(pass, draw);
}

// The dynamic vertices of one draw from the pass's frame list; null when none can be had.
void* AcquireUtilityVertices(const UtilityPassDesc& pass, int32_t layout, uint64_t count, int32_t indexMode,
                             RenderDraw& draw, uint32_t& capacity) {
    // The count arrives in 64 bits so that a caller's product such as two vertices per line cannot
    // wrap. What does not fit 32 bits is refused here, which also keeps the callers' later 32-bit
    // ranges in bounds.
    if (pass.mpDynamicDraws == nullptr || count == 0 || count > 0xFFFFFFFFu) {
        return nullptr;
    }
    DynamicDrawResult result;
    if (!pass.mpDynamicDraws->AcquireForLayout(*pass.mpContext, result, layout, static_cast<uint32_t>(count),
                                               indexMode) ||
        result.mpVertices == nullptr) {
        return nullptr;
    }
    // The draw must use the vertex state that came with this memory. The capacity is passed back
    // so that writers can stop at its end.
    draw.mpVertexState = result.mpVertexState;
    capacity = result.mVertexCapacity;
    return result.mpVertices;
}

// What every world-space draw shares: the pass of the params, the program, the sort key and
// render state, the object and simple blocks (the camera block from the params' own camera).
struct WorldDraw {
    // Filled by SetUpWorldDraw. The caller then adds a shape or dynamic vertices and a primitive
    // range to mDraw and links it to mpPass. Nothing in here may be used when the set-up returned
    // false.
    RenderPass* mpPass = nullptr;
    UtilityPassDesc mDesc;
    RenderDraw mDraw = UtilityDefaultDraw();
    UtilityBlocks mBlocks;
};

// Steps of the world-space set-up; false (nothing drawn) when the view has no such pass, there
// is no program or memory ran out. The simple block is SimpleConstantsFill's unless the caller
// fills it again.
bool SetUpWorldDraw(RenderSceneView& view, const DebugDraw3DParams& params, uint32_t effect,
                    uint32_t extraFeatures, const Matrix4& world, WorldDraw& out) {
    // The pass id is unsigned in the params but signed in the hook; a larger value would turn
    // negative in the cast.
    if (params.mPass > 0x7FFFFFFFu) {
        return false;
    }
    out.mpPass = UtilityViewPass(view, static_cast<int32_t>(params.mPass));
    if (out.mpPass == nullptr || !DescribeUtilityPass(*out.mpPass, out.mDesc)) {
        return false;
    }
    GFXFrameContext& context = *out.mDesc.mpContext;
    // The extra bits go into the first feature word beside the caller's own. Callers use this to
    // switch on vertex colours for lines, triangles and the axis.
    const uint32_t features[2] = {params.mFeatures[0] | extraFeatures, params.mFeatures[1]};
    // A non-zero fourth component selects the program variant that clips; an all-zero plane
    // therefore means no clipping. The plane itself reaches the shader through the simple block
    // below.
    const uint32_t variant = params.mClipPlane[3] != 0.0f ? UtilityDraw::kVariantClipPlane : 0u;
    RenderDraw& draw = out.mDraw;
    draw.mpProgram = UtilityProgram(context, effect, features, variant);
    if (draw.mpProgram == nullptr) {
        return false;
    }
    draw.mSortKey = params.mSortKey;
    SetUtilityState(draw, params.mRenderState, out.mDesc);
    const bool ownCamera = params.mpCamera != nullptr;
    const RenderUtilityGraphHooks& hooks = RenderUtility::GetGraphHooks();
    // A camera was asked for but cannot be converted without the hook. Nothing is drawn, as the
    // draw would otherwise appear through some other camera.
    if (ownCamera && hooks.mpSetCameraFromCamera == nullptr) {
        return false;
    }
    // The camera block is added only for a camera of the params' own. Without one the draw carries
    // no camera constants, and mBlocks.mpCamera stays null.
    if (!AddUtilityBlocks(context, draw, ownCamera, true, false, out.mBlocks)) {
        return false;
    }
    if (ownCamera) {
        // The description starts with the pass's viewport and size; the hook then works on it from
        // the given camera before it is turned into constants.
        ViewCameraDesc desc = PassCamera(out.mDesc, Matrix4());
        hooks.mpSetCameraFromCamera(view, *params.mpCamera, desc);
        FillCameraConstants(*out.mBlocks.mpCamera, desc);
    }
    ObjectConstantsFill(*out.mBlocks.mpObject, world, ObjectParameters());
    SimpleConstantsFill(*out.mBlocks.mpSimple, UtilityDraw::ShaderColor(params.mColor), params.mClipPlane);
    return true;
}

// Callers multiply this on the left of the params' world matrix. With row vectors the left factor
// acts first, so the shape is scaled in its own space before it is placed.
Matrix4 UtilityScale(const Vector3& scale) {
    Matrix4 m;
    m.SetScale(scale.x, scale.y, scale.z);
    return m;
}

Matrix4 UtilityUniformScale(float scale) {
    Matrix4 m;
    m.SetUniformScale(scale);
    return m;
}

// The box shapes (DrawBox, DrawOrientedBox) with world' already made.
RenderDraw* DrawUtilityBox(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                           const Matrix4& world) {
    // Styles other than solid and wire are rejected before any frame memory is taken.
    if (style != eDebugDraw_Solid && style != eDebugDraw_Wire) {
        return nullptr;
    }
    WorldDraw setup;
    if (!SetUpWorldDraw(view, params, RenderUtility::kEffectSimple, 0, world, setup)) {
        return nullptr;
    }
    RenderDraw& draw = setup.mDraw;
    // The wire and solid boxes are separate templates with their own indices, but both address
    // eight corners, hence the common vertex range 0 to 7.
    if (!SetUtilityShape(draw, style == eDebugDraw_Wire ? 9 : 10, *setup.mDesc.mpContext)) {
        return nullptr;
    }
    draw.SetVertexRange(0, 7);
    if (style == eDebugDraw_Solid) {
        // 36 indices are 12 triangles, two for each of the six faces.
        draw.SetIndexed(kTriangleList, 0, 36, 1);
        return LinkUtilityDraw(*setup.mpPass, draw);
    }
    // Four line strips of three segments each, from the template.
    RenderDraw* first = nullptr;
    // Strip n starts at index 4n, so the strips read indices 0 to 3, 4 to 7, 8 to 11 and 12 to 15.
    // Four strips of three segments give the box's 12 edges. The one local draw is linked four
    // times with only its index range changed.
    for (uint32_t strip = 0; strip < 4; ++strip) {
        draw.SetIndexed(kLineStrip, 4 * strip, 4, 1);
        RenderDraw* added = LinkUtilityDraw(*setup.mpPass, draw);
        // Strips linked before a failure stay in the pass, and the first of them is still
        // returned.
        if (added == nullptr) {
            break;
        }
        first = first != nullptr ? first : added;
    }
    return first;
}

} // namespace

// --- Fonts ---

// --- Screen space ---

RenderDraw* RenderUtility::DrawScreenTexture(RenderPass& pass, K4Texture* texture, const Color& color,
                                             bool keepAspect, bool flipY) {
    // A missing texture draws nothing here, whereas DrawScreenQuad falls back to a plain coloured
    // quad.
    if (texture == nullptr) {
        return nullptr;
    }
    DebugDraw2DParams params;
    params.mpTexture = texture;
    params.mColor = color;
    // The params are built from the default render state, so a caller of this short form has no
    // say in blending or depth: the helper sets blend mode 0 and the screen state on top.
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        params.mRenderState[w] = defaults.mData[w];
    }
    return DrawUtilityScreenQuad(pass, params, true, keepAspect, flipY);
}

RenderDraw* RenderUtility::DrawScreenQuad(RenderPass& pass, const DebugDraw2DParams& params, bool keepAspect,
                                          bool flipY) {
    // Passing false keeps the blend mode in the caller's render state; culling and depth are still
    // overridden.
    return DrawUtilityScreenQuad(pass, params, false, keepAspect, flipY);
}

RenderDraw* RenderUtility::AddFullScreenDraw(RenderPass& pass, K4EffectCacheProgram* program,
                                             const EffectParameterSet& parameters,
                                             const uint32_t renderState[3], uint32_t highestVertex) {
    UtilityPassDesc desc;
    // The program and state come from the caller, so they are checked here, together with the
    // pass, before anything is allocated.
    if (program == nullptr || renderState == nullptr || !DescribeUtilityPass(pass, desc)) {
        return nullptr;
    }
    GFXFrameContext& context = *desc.mpContext;
    RenderDraw draw = UtilityDefaultDraw();
    draw.mpProgram = program;
    for (int32_t w = 0; w < 3; ++w) {
        draw.mRenderState[w] = renderState[w];
    }
    // Only culling is overridden. The remaining fields are used as the caller gave them, and this
    // path does not apply the pass's inverted-depth setting as AddScreenQuadDraw does.
    RenderStateFields::SetField(draw.mRenderState, eRenderState_CullMode, 0);
    UtilityBlocks blocks;
    // No simple block and no sampler: colour and textures, where the program needs them, must come
    // in the caller's parameter set.
    if (!AddUtilityBlocks(context, draw, true, false, false, blocks)) {
        return nullptr;
    }
    FillCameraConstants(*blocks.mpCamera, PassCamera(desc, Matrix4()));
    ObjectConstantsFill(*blocks.mpObject, Matrix4(), ObjectParameters());
    // The caller's parameters are added behind the camera and object blocks. An empty set is
    // skipped, and a failed append drops the draw, which has not been linked yet.
    if (!parameters.IsEmpty() && !draw.mParameters.Append(context.GetHeap(), parameters)) {
        return nullptr;
    }
    if (!SetFullScreenTriangle(draw, context.GetFrameNumber())) {
        return nullptr;
    }
    // The range is inclusive, so the caller passes the number of the last vertex and not a count.
    // The primitives are not set here; that is left to SetFullScreenTriangle.
    draw.SetVertexRange(0, highestVertex);
    return LinkUtilityDraw(pass, draw);
}

RenderDraw* RenderUtility::AddScreenQuadDraw(RenderPass& pass, K4EffectCacheProgram* program,
                                             const EffectParameterSet& parameters,
                                             const uint32_t renderState[3], const Matrix4& world) {
    UtilityPassDesc desc;
    if (program == nullptr || renderState == nullptr || !DescribeUtilityPass(pass, desc)) {
        return nullptr;
    }
    GFXFrameContext& context = *desc.mpContext;
    RenderDraw draw = UtilityDefaultDraw();
    draw.mpProgram = program;
    // Unlike the full-screen triangle, the quad keeps the caller's cull mode and takes the
    // inverted-depth field from the pass.
    SetUtilityState(draw, renderState, desc);
    UtilityBlocks blocks;
    if (!AddUtilityBlocks(context, draw, true, false, false, blocks)) {
        return nullptr;
    }
    // The same projection as the screen quads': the viewport from 0 to 1, y down.
    Matrix4 projection;
    projection.SetOrthoOffCenterLH(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    FillCameraConstants(*blocks.mpCamera, PassCamera(desc, projection));
    // The world matrix places the quad in that 0 to 1 space: a scale of one half with no
    // translation covers the top left quarter of the viewport.
    ObjectConstantsFill(*blocks.mpObject, world, ObjectParameters());
    if (!parameters.IsEmpty() && !draw.mParameters.Append(context.GetHeap(), parameters)) {
        return nullptr;
    }
    if (!SetUtilityShape(draw, 5, context)) {
        return nullptr;
    }
    draw.SetVertexRange(0, 3);
    draw.SetPrimitives(kTriangleStrip, 0, 2, 1);
    return LinkUtilityDraw(pass, draw);
}

RenderDraw* RenderUtility::DrawBillboard(RenderPass& pass, const DebugDraw2DParams& params,
                                         const Vector2& position, const Vector2& size, float rotation) {
    // The position is a fraction of the target while the size is in pixels. On a 1920 by 1080
    // target the position (0.5, 0.25) becomes pixel (960, 270), the top left corner of the
    // unrotated quad.
    const float width = static_cast<float>(params.mTargetSize[0]);
    const float height = static_cast<float>(params.mTargetSize[1]);
    const Vector3 p(width * position.x, height * position.y, 0.0f);
    // The margin at the left and top edges is the quad's size, doubled when it is turned. A quad
    // 100 pixels wide is kept down to x = -100, or -200 with a rotation.
    const float grow = rotation != 0.0f ? 2.0f : 1.0f;
    const Vector2 s(size.x * grow, size.y * grow);
    // Written as the negation of the accepted range, so a position or size that is not a number is
    // rejected too. This happens before the pass is described, so quads outside the target cost
    // little.
    if (!(p.x >= -s.x && position.x < 1.0f && p.y >= -s.y && position.y < 1.0f)) {
        return nullptr;
    }
    UtilityPassDesc desc;
    if (!DescribeUtilityPass(pass, desc)) {
        return nullptr;
    }
    GFXFrameContext& context = *desc.mpContext;
    // Row vectors: scale to the size, then (turning about the quad's centre) place it.
    Matrix4 world;
    // For an angle of practically zero the unit quad is scaled and moved directly, without the
    // detour through its centre.
    if (std::fabs(rotation) <= 0.000001f) {
        world.SetScaleTranslation(Vector3(size.x, size.y, 1.0f), p);
    } else {
        Matrix4 scale;
        // Moves the scaled quad so that its centre is at the origin: with size (100, 40) it runs
        // from -50 to 50 and from -20 to 20. Without this step it would turn about its corner.
        scale.SetScaleTranslation(Vector3(size.x, size.y, 1.0f),
                                  Vector3(-size.x / 2.0f, -size.y / 2.0f, 0.0f));
        Quaternion turn;
        turn.SetAxisAngle(Vector3(0.0f, 0.0f, -1.0f), rotation);
        Matrix4 place;
        // Puts the centre at p plus half the size, so the quad turns in place. For p = (960, 270)
        // and size (100, 40) that is (1010, 290), the same centre as without a rotation.
        place.SetRotationTranslation(turn, Vector3(size.x / 2.0f + p.x, size.y / 2.0f + p.y, p.z));
        world = scale * place;
    }
    K4Texture* texture = params.mpTexture;
    RenderDraw draw = UtilityDefaultDraw();
    UtilityBlocks blocks;
    if (!SetUpScreenDraw(desc, params, texture != nullptr ? kEffectSimpleTexture : kEffectSimple,
                         params.mFeatures, PixelProjection(params.mTargetSize), world, texture != nullptr,
                         draw, blocks)) {
        return nullptr;
    }
    // SetUpScreenDraw has already written the simple block, but without texture coordinates. It is
    // filled again in full, so the colour has to be given once more.
    SimplePrimitiveParams simple;
    simple.mColor = UtilityDraw::ShaderColor(params.mColor);
    if (texture != nullptr) {
        // The params' rectangle is combined with the texture's own scale and offset; without a
        // texture the rectangle is ignored.
        simple.SetTextureRect(Vector2(params.mUVRect[0], params.mUVRect[1]),
                              Vector2(params.mUVRect[2], params.mUVRect[3]), texture->mUVScale,
                              texture->mUVOffset);
    }
    SimpleConstantsFillFromParams(*blocks.mpSimple, simple);
    if (!SetUtilityShape(draw, 5, context)) {
        return nullptr;
    }
    draw.SetVertexRange(0, 3);
    draw.SetPrimitives(kTriangleStrip, 0, 2, 1);
    if (texture != nullptr) {
        BindUtilityTexture(context, blocks, texture);
    }
    return LinkUtilityDraw(pass, draw);
}

RenderDraw* RenderUtility::DrawBillboard(RenderSceneView& view, const DebugDraw2DParams& params,
                                         const Vector2& position, const Vector2& size, float rotation) {
    // The view forms only find the pass named in the params and hand over to the pass form.
    RenderPass* pass = UtilityViewPass(view, params.mPass);
    return pass != nullptr ? DrawBillboard(*pass, params, position, size, rotation) : nullptr;
}

RenderDraw* RenderUtility::DrawString(RenderPass& pass, const DebugDraw2DParams& params,
                                      const Vector2& position, const char* text, int32_t length) {
    UtilityPassDesc desc;
    if (!DescribeUtilityPass(pass, desc)) {
        return nullptr;
    }
    GFXFrameContext& context = *desc.mpContext;
    // The params' font wins; the default font is asked for only when there is none.
    Font* font = params.mpFont != nullptr ? params.mpFont : GetDefaultFont(context);
    const uint32_t features[2] = {params.mFeatures[0], params.mFeatures[1]};
    // The shared quad indices cover kQuadCount characters.
    if (font == nullptr || UtilityProgram(context, kEffectText, features, 0) == nullptr || text == nullptr ||
        length <= 0 || static_cast<uint32_t>(length) > RenderUtilityResources::kQuadCount) {
        return nullptr;
    }
    font->TouchForFrame(&context);
    // One pass over the text lays the glyphs out, rasterising those of a runtime font and
    // queuing their pages' uploads, and writes the quads of the first glyph's page into the
    // first draw's vertices while it notes the pages the glyphs lie on, in order of first use:
    // one draw per page. Text on more than one page lays out again for each further page, into
    // that page's own draw.
    RenderDraw first = UtilityDefaultDraw();
    uint32_t firstCapacity = 0;
    // Four vertices for each character is an upper bound taken before the layout is known; only
    // the quads really written are drawn.
    auto* firstVertices = static_cast<float*>(AcquireUtilityVertices(
        desc, 8, uint64_t{4} * static_cast<uint32_t>(length), kSharedQuadIndices, first, firstCapacity));
    if (firstVertices == nullptr) {
        return nullptr;
    }
    constexpr int32_t kMaxPages = 8;
    int32_t pages[kMaxPages] = {};
    int32_t pageCount = 0;
    // The capacity is in vertices, and a quad needs four.
    const uint32_t maxQuads = firstCapacity / 4;
    uint32_t written = 0;
    UtilityDraw::LayoutString(*font, &context, text, length,
                              [&](float x0, float y0, float x1, float y1, const UtilityGlyph& glyph) {
                                  // Adds a page the first time a glyph lies on it. At most eight
                                  // pages are kept, and only glyphs on a kept page are drawn.
                                  if (std::find(pages, pages + pageCount, glyph.mPage) == pages + pageCount &&
                                      pageCount < kMaxPages) {
                                      pages[pageCount++] = glyph.mPage;
                                  }
                                  // The first glyph has just put its page into pages[0], so it
                                  // matches here. Glyphs of other pages are left for the later
                                  // draws.
                                  if (glyph.mPage == pages[0] && written < maxQuads) {
                                      // A quad takes 16 floats, four for each of its vertices, so
                                      // quad n starts at float 16n.
                                      UtilityDraw::WriteGlyphQuad(firstVertices + 16 * written, x0, y0, x1,
                                                                  y1, glyph);
                                      ++written;
                                  }
                              });
    // The loop below needs at least one page so that even a string without glyphs returns a draw.
    if (pageCount == 0) {
        pages[pageCount++] = 0; // nothing to draw: one empty draw
    }
    // Pages whose upload no executed frame carried yet (changed without a frame, or queued on a
    // frame that was dropped, such as an overlay pass that failed) go with this one.
    if (font->mIsRuntime) {
        // This has to follow the layout, which may have queued new pages. The cache is only looked
        // up, so nothing is uploaded when there is none.
        if (GlyphCache* cache = GlyphCache::GetIfMade()) {
            cache->UploadPending(&context);
        }
    }
    // Glyph quads are laid out in pixels from the string's own origin, so the world matrix only
    // moves that origin to its place on the target.
    Matrix4 world;
    world.SetTranslation(Vector3(static_cast<float>(params.mTargetSize[0]) * position.x,
                                 static_cast<float>(params.mTargetSize[1]) * position.y, 0.0f));
    RenderDraw* last = nullptr;
    for (int32_t p = 0; p < pageCount; ++p) {
        // The lookup is by page here, not by character: only the page field of the glyph record is
        // filled in.
        Font::GlyphInfo onPage;
        onPage.mTexturePage = pages[p];
        K4Texture* texture = font->GetGlyphTexture(onPage);
        if (texture != nullptr) {
            K4RenderResource::MarkUsed(texture, &context);
        }
        // The first page's draw already holds the vertex state of the quads written during the
        // layout and must be carried on. Further pages begin with an empty draw and get their own
        // vertices.
        RenderDraw draw = p == 0 ? first : UtilityDefaultDraw();
        UtilityBlocks blocks;
        if (!SetUpScreenDraw(desc, params, kEffectText, features, PixelProjection(params.mTargetSize), world,
                             texture != nullptr, draw, blocks)) {
            // Draws of earlier pages stay linked, and the latest of them is returned; a failure on
            // the first page returns null.
            return last;
        }
        uint32_t quads = written;
        // How many glyphs lie on this page is not known yet, so each further page reserves room
        // for the whole string again.
        if (p > 0) {
            uint32_t capacity = 0;
            auto* vertices = static_cast<float*>(AcquireUtilityVertices(
                desc, 8, uint64_t{4} * static_cast<uint32_t>(length), kSharedQuadIndices, draw, capacity));
            if (vertices == nullptr) {
                return last;
            }
            quads =
                UtilityDraw::WriteStringQuads(*font, &context, text, length, pages[p], vertices, capacity);
        }
        if (texture != nullptr) {
            BindUtilityTexture(context, blocks, texture);
        }
        // With no quads the range is left alone, because 4 * 0 - 1 would wrap to the largest
        // unsigned value. Three quads give vertices 0 to 11 and six triangles.
        if (quads != 0) {
            draw.SetVertexRange(0, 4 * quads - 1);
            draw.SetPrimitives(kTriangleList, 0, 2 * quads, 1);
        }
        // For text on several pages the caller gets the draw of the last page only, so changes
        // made through the result do not reach the earlier ones.
        last = LinkUtilityDraw(pass, draw);
    }
    return last;
}

RenderDraw* RenderUtility::DrawString(RenderSceneView& view, const DebugDraw2DParams& params,
                                      const Vector2& position, const char* text, int32_t length) {
    RenderPass* pass = UtilityViewPass(view, params.mPass);
    return pass != nullptr ? DrawString(*pass, params, position, text, length) : nullptr;
}

RenderDraw* RenderUtility::DrawString(RenderPass& pass, const DebugDraw2DParams& params,
                                      const Vector2& position, const String& text) {
    // The size is 64 bits wide and the length parameter 32 bits signed. A longer string is
    // refused, since the cast could make its length negative or too small.
    const uint64_t length = text.size();
    return length <= 0x7FFFFFFF
               ? DrawString(pass, params, position, text.c_str(), static_cast<int32_t>(length))
               : nullptr;
}

RenderDraw* RenderUtility::DrawString(RenderSceneView& view, const DebugDraw2DParams& params,
                                      const Vector2& position, const String& text) {
    const uint64_t length = text.size();
    return length <= 0x7FFFFFFF
               ? DrawString(view, params, position, text.c_str(), static_cast<int32_t>(length))
               : nullptr;
}

RenderDraw* RenderUtility::DrawScreenTriangles(RenderPass& pass, const DebugDraw2DParams& params,
                                               uint32_t effect, const Matrix4& projection,
                                               const Matrix4& world, int32_t layout, const void* vertices,
                                               uint32_t vertexCount, const uint16_t* indices,
                                               uint32_t triangleCount) {
    // A layout that reports no vertex size cannot be copied, so it is refused along with empty
    // input.
    const uint32_t vertexSize = UtilityVertexLayout::GetVertexSize(layout);
    if (vertices == nullptr || vertexCount == 0 || triangleCount == 0 || vertexSize == 0) {
        return nullptr;
    }
    if (indices == nullptr) {
        // Quads of the shared pattern: four vertices and two triangles each.
        if (vertexCount % 4 != 0 || vertexCount / 4 > RenderUtilityResources::kQuadCount ||
            triangleCount > vertexCount / 2) {
            return nullptr;
        }
    } else {
        for (uint64_t i = 0; i < uint64_t{3} * triangleCount; ++i) {
            // One index beyond the vertices rejects the entire call, so the draw cannot read
            // outside the range given for it.
            if (indices[i] >= vertexCount) {
                return nullptr;
            }
        }
    }
    UtilityPassDesc desc;
    // The dynamic list is tested here because this method calls it directly and does not go
    // through AcquireUtilityVertices.
    if (!DescribeUtilityPass(pass, desc) || desc.mpDynamicDraws == nullptr) {
        return nullptr;
    }
    GFXFrameContext& context = *desc.mpContext;
    K4Texture* texture = params.mpTexture;
    RenderDraw draw = UtilityDefaultDraw();
    UtilityBlocks blocks;
    if (!SetUpScreenDraw(desc, params, effect, params.mFeatures, projection, world, texture != nullptr, draw,
                         blocks)) {
        return nullptr;
    }
    DynamicDrawResult result;
    const uint32_t indexCount = indices != nullptr ? 3 * triangleCount : 0;
    // The caller's indices need index memory of their own; without them the shared quad indices
    // are attached and only vertices are taken.
    const bool acquired =
        indices != nullptr
            ? desc.mpDynamicDraws->AcquireIndexedForLayout(context, result, layout, vertexCount, indexCount)
            : desc.mpDynamicDraws->AcquireForLayout(context, result, layout, vertexCount, kSharedQuadIndices);
    // All the room must be there before either copy. A smaller grant is refused, since part of the
    // triangles would refer to vertices that were not copied.
    if (!acquired || result.mpVertices == nullptr || result.mVertexCapacity < vertexCount ||
        (indices != nullptr && (result.mpIndices == nullptr || result.mIndexCapacity < indexCount))) {
        return nullptr;
    }
    // The source must hold vertexCount vertices in exactly the given layout, as the bytes are
    // copied without conversion. They may be released after the call.
    std::memcpy(result.mpVertices, vertices, uint64_t{vertexSize} * vertexCount);
    if (indices != nullptr) {
        std::memcpy(result.mpIndices, indices, sizeof(uint16_t) * indexCount);
    }
    draw.mpVertexState = result.mpVertexState;
    if (texture != nullptr) {
        BindUtilityTexture(context, blocks, texture);
    }
    // The vertex range ends at the last copied vertex, while the primitive count follows
    // triangleCount, so unused trailing quads are simply not drawn.
    draw.SetVertexRange(0, vertexCount - 1);
    draw.SetPrimitives(kTriangleList, 0, triangleCount, 1);
    return LinkUtilityDraw(pass, draw);
}

RenderDraw* RenderUtility::DrawStringFormat(RenderSceneView& view, const DebugDraw2DParams& params,
                                            const Vector2& position, const char* format, ...) {
    // A null format draws nothing rather than reaching the formatter.
    if (format == nullptr) {
        return nullptr;
    }
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    // Returns the length the full text would have, even when the buffer cuts it short, or a
    // negative value when formatting fails.
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) {
        return nullptr;
    }
    // A result of 3000 is cut to 2047, the characters the buffer really holds before its
    // terminator. An empty result passes length 0, for which DrawString draws nothing.
    const int32_t length =
        written < static_cast<int>(sizeof buffer) ? written : static_cast<int32_t>(sizeof buffer) - 1;
    return DrawString(view, params, position, buffer, length);
}

bool RenderUtility::MeasureString(Vector2& size, RenderSceneView& view, const DebugDraw2DParams& params,
                                  const char* text, int32_t length) {
    // Cleared first, so the caller finds a zero size whenever the measurement fails.
    size = Vector2(0.0f, 0.0f);
    const RenderUtilityGraphHooks& hooks = GetGraphHooks();
    // The view's context is only needed to find the default font. With a font in the params the
    // text can be measured without the hook.
    GFXFrameContext* context = hooks.mpGetViewContext != nullptr ? hooks.mpGetViewContext(view) : nullptr;
    Font* font = params.mpFont;
    if (font == nullptr && context != nullptr) {
        font = GetDefaultFont(*context);
    }
    // The target size is divided by below, so zero and negative sizes are refused.
    if (font == nullptr || params.mTargetSize[0] <= 0 || params.mTargetSize[1] <= 0) {
        return false;
    }
    const Vector2 pixels = UtilityDraw::MeasureStringPixels(*font, text, length);
    // The result is a fraction of the target, the same unit as DrawString's position: 192 pixels
    // on a target 1920 wide measure 0.1. It can be added to a position directly to place text
    // behind other text.
    size = Vector2(pixels.x / static_cast<float>(params.mTargetSize[0]),
                   pixels.y / static_cast<float>(params.mTargetSize[1]));
    return true;
}

bool RenderUtility::MeasureString(Vector2& size, RenderSceneView& view, const DebugDraw2DParams& params,
                                  const String& text) {
    const uint64_t length = text.size();
    // This path does not reach the other form, so it has to clear the size itself.
    if (length > 0x7FFFFFFF) {
        size = Vector2(0.0f, 0.0f);
        return false;
    }
    return MeasureString(size, view, params, text.c_str(), static_cast<int32_t>(length));
}

RenderDraw* RenderUtility::DrawLines2D(RenderPass& pass, const DebugDraw2DParams& params,
                                       const DebugLine2D* lines, uint32_t count) {
    UtilityPassDesc desc;
    if (lines == nullptr || count == 0 || !DescribeUtilityPass(pass, desc)) {
        return nullptr;
    }
    // Turns on vertex colours, as each line brings its own. The params stay untouched; only this
    // local copy of the features has the extra bit.
    const uint32_t features[2] = {params.mFeatures[0] | UtilityDraw::kFeatureVertexColor,
                                  params.mFeatures[1]};
    RenderDraw draw = UtilityDefaultDraw();
    UtilityBlocks blocks;
    if (!SetUpScreenDraw(desc, params, kEffectSimple, features, PixelProjection(params.mTargetSize),
                         Matrix4(), false, draw, blocks)) {
        return nullptr;
    }
    uint32_t capacity = 0;
    // Two vertices for each line, multiplied in 64 bits so that a very large count is refused by
    // the helper and does not wrap to a small one.
    void* vertices = AcquireUtilityVertices(desc, 7, uint64_t{2} * count, kNoIndices, draw, capacity);
    // A writer that returns 0 has produced no lines, so there is nothing to link.
    if (vertices == nullptr || UtilityDraw::WriteLines2D(lines, count, vertices, capacity) == 0) {
        return nullptr;
    }
    // Three lines use vertices 0 to 5 and three line primitives.
    draw.SetVertexRange(0, 2 * count - 1);
    draw.SetPrimitives(kLineList, 0, count, 1);
    return LinkUtilityDraw(pass, draw);
}

RenderDraw* RenderUtility::DrawLines2D(RenderSceneView& view, const DebugDraw2DParams& params,
                                       const DebugLine2D* lines, uint32_t count) {
    RenderPass* pass = UtilityViewPass(view, params.mPass);
    return pass != nullptr ? DrawLines2D(*pass, params, lines, count) : nullptr;
}

void RenderUtility::DrawCursors(RenderSceneView& view) {
    // Cursors are drawn entirely by the graph's hook; without one the call does nothing.
    const RenderUtilityGraphHooks& hooks = GetGraphHooks();
    if (hooks.mpDrawCursors != nullptr) {
        hooks.mpDrawCursors(view);
    }
}

// --- World space ---

RenderDraw* RenderUtility::DrawBox(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                   const Vector3& minimum, const Vector3& maximum) {
    Matrix4 box;
    // Half the extent as scale and the midpoint as translation fit a template whose corners lie at
    // -1 and 1. From (0, 0, 0) to (2, 4, 6) both come out as (1, 2, 3), so corner -1 lands on the
    // minimum and corner 1 on the maximum.
    box.SetScaleTranslation((maximum - minimum) * 0.5f, (minimum + maximum) * 0.5f);
    return DrawUtilityBox(view, params, style, box * params.mWorld);
}

RenderDraw* RenderUtility::DrawOrientedBox(RenderSceneView& view, const DebugDraw3DParams& params,
                                           int32_t style, const Vector3& minimum, const Vector3& maximum,
                                           const Quaternion& rotation, const Vector3& pivot) {
    Matrix4 box;
    // The box is placed relative to the pivot, so that the pivot lies at the origin when the
    // rotation is applied. If the pivot is the box's centre, this translation is zero and the box
    // turns in place.
    box.SetScaleTranslation((maximum - minimum) * 0.5f, (minimum + maximum) * 0.5f - pivot);
    Matrix4 turn;
    // Rotates about the origin, then moves back by the pivot. The order box, turn, world is the
    // order in which the steps act on a row vector; swapping the first two would scale along the
    // wrong axes.
    turn.SetRotationTranslation(rotation, pivot);
    return DrawUtilityBox(view, params, style, box * turn * params.mWorld);
}

RenderDraw* RenderUtility::DrawSphere(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                      const Vector3& radii) {
    if (style != eDebugDraw_Solid && style != eDebugDraw_Wire) {
        return nullptr;
    }
    WorldDraw setup;
    // The unit sphere is scaled by the radii before the params' world matrix, so unequal radii
    // give an ellipsoid along the local axes.
    if (!SetUpWorldDraw(view, params, kEffectSimple, 0, UtilityScale(radii) * params.mWorld, setup)) {
        return nullptr;
    }
    RenderDraw& draw = setup.mDraw;
    if (!SetUtilityShape(draw, style == eDebugDraw_Wire ? 11 : 12, *setup.mDesc.mpContext)) {
        return nullptr;
    }
    // Each style has its own template: 231 vertices and 400 segments for wire, 247 vertices and
    // 432 triangles for solid. These numbers must follow the meshes built for shapes 11 and 12.
    if (style == eDebugDraw_Wire) {
        draw.SetVertexRange(0, 230);
        draw.SetIndexed(kLineList, 0, 800, 1);
    } else {
        draw.SetVertexRange(0, 246);
        draw.SetIndexed(kTriangleList, 0, 1296, 1);
    }
    return LinkUtilityDraw(*setup.mpPass, draw);
}

RenderDraw* RenderUtility::DrawSphere(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                      float radius) {
    return DrawSphere(view, params, style, Vector3(radius, radius, radius));
}

RenderDraw* RenderUtility::DrawCylinder(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                        const Vector3& scale) {
    WorldDraw setup;
    // Only the wire style exists. The order of the tests matters: SetUpWorldDraw fills in the
    // description whose context the shape lookup then dereferences.
    if (style != eDebugDraw_Wire ||
        !SetUpWorldDraw(view, params, kEffectSimple, 0, UtilityScale(scale) * params.mWorld, setup) ||
        !SetUtilityShape(setup.mDraw, 18, *setup.mDesc.mpContext)) {
        return nullptr;
    }
    setup.mDraw.SetVertexRange(0, 230);
    // 800 indices are 400 line segments; the ranges must match the mesh built for shape 18.
    setup.mDraw.SetIndexed(kLineList, 0, 800, 1);
    return LinkUtilityDraw(*setup.mpPass, setup.mDraw);
}

RenderDraw* RenderUtility::DrawArc(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                   float radius, float angle1, float angle2) {
    if (style != eDebugDraw_Solid && style != eDebugDraw_Wire) {
        return nullptr;
    }
    WorldDraw setup;
    // The points are made for a unit radius, and the scale brings them to the wanted size.
    if (!SetUpWorldDraw(view, params, kEffectSimple, 0, UtilityUniformScale(radius) * params.mWorld, setup)) {
        return nullptr;
    }
    RenderDraw& draw = setup.mDraw;
    // The angles may come in either order: 45 and -30 give an arc from -30 to 45.
    const float start = angle1 < angle2 ? angle1 : angle2;
    const float end = angle1 < angle2 ? angle2 : angle1;
    // Stands for the full circles, whose templates are drawn with all their points; a partial arc
    // replaces it with the number really written.
    uint32_t points = kArcMaxPoints;
    // Angles are in degrees. A span of a full turn or more uses a prebuilt circle and takes no
    // dynamic vertices.
    if (std::fabs(end - start) >= 360.0f) {
        if (!SetUtilityShape(draw, style == eDebugDraw_Wire ? 16 : 17, *setup.mDesc.mpContext)) {
            return nullptr;
        }
    } else {
        const int32_t arcStyle = style == eDebugDraw_Solid ? kArcFilled : kArcOutline;
        // A filled arc writes two vertices for each point along the curve so that they form a
        // strip; the outline writes one.
        const uint32_t perPoint = arcStyle == kArcFilled ? 2 : 1;
        uint32_t capacity = 0;
        // The 66 vertices of a filled arc are 33 points, the ends of its 32 steps, with two
        // vertices each.
        auto* vertices = static_cast<float*>(AcquireUtilityVertices(
            setup.mDesc, 0, arcStyle == kArcFilled ? 66 : 34, kNoIndices, draw, capacity));
        if (vertices == nullptr) {
            return nullptr;
        }
        // An arc too short for its 32 steps writes fewer points: only those are drawn.
        points = WriteArcPoints(start, end, arcStyle, vertices, capacity) / perPoint;
        // A single point makes neither a segment nor a triangle. Stopping here also keeps the
        // subtractions below from reaching zero or wrapping.
        if (points < 2) {
            return nullptr;
        }
    }
    // With 33 points the filled arc is a strip of 66 vertices and 64 triangles, and the outline is
    // a strip of 33 vertices and 32 segments.
    if (style == eDebugDraw_Solid) {
        draw.SetVertexRange(0, 2 * points - 1);
        draw.SetPrimitives(kTriangleStrip, 0, 2 * points - 2, 1);
    } else {
        draw.SetVertexRange(0, points - 1);
        draw.SetPrimitives(kLineStrip, 0, points - 1, 1);
    }
    return LinkUtilityDraw(*setup.mpPass, draw);
}

RenderDraw* RenderUtility::DrawArrow(RenderSceneView& view, const DebugDraw3DParams& params, float length) {
    WorldDraw setup;
    // The arrow is a template of unit length scaled evenly, so its head grows with the shaft.
    if (!SetUpWorldDraw(view, params, kEffectSimple, 0, UtilityUniformScale(length) * params.mWorld, setup) ||
        !SetUtilityShape(setup.mDraw, 14, *setup.mDesc.mpContext)) {
        return nullptr;
    }
    RenderDraw& draw = setup.mDraw;
    draw.SetVertexRange(0, 13);
    // The shaft, then the head's four triangles, from the one template.
    draw.SetPrimitives(kLineStrip, 0, 1, 1);
    RenderDraw* shaft = LinkUtilityDraw(*setup.mpPass, draw);
    // Without the shaft the head is not attempted. Once the shaft is linked it is returned,
    // whether or not the head could be added.
    if (shaft == nullptr) {
        return nullptr;
    }
    // Starts at vertex 2, behind the two of the shaft; four triangles then use vertices 2 to 13,
    // the end of the range set above.
    draw.SetPrimitives(kTriangleList, 2, 4, 1);
    LinkUtilityDraw(*setup.mpPass, draw);
    return shaft;
}

RenderDraw* RenderUtility::DrawAxis(RenderSceneView& view, const DebugDraw3DParams& params, float length) {
    WorldDraw setup;
    // The vertex colour feature lets the three axes take their colours from the template.
    if (!SetUpWorldDraw(view, params, kEffectSimple, UtilityDraw::kFeatureVertexColor,
                        UtilityUniformScale(length) * params.mWorld, setup) ||
        !SetUtilityShape(setup.mDraw, 15, *setup.mDesc.mpContext)) {
        return nullptr;
    }
    setup.mDraw.SetVertexRange(0, 5);
    // Three separate segments of two vertices each, one for each axis.
    setup.mDraw.SetPrimitives(kLineList, 0, 3, 1);
    return LinkUtilityDraw(*setup.mpPass, setup.mDraw);
}

RenderDraw* RenderUtility::DrawLines(RenderSceneView& view, const DebugDraw3DParams& params,
                                     const DebugLine3D* lines, uint32_t count) {
    WorldDraw setup;
    // The input is tested before the set-up, so an empty call takes nothing from the frame. The
    // lines are in the space of the params' world matrix and have their own colours.
    if (lines == nullptr || count == 0 ||
        !SetUpWorldDraw(view, params, kEffectSimple, UtilityDraw::kFeatureVertexColor, params.mWorld,
                        setup)) {
        return nullptr;
    }
    uint32_t capacity = 0;
    void* vertices =
        AcquireUtilityVertices(setup.mDesc, 6, uint64_t{2} * count, kNoIndices, setup.mDraw, capacity);
    if (vertices == nullptr || UtilityDraw::WriteLines3D(lines, count, vertices, capacity) == 0) {
        return nullptr;
    }
    // Two times count was checked to fit 32 bits when the vertices were acquired, so this cannot
    // wrap.
    setup.mDraw.SetVertexRange(0, 2 * count - 1);
    setup.mDraw.SetPrimitives(kLineList, 0, count, 1);
    return LinkUtilityDraw(*setup.mpPass, setup.mDraw);
}

RenderDraw* RenderUtility::DrawTriangles(RenderSceneView& view, const DebugDraw3DParams& params,
                                         const DebugTriangle* triangles, uint32_t count,
                                         bool perVertexColors) {
    WorldDraw setup;
    // Vertex colours are switched on for both settings of perVertexColors; the flag only tells
    // WriteTriangles how to fill them.
    if (triangles == nullptr || count == 0 ||
        !SetUpWorldDraw(view, params, kEffectSimple, UtilityDraw::kFeatureVertexColor, params.mWorld,
                        setup)) {
        return nullptr;
    }
    uint32_t capacity = 0;
    void* vertices =
        AcquireUtilityVertices(setup.mDesc, 6, uint64_t{3} * count, kNoIndices, setup.mDraw, capacity);
    if (vertices == nullptr ||
        UtilityDraw::WriteTriangles(triangles, count, perVertexColors, vertices, capacity) == 0) {
        return nullptr;
    }
    // Three vertices for each triangle: two triangles use vertices 0 to 5.
    setup.mDraw.SetVertexRange(0, 3 * count - 1);
    setup.mDraw.SetPrimitives(kTriangleList, 0, count, 1);
    return LinkUtilityDraw(*setup.mpPass, setup.mDraw);
}

RenderDraw* RenderUtility::DrawCurve(RenderSceneView& view, const DebugDraw3DParams& params,
                                     const DebugCurve& curve) {
    WorldDraw setup;
    // A curve has one colour, so the vertex colour feature stays off and the colour comes from the
    // simple block.
    if (!SetUpWorldDraw(view, params, kEffectSimple, 0, params.mWorld, setup)) {
        return nullptr;
    }
    uint32_t capacity = 0;
    auto* vertices =
        static_cast<float*>(AcquireUtilityVertices(setup.mDesc, 0, 22, kNoIndices, setup.mDraw, capacity));
    if (vertices == nullptr || UtilityDraw::WriteCurve(curve, vertices, capacity) == 0) {
        return nullptr;
    }
    // Drawn with a fixed number of points, one segment fewer than points. Changing kCurvePoints
    // also means looking at the 22 vertices reserved above.
    setup.mDraw.SetVertexRange(0, UtilityDraw::kCurvePoints - 1);
    setup.mDraw.SetPrimitives(kLineStrip, 0, UtilityDraw::kCurvePoints - 1, 1);
    return LinkUtilityDraw(*setup.mpPass, setup.mDraw);
}

RenderDraw* RenderUtility::DrawCone(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                    float length, float angle1, float angle2) {
    // There is no wire form; other styles draw nothing.
    if (style != eDebugDraw_Solid) {
        return nullptr;
    }
    // The narrower direction is squeezed by the ratio of the two angles.
    Vector3 squeeze(1.0f, 1.0f, 1.0f);
    // For angles 60 and 30, y is scaled by 0.5 and the cone is built with 60. Equal angles skip
    // both branches, so two zeros cause no division.
    if (angle1 > angle2) {
        squeeze.y = angle2 / angle1;
    } else if (angle1 < angle2) {
        squeeze.x = angle1 / angle2;
    }
    // The divisor can be zero when the other angle is negative, for example -10 and 0. The
    // infinite scale is caught here before it reaches the world matrix.
    if (!std::isfinite(squeeze.x) || !std::isfinite(squeeze.y)) {
        return nullptr;
    }
    WorldDraw setup;
    // The squeeze acts in the cone's own space, before the world matrix. The tube comes last
    // because it needs the frame number from the description that the set-up filled in.
    if (!SetUpWorldDraw(view, params, kEffectSimpleCone, 0, UtilityScale(squeeze) * params.mWorld, setup) ||
        !SetConeTube(setup.mDraw, setup.mDesc.mpContext->GetFrameNumber())) {
        return nullptr;
    }
    // The cone effect needs more than SetUpWorldDraw wrote, and this fill replaces the whole
    // simple block. Colour and clip plane are therefore repeated here; leaving them out would lose
    // them.
    SimplePrimitiveParams cone;
    cone.mColor = UtilityDraw::ShaderColor(params.mColor);
    for (int32_t i = 0; i < 4; ++i) {
        cone.mClipPlane[i] = params.mClipPlane[i];
    }
    cone.mScreenSpaceDepthScale = 1.0f;
    cone.mSegmentCount = 18;
    cone.mRingCount = 12;
    // The wider angle shapes the cone, and the squeeze narrows the other direction, so the ratio
    // there never widens it for positive angles.
    cone.mConeAngle = angle1 > angle2 ? angle1 : angle2;
    cone.mPrimitiveParam3 = length;
    SimpleConstantsFillFromParams(*setup.mBlocks.mpSimple, cone);
    return LinkUtilityDraw(*setup.mpPass, setup.mDraw);
}

RenderDraw* RenderUtility::DrawCone(RenderSceneView& view, const DebugDraw3DParams& params, int32_t style,
                                    float length, float angle) {
    // Equal angles leave the squeeze at 1, which gives a round cone.
    return DrawCone(view, params, style, length, angle, angle);
}

// Angles are in radians. For row vectors the result turns about x by a, then about y by b, then
// about z by c. With c alone at a quarter turn the first row is (0, 1, 0), so the x axis goes to
// y; with b alone it goes to z.
void RenderUtility::MatrixFromEuler(Matrix4& out, float a, float b, float c) {
    const float sa = std::sin(a);
    const float ca = std::cos(a);
    const float sb = std::sin(b);
    const float cb = std::cos(b);
    const float sc = std::sin(c);
    const float cc = std::cos(c);
    // Only the upper three by three part is written below, so the reset is what clears an old
    // translation from out.
    out = Matrix4();
    const float rows[3][3] = {{cc * cb, cb * sc, sb},
                              {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, -cb * sa},
                              {-(ca * sb * cc + sa * sc), cc * sa - ca * sb * sc, ca * cb}};
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            out(r, col) = rows[r][col];
        }
    }
}

int32_t RenderUtility::SubmitFullScreenStencilDraw(EffectPassContext& context,
                                                   const FullScreenStencilOptions& options,
                                                   const RenderDraw& templ, K4EffectCacheProgram* program,
                                                   uint32_t frame) {
    // Works on a copy, so the template can be used again. Parameters and other fields are
    // inherited from it, while the program, the vertices and the render state are replaced.
    RenderDraw draw = templ;
    // The copy must not carry the template's link to a following draw, as it is executed on its
    // own.
    draw.mpNext = nullptr;
    draw.mpProgram = program;
    // Returns -1 when the triangle cannot be set; otherwise the result is that of ExecuteDraw.
    if (!SetFullScreenTriangle(draw, frame)) {
        return -1;
    }
    // The template's render state is dropped entirely. Depth test and depth write then come from
    // the options, and the fields not named below keep their default values.
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        draw.mRenderState[w] = defaults.mData[w];
    }
    RenderStateFields::SetField(draw.mRenderState, eRenderState_DepthTest, options.mbDepthTest ? 1u : 0u);
    RenderStateFields::SetField(draw.mRenderState, eRenderState_DepthWrite, options.mbDepthWrite ? 1u : 0u);
    // Without the stencil test the reference value in the options is ignored and the stencil
    // fields stay at their defaults.
    if (options.mbStencilTest) {
        // Stencil function 2: equal.
        RenderStateFields::SetField(draw.mRenderState, eRenderState_StencilEnable, 1);
        RenderStateFields::SetField(draw.mRenderState, eRenderState_StencilFunc, 2);
        RenderStateFields::SetField(draw.mRenderState, eRenderState_StencilRef, options.mStencilRef);
    }
    // This draw is executed at once in the given pass context, unlike the others here, which are
    // linked into a pass of the frame being built.
    return EffectDraw::ExecuteDraw(draw, context);
}
