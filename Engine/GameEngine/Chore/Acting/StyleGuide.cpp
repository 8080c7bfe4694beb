/*
 * Builds, edits, merges and stores style guides: a property set of acting values plus an owned
 * list of palette classes, one of which is the default by id. Each class's properties are linked
 * below the guide's override set, so steps that empty that set or add classes must link them
 * again. Ids come from the guide's own generator; a value below 1 counts as unassigned and is
 * replaced on repair. A read runs in two passes: MetaSerialize rebuilds the class list and settles
 * ids and the default, then MetaSerializeSecondPass finishes the property sets and restores the
 * links.
 */
#include "GameEngine/Chore/Acting/StyleGuide.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <iterator>

namespace {

// Every stored class record takes more than this many bytes (its generator, owner and override
// parts alone do), so a class count read from a file never exceeds the bytes left over it.
constexpr uint64_t kMinStyleClassRecordBytes = 8;

// Deletes the class at index and closes the gap.
void StyleGuideDeleteClassAt(DCArray<Ptr<ActingPaletteClass>>& classes, int32_t index) {
    // The class is freed by hand, as AddPaletteClass also does when its push fails, so elements
    // should leave the list through this helper. The element is nulled before removal so that no
    // pointer to the freed class is moved or released.
    delete classes[index].Get();
    classes[index] = nullptr;
    classes.RemoveElement(index);
}

// One key of the default project acting settings: its hash (or, when mpName is set, its text)
// and its value of the kind given.
enum class AutoActingKind { eInt, eFloat, eRange, eBool, eString };
struct AutoActingRow {
    uint64_t mKey;
    const char* mpName;
    AutoActingKind mKind;
    // One float serves every kind: an int row is cast, a bool row is true for anything but 0, a
    // range row uses the number for both ends, and a string row ignores it and stores an empty
    // string.
    float mValue;
};
// Rows with key 0 are the named ones. The reader tells them apart by mpName being set, not by the
// key.
constexpr AutoActingRow kAutoActingRows[] = {
    {0x79E37DC8F4EA91E5ull, nullptr, AutoActingKind::eInt, 0.0f},
    {0xA398C78DEBB2D503ull, nullptr, AutoActingKind::eInt, 10.0f},
    {0x31E84EFD0F4F164Aull, nullptr, AutoActingKind::eFloat, 0.3f},
    {0x3AE879EB1625184Dull, nullptr, AutoActingKind::eFloat, 0.25f},
    {0xEE55C02999ED1F98ull, nullptr, AutoActingKind::eFloat, 1.0f},
    {0x17C95DFE007ECEB2ull, nullptr, AutoActingKind::eFloat, 0.0f},
    {0x9A627A4316571A81ull, nullptr, AutoActingKind::eFloat, 0.0f},
    {0xE204FD2E718CCA1Bull, nullptr, AutoActingKind::eInt, 30.0f},
    {0x632C08E64BE46194ull, nullptr, AutoActingKind::eRange, 1.0f},
    {0x6DA3E623CF54498Aull, nullptr, AutoActingKind::eRange, 1.0f},
    {0xFB9EDBBE2BE479B2ull, nullptr, AutoActingKind::eFloat, 2.0f},
    {0x987C4BFD3365F7B4ull, nullptr, AutoActingKind::eFloat, 0.0f},
    {0x6F001ADEABBDD403ull, nullptr, AutoActingKind::eFloat, 1.0f},
    {0x6F44D84461CEEE36ull, nullptr, AutoActingKind::eFloat, 0.0f},
    {0x9D3C011E171914F7ull, nullptr, AutoActingKind::eFloat, 1.0f},
    {0x37DB3E605513B158ull, nullptr, AutoActingKind::eFloat, 0.0f},
    {0x7DE1C03C3E2E54EEull, nullptr, AutoActingKind::eFloat, 1.0f},
    {0x1CD8B1FCD7E493C8ull, nullptr, AutoActingKind::eBool, 1.0f},
    {0x6BDE8E8578A2708Full, nullptr, AutoActingKind::eFloat, 0.5f},
    {0xA88B3F9F7218A160ull, nullptr, AutoActingKind::eFloat, -1.0f},
    {0xB8DEF12AFA1DAB4Aull, nullptr, AutoActingKind::eFloat, -1.0f},
    {0x3974E6A76464C68Aull, nullptr, AutoActingKind::eFloat, 0.5f},
    {0x12C9352DE9F6D9B3ull, nullptr, AutoActingKind::eFloat, 0.1f},
    {0xEA4E8DD73A00249Dull, nullptr, AutoActingKind::eBool, 1.0f},
    {0, "Style Guide Preview Agent", AutoActingKind::eString, 0.0f},
    {0, "Style Guide Preview Lip Sync", AutoActingKind::eString, 0.0f},
    {0x1D7F3F7C5E624254ull, nullptr, AutoActingKind::eBool, 0.0f},
    {0xFB304862D67CE4A4ull, nullptr, AutoActingKind::eBool, 0.0f},
    {0xDDE767E8D498D4D1ull, nullptr, AutoActingKind::eBool, 0.0f},
    {0xE29CC88BC83A9DA8ull, nullptr, AutoActingKind::eBool, 0.0f},
    {0x8B0C232138FF0D8Aull, nullptr, AutoActingKind::eFloat, 1.0f},
    {0x7F3B16B6CB2F79FEull, nullptr, AutoActingKind::eBool, 0.0f},
    {0xB72FDFD28B8C051Full, nullptr, AutoActingKind::eBool, 0.0f},
    {0x6961EFFDCDAE4D59ull, nullptr, AutoActingKind::eBool, 1.0f},
    {0x3619B30FCD406D18ull, nullptr, AutoActingKind::eBool, 0.0f},
    {0x85E2318F7535F345ull, nullptr, AutoActingKind::eBool, 0.0f},
    {0x9906F5914B07805Full, nullptr, AutoActingKind::eBool, 0.0f},
    {0x69967C61AE2C7675ull, nullptr, AutoActingKind::eBool, 0.0f},
    {0x8A29C4B8ACC1A104ull, nullptr, AutoActingKind::eBool, 0.0f},
    {0x6B8EE0DEAD524B98ull, nullptr, AutoActingKind::eBool, 1.0f},
    {0xE35173FA6BB35AD1ull, nullptr, AutoActingKind::eBool, 0.0f},
    {0, "Use New Style Idles", AutoActingKind::eBool, 1.0f},
    {0, "Style Idle Base Transition Time", AutoActingKind::eFloat, 0.5f},
    {0x73AF59848641A183ull, nullptr, AutoActingKind::eBool, 0.0f},
};
// Adding or dropping a row stops the build until this count is changed to match.
static_assert(std::size(kAutoActingRows) == 44);

} // namespace

