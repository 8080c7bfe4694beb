// The checks the "dlg" dialog-resource fuzz targets run on every input, shared with the test
// that replays the corpus, so that the fuzzers and the ordinary test build judge inputs the same
// way. The work comes in three parts, each a target of its own (LegacyDialogFuzz: CheckRead,
// LegacyDialogSectionFuzz: CheckSectionReads, LegacyDialogPlayFuzz: CheckPlay), so that each
// target's inputs go to its own paths; LegacyDialogFuzzCheck runs all three.
//
// The input is a whole serialized file whose object is a DialogResource.
// - The read: the input is read (then its second pass runs); the read must stay inside its
//   section, and whatever it produced must be destroyable. A resource that read must hold no
//   more elements than the bytes could, every element must point back at it and be found again
//   by its key, every element must be reachable from a top-level list, and every walk over the
//   children (links, validity, display names, language ids, the lookups by index with listed and
//   unlisted positions) must end without touching a key that names nothing. Read through the
//   classes' descriptions alone (the element reader off), the input must read or fail alike,
//   into a resource that writes the same bytes. It is then written, read back and written
//   again: both writes must give the same bytes.
// - The section reads: the section is read from deflated and stored containers whose chunks past
//   it do not decode, through both paths, which must agree there too; such reads must hold no
//   more memory than their bytes allow.
// - The play: a resource that reads has its first dialog played for 50 updates (the first
//   choice taken whenever one is offered, every line ended at once): whatever its branches,
//   items and links, the run must stay bounded and end cleanly. While it plays, the resource is
//   in the handle cache under a name of its own and items are judged by the runtime's
//   availability test, as in the engine, so that elements depending on a branch's visibility
//   find their resource and walk its branches.
#pragma once

#include "GameEngine/LegacyDialog/DialogBranchInstance.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/LegacyDialog/DialogItemInstance.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace LegacyDialogFuzz {

using serialized_object_fuzz::StreamOf;

inline int32_t ReadResource(const Ptr<DataStream>& file, DialogResource& resource, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &resource, GetMetaClassDescription<DialogResource>(),
                                              &DialogResource::MetaSerialize, &DialogResource::MetaSecondPass,
                                              failure);
}

// The same with every element read through its class's description.
inline int32_t ReadResourceThroughDescriptions(const Ptr<DataStream>& file, DialogResource& resource,
                                               const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &resource, GetMetaClassDescription<DialogResource>(),
                                              &DialogResource::MetaSerializeThroughDescriptions,
                                              &DialogResource::MetaSecondPass, failure);
}

inline std::vector<uint8_t> WriteResource(DialogResource& resource) {
    return serialized_object_fuzz::WriteObject(&resource, GetMetaClassDescription<DialogResource>(),
                                               &DialogResource::MetaSerialize);
}

// Null when file read through the descriptions alone (the element reader off) gives what the
// read gave: the same outcome (result), and a resource that writes the same bytes (written).
inline const char* CheckDescribedRead(const Ptr<DataStream>& file, int32_t result,
                                      const std::vector<uint8_t>& written) {
    const char* failure = nullptr;
    auto described = std::make_unique<DialogResource>();
    const int32_t describedResult = ReadResourceThroughDescriptions(file, *described, failure);
    if (failure != nullptr) {
        return failure;
    }
    if ((describedResult == MetaOpResult_Succeed) != (result == MetaOpResult_Succeed)) {
        return "the element reader and the descriptions disagree on whether the input reads";
    }
    if (result == MetaOpResult_Succeed && written != WriteResource(*described)) {
        return "the element reader and the descriptions read different resources";
    }
    return nullptr;
}

