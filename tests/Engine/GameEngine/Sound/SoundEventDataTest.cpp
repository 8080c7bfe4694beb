// Event names and the event resources: names compare by GUID alone (display name and kind do
// not count) and a stored name gets its kind back from the declared type, never from the file;
// SoundEventData and SoundEventSnapshotData made by name share one never-purged cache record per
// name, open without a location, answer their length (the snapshot's fixed, the event's asked
// once while positive and asked again after a zero) and carry the class flags the loaders test.
#include "GameEngine/Sound/SoundEventData.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/SoundEventName.h"

#include <gtest/gtest.h>

namespace sound_event_data_test {

using namespace MetaSerializeTestSupport;

constexpr const char* kGuid = "{3f1c0a52-0000-4000-8000-0000000000a1}";

// Compares through the reflection operation instead of a C++ operator, so the caller chooses which
// description does the comparing. The type must describe a; b is handed over as a plain base
// pointer, and the answer comes back in the record while the operation itself has to succeed.
bool EquivalentByDescription(SoundEventNameBase& a, MetaClassDescription* type, const SoundEventNameBase& b) {
    MetaEquivalence record;
    record.mpOther = &b;
    EXPECT_EQ(Meta::PerformOperation(&a, type, nullptr, MetaOperation_Equivalence, &record),
              MetaOpResult_Succeed);
    return record.mbEqual;
}

TEST(SoundEventNameTest, NamesCompareByGuidAlone) {
    SoundEventName<0> event{Symbol(kGuid)};
    event.mEventDisplayName = Symbol("event:/Tone");
    SoundEventName<2> dialog{Symbol(kGuid)};
    dialog.mEventDisplayName = Symbol("event:/Other Name");
    // Only the last digit differs from kGuid, a2 against a1, and that alone must make the names
    // unequal.
    SoundEventName<1> snapshot{Symbol("{3f1c0a52-0000-4000-8000-0000000000a2}")};
    // The GUID Symbol hashes lower-cased text: case makes no difference.
    SoundEventName<0> upper{Symbol("{3F1C0A52-0000-4000-8000-0000000000A1}")};
    struct Case {
        const char* mpName;
        SoundEventNameBase* mpA;
        MetaClassDescription* mpType;
        const SoundEventNameBase* mpB;
        bool mbEqual;
    };
    // The first two rows compare the same pair in both directions, so neither kind is favoured.
    // The third uses the base's description on an object of kind 0, as code that knows only the
    // base would.
    const Case cases[] = {
        {"kinds 0 and 2, other display names", &event, GetMetaClassDescription<SoundEventName<0>>(), &dialog,
         true},
        {"kind 2 against kind 0", &dialog, GetMetaClassDescription<SoundEventName<2>>(), &event, true},
        {"the base against a kind", &event, GetMetaClassDescription<SoundEventNameBase>(), &dialog, true},
        {"another GUID", &event, GetMetaClassDescription<SoundEventName<0>>(), &snapshot, false},
        {"the GUID in upper case", &event, GetMetaClassDescription<SoundEventName<0>>(), &upper, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        EXPECT_EQ(EquivalentByDescription(*c.mpA, c.mpType, *c.mpB), c.mbEqual);
    }
    // Copies keep the kind; assignment keeps the target's.
    SoundEventName<2> copy(dialog);
    EXPECT_EQ(copy.GetKind(), 2);
    SoundEventName<0> assigned;
    // The cast selects the base's assignment. It brings over the display name but leaves the kind
    // alone: the target stays at 0 although the source is of kind 2.
    static_cast<SoundEventNameBase&>(assigned) = dialog;
    EXPECT_EQ(assigned.GetKind(), 0);
    EXPECT_EQ(assigned.mEventDisplayName, dialog.mEventDisplayName);
}

TEST(SoundEventNameTest, StoredNamesTakeTheirKindFromTheDeclaredType) {
    // The property set types are registered before any set is written or read through its
    // description.
    PropertySetDescriptions::RegisterPropertySetTypes();
    const Symbol key("Dialog Event");
    SoundEventName<2> dialog{Symbol(kGuid)};
    dialog.mEventDisplayName = Symbol("event:/Line");
    PropertySet set;
    set.SetKeyValue(key, dialog);
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    WriteResult written = Write(&set, setType);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);

    PropertySet read;
    ASSERT_EQ(Read(written.mFile, &read, setType).mResult, MetaOpResult_Succeed);
    // The lookup asks for the typed name, so a null here would mean that the key did not come back
    // as a SoundEventName<2>.
    SoundEventName<2>* back = read.GetKeyValue<SoundEventName<2>>(key, false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetKind(), 2);
    EXPECT_EQ(back->mEventGuid, dialog.mEventGuid);
    EXPECT_EQ(back->mEventDisplayName, dialog.mEventDisplayName);

    // The kind is not in the stored bytes: names of kinds 0 and 2 with the same Symbols store
    // the same section.
    SoundEventName<0> event{Symbol(kGuid)};
    event.mEventDisplayName = dialog.mEventDisplayName;
    // Each name is written through the description of its own type. If the kind were stored, the
    // two sections would differ, since kind and type are all that separates these names.
    const ByteVector ofDialog = Section1(Write(&dialog, GetMetaClassDescription<SoundEventName<2>>()).mFile);
    const ByteVector ofEvent = Section1(Write(&event, GetMetaClassDescription<SoundEventName<0>>()).mFile);
    EXPECT_EQ(Hex(ofDialog), Hex(ofEvent));
}

class SoundEventDataTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSoundEventTypes();
        sQueries = 0;
        sAnswer = 0.75f;
        SoundEventResource::SetLengthSource(&CountingLength);
    }
    void TearDown() override {
        // The length source is set for the whole class and not per object, so it is taken out
        // here; otherwise later tests would go on calling the counter.
        SoundEventResource::SetLengthSource(nullptr);
        SceneFixture::TearDown();
    }
    static float CountingLength(const Symbol&) {
        ++sQueries;
        return sAnswer;
    }
    // The counter and the answer are static because CountingLength is handed over as a plain
    // function and has no fixture object to reach. SetUp must reset them for that reason.
    static inline int sQueries = 0;
    static inline float sAnswer = 0.0f;
};