// ======================= MergeInGuideInfo, MergeInMoodInfo =======================

MetaClassDescription* MergeInGuideInfo::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<MergeInGuideInfo>();
}

void MergeInGuideInfo::DescribeMeta(MetaClassBuilder<MergeInGuideInfo>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&MergeInGuideInfo::mhSrcGuide>("mhSrcGuide")
        .Member<&MergeInGuideInfo::mbRenameChoresAndAgents>("mbRenameChoresAndAgents")
        .Member<&MergeInGuideInfo::mbRenameJoints>("mbRenameJoints")
        .Member<&MergeInGuideInfo::mCurrentAgentName>("mCurrentAgentName")
        .Member<&MergeInGuideInfo::mNewAgentName>("mNewAgentName")
        .Member<&MergeInGuideInfo::mRemapInChoreName>("mRemapInChoreName")
        .Member<&MergeInGuideInfo::mRemapInJointName>("mRemapInJointName");
}

MetaClassDescription* MergeInMoodInfo::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<MergeInMoodInfo>();
}

void MergeInMoodInfo::DescribeMeta(MetaClassBuilder<MergeInMoodInfo>& meta) {
    meta.DefaultObjectFunctions().Base<MergeInGuideInfo>().Member<&MergeInMoodInfo::mMoodNames>("mMoodNames");
}

