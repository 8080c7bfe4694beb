#include "GameEngine/Sound/SoundMusicInterface.h"

const Symbol SoundMusicInterface::kEventKey(0xA1A62F05359E6C38ull);
const Symbol SoundMusicInterface::kSoundKey(0x819EC0CCFF65855Bull);
const Symbol SoundMusicInterface::kVolumeKey(0xB535DD11EF6F0668ull);
const Symbol SoundMusicInterface::kFadeTimeKey(0xEA609D5E21DE4614ull);
const Symbol SoundMusicInterface::kActiveKey(0x935469EF3DDD23F1ull);
const Symbol SoundMusicInterface::kLoopKey(0x5FEFA77E999AADB5ull);
const Symbol SoundMusicInterface::kStopWithSceneKey(0x81BD117E56843D42ull);

SoundSource SoundMusicInterface::GetRequest() const {
    SoundSource source;
    if (!mbActive) {
        return source;
    }
    if (mEvent.mEventGuid.IsEmpty() && !mhSound.IsEmpty() && mhSound.GetObject() != nullptr) {
        source.SetHandle(mhSound);
    } else {
        source.SetEventName(mEvent);
    }
    return source;
}

bool SoundMusicInterface::IsModuleKey(const Symbol& key) {
    return key == kEventKey || key == kSoundKey || key == kVolumeKey || key == kFadeTimeKey ||
           key == kActiveKey || key == kLoopKey || key == kStopWithSceneKey;
}

void SoundMusicInterface::DescribeMeta(MetaClassBuilder<SoundMusicInterface>& meta) {
    meta.DefaultObjectFunctions();
}
