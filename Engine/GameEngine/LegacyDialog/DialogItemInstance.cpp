/*
 * Runs one dialog item: it picks an exchange by the item's playback mode, plays it as a chore or
 * as timed text, and then does the exit work. Start begins the exchange, OnChoreFinished or
 * SetLineDone marks it done, and the next Update calls OnExchangeDone, after which IsFinished
 * hands out the branch link. Progress (current index, used flags, visibility) is kept in the
 * property set from GetState rather than in members, so a later instance can continue from it.
 * Asking whether an item is available can itself change that progress, because an unavailable
 * current exchange is skipped by advancing.
 */
#include "GameEngine/LegacyDialog/DialogItemInstance.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/LegacyDialog/DialogExchange.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/LegacyDialog/DialogLine.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4Texture.h"

#include <algorithm>

namespace {

// Index 3 gives the key "sp_3". The flag belongs to a position in the list, not to an exchange, so
// reordering exchanges leaves the flags where they were.
Symbol ShuffleKey(int32_t index) {
    return Symbol(String::Format("sp_%d", index));
}

bool AvailabilityTest(DialogItem& item) {
    // A short-lived instance answers for items that are not being run. It is not a pure query: its
    // constructor may set up state, and IsAvailable may move the current exchange.
    DialogItemInstance probe(&item, String(), -1, 0);
    return probe.IsAvailable();
}

} // namespace

void DialogScript::Run(const String& text) {
    if (!text.empty()) {
        ScriptManager::ExecuteString(text);
    }
}

void DialogItemInstance::InstallAvailabilityTest() {
    // Until this has run, DialogItem::IsVisible answers true for any item, since no test is
    // installed.
    DialogItem::SetAvailabilityTest(&AvailabilityTest);
}

DialogItemInstance::DialogItemInstance(DialogItem* item, const String& name, int32_t dialogInstanceID,
                                       int32_t priority)
    : DialogBaseInstance<DialogItem>(item, name, dialogInstanceID, priority) {
    // Only an item without state is set up, so one that was met before keeps its place, its used
    // flags and its visibility. The -1 excludes no index from the first shuffle.
    if (!HasState()) {
        Reshuffle(-1);
        SetVisible(true);
    }
}

DialogItemInstance::~DialogItemInstance() {
    if (mpExchangeController) {
        // An exchange chore still playing stops with its item (its end no longer reaches us).
        Ptr<PlaybackController> controller = mpExchangeController;
        // The local Ptr keeps the controller alive, as the release clears the member. Detaching
        // has to come before Kill, or the end callback could run on an object that is being
        // destroyed.
        ReleaseExchangeController();
        if ((controller->mFlags & PlaybackController::eFlag_MixerActive) != 0) {
            controller->Kill();
        }
    }
}

void DialogItemInstance::ReleaseExchangeController() {
    if (!mpExchangeController) {
        return;
    }
    // The member is emptied before the callback is removed. A freshly made delegate for the same
    // object and method serves as the pattern to find the registered one. Playback itself is not
    // stopped here.
    Ptr<PlaybackController> controller = std::move(mpExchangeController);
    mpExchangeController = nullptr;
    if (std::unique_ptr<FunctionBase> probe =
            MakeMethodDelegate(this, &DialogItemInstance::OnChoreFinished)) {
        controller->mEndCallbacks.RemoveCallback(*probe);
    }
}

// --- State ---

int32_t DialogItemInstance::GetCurrentExchangeIndex() {
    // -1 means there is no exchange to speak of; a missing value reads as 0, the first exchange.
    // The stored index is not checked against the list size, so callers go through GetExchange or
    // test the range.
    DialogItem* item = GetElement();
    if (item == nullptr || item->GetNumExchanges() == 0) {
        return -1;
    }
    PropertySet* state = GetState();
    const int32_t* value = state != nullptr
                               ? state->GetKeyValue<int32_t>(Symbol(DialogItem::kCurrentExchangeKey), true)
                               : nullptr;
    return value != nullptr ? *value : 0;
}

void DialogItemInstance::SetCurrentExchangeIndex(int32_t index) {
    if (PropertySet* state = GetState()) {
        state->SetKeyValue(Symbol(DialogItem::kCurrentExchangeKey), index);
    }
}