// ======================= StyleGuide =======================

StyleGuide::StyleGuide() {
    CreateOverrides(true);
    PropertySet* set = GetOverrides();
    // Without an override set there is nowhere to put the acting keys, and the guide is left with
    // its member defaults.
    if (set == nullptr) {
        return;
    }
    auto key = [](ActingKey which) { return Symbol(ActingResourceOwner::GetKeyRow(which).mHash); };
    // Each acting key is created with its own type before any value is set, so keys that get no
    // value below still exist. A later read relies on this, since it keeps the set and only
    // overwrites the keys the file holds.
    for (int32_t index = 0; index < static_cast<int32_t>(ActingKey::Count); ++index) {
        const ActingResourceOwner::KeyRow& row =
            ActingResourceOwner::GetKeyRow(static_cast<ActingKey>(index));
        set->CreateKey(Symbol(row.mHash), row.mpType());
    }
    // The values are the acting settings' as they stand now.
    const PreferenceSwitches& settings = PreferenceSwitches::Get();
    set->SetKeyValue<int32_t>(key(ActingKey::Priority), settings.miStylePriority);
    set->SetKeyValue<float>(key(ActingKey::Key2), settings.mStyleFloat1);
    set->SetKeyValue<float>(key(ActingKey::Key3), settings.mStyleFloat2);
    set->SetKeyValue<float>(key(ActingKey::Key4), settings.mStyleFloat3);
    // The setting is a plain integer, while the key is written as the enum type, so the value is
    // wrapped first.
    EnumeTangentModes mode;
    mode.mVal = settings.miStyleInt2;
    set->SetKeyValue<EnumeTangentModes>(key(ActingKey::TangentMode), mode);
    set->SetKeyValue<TRange<float>>(key(ActingKey::Range5), settings.mStyleRange1);
    set->SetKeyValue<TRange<float>>(key(ActingKey::Range7), settings.mStyleRange2);
    // These three do not follow the settings: each starts as the range 1 to 1.
    for (ActingKey unit : {ActingKey::Range10, ActingKey::Range11, ActingKey::Range12}) {
        set->SetKeyValue<TRange<float>>(key(unit), TRange<float>{1.0f, 1.0f});
    }
}

StyleGuide::~StyleGuide() {
    DeleteAllClasses();
}

MetaClassDescription* StyleGuide::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<StyleGuide>();
}

void StyleGuide::DeleteAllClasses() {
    // Each deletion closes the gap, so index 0 is the next class until the list is empty. The
    // default id and the id generator are untouched; callers that refill the list must settle
    // both.
    while (mPaletteClassPtrs.GetSize() > 0) {
        StyleGuideDeleteClassAt(mPaletteClassPtrs, 0);
    }
}

ActingPaletteClass* StyleGuide::AddPaletteClass(bool makeDefault) {
    if (mPaletteClassPtrs.GetSize() == mPaletteClassPtrs.GetCapacity()) {
        const int32_t capacity = mPaletteClassPtrs.GetCapacity();
        // Doubles the capacity, growing by at least 4: 0 becomes 4, 4 becomes 8, 8 becomes 16. If
        // memory cannot be had, the list stays as it was and the caller gets null.
        if (!mPaletteClassPtrs.Reserve(capacity + (capacity > 4 ? capacity : 4))) {
            return nullptr;
        }
    }
    auto* paletteClass = new ActingPaletteClass();
    if (mPaletteClassPtrs.Push(Ptr<ActingPaletteClass>(paletteClass)) == nullptr) {
        delete paletteClass;
        return nullptr;
    }
    // The id is taken only after the push has worked, so a failed add uses up none.
    paletteClass->miUniqueID = GetNextUniqueID(true);
    paletteClass->SetParentProperties(GetOverridesHandle());
    // makeDefault counts only for the first class of a guide. With one class already present,
    // adding another with true leaves the default where it was.
    if (makeDefault && mPaletteClassPtrs.GetSize() == 1) {
        mDefPaletteClassID = paletteClass->miUniqueID;
    }
    return paletteClass;
}

