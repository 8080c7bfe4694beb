/*
 * Describes the bank map to the meta system: its extension, the map and the global loading flag.
 */
#include "SoundEventBankMap.h"

#include "Containers/Descriptions/ArrayDescriptions.h"

void SoundEventBankMap::DescribeMeta(MetaClassBuilder<SoundEventBankMap>& meta) {
    meta.Extension(kExtension)
        .DefaultObjectFunctions()
        .Member<&SoundEventBankMap::mBankMap>("mBankMap")
        .Member<&SoundEventBankMap::mbLoadAllBanksGlobally>("mbLoadAllBanksGlobally");
}