bool DialogItemInstance::IsVisibleInState() {
    PropertySet* state = GetState();
    const bool* value =
        state != nullptr ? state->GetKeyValue<bool>(Symbol(DialogItem::kVisibleKey), true) : nullptr;
    // A missing value counts as hidden, which is why the constructor sets visibility explicitly
    // for new state.
    return value != nullptr && *value;
}

void DialogItemInstance::SetVisible(bool visible) {
    if (PropertySet* state = GetState()) {
        state->SetKeyValue(Symbol(DialogItem::kVisibleKey), visible);
    }
}

bool DialogItemInstance::IsExchangeUsed(int32_t index) {
    PropertySet* state = GetState();
    const bool* value = state != nullptr ? state->GetKeyValue<bool>(ShuffleKey(index), true) : nullptr;
    // A missing flag counts as unused, so exchanges added later join the current shuffle cycle
    // without any setup.
    return value != nullptr && *value;
}

void DialogItemInstance::SetExchangeUsed(int32_t index, bool used) {
    if (PropertySet* state = GetState()) {
        state->SetKeyValue(ShuffleKey(index), used);
    }
}

void DialogItemInstance::CollectUnusedExchanges(int32_t first, int32_t last, std::vector<int32_t>& out) {
    // Both bounds are inclusive, and last below first gives an empty result. With four exchanges
    // and only index 1 used, the range 0 to 3 yields 0, 2, 3. Availability is not looked at here.
    out.clear();
    for (int32_t index = first; index <= last; ++index) {
        if (!IsExchangeUsed(index)) {
            out.push_back(index);
        }
    }
}

bool DialogItemInstance::IsExchangeAvailable(int32_t index) {
    DialogExchange* exchange = GetElement() != nullptr ? GetElement()->GetExchange(index) : nullptr;
    // An index outside the list or a key that resolves to nothing counts as unavailable.
    return exchange != nullptr && exchange->IsVisible();
}

int32_t DialogItemInstance::CountAvailableExchanges() {
    DialogItem* item = GetElement();
    int32_t count = 0;
    for (int32_t index = 0; item != nullptr && index < item->GetNumExchanges(); ++index) {
        count += IsExchangeAvailable(index) ? 1 : 0;
    }
    return count;
}

int32_t DialogItemInstance::PickAtRandom(const std::vector<int32_t>& candidates) {
    const uint32_t r = GetGlobalRandom().Next();
    // The list must not be empty, or the modulo divides by zero. With candidates 0, 2, 5 and r =
    // 14, 14 % 3 is 2 and index 5 is picked. The pick becomes current and used at once, even if it
    // turns out to be unavailable; callers test that afterwards.
    const int32_t picked = candidates[r % static_cast<uint32_t>(candidates.size())];
    SetCurrentExchangeIndex(picked);
    SetExchangeUsed(picked, true);
    return picked;
}

bool DialogItemInstance::HasAvailableExchange() {
    DialogItem* item = GetElement();
    const int32_t current = GetCurrentExchangeIndex();
    if (item == nullptr || item->GetNumExchanges() == 0 || current < 0 ||
        current >= item->GetNumExchanges()) {
        return false;
    }
    // If the current exchange cannot play, this moves on to one that can. After a true result,
    // read the current index again, since it may have changed.
    return IsExchangeAvailable(current) || AdvanceExchange();
}

