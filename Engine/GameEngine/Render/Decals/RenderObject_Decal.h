// RenderObject_Decal: a material projected onto the scene's surfaces inside an oriented box that
// sits on its agent's node and turns with it. The agent's "Decal - ..." keys give the box's size
// and look; "Decal - Material" names the material property set.
//
// The box is the unit cube [-1, 1]^3 in box space, reached from world space by the inverse of the
// node's global transform followed by the scale (1/hx, 1/hy, 1/hz), with half extents
// hx = size.x * scale / 2, hy = size.y * scale / 2 and hz = size.z / 2 (the scale enlarges the
// footprint, never the depth). A decal with a half extent below 1e-6 in magnitude neither culls
// nor draws; it comes back when the value changes.
//
// Drawing: after the G-buffer the decal draws the box into the decal passes of every view that
// sees it ("DeferredDecal_GBuffer", "DeferredDecal_Emissive" and "Glow"), each with the effect
// its material was compiled with for that pass; the effects read the scene depth under the box
// and the world-to-box transform from the "BufferDecal" block.
//
// Invariant: once attached the decal holds one key callback per decal key on its agent's
// property set and, while a material set is loaded, one on that set; the destructor removes
// both before the bases leave the node and the scene. While a material instance exists, its
// parameter group lies in mParameterStorage and its constant sections in mpParameterBuffer;
// the sets in mMaterialParents are parents of the agent's scene properties that this decal
// added.
//
// Lifetime: made by the decal module and owned by its agent node's object data. Threads: main
// thread only (frame building and property callbacks).
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Ptr.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

#include <array>
#include <cstdint>
#include <memory>

class Agent;
class Camera;
struct K4EffectCacheEffect;
class K4EffectParameterBuffer;
class K4MaterialInstance;

class RenderObject_Decal final : public NodeListener, public RenderObjectInterface {
public:
    // Dirty bits of mRenderDirty: the material must be (re)built; the effects looked up again.
    static constexpr uint32_t kDirtyEffects = 0x20;
    static constexpr uint32_t kDirtyMaterial = 0x100;
    // Bit of mDecalFlags.
    static constexpr uint32_t kFlagDoubleSided = 0x1;
    // Words of the "BufferDecal" constant block: the three box-space columns of the
    // world-to-box transform (translation last), the normal threshold cosine, the double-sided
    // switch (1 or 0) and the normal opacity.
    static constexpr int32_t kDecalBufferWords = 15;
    using DecalBuffer = std::array<float, kDecalBufferWords>;

    // Takes the scene over and joins its list at the back as a decal.
    explicit RenderObject_Decal(Ptr<Scene>& scene);
    // Removes the key callbacks from the agent's set, releases the material, then the bases
    // leave the node and the scene.
    ~RenderObject_Decal() override;

    // Binds the decal to agent once, right after construction: takes its name, listens to its
    // node, registers the key callbacks and applies the current values, joins the node's
    // environment tile.
    void AttachToAgent(Agent* agent);

    // Key callbacks of the agent's property set.
    void OnMaterialChanged(const Handle<PropertySet>& material);
    void OnMaterialTime(float time);
    // The size, the scale and the visible threshold scale are what the record's box query is
    // made from (with the node's transform): each counts a change.
    void OnSize(const Vector3& size) {
        mSize = size;
        NoteChange(1);
    }
    void OnScale(float scale) {
        mScale = scale;
        NoteChange(1);
    }
    // Degrees, clamped to 0..180 (a NaN counts as 0).
    void OnNormalThreshold(float degrees);
    void OnVisibleThresholdScale(float scale) {
        mVisibleThresholdScale = scale;
        NoteChange(1);
    }
    void OnDoubleSided(bool on);
    void OnStatic(bool on);
    // Key callback of the material set.
    void OnNormalOpacity(float opacity) { mNormalOpacity = opacity; }

    // Drops the material state: the callback on the material set and the set itself, the
    // material instance, and the parents this decal added to the agent's scene properties.
    void ReleaseMaterial();
    // Builds the material instance for the current quality level (when missing) and lays out its
    // parameters; false, leaving the material dirty, while the material cannot be bound.
    bool UpdateMaterial();
    // The material's effects for the three decal passes (null where it has none).
    void LookUpEffects();
    K4EffectCacheEffect* GetEffect(int32_t pass) const { return mEffects[pass]; }
    K4MaterialInstance* GetMaterialInstance() const { return mpMaterialInstance.get(); }

