// DialogLine and DialogText: the two leaf elements of a dialog resource. A line is one spoken
// line of an exchange, held only as a reference to a line of the active language database (its
// prefix names the speaker, its text carries the words, bracketed remarks and acting commands in
// braces). A text is a named, free-standing localized text that scripts read by name. Neither
// has children.
//
// Threads: main thread.
#pragma once

#include "GameEngine/LegacyDialog/DialogBase.h"
#include "GameEngine/Localization/LanguageResourceProxy.h"

#include <cstdint>

class DialogLine : public DialogBase {
public:
    // The options of FormatExportRow, in this order; a caller's record is cleared on return.
    struct ExportOptions {
        bool mbRemoveKind0 = false;        // remove the kind-0 commands from the text
        bool mbColumnKind0 = false;        // add the column of kind-0 commands
        bool mbRemoveKind1 = false;        // remove the kind-1 commands (and, with the first, type-1 others)
        bool mbColumnKind1 = false;        // add the column of kind-1 commands
        bool mbRemoveRemarks = false;      // remove the bracketed remarks
        bool mbColumnRemarks = false;      // add the column of bracketed remarks
        bool mbColumnVoice = false;        // add the voice-file column
        bool mbUnused = false;             // not read
        bool mbOnlyMappedSpeakers = false; // only lines whose speaker has an agent
    };

    DialogLine() { mDialogElemType = eElem_Line; }
    explicit DialogLine(DialogResource* resource) : DialogBase(resource) { mDialogElemType = eElem_Line; }
    // The base copy, then the reference; the key and mParentUID are not the source's business.
    DialogLine(const DialogLine& source) : DialogBase(source.mpResource) { CopyLine(source); }
    DialogLine& operator=(const DialogLine& source) {
        CopyLine(source);
        return *this;
    }
    ~DialogLine() override = default;

    Handle<PropertySet> GetDefaultPropsHandle() override {
        return FindDefaultProps(DialogDefaultProps::kLine);
    }
    void CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) override;
    void CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) override;
    int32_t GetID() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void ReplaceLanguageID(int32_t oldID, int32_t newID) {
        if (mLangResProxy.mLangID == oldID) {
            mLangResProxy.mLangID = newID;
        }
    }

    // True with an empty report when every command in braces parses (also when there is none);
    // false with a report naming each one that does not.
    bool CheckActingCommands(String& report);
    // The tab-separated export row of the line (empty when options exclude it); options are
    // cleared before it returns.
    void FormatExportRow(String& row, int32_t sequenceNumber, int32_t width, ExportOptions* options);

    static constexpr int32_t GetElemType() { return eElem_Line; }
    static Handle<PropertySet> GetDefaultProps() { return FindDefaultProps(DialogDefaultProps::kLine); }
    static void CreateDefaultProperties() { RegisterDefaultProps(DialogDefaultProps::kLine); }
    static void DescribeMeta(MetaClassBuilder<DialogLine>& meta);

    LanguageResourceProxy mLangResProxy;

private:
    void CopyLine(const DialogLine& source) {
        CopyFrom(source);
        mLangResProxy = source.mLangResProxy;
    }
};
ENGINE_TYPE_NAME(DialogLine);
template <>
struct PtrTraits<DialogLine> : PtrHookNone<DialogLine> {};

class DialogText : public DialogBase {
public:
    DialogText() { mDialogElemType = eElem_Text; }
    explicit DialogText(DialogResource* resource) : DialogBase(resource) { mDialogElemType = eElem_Text; }
    DialogText(DialogResource* resource, const String& name) : DialogText(resource) { mName = name; }
    DialogText(const DialogText& source) : DialogBase(source.mpResource) { CopyText(source); }
    DialogText& operator=(const DialogText& source) {
        CopyText(source);
        return *this;
    }
    ~DialogText() override = default;

    // Texts have no default property set.
    Handle<PropertySet> GetDefaultPropsHandle() override { return Handle<PropertySet>(); }
    void CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) override;
    void CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) override;
    String GetDisplayName(bool) override { return mName; }
    int32_t GetID() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    LanguageResourceProxy& GetLangResProxy() { return mLangResProxy; }
    static constexpr int32_t GetElemType() { return eElem_Text; }
    static void CreateDefaultProperties() {}
    static void DescribeMeta(MetaClassBuilder<DialogText>& meta);

    String mName;
    LanguageResourceProxy mLangResProxy;

private:
    void CopyText(const DialogText& source) {
        CopyFrom(source);
        mName = source.mName;
        mLangResProxy = source.mLangResProxy;
    }
};
ENGINE_TYPE_NAME(DialogText);
template <>
struct PtrTraits<DialogText> : PtrHookNone<DialogText> {};
