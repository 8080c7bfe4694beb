#include "GameEngine/Sound/SoundAmbienceInterface.h"

const Symbol SoundAmbienceInterface::kAmbienceKey(0x5549C66DE73E18DAull);
const Symbol SoundAmbienceInterface::kSoundKey(0x78FC88DAC147BB93ull);
const Symbol SoundAmbienceInterface::kVolumeKey(0x9E9322EB043ADB2Eull);
const Symbol SoundAmbienceInterface::kActiveKey(0xF22A16A63DE7E32Aull);

SoundSource SoundAmbienceInterface::GetRequest() const {
    SoundSource source;
    if (!mbActive) {
        return source;
    }
    if (!mhAmbience.IsEmpty() && mhAmbience.GetObject() != nullptr) {
        source.SetHandle(mhAmbience);
    } else {
        source.SetHandle(mhSound);
    }
    return source;
}

bool SoundAmbienceInterface::IsModuleKey(const Symbol& key) {
    return key == kAmbienceKey || key == kVolumeKey || key == kActiveKey;
}

void SoundAmbienceInterface::DescribeMeta(MetaClassBuilder<SoundAmbienceInterface>& meta) {
    meta.DefaultObjectFunctions();
}
