/*
 * Turns raw mouse packets into input events, with one tracked position and one engine cursor per
 * device. A packet is stored under a handle and a window message carries that handle back, at
 * which point the packet is taken out and applied to its device's record. Applying it may take or
 * give up the capture of the system cursor, a state shared by all devices, and queues button and
 * wheel events at once. Movement just changes the record until QueueMotion compares it with the
 * position last reported.
 */
#include "RawMouseInput.h"

#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow_PC.h"
#include "GameEngine/Application/Window/WindowMessages.h"
#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputMapper.h"

#include <algorithm>

namespace {

// The position over the back-buffer size.
Vector2 Fraction(Vector2 position) {
    // The divisor is the device resolution, not the client rectangle: x 400 at a width of 800
    // gives 0.5. A zero size gives 0 instead of a division by zero.
    const InputPoint size = DeviceResolution();
    return Vector2(size.x > 0 ? position.x / static_cast<float>(size.x) : 0.0f,
                   size.y > 0 ? position.y / static_cast<float>(size.y) : 0.0f);
}

// All four edges count as inside, so a position clamped to the right or bottom edge still passes.
bool Inside(const Rect& client, Vector2 p) {
    return p.x >= static_cast<float>(client.left) && p.x <= static_cast<float>(client.right) &&
           p.y >= static_cast<float>(client.top) && p.y <= static_cast<float>(client.bottom);
}

} // namespace

void RawMouseInput::Post(const RawMousePacket& packet) {
    const int64_t handle = mNextHandle++;
    mPosted.emplace_back(handle, packet);
    PlatformApplication::PostMessage(PlatformMessage{WindowMessage::kInput, 0, handle});
}

// An unknown or already handled handle does nothing.
void RawMouseInput::HandleInput(int64_t handle) {
    const auto found = std::find_if(mPosted.begin(), mPosted.end(),
                                    [handle](const auto& entry) { return entry.first == handle; });
    if (found == mPosted.end()) {
        return;
    }
    // Copied first, because erasing the entry ends the life of the packet that found refers to.
    const RawMousePacket packet = found->second;
    mPosted.erase(found);
    HandlePacket(packet);
}

// Returns null when no cursor can be had; no record is added then, so the device's next packet
// tries again. Use the pointer before another record is added, since growing mRecords can move
// them.
RawMouseInput::Record* RawMouseInput::FindOrAdd(uint64_t device, Vector2 centre) {
    for (Record& record : mRecords) {
        if (record.mDevice == device) {
            return &record;
        }
    }
    Record record;
    record.mDevice = device;
    record.mPosition = centre;
    // Equal to the start position, so a new device reports no motion until it moves.
    record.mReported = centre;
    // The third device wants cursor 2; if that does not exist, it takes whatever index the created
    // cursor has.
    const int32_t wanted = static_cast<int32_t>(mRecords.size());
    if (Cursor::GetByIndex(wanted) != nullptr) {
        record.mCursorIndex = wanted;
    } else if (Cursor* cursor = Cursor::Create()) {
        record.mCursorIndex = cursor->GetIndex();
    } else {
        return nullptr;
    }
    mRecords.push_back(record);
    return &mRecords.back();
}

void RawMouseInput::HandlePacket(const RawMousePacket& packet) {
    auto* window = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal());
    if (window == nullptr) {
        return;
    }
    Rect client;
    window->GetClientRect(client);
    InputPoint pointer;
    window->GetSystemCursorInClient(pointer);
    const Vector2 pointerPosition(static_cast<float>(pointer.x), static_cast<float>(pointer.y));
    // Without capture, a packet counts only while the system pointer is over the client area of an
    // active window.
    if (!mbCaptured && (!Inside(client, pointerPosition) || !window->IsActive())) {
        return;
    }
    if (!packet.mbMouse) {
        return;
    }
    const InputPoint centre{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    Record* record =
        FindOrAdd(packet.mDevice, Vector2(static_cast<float>(centre.x), static_cast<float>(centre.y)));
    if (record == nullptr) {
        return;
    }
    if (mbCaptured) {
        record->mPosition.x += static_cast<float>(packet.mLastX);
        record->mPosition.y += static_cast<float>(packet.mLastY);
    } else {
        // The packet that starts the capture places its device at the system pointer; its own
        // movement is not added. Other devices keep their positions.
        PlatformSetCursorVisible(false);
        mbCaptured = true;
        record->mPosition = pointerPosition;
    }
    // With a right edge of 800, moving 20 from 790 gives 810: the system cursor reappears at 810,
    // capture ends for every device, and this packet's buttons are dropped. The clamp below then
    // stores 800, so it must come after this test.
    if (!Inside(client, record->mPosition)) {
        window->SetSystemCursorInClient(
            {static_cast<int32_t>(record->mPosition.x), static_cast<int32_t>(record->mPosition.y)});
        mbCaptured = false;
        PlatformSetCursorVisible(true);
    } else {
        // Recentring keeps the hidden system cursor from wandering out of the window while the
        // record carries the real position.
        window->SetSystemCursorInClient(centre);
        QueueButtons(*record, packet);
    }
    record->mPosition.x =
        std::clamp(record->mPosition.x, static_cast<float>(client.left), static_cast<float>(client.right));
    record->mPosition.y =
        std::clamp(record->mPosition.y, static_cast<float>(client.top), static_cast<float>(client.bottom));
}

