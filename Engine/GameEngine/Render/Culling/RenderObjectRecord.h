// RenderObjectRecord: what a steady frame reads of one render object, one cache line per object
// in an array its scene keeps in the order of its render-object list (Scene::GetObjectRecords):
// the filter flags, layer and scene counts gathering tests, and the world bounds, culling weight
// and distance its culling queries are made from, with a pointer back to the object. Gathering
// and the culling walk read these records in order; an object itself is read only by the steps
// it has work in (a culled object that declared eBits_CullFromRecord has none in culling).
//
// Invariants: records[i].mpObject is the i-th object of the scene's list; mFlags, mRenderLayer
// and mSceneCountFlags equal the object's words as of the last counted flag change of the scene's
// objects (Scene::GetRenderFlagChangeCount); the bounds are the object's own, written by the
// object (RenderObjectInterface::WriteFrameRecord), and read only while eBits_CullFromRecord is
// set. An object rewrites its record only when what it was written from changed (its transform,
// bounds, flags or culling settings), so a steady frame writes no record.
//
// Lifetime: the scene's; rebuilt (addresses change) when its list changes. Threads: main thread.
#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>

class Camera;
class RenderObjectInterface;
class RenderSceneView;
struct RenderObjectEntry;
struct RenderOcclusionQuery;

struct alignas(64) RenderObjectRecord {
    enum Bits : uint16_t {
        // The object wrote its world bounds, weight and distance for this frame, and its culling
        // queries come to one box query per view slot from them (a view of kind 0 fades it at the
        // near plane when eBits_FadeInMainView is set too). An object sets the bit only when its
        // own culling step would do nothing more for a slot with a culled answer.
        eBits_CullFromRecord = 0x1,
        eBits_FadeInMainView = 0x2,
        // Views of kind 0 take the object's own camera test: the walk leaves their slots to the
        // object's step.
        eBits_OwnCameraViewKind0 = 0x4,
        // The object is culled only in the views of kind 0 whose camera is its scene's; the
        // other views of kind 0 show it whole.
        eBits_SceneCameraViewKind0 = 0x8,
        // The object wrote the record since the array was (re)built; a record without it is
        // written by the culling walk before it is read (RenderObjectInterface::WriteFrameRecord).
        eBits_Written = 0x10,
        // The culling walk asks the object for its record at every walk: its bounds come from jobs
        // of the frame (a skeleton's), or it has no job step to refresh the record in and checks
        // there whether what the record is made from changed (a decal's).
        eBits_WriteAtCulling = 0x20,
        // The object has one part, whose query is a sphere query of the record's sphere with the
        // same weight and distance: where the object's query made no fade at the planes, its
        // answer is the part's as well (the sphere alone passes wherever the box does, with the
        // same size and fade), and the walk gives it to the part.
        eBits_OnePartIsObject = 0x40,
    };

    // The world bounding sphere and the world axis-aligned box around the object's bounds.
    Vector3 mSphereCenter;
    float mSphereRadius = 0.0f;
    Vector3 mBoxMin;
    Vector3 mBoxMax;
    RenderObjectInterface* mpObject = nullptr;
    // The category word ANDed with the environment mask.
    uint32_t mFlags = 0;
    // The render layer, clamped to 16 bits (the layers scenes count by stay far within them).
    int16_t mRenderLayer = 0;
    uint8_t mSceneCountFlags = 0;
    uint8_t mBits = 0;
    // Multiplies the view's size threshold (0: the size test always passes).
    float mCullWeight = 1.0f;
    // Beyond it the object is culled; negative: no limit.
    float mCullDistance = -1.0f;

    // Takes the object's flags, layer and scene counts.
    void ReadFlags();
    // Takes the bounds, weight and distance of query: its sphere, and the world axis-aligned box
    // around its eight corners.
    void SetBounds(const RenderOcclusionQuery& query);
    // The axis-aligned box query of the record's bounds (its box's least and greatest corner).
    void MakeQuery(RenderOcclusionQuery& query) const;
};

static_assert(sizeof(RenderObjectRecord) == 64, "a record is one cache line");

// The culling walk: a record not written since the array was built, or written at every walk, is
// written first (RenderObjectInterface::WriteFrameRecord: the frame's bound jobs are done by now).
// Then for every entry whose record says eBits_CullFromRecord, every slot of its view list
// without a result that the record's rules cover gets the answer of the record's box query
// through the culling hooks; when every slot then has a result and none is worth refining, the
// entry's culling step is marked idle (RenderObjectEntry::eIdle_PrepareJobsCulled; a result worth
// refining counts as refined when eBits_OnePartIsObject gives the part its answer), and when none
// of them is visible either, the entry is marked culled in every view
// (RenderObjectEntry::eCulledInEveryView). sceneCamera: the active camera of the entries' scene.
// Nothing without a query hook.
void RenderCullEntriesFromRecords(RenderObjectEntry* entries, int32_t count, const Camera* sceneCamera);
