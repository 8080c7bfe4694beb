/*
 * Keeps a dialog's ordered list of branch keys in step with the branch objects, which the resource
 * holds. Lookups and walks turn a key into a branch through GetBranchAt, so a dialog without a
 * resource finds none. Adding creates the branch in the resource first and lists its key
 * afterwards; removing takes the key off the list first and then has the resource drop the branch.
 * Copying builds on both: it empties this dialog, then has the resource copy each source branch
 * under a key of its own.
 */
#include "GameEngine/LegacyDialog/DialogDialog.h"

#include "GameEngine/LegacyDialog/DialogBranch.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"

#include <utility>
#include <vector>

DialogDialog::DialogDialog(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eElem_Dialog;
    // Null without a resource, which leaves the dialog with no branches. AddNewBranch has already
    // given a generated name; this one replaces it, and GetStartBranch finds it because FindBranch
    // ignores case.
    if (DialogBranch* start = AddNewBranch()) {
        start->mName = "START";
    }
}

void DialogDialog::RemoveAllChildren() {
    // Taking the last key each time means no others have to shift. The loop ends even without a
    // resource, since RemoveBranchAt shortens the list either way.
    while (!mBranches.IsEmpty()) {
        RemoveBranchAt(mBranches.GetSize() - 1);
    }
}

void DialogDialog::CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) {
    // The dialog adds no ids of its own, so without recursion there is nothing to collect.
    if (!recurse) {
        return;
    }
    for (int32_t index = 0; index < mBranches.GetSize(); ++index) {
        if (DialogBranch* branch = GetBranchAt(index)) {
            branch->CollectLanguageIDs(ids, skipDisplayTexts, recurse);
        }
    }
}

void DialogDialog::CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) {
    if (!recurse) {
        return;
    }
    for (int32_t index = 0; index < mBranches.GetSize(); ++index) {
        if (DialogBranch* branch = GetBranchAt(index)) {
            branch->CountLanguageIDs(counts, skipDisplayTexts, recurse);
        }
    }
}

bool DialogDialog::IsValid() {
    bool valid = DialogBase::IsValid();
    for (int32_t index = 0; index < mBranches.GetSize(); ++index) {
        if (DialogBranch* branch = GetBranchAt(index)) {
            // The call stands before "&& valid" so that every branch found is still checked after
            // an earlier one has failed.
            valid = branch->IsValid() && valid;
        }
    }
    return valid;
}

bool DialogDialog::MoveChild(int32_t childID, bool up) {
    // Keys belong to the whole resource, so one that this dialog doesn't list may name another
    // dialog's branch.
    if (!ContainsBranchID(childID) || mpResource == nullptr) {
        return false;
    }
    MoveBranch(mpResource->GetBranch(childID), up);
    return true;
}

int32_t DialogDialog::GetID() {
    return mpResource != nullptr ? mpResource->GetDialogID(this) : 0;
}

void DialogDialog::LinkChildren() {
    LinkDownFrom({.mDialogs = {this}});
}

MetaClassDescription* DialogDialog::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DialogDialog>();
}

DialogBranch* DialogDialog::GetBranchAt(int32_t index) const {
    if (index < 0 || index >= mBranches.GetSize() || mpResource == nullptr) {
        return nullptr;
    }
    return mpResource->GetBranch(mBranches[index]);
}

DialogBranch* DialogDialog::FindBranch(const String& name) const {
    for (int32_t index = 0; index < mBranches.GetSize(); ++index) {
        DialogBranch* branch = GetBranchAt(index);
        // When names differ only in case, the first in list order wins.
        if (branch != nullptr && branch->mName.IsEqualNoCase(name)) {
            return branch;
        }
    }
    return nullptr;
}

int32_t DialogDialog::IndexOfBranch(const DialogBranch* branch) const {
    // GetBranchAt answers null for a key that names no branch, so without this test a null
    // argument would match the first such key.
    if (branch == nullptr) {
        return -1;
    }
    for (int32_t index = 0; index < mBranches.GetSize(); ++index) {
        if (GetBranchAt(index) == branch) {
            return index;
        }
    }
    return -1;
}

bool DialogDialog::ContainsBranchID(int32_t id) const {
    for (int32_t key : mBranches) {
        if (key == id) {
            return true;
        }
    }
    return false;
}

DialogBranch* DialogDialog::AddNewBranch() {
    if (mpResource == nullptr) {
        return nullptr;
    }
    // Gathered before the new branch exists, so its own name can't count as taken. Entries may be
    // null where a key names no branch.
    std::vector<const DialogBranch*> present;
    for (int32_t index = 0; index < mBranches.GetSize(); ++index) {
        present.push_back(GetBranchAt(index));
    }
    DialogBranch* branch = nullptr;
    const int32_t id = mpResource->CreateBranch(&branch);
    if (branch == nullptr) {
        return nullptr;
    }
    branch->mName = MakeUniqueElementName(present, String("branch "),
                                          [](const DialogBranch& element) { return element.mName; });
    branch->mParentUID = static_cast<int32_t>(mUID);
    mBranches.Push(id);
    return branch;
}