bool DialogItemInstance::AdvanceExchange() {
    DialogItem* item = GetElement();
    const int32_t n = item != nullptr ? item->GetNumExchanges() : 0;
    if (n == 0) {
        return false;
    }
    const int32_t c = GetCurrentExchangeIndex();
    const int32_t d = n - 1;
    std::vector<int32_t> candidates;
    switch (item->mPlaybackMode.mVal) {
    case DialogItem::eSequentialLooping: {
        // Starts after the current index and wraps, testing the current one last: with three
        // exchanges and c = 2 the order is 0, 1, 2. The index is stored only on success, and a key
        // that resolves to nothing ends the search.
        int32_t k = c;
        for (int32_t tries = 0; tries < n; ++tries) {
            k = k + 1 >= n ? 0 : k + 1;
            if (item->GetExchange(k) == nullptr) {
                return false;
            }
            if (IsExchangeAvailable(k)) {
                SetCurrentExchangeIndex(k);
                return true;
            }
        }
        return false;
    }
    case DialogItem::eSequentialRepeatFinal:
    case DialogItem::eSequentialDieOff: {
        // Each step is stored even when that exchange is unavailable, so skipped ones are not
        // tried again. On the last index the loop does not run and the index stays there, which is
        // how the final exchange repeats although this returns false.
        for (int32_t k = std::max(c + 1, 0); k <= d; ++k) {
            if (item->GetExchange(k) == nullptr) {
                return false;
            }
            SetCurrentExchangeIndex(k);
            if (IsExchangeAvailable(k)) {
                return true;
            }
        }
        // Past the last exchange the two modes part: die-off hides the item, so IsAvailable turns
        // false from then on.
        if (item->mPlaybackMode.mVal == DialogItem::eSequentialDieOff) {
            SetVisible(false);
        }
        return false;
    }
    case DialogItem::eShuffleRepeatAll: {
        // If nothing is available, shuffling could not find anything, so the state is left as it
        // is.
        if (CountAvailableExchanges() == 0) {
            return false;
        }
        // Bounded: every pass either uses up an index or starts a new cycle that marks one.
        for (int32_t passes = 0; passes < 4 * n + 4; ++passes) {
            CollectUnusedExchanges(0, d, candidates);
            if (!candidates.empty()) {
                PickAtRandom(candidates);
            } else {
                // A new cycle starts with the exchange just played excluded, so that it does not
                // come up twice in a row while others are available. Reshuffle makes a pick
                // itself, so the test below serves both branches.
                Reshuffle(GetCurrentExchangeIndex());
            }
            if (IsExchangeAvailable(GetCurrentExchangeIndex())) {
                return true;
            }
        }
        return false;
    }
    case DialogItem::eShuffleRepeatFinal: {
        // Once the final exchange is current, it stays current; a single exchange is its own final
        // one.
        if (c == d || n == 1) {
            SetCurrentExchangeIndex(d);
            SetExchangeUsed(d, true);
            return IsExchangeAvailable(d);
        }
        if (CountAvailableExchanges() == 0) {
            return false;
        }
        for (;;) {
            // The final index is kept out of the draw until the others are used up: with four
            // exchanges 0 to 2 are drawn in random order, then 3. The loop relies on PickAtRandom
            // storing the used flag, so each unavailable pick shrinks the list.
            CollectUnusedExchanges(0, d - 1, candidates);
            if (candidates.empty()) {
                SetCurrentExchangeIndex(d);
                SetExchangeUsed(d, true);
                return IsExchangeAvailable(d);
            }
            if (IsExchangeAvailable(PickAtRandom(candidates))) {
                return true;
            }
        }
    }
    case DialogItem::eShuffleDieOff: {
        for (;;) {
            CollectUnusedExchanges(0, d, candidates);
            // Each exchange gets one turn. When none is unused the item is hidden, and it stays so
            // until something like ResetCurrentExchange shows it again.
            if (candidates.empty()) {
                SetVisible(false);
                return false;
            }
            if (IsExchangeAvailable(PickAtRandom(candidates))) {
                return true;
            }
        }
    }
    default:
        return false;
    }
}

void DialogItemInstance::Reshuffle(int32_t excluded) {
    DialogItem* item = GetElement();
    const int32_t n = item != nullptr ? item->GetNumExchanges() : 0;
    const int32_t mode = item != nullptr ? item->mPlaybackMode.mVal : -1;
    // The sequential modes use no flags, so for them this does nothing and the current index stays
    // as it is.
    if (n <= 0 || (mode != DialogItem::eShuffleRepeatAll && mode != DialogItem::eShuffleRepeatFinal &&
                   mode != DialogItem::eShuffleDieOff)) {
        return;
    }
    const int32_t available = CountAvailableExchanges();
    // Leaving before the flags are cleared keeps the old cycle intact when no exchange could be
    // picked.
    if (available <= 0) {
        return;
    }
    for (int32_t index = 0; index < n; ++index) {
        SetExchangeUsed(index, false);
    }
    std::vector<int32_t> candidates;
    if (mode == DialogItem::eShuffleRepeatFinal) {
        // The final exchange stays out of the opening pick unless no earlier one is available.
        for (int32_t index = 0; index <= n - 2; ++index) {
            if (IsExchangeAvailable(index)) {
                candidates.push_back(index);
            }
        }
        if (candidates.empty()) {
            candidates.push_back(n - 1);
        }
    } else {
        for (int32_t index = 0; index < n; ++index) {
            // With three available exchanges and 1 excluded, the candidates are 0 and 2. When only
            // one is available the exclusion is lifted and all indices go in, so the pick may be
            // an unavailable one; AdvanceExchange tests it and tries again.
            if (available <= 1 || (index != excluded && IsExchangeAvailable(index))) {
                candidates.push_back(index);
            }
        }
    }
    if (!candidates.empty()) {
        PickAtRandom(candidates);
    }
}

