/*
 * Runs overlays across two threads by passing records from list to list. Bump, BumpOnHitch and
 * Show activate a record, which loads its instance and puts it in mToRender, and then queue a
 * command on it. BuildPasses moves it to mDrawn, applies the queue, draws, and puts finished
 * records in mReturned. Update takes those back and either unloads them to idle or sends them
 * round again. A single fade, tied to one overlay by mExclusiveKey, serves the whole manager and
 * advances once at the start of a pass.
 */
#include "Render/Overlay/RenderOverlayManager.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DebugDrawParams.h"
#include "Render/Frame/RenderUtility.h"

#include <algorithm>
#include <atomic>

namespace {

// Floor for the fade time, which keeps the division in StartFadeIn finite.
constexpr float kMinimumFadeTime = 0.000001f;
constexpr float kMinimumHitchBump = 0.000001f;
// Seconds without a frame from the main thread after which hitch bumps apply.
constexpr float kHitchSeconds = 0.5f;
constexpr int32_t kKeepAliveFrames = 4;
constexpr int32_t kKeepAliveCeiling = 5;

// Keeps the order of the remaining records, which in mDrawn is the order they are drawn in; a
// record that is not in the list changes nothing.
void Remove(std::vector<RenderOverlayManager::Record*>& list, RenderOverlayManager::Record* record) {
    list.erase(std::remove(list.begin(), list.end(), record), list.end());
}

// Moves every element of from to the end of to; from keeps its capacity.
void AppendAll(std::vector<RenderOverlayManager::Record*>& to,
               std::vector<RenderOverlayManager::Record*>& from) {
    to.insert(to.end(), from.begin(), from.end());
    from.clear();
}

void DrawBlack(RenderPass& pass, float alpha) {
    DebugDraw2DParams params;
    params.mpName = "OverlayFade";
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        params.mRenderState[w] = defaults.mData[w];
    }
    RenderStateFields::SetBlendMode(params.mRenderState, 1);
    // Depth is neither tested nor written, so the quad covers what is already drawn and leaves the
    // depth values as they were.
    RenderStateFields::SetField(params.mRenderState, eRenderState_DepthTest, 0);
    RenderStateFields::SetField(params.mRenderState, eRenderState_DepthWrite, 0);
    RenderStateFields::SetField(params.mRenderState, eRenderState_CullMode, 0);
    params.mBlendMode = 1;
    params.mColor = Color(0.0f, 0.0f, 0.0f, alpha);
    RenderUtility::DrawScreenQuad(pass, params, false, false);
}

} // namespace

struct RenderOverlayManager::Manager {
    explicit Manager(RenderOverlayInstanceFactory factory) : mFactory(factory) {}

    RenderOverlayInstanceFactory mFactory;
    // Every record ever made, in order.
    std::vector<std::unique_ptr<Record>> mRecords;
    std::vector<Record*> mIdle;
    std::vector<Record*> mDrawn;
    std::vector<Record*> mToRender;
    std::vector<Record*> mReturned;
    CriticalSection mToRenderLock{4000};
    CriticalSection mReturnedLock{4000};
    CriticalSection mCommandLock{4000};
    // Render thread scratch: the commands of one record, and the records handed back in a pass.
    std::vector<Command> mTakenCommands;
    std::vector<Record*> mReturnChain;
    // Main thread scratch: the records taken back in an update.
    std::vector<Record*> mTakenBack;
    std::vector<Record*> mSendBack;

    // Render thread.
    uint64_t mExclusiveKey = 0;
    int32_t mFadeState = eFade_None;
    float mFadeValue = 1.0f;
    float mFadeSpeed = 1.0f;

    // The render thread swaps the whole queue out under this same lock, so commands are applied in
    // the order they were posted.
    void Post(Record& record, int32_t kind, float value) {
        CriticalSectionScope lock(&mCommandLock);
        record.mCommands.push_back(Command{kind, value});
    }