ActingPaletteClass* StyleGuide::FindPaletteClassByName(const String& name) {
    // Names are searched across all classes before alternate names, so a proper name wins whatever
    // the order. If the first class has the alternate "sad" and the second is named "Sad", a
    // search for "SAD" returns the second.
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        if (paletteClass.Get() != nullptr && paletteClass->mName.IsEqualNoCase(name)) {
            return paletteClass.Get();
        }
    }
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        if (paletteClass.Get() == nullptr) {
            continue;
        }
        for (const String& alternate : paletteClass->mAlternateNames) {
            if (alternate.IsEqualNoCase(name)) {
                return paletteClass.Get();
            }
        }
    }
    return nullptr;
}

ActingPaletteClass* StyleGuide::FindPaletteClassByID(int32_t id) {
    // Returns the first match in list order, so if two classes share an id the later one is not
    // reachable this way.
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        if (paletteClass.Get() != nullptr && paletteClass->miUniqueID == id) {
            return paletteClass.Get();
        }
    }
    return nullptr;
}

bool StyleGuide::SetDefaultPaletteClass(int32_t id) {
    // An id that no class has is refused, and the previous default stays.
    if (FindPaletteClassByID(id) == nullptr) {
        return false;
    }
    mDefPaletteClassID = id;
    return true;
}

void StyleGuide::RemovePaletteClass(int32_t id) {
    // Walks from the back because each deletion shifts the later elements down; going forward
    // would skip one. There is no early exit, so all classes sharing the id go.
    for (int32_t index = mPaletteClassPtrs.GetSize() - 1; index >= 0; --index) {
        if (mPaletteClassPtrs[index].Get() != nullptr && mPaletteClassPtrs[index]->miUniqueID == id) {
            StyleGuideDeleteClassAt(mPaletteClassPtrs, index);
        }
    }
    if (id == mDefPaletteClassID) {
        // Must follow the deletions, so that the first class is one that survived. Removing id 4
        // from ids 4, 7, 9 when 4 is the default makes 7 the default; with no class left the
        // default is -1.
        mDefPaletteClassID = mPaletteClassPtrs.GetSize() > 0 && mPaletteClassPtrs[0].Get() != nullptr
                                 ? mPaletteClassPtrs[0]->miUniqueID
                                 : -1;
    }
}

ActingPaletteClass* StyleGuide::GetUserPaletteClass() {
    const String& name = ActingNames::GetUserPaletteClassName();
    // The search also accepts a class that has the user name only as an alternate. Otherwise a
    // class is made on demand without becoming the default, so asking for it does not change which
    // class the guide falls back to. Null means the class could not be added.
    if (ActingPaletteClass* found = FindPaletteClassByName(name)) {
        return found;
    }
    ActingPaletteClass* added = AddPaletteClass(false);
    if (added != nullptr) {
        added->mName = name;
    }
    return added;
}

void StyleGuide::ResetPaletteClassChoices() {
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        if (paletteClass.Get() != nullptr) {
            paletteClass->mPendingRandomGroupID = -1;
        }
    }
}

int32_t StyleGuide::RemoveAllPalettes() {
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        if (paletteClass.Get() != nullptr) {
            paletteClass->RemoveAllPalettes();
        }
    }
    // The result is 1 whatever happened, even for a guide without classes. The classes themselves
    // stay; only their palettes go.
    return 1;
}

String StyleGuide::WriteText() {
    String text;
    ActingPaletteClass* defaultClass = GetDefaultPaletteClass();
    // Without a resolvable default the text is empty, even when classes exist. Otherwise classes
    // "happy" and "sad" with "sad" as default give "happy sad Default: sad " with a trailing
    // space.
    if (defaultClass == nullptr) {
        return text;
    }
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        if (paletteClass.Get() != nullptr) {
            text += paletteClass->mName;
            text += " ";
        }
    }
    text += "Default: ";
    text += defaultClass->mName;
    text += " ";
    return text;
}

