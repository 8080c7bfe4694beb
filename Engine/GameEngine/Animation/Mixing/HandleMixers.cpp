/*
 * Lets the reflection system create an animation mixer for a property that holds a resource
 * handle, knowing only the handle's class description. The installer runs once over a fixed list
 * of resource classes and attaches to each handle type's description an operation record pointing
 * at a creation function made for that type. A later create-mixer request that reaches this
 * function gets its new mixer back through the request structure. Until the installer has run,
 * these records are not attached.
 */
#include "GameEngine/Animation/Mixing/HandleMixers.h"

#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Acting/StyleGuideRef.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/Localization/DeclaredResourceClasses.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Localization/VoiceData.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "GameEngine/Scene/Rules/Rules.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAmbienceDefinition.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Input/InputMapper.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/ResourceClassDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Lighting/LightProbeData.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/Text/Font.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/SaveGame.h"
#include "Sound/SoundBusSnapshot.h"
#include "Sound/SoundEventBankDummy.h"
#include "Sound/SoundReverbDefinition.h"

namespace {

// The resource type is fixed by the template argument, so the object, class and member arguments
// go unused; everything that varies per call comes in through userData.
template <class R>
int32_t CreateHandleMixer(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The cast is unchecked: userData must point at a MetaCreateMixerRequest or be null.
    auto* request = static_cast<MetaCreateMixerRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    // A nonzero mFlag still reports success but leaves mpResult null, so a caller has to test the
    // pointer as well as the result code. No reference to the new mixer is kept here; whoever
    // reads the request takes it over.
    request->mpResult = request->mFlag != 0 ? nullptr : new AnimationMixer<Handle<R>>();
    return MetaOpResult_Succeed;
}

template <class R>
void Install() {
    // Static, so that the address passed on below stays valid after the return; each R gets its
    // own record, and a repeated call passes the same one again.
    static MetaOperationDescription record{MetaOperation_CreateAnimMixer, &CreateHandleMixer<R>, nullptr};
    MetaClassDescription::InstallOperation(GetMetaClassDescription<Handle<R>>(), &record);
}

} // namespace

// No call depends on an earlier one, as each passes its own description and record. A further
// resource class takes one more line.
void InstallHandleMixers() {
    Install<ActorAgentMapper>();
    Install<AgentMap>();
    Install<Animation>();
    Install<AudioData>();
    Install<Chore>();
    Install<Dlg>();
    Install<EventStorage>();
    Install<InputMapper>();
    Install<K4Texture>();
    Install<LanguageDatabase>();
    Install<LanguageResource>();
    Install<LocomotionDB>();
    Install<PropertySet>();
    Install<ResourceBundle>();
    Install<ResourceGroupInfo>();
    Install<Rules>();
    Install<SaveGame>();
    Install<Scene>();
    Install<Skeleton>();
    Install<SoundData>();
    Install<TransitionMap>();
    Install<VoiceData>();
    // This covers handles to AnimOrChore, not plain AnimOrChore values, which mix differently:
    // with a higher group at 0.1 over a lower one at 0.9, a handle takes the higher group's, while
    // a plain value keeps the lower, the share of 0.1 / 0.9 = 0.11 being under a half.
    Install<AnimOrChore>();
    Install<BlendGraph>();
    Install<BlendGraphManager>();
    Install<BlendMode>();
    Install<D3DMesh>();
    Install<DialogResource>();
    Install<Font>();
    Install<K4OverlayData>();
    Install<LightProbeData>();
    Install<ParticleProperties>();
    Install<ParticleSprite>();
    Install<PhonemeTable>();
    Install<SoundAmbienceDefinition>();
    Install<SoundBusSnapshot::Snapshot>();
    Install<SoundBusSnapshot::SnapshotSuite>();
    Install<SoundEventData>();
    Install<SoundEventSnapshotData>();
    Install<SoundReverbDefinition>();
    Install<StyleGuide>();
    Install<StyleIdleTransitionsRes>();
    Install<WalkBoxes>();
    Install<Rule>();
    Install<StyleGuideRef>();
    Install<SoundEventBankDummy>();
    Install<PreloadPackage::RuntimeDataDialog>();
    Install<PreloadPackage::RuntimeDataScene>();
}