// --- Playing ---

bool DialogItemInstance::IsAvailable() {
    DialogItem* item = GetElement();
    if (item == nullptr) {
        return false;
    }
    const bool visible = IsVisibleInState();
    // An item without exchanges passes, as it may carry only scripts or a link. This call can
    // advance the current exchange even when the item is hidden.
    const bool has = item->GetNumExchanges() == 0 || HasAvailableExchange();
    bool result = visible && has && item->IsDependentVisBranchVisible();
    if (item->HasRule() && item->GetRule() != nullptr) {
        // The rule's conditions are tested last, and only when the cheaper checks have all passed.
        result = result && item->GetRule()->TestConditions();
    }
    return result;
}

void DialogItemInstance::Start() {
    DialogManager& manager = DialogManager::Get();
    DialogItem* item = GetElement();
    // With this behavior on, even an unavailable item counts as started, so OnExchangeDone still
    // runs its exit work. Otherwise that is left to items that pass the test below.
    mbItemStarted = manager.HasBehavior(DialogManager::kBehavior_BCItemExecute);
    mbExchangeStarted = false;
    if (item == nullptr || !IsAvailable()) {
        // The item is not finished on the spot: this marks the exchange done and the next Update
        // completes it. No exchange-end event goes out, because mbExchangeStarted was cleared
        // above.
        SetLineDone(true);
        return;
    }
    mbItemStarted = true;
    DialogUI::Get().Notify(DialogUI::eEvent_ItemBegin, mDialogInstanceID);
    if (DialogInstance* owner = manager.FindDialogInstance(mDialogInstanceID)) {
        owner->SetItemSpoken(item->mbSpoken);
    }
    if (!mbBGChoreActive) {
        Handle<Chore> chore = OwnBackgroundChore();
        if (!chore.IsEmpty() && chore.GetObjectName() != nullptr) {
            DialogInstance* owner = manager.FindDialogInstance(mDialogInstanceID);
            // Unless the version 2 behavior is on, a chore the dialog already has is not pushed
            // again. mbBGChoreActive stops a second attempt either way, while mbBGChorePushed
            // records that this instance owes a pop.
            if (owner != nullptr && (manager.HasBehavior(DialogManager::kBehavior_BGChoreVersion2) ||
                                     !owner->HasBackgroundChore(*chore.GetObjectName()))) {
                owner->PushBackgroundChore(chore, mPriority);
                mbBGChorePushed = true;
            }
            mbBGChoreActive = true;
        }
    }
    DialogScript::Run(item->mEnterScript);
    // The scripts may have changed the item's state; read the index afresh.
    const int32_t index = GetCurrentExchangeIndex();
    // An item without exchanges has done its work once its enter script ran, so it goes straight
    // to the exit work on the next Update.
    if (index < 0) {
        SetLineDone(true);
        return;
    }
    mbExchangeStarted = true;
    DialogUI::Get().Notify(DialogUI::eEvent_ExchangeBegin, mDialogInstanceID);
    DialogExchange* exchange = item->GetExchange(index);
    if (exchange != nullptr) {
        if (PropertySet* state = GetState()) {
            const Symbol key(DialogItem::kUsedExchangesKey);
            DCArray<uint32_t> used;
            if (const auto* stored = state->GetKeyValue<DCArray<uint32_t>>(key, true)) {
                used = *stored;
            }
            bool repeated = false;
            for (int32_t i = 0; i < used.GetSize(); ++i) {
                // Repeats are recognised by the exchange's UID, not by its index, so they survive
                // reordering. A first use is appended and the whole array stored back; a later one
                // is only reported to the manager. This happens before the exchange's enter script
                // runs.
                repeated = repeated || used[i] == exchange->mUID;
            }
            if (repeated) {
                manager.OnExchangeRepeated(exchange->mUID);
            } else {
                used.Push(exchange->mUID);
                state->SetKeyValue(key, used);
            }
        }
        DialogScript::Run(exchange->mEnterScript);
    }
    Chore* chore = nullptr;
    if (exchange != nullptr && !exchange->mhChore.IsEmpty() && exchange->mhChore.EnsureLoaded()) {
        chore = exchange->mhChore.GetObject();
    }
    if (chore != nullptr) {
        // The manager carries this dialog's ID only while the chore is created and started; it is
        // put back to -1 before returning.
        manager.SetChoreInstanceID(mDialogInstanceID);
        Ptr<PlaybackController> controller(new PlaybackController());
        const Map<String, String>& remap = manager.GetChoreAgentRemap();
        ChoreInst::Create(chore, nullptr, kExchangeChorePriority, &remap, controller, false, false,
                          HandleBase(), 0);
        // The callback is attached before Play so that no end can be missed. Looping is switched
        // off because the item waits for that end. Any earlier controller is released before the
        // new one takes its place.
        controller->mEndCallbacks.AddCallback(MakeMethodDelegate(this, &DialogItemInstance::OnChoreFinished));
        controller->mFlags &= ~PlaybackController::eFlag_Looping;
        ReleaseExchangeController();
        mpExchangeController = controller;
        mpExchangeController->Play();
        manager.SetChoreInstanceID(-1);
        return;
    }
    // No chore that loads (or an exchange id that names nothing): the lines show as timed text.
    DialogUI::Get().CreateTimedText(mDialogInstanceID, exchange);
    ReleaseExchangeController();
}

