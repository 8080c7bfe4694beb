// SoundReverbSelector: the main thread's choice of the room reverb the audio thread fades to, and
// the message that carries it. With buses built from the bus resource the scene's reverb
// definition is used (the active camera's override when it has one that loads), its values when
// it is loaded and "Off" otherwise, and a message goes out only when the definition changed.
// Otherwise the engine-wide preset the scenes' "Scene Audio Reverb" keys last set is used, and a
// message goes out only when its values differ from the last ones sent. Before the first message
// the last values sent count as the built-in default.
//
// Threads: main thread (the sound frame).
#pragma once

#include "Sound/SoundReverbDefinition.h"

class HandleObjectInfo;
class Scene;
class SoundMessageQueue;

class SoundReverbSelector {
public:
    // The values for scene (null: no scene, then only the preset counts); true, with out set,
    // when they must be sent.
    bool Choose(bool busesFromResource, Scene* scene, SoundReverbDefinition* out);
    // Choose, then posts the reverb message on commands when something must be sent.
    bool Update(SoundMessageQueue& commands, bool busesFromResource, Scene* scene);

    const SoundReverbDefinition& GetLastSent() const { return mLastSent; }

private:
    SoundReverbDefinition mLastSent;
    // The definition the last message came from (compared, never dereferenced).
    const HandleObjectInfo* mpLastDefinition = nullptr;
};
