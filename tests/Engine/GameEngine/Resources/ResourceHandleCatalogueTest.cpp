// Every resource class whose handle start-up registers with a mixer, row by row: the class's name
// and extension, its handle's shape and operation list; and the resource classes described beside
// their handles with their flags, operations in installation order and member lists (the layout
// of their files).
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
#include "Meta/Types/ResourceHandleTypes.h"
#include "Render/Device/K4Texture.h"
#include "Render/Lighting/LightProbeData.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/Text/Font.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/SaveGame.h"
#include "Sound/SoundBusSnapshot.h"
#include "Sound/SoundEventBankDummy.h"
#include "Sound/SoundReverbDefinition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace resource_handle_catalogue_test {

// The ids a description lists, in the order they were installed (the list links each new
// record at its front).
std::vector<int32_t> InstalledIds(const MetaClassDescription* description) {
    // The result is in installation order, oldest first, so expected lists in the tests can be
    // written in the order the operations were added. A description without operations gives an
    // empty vector, which rows with {} rely on. The description must not be null.
    std::vector<int32_t> ids;
    // The head of the list is loaded once, and the walk then follows the plain mpNext links from
    // that record.
    for (const MetaOperationDescription* operation = description->mpOperations.load(); operation != nullptr;
         operation = operation->mpNext) {
        // Inserting at the front undoes the list's newest-first order. If 74, 15 and 9 were
        // installed in that order, the list reads 9, 15, 74, and the vector grows as {9}, {15, 9},
        // {74, 15, 9}.
        ids.insert(ids.begin(), operation->mId);
    }
    return ids;
}

// One expected class and its handle. The row holds getter functions instead of descriptions, so
// building the table fetches nothing and the test loop decides when a description is asked for. A
// null mpExtension is itself an expectation: the class must have no extension.
struct HandleRow {
    MetaClassDescription* (*mpClass)();
    MetaClassDescription* (*mpHandle)();
    const char* mpName;
    const char* mpExtension;
};

// Takes both getters from the one type T, so a row cannot pair a class with another class's
// handle. The name is the one the description reports, which can differ from the C++ spelling:
// SoundAmbienceDefinition is described as "SoundAmbience::AmbienceDefinition".
template <class T>
HandleRow Row(const char* name, const char* extension) {
    return {&GetMetaClassDescription<T>, &GetMetaClassDescription<Handle<T>>, name, extension};
}