bool StyleGuide::RepairIds() {
    bool changed = false;
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        // Ids are repaired before the default is checked, because the default may be taken from
        // the first class and must then be a valid id. With ids 0 and 5, default 9 and a generator
        // that hands out 6, the first class becomes 6 and then the default becomes 6. The result
        // tells whether anything changed.
        if (paletteClass.Get() != nullptr && paletteClass->miUniqueID < 1) {
            paletteClass->miUniqueID = GetNextUniqueID(true);
            changed = true;
        }
    }
    if (mPaletteClassPtrs.GetSize() > 0 && mPaletteClassPtrs[0].Get() != nullptr &&
        FindPaletteClassByID(mDefPaletteClassID) == nullptr) {
        mDefPaletteClassID = mPaletteClassPtrs[0]->miUniqueID;
        changed = true;
    }
    return changed;
}

void StyleGuide::CopyFrom(StyleGuide& source, StyleGuide& target) {
    // Copying a guide onto itself would delete the classes before they could be read.
    if (&source == &target) {
        return;
    }
    // The overrides come first, so the classes added below are linked to the target's set after it
    // has been refilled.
    source.CopyOverridesTo(target, Handle<PropertySet>());
    target.DeleteAllClasses();
    const Handle<PropertySet> owner = target.GetOverridesHandle();
    for (const Ptr<ActingPaletteClass>& paletteClass : source.mPaletteClassPtrs) {
        if (paletteClass.Get() == nullptr) {
            continue;
        }
        if (ActingPaletteClass* copy = target.AddPaletteClass(false)) {
            ActingPaletteClass::CopyInto(*paletteClass, *copy, target, owner, nullptr);
            // Replaces the id AddPaletteClass drew with the source's, so ids that refer to classes
            // stay valid in the copy, the default id among them.
            copy->miUniqueID = paletteClass->miUniqueID;
        }
    }
    // Taken over after the loop, because each added class advanced the target's generator. With
    // the source's ids and the source's counter, the next new class gets the id it would get in
    // the source.
    target.miNextUniqueID = source.miNextUniqueID;
    target.mDefPaletteClassID = source.mDefPaletteClassID;
    target.mbGeneratesLookAts = source.mbGeneratesLookAts;
}

void StyleGuide::MergeIn(StyleGuide& target, MergeInGuideInfo& info) {
    // The handle is tested for being empty before it is resolved. A missing source, or a guide
    // merged into itself, leaves the target unchanged.
    StyleGuide* source = info.mhSrcGuide.IsEmpty() ? nullptr : info.mhSrcGuide.GetObject();
    if (source == nullptr || source == &target) {
        return;
    }
    // The type of info picks the kind of merge. A plain info brings in all classes and takes over
    // the overrides, the default and the look-at flag; a mood info brings in only the classes it
    // names and leaves those three parts of the target to the final repair alone.
    auto* moods = dynamic_cast<MergeInMoodInfo*>(&info);
    if (moods == nullptr) {
        source->CopyOverridesTo(target, Handle<PropertySet>());
        // Copying the overrides empties the target's set, which drops its children: the classes
        // the target already held are linked below it again.
        const Handle<PropertySet> guideSet = target.GetOverridesHandle();
        for (const Ptr<ActingPaletteClass>& present : target.mPaletteClassPtrs) {
            if (present.Get() != nullptr) {
                present->SetParentProperties(guideSet);
            }
        }
        target.mDefPaletteClassID = source->mDefPaletteClassID;
        target.mbGeneratesLookAts = source->mbGeneratesLookAts;
    }
    ActingPaletteClass* sourceDefault = source->GetDefaultPaletteClass();
    const Handle<PropertySet> owner = target.GetOverridesHandle();
    for (const Ptr<ActingPaletteClass>& paletteClass : source->mPaletteClassPtrs) {
        if (paletteClass.Get() == nullptr) {
            continue;
        }
        // An empty mood list matches no class, so such a merge adds nothing.
        if (moods != nullptr && moods->mMoodNames.find(paletteClass->mName) == moods->mMoodNames.end()) {
            continue;
        }
        // The source's default can become the target's here only when the target had no classes,
        // since AddPaletteClass honours the request for the first one alone. Unlike CopyFrom, the
        // merge does not write the source's ids back, which could clash with classes the target
        // already holds.
        if (ActingPaletteClass* copy = target.AddPaletteClass(paletteClass.Get() == sourceDefault)) {
            // The info goes along so that the copy can apply its renaming options; CopyFrom passes
            // null at this place.
            ActingPaletteClass::CopyInto(*paletteClass, *copy, target, owner, &info);
        }
    }
    // The copies took new ids after the default was chosen; repair now what the next read would.
    target.RepairIds();
}

