#include "SoundEventBankDummy.h"

void SoundEventBankDummy::DescribeMeta(MetaClassBuilder<SoundEventBankDummy>& meta) {
    meta.Flags(MetaFlag_NotAsyncLoaded).Extension("bank").DefaultObjectFunctions();
}