// Null when every element of map points back at resource and its key finds it.
template <typename T>
const char* CheckKind(DialogResource& resource, DialogResource::ElementMap<T>& map, uint64_t& count) {
    for (auto& entry : map) {
        T* element = entry.second.Get();
        if (element == nullptr) {
            return "a map holds a null element";
        }
        if (element->GetResource() != &resource) {
            return "an element does not point back at its resource";
        }
        if (element->GetID() != entry.first) {
            return "an element is not found again by its key";
        }
        element->IsValid();
        element->GetDisplayName(false);
        DArray<int32_t> ids;
        element->CollectLanguageIDs(ids, false, true);
        element->GetParent();
        ++count;
    }
    return nullptr;
}

// Null when the resource's maps, lists and walks behave.
inline const char* CheckReadResource(DialogResource& resource, size_t inputSize) {
    uint64_t count = 0;
    for (const char* broken :
         {CheckKind(resource, resource.mResDialogs, count), CheckKind(resource, resource.mResBranches, count),
          CheckKind(resource, resource.mResItems, count), CheckKind(resource, resource.mResExchanges, count),
          CheckKind(resource, resource.mResLines, count), CheckKind(resource, resource.mResTexts, count)}) {
        if (broken != nullptr) {
            return broken;
        }
    }
    if (count * DialogResource::kMinElementBytes > inputSize) {
        return "more elements were kept than the input holds";
    }
    // Everything left is reachable from the top-level lists.
    std::unordered_set<const DialogBase*> reached;
    for (int32_t id : resource.mDialogs) {
        // A listed key may name nothing: the lists are the file's.
        DialogDialog* dialog = resource.GetDialog(id);
        if (dialog == nullptr) {
            continue;
        }
        reached.insert(dialog);
        for (int32_t index = -1; index <= dialog->mBranches.GetSize(); ++index) {
            DialogBranch* branch = dialog->GetBranchAt(index);
            if (branch == nullptr) {
                continue;
            }
            reached.insert(branch);
            for (DialogBranch::ItemList list :
                 {DialogBranch::eList_Enter, DialogBranch::eList_Exit, DialogBranch::eList_Items}) {
                for (int32_t key : branch->GetList(list)) {
                    if (DialogItem* item = resource.GetItem(key)) {
                        reached.insert(item);
                    }
                }
            }
        }
        dialog->GetStartBranch();
    }
    for (int32_t id : resource.mSoloItems) {
        if (DialogItem* item = resource.GetItem(id)) {
            reached.insert(item);
        }
    }
    for (auto& entry : resource.mResItems) {
        DialogItem* item = entry.second.Get();
        if (reached.count(item) == 0) {
            return "an item no list reaches survived the read";
        }
        for (int32_t index = -1; index <= item->GetNumExchanges(); ++index) {
            if (DialogExchange* exchange = item->GetExchange(index)) {
                reached.insert(exchange);
                for (int32_t line = -1; line <= exchange->GetNumLines(); ++line) {
                    if (DialogLine* found = exchange->GetLine(line)) {
                        reached.insert(found);
                    }
                }
            }
        }
    }
    for (auto& entry : resource.mResTexts) {
        reached.insert(entry.second.Get());
    }
    if (reached.size() < count) {
        return "an element no list reaches survived the read";
    }
    resource.GetDialogAt(-1);
    resource.GetSoloItemAt(resource.mSoloItems.GetSize());
    resource.GetTextAt(resource.mTexts.GetSize());
    DArray<int32_t> ids;
    resource.CollectLanguageIDs(ids, false);
    return nullptr;
}

// Plays the resource's first dialog for at most updates updates outside any dialog instance
// (no id), then drops what the run left in the runtime state.
inline void PlayFirstDialog(DialogResource& resource, int updates) {
    DialogDialog* dialog = resource.GetDialogAt(0);
    if (dialog == nullptr) {
        return;
    }
    {
        DialogDialogInstance instance(dialog, String(), -1, DialogInstance::kDialogPriority, String());
        instance.Run();
        for (int update = 0; update < updates && !instance.IsFinished(); ++update) {
            DialogBranchInstance* top = instance.GetActiveBranch();
            if (top != nullptr && top->GetCurrentItem() == nullptr && top->GetNumChoices() > 0) {
                top->SelectChoice(0);
            } else {
                instance.AdvanceLine();
            }
            instance.Update();
            if (DialogUI* ui = DialogUI::GetIfMade()) {
                ui->ClearTimedTexts();
            }
        }
    }
    if (DialogUI* ui = DialogUI::GetIfMade()) {
        ui->ClearTimedTexts();
    }
    DialogManager::Get().ClearRuntimeState();
}