TEST_F(SoundEventDataTest, ClassesCarryTheLoaderFlagsAndSizes) {
    for (MetaClassDescription* type :
         {GetMetaClassDescription<SoundEventData>(), GetMetaClassDescription<SoundEventSnapshotData>()}) {

        // Comparing with the full mask requires both flags, 0x1000000 and 0x2000000. A test for
        // non-zero would pass with only one of them.
        EXPECT_EQ(type->GetFlags() & 0x3000000u, 0x3000000u);
        EXPECT_EQ(type->mClassSize, 32u);
        const int32_t operations[] = {MetaOperation_OpenResource, MetaOperation_GetLength,
                                      MetaOperation_AddToCache, MetaOperation_SetupChoreResource,
                                      SoundEventData::kWriteZeroOperation};
        for (int32_t id : operations) {
            EXPECT_NE(MetaClassDescription::GetOperationSpecialization(type, id), nullptr) << id;
        }
        // Starting at 7 makes the 0 below proof that the operation wrote the value. It is called
        // with a null object, so it has to work from the type alone.
        int32_t value = 7;
        EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, SoundEventData::kWriteZeroOperation, &value),
                  MetaOpResult_Succeed);
        EXPECT_EQ(value, 0);
    }
}

TEST_F(SoundEventDataTest, OneNameGivesOneNeverPurgedRecord) {
    const Symbol path("event:/Tone");
    Handle<SoundEventData> first = SoundEventData::GetHandle(path);
    Handle<SoundEventData> second = SoundEventData::GetHandle(path);
    ASSERT_FALSE(first.IsEmpty());
    // Equal record pointers show that the second call found the first record and did not make
    // another under the same name.
    EXPECT_EQ(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
    HandleObjectInfo* info = first.GetHandleObjectInfo();
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNonPurgable));
    SoundEventData* event = first.GetObject();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetName(), path);
    EXPECT_EQ(event->GetEventKey(), path);
    EXPECT_EQ(event->GetCacheInfo(), info) << "the add-to-cache operation hands the object its record";

    // A snapshot of another name has a record of its own and its class.
    Handle<SoundEventSnapshotData> snapshot = SoundEventSnapshotData::GetHandle(Symbol("snapshot:/Cave"));
    ASSERT_NE(snapshot.GetObject(), nullptr);
    EXPECT_NE(snapshot.GetHandleObjectInfo(), info);
    EXPECT_EQ(snapshot.GetTypeDescription(), GetMetaClassDescription<SoundEventSnapshotData>());
    // An empty name gives an empty handle and not a record shared by all unnamed events.
    EXPECT_TRUE(SoundEventData::GetHandle(Symbol()).IsEmpty());
    // The name of a record of another class gives no event handle.
    EXPECT_TRUE(SoundEventData::GetHandle(Symbol("snapshot:/Cave")).IsEmpty());
}