TEST(ResourceHandleCatalogueTest, EveryRegisteredHandleHasItsClassExtensionAndNineOperationsAndAMixer) {
    // Registration comes before any description is looked at, because the loop below expects both
    // the class and its handle to be registered already.
    RegisterResourceHandleTypes();
    // Adds the mixers that the handles' operation lists are expected to include. Other tests here
    // make the same two calls, so when they share a process a repeated call must not add a second
    // record: the lists are compared exactly, and a duplicate id would fail.
    InstallMixerOperations();
    const HandleRow rows[] = {
        Row<ActorAgentMapper>("ActorAgentMapper", "aam"),
        Row<AgentMap>("AgentMap", "amap"),
        Row<Animation>("Animation", "anm"),
        Row<AnimOrChore>("AnimOrChore", nullptr),
        Row<AudioData>("AudioData", nullptr),
        Row<BlendGraph>("BlendGraph", "bgh"),
        Row<BlendGraphManager>("BlendGraphManager", "bgm"),
        Row<BlendMode>("BlendMode", nullptr),
        Row<SoundData>("SoundData", "wav"),
        Row<SoundEventData>("SoundEventData", nullptr),
        Row<SoundEventSnapshotData>("SoundEventSnapshotData", nullptr),
        Row<Chore>("Chore", "chore"),
        Row<D3DMesh>("D3DMesh", "d3dmesh"),
        Row<DialogResource>("DialogResource", "dlg"),
        Row<Dlg>("Dlg", "dlog"),
        Row<EventStorage>("EventStorage", "estore"),
        Row<Font>("Font", "font"),
        Row<InputMapper>("InputMapper", "imap"),
        Row<LanguageDatabase>("LanguageDatabase", "langdb"),
        Row<LanguageResource>("LanguageResource", "langres"),
        Row<LightProbeData>("LightProbeData", "probe"),
        Row<LocomotionDB>("LocomotionDB", "ldb"),
        Row<ParticleProperties>("ParticleProperties", "particle"),
        Row<ParticleSprite>("ParticleSprite", "sprite"),
        Row<PhonemeTable>("PhonemeTable", "ptable"),
        Row<PreloadPackage::RuntimeDataDialog>("PreloadPackage::RuntimeDataDialog", "preloadpackagertd"),
        Row<PreloadPackage::RuntimeDataScene>("PreloadPackage::RuntimeDataScene", "preloadpackagerts"),
        Row<PropertySet>("PropertySet", "prop"),
        Row<ResourceBundle>("ResourceBundle", "bundle"),
        Row<ResourceGroupInfo>("ResourceGroupInfo", nullptr),
        Row<Rule>("Rule", nullptr),
        Row<Rules>("Rules", "rules"),
        Row<SaveGame>("SaveGame", "save"),
        Row<Scene>("Scene", "scene"),
        Row<Skeleton>("Skeleton", "skl"),
        Row<SoundAmbienceDefinition>("SoundAmbience::AmbienceDefinition", "ambience"),
        Row<SoundReverbDefinition>("SoundReverbDefinition", "reverb"),
        Row<SoundBusSnapshot::Snapshot>("SoundBusSnapshot::Snapshot", "bussnapshot"),
        Row<SoundBusSnapshot::SnapshotSuite>("SoundBusSnapshot::SnapshotSuite", "snapshotsuite"),
        Row<SoundEventBankDummy>("SoundEventBankDummy", "bank"),
        Row<StyleGuide>("StyleGuide", "style"),
        Row<StyleGuideRef>("StyleGuideRef", nullptr),
        Row<StyleIdleTransitionsRes>("StyleIdleTransitionsRes", "trans"),
        Row<K4OverlayData>("K4OverlayData", "overlay"),
        Row<K4Texture>("K4Texture", "d3dtx"),
        Row<TransitionMap>("TransitionMap", "tmap"),
        Row<VoiceData>("VoiceData", nullptr),
        Row<WalkBoxes>("WalkBoxes", "wbox"),
    };
    // A row added or dropped stops the build until this count is changed too, so the catalogue
    // cannot shrink or grow unnoticed.
    static_assert(std::size(rows) == 48);
    // One list serves all 48 handles: ten ids, the nine operations and the mixer of the test's
    // name. The vectors are compared whole, so a missing id, an extra one or a different
    // installation order fails.
    const std::vector<int32_t> handleIds = {74, 15, 9, 6, 13, 24, 48, 10, 54, 7};
    for (const HandleRow& row : rows) {
        // The checks below are shared by all rows, so the trace is what tells which class a
        // failure belongs to.
        SCOPED_TRACE(row.mpName);
        MetaClassDescription* type = row.mpClass();
        MetaClassDescription* handle = row.mpHandle();
        EXPECT_EQ(MetaClassDescription::GetTypeNameString(type), String(row.mpName));
        // The handle's name is built from the described class name, not from the C++ one, giving
        // for example "Handle<SoundAmbience::AmbienceDefinition>".
        EXPECT_EQ(MetaClassDescription::GetTypeNameString(handle),
                  String((std::string("Handle<") + row.mpName + ">").c_str()));
        EXPECT_TRUE(type->IsRegistered());
        EXPECT_TRUE(handle->IsRegistered());
        // No extension has to be a null pointer, not an empty string. The lookup by extension is
        // made only for classes that have one.
        if (row.mpExtension == nullptr) {
            EXPECT_EQ(type->mpExtension, nullptr);
        } else {
            // Fatal, because the next checks need a real string; it ends the whole test, so the
            // rows after it go unchecked.
            ASSERT_NE(type->mpExtension, nullptr);
            EXPECT_STREQ(type->mpExtension, row.mpExtension);
            // The lookup has to lead back to this very description. Two classes sharing an
            // extension could not both pass, which keeps near neighbours such as "dlg"
            // (DialogResource) and "dlog" (Dlg) apart.
            EXPECT_EQ(MetaClassDescription::FindByExtension(row.mpExtension), type);
        }
        // The extension belongs to the class alone; a handle never carries a copy of it.
        EXPECT_EQ(handle->mpExtension, nullptr);
        // The registered bit was checked above and is masked out here, so the remaining flags can
        // be compared exactly and any additional flag fails.
        EXPECT_EQ(handle->GetFlags() & ~MetaFlag_Registered, 0x20004u);
        // A handle is as large as one pointer. Together with the single base class member at
        // offset 0 below, this pins its whole described layout, so a data member added to a handle
        // shows up here.
        EXPECT_EQ(handle->mClassSize, sizeof(void*));
        ASSERT_NE(handle->mpFirstMember, nullptr);
        EXPECT_STREQ(handle->mpFirstMember->mpName, "Baseclass_HandleBase");
        EXPECT_EQ(handle->mpFirstMember->mOffset, 0);
        EXPECT_EQ(handle->mpFirstMember->mFlags, 0x10u);
        // Nothing may follow the base class in the member list.
        EXPECT_EQ(handle->mpFirstMember->mpNext, nullptr);
        EXPECT_EQ(InstalledIds(handle), handleIds);
    }
}

