// ChannelParams: the parameter block of one playing sound. The main thread keeps one per
// channel record and copies it into every channel start message; the audio thread's channel
// keeps its own copy and changes it as the channel messages arrive.
//
// Layout: 116 bytes of fields in host byte order with natural alignment, padded to 120 in
// messages and in memory; the offsets are pinned below because the start messages carry the
// block verbatim. Fields the audio thread only carries along are marked so.
//
// Threads: plain data.
#pragma once

#include "Core/Symbol.h"

#include <cstddef>
#include <cstdint>

struct ChannelParams {
    // The main thread's id of this playback; -1 when none.
    int32_t mOwnerId = -1;
    // Carried along: the main thread's change bits and the time of its last time update.
    uint32_t mChangeBits = 0;
    int64_t mLastTimeUpdate = 0;
    // The expected play position in seconds (the start position at creation).
    float mTime = 0.0f;
    // Carried along: the main thread's predicted time.
    float mPredictedTime = 0.0f;
    // Linear volume before fades.
    float mVolume = 1.0f;
    float mPitch = 1.0f;
    // Seconds of drift tolerated before the position is corrected.
    float mTolerance = 0.5f;
    // Carried along: the main thread's stop byte.
    uint8_t mbStopRequested = 0;
    uint8_t mbPaused = 0;
    uint8_t mbLooping = 0;
    // The channel reports its start or its failure to start.
    uint8_t mbNotifyStart = 0;
    uint8_t mbReserved = 0;
    uint8_t mb3D = 0;
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
    // The bus low-level channels route into.
    Symbol mBus;
    // Carried along: the bus snapshot's name.
    Symbol mBusSnapshot;
    uint8_t mbPanDSP = 0;
    uint8_t mbLowPass = 0;
    uint8_t mbHighPass = 0;
    // Carried along: the bus-volume-modifier value (low-level channels get it by message).
    float mModifierValue = 0.0f;
    float mPan = 0.0f;
    float mPanDirection = 0.0f;
    float mPanExtent = 0.0f;
    float mPanLFE = 0.0f;
    float mReverbLevel = 1.0f;
    float mMinDistance = -1.0f;
    float mMaxDistance = -1.0f;
    float mLowPassCutoff = -1.0f;
    float mHighPassCutoff = -1.0f;
};

static_assert(offsetof(ChannelParams, mTime) == 16 && offsetof(ChannelParams, mTolerance) == 32 &&
                  offsetof(ChannelParams, mbStopRequested) == 36 && offsetof(ChannelParams, mb3D) == 41 &&
                  offsetof(ChannelParams, mPosition) == 44 && offsetof(ChannelParams, mBus) == 56 &&
                  offsetof(ChannelParams, mbPanDSP) == 72 && offsetof(ChannelParams, mModifierValue) == 76 &&
                  offsetof(ChannelParams, mPan) == 80 && offsetof(ChannelParams, mReverbLevel) == 96 &&
                  offsetof(ChannelParams, mHighPassCutoff) == 112,
              "ChannelParams layout");
static_assert(sizeof(ChannelParams) == 120, "ChannelParams is 116 bytes padded to 120");
