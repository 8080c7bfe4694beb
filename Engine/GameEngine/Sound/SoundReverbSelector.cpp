/*
 * Decides whether the room reverb has to be sent again, and posts it if so. Update posts only when
 * Choose returns true. Choose compares with what it remembers of the last send: the definition's
 * record in one mode, the values themselves in the other.
 */
#include "GameEngine/Sound/SoundReverbSelector.h"

#include "GameEngine/Scene/Scene.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundReverb.h"

bool SoundReverbSelector::Choose(bool busesFromResource, Scene* scene, SoundReverbDefinition* out) {
    if (busesFromResource) {
        const Handle<SoundReverbDefinition> definition =
            scene != nullptr ? scene->GetReverbDefinition() : Handle<SoundReverbDefinition>();
        const HandleObjectInfo* info = definition.GetHandleObjectInfo();
        if (info == mpLastDefinition) {
            return false;
        }
        // Remembered before the object is asked for, so a definition that does not load sends the
        // Off values once and not on every call.
        mpLastDefinition = info;
        const SoundReverbDefinition* loaded = definition.GetObject();
        mLastSent = loaded != nullptr ? *loaded : SoundReverbPresetValues(kSoundReverbPresetOff);
        *out = mLastSent;
        return true;
    }
    const SoundReverbDefinition values =
        SoundReverbPresetValues(Scene::GetAudioEngineSettings().mReverbPreset);
    if (!SoundReverbValuesDiffer(values, mLastSent)) {
        return false;
    }
    mLastSent = values;
    *out = values;
    return true;
}

bool SoundReverbSelector::Update(SoundMessageQueue& commands, bool busesFromResource, Scene* scene) {
    SoundMessages::SetReverb message;
    if (!Choose(busesFromResource, scene, &message.mValues)) {
        return false;
    }
    commands.Post(SoundMessages::kSetReverb, &message, sizeof(message));
    return true;
}