// One expected member. Its flags are compared as they are, with no bit masked out.
struct MemberRow {
    const char* mpName;
    const char* mpType; // null: not checked (the class belongs to another Part)
    uint32_t mFlags;
};

// The full expectation for one class. Both lists are exhaustive: an empty mOperations means that
// the class has no operations of its own listed, and an empty mMembers that it describes no
// members.
struct ClassRow {
    MetaClassDescription* (*mpGetter)();
    const char* mpName;
    const char* mpExtension;
    uint32_t mFlags;
    std::vector<int32_t> mOperations; // in installation order
    // In the order of the description's member list, since the test walks the two side by side;
    // swapping two rows fails even when both members exist.
    std::vector<MemberRow> mMembers;
};

TEST(ResourceHandleCatalogueTest, ResourceClassesDescribedBesideTheirHandles) {
    RegisterResourceHandleTypes();
    InstallMixerOperations();
    // The described name spells out the default comparison as well, so a set of strings has to be
    // written this way to match. Four members in the table share it.
    const char* const setOfStrings = "Set<String,less<String>>";
    const ClassRow rows[] = {
        {&GetMetaClassDescription<ActorAgentMapper>,
         "ActorAgentMapper",
         "aam",
         0,
         {4, 16},
         {{"mActorAgentMap", "PropertySet", 0}, {"mActionActors", setOfStrings, 0}}},
        // The map's own serialize is the default one followed by dropping its actor index.
        {&GetMetaClassDescription<AgentMap>,
         "AgentMap",
         "amap",
         0,
         {74},
         {{"maAgents", "Map<String,AgentMap::AgentMapEntry,less<String>>", 0},
          {"mAltActorToAgentMap", "Map<String,String,less<String>>", 0}}},
        {&GetMetaClassDescription<AgentMap::AgentMapEntry>,
         "AgentMap::AgentMapEntry",
         nullptr,
         0,
         {},
         {{"mzName", "String", 0},
          {"mzActor", "String", 0},
          {"mazModels", setOfStrings, 0},
          {"mazGuides", setOfStrings, 0},
          {"mazStyleIdles", setOfStrings, 0}}},
        {&GetMetaClassDescription<AudioData>,
         "AudioData",
         nullptr,
         0,
         {},
         {{"mFilename", "String", 0}, {"mLength", "float", 0}}},
        {&GetMetaClassDescription<SoundEventData>,
         "SoundEventData",
         nullptr,
         0x3000000,
         {25, 11, 72, 2, 3, 30},
         {}},
        {&GetMetaClassDescription<SoundEventSnapshotData>,
         "SoundEventSnapshotData",
         nullptr,
         0x3000000,
         {25, 11, 72, 2, 3, 30},
         {}},
        {&GetMetaClassDescription<InputMapper>,
         "InputMapper",
         "imap",
         0,
         {74, 22, 72, 16},
         {{"mName", "String", 0}, {"mMappedEvents", "DCArray<InputMapper::EventMapping>", 0}}},
        {&GetMetaClassDescription<LocomotionDB>,
         "LocomotionDB",
         "ldb",
         0,
         {},
         {{"maAnimInfoList", "Map<String,LocomotionDB::AnimationInfo,less<String>>", 0}}},
        {&GetMetaClassDescription<PreloadPackage::RuntimeDataDialog>,
         "PreloadPackage::RuntimeDataDialog",
         "preloadpackagertd",
         0,
         {22, 72, 73},
         {{"mDialogResourceVectors", "DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>",
           0},
          {"mStartNodeOffsets", "DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>",
           0}}},
        {&GetMetaClassDescription<PreloadPackage::RuntimeDataScene>,
         "PreloadPackage::RuntimeDataScene",
         "preloadpackagerts",
         0,
         {22, 72, 73},
         {{"mResources", "DCArray<PreloadPackage::ResourceKey>", 0}}},
        {&GetMetaClassDescription<ResourceGroupInfo>,
         "ResourceGroupInfo",
         nullptr,
         0x4,
         {},
         {
             {"mColor", "Color", 0},
             {"mPriority", "int32", 0},
         }},
        {&GetMetaClassDescription<Rules>,
         "Rules",
         "rules",
         0,
         {74},
         {{"mFlags", "Flags", 0},
          {"mhLogicProps", "Handle<PropertySet>", 0},
          {"mRuleMap", "Map<String,Rule*__ptr64,less<String>>", 0x1}}},
        {&GetMetaClassDescription<SaveGame>,
         "SaveGame",
         "save",
         0,
         {74},
         {{"mLuaDoFile", nullptr, 0},
          {"mAgentInfo", nullptr, 0},
          {"mRuntimePropNames", nullptr, 0},
          {"mEnabledDynamicSets", nullptr, 0}}},
        {&GetMetaClassDescription<SoundEventBankDummy>, "SoundEventBankDummy", "bank", 0x6000000, {25}, {}},
    };
    for (const ClassRow& row : rows) {
        SCOPED_TRACE(row.mpName);
        MetaClassDescription* description = row.mpGetter();
        EXPECT_EQ(MetaClassDescription::GetTypeNameString(description), String(row.mpName));
        // Registration sets its own bit, so it is masked out and the rows list only the flags of
        // the class itself.
        EXPECT_EQ(description->GetFlags() & ~MetaFlag_Registered, row.mFlags);
        if (row.mpExtension == nullptr) {
            EXPECT_EQ(description->mpExtension, nullptr);
        } else {
            ASSERT_NE(description->mpExtension, nullptr);
            EXPECT_STREQ(description->mpExtension, row.mpExtension);
        }
        EXPECT_EQ(InstalledIds(description), row.mOperations);
        // This cursor moves through the description's linked list in step with the expected rows.
        const MetaMemberDescription* member = description->mpFirstMember;
        for (const MemberRow& expected : row.mMembers) {
            // The description has fewer members than the row lists. The failure is fatal because
            // the cursor is dereferenced next, and the message names the first member that is
            // absent.
            ASSERT_NE(member, nullptr) << expected.mpName;
            EXPECT_STREQ(member->mpName, expected.mpName);
            // Without a type name, as in the SaveGame row, the member's name, flags and position
            // are still checked.
            if (expected.mpType != nullptr) {
                EXPECT_EQ(MetaClassDescription::GetTypeNameString(member->mpMemberType),
                          String(expected.mpType))
                    << expected.mpName;
            }
            EXPECT_EQ(member->mFlags, expected.mFlags) << expected.mpName;
            member = member->mpNext;
        }
        // The cursor must have reached the end of the list, so a member added to a class fails
        // until its row is extended. For a row with no members this is the only member check.
        EXPECT_EQ(member, nullptr);
    }
}

