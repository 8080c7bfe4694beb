// DialogDialog: a named, ordered list of branches of a dialog resource. A dialog made in a
// resource starts with one branch, "START", where it begins to run.
//
// mBranches holds keys of the resource's branch map and is outside data after a read: walks
// skip a key that names no branch and the by-index lookups answer null outside the list.
//
// Threads: main thread.
#pragma once

#include "Containers/Templates/DArray.h"
#include "GameEngine/LegacyDialog/DialogBase.h"

#include <cstdint>

class DialogBranch;

class DialogDialog : public DialogBase {
public:
    DialogDialog() = default;
    // Kind 4; adds the "START" branch to the resource.
    explicit DialogDialog(DialogResource* resource, const String& name = String());
    DialogDialog(const DialogDialog& source) : DialogBase(source.mpResource) { CopyFrom(source); }
    DialogDialog& operator=(const DialogDialog& source) {
        CopyFrom(source);
        return *this;
    }
    ~DialogDialog() override = default;

    Handle<PropertySet> GetDefaultPropsHandle() override {
        return FindDefaultProps(DialogDefaultProps::kDialog);
    }
    void RemoveAllChildren() override;
    void CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) override;
    void CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) override;
    String GetDisplayName(bool) override { return mName; }
    bool IsValid() override;
    bool MoveChild(int32_t childID, bool up) override;
    int32_t GetID() override;
    void LinkChildren() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    DialogBranch* GetBranchAt(int32_t index) const;
    DialogBranch* FindBranch(const String& name) const;
    DialogBranch* GetStartBranch() const { return FindBranch(String("start")); }
    int32_t IndexOfBranch(const DialogBranch* branch) const;
    bool ContainsBranchID(int32_t id) const;
    DialogBranch* AddNewBranch();
    DialogBranch* DuplicateBranch(const DialogBranch* source);
    void RemoveBranchAt(int32_t index);
    bool RemoveBranch(const DialogBranch* branch);
    bool RemoveLastBranch();
    bool MoveBranch(const DialogBranch* branch, bool up);
    // A deep copy inside this dialog's resource: new branches under fresh keys.
    void CopyFrom(const DialogDialog& source);

    static constexpr int32_t GetElemType() { return eElem_Dialog; }
    static Handle<PropertySet> GetDefaultProps() { return FindDefaultProps(DialogDefaultProps::kDialog); }
    static void CreateDefaultProps() { RegisterDefaultProps(DialogDefaultProps::kDialog); }
    static int32_t MetaCollectTyped(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DialogDialog>& meta);

    DArray<int32_t> mBranches;
    String mName;
};
ENGINE_TYPE_NAME(DialogDialog);
template <>
struct PtrTraits<DialogDialog> : PtrHookNone<DialogDialog> {};
