// What the channel record and playback tests share: a command queue whose published buffer is
// decoded back into {type, payload} messages, and playbacks of an event made by name under a
// controller driven by hand.
#pragma once

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "GameEngine/Sound/ChannelRecord.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace sound_channel_test {

struct Message {
    uint64_t mType = 0;
    std::vector<uint8_t> mBytes;

    template <class T>
    T As() const {
        T value;
        EXPECT_EQ(mBytes.size(), sizeof(T)) << "message 0x" << std::hex << mType;
        std::memcpy(&value, mBytes.data(), std::min(mBytes.size(), sizeof(T)));
        return value;
    }
};

// Publishes what was posted and decodes it.
inline std::vector<Message> Drain(SoundMessageQueue& queue) {
    std::vector<Message> messages;
    EXPECT_TRUE(queue.Flush());
    while (const SoundMessageBuffer* buffer = queue.Take()) {
        const uint8_t* cursor = nullptr;
        uint64_t type = 0;
        uint64_t size = 0;
        while (buffer->NextMessage(cursor, type, size)) {
            messages.push_back({type, std::vector<uint8_t>(cursor, cursor + size)});
        }
    }
    return messages;
}

inline std::vector<uint64_t> Types(const std::vector<Message>& messages) {
    std::vector<uint64_t> types;
    for (const Message& m : messages) {
        types.push_back(m.mType);
    }
    return types;
}

// The property codes of the SetChannelProperty messages, in order.
inline std::vector<int32_t> PropertyCodes(const std::vector<Message>& messages) {
    std::vector<int32_t> codes;
    for (const Message& m : messages) {
        if (m.mType == SoundMessages::kSetChannelProperty) {
            codes.push_back(m.As<SoundMessages::SetChannelProperty>().mCode);
        }
    }
    return codes;
}

// A started controller in the mix, as a playing chore would leave it.
inline Ptr<PlaybackController> PlayingController(float time = 0.0f) {
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 100.0f;
    controller->mFlags |= PlaybackController::eFlag_Started | PlaybackController::eFlag_MixerActive;
    controller->mCurrentTime = time;
    controller->mTime = time;
    return controller;
}

// A playback of the event named path under controller.
inline Ptr<ChannelPlayback> EventPlayback(const char* path, const Ptr<PlaybackController>& controller) {
    Ptr<ChannelPlayback> playback(new ChannelPlayback());
    playback->mRequest.mSource.SetHandle(SoundEventData::GetHandle(Symbol(path)));
    playback->mRequest.mpController = controller;
    playback->mRequest.mpSecondController = controller;
    return playback;
}

} // namespace sound_channel_test