void RawMouseInput::QueueButtons(const Record& record, const RawMousePacket& packet) {
    const Vector2 fraction = Fraction(record.mPosition);
    // Picked once, so all events of this packet go to the same agent.
    InputAgent* agent = PickAgentAtScreenPos(
        {static_cast<int32_t>(record.mPosition.x), static_cast<int32_t>(record.mPosition.y)}, true, nullptr);
    const int32_t left = mbSwapped ? ePlatformInputCode_RightClick : ePlatformInputCode_LeftClick;
    const int32_t right = mbSwapped ? ePlatformInputCode_LeftClick : ePlatformInputCode_RightClick;
    const auto queue = [&](int32_t code, int32_t type) {
        InputMapper::QueueEvent(code, type, fraction.x, fraction.y, agent, record.mCursorIndex);
    };
    const uint16_t flags = packet.mButtonFlags;
    if ((flags & kLeftDown) != 0) {
        queue(left, eInputEvent_Pressed);
    }
    if ((flags & kLeftUp) != 0) {
        queue(left, eInputEvent_Released);
    }
    if ((flags & kMiddleDown) != 0) {
        queue(eInputCode_MouseMiddleButton, eInputEvent_Pressed);
    }
    if ((flags & kMiddleUp) != 0) {
        queue(eInputCode_MouseMiddleButton, eInputEvent_Released);
    }
    if ((flags & kRightDown) != 0) {
        queue(right, eInputEvent_Pressed);
    }
    if ((flags & kRightUp) != 0) {
        queue(right, eInputEvent_Released);
    }
    // Buttons 4 and 5 share one code, so both going down in one packet give a single press.
    if ((flags & (kButton4Down | kButton5Down)) != 0) {
        queue(eInputCode_MouseXButton, eInputEvent_Pressed);
    }
    if ((flags & (kButton4Up | kButton5Up)) != 0) {
        queue(eInputCode_MouseXButton, eInputEvent_Released);
    }
    if ((flags & kWheel) != 0) {
        // Data of 120 gives wheel up; 65416, which is -120 in 16 bits, gives wheel down. The wheel
        // sends just a release, and the amount is not passed on.
        queue(packet.mButtonData > 32766 ? eInputCode_MouseWheelDown : eInputCode_MouseWheelUp,
              eInputEvent_Released);
    }
}

void RawMouseInput::QueueMotion() {
    if (!Cursor::IsMultipleEnabled() || GameWindow::GetGlobal() == nullptr) {
        return;
    }
    // Packets that arrived since the last call merge into one move event per device. When the
    // early return is taken, mReported stays as it was, so the movement is reported by a later
    // call.
    for (Record& record : mRecords) {
        if (record.mPosition.x != record.mReported.x || record.mPosition.y != record.mReported.y) {
            const Vector2 fraction = Fraction(record.mPosition);
            InputMapper::QueueEvent(eInputCode_MouseMove, eInputEvent_Pressed, fraction.x, fraction.y,
                                    nullptr, record.mCursorIndex);
            record.mReported = record.mPosition;
        }
    }
}

// Here i counts devices in the order they were added and can differ from the cursor index
// returned; -1 means out of range.
int32_t RawMouseInput::GetCursorIndex(int32_t i) const {
    return i >= 0 && i < GetCount() ? mRecords[static_cast<size_t>(i)].mCursorIndex : -1;
}

Vector2 RawMouseInput::GetPosition(int32_t i) const {
    return i >= 0 && i < GetCount() ? mRecords[static_cast<size_t>(i)].mPosition : Vector2();
}

void RawMouseInput::SetPosition(int32_t i, Vector2 position) {
    if (i < 0 || i >= GetCount()) {
        return;
    }
    Rect client;
    if (const GameWindow* window = GameWindow::GetGlobal()) {
        window->GetClientRect(client);
    }
    // mReported is left alone, so the next QueueMotion that runs reports this change as a move.
    Record& record = mRecords[static_cast<size_t>(i)];
    record.mPosition.x =
        std::clamp(position.x, static_cast<float>(client.left), static_cast<float>(client.right));
    record.mPosition.y =
        std::clamp(position.y, static_cast<float>(client.top), static_cast<float>(client.bottom));
}
