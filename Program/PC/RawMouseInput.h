// RawMouseInput: every mouse as a cursor of its own (multiple-cursor mode). Each mouse's raw
// packets move a record of its own, bound to a cursor; while the engine owns the pointer
// (captured) the system pointer is hidden and held at the client centre, and it is given back
// where a mouse leaves the client area. SDL does not tell mice apart, so packets come from an
// injected source: Post stores one and sends the window its raw-input message, whose handler
// reads it back as the system's raw-input data is read.
//
// Invariant: a record's position lies inside the client rectangle after each packet; records
// are only added, never removed.
//
// Lifetime: owned by InputDevices. Threads: main thread only.
#pragma once

#include "InputDeviceSources.h"

#include "Core/Math/Vector2.h"

#include <cstdint>
#include <deque>
#include <vector>

class RawMouseInput {
public:
    // Raw button flags.
    static constexpr uint16_t kLeftDown = 0x0001;
    static constexpr uint16_t kLeftUp = 0x0002;
    static constexpr uint16_t kRightDown = 0x0004;
    static constexpr uint16_t kRightUp = 0x0008;
    static constexpr uint16_t kMiddleDown = 0x0010;
    static constexpr uint16_t kMiddleUp = 0x0020;
    static constexpr uint16_t kButton4Down = 0x0040;
    static constexpr uint16_t kButton4Up = 0x0080;
    static constexpr uint16_t kButton5Down = 0x0100;
    static constexpr uint16_t kButton5Up = 0x0200;
    static constexpr uint16_t kWheel = 0x0400;

    // Registers for raw input (nothing to do over an injected source) and clears captured.
    void RegisterDevices() { mbCaptured = false; }
    // Stores the packet and posts the window's raw-input message carrying its handle.
    void Post(const RawMousePacket& packet);
    // The handler of the window's raw-input message: handle names a posted packet.
    void HandleInput(int64_t handle);
    // Handles one packet.
    void HandlePacket(const RawMousePacket& packet);
    // Queues a move for each mouse whose position changed since last reported.
    void QueueMotion();

    int32_t GetCount() const { return static_cast<int32_t>(mRecords.size()); }
    int32_t GetCursorIndex(int32_t i) const;
    Vector2 GetPosition(int32_t i) const;
    // Clamped into the client rectangle.
    void SetPosition(int32_t i, Vector2 position);
    bool IsCaptured() const { return mbCaptured; }
    // Whether the system swaps the left and right buttons.
    void SetButtonsSwapped(bool swapped) { mbSwapped = swapped; }

private:
    struct Record {
        uint64_t mDevice = 0;
        Vector2 mPosition;
        Vector2 mReported;
        int32_t mCursorIndex = 0;
    };
    Record* FindOrAdd(uint64_t device, Vector2 centre);
    void QueueButtons(const Record& record, const RawMousePacket& packet);

    std::vector<Record> mRecords;
    bool mbCaptured = false;
    bool mbSwapped = false;
    // Packets posted and not yet handled, with their handles.
    std::deque<std::pair<int64_t, RawMousePacket>> mPosted;
    int64_t mNextHandle = 1;
};
