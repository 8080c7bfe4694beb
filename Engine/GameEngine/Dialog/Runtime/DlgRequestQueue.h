// DlgRequestQueue: the requests through which node instances ask their dialog instance to
// change course (jump, return, stop, halt). One queue is shared by every context of a dialog
// instance; executors act on the head when their flags admit its kind.
//
// Invariant: entries are in descending priority, and among equal priorities in order of
// arrival; mCount is the number of linked entries. Each request owns its argument set.
//
// Threads: main thread only.
#pragma once

#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>

struct DlgRequest {
    enum Kind : int32_t {
        eDlgRequest_Jump = 1,
        eDlgRequest_Return = 2,
        eDlgRequest_Stop = 3,
        eDlgRequest_Halt = 4,
    };
    static constexpr int32_t kJumpPriority = 500;
    static constexpr int32_t kReturnPriority = 500;
    static constexpr int32_t kStopPriority = 1000;
    static constexpr int32_t kHaltPriority = 2000;

    // Argument keys of a jump: the target node id, its dialog, and the chains to continue with.
    static constexpr uint64_t kJumpNodeIDKey = 0x5FC9E0F669626F8Full;  // "jump to node id"
    static constexpr uint64_t kJumpNodeDlgKey = 0x73F913E65ACF71FBull; // "jump to node dlg"
    static constexpr uint64_t kJumpChainsKey = 0x6A5903CDDD4B096Dull;

    DlgRequest* mpPrev = nullptr;
    DlgRequest* mpNext = nullptr;
    int32_t mKind = 0;
    int32_t mPriority = 0;
    PropertySet mArgs;
};

class DlgRequestQueue {
public:
    DlgRequestQueue() = default;
    DlgRequestQueue(const DlgRequestQueue&) = delete;
    DlgRequestQueue& operator=(const DlgRequestQueue&) = delete;
    ~DlgRequestQueue() { Clear(); }

    // A new request with an empty argument set, placed after every entry of greater or equal
    // priority. The caller fills its arguments.
    DlgRequest* Push(int32_t kind, int32_t priority);
    DlgRequest* GetHead() const { return mCount > 0 ? mpFirst : nullptr; }
    void PopHead();
    void Clear();
    // Becomes a copy of other: the same kinds and priorities in the same order, each with a
    // copy of its argument set (so a pending jump keeps its target across a snapshot).
    void CopyFrom(const DlgRequestQueue& other);
    int32_t GetCount() const { return mCount; }
    // Checks the invariant above: the links both ways, mCount and the priority order.
    void Validate() const;

private:
    int32_t mCount = 0;
    DlgRequest* mpFirst = nullptr;
    DlgRequest* mpLast = nullptr;
};