TEST_F(SoundEventDataTest, OpeningMakesTheObjectFromTheNameAndKeepsNoLocation) {
    struct Case {
        int32_t mMode;
        bool mbObject;
    };
    // Locating and checking for existence only answer that the event is there; loading alone
    // creates an object. Each mode is run for both classes, which makes six requests.
    for (const Case& c :
         {Case{ResourceOpenRequest::kModeLocate, false}, Case{ResourceOpenRequest::kModeExists, false},
          Case{ResourceOpenRequest::kModeLoad, true}}) {
        SCOPED_TRACE(c.mMode);
        for (MetaClassDescription* type :
             {GetMetaClassDescription<SoundEventData>(), GetMetaClassDescription<SoundEventSnapshotData>()}) {
            ResourceOpenRequest request;
            request.mMode = c.mMode;
            request.mName = Symbol("{3f1c0a52-0000-4000-8000-0000000000a3}");
            ASSERT_EQ(Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_OpenResource, &request),
                      MetaOpResult_Succeed);
            EXPECT_TRUE(request.mbFound) << "no file is involved: the event always exists";
            EXPECT_FALSE(request.mpLocation);
            ASSERT_EQ(request.mpObject != nullptr, c.mbObject);
            if (request.mpObject != nullptr) {
                // The cast to the common base lets the same checks serve events and snapshots.
                auto* object = static_cast<SoundEventResource*>(request.mpObject);
                EXPECT_EQ(object->GetName(), request.mName);
                EXPECT_EQ(object->GetEventKey(), request.mName);
                EXPECT_EQ(object->GetCachedLength(), 0.0f);
                // The object was opened directly and never added to the cache, so it has no record
                // yet, unlike one obtained through GetHandle.
                EXPECT_EQ(object->GetCacheInfo(), nullptr);
                // Nothing else holds the object, so the test has to delete it, and does so through
                // the description because the class varies with the loop.
                MetaClassDescription::Delete(type, request.mpObject);
            }
        }
    }
}

TEST_F(SoundEventDataTest, LengthsAreAskedOnceWhilePositive) {
    Handle<SoundEventData> handle = SoundEventData::GetHandle(Symbol("event:/Tone"));
    SoundEventData* event = handle.GetObject();
    ASSERT_NE(event, nullptr);
    // The value -1 is neither a length used here nor the zero of a failed query, so a call that
    // leaves it untouched is noticed.
    float length = -1.0f;
    MetaClassDescription* type = GetMetaClassDescription<SoundEventData>();
    ASSERT_EQ(Meta::PerformOperation(event, type, nullptr, MetaOperation_GetLength, &length),
              MetaOpResult_Succeed);
    EXPECT_FLOAT_EQ(length, 0.75f);
    // The operation above made the first query and this call is answered from the kept value, so
    // the count stays at 1 until the forced call raises it to 2.
    EXPECT_FLOAT_EQ(event->GetLength(false), 0.75f);
    EXPECT_EQ(sQueries, 1) << "a positive length is kept";
    EXPECT_FLOAT_EQ(event->GetLength(true), 0.75f);
    EXPECT_EQ(sQueries, 2) << "force asks again";

    // A zero answer (audio unavailable) is not kept: the next call asks again.
    Handle<SoundEventData> silent = SoundEventData::GetHandle(Symbol("event:/Silent"));
    sAnswer = 0.0f;
    // Two calls with an answer of 0 make two queries, which takes the count from 2 to 4. Keeping
    // the zero would leave an event silent in length even after a real answer became available.
    EXPECT_EQ(silent.GetObject()->GetLength(false), 0.0f);
    EXPECT_EQ(silent.GetObject()->GetLength(false), 0.0f);
    EXPECT_EQ(sQueries, 4);

    // Snapshots are half a second, and nobody is asked.
    Handle<SoundEventSnapshotData> snapshot = SoundEventSnapshotData::GetHandle(Symbol("snapshot:/Cave"));
    length = -1.0f;
    ASSERT_EQ(Meta::PerformOperation(snapshot.GetObject(), GetMetaClassDescription<SoundEventSnapshotData>(),
                                     nullptr, MetaOperation_GetLength, &length),
              MetaOpResult_Succeed);
    EXPECT_FLOAT_EQ(length, 0.5f);
    EXPECT_EQ(sQueries, 4);
}

