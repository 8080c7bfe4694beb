// The checks the phoneme chore fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file holding the "Phoneme" value of a voice line's lip-sync
// animation (KeyframedValue<PhonemeKey>): whatever times, phonemes, fades and targets it holds,
// building the line's generated chore over a two-phoneme table must end, must not change the
// table, must make at most one resource per key and one "Default" resource, with at most four
// samples on each key's contribution curve, and the chore must go from the memory cache with
// everything it made. Out-of-bounds accesses, leaks and huge allocations are left to the
// sanitizers.
#pragma once

#include "Animation/KeyframedValue.h"
#include "Animation/PhonemeKey.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Chore/LipSync/PhonemeAnimationData.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Resources/Locations/ResourceAddress.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace PhonemeChoreFuzz {

using PhonemeValue = KeyframedValue<PhonemeKey>;

inline int32_t Read(const Ptr<DataStream>& file, PhonemeValue& value, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &value, GetMetaClassDescription<PhonemeValue>(),
                                              &PhonemeValue::MetaOp_Serialize, nullptr, failure);
}

inline ResourceAddress MemoryAddress(const char* name) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
    return address;
}

// The table the lines are built over: AA and EE with an animation each, made for one input and
// removed after it (the cache may be another test's next time).
struct FuzzTable {
    Handle<PhonemeTable> mTable;
    HandleBase mMouths[2];

    FuzzTable() {
        auto* table = new PhonemeTable();
        const char* phonemes[2] = {"AA", "EE"};
        for (int index = 0; index < 2; ++index) {
            auto* mouth = new Animation();
            mouth->mLength = 1.0f;
            const std::string name = std::string("fuzz_mouth_") + phonemes[index] + ".anm";
            mMouths[index] = HandleObjectCache::AddCachedObject(MemoryAddress(name.c_str()), mouth,
                                                                GetMetaClassDescription<Animation>());
            table->SetPhonemeAnimation(Symbol(phonemes[index]), Handle<Animation>(mMouths[index]));
        }
        mTable = Handle<PhonemeTable>(HandleObjectCache::AddCachedObject(
            MemoryAddress("fuzz.ptable"), table, GetMetaClassDescription<PhonemeTable>()));
    }
    ~FuzzTable() {
        if (PhonemeTable* table = mTable.GetObject()) {
            table->mAnimations.clear();
        }
        HandleObjectCache::RemoveHandle(mTable);
        for (HandleBase& mouth : mMouths) {
            HandleObjectCache::RemoveHandle(mouth);
        }
    }
};

// Null when building the chore of a line holding value behaved.
inline const char* CheckBuild(PhonemeValue* value) {
    FuzzTable fuzzTable;
    const Handle<PhonemeTable>& table = fuzzTable.mTable;
    PhonemeTable* phonemes = table.GetObject();
    if (phonemes == nullptr) {
        return "the table could not be made";
    }
    const size_t entries = phonemes->mAnimations.size();
    const int32_t keys = value->GetNumKeys();
    auto* animation = new Animation();
    animation->mLength = 1.0f;
    value->mName = Symbol("Phoneme");
    // An animation's reader strips the ownership flags a file may carry; a bare value read here
    // must lose them too, or the animation would leave a "borrowed" value behind.
    value->mFlags &=
        ~(AnimationValueInterfaceBase::eValueFlag_Owned | AnimationValueInterfaceBase::eValueFlag_Borrowed);
    animation->AddValue(static_cast<AnimatedValueInterface<PhonemeKey>*>(value));
    HandleBase line = HandleObjectCache::AddCachedObject(MemoryAddress("fuzz_line.anm"), animation,
                                                         GetMetaClassDescription<Animation>());
    const char* failure = nullptr;
    Ptr<PlaybackController> resource(new PlaybackController());
    resource->SetLength(1.0f);
    Ptr<PlaybackController> lipSync(new PlaybackController());
    lipSync->SetParent(resource);
    {
        PhonemeAnimationData record;
        record.Start(nullptr, resource, lipSync, Handle<Animation>(line), nullptr);
        Map<String, String> remap;
        Handle<Chore> chore = record.BuildLipSyncChore(table, remap);
        if (Chore* built = chore.IsEmpty() ? nullptr : chore.GetObject()) {
            if (built->GetNumResources() > keys + 1) {
                failure = "more resources than keys";
            }
            for (int32_t index = 0; index < built->GetNumResources() && failure == nullptr; ++index) {
                AnimationValueInterfaceBase* curve =
                    built->GetResource(index)->FindControlValue(Symbol("contribution"), 0);
                if (curve != nullptr && curve->GetKeyData(nullptr, nullptr, nullptr) > 4) {
                    failure = "a curve with more than four samples";
                }
            }
        } else if (keys > 0) {
            failure = "a line with keys built no chore";
        }
        HandleObjectCache::RemoveHandle(chore);
        record.Reset();
    }
    if (failure == nullptr && phonemes->mAnimations.size() != entries) {
        failure = "the table changed";
    }
    lipSync = nullptr;
    resource = nullptr;
    PlaybackController::DeleteUnreferenced();
    HandleObjectCache::RemoveHandle(line);
    return failure;
}

} // namespace PhonemeChoreFuzz

// Null when building a phoneme chore from this input behaved; otherwise what went wrong.
inline const char* PhonemeChoreFuzzCheck(const uint8_t* data, size_t size) {
    RegisterRuleTypes();
    RegisterChoreTypes();
    if (!HandleObjectCache::HasTable()) {
        HandleObjectCache::CreateTable();
        static HandleObjectCache sCache;
    }
    int32_t result = 0;
    auto* value = new PhonemeChoreFuzz::PhonemeValue();
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, *value, &PhonemeChoreFuzz::Read, result)) {
        delete value;
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        delete value; // a failed read only has to be destroyable
        return nullptr;
    }
    return PhonemeChoreFuzz::CheckBuild(value); // the line's animation owns the value
}
