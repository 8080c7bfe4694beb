// The checks the dialog-tree ("dlog") fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a Dlg. It is read (then its second pass
// runs); the read must stay inside its section, and whatever it produced must be destroyable.
// A dialog that read must keep its index maps in step with its nodes (every node found by its
// id), its nodes must not outnumber what the bytes could hold, every walk over its links must
// end (the depth-first walk from every node, the chain walks), and a depth-first walk repeated
// from the same node (over the marks the one before left) must visit what the first did. It is
// then written, read back and written again: both writes must give the same bytes. The section
// is also read from deflated and stored containers, and such reads must hold no more memory
// than their bytes allow.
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

// What a depth-first walk visited: how many nodes, and a hash of their ids in order.
struct WalkSummary {
    int64_t mCount = 0;
    uint64_t mOrderHash = 0;
    bool operator!=(const WalkSummary& other) const {
        return mCount != other.mCount || mOrderHash != other.mOrderHash;
    }
};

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
        // Two walks from the node: the second starts over the first one's marks and must visit
        // the same nodes in the same order.
        WalkSummary walks[2];
        for (WalkSummary& walk : walks) {
            dialog.VisitNodesDepthFirst(
                node->mDlgObjID,
                [](const DlgObjID& id, void* context) {
                    auto* summary = static_cast<WalkSummary*>(context);
                    ++summary->mCount;
                    summary->mOrderHash = summary->mOrderHash * 0x100000001B3ull ^ id.GetValue();
                },
                &walk);
        }
        if (walks[0].mCount > dialog.GetNumNodes()) {
            return "the depth-first walk visited a node twice";
        }
        if (walks[1] != walks[0]) {
            return "a repeated depth-first walk visited other nodes or another order";
        }
        visits += walks[0].mCount;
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
