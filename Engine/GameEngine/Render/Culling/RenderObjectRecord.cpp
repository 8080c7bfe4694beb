/*
 * Keeps the culling state of render objects in compact records and answers view queries from them.
 * ReadFlags and SetBounds fill a record, and MakeQuery turns its stored bounds back into a query.
 * RenderCullEntriesFromRecords has stale records rewritten, sends that query through the culling
 * hooks for view slots still without a result, and leaves an entry unmarked when the object's own
 * step still has work. Without an add-query hook the walk returns before it writes any record.
 */
#include "GameEngine/Render/Culling/RenderObjectRecord.h"

#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/RenderObjectInterface.h"

#include <algorithm>

void RenderObjectRecord::ReadFlags() {
    const RenderObjectInterface& object = *mpObject;
    mFlags = object.mRenderCategory & object.mEnvironmentMask;
    // Clamping comes before the narrowing cast so that a large layer stays large: 40000 becomes
    // 32767, where the cast alone would wrap it to -25536.
    mRenderLayer = static_cast<int16_t>(std::clamp(object.mRenderLayer, -0x8000, 0x7FFF));
    mSceneCountFlags = static_cast<uint8_t>(object.mSceneCountFlags);
}

void RenderObjectRecord::SetBounds(const RenderOcclusionQuery& query) {
    mSphereCenter = query.mCenter;
    mSphereRadius = query.mRadius;
    Vector3 lo = query.mCorners[0];
    Vector3 hi = query.mCorners[0];
    for (int32_t k = 1; k < 8; ++k) {
        const Vector3& c = query.mCorners[k];
        lo = Vector3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
        hi = Vector3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
    }
    mBoxMin = lo;
    mBoxMax = hi;
    mCullWeight = query.mWeight;
    mCullDistance = query.mMaxDistance;
}

void RenderObjectRecord::MakeQuery(RenderOcclusionQuery& query) const {
    // The query's corners are left as they were, so the kind must be the axis box, which is read
    // from mBoxMin and mBoxMax.
    query.mKind = RenderOcclusionQuery::eKind_AxisBox;
    query.mCenter = mSphereCenter;
    query.mRadius = mSphereRadius;
    query.mMaxDistance = mCullDistance;
    query.mWeight = mCullWeight;
    query.mFadePlanes = 0;
    query.mBoxMin = mBoxMin;
    query.mBoxMax = mBoxMax;
}

void RenderCullEntriesFromRecords(RenderObjectEntry* entries, int32_t count, const Camera* sceneCamera) {
    const RenderCullingHooks& hooks = RenderGetCullingHooks();
    if (hooks.mpAddQuery == nullptr) {
        return;
    }
    // Records lie in the scene's list order as the entries do: the walk reads them in order, and
    // fetches the next record's line while it queries this one.
    RenderOcclusionQuery query;
    for (int32_t i = 0; i < count; ++i) {
        RenderObjectEntry& entry = entries[i];
        if (i + 1 < count && entries[i + 1].mpRecord != nullptr) {
            __builtin_prefetch(entries[i + 1].mpRecord);
        }
        RenderObjectRecord* record = entry.mpRecord;
        if (record == nullptr) {
            continue;
        }
        // Only Written without WriteAtCulling skips the call: 0x10 is left alone, while 0x00 (not
        // yet written) and 0x30 (refreshed at every walk) are written. The bits are tested afresh
        // below because the call may change them.
        if ((record->mBits &
             (RenderObjectRecord::eBits_Written | RenderObjectRecord::eBits_WriteAtCulling)) !=
            RenderObjectRecord::eBits_Written) {
            entry.mpObject->WriteFrameRecord(*record);
        }
        // An empty view list must stop here: idle starts true and anyVisible false, so an entry
        // without slots would end up marked as culled in every view.
        if ((record->mBits & RenderObjectRecord::eBits_CullFromRecord) == 0 ||
            entry.mViews.mpNewest == nullptr) {
            continue;
        }
        record->MakeQuery(query);
        bool idle = true;
        bool anyVisible = false;
        RenderObjectViewListForEach(entry.mViews, [&](RenderObjectViewChunk::Slot& slot) {
            RenderSceneView* view = slot.GetView();
            if (view == nullptr) {
                return;
            }
            // A result that is already there is kept and not queried again, but one the hook
            // reports as a query node still needs the object's step.
            if (slot.mpObjectResult != nullptr) {
                anyVisible = anyVisible || slot.mpObjectResult->mbVisible;
                idle = idle &&
                       (hooks.mpIsQueryNode == nullptr || !hooks.mpIsQueryNode(*view, *slot.mpObjectResult));
                return;
            }
            const bool mainKind = view->GetKind() == eRenderViewKind_Main;
            if (mainKind && (record->mBits & RenderObjectRecord::eBits_OwnCameraViewKind0) != 0) {
                idle = false;
                return;
            }
            if (mainKind && (record->mBits & RenderObjectRecord::eBits_SceneCameraViewKind0) != 0 &&
                view->GetCamera() != sceneCamera) {
                slot.mpObjectResult = &RenderAlwaysVisibleResult();
                return;
            }
            // Set anew for each slot because one query object serves them all; a fade asked for a
            // main view would otherwise carry over to the next view.
            query.mFadePlanes =
                mainKind && (record->mBits & RenderObjectRecord::eBits_FadeInMainView) != 0 ? 1 : 0;
            slot.mpObjectResult = hooks.mpAddQuery(*view, query);
            if (slot.mpObjectResult != nullptr && hooks.mpIsQueryNode != nullptr &&
                hooks.mpIsQueryNode(*view, *slot.mpObjectResult)) {
                // Worth refining: done here when the one part takes the object's answer.
                if (query.mFadePlanes == 0 &&
                    (record->mBits & RenderObjectRecord::eBits_OnePartIsObject) != 0) {
                    // The span refers to this slot's own mpObjectResult and not to a copy, so it
                    // is valid only while the slot stays at its address.
                    slot.mInstanceResults =
                        std::span<const RenderOcclusionResult* const>(&slot.mpObjectResult, 1);
                } else {
                    idle = false;
                }
            }
            idle = idle && slot.mpObjectResult != nullptr;
            anyVisible = anyVisible || slot.mpObjectResult == nullptr || slot.mpObjectResult->mbVisible;
        });
        if (idle) {
            entry.mIdleSteps |= anyVisible ? RenderObjectEntry::eIdle_PrepareJobsCulled
                                           : RenderObjectEntry::eIdle_PrepareJobsCulled |
                                                 RenderObjectEntry::eCulledInEveryView;
        }
    }
}