TEST_F(SoundEventDataTest, VoiceLinesSpeakThroughTheSpeakersDialogEvent) {
    // Puts a property set into the cache under a name and marks its record as not purgeable, so
    // that the handles used by the agents keep finding the set for the whole test.
    auto placed = [](const char* name, PropertySet* set) {
        ResourceAddress address;
        address.InitFromName(Symbol(name));
        HandleBase handle =
            HandleObjectCache::AddCachedObject(address, set, GetMetaClassDescription<PropertySet>());
        handle.GetHandleObjectInfo()->SetNonPurgable(true);
        return Handle<PropertySet>(handle);
    };
    Handle<PropertySet> module = placed(SoundEventData::kVoiceSpeakerPropertyFile, new PropertySet());
    SoundEventName<2> main{Symbol("{3f1c0a52-0000-4000-8000-0000000000b1}")};
    SoundEventName<2> alternative{Symbol("{3f1c0a52-0000-4000-8000-0000000000b2}")};
    auto* speakerSet = new PropertySet();
    speakerSet->SetKeyValue(SoundEventData::kSpeakerDialogEventKey, main);
    speakerSet->SetKeyValue(SoundEventData::kSpeakerAlternativeDialogEventKey, alternative);
    Handle<PropertySet> speakerProps = placed("speaker.prop", speakerSet);
    auto* plainSet = new PropertySet();
    // This set has the same dialog event as the speaker's but does not get the voice module as a
    // parent. It shows that the event alone does not make an agent a voice speaker.
    plainSet->SetKeyValue(SoundEventData::kSpeakerDialogEventKey, main);
    Handle<PropertySet> plainProps = placed("plain.prop", plainSet);
    // This parent is what makes the speaker a voice speaker: the lookup gives the empty Symbol for
    // an agent whose properties lack it.
    ASSERT_TRUE(speakerSet->AddParent(module, false, false, false, false));

    Scene* scene = MakeScene("Voices.scene");
    Agent* speaker = Agent::Create(String("speaker"), scene, false);
    Agent* plain = Agent::Create(String("plain"), scene, false);
    speaker->SetProperties(speakerProps, Handle<PropertySet>());
    plain->SetProperties(plainProps, Handle<PropertySet>());

    PropertySet askingLine;
    askingLine.SetKeyValue(SoundEventData::kLineUsesAlternativeDialogEventKey, true);
    PropertySet plainLine;
    struct Case {
        const char* mpName;
        PropertySet* mpLine;
        Agent* mpAgent;
        Symbol mExpected;
    };
    // The alternative is used only when the line asks for it; null line properties count as not
    // asking. Without a voice speaker or without an agent the result is an empty Symbol and not an
    // error.
    const Case cases[] = {
        {"the speaker's event", &plainLine, speaker, main.mEventGuid},
        {"no line properties", nullptr, speaker, main.mEventGuid},
        {"the line asks for the alternative", &askingLine, speaker, alternative.mEventGuid},
        {"not a voice speaker", &plainLine, plain, Symbol()},
        {"no agent", &plainLine, nullptr, Symbol()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        EXPECT_EQ(SoundEventData::GetVoiceLineDialogEvent(c.mpLine, c.mpAgent), c.mExpected);
    }
    // An empty alternative leaves the speaker's event.
    speakerSet->SetKeyValue(SoundEventData::kSpeakerAlternativeDialogEventKey, SoundEventName<2>());
    EXPECT_EQ(SoundEventData::GetVoiceLineDialogEvent(&askingLine, speaker), main.mEventGuid);
    Agent::Destroy(speaker);
    Agent::Destroy(plain);
}

} // namespace sound_event_data_test