    // False when the overlay has no instance: nothing is posted to it then.
    bool Activate(Record& record) {
        // An active record is already travelling between the threads; pushing it again would put
        // it in two lists.
        if (record.mActive) {
            return true;
        }
        // A record keeps its instance when it goes idle, so the factory is asked again only if it
        // gave null before.
        if (record.mpInstance == nullptr) {
            record.mpInstance = mFactory != nullptr ? mFactory(record.mhOverlay) : nullptr;
            if (record.mpInstance == nullptr) {
                return false;
            }
        }
        // Load comes before the push into mToRender: from then on the render thread may use the
        // instance.
        record.mpInstance->Load();
        record.mActive = true;
        Remove(mIdle, &record);
        CriticalSectionScope lock(&mToRenderLock);
        mToRender.push_back(&record);
        return true;
    }

    void ApplyCommand(Record& record, const Command& command) {
        // The instance is never null here, since Activate lets no record leave the idle list
        // without one.
        RenderOverlayInstance& instance = *record.mpInstance;
        switch (command.mKind) {
        case eCommand_Bump:
            instance.ExtendDisplayTime(command.mValue);
            break;
        case eCommand_BumpOnHitch:
            record.mHitchBump = command.mValue;
            break;
        case eCommand_Show:
            if (static_cast<int32_t>(command.mValue) != kHide) {
                instance.SetHeld(true);
                // Mode 1 holds the overlay but starts no fade and does not claim the exclusive
                // key. Showing the current exclusive overlay again leaves its fade alone.
                if (static_cast<int32_t>(command.mValue) == kShow && instance.IsExclusive() &&
                    mExclusiveKey != record.mKey) {
                    StartFadeIn(instance);
                    mExclusiveKey = record.mKey;
                }
            } else if (instance.IsHeld()) {
                if (mExclusiveKey == record.mKey) {
                    StartFadeOut();
                    // Keeps the overlay alive through its own fade-out: with 0.2 seconds left and
                    // a fade time of 0.5, it gets 0.5. The hold is released only afterwards,
                    // because on an instance no longer held and out of time this call would bring
                    // back the whole minimum display time.
                    instance.ExtendDisplayTime(instance.GetFadeTime());
                }
                instance.SetHeld(false);
            }
            break;
        case eCommand_Reset:
            // Instances are rebuilt on the main thread, so this only marks the record; BuildPasses
            // then hands it back in the same pass and Update swaps in a clone.
            record.mResetRequested = true;
            break;
        default:
            break;
        }
    }

    void StartFadeIn(const RenderOverlayInstance& instance) {
        // The fade carries on from wherever it stands. With none under way the scene starts fully
        // visible at 1. A scene already fading keeps its value, so turning round at 0.4 goes on
        // down from 0.4 without a jump. In the two overlay states the scene is black already, so
        // the new overlay starts at 0.
        switch (mFadeState) {
        case eFade_None:
            mFadeValue = 1.0f;
            mFadeState = eFade_ToBlack;
            break;
        case eFade_ToBlack:
        case eFade_FromBlack:
            mFadeState = eFade_ToBlack;
            break;
        default:
            mFadeValue = 0.0f;
            mFadeState = eFade_OverlayIn;
            break;
        }
        // A fade time that is not a number counts as the shortest.
        const float fadeTime =
            instance.GetFadeTime() > kMinimumFadeTime ? instance.GetFadeTime() : kMinimumFadeTime;
        // In fade units per second: a fade time of 0.5 gives a speed of 2, so darkening the scene
        // and bringing in the overlay take 0.5 seconds each. StartFadeOut keeps this speed.
        mFadeSpeed = 1.0f / fadeTime;
    }

    void StartFadeOut() {
        // With no fade under way the overlay is fully shown and leaves from 1; one caught partway
        // keeps its value. If the scene was still darkening, the overlay has not appeared yet, so
        // the scene simply brightens again from the present value.
        switch (mFadeState) {
        case eFade_None:
            mFadeValue = 1.0f;
            mFadeState = eFade_OverlayOut;
            break;
        case eFade_OverlayIn:
        case eFade_OverlayOut:
            mFadeState = eFade_OverlayOut;
            break;
        default:
            mFadeState = eFade_FromBlack;
            break;
        }
    }

