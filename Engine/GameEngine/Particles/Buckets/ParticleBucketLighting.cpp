// ParticleBucket's lighting. With a lighting version a lit bucket (or one drawn with a material)
// draws with the light-environment blocks of its light group in the frame's light record and
// each view's light grid; at the quality levels without a per-light table it also chooses its
// group's lights itself (its light selection) around the centre of its particles. Without a
// lighting version the older light model lights it through the "BufferLights" block of its
// scene light group, chosen again only when that group's lights change.
#include "GameEngine/Particles/Buckets/ParticleBucket.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Effects/EffectParameters.h"

#include <cmath>
#include <cstring>

void ParticleBucket::UpdateOlderLights() {
    LightGroupInstance* instance = mpLightGroupInstance.get();
    Scene* scene = GetScene();
    if (instance == nullptr || mpOlderLightBlock == nullptr || scene == nullptr ||
        !(instance->mbSelectionDirty || (mRenderDirty & kDirtyLighting) != 0)) {
        return;
    }
    // A group that went meanwhile is made again under the same name.
    if (instance->GetGroup() == nullptr) {
        instance->AttachToGroup(scene->GetLightGroup(mDesc.mLightGroupName, true));
    }
    // Particles lie in world space (or their emitter's, which the bounds cover anyway): the
    // group's lights are chosen around the instance's own sphere, unmoved and unscaled.
    instance->Update(instance->GetGroup(), Transform(), 1.0f);
    LightGroupConstants::DrawLighting draw;
    draw.mAmbient = scene->GetAmbientColor();
    uint32_t flags = 0;
    instance->FillLightConstants(mpOlderLightBlock.get(), flags, draw);
    mDrawFlags1 = (mDrawFlags1 & ~kDrawFlagRimLight) | (flags & kDrawFlagRimLight);
    instance->mbSelectionDirty = false;
}

void ParticleBucket::PrepareFrameLighting(const RenderObjectFrameParams& params, bool material,
                                          FrameLighting& out) {
    const LightFrameContext* record = params.mpLightEnvironment;
    // A bucket made without a lighting version keeps the older model's block instead.
    if (record == nullptr || mpOlderLightBlock != nullptr || !(mDesc.mbLit || material) ||
        params.mpRenderFrame == nullptr) {
        return;
    }
    LinearHeap& heap = params.mpRenderFrame->GetHeap();
    const int32_t group = ClampLightEnvGroup(mDesc.mLightEnvGroup);
    if (group >= 0 && group < LightFrame::kGroupSlotCount) {
        out.mpRecord = record;
        out.mGroup = group;
        // The group's own blocks (its ambient, chained to the frame's light table), then those of
        // the bucket's tile and group with all its lights: particles are never static.
        const EffectParameterSet& groupBlocks = record->mGroups[group].mParameters;
        if (!groupBlocks.IsEmpty()) {
            out.mParameters.Append(heap, groupBlocks);
        }
        // The tile-group block's flags choose a mesh's variants; a bucket's draw flags are its own.
        uint32_t tileFlags = 0;
        const EffectParameterSet* tileBlocks = record->GetTileGroupParameters(
            tileFlags, record->FindTileIndex(GetEnvironmentTile()), group, true);
        if (tileBlocks != nullptr && tileBlocks != &groupBlocks && !tileBlocks->IsEmpty()) {
            out.mParameters.Append(heap, *tileBlocks);
        }
    }

    ObjectLightSelection* selection = mpLightSelection.get();
    if (selection == nullptr || record->mQuality < 2) {
        return;
    }
    // The sphere around the particles' box, its centre carried into world space.
    ObjectLightQuery query;
    query.mpTile = GetEnvironmentTile();
    const Vector3& low = mBounds.mMin;
    const Vector3& high = mBounds.mMax;
    if (low.x <= high.x && low.y <= high.y && low.z <= high.z) {
        const Vector3 centre((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
        query.mCentre = mDesc.mpLocalSpace ? mDesc.mpLocalSpace->mWorld.TransformPoint(centre) : centre;
        const float dx = high.x - low.x;
        const float dy = high.y - low.y;
        const float dz = high.z - low.z;
        query.mRadius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    } else if (mDesc.mpLocalSpace) {
        query.mCentre = mDesc.mpLocalSpace->mWorld.TransformPoint(Vector3());
    }
    uint32_t block[ObjectLightSelection::kBlockWords];
    const bool changed = selection->Update(*record, query, block);
    GFXFrameContext* context = params.mpRenderFrame->GetFrameContext();
    K4EffectParameterBuffer* buffer = selection->mpParameterBuffer.Get();
    if (context != nullptr && buffer != nullptr) {
        if (!changed) {
            // The block the buffer holds stays in use.
            buffer->SetLastUsedFrame(context->GetFrameNumber());
        } else if (void* data = context->AllocateDynamicData(buffer, 0, sizeof(block),
                                                             eEffectParameter_BufferLightEnvData_Low)) {
            std::memcpy(data, block, sizeof(block));
        }
    }
    // A material's draws bind the block through its own parameters (bound at its build).
    out.mbBindSelection = !material;
}

void ParticleBucket::AppendViewLighting(const FrameLighting& lighting, RenderSceneView& view,
                                        EffectParameterSet& parameters) {
    if (lighting.mpRecord == nullptr || lighting.mGroup < 0 ||
        lighting.mGroup >= LightFrame::kLightGroupCount) {
        return;
    }
    const LightViewEntry* entry = lighting.mpRecord->FindView(&view);
    if (entry == nullptr) {
        return;
    }
    // The view's light grid and depth bins, then its own blocks of the group when it has any.
    LinearHeap& heap = view.GetHeap();
    if (!entry->mParameters.IsEmpty()) {
        parameters.Append(heap, entry->mParameters);
    }
    const EffectParameterSet& groupBlocks = entry->mGroupParameters[lighting.mGroup];
    if (!groupBlocks.IsEmpty()) {
        parameters.Append(heap, groupBlocks);
    }
}