void DialogItemInstance::OnChoreFinished(PlaybackController* controller) {
    // A late end from a controller that was already replaced or released is ignored. A null
    // controller is accepted as a plain signal that the exchange is over.
    if (controller != nullptr && controller != mpExchangeController.Get()) {
        return;
    }
    // Only the flag is set here. Scripts, rules and the advance wait for Update, so they do not
    // run inside the controller's callback.
    mbExchangeDone = true;
    ReleaseExchangeController();
    if (mbExchangeStarted) {
        DialogUI::Get().Notify(DialogUI::eEvent_ExchangeEnd, mDialogInstanceID);
    }
}

void DialogItemInstance::SetLineDone(bool done) {
    mbExchangeDone = done;
    // Passing false just takes the mark back. Passing true also lets go of the controller, so its
    // own end is not reported a second time.
    if (!done) {
        return;
    }
    ReleaseExchangeController();
    if (mbExchangeStarted) {
        DialogUI::Get().Notify(DialogUI::eEvent_ExchangeEnd, mDialogInstanceID);
    }
}

void DialogItemInstance::Update() {
    if (mbAdvanceRequested) {
        if (Subtitle* subtitle = Subtitle::FindByDialogInstanceID(mDialogInstanceID)) {
            subtitle->RequestEnd();
        }
        mbAdvanceRequested = false;
    }
    // mbFinished keeps the exit work to a single run, although mbExchangeDone stays set
    // afterwards.
    if (mbExchangeDone && !mbFinished) {
        OnExchangeDone();
    }
}

