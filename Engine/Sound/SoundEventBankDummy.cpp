#include "SoundEventBankDummy.h"

void SoundEventBankDummy::DescribeMeta(MetaClassBuilder<SoundEventBankDummy>& meta) {
    meta.Flags(MetaFlag_NotAsyncLoaded | MetaFlag_Marker4000000).Extension("bank").DefaultObjectFunctions();
}
