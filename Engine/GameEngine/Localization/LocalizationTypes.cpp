/*
 * Requests the reflection description of the localization, voice and dialog types in one pass at
 * start-up, and takes down the run-time state of localization at shut-down. The two functions
 * share no data of their own: the descriptions belong to the reflection system, while the state
 * that is released lives in LanguageDatabase and in the Localization registry. Registration
 * belongs before Localization::Initialize, which reads a language map out of the preferences by
 * its type.
 */
#include "GameEngine/Localization/LocalizationTypes.h"

#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Localization/DeclaredResourceClasses.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LanguageLookupMap.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "GameEngine/Localization/LanguageResourceProxy.h"
#include "GameEngine/Localization/LocalizationRegistry.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Localization/VoiceData.h"
#include "GameEngine/PlatformServices/JiraRecordManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/ResourceClassDescriptions.h"

namespace LocalizationTypes {

// Each call is made for its side effect and the returned description is dropped. A description
// belongs to one exact C++ type, so a class, its Handle, its HandleLock and each container of it
// need a request of their own; a new container type used in a reflected member belongs in this
// list as well.
void RegisterLocalizationTypes() {
    GetMetaClassDescription<LocalizeInfo>();
    GetMetaClassDescription<UID::Generator>();
    GetMetaClassDescription<Animation>();
    GetMetaClassDescription<Handle<Animation>>();
    GetMetaClassDescription<Dlg>();
    GetMetaClassDescription<Handle<Dlg>>();
    GetMetaClassDescription<SoundData>();
    GetMetaClassDescription<Handle<SoundData>>();
    GetMetaClassDescription<List<Handle<SoundData>>>();
    GetMetaClassDescription<List<Handle<AudioData>>>();
    // The order of the list does not follow the nesting of the types: this map of LanguageResLocal
    // arrays is requested before the array and before LanguageResLocal itself, further down.
    GetMetaClassDescription<Map<Symbol, DCArray<LanguageResLocal>>>();
    GetMetaClassDescription<Map<int, LanguageResourceEdit>>();
    GetMetaClassDescription<Map<unsigned int, Ptr<Localization::Language>>>();
    GetMetaClassDescription<LocalizationRegistry>();
    GetMetaClassDescription<Handle<LocalizationRegistry>>();
    GetMetaClassDescription<LanguageRegister>();
    GetMetaClassDescription<Handle<LanguageRegister>>();
    GetMetaClassDescription<LanguageResLocal>();
    GetMetaClassDescription<DCArray<LanguageResLocal>>();
    GetMetaClassDescription<ProjectDatabaseIDPair>();
    GetMetaClassDescription<DCArray<ProjectDatabaseIDPair>>();
    GetMetaClassDescription<RecordingUtils::EnumRecordingStatus>();
    GetMetaClassDescription<LanguageRes>();
    GetMetaClassDescription<Handle<LanguageRes>>();
    GetMetaClassDescription<HandleLock<LanguageRes>>();
    GetMetaClassDescription<Map<ULong32, LanguageRes>>();
    GetMetaClassDescription<Map<uint32_t, LanguageRes>>();
    // These two maps are the types of the forward and reverse flag maps that LocalizationRegistry
    // holds as members.
    GetMetaClassDescription<Map<Symbol, int32_t>>();
    GetMetaClassDescription<Map<int32_t, Symbol>>();
    GetMetaClassDescription<LanguageDB>();
    GetMetaClassDescription<Handle<LanguageDB>>();
    GetMetaClassDescription<TRange<unsigned int>>();
    GetMetaClassDescription<DCArray<TRange<unsigned int>>>();
    GetMetaClassDescription<LanguageLookupMap::DlgIDSet>();
    GetMetaClassDescription<DCArray<LanguageLookupMap::DlgIDSet>>();
    GetMetaClassDescription<LanguageLookupMap>();
    GetMetaClassDescription<Handle<LanguageLookupMap>>();
    GetMetaClassDescription<LanguageResource>();
    GetMetaClassDescription<Handle<LanguageResource>>();
    GetMetaClassDescription<HandleLock<LanguageResource>>();
    GetMetaClassDescription<Map<int32_t, LanguageResource>>();
    // The lines a timed text still has to show: plain pointers into their database.
    GetMetaClassDescription<DCArray<Ptr<LanguageResource>>>();
    GetMetaClassDescription<LanguageDatabase>();
    GetMetaClassDescription<Handle<LanguageDatabase>>();
    GetMetaClassDescription<LanguageResourceProxy>();
    GetMetaClassDescription<LanguageResourceProxy::ModRes>();
    GetMetaClassDescription<Map<Symbol, PropertySet>>();
    GetMetaClassDescription<Map<String, int32_t>>();
    GetMetaClassDescription<VoiceData>();
    GetMetaClassDescription<Handle<VoiceData>>();
    // The issue-tracker records every dialog keeps beside its language database.
    GetMetaClassDescription<JiraRecordManager::RecordMap>();
    GetMetaClassDescription<JiraRecordManager>();
    GetMetaClassDescription<Subtitle>();
}

// The database goes first, while the language records and the current language still exist;
// Localization::Shutdown then empties both. The localization version is not reset here, so a later
// Initialize starts from the value read before.
void OnShutdown() {
    LanguageDatabase::ReleaseActive();
    Localization::Shutdown();
}

} // namespace LocalizationTypes
