/*
 * Fills in the reflection descriptions of the small value records: each function chains flags, the
 * standard object functions and the members onto a builder. ToolProps also installs operations of
 * its own, so its streaming goes through a function that works on the MetaStream directly.
 * RegisterValueTypeDescriptions builds descriptions early by calling their getters.
 */
#include "Meta/Types/ValueTypeDescriptions.h"

#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

void MetaClassFiller<TRange<float>>::Fill(MetaClassBuilder<TRange<float>>& meta) {
    // The order of the Member calls is the order in the stream, so swapping min and max would
    // exchange the two bounds in data already written.
    meta.Flags(MetaFlag_NoBlock | MetaFlag_SimpleValue)
        .DefaultObjectFunctions()
        .Member<&TRange<float>::min>("min")
        .Member<&TRange<float>::max>("max");
}

void MetaClassFiller<TRange<unsigned int>>::Fill(MetaClassBuilder<TRange<unsigned int>>& meta) {
    meta.Flags(MetaFlag_NoBlock | MetaFlag_SimpleValue)
        .DefaultObjectFunctions()
        .Member<&TRange<unsigned int>::min>("min")
        .Member<&TRange<unsigned int>::max>("max");
}

void DlgObjID::DescribeMeta(MetaClassBuilder<DlgObjID>& meta) {
    meta.DefaultObjectFunctions().Member<&DlgObjID::mID>("mID");
}

void Localization::Language::DescribeMeta(MetaClassBuilder<Language>& meta) {
    // Declaration order of the bit names; the list runs from the last to the first.
    static constexpr MetaFlagValue kFlagNames[] = {
        {"Installed", eInstalled},
        {"NOT USED", eNotUsed},
        {"Right To Left", eRightToLeft},
        {"Bidirectional", eBidirectional},
    };
    meta.DefaultObjectFunctions()
        .Member<&Language::mName>("mName")
        .Member<&Language::mDisplayText>("mDisplayText")
        .Member<&Language::mPlatformToSyncFSLocation>("mPlatformToSyncFSLocation")
        .Member<&Language::mPlatformToSubgroupToAudioSyncFSLocation>(
            "mPlatformToSubgroupToAudioSyncFSLocation")
        .Member<&Language::mSubgroupToResourceSetName>("mSubgroupToResourceSetName")
        .Member<&Language::mAudioResourceSetName>("mAudioResourceSetName")
        .Member<&Language::mIndex>("mIndex")
        .Member<&Language::mVersionNumber>("mVersionNumber")
        .Member<&Language::mAudioVersionNumber>("mAudioVersionNumber");
    // mFlags is added after the chain because it needs a table of bit names, and this call has to
    // stay last to keep it at the end of the layout. A value of 5, for example, is Installed (4)
    // plus Right To Left (1).
    FlagsMember<&Language::mFlags>(meta, "mFlags", kFlagNames, MetaMemberFlag_FlagValues);
}

void LocationInfo::DescribeMeta(MetaClassBuilder<LocationInfo>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&LocationInfo::mAttachmentAgent>("mAttachmentAgent", MetaMemberFlag_AttachAgent)
        .Member<&LocationInfo::mAttachmentNode>("mAttachmentNode")
        .Member<&LocationInfo::mInitialLocalTransform>("mInitialLocalTransform");
}

void ToolProps::DescribeMeta(MetaClassBuilder<ToolProps>& meta) {
    // Streaming goes to ToolPropsSerialize, so the single listed member does not give the whole
    // stream layout: a PropertySet may follow the bool.
    meta.Flags(MetaFlag_Marker400000 | MetaFlag_NoBlock)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &ValueTypeDescriptions::ToolPropsSerialize>()
        .Operation<ValueTypeDescriptions::kToolPropsNoOpId, &ValueTypeDescriptions::ToolPropsNothing>()
        .Member<&ToolProps::mbHasProps>("mbHasProps");
}

namespace ValueTypeDescriptions {

// Both pointers are cast unchecked: object must be a ToolProps and userData a MetaStream. A mode
// that is neither closed nor write is handled as reading.
int32_t ToolPropsSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ToolProps& props = *static_cast<ToolProps*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const int32_t mode = stream.GetMode();
    if (mode == MetaStream::eMetaStream_Closed) {
        return MetaOpResult_Error;
    }
    if (mode == MetaStream::eMetaStream_Write) {
        // The object itself is changed too, so a record read with true holds false once written.
        // No set is written after the bool, and a true here would make a reader take the following
        // bytes for one.
        props.mbHasProps = false;
        stream.SerializeBool(&props.mbHasProps);
        return MetaOpResult_Succeed;
    }
    if (stream.SerializeBool(&props.mbHasProps) == 0) {
        return MetaOpResult_Error;
    }
    if (!props.mbHasProps) {
        return MetaOpResult_Succeed;
    }
    // Editor properties are read only to get past them.
    PropertySet discarded;
    // The set must be consumed although its content is unwanted: otherwise the stream would stand
    // at its first byte and the next record would be read from there.
    return Meta::PerformOperation(&discarded, GetMetaClassDescription<PropertySet>(), nullptr,
                                  MetaOperation_Serialize, &stream);
}

int32_t ToolPropsNothing(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

} // namespace ValueTypeDescriptions

void RegisterValueTypeDescriptions() {
    GetMetaClassDescription<TRange<float>>();
    GetMetaClassDescription<DlgObjID>();
    GetMetaClassDescription<Localization::Language>();
    GetMetaClassDescription<LocationInfo>();
    GetMetaClassDescription<ToolProps>();
}
