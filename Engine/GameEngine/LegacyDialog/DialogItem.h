// DialogItem: one entry of a legacy dialog: a choice a branch offers, a branch's enter or exit
// item, or a solo item a script plays by itself. It lists its exchanges by key, of which one
// plays each time the item runs, as its playback mode chooses; the per-item progress lives in
// the running dialog's state, under the keys of the item kind's default property set.
//
// mExchanges is outside data after a read: every walk skips a key the resource does not hold
// and every by-index operation answers null for an index outside the list.
//
// Threads: main thread.
#pragma once

#include "Containers/Templates/DArray.h"
#include "Core/Symbol.h"
#include "GameEngine/LegacyDialog/DialogBase.h"
#include "GameEngine/Localization/LanguageResourceProxy.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Render/Device/K4Texture.h"

#include <cstdint>

class DialogExchange;

class DialogItem : public DialogBase {
public:
    using EnumPlaybackMode = DialogItemEnumPlaybackMode;
    enum PlaybackMode : int32_t {
        eSequentialLooping = 0,
        eSequentialRepeatFinal = 1,
        eSequentialDieOff = 2,
        eShuffleRepeatAll = 3,
        eShuffleRepeatFinal = 4,
        eShuffleDieOff = 5,
        eFirstThenShuffleRepeatRemaining = 6,
    };
    // The availability test of an item, which the running dialogs own (their per-item state);
    // installed by them. Without one an item is available.
    using AvailabilityTest = bool (*)(DialogItem& item);

    // The runtime keys of the item kind's default property set.
    static constexpr const char kVisibleKey[] = "dlg visible";
    static constexpr const char kCurrentExchangeKey[] = "dlg current exchange index";
    static constexpr const char kVisitedKey[] = "dlg visited";
    static constexpr const char kUsedExchangesKey[] = "dlg used exchange IDs";

    DialogItem() = default;
    // Kind 2, the preferences' default playback mode.
    explicit DialogItem(DialogResource* resource);
    DialogItem(DialogResource* resource, const String& name) : DialogItem(resource) { mName = name; }
    DialogItem(const DialogItem& source) : DialogBase(source.mpResource) { CopyFrom(source); }
    DialogItem& operator=(const DialogItem& source) {
        CopyFrom(source);
        return *this;
    }
    ~DialogItem() override = default;

    Handle<PropertySet> GetDefaultPropsHandle() override {
        return FindDefaultProps(DialogDefaultProps::kItem);
    }
    void RemoveAllChildren() override;
    void CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) override;
    void CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) override;
    String GetDisplayName(bool reloadTexts) override;
    bool IsVisible() override;
    bool IsValid() override;
    bool MoveChild(int32_t exchangeID, bool up) override;
    int32_t GetID() override;
    void LinkChildren() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // Null for an index outside the list or a key that names no exchange.
    DialogExchange* GetExchange(int32_t index) const;
    int32_t GetNumExchanges() const { return mExchanges.GetSize(); }
    int32_t FindExchangeIndex(const DialogExchange* exchange) const;
    bool HasExchange(int32_t id) const;
    DialogExchange* AddExchange();
    DialogExchange* AddExchangeCopy(const DialogExchange* source);
    void RemoveExchange(int32_t index);
    bool RemoveExchangeObject(const DialogExchange* exchange);
    bool RemoveLastExchange();
    void RemoveAllExchanges() { RemoveAllChildren(); }
    bool MoveExchange(const DialogExchange* exchange, bool up);
    // A deep copy inside this item's resource: new exchanges (and lines) under fresh keys;
    // mUserData stays this item's.
    void CopyFrom(const DialogItem& source);

    static constexpr int32_t GetElemType() { return eElem_Item; }
    static Handle<PropertySet> GetDefaultProps() { return FindDefaultProps(DialogDefaultProps::kItem); }
    static void CreateDefaultProperties();
    static void SetAvailabilityTest(AvailabilityTest test);
    static int32_t MetaCollectTyped(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DialogItem>& meta);

    DArray<int32_t> mExchanges;
    String mName;
    String mEnterScript;
    String mExitScript;
    String mBranchLink;
    bool mbSpoken = true;
    bool mbResetCurExchangeOnBranchReEntry = false;
    bool mbFallbackModeOn = false;
    bool mbAllowAutoActing = true;
    bool mbCutscene = false;
    int32_t mFallbackInput = 0;
    Handle<K4Texture> mhTexture;
    Symbol mUserData;
    LanguageResourceProxy mDispTextProxy;
    EnumPlaybackMode mPlaybackMode;
    int32_t mExitTrigger = 0;
};
ENGINE_TYPE_NAME(DialogItem);
template <>
struct PtrTraits<DialogItem> : PtrHookNone<DialogItem> {};