void StyleGuide::FillDefaultAutoActingSettings(PropertySet& out) {
    for (const AutoActingRow& row : kAutoActingRows) {
        const Symbol key = row.mpName != nullptr ? Symbol(row.mpName) : Symbol(row.mKey);
        switch (row.mKind) {
        case AutoActingKind::eInt:
            // The cast loses nothing, as the int rows hold whole numbers: 30.0 is stored as 30.
            out.SetKeyValue<int32_t>(key, static_cast<int32_t>(row.mValue));
            break;
        case AutoActingKind::eFloat:
            out.SetKeyValue<float>(key, row.mValue);
            break;
        case AutoActingKind::eRange:
            out.SetKeyValue<TRange<float>>(key, TRange<float>{row.mValue, row.mValue});
            break;
        case AutoActingKind::eBool:
            out.SetKeyValue<bool>(key, row.mValue != 0.0f);
            break;
        case AutoActingKind::eString:
            out.SetKeyValue<String>(key, String());
            break;
        }
    }
}

bool StyleGuide::WriteDefaultAutoActingSettings(const Ptr<ResourceConcreteLocation>& location) {
    // The set exists only for the duration of the save; the caller gets the result of the save and
    // nothing else.
    PropertySet defaults;
    FillDefaultAutoActingSettings(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String("project_auto_acting.prop"), defaults);
}

