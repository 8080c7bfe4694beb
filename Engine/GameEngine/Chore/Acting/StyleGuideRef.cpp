/*
 * Keeps a guide handle, a class id and a group id in step. The setters build on one another, each
 * checking against what the one before stored, so the guide is set first, then the class, then the
 * group. Resolving an override swaps guide and class together, and mOverridden then blocks a
 * second swap. Reading a stream also turns an older class index into an id.
 */
#include "GameEngine/Chore/Acting/StyleGuideRef.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "GameEngine/Chore/Acting/StyleGuideMapper.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

namespace {

// The operation every reference answers with success.
int32_t StyleGuideRefAnswerSucceed(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

} // namespace

StyleGuide* StyleGuideRef::LoadedGuide() {
    return mhStyleGuide.IsEmpty() ? nullptr : mhStyleGuide.GetObject();
}

void StyleGuideRef::SetStyleGuide(const Handle<StyleGuide>& guide) {
    mhStyleGuide = guide;
    // When the guide does not load there is no default to take, so the earlier class id stays.
    if (StyleGuide* loaded = LoadedGuide()) {
        ActingPaletteClass* defaultClass = loaded->GetDefaultPaletteClass();
        SetPaletteClassUID(defaultClass != nullptr ? defaultClass->miUniqueID : -1);
    }
}

void StyleGuideRef::SetPaletteClassUID(int32_t id) {
    mPaletteClassUID = id;
    if (id == -1) {
        return;
    }
    if (StyleGuide* loaded = LoadedGuide()) {
        if (loaded->FindPaletteClassByID(id) == nullptr) {
            mPaletteClassUID = -1;
        }
    }
}

void StyleGuideRef::SetPaletteClassGroupUID(int32_t id) {
    mPaletteClassGroupUID = id;
    if (id == -1) {
        return;
    }
    // The group is looked up in the class stored at this moment, so the class id must already be
    // set. With no class to look in, the id stays unchecked.
    ActingPaletteClass* paletteClass = GetPaletteClass();
    if (paletteClass != nullptr && paletteClass->FindPaletteGroup(id) == nullptr) {
        mPaletteClassGroupUID = -1;
    }
}

ActingPaletteClass* StyleGuideRef::GetPaletteClass() {
    StyleGuide* loaded = LoadedGuide();
    return loaded != nullptr ? loaded->FindPaletteClassByID(mPaletteClassUID) : nullptr;
}

void StyleGuideRef::ResolveOverrideTo(const Handle<StyleGuide>& overrideGuide) {
    StyleGuide* guide = mOverridden ? nullptr : LoadedGuide();
    StyleGuide* target = guide != nullptr && !overrideGuide.IsEmpty() ? overrideGuide.GetObject() : nullptr;
    // A class found here implies that both guides loaded and no override was applied before, so
    // the one null check below covers every way out.
    ActingPaletteClass* paletteClass = target != nullptr ? GetPaletteClass() : nullptr;
    if (paletteClass == nullptr) {
        return;
    }
    ActingPaletteClass* replacement = nullptr;
    // The default role wins over the name: a default class "calm" maps to the target's default
    // even if that is called "neutral" and another class there is "calm".
    if (paletteClass == guide->GetDefaultPaletteClass()) {
        replacement = target->GetDefaultPaletteClass();
    } else {
        for (const Ptr<ActingPaletteClass>& candidate : target->GetPaletteClasses()) {
            if (candidate.Get() != nullptr && candidate->mName.IsEqualNoCase(paletteClass->mName)) {
                replacement = candidate.Get();
                break;
            }
        }
    }
    if (replacement == nullptr) {
        return;
    }
    const int32_t id = replacement->miUniqueID;
    // The handle must change before the id is set, because SetPaletteClassUID checks the id
    // against the guide the handle names. SetStyleGuide would pick the default class instead of
    // the replacement.
    mhStyleGuide = overrideGuide;
    SetPaletteClassUID(id);
    mOverridden = true;
}

StyleGuideRef& StyleGuideRef::ResolveOverride() {
    if (!mOverridden && LoadedGuide() != nullptr) {
        const Handle<StyleGuide> overrideGuide = StyleGuideMapper::FindOverride(mhStyleGuide);
        if (!overrideGuide.IsEmpty()) {
            ResolveOverrideTo(overrideGuide);
        }
    }
    return *this;
}

int32_t StyleGuideRef::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription* member,
                                     void* userData) {
    auto* reference = static_cast<StyleGuideRef*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (reference == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // The members come first because the conversion below needs the handle and the index they fill
    // in.
    const int32_t members =
        Meta::DefaultSerialize(reference, GetMetaClassDescription<StyleGuideRef>(), member, userData);
    if (members != MetaOpResult_Succeed) {
        return members;
    }
    if (reference->mPaletteClassIndex == -1) {
        return MetaOpResult_Succeed;
    }
    // The older form: the class as an index into the guide's classes.
    if (StyleGuide* guide = reference->LoadedGuide()) {
        DCArray<Ptr<ActingPaletteClass>>& classes = guide->GetPaletteClasses();
        const int32_t index = reference->mPaletteClassIndex;
        // With three classes, index 2 takes the third class's id, while 3 or -2 falls back to the
        // default class. Without a default, the id from the members stays.
        if (index >= 0 && index < classes.GetSize() && classes[index].Get() != nullptr) {
            reference->mPaletteClassUID = classes[index]->miUniqueID;
        } else if (ActingPaletteClass* defaultClass = guide->GetDefaultPaletteClass()) {
            reference->mPaletteClassUID = defaultClass->miUniqueID;
        }
    }
    // Cleared even when the guide did not load, so the index is converted at most once.
    reference->mPaletteClassIndex = -1;
    stream->AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
    return MetaOpResult_Succeed;
}

void StyleGuideRef::DescribeMeta(MetaClassBuilder<StyleGuideRef>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&StyleGuideRef::mhStyleGuide>("mhStyleGuide")
        .Member<&StyleGuideRef::mPaletteClassUID>("mPaletteClassUID")
        .Member<&StyleGuideRef::mPaletteClassGroupUID>("mPaletteClassGroupUID")
        .Member<&StyleGuideRef::mOverridden>("mOverridden", MetaMemberFlag_DialogMember)
        .Member<&StyleGuideRef::mPaletteClassIndex>("mPaletteClassIndex", MetaMemberFlag_DialogMember)
        .Member<&StyleGuideRef::mPalettesUsed>("mPalettesUsed", MetaMemberFlag_DialogMember)
        .Operation<MetaOperation_Serialize, &StyleGuideRef::MetaSerialize>()
        .Operation<4, &StyleGuideRefAnswerSucceed>();
}
