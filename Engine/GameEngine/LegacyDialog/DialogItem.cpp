/*
 * Edits, copies and walks one dialog item whose exchanges are held as integer keys, with the
 * exchange objects themselves living in mpResource. Lookups by position go through GetExchange,
 * which turns a key into an object or null, so the walks for language IDs, validity and collection
 * test each result. Edits keep two places in step: the key list here and the exchanges in the
 * resource. Whether an item is visible is not decided here but by a process-wide function pointer,
 * set through SetAvailabilityTest.
 */
#include "GameEngine/LegacyDialog/DialogItem.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/LegacyDialog/DialogExchange.h"
#include "GameEngine/LegacyDialog/DialogLine.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"

#include <atomic>
#include <utility>

namespace {

std::atomic<DialogItem::AvailabilityTest> gAvailabilityTest{nullptr};

// Whether name is a name the authoring tool generated: "item " (any letter case) followed by a
// digit from 1 to 9.
bool IsGeneratedName(const String& name) {
    // The search runs on a lowered copy and accepts a match anywhere in the name. "My Item 3"
    // matches at 3, so the character at 8 is tested and '3' makes it generated. "Item 0" and "Item
    // x" count as real names.
    String lower(name);
    lower.ToLower();
    const uint64_t at = lower.Find("item ");
    // A name that ends right after "item " has no character to test: for "item " itself, 0 + 5
    // equals the length 5.
    if (at == String::npos || at + 5 >= lower.length()) {
        return false;
    }
    const char next = lower[at + 5];
    return next >= '1' && next <= '9';
}

} // namespace

DialogItem::DialogItem(DialogResource* resource) : DialogBase(resource) {
    mDialogElemType = eElem_Item;
    // The mode from the preferences is optional: if the set or the key is missing, mPlaybackMode
    // keeps the value it was constructed with.
    if (PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences())) {
        if (const auto* mode =
                preferences->GetKeyValue<EnumPlaybackMode>(Symbol("Default Item Playback Mode"), true)) {
            mPlaybackMode.mVal = mode->mVal;
        }
    }
}

void DialogItem::RemoveAllChildren() {
    // Removing from the end means no keys have to be shifted down. RemoveExchange shortens the
    // list by one for a valid index, which is what ends this loop.
    while (!mExchanges.IsEmpty()) {
        RemoveExchange(mExchanges.GetSize() - 1);
    }
}

// Pushes one entry per text that has a resource, so an ID used twice appears twice. With recurse
// the exchanges append to the same array, after the item's own ID.
void DialogItem::CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) {
    if (!skipDisplayTexts && mDispTextProxy.HasResource()) {
        ids.Push(mDispTextProxy.mLangID);
    }
    if (recurse) {
        for (int32_t index = 0; index < mExchanges.GetSize(); ++index) {
            if (DialogExchange* exchange = GetExchange(index)) {
                exchange->CollectLanguageIDs(ids, skipDisplayTexts, recurse);
            }
        }
    }
}

// Same walk as CollectLanguageIDs, but it tallies uses per ID. A count above 1 therefore shows an
// ID shared by several texts.
void DialogItem::CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) {
    if (!skipDisplayTexts && mDispTextProxy.HasResource()) {
        ++counts[mDispTextProxy.mLangID];
    }
    if (recurse) {
        for (int32_t index = 0; index < mExchanges.GetSize(); ++index) {
            if (DialogExchange* exchange = GetExchange(index)) {
                exchange->CountLanguageIDs(counts, skipDisplayTexts, recurse);
            }
        }
    }
}

String DialogItem::GetDisplayName(bool reloadTexts) {
    // A name someone chose wins outright. A generated one such as "Item 3" is passed over in
    // favour of real text: first the item's, then the first exchange's, then that exchange's first
    // line. It comes back only as the last resort, and may then be empty.
    if (!mName.empty() && !IsGeneratedName(mName)) {
        return mName;
    }
    String text = mDispTextProxy.GetText(reloadTexts);
    if (!text.empty()) {
        return text;
    }
    if (DialogExchange* first = GetExchange(0)) {
        text = first->mDispTextProxy.GetText(reloadTexts);
        if (!text.empty()) {
            return text;
        }
        if (DialogLine* line = first->GetLine(0)) {
            text = line->mLangResProxy.GetText(reloadTexts);
            if (!text.empty()) {
                return text;
            }
        }
    }
    return mName;
}

bool DialogItem::IsVisible() {
    // The acquire load pairs with the release store in SetAvailabilityTest. Reading the pointer
    // once into a local keeps the null test and the call on the same function.
    AvailabilityTest test = gAvailabilityTest.load(std::memory_order_acquire);
    return test != nullptr ? test(*this) : true;
}

bool DialogItem::IsValid() {
    bool valid = DialogBase::IsValid();
    for (int32_t index = 0; index < mExchanges.GetSize(); ++index) {
        if (DialogExchange* exchange = GetExchange(index)) {
            // The call stands to the left of && so that each exchange is checked even after an
            // earlier one failed. Swapping the operands would stop the checks at the first
            // failure.
            valid = exchange->IsValid() && valid;
        }
    }
    return valid;
}

