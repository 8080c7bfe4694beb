/*
 * Builds the reflection descriptions of the lip-sync records, their containers and the text range
 * by running through one table of description getters.
 */
#include "GameEngine/Chore/LipSync/LipSyncContainers.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "Meta/Handles/HandleDescriptions.h"

void MetaClassFiller<Range>::Fill(MetaClassBuilder<Range>& meta) {
    meta.DefaultObjectFunctions().Member<&Range::start>("min").Member<&Range::end>("max");
}

namespace {

using LipSyncDescriptionGetter = MetaClassDescription* (*)();
// The table holds function addresses, not descriptions, so nothing is built during static
// initialisation; a type added here is picked up by the registration loop.
constexpr LipSyncDescriptionGetter kLipSyncContainerTypes[] = {
    &GetMetaClassDescription<Range>,
    &GetMetaClassDescription<DCArray<Range>>,
    &GetMetaClassDescription<PhonemeAnimationData>,
    &GetMetaClassDescription<LipSync2>,
    &GetMetaClassDescription<Map<Symbol, Ptr<LipSync::TableEntry>>>,
    &GetMetaClassDescription<Map<PlaybackController*, PhonemeAnimationData>>,
    &GetMetaClassDescription<Map<Handle<PhonemeTable>, Ptr<PlaybackController>>>,
    &GetMetaClassDescription<ChoreAgent*>,
    &GetMetaClassDescription<Map<String, ChoreAgent*>>,
};

} // namespace

void RegisterLipSyncContainerTypes() {
    for (LipSyncDescriptionGetter getter : kLipSyncContainerTypes) {
        // The returned description is dropped because the call is made for its effect: asking for
        // it builds it.
        getter();
    }
}