DialogBranch* DialogDialog::DuplicateBranch(const DialogBranch* source) {
    if (source == nullptr) {
        return nullptr;
    }
    String name = source->mName;
    // Tries the plain name, then numbers added to the source's name. With "Intro" and "intro1"
    // present, "Intro" and "Intro1" are both taken and the copy becomes "Intro2".
    for (int32_t number = 1; FindBranch(name) != nullptr; ++number) {
        name = source->mName;
        name += String(number);
    }
    DialogBranch* branch = AddNewBranch();
    if (branch != nullptr) {
        branch->CopyFrom(*source);
        // Set after CopyFrom so that the free name found above is the one that stays.
        branch->mName = name;
    }
    return branch;
}

void DialogDialog::RemoveBranchAt(int32_t index) {
    const int32_t size = mBranches.GetSize();
    if (index < 0 || index >= size) {
        return;
    }
    // Read before the shift overwrites the slot. With keys 7, 9, 12 and index 1, 12 moves over 9,
    // the list is cut to 7, 12, and the resource removes 9.
    const int32_t id = mBranches[index];
    for (int32_t at = index; at + 1 < size; ++at) {
        mBranches[at] = mBranches[at + 1];
    }
    mBranches.Truncate(size - 1);
    if (mpResource != nullptr) {
        mpResource->RemoveResBranch(id);
    }
}

bool DialogDialog::RemoveBranch(const DialogBranch* branch) {
    const int32_t index = IndexOfBranch(branch);
    if (index < 0) {
        return false;
    }
    RemoveBranchAt(index);
    return true;
}

bool DialogDialog::RemoveLastBranch() {
    if (mBranches.IsEmpty()) {
        return false;
    }
    RemoveBranchAt(mBranches.GetSize() - 1);
    return true;
}

bool DialogDialog::MoveBranch(const DialogBranch* branch, bool up) {
    const int32_t index = IndexOfBranch(branch);
    const int32_t neighbour = up ? index - 1 : index + 1;
    // The test of index itself matters: a branch not found gives -1, and moving down would make
    // neighbour 0, which passes the other two tests in any non-empty list.
    if (index < 0 || neighbour < 0 || neighbour >= mBranches.GetSize()) {
        return false;
    }
    std::swap(mBranches[index], mBranches[neighbour]);
    return true;
}

void DialogDialog::CopyFrom(const DialogDialog& source) {
    // Copying onto itself would delete the branches before they could be read.
    if (&source == this) {
        return;
    }
    RemoveAllChildren();
    DialogBase::CopyFrom(source);
    mName = source.mName;
    if (mpResource == nullptr) {
        return;
    }
    for (int32_t index = 0; index < source.mBranches.GetSize(); ++index) {
        DialogBranch* sourceBranch = source.GetBranchAt(index);
        // Keys that name no branch are dropped, so the copy's list can be shorter than the
        // source's.
        if (sourceBranch == nullptr) {
            continue;
        }
        DialogBranch* copy = nullptr;
        const int32_t id = mpResource->AddBranchCopy(*sourceBranch, &copy);
        mBranches.Push(id);
        if (copy != nullptr) {
            copy->mParentUID = static_cast<int32_t>(mUID);
        }
    }
}

int32_t DialogDialog::MetaCollectTyped(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData) {
    auto* dialog = static_cast<DialogDialog*>(object);
    if (dialog == nullptr) {
        return MetaOpResult_Succeed;
    }
    ObjectCollector::MetaCollectObjectsOfType(object, description, member, userData);
    auto* collector = static_cast<ObjectCollector*>(userData);
    if (collector != nullptr && (collector->GetFlags() & DialogBase::kCollectChildren) != 0) {
        // The described member mBranches holds only integers, so the branches behind the keys must
        // be visited here, and only when the collector asks for children.
        for (int32_t index = 0; index < dialog->mBranches.GetSize(); ++index) {
            if (DialogBranch* branch = dialog->GetBranchAt(index)) {
                ObjectCollector::Visit(branch, GetMetaClassDescription<DialogBranch>(), userData);
            }
        }
    }
    return MetaOpResult_Succeed;
}

namespace {
// Copy-construction through the description does nothing.
constexpr MetaObjectFunctions DialogObjectFunctions() {
    MetaObjectFunctions table = MetaObjectFunctionsFor<DialogDialog>::kTable;
    table.mpCopyConstruct = nullptr;
    return table;
}
constexpr MetaObjectFunctions kDialogObjectFunctions = DialogObjectFunctions();
} // namespace

// DialogElementReader reads the base, the name and then the branch list in this same order, which
// differs from the order of the fields in the class. A change to the members here needs a matching
// one there.
void DialogDialog::DescribeMeta(MetaClassBuilder<DialogDialog>& meta) {
    meta.ObjectFunctions(&kDialogObjectFunctions)
        .Operation<4, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_CollectTyped, &DialogDialog::MetaCollectTyped>()
        .Base<DialogBase>()
        .Member<&DialogDialog::mName>("mName")
        .Member<&DialogDialog::mBranches>("mBranches");
}