// True means the key belongs to this item, not that anything moved: a child already at the end of
// the list stays put and still gives true. MoveExchange answers false in that case.
bool DialogItem::MoveChild(int32_t exchangeID, bool up) {
    if (!HasExchange(exchangeID) || mpResource == nullptr) {
        return false;
    }
    const int32_t index = FindExchangeIndex(mpResource->FindExchange(exchangeID));
    const int32_t neighbour = up ? index - 1 : index + 1;
    // A listed key that the resource cannot resolve gives index -1, which this test keeps away
    // from the swap.
    if (index >= 0 && neighbour >= 0 && neighbour < mExchanges.GetSize()) {
        std::swap(mExchanges[index], mExchanges[neighbour]);
    }
    return true;
}

int32_t DialogItem::GetID() {
    // 0 stands for an item that has no resource to look its key up in.
    return mpResource != nullptr ? mpResource->FindItemID(this) : 0;
}

void DialogItem::LinkChildren() {
    LinkDownFrom({.mItems = {this}});
}

MetaClassDescription* DialogItem::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DialogItem>();
}

DialogExchange* DialogItem::GetExchange(int32_t index) const {
    // Keys mean something only inside mpResource, so an item without a resource has no reachable
    // exchanges even when its list is not empty.
    if (index < 0 || index >= mExchanges.GetSize() || mpResource == nullptr) {
        return nullptr;
    }
    return mpResource->FindExchange(mExchanges[index]);
}

int32_t DialogItem::FindExchangeIndex(const DialogExchange* exchange) const {
    // Needed for correctness, not just speed: GetExchange returns null for an unresolved key, so a
    // null argument would otherwise match such an entry and yield its index.
    if (exchange == nullptr) {
        return -1;
    }
    for (int32_t index = 0; index < mExchanges.GetSize(); ++index) {
        if (GetExchange(index) == exchange) {
            return index;
        }
    }
    return -1;
}

bool DialogItem::HasExchange(int32_t id) const {
    // Compares keys only and never asks the resource, so it is true even for a listed key that
    // resolves to nothing.
    for (int32_t key : mExchanges) {
        if (key == id) {
            return true;
        }
    }
    return false;
}

DialogExchange* DialogItem::AddExchange() {
    if (mpResource == nullptr) {
        return nullptr;
    }
    DialogExchange* exchange = nullptr;
    // The resource creates the exchange and picks its key; the item lists that key and stamps its
    // own UID on the exchange as parent. The new entry goes last, so existing positions do not
    // change.
    const int32_t id = mpResource->CreateExchange(&exchange);
    mExchanges.Push(id);
    if (exchange != nullptr) {
        exchange->mParentUID = static_cast<int32_t>(mUID);
    }
    return exchange;
}

DialogExchange* DialogItem::AddExchangeCopy(const DialogExchange* source) {
    if (source == nullptr) {
        return nullptr;
    }
    // The exchange is first created and linked to this item, then filled from the source. CopyFrom
    // on the exchange runs after the parent UID was set.
    DialogExchange* exchange = AddExchange();
    if (exchange != nullptr) {
        exchange->CopyFrom(*source);
    }
    return exchange;
}

void DialogItem::RemoveExchange(int32_t index) {
    const int32_t size = mExchanges.GetSize();
    if (index < 0 || index >= size) {
        return;
    }
    // The key has to be saved before the shift overwrites it. With keys 7, 9, 12 and index 0 the
    // loop gives 9, 12, 12, the truncation leaves 9, 12, and then 7 is removed from the resource.
    // The list thus drops its entry before the exchange goes.
    const int32_t id = mExchanges[index];
    for (int32_t at = index; at + 1 < size; ++at) {
        mExchanges[at] = mExchanges[at + 1];
    }
    mExchanges.Truncate(size - 1);
    if (mpResource != nullptr) {
        mpResource->RemoveResExchange(id);
    }
}

bool DialogItem::RemoveExchangeObject(const DialogExchange* exchange) {
    const int32_t index = FindExchangeIndex(exchange);
    if (index < 0) {
        return false;
    }
    RemoveExchange(index);
    return true;
}

bool DialogItem::RemoveLastExchange() {
    if (mExchanges.IsEmpty()) {
        return false;
    }
    RemoveExchange(mExchanges.GetSize() - 1);
    return true;
}

bool DialogItem::MoveExchange(const DialogExchange* exchange, bool up) {
    const int32_t index = FindExchangeIndex(exchange);
    // Up means towards index 0. At either end the neighbour falls outside the list and the move is
    // refused with false.
    const int32_t neighbour = up ? index - 1 : index + 1;
    if (index < 0 || neighbour < 0 || neighbour >= mExchanges.GetSize()) {
        return false;
    }
    std::swap(mExchanges[index], mExchanges[neighbour]);
    return true;
}