// The stored form is the reflected members, then an int32 count, then one record per class. The
// members must come first: they carry the flag that says whether count and records follow, and the
// generator's counter. An early return during a read can leave the guide with no classes or only
// some of them.
int32_t StyleGuide::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription* member,
                                  void* userData) {
    auto* guide = static_cast<StyleGuide*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (guide == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const bool reading = stream->GetMode() == MetaStream::eMetaStream_Read;
    if (reading) {
        // The classes are the file's. The override set is kept: the keys read land on the
        // acting keys the guide was made with, so a file lacking some of them reads with the
        // settings' values for those.
        guide->DeleteAllClasses();
        guide->mPaletteClasses.ClearElements();
    } else {
        guide->mFlags.mFlags |= kFlag_ClassRecords;
        // The counter is written wrapped, as a read leaves it: the reader sets the generator
        // back to the id it took before making the classes, which for an exhausted counter
        // (0x7FFFFFFF, after the repairs handed out the last id) is 1.
        guide->GetNextUniqueID(false);
    }
    const int32_t members =
        Meta::DefaultSerialize(guide, GetMetaClassDescription<StyleGuide>(), member, userData);
    if (members != MetaOpResult_Succeed) {
        return members;
    }

    bool converted = false;
    if (reading && (guide->mFlags.mFlags & kFlag_ClassRecords) == 0) {
        // The older form: the classes by value become owned classes keeping their ids.
        const Handle<PropertySet> owner = guide->GetOverridesHandle();
        for (ActingPaletteClass& byValue : guide->mPaletteClasses) {
            ActingPaletteClass* added = guide->AddPaletteClass(false);
            if (added == nullptr) {
                return MetaOpResult_Failed;
            }
            ActingPaletteClass::CopyInto(byValue, *added, *guide, owner, nullptr);
            // The id drawn by AddPaletteClass gives way to the stored one, so a default id or
            // index from the same file still points at the same class.
            added->miUniqueID = byValue.miUniqueID;
        }
        guide->mPaletteClasses.ClearElements();
        converted = true;
    }
    guide->mFlags.mFlags |= kFlag_ClassRecords;

    // A converted guide had its classes among the members, so no count or records follow in the
    // stream and reading on would run into other data.
    if (!converted) {
        DCArray<Ptr<ActingPaletteClass>>& classes = guide->mPaletteClassPtrs;
        MetaClassDescription* type = GetMetaClassDescription<ActingPaletteClass>();
        int32_t count = classes.GetSize();
        // On a write this stores the list size, on a read it replaces it. A transfer of other than
        // 4 bytes ends the operation.
        if (stream->SerializeInt32(&count) != 4) {
            return MetaOpResult_Error;
        }
        if (reading) {
            // Checked before Reserve, so a damaged count fails here instead of asking for a huge
            // block. At 8 bytes a record, a count of 1000 with 80 bytes left is turned down.
            if (!stream->CountFits(count, kMinStyleClassRecordBytes)) {
                return MetaOpResult_Error;
            }
            // AddPaletteClass draws an id for each class that the record then overwrites.
            // Remembering the generator's position keeps those draws from counting: if it hands
            // out 8 here, it is set back to 8 after the loop, however many classes were made.
            // Without this, each load would push the ids higher.
            const int32_t taken = guide->GetNextUniqueID(true);
            if (count > 0 && !classes.Reserve(classes.GetCapacity() + count)) {
                return MetaOpResult_Failed;
            }
            for (int32_t index = 0; index < count; ++index) {
                ActingPaletteClass* added = guide->AddPaletteClass(false);
                const int32_t result = added != nullptr ? Meta::SerializeThroughClass(added, type, *stream)
                                                        : MetaOpResult_Failed;
                if (result != MetaOpResult_Succeed) {
                    // The generator is set back on failure too. The classes read so far stay in
                    // the list and are owned by the guide.
                    guide->miNextUniqueID = taken;
                    return result;
                }
            }
            guide->miNextUniqueID = taken;
        } else {
            for (const Ptr<ActingPaletteClass>& paletteClass : classes) {
                const int32_t result = Meta::SerializeThroughClass(paletteClass.Get(), type, *stream);
                if (result != MetaOpResult_Succeed) {
                    return result;
                }
            }
        }
    }

    bool modified = false;
    for (const Ptr<ActingPaletteClass>& paletteClass : guide->mPaletteClassPtrs) {
        // Comes after the generator was set back, so a class stored without a valid id gets the
        // next one the file's counter allows, not one beyond the draws made while loading.
        if (paletteClass.Get() != nullptr && paletteClass->miUniqueID < 1) {
            paletteClass->miUniqueID = guide->GetNextUniqueID(true);
            modified = true;
        }
    }
    // Some files name the default by list position, with -1 for none. With class ids 4, 7, 9,
    // index 2 makes 9 the default and an index of 5 falls back to 4. This follows the id repair
    // because it copies an id. The index is then reset to -1, so it is not applied a second time
    // over a default chosen later.
    if (guide->mDefPaletteClassIndex != -1) {
        const int32_t index = guide->mDefPaletteClassIndex;
        DCArray<Ptr<ActingPaletteClass>>& classes = guide->mPaletteClassPtrs;
        if (index >= 0 && index < classes.GetSize() && classes[index].Get() != nullptr) {
            guide->mDefPaletteClassID = classes[index]->miUniqueID;
        } else if (classes.GetSize() > 0 && classes[0].Get() != nullptr) {
            guide->mDefPaletteClassID = classes[0]->miUniqueID;
        }
        guide->mDefPaletteClassIndex = -1;
        converted = true;
    }
    // Last resort when the default id matches no class: the first class takes over. An empty guide
    // keeps its id as it is.
    if (guide->mPaletteClassPtrs.GetSize() > 0 && guide->mPaletteClassPtrs[0].Get() != nullptr &&
        guide->GetDefaultPaletteClass() == nullptr) {
        guide->mDefPaletteClassID = guide->mPaletteClassPtrs[0]->miUniqueID;
        modified = true;
    }
    if (modified || converted) {
        // Tells the stream's user that the guide in memory no longer matches the form it was
        // stored in, because ids, the default or the class layout were changed here.
        stream->AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
    }
    return MetaOpResult_Succeed;
}

int32_t StyleGuide::MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    auto* guide = static_cast<StyleGuide*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (guide == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // The owner part is finished before the override handle is taken, so the classes are linked to
    // the set as it stands after that pass. Only this result is returned.
    const int32_t result = ActingOverridablePropOwner::MetaSerializeSecondPass(
        static_cast<ActingOverridablePropOwner*>(guide),
        GetMetaClassDescription<ActingOverridablePropOwner>(), nullptr, userData);
    const Handle<PropertySet> parent = guide->GetOverridesHandle();
    MetaClassDescription* type = GetMetaClassDescription<ActingPaletteClass>();
    for (const Ptr<ActingPaletteClass>& paletteClass : guide->mPaletteClassPtrs) {
        if (paletteClass.Get() != nullptr) {
            ActingPaletteClass::MetaSerializeSecondPass(paletteClass.Get(), type, nullptr, userData);
            // Linked after the class's own second pass, so the link to the guide holds whatever
            // that pass did to the class's properties. The results of the class passes are not
            // looked at.
            paletteClass->SetParentProperties(parent);
        }
    }
    return result;
}

int32_t StyleGuide::MetaLoadAndLockResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void*) {
    auto* guide = static_cast<StyleGuide*>(object);
    if (guide == nullptr) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* type = GetMetaClassDescription<ActingPaletteClass>();
    MetaOperation load = Meta::GetOperation(type, MetaOperation_LoadAndLockResources);
    bool all = true;
    for (const Ptr<ActingPaletteClass>& paletteClass : guide->mPaletteClassPtrs) {
        // If the class type has no such operation, all classes are skipped and the call succeeds.
        if (paletteClass.Get() == nullptr || load == nullptr) {
            continue;
        }
        // A failure is remembered but does not stop the loop, so the remaining classes still get
        // their resources loaded.
        if (load(paletteClass.Get(), type, nullptr, nullptr) != MetaOpResult_Succeed) {
            // "\"%s\": Failed to load all dependent resources.\n" would be printed with the
            // class's name here; debug printing is empty in this build.
            all = false;
        }
    }
    return all ? MetaOpResult_Succeed : MetaOpResult_Error;
}