    // The box's half extents (signs kept); false when one is below 1e-6 in magnitude.
    bool GetHalfExtents(Vector3& halfExtents) const;
    // The node's global transform as a matrix (row vectors), the identity without a node.
    Matrix4 GetObjectToWorld() const;
    // The world-to-box transform W (row vectors: box = world * W); false, leaving it alone, while
    // the decal has no usable box.
    bool GetWorldToBox(Matrix4& worldToBox) const;
    // The "BufferDecal" words for the current state; false while the decal has no usable box.
    bool FillDecalBuffer(DecalBuffer& words) const;

    // The stencil mask and reference a decal's draws use: a static decal (the static flag in
    // both the category word and the environment mask) marks its light-environment tile,
    // tileIndex being the tile's index among the frame's tiles (0 without a tile, -1 for a tile
    // the frame does not list); any other decal gives 0x8000 for both.
    void GetStencilWords(int32_t tileIndex, uint32_t& mask, uint32_t& reference) const;
    // Whether camera's near-plane centre lies inside the box (every box coordinate within
    // [-1, 1]); false while the decal has no usable box.
    bool IsCameraInside(Camera& camera) const;

    // The render state of the decal's draw into pass (0 G-buffer, 1 emissive, 2 glow): the
    // default state without depth writes, blended (separately for alpha) by the pass's factors;
    // a camera inside the box draws the front faces (cull mode 1) without the depth test, one
    // outside the back faces (cull mode 2) with it.
    static void GetPassRenderState(int32_t pass, bool cameraInside, bool invertedDepth, uint32_t state[3]);
    // Gives every view slot without a result one box query of the decal (the always-visible
    // answer where no culling is installed). Nothing while the decal has no usable box.
    void PrepareJobs(LinearHeap& heap, RenderObjectEntry& entry) override;
    // The record of the decal's box query: its sphere, weight and distance, and the world
    // axis-aligned box around its corners, which the walk asks of every view (as for meshes; for
    // a turned decal larger than its own box, so the record culls it less, never wrongly); no
    // query while the decal has no usable box or no culling is installed. The decal has no job
    // step to refresh its record in, so the culling walk calls this at every walk: the box is
    // written again only when what it is made from changed since (the node's transform, the
    // size, scale or visible threshold scale, counted by mChangeCount; the quality level's decal
    // distance; the record's bits), so a steady decal leaves its record alone.
    void WriteFrameRecord(RenderObjectRecord& record) override;
    // The box query of the decal with half extents halfExtents: the box's corners and its
    // sphere in world space, the decal distance of the current quality level, the decal's
    // visible threshold scale as the weight.
    RenderOcclusionQuery MakeOcclusionQuery(const Vector3& halfExtents) const;
    // Adds the box's draws to the decal passes of the views whose query found it visible.
    void PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override;

    // NodeListener: a move counts a change (the record's box follows the node); a re-parenting
    // counts one too and may change the tile.
    void NodeInvalidate(Node* source) override;
    void NodeParentChanged() override;

    static void DescribeMeta(MetaClassBuilder<RenderObject_Decal>& meta);

    Ptr<Agent> mpAgent;
    Handle<PropertySet> mhMaterial;
    Vector3 mSize;
    float mScale = 0.0f;
    float mNormalThresholdCos = 0.0f;
    float mVisibleThresholdScale = 0.0f;
    float mMaterialTime = 0.0f;
    float mNormalOpacity = 0.0f;
    uint32_t mDecalFlags = 0;
    // The loaded material set holding this decal's normal-opacity callback; null without one.
    // Property sets count no references, so mMaterialLock keeps the set in memory until the
    // callback is removed.
    Ptr<PropertySet> mpMaterialProperties;
    HandleLock<PropertySet> mMaterialLock;
    // The material's effects for the G-buffer, emissive and glow passes.
    static constexpr int32_t kDecalPassCount = 3;
    K4EffectCacheEffect* mEffects[kDecalPassCount] = {};
    std::unique_ptr<K4MaterialInstance> mpMaterialInstance;
    // The instance's parameter group (one allocation) and its two constant sections, each on a
    // 64-word boundary of the buffer.
    BinaryBuffer mParameterStorage;
    Ptr<K4EffectParameterBuffer> mpParameterBuffer;
    Set<Handle<PropertySet>> mMaterialParents;
    // The newest frame whose draws link the parameter group or the buffer: storage that is let go
    // of is retired until that frame has executed.
    uint32_t mLastDrawnFrame = 0;
    // mChangeCount when the record's box was last written (WriteFrameRecord).
    uint32_t mRecordChangeCount = 0;
};

ENGINE_TYPE_NAME(RenderObject_Decal);
