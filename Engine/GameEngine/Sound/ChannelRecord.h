// ChannelRecord: the main thread's record of one playing sound. It keeps the ChannelParams it
// last asked the audio thread for, marks every change with a bit, and once a frame the marked
// changes go out as channel messages (SendChannelChanges); the audio thread's channel copies
// the block from the start message and follows the messages.
//
// Invariants: a bit is set only when its value really changed (floats by more than 0.000001,
// positions by a squared distance above 0.000001); the tolerance never decreases; the stop bit
// is set at most once; a name is in mChangedParameters at most once and always has a value in
// mParameterValues.
//
//   change bits (ChannelParams::mChangeBits)
//   0x1 new        0x2 stop        0x4 time        0x8 volume       0x10 pitch    0x20 position
//   0x40 pan       0x80 reverb     0x100 min dist  0x200 max dist   0x400 bus     0x800 paused
//   0x1000 loop    0x2000 low-pass 0x4000 high-pass 0x8000 lp cutoff 0x10000 hp cutoff
//   0x20000 (sent with the pan bits)  0x40000 pan direction  0x80000 pan extent  0x100000 LFE
//   0x200000 bus snapshot  0x400000 modifier value  0x800000 tolerance
//
// Lifetime: owned by the main thread's channel map; born with bit 0x1, erased when the audio
// thread reports the channel finished, or at the end of the frame when it never reached it.
// Threads: main thread only; the audio thread sees copies in messages.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "Sound/Channels/ChannelParams.h"

#include <cstdint>
#include <map>
#include <vector>

class SoundMessageQueue;
class SoundWaveMaps;

namespace SoundSystemInternal {
class MainThread;
} // namespace SoundSystemInternal

class ChannelRecord {
public:
    enum ChangeBit : uint32_t {
        eChange_New = 0x1,
        eChange_Stop = 0x2,
        eChange_Time = 0x4,
        eChange_Volume = 0x8,
        eChange_Pitch = 0x10,
        eChange_Position = 0x20,
        eChange_Pan = 0x40,
        eChange_ReverbLevel = 0x80,
        eChange_MinDistance = 0x100,
        eChange_MaxDistance = 0x200,
        eChange_Bus = 0x400,
        eChange_Paused = 0x800,
        eChange_Looping = 0x1000,
        eChange_LowPass = 0x2000,
        eChange_HighPass = 0x4000,
        eChange_LowPassCutoff = 0x8000,
        eChange_HighPassCutoff = 0x10000,
        eChange_PanReserved = 0x20000,
        eChange_PanDirection = 0x40000,
        eChange_PanExtent = 0x80000,
        eChange_PanLFE = 0x100000,
        eChange_BusSnapshot = 0x200000,
        eChange_ModifierValue = 0x400000,
        eChange_Tolerance = 0x800000,
        kAllPanBits = 0x1e0040,
    };
    // Floats closer than this count as unchanged.
    static constexpr float kEpsilon = 0.000001f;
    // The tolerance a record starts with and the one asked for outside the slowed range (the
    // tolerance is raised only, so a widened one stays).
    static constexpr float kDefaultTolerance = 0.5f;

    ChannelRecord();
    ~ChannelRecord();
    ChannelRecord(const ChannelRecord&) = delete;
    ChannelRecord& operator=(const ChannelRecord&) = delete;

    int32_t GetId() const { return mParams.mOwnerId; }
    uint32_t GetChangeBits() const { return mParams.mChangeBits; }
    bool IsStopped() const { return mParams.mbStopRequested != 0; }
    const Ptr<ChannelPlayback>& GetPlayback() const { return mpPlayback; }