    // Step 1 of a pass; true when the exclusive overlay's fade ended in it.
    bool AdvanceFade(float elapsed) {
        // A negative elapsed time, or one that is not a number, moves nothing, which helps keep
        // the value within 0 to 1.
        const float step = mFadeSpeed * (elapsed > 0.0f ? elapsed : 0.0f);
        switch (mFadeState) {
        case eFade_ToBlack:
            mFadeValue -= step;
            if (mFadeValue <= 0.0f) {
                mFadeState = eFade_OverlayIn;
                // Overshoot is dropped: from 0.1 a step of 0.3 ends at 0, and the overlay starts
                // its own fade in the next pass.
                mFadeValue = 0.0f;
            }
            break;
        case eFade_OverlayIn:
            mFadeValue += step;
            if (mFadeValue >= 1.0f) {
                mFadeValue = 1.0f;
                // With mExclusiveKey still set, eFade_None means that the overlay is fully up, not
                // that the scene is back.
                mFadeState = eFade_None;
            }
            break;
        case eFade_OverlayOut:
            mFadeValue -= step;
            if (mFadeValue <= 0.0f) {
                mFadeState = eFade_FromBlack;
                mFadeValue = 0.0f;
            }
            break;
        case eFade_FromBlack:
            mFadeValue += step;
            if (mFadeValue >= 1.0f) {
                mFadeValue = 1.0f;
                mFadeState = eFade_None;
                // Of the four phases only this one ends with the scene visible again, so only here
                // does the caller drop the exclusive overlay.
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
};

namespace {

// Made while the render thread runs, which reads it in its passes.
std::atomic<RenderOverlayManager::Manager*> gpManager{nullptr};

} // namespace

void RenderOverlayManager::Create(RenderOverlayInstanceFactory factory) {
    if (gpManager == nullptr) {
        gpManager = new Manager(factory);
    }
}

void RenderOverlayManager::Destroy() {
    Manager* manager = gpManager.exchange(nullptr);
    if (manager == nullptr) {
        return;
    }
    for (const std::unique_ptr<Record>& record : manager->mRecords) {
        // A record has no instance when the factory gave none. Idle instances are unloaded
        // already, and a second Unload does nothing.
        if (record->mpInstance != nullptr) {
            record->mpInstance->Unload();
        }
    }
    delete manager;
}

bool RenderOverlayManager::Exists() {
    return gpManager != nullptr;
}

RenderOverlayManager::Record* RenderOverlayManager::FindOrCreate(const HandleBase& overlay, bool create) {
    Manager* manager = gpManager;
    if (manager == nullptr || overlay.IsEmpty() || !overlay.EnsureLoaded()) {
        return nullptr;
    }
    const uint64_t key = overlay.GetNameValue();
    for (const std::unique_ptr<Record>& record : manager->mRecords) {
        // Records are matched by name value, so two handles with the same name share one record.
        if (record->mKey == key) {
            return record.get();
        }
    }
    if (!create) {
        return nullptr;
    }
    auto record = std::make_unique<Record>();
    record->mKey = key;
    record->mhOverlay = overlay;
    // The raw pointer is taken before the move below and stays valid as mRecords grows, because
    // the vector holds owning pointers and the records themselves do not move.
    manager->mIdle.push_back(record.get());
    manager->mRecords.push_back(std::move(record));
    return manager->mRecords.back().get();
}

void RenderOverlayManager::Bump(const HandleBase& overlay, float seconds) {
    if (Record* record = FindOrCreate(overlay, true)) {
        if (!gpManager.load()->Activate(*record)) {
            return;
        }
        // A direct bump cancels a running keep-alive, whose countdown would otherwise hide the
        // overlay a few frames later.
        record->mKeepAliveFrames = 0;
        gpManager.load()->Post(*record, eCommand_Bump, seconds);
    }
}

void RenderOverlayManager::BumpOnHitch(const HandleBase& overlay, float seconds) {
    if (Record* record = FindOrCreate(overlay, true)) {
        if (!gpManager.load()->Activate(*record)) {
            return;
        }
        record->mKeepAliveFrames = 0;
        gpManager.load()->Post(*record, eCommand_BumpOnHitch, seconds);
    }
}

void RenderOverlayManager::Show(const HandleBase& overlay, int32_t mode) {
    if (Record* record = FindOrCreate(overlay, mode != kHide)) {
        if (!gpManager.load()->Activate(*record)) {
            return;
        }
        record->mKeepAliveFrames = 0;
        gpManager.load()->Post(*record, eCommand_Show, static_cast<float>(mode));
    }
}

void RenderOverlayManager::KeepShowing(const HandleBase& overlay) {
    if (Record* record = FindOrCreate(overlay, false)) {
        if (record->mKeepAliveFrames < kKeepAliveCeiling) {
            // No command is posted here; Update does the counting. Called every frame, this
            // restores the count to 4 and the hide never comes; after the last call, the fourth
            // rendered frame posts it.
            record->mKeepAliveFrames = std::max(record->mKeepAliveFrames, kKeepAliveFrames);
        }
    }
}

bool RenderOverlayManager::IsShowing(const HandleBase& overlay) {
    const Record* record = FindOrCreate(overlay, false);
    // This is the main thread's view: it stays true until Update takes the record back, even if
    // the render thread has already finished with it.
    return record != nullptr && record->mActive;
}

void RenderOverlayManager::Update(bool frameRendered) {
    Manager* manager = gpManager;
    if (manager == nullptr) {
        return;
    }
    {
        // The list is emptied into a private one under the lock, so that the unloading and loading
        // below do not hold up the render thread.
        CriticalSectionScope lock(&manager->mReturnedLock);
        AppendAll(manager->mTakenBack, manager->mReturned);
    }
    for (Record* record : manager->mTakenBack) {
        bool pending = false;
        {
            CriticalSectionScope lock(&manager->mCommandLock);
            pending = !record->mCommands.empty();
        }
        // A command can be posted after the render thread gave the record up, for example a Bump
        // between its last pass and this update. The record then goes round again with its
        // instance still loaded, so the command is not lost. A requested reset goes first, and the
        // queue stays on the record meanwhile.
        if (pending && !record->mResetRequested) {
            manager->mSendBack.push_back(record);
            continue;
        }
        record->mpInstance->Unload();
        if (record->mResetRequested) {
            record->mResetRequested = false;
            std::unique_ptr<RenderOverlayInstance> rebuilt = record->mpInstance->Clone();
            if (rebuilt != nullptr) {
                record->mpInstance = std::move(rebuilt);
                record->mpInstance->Load();
                manager->mSendBack.push_back(record);
                continue;
            }
        }
        // Also reached when a reset gave no clone; the old instance stays on the record, unloaded,
        // and the next activation loads it again.
        record->mActive = false;
        manager->mIdle.push_back(record);
    }
    manager->mTakenBack.clear();
    if (!manager->mSendBack.empty()) {
        CriticalSectionScope lock(&manager->mToRenderLock);
        AppendAll(manager->mToRender, manager->mSendBack);
    }
    if (frameRendered) {
        for (const std::unique_ptr<Record>& record : manager->mRecords) {
            if (record->mKeepAliveFrames > 0 && --record->mKeepAliveFrames == 0) {
                manager->Post(*record, eCommand_Show, static_cast<float>(kHide));
            }
        }
    }
}

int32_t RenderOverlayManager::BuildPasses(RenderPass* pass, float elapsed, float secondsSinceLastFrame) {
    Manager* manager = gpManager;
    if (manager == nullptr) {
        return 1;
    }
    // The fade advances before any command is applied, so a fade started in this pass keeps its
    // starting value until the next one.
    const bool fadeEnded = manager->AdvanceFade(elapsed);
    {
        CriticalSectionScope lock(&manager->mToRenderLock);
        AppendAll(manager->mDrawn, manager->mToRender);
    }
    const int32_t state = manager->mFadeState;
    const bool fadeQuad = state == eFade_ToBlack || state == eFade_FromBlack;
    if (pass != nullptr) {
        // Drawn ahead of the overlays, so that they lie on top of the black. A fade value of 0.3
        // gives the quad an alpha of 0.7.
        if (fadeQuad && manager->mFadeValue < 1.0f) {
            DrawBlack(*pass, 1.0f - manager->mFadeValue);
        } else if (state == eFade_OverlayOut && manager->mExclusiveKey != 0) {
            DrawBlack(*pass, 1.0f);
        }
    }

    bool exclusiveDrawn = false;
    for (Record* record : manager->mDrawn) {
        {
            CriticalSectionScope lock(&manager->mCommandLock);
            // The swap keeps the lock short and gives the record the emptied scratch vector.
            // Commands posted from here on wait for the next pass.
            manager->mTakenCommands.swap(record->mCommands);
        }
        for (const Command& command : manager->mTakenCommands) {
            manager->ApplyCommand(*record, command);
        }
        manager->mTakenCommands.clear();
        RenderOverlayInstance& instance = *record->mpInstance;
        if (secondsSinceLastFrame > kHitchSeconds && record->mHitchBump > kMinimumHitchBump) {
            // Repeated on each pass of the hitch, this raises the remaining time to at least the
            // bump, so the overlay outlasts the hitch by about that long.
            instance.ExtendDisplayTime(record->mHitchBump);
        }
        float alpha = 1.0f;
        const bool exclusive = record->mKey == manager->mExclusiveKey && manager->mExclusiveKey != 0;
        if (exclusive) {
            // The commands just applied may have started a fade.
            const int32_t now = manager->mFadeState;
            if (now == eFade_ToBlack || now == eFade_FromBlack || fadeEnded) {
                // The overlay is invisible while the scene itself fades, but it is still updated
                // below so that its time runs on.
                alpha = 0.0f;
                if (fadeEnded) {
                    instance.Reset();
                    manager->mExclusiveKey = 0;
                }
            } else {
                alpha = now == eFade_OverlayIn || now == eFade_OverlayOut ? manager->mFadeValue : 1.0f;
                exclusiveDrawn = true;
            }
        }
        instance.UpdateAndDraw(pass, elapsed, alpha, alpha);
        // A record with a hitch bump stays here even when its overlay is over, since a hitch has
        // to be noticed while the main thread is busy.
        if ((record->mHitchBump <= 0.0f && !instance.IsActive()) || record->mResetRequested) {
            manager->mReturnChain.push_back(record);
        }
    }
    // The fade back from black ends the exclusive overlay also when its record was handed
    // back before the fade finished; otherwise showing it again would not fade.
    if (fadeEnded) {
        manager->mExclusiveKey = 0;
    }
    // Removal waits until the loop over mDrawn is done, as erasing inside it would invalidate its
    // iterators.
    for (Record* record : manager->mReturnChain) {
        Remove(manager->mDrawn, record);
    }
    if (!manager->mReturnChain.empty()) {
        CriticalSectionScope lock(&manager->mReturnedLock);
        AppendAll(manager->mReturned, manager->mReturnChain);
    }
    return exclusiveDrawn ? 2 : 1;
}

bool RenderOverlayManager::IsIdle() {
    Manager* manager = gpManager;
    if (manager == nullptr) {
        return true;
    }
    // The drawn list and the fade belong to the render thread and need no lock; mToRender is
    // shared with the main thread.
    if (!manager->mDrawn.empty() || manager->mFadeState != eFade_None) {
        return false;
    }
    CriticalSectionScope lock(&manager->mToRenderLock);
    return manager->mToRender.empty();
}

int32_t RenderOverlayManager::GetFadeState() {
    return gpManager != nullptr ? gpManager.load()->mFadeState : eFade_None;
}

float RenderOverlayManager::GetFadeValue() {
    return gpManager != nullptr ? gpManager.load()->mFadeValue : 1.0f;
}

uint64_t RenderOverlayManager::GetExclusiveKey() {
    return gpManager != nullptr ? gpManager.load()->mExclusiveKey : 0;
}

int32_t RenderOverlayManager::GetRecordCount() {
    return gpManager != nullptr ? static_cast<int32_t>(gpManager.load()->mRecords.size()) : 0;
}