// The three containers that only these members use, and the array of record pointers beside
// them.
TEST(ResourceHandleCatalogueTest, ContainersOfTheResourceClassMembers) {
    // The mixers are not installed by this test, yet another test in the same process may have
    // done so. The lists below therefore have to hold in both cases.
    RegisterResourceHandleTypes();
    // Unlike the rows of the other tests, this one holds the description itself, so the getters
    // run while the table is built. The table must stay below the registration call.
    struct ContainerRow {
        MetaClassDescription* mpDescription;
        const char* mpName;
        std::vector<int32_t> mOperations;
        std::vector<const char*> mMembers;
    };
    // The two maps describe only their base class and share one operation list. The array starts
    // with the same four ids, adds three more, and describes its size and capacity after the base
    // class.
    const ContainerRow rows[] = {
        {GetMetaClassDescription<Map<String, AgentMap::AgentMapEntry>>(),
         "Map<String,AgentMap::AgentMapEntry,less<String>>",
         {74, 75, 15, 9},
         {"Baseclass_ContainerInterface"}},
        {GetMetaClassDescription<Map<String, LocomotionDB::AnimationInfo>>(),
         "Map<String,LocomotionDB::AnimationInfo,less<String>>",
         {74, 75, 15, 9},
         {"Baseclass_ContainerInterface"}},
        {GetMetaClassDescription<DCArray<LocomotionDB::AnimationInfo*>>(),
         "DCArray<LocomotionDB::AnimationInfo*__ptr64>",
         {74, 75, 15, 9, 10, 23, 54},
         {"Baseclass_ContainerInterface", "mSize", "mCapacity"}},
    };
    for (const ContainerRow& row : rows) {
        SCOPED_TRACE(row.mpName);
        EXPECT_EQ(MetaClassDescription::GetTypeNameString(row.mpDescription), String(row.mpName));
        // Only this one bit is required here; other flags of a container are left open.
        EXPECT_NE(row.mpDescription->GetFlags() & 0x100u, 0u);
        EXPECT_EQ(InstalledIds(row.mpDescription), row.mOperations);
        const MetaMemberDescription* member = row.mpDescription->mpFirstMember;
        for (const char* name : row.mMembers) {
            ASSERT_NE(member, nullptr) << name;
            EXPECT_STREQ(member->mpName, name);
            member = member->mpNext;
        }
        // Rejects members beyond the listed ones, just as for the classes above.
        EXPECT_EQ(member, nullptr);
    }
    // The array's element is a pointer, and a pointer type has a description of its own: as large
    // as a pointer, with neither members nor operations, so nothing of the record it points to
    // appears in it.
    MetaClassDescription* element = GetMetaClassDescription<LocomotionDB::AnimationInfo*>();
    EXPECT_EQ(MetaClassDescription::GetTypeNameString(element),
              String("LocomotionDB::AnimationInfo*__ptr64"));
    EXPECT_EQ(element->mClassSize, sizeof(void*));
    EXPECT_EQ(element->mpFirstMember, nullptr);
    EXPECT_TRUE(InstalledIds(element).empty());
}

