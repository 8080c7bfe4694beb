// The checks the dialog-tree ("dlog") fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a Dlg. It is read (then its second pass
// runs); the read must stay inside its section, and whatever it produced must be destroyable.
// A dialog that read must keep its index maps in step with its nodes (every node found by its
// id), its nodes must not outnumber what the bytes could hold, and every walk over its links
// must end (the depth-first walk from every node, the chain walks). It is then written, read
// back and written again: both writes must give the same bytes. The section is also read from
// deflated and stored containers, and such reads must hold no more memory than their bytes
// allow.
#pragma once

#include "GameEngine/Dialog/Model/Dlg.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace DlgFuzz {

using serialized_object_fuzz::StreamOf;

inline int32_t ReadDialog(const Ptr<DataStream>& file, Dlg& dialog, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &dialog, GetMetaClassDescription<Dlg>(),
                                              &Dlg::MetaSerialize, &Dlg::MetaSecondPass, failure);
}

inline std::vector<uint8_t> WriteDialog(Dlg& dialog) {
    return serialized_object_fuzz::WriteObject(&dialog, GetMetaClassDescription<Dlg>(), &Dlg::MetaSerialize);
}

// Null when the dialog's maps and walks behave.
inline const char* CheckReadDialog(Dlg& dialog, size_t inputSize) {
    // A node takes its class hash and more: at least 8 bytes of the input each.
    if (static_cast<uint64_t>(dialog.GetNumNodes()) * 8u > inputSize) {
        return "more nodes were kept than the input holds";
    }
    int64_t visits = 0;
    for (int32_t index = 0; index < dialog.GetNumNodes(); ++index) {
        DlgNode* node = dialog.GetNode(index);
        if (dialog.FindNode(node->mDlgObjID) == nullptr) {
            return "a node read is not found by its id";
        }
        int64_t count = 0;
        dialog.VisitNodesDepthFirst(
            node->mDlgObjID, [](const DlgObjID&, void* context) { ++*static_cast<int64_t*>(context); },
            &count);
        if (count > dialog.GetNumNodes()) {
            return "the depth-first walk visited a node twice";
        }
        visits += count;
        dialog.FindChainFirstNode(node->mDlgObjID);
        dialog.FindChainLastNodeID(node->mDlgObjID);
        dialog.FindParentOfNode(node->mDlgObjID);
        dialog.FindChainOwnerChild(node->mDlgObjID);
        if (index < 16) {
            DCArray<DlgObjID> path;
            dialog.FindPath(path, node->mDlgObjID);
            dialog.VisitAll(
                node->mDlgObjID, [](const DlgObjID&, void*) {}, nullptr);
        }
    }
    (void)visits;
    return nullptr;
}

} // namespace DlgFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* DlgFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    const section_wrap_fuzz::Section section = section_wrap_fuzz::SectionOf(data, size);
    if (const char* wrapped = section_wrap_fuzz::CheckWrappedReads(
            section, false, "reading a dialog from container sections held more memory than its bytes allow",
            [](const Ptr<DataStream>& stream) -> const char* {
                const char* readFailure = nullptr;
                auto dialog = std::make_unique<Dlg>();
                DlgFuzz::ReadDialog(stream, *dialog, readFailure);
                return readFailure;
            })) {
        return wrapped;
    }
    Ptr<DataStream> input = DlgFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    auto dialog = std::make_unique<Dlg>();
    const int32_t result = DlgFuzz::ReadDialog(input, *dialog, failure);
    if (failure != nullptr || result != MetaOpResult_Succeed) {
        return failure;
    }
    if (const char* broken = DlgFuzz::CheckReadDialog(*dialog, size)) {
        return broken;
    }
    return serialized_object_fuzz::CheckRewrite(*dialog, &DlgFuzz::ReadDialog, &DlgFuzz::WriteDialog);
}