    // --- Setters: each stores the value and sets its bit only on a real change. ---
    void SetVolume(float volume);
    void SetPitch(float pitch);
    void SetPan(float pan);
    void SetPanDirectionAndExtent(float direction, float extent);
    void SetPanLFE(float level);
    void SetReverbLevel(float level);
    void SetMinMaxDistance(float minimum, float maximum);
    void SetLowPassCutoff(float hertz);
    void SetHighPassCutoff(float hertz);
    void SetModifierValue(float value);
    // Raised only: a smaller value is ignored.
    void SetTolerance(float seconds);
    void SetPaused(bool paused);
    void SetLooping(bool looping);
    void SetLowPass(bool on);
    void SetHighPass(bool on);
    // Turning the pan effect on or off sends every pan value again.
    void SetPanDSP(bool on);
    void SetPosition(float x, float y, float z);
    void SetBus(const Symbol& bus);
    void SetBusSnapshot(const Symbol& snapshot);
    // Sets the stop bit once; later calls do nothing.
    void Stop();
    // Keeps the audio side's position near t without seeking every frame: the bit is set only
    // when forced or when the position predicted from the real time elapsed drifts from t by
    // the tolerance or more. A negative t is ignored.
    void SetTime(float t, bool force);
    // Adds the parameter (at 0) when absent; a changed value is stored and the name queued
    // once for sending.
    void SetParameter(const Symbol& name, float value);

    // --- Playback (the scheduler, the ambience and the music systems). ---
    // Makes the record the channel id's and shares playback: looping from the controller (no
    // bit), a first refresh, then the new bit. main (may be null: low-level mode without a bus
    // resource) tells the low-level refresh the audio thread's mode and buses; it outlives the
    // record.
    void Open(int32_t id, const Ptr<ChannelPlayback>& playback,
              const SoundSystemInternal::MainThread* main = nullptr);
    // Lets go of the playback's controllers, marks the record stopped and drops the playback.
    void ReleasePlayback();
    // The frame's refresh: volume, tolerance, pause and time from the controller, position and
    // parameters for events; stops the record when its controller or its source went away.
    void Refresh(bool firstRefresh);
    // The request's explicit position, else the agent's; the chore line's property-driven
    // parameters and the extra tracks.
    void RefreshPositionAndParameters();
    void RefreshPosition();
    // A sound file's own settings (ChannelRecordLowLevel.cpp): pitch, pan, reverb send,
    // filters, bus and bus snapshot, looping and 3D distances, from the request, the sound's
    // properties, the value tracks, the controller and its scene.
    void RefreshLowLevel();

    // After the frame's sending: the bits and the changed-parameter list are cleared, except a
    // stop whose message a full queue dropped, which goes out with the next send.
    void ClearChanges();
    // The sender's mark for a stop message the queue dropped.
    void KeepStopForNextSend() { mbStopUnsent = true; }

    ChannelParams mParams;
    std::vector<Symbol> mChangedParameters;
    std::map<Symbol, float> mParameterValues;
    // Kept by the low-level refresh: the chore's pitch curve, smoothed by its contribution.
    float mSmoothedValue = 1.0f;
    Ptr<ChannelPlayback> mpPlayback;
    const SoundSystemInternal::MainThread* mpMain = nullptr;

private:
    void SetFloat(float& field, float value, uint32_t bit);

    // The stop message did not go out: without another try the audio thread would play the
    // channel on and the record would wait for its end forever.
    bool mbStopUnsent = false;
};

// What the senders need besides the records: the queue and where voice waves are known.
struct ChannelSendContext {
    SoundMessageQueue* mpQueue = nullptr;
    const SoundWaveMaps* mpWaveMaps = nullptr;
};

// Posts a frame's changes of records in order; returns the records that never reached the audio
// thread (started and stopped in one frame, or whose start message could not be built or was
// dropped by a full queue).
std::vector<ChannelRecord*> SendChannelChanges(const std::vector<ChannelRecord*>& records,
                                               const ChannelSendContext& context);
// The start of an event, snapshot or voice line (followed by every parameter the record holds);
// false when it cannot be built or the queue dropped it.
bool SendEventChannelStart(ChannelRecord& record, const ChannelSendContext& context);
// The start of a low-level sound file; false when the source is not a loaded SoundData or the
// queue dropped the start.
bool SendLowLevelCreate(ChannelRecord& record, const ChannelSendContext& context);
// The start of an ambience: a copy of the definition's event contexts goes to the audio thread
// with the record's parameters; false when the source is no loaded definition or the queue
// dropped the start (the copy is then freed here).
bool SendAmbienceChannelStart(ChannelRecord& record, const ChannelSendContext& context);
// The low-level fields the record marked, in the audio thread's order.
void SendLowLevelChanges(ChannelRecord& record, const ChannelSendContext& context);