void StyleGuide::DescribeMeta(MetaClassBuilder<StyleGuide>& meta) {
    // mPaletteClassPtrs is marked as not serialized because MetaSerialize writes those classes
    // itself, after the members. mPaletteClasses and mDefPaletteClassIndex stay described so that
    // the older form can be read; MetaSerialize moves their content into the owned list and the
    // default id, then empties or resets them.
    meta.Extension("style")
        .DefaultObjectFunctions()
        .Base<UID::Generator>()
        .Base<ActingOverridablePropOwner>()
        .Member<&StyleGuide::mDefPaletteClassID>("mDefPaletteClassID")
        .Member<&StyleGuide::mbGeneratesLookAts>("mbGeneratesLookAts")
        .Member<&StyleGuide::mPaletteClassPtrs>("mPaletteClassPtrs", MetaMemberFlag_NotSerialized)
        .Member<&StyleGuide::mFlags>("mFlags")
        .Member<&StyleGuide::mPaletteClasses>("mPaletteClasses", MetaMemberFlag_DialogMember)
        .Member<&StyleGuide::mDefPaletteClassIndex>("mDefPaletteClassIndex", MetaMemberFlag_DialogMember)
        .Operation<MetaOperation_Serialize, &StyleGuide::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &StyleGuide::MetaSerializeSecondPass>()
        .Operation<MetaOperation_LoadAndLockResources, &StyleGuide::MetaLoadAndLockResources>();
}
