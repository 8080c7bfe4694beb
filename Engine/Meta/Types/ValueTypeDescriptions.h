// Small value records that resources and dialog records are built from, with their
// descriptions: a float and an unsigned range, a dialog object id, a language entry, an attachment location
// and the tool-properties marker of resources. (The math types, bit sets, EnumBase, UID::Owner and
// NoteCategory are described where they are defined.)
//
// Member lists are serialized layouts, in description order:
//   TRange<float>           flags 0x6; min, max (float).
//   TRange<unsigned int>    flags 0x6; min, max (uint32), both bounds inclusive.
//   DlgObjID                mID (Symbol); the null id is 0x988D0903F713877B (not 0).
//   Localization::Language  mName, mDisplayText (String), three maps of texts,
//                           mAudioResourceSetName (String), mIndex, mVersionNumber,
//                           mAudioVersionNumber (uint32), mFlags (Flags with named bits) —
//                           the audio set's name comes after the maps.
//   LocationInfo            mAttachmentAgent (String, member flag 0x1000), mAttachmentNode
//                           (Symbol), mInitialLocalTransform (Transform, identity by default).
//   ToolProps               flags 0x400002; mbHasProps (bool); a serializer of its own (below).
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"
#include "Core/Math/Transform.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>
#include <functional>

// A closed range of values.
template <typename T>
struct TRange {
    T min{};
    T max{};

    friend bool operator==(const TRange&, const TRange&) = default;
};
ENGINE_TEMPLATE_TYPE_NAME(TRange);

template <>
struct MetaClassFiller<TRange<float>> {
    static void Fill(MetaClassBuilder<TRange<float>>& meta);
};
template <>
struct MetaClassFiller<TRange<unsigned int>> {
    static void Fill(MetaClassBuilder<TRange<unsigned int>>& meta);
};

// The id of a dialog-tree object. A default id is the null id, a fixed non-zero value;
// Generate always answers the Symbol of the empty text (0), the same value every time.
struct DlgObjID {
    static constexpr uint64_t kNullValue = 0x988D0903F713877BULL;

    DlgObjID() = default;
    explicit DlgObjID(const Symbol& id) : mID(id) {}
    explicit DlgObjID(uint64_t id) : mID(id) {}

    static DlgObjID Generate() { return DlgObjID(Symbol(uint64_t{0})); }
    static const DlgObjID& Null() {
        static const DlgObjID kNull;
        return kNull;
    }
    bool IsNull() const { return mID.GetCRC() == kNullValue; }
    uint64_t GetValue() const { return mID.GetCRC(); }

    friend bool operator==(const DlgObjID&, const DlgObjID&) = default;
    static void DescribeMeta(MetaClassBuilder<DlgObjID>& meta);

    Symbol mID{kNullValue};
};
ENGINE_TYPE_NAME(DlgObjID);

namespace Localization {

// One language a game is localised into: its names, where its synchronised files live per
// platform and subgroup, its resource sets and its version numbers.
//
// mRefCount counts the Ptr<Language> values that point at the record (the registry's index
// map); it is not reflected or serialized, a copy starts at zero and assignment keeps the
// target's count. Reaching zero frees nothing: the record lives in the registry's name map.
struct Language {
    // Bits of mFlags.
    enum : uint32_t {
        eRightToLeft = 0x1,
        eNotUsed = 0x2,
        eInstalled = 0x4,
        eBidirectional = 0x8,
    };

    AtomicRefCount mRefCount;
    String mName;
    String mDisplayText;
    Map<String, String, std::less<String>> mPlatformToSyncFSLocation;
    Map<String, Map<String, String, std::less<String>>, std::less<String>>
        mPlatformToSubgroupToAudioSyncFSLocation;
    Map<String, String, std::less<String>> mSubgroupToResourceSetName;
    String mAudioResourceSetName;
    uint32_t mIndex = 0;
    uint32_t mVersionNumber = 0;
    uint32_t mAudioVersionNumber = 0;
    Flags mFlags;

    static void DescribeMeta(MetaClassBuilder<Language>& meta);
};

} // namespace Localization
ENGINE_TYPE_NAME(Localization::Language);

template <>
struct PtrTraits<Localization::Language>
    : PtrHookCounted<Localization::Language, &Localization::Language::mRefCount> {};

// Where an object is attached: an agent by name, a node of it, and the placement relative to
// that node. Resolving the anchor in a scene and blending two locations need the scenes, above
// this layer: LocationAttachment and LocationInfoBlend do them.
struct LocationInfo {
    String mAttachmentAgent;
    Symbol mAttachmentNode;
    Transform mInitialLocalTransform;

    void SetInitialLocalTransform(const Transform& transform) { mInitialLocalTransform = transform; }
    // The translation only; the rotation stays.
    void SetInitialPosition(const Vector3& position) { mInitialLocalTransform.mTrans = position; }
    // The rotation only; the translation stays.
    void SetInitialRotation(const Quaternion& rotation) { mInitialLocalTransform.mRot = rotation; }

    static void DescribeMeta(MetaClassBuilder<LocationInfo>& meta);
};
ENGINE_TYPE_NAME(LocationInfo);

// The marker of editor properties in resources. The engine keeps no editor properties: writing
// always writes false, and a set read after a true is read and dropped.
struct ToolProps {
    bool mbHasProps = false;

    static void DescribeMeta(MetaClassBuilder<ToolProps>& meta);
};
ENGINE_TYPE_NAME(ToolProps);

namespace ValueTypeDescriptions {

// MetaOperation_Serialize of ToolProps (MetaStream in userData). Writing sets mbHasProps to
// false and writes it. Reading reads the bool; when it is true one PropertySet follows, read
// through PropertySet's serializer into a temporary and dropped, and that read's result is the
// answer (mbHasProps keeps what was read). A closed stream gives MetaOpResult_Error.
int32_t ToolPropsSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData);

// Operation 59 of ToolProps: nothing to do; MetaOpResult_Succeed.
int32_t ToolPropsNothing(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData);

// The id under which ToolProps installs ToolPropsNothing.
inline constexpr int32_t kToolPropsNoOpId = 59;

} // namespace ValueTypeDescriptions

// Builds the descriptions of this family (start-up registration; the getters build them on
// first use anyway).
void RegisterValueTypeDescriptions();