void DialogItemInstance::OnExchangeDone() {
    DialogManager& manager = DialogManager::Get();
    DialogItem* item = GetElement();
    Symbol poppedChore;
    DialogInstance* popFrom = nullptr;
    // Only a chore this instance pushed gets popped. Its name is noted now and the pop comes last,
    // so the background chore stays in place during the exit scripts and rules.
    if (mbBGChorePushed) {
        Handle<Chore> chore = OwnBackgroundChore();
        if (!chore.IsEmpty() && chore.GetObjectName() != nullptr) {
            poppedChore = *chore.GetObjectName();
            popFrom = manager.FindDialogInstance(mDialogInstanceID);
        }
        mbBGChorePushed = false;
    }
    if (mbItemStarted && item != nullptr) {
        // Has to be read before AdvanceExchange below: the rule, exit script, link and exit
        // trigger must come from the exchange that was played, not from the next one.
        const int32_t index = GetCurrentExchangeIndex();
        String link;
        if (index >= 0) {
            if (DialogExchange* exchange = item->GetExchange(index)) {
                if (exchange->HasRule()) {
                    if (Rule* rule = exchange->GetOrCreateRule()) {
                        rule->PerformActions();
                    }
                }
                DialogScript::Run(exchange->mExitScript);
                link = exchange->mBranchLink;
                mExitRequest = exchange->mExitTrigger;
            }
        }
        // A link on the exchange overrides the item's. If both are empty, mPendingBranchLink is
        // left untouched.
        if (!link.empty()) {
            mPendingBranchLink = link;
        } else if (!item->mBranchLink.empty()) {
            mPendingBranchLink = item->mBranchLink;
        }
        // Moves on now so that the item's next run starts with the next exchange. The result is
        // not needed, as a die-off mode records its end by hiding the item.
        AdvanceExchange();
        if (item->HasRule()) {
            if (Rule* rule = item->GetOrCreateRule()) {
                rule->PerformActions();
            }
        }
        // Set before the exit script and the end event, so code they call already sees the item as
        // finished.
        mbFinished = true;
        DialogScript::Run(item->mExitScript);
        DialogUI::Get().Notify(DialogUI::eEvent_ItemEnd, mDialogInstanceID);
    }
    if (popFrom != nullptr) {
        popFrom->PopBackgroundChore(poppedChore);
    }
    // Also covers an item that never started: it ends without exit work and leaves no new link.
    mbFinished = true;
}

bool DialogItemInstance::IsFinished(String& link) const {
    // link is written only on true; until then the caller's string keeps its value.
    if (mbFinished) {
        link = mPendingBranchLink;
    }
    return mbFinished;
}

void DialogItemInstance::ResetCurrentExchange() {
    DialogItem* item = GetElement();
    if (item == nullptr || item->GetNumExchanges() == 0) {
        return;
    }
    // Index 0 is the starting point for the modes without shuffling; Reshuffle then replaces it in
    // the shuffle modes. Showing the item again undoes a die-off. The list of used exchange UIDs
    // is kept, so replays still count as repeats.
    SetCurrentExchangeIndex(0);
    Reshuffle(-1);
    SetVisible(true);
}

String DialogItemInstance::GetDisplayText() {
    DialogItem* item = GetElement();
    if (item == nullptr) {
        return String();
    }
    // The check comes first because it may move the current index, which is read afterwards. An
    // exchange without lines is passed over unless the behavior allows it, and an empty text falls
    // back to the item's own.
    if (item->GetNumExchanges() > 0 && HasAvailableExchange()) {
        DialogExchange* exchange = item->GetExchange(GetCurrentExchangeIndex());
        if (exchange != nullptr &&
            (exchange->GetNumLines() > 0 ||
             DialogManager::Get().HasBehavior(DialogManager::kBehavior_DispTextForEmptyExchanges))) {
            String text = exchange->mDispTextProxy.GetText(true);
            if (!text.empty()) {
                return text;
            }
        }
    }
    return item->mDispTextProxy.GetText(true);
}

String DialogItemInstance::GetFirstLineText() {
    DialogItem* item = GetElement();
    // Unlike GetDisplayText there is no fallback to the item: no playable exchange or no first
    // line gives an empty string.
    if (item == nullptr || item->GetNumExchanges() == 0 || !HasAvailableExchange()) {
        return String();
    }
    DialogExchange* exchange = item->GetExchange(GetCurrentExchangeIndex());
    DialogLine* line = exchange != nullptr && exchange->GetNumLines() > 0 ? exchange->GetLine(0) : nullptr;
    return line != nullptr ? line->mLangResProxy.GetText(true) : String();
}

Handle<K4Texture> DialogItemInstance::GetTexture() {
    DialogItem* item = GetElement();
    if (item == nullptr) {
        return Handle<K4Texture>();
    }
    // Reads the index without advancing, so asking for the picture leaves progress alone. The
    // exchange's texture is used only if it loads; the item's handle is returned without that
    // check and may be empty.
    const int32_t index = GetCurrentExchangeIndex();
    DialogExchange* exchange = index >= 0 ? item->GetExchange(index) : nullptr;
    if (exchange != nullptr && !exchange->mhTexture.IsEmpty() && exchange->mhTexture.EnsureLoaded()) {
        return exchange->mhTexture;
    }
    return item->mhTexture;
}
