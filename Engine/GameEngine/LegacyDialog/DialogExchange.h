// DialogExchange: one step of a dialog item: an ordered run of spoken lines interleaved with
// writers' notes, with the scripts, chore, texture, exit request and display text of that step.
// The lines live in the resource's line map and the exchange keeps their keys in mElems; the
// notes live in the exchange's own note collection.
//
// mElems is outside data after a read: a line entry may name a key the resource does not hold.
// Every walk skips such an entry, and every by-index operation answers the empty result for an
// index outside its list.
//
// Threads: main thread.
#pragma once

#include "Containers/Templates/DArray.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Dialog/Model/DlgNotes.h"
#include "GameEngine/LegacyDialog/DialogBase.h"
#include "GameEngine/Localization/LanguageResourceProxy.h"
#include "Render/Device/K4Texture.h"

#include <cstdint>
#include <memory>

class DialogLine;

class DialogExchange : public DialogBase {
public:
    // One entry of the line-and-note sequence.
    struct ExchangeElem {
        static constexpr int32_t eLine = 1;
        static constexpr int32_t eNote = 2;

        int32_t mID = 0;
        int32_t mType = 0;

        static void DescribeMeta(MetaClassBuilder<ExchangeElem>& meta);
    };

    // One spoken line while the chore is prepared: the speaking agent, the speaker's style
    // reference (borrowed from a cache map, may be null) and the line's text reference
    // (borrowed from the line).
    struct LineInfo {
        String mAgentName;
        StyleGuideRef* mpStyleRef = nullptr;
        LanguageResourceProxy* mpProxy = nullptr;

        static void DescribeMeta(MetaClassBuilder<LineInfo>& meta) { meta.DefaultObjectFunctions(); }
    };

    DialogExchange() = default;
    explicit DialogExchange(DialogResource* resource) : DialogBase(resource) {
        mDialogElemType = eElem_Exchange;
    }
    DialogExchange(const DialogExchange& source) : DialogBase(source.mpResource) { CopyFrom(source); }
    DialogExchange& operator=(const DialogExchange& source) {
        CopyFrom(source);
        return *this;
    }
    ~DialogExchange() override = default;

    Handle<PropertySet> GetDefaultPropsHandle() override {
        return FindDefaultProps(DialogDefaultProps::kExchange);
    }
    void RemoveAllChildren() override;
    void CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) override;
    void CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) override;
    String GetDisplayName(bool reloadTexts) override;
    bool IsVisible() override;
    bool IsValid() override;
    int32_t GetID() override;
    void LinkChildren() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    int32_t GetNumLines() const;
    // The line of the index-th line entry; null when the index is outside the lines or the
    // entry's key names no line.
    DialogLine* GetLine(int32_t lineIndex) const;
    bool HasLine(int32_t lineID) const;
    void GetElementIDs(int32_t type, DArray<int32_t>& out) const;
    DialogLine* AddLine();
    void AddLineCopy(const DialogLine* source);
    void RemoveLine(int32_t lineIndex);
    bool RemoveLastLine();
    Note* AddNote();
    bool RemoveLastNote();
    // Makes this exchange a copy of source inside this exchange's resource: new lines under
    // fresh keys, the notes copied with their ids.
    void CopyFrom(const DialogExchange& source);
    // Takes source's lines (as new lines of this resource) and notes; source loses its own.
    void TakeElementsFrom(DialogExchange& source);
    int32_t UpdateResourceID() {
        mResourceID = GetID();
        return mResourceID;
    }
    Handle<Chore>& GetChore() { return mhChore; }
    // Rebuilds the chore's language lines from the acting commands of the lines: empties the
    // chore, gathers the speakers and their style guides, drops the parsed commands that are
    // not pauses and saves the chore. The runtime never calls it.
    void GenerateChore(Map<String, StyleGuideRef>* cache);

    static constexpr int32_t GetElemType() { return eElem_Exchange; }
    static Handle<PropertySet> GetDefaultProps() { return FindDefaultProps(DialogDefaultProps::kExchange); }
    static void CreateDefaultProperties() { RegisterDefaultProps(DialogDefaultProps::kExchange); }
    static int32_t MetaCollectTyped(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DialogExchange>& meta);

    String mBranchLink;
    String mEnterScript;
    String mExitScript;
    int32_t mExitTrigger = 0;
    Handle<Chore> mhChore;
    Handle<K4Texture> mhTexture;
    // The style guides GenerateChore found, kept for the next call; made on first use, since
    // most exchanges never generate a chore (a resource reads thousands of them).
    std::unique_ptr<Map<String, StyleGuideRef>> mpStyleGuideCache;
    LanguageResourceProxy mDispTextProxy;
    NoteCollection mNotes;
    DArray<ExchangeElem> mElems;
    int32_t mResourceID = -1;

private:
    // The position in mElems of the index-th line entry; -1 when there is none.
    int32_t LineElemIndex(int32_t lineIndex) const;
    void RemoveElemAt(int32_t position);
    // The lines that the entries name, in order, skipping keys that name none.
    template <typename Visit>
    void ForEachLine(Visit&& visit) const;
};
ENGINE_TYPE_NAME(DialogExchange);
ENGINE_TYPE_NAME_AS(DialogExchange::ExchangeElem, "DialogExchange::ExchangeElem");
ENGINE_TYPE_NAME_AS(DialogExchange::LineInfo, "DialogExchange::LineInfo");
template <>
struct PtrTraits<DialogExchange> : PtrHookNone<DialogExchange> {};