// A bank's record opens through the class's own operation: it finds the location that holds the
// bank and keeps it and the bank's size, and never reads the bank as a stored object (a bank is
// no resource file, so the default open would refuse it).
TEST(ResourceHandleCatalogueTest, ABankOpensByItsLocationWithoutReadingIt) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_bank_open_" + std::to_string(getpid()));
    // Clears what an interrupted earlier run with the same process id may have left behind.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const char bankBytes[] = "RIFF and not a stored object";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the location is made. The array has 29 bytes with its terminating zero; subtracting one
    // writes the 28 characters of the text.
    std::ofstream(folder / "music.bank", std::ios::binary).write(bankBytes, sizeof(bankBytes) - 1);
    {
        // Held inside its own block, so that this reference to the location is gone before the
        // folder is deleted from disk.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<BankOpen>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        MetaClassDescription* type = GetMetaClassDescription<SoundEventBankDummy>();
        // What one open request must leave behind: its result code, whether the bank was reported
        // as found, and whether an object was handed back.
        struct Case {
            const char* mpName;
            int32_t mMode;
            int32_t mResult;
            bool mbFound;
            bool mbObject;
        };
        // Locate mode succeeds without reporting a find even though the bank exists. Exists mode
        // answers through mbFound, so a missing bank is still a success there, while load mode
        // turns the same absence into an error. Only a successful load makes an object.
        const Case cases[] = {
            {"music.bank", ResourceOpenRequest::kModeLocate, MetaOpResult_Succeed, false, false},
            {"music.bank", ResourceOpenRequest::kModeExists, MetaOpResult_Succeed, true, false},
            {"missing.bank", ResourceOpenRequest::kModeExists, MetaOpResult_Succeed, false, false},
            {"music.bank", ResourceOpenRequest::kModeLoad, MetaOpResult_Succeed, true, true},
            {"missing.bank", ResourceOpenRequest::kModeLoad, MetaOpResult_Error, false, false},
        };
        for (const Case& c : cases) {
            // The mode is part of the trace because both file names occur in more than one case.
            SCOPED_TRACE(std::string(c.mpName) + " in mode " + std::to_string(c.mMode));
            // A new request for each case, so that a found flag or an object from the case before
            // cannot pass for this one's answer.
            ResourceOpenRequest request;
            request.mMode = c.mMode;
            request.mName = Symbol(c.mpName);
            request.mpLocation = location;
            // No object is passed in: there is no bank yet, and the one that a load makes comes
            // back in the request.
            EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_OpenResource, &request),
                      c.mResult);
            EXPECT_EQ(request.mbFound, c.mbFound);
            // Holds for the successful load too: the bank's record is filled in without a stream
            // being left in the request.
            EXPECT_FALSE(request.mpStream);
            // Checks both directions, an object that is missing and one that was not expected. It
            // is fatal because the code below depends on the answer.
            ASSERT_EQ(request.mpObject != nullptr, c.mbObject);
            if (request.mpObject != nullptr) {
                // The cast is valid because the operation was performed on this class's
                // description, so the object it made is of this class.
                auto* bank = static_cast<SoundEventBankDummy*>(request.mpObject);
                EXPECT_EQ(bank->mpLocation.Get(), location.Get());
                // The size is that of the file on disk, 28 bytes here.
                EXPECT_EQ(bank->mSize, sizeof(bankBytes) - 1);
                // A copy has to keep the location as well. It also outlives the original, which is
                // deleted before the copy goes out of scope, so it needs a reference of its own.
                SoundEventBankDummy copy(*bank);
                EXPECT_EQ(copy.mpLocation.Get(), location.Get());
                // The object made by a load belongs to whoever issued the request, so the test
                // deletes it.
                delete bank;
            }
        }
    }
    // Runs after the block has released the location.
    std::filesystem::remove_all(folder);
}

} // namespace resource_handle_catalogue_test