// The section reads: the input's section read from deflated and stored containers through both
// paths, which must agree, each read holding no more memory than its bytes allow.
inline const char* CheckSectionReads(const uint8_t* data, size_t size) {
    const section_wrap_fuzz::Section section = section_wrap_fuzz::SectionOf(data, size);
    return section_wrap_fuzz::CheckWrappedReads(
        section, false,
        "reading a dialog resource from container sections held more memory than its bytes allow",
        [](const Ptr<DataStream>& stream) -> const char* {
            const char* readFailure = nullptr;
            auto resource = std::make_unique<DialogResource>();
            const int32_t wrappedResult = ReadResource(stream, *resource, readFailure);
            if (readFailure != nullptr) {
                return readFailure;
            }
            std::vector<uint8_t> written;
            if (wrappedResult == MetaOpResult_Succeed) {
                written = WriteResource(*resource);
            }
            resource.reset();
            return CheckDescribedRead(stream, wrappedResult, written);
        });
}

// The input read into resource (and its second pass): the read's result in result; null, or
// what went wrong beyond the input's own faults.
inline const char* ReadInput(const uint8_t* data, size_t size, DialogResource& resource, int32_t& result) {
    Ptr<DataStream> input = StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    result = ReadResource(input, resource, failure);
    return failure;
}

// The read: the input read (and its second pass), read again through the descriptions alone,
// and a resource that read checked, written, read back and written again.
inline const char* CheckRead(const uint8_t* data, size_t size) {
    auto resource = std::make_unique<DialogResource>();
    int32_t result = MetaOpResult_Error;
    if (const char* failure = ReadInput(data, size, *resource, result)) {
        return failure;
    }
    if (const char* differ = CheckDescribedRead(StreamOf(data, size), result,
                                                result == MetaOpResult_Succeed ? WriteResource(*resource)
                                                                               : std::vector<uint8_t>())) {
        return differ;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    if (const char* broken = CheckReadResource(*resource, size)) {
        return broken;
    }
    return serialized_object_fuzz::CheckRewrite(*resource, &ReadResource, &WriteResource);
}

// The play: a resource that reads is played for 50 updates from its first dialog.
inline const char* CheckPlay(const uint8_t* data, size_t size) {
    auto resource = std::make_unique<DialogResource>();
    int32_t result = MetaOpResult_Error;
    if (const char* failure = ReadInput(data, size, *resource, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    DialogItemInstance::InstallAvailabilityTest();
    // The cache record does not own the resource; it is dropped before the resource is.
    const char* kPlayedName = "fuzz_played.dlg";
    resource->mResourceName = kPlayedName;
    HandleBase cached = HandleObjectCache::AddNamedObject(
        resource.get(), GetMetaClassDescription<DialogResource>(), false, Symbol(kPlayedName));
    PlayFirstDialog(*resource, 50);
    if (!HandleObjectCache::RemoveHandle(cached)) {
        return "the played resource could not be dropped from the handle cache";
    }
    return nullptr;
}

} // namespace LegacyDialogFuzz

// Null when the reader behaved in every part (the section reads, the read, the play); otherwise
// what went wrong.
inline const char* LegacyDialogFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    for (const auto part :
         {&LegacyDialogFuzz::CheckSectionReads, &LegacyDialogFuzz::CheckRead, &LegacyDialogFuzz::CheckPlay}) {
        if (const char* failure = part(data, size)) {
            return failure;
        }
    }
    return nullptr;
}