void DialogItem::CopyFrom(const DialogItem& source) {
    // Copying an item onto itself has to stop here, because the next step removes this item's
    // exchanges, which would also be the source's.
    if (&source == this) {
        return;
    }
    RemoveAllChildren();
    DialogBase::CopyFrom(source);
    mName = source.mName;
    mPlaybackMode = source.mPlaybackMode;
    mExitTrigger = source.mExitTrigger;
    mEnterScript = source.mEnterScript;
    mExitScript = source.mExitScript;
    mBranchLink = source.mBranchLink;
    mbSpoken = source.mbSpoken;
    mbAllowAutoActing = source.mbAllowAutoActing;
    mbCutscene = source.mbCutscene;
    mbResetCurExchangeOnBranchReEntry = source.mbResetCurExchangeOnBranchReEntry;
    mhTexture = source.mhTexture;
    mbFallbackModeOn = source.mbFallbackModeOn;
    mFallbackInput = source.mFallbackInput;
    mDispTextProxy = source.mDispTextProxy;
    // Without a resource there is nowhere to create exchanges, so the plain fields are copied and
    // the list stays empty.
    if (mpResource == nullptr) {
        return;
    }
    for (int32_t index = 0; index < source.mExchanges.GetSize(); ++index) {
        // The key is resolved through the source's own resource, while the copy is made in this
        // item's, so the two may differ. Unresolved keys are dropped, which can make the copied
        // list shorter than the source's.
        DialogExchange* sourceExchange = source.GetExchange(index);
        if (sourceExchange == nullptr) {
            continue;
        }
        DialogExchange* copy = nullptr;
        const int32_t id = mpResource->AddExchangeCopy(*sourceExchange, &copy);
        mExchanges.Push(id);
        if (copy != nullptr) {
            copy->mParentUID = static_cast<int32_t>(mUID);
        }
    }
}

void DialogItem::CreateDefaultProperties() {
    // These are the starting values of an item's progress: visible, on exchange 0, not visited,
    // and with no exchange used. The key names are shared with DialogItemInstance, which reads and
    // writes progress under them.
    PropertySet* set = RegisterDefaultProps(DialogDefaultProps::kItem);
    if (set == nullptr) {
        return;
    }
    set->SetKeyValue(Symbol(kVisibleKey), true, false);
    set->SetKeyValue(Symbol(kCurrentExchangeKey), int32_t{0}, false);
    set->SetKeyValue(Symbol(kVisitedKey), false, false);
    set->SetKeyValue(Symbol(kUsedExchangesKey), DCArray<uint32_t>(), false);
}

void DialogItem::SetAvailabilityTest(AvailabilityTest test) {
    gAvailabilityTest.store(test, std::memory_order_release);
}

int32_t DialogItem::MetaCollectTyped(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData) {
    auto* item = static_cast<DialogItem*>(object);
    if (item == nullptr) {
        return MetaOpResult_Succeed;
    }
    // The item is offered to the collector before its exchanges. Those are reachable only through
    // keys, so they are visited by hand, and only when the collector asks for children with
    // kCollectChildren.
    ObjectCollector::MetaCollectObjectsOfType(object, description, member, userData);
    auto* collector = static_cast<ObjectCollector*>(userData);
    if (collector != nullptr && (collector->GetFlags() & DialogBase::kCollectChildren) != 0) {
        for (int32_t index = 0; index < item->mExchanges.GetSize(); ++index) {
            if (DialogExchange* exchange = item->GetExchange(index)) {
                ObjectCollector::Visit(exchange, GetMetaClassDescription<DialogExchange>(), userData);
            }
        }
    }
    return MetaOpResult_Succeed;
}

void DialogItem::DescribeMeta(MetaClassBuilder<DialogItem>& meta) {
    // Registers the fields under fixed names for reflection, in an order that differs from the
    // class declaration. mUserData is listed here although CopyFrom leaves it out.
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>()
        .Operation<4, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_CollectTyped, &DialogItem::MetaCollectTyped>()
        .Base<DialogBase>()
        .Member<&DialogItem::mExchanges>("mExchanges")
        .Member<&DialogItem::mName>("mName")
        .Member<&DialogItem::mDispTextProxy>("mDispTextProxy")
        .Member<&DialogItem::mPlaybackMode>("mPlaybackMode")
        .Member<&DialogItem::mEnterScript>("mEnterScript")
        .Member<&DialogItem::mExitScript>("mExitScript")
        .Member<&DialogItem::mExitTrigger>("mExitTrigger")
        .Member<&DialogItem::mBranchLink>("mBranchLink")
        .Member<&DialogItem::mbSpoken>("mbSpoken")
        .Member<&DialogItem::mbFallbackModeOn>("mbFallbackModeOn")
        .Member<&DialogItem::mFallbackInput>("mFallbackInput")
        .Member<&DialogItem::mbResetCurExchangeOnBranchReEntry>("mbResetCurExchangeOnBranchReEntry")
        .Member<&DialogItem::mbAllowAutoActing>("mbAllowAutoActing")
        .Member<&DialogItem::mbCutscene>("mbCutscene")
        .Member<&DialogItem::mhTexture>("mhTexture")
        .Member<&DialogItem::mUserData>("mUserData");
}
