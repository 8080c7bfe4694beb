/*
 * Gives each plain record its reflected member list, which the meta system then uses to handle the
 * record without code written per type. A getter, GetMetaClassDescription, hands a builder to the
 * type's DescribeMeta, or to a MetaClassFiller for DateStamp, which adds the default object
 * functions and then the members in chain order. That order is the stored layout, so reordering,
 * inserting or dropping a Member call changes the serialized form even when the struct itself is
 * untouched.
 */
#include "Meta/Types/PlainDataDescriptions.h"

void K4MaterialTexture::DescribeMeta(MetaClassBuilder<K4MaterialTexture>& meta) {
    // mLayout and mPropertyType are bare int32 fields, so the enumeration flag is set on the
    // member here; mSimplificationMode below has a wrapper type instead and takes no flag.
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialTexture::mName>("mName")
        .Member<&K4MaterialTexture::mTextureName>("mTextureName")
        .Member<&K4MaterialTexture::mTextureNameWithoutExtension>("mTextureNameWithoutExtension")
        .Member<&K4MaterialTexture::mLayout>("mLayout", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialTexture::mPropertyType>("mPropertyType", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialTexture::mTextureTypes>("mTextureTypes")
        .Member<&K4MaterialTexture::mFirstParamIndex>("mFirstParamIndex")
        .Member<&K4MaterialTexture::mParamCount>("mParamCount")
        .Member<&K4MaterialTexture::mTextureIndex>("mTextureIndex")
        .Member<&K4MaterialTexture::mNestedMaterialIndex>("mNestedMaterialIndex");
}

void EnlightenAutoUVSettings::DescribeMeta(MetaClassBuilder<EnlightenAutoUVSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenAutoUVSettings::mSimplificationMode>("mSimplificationMode")
        .Member<&EnlightenAutoUVSettings::mMaxDistance>("mMaxDistance")
        .Member<&EnlightenAutoUVSettings::mMaxInitialNormalDeviation>("mMaxInitialNormalDeviation")
        .Member<&EnlightenAutoUVSettings::mMaxGeneralNormalDeviation>("mMaxGeneralNormalDeviation")
        .Member<&EnlightenAutoUVSettings::mExpansionFactor>("mExpansionFactor")
        .Member<&EnlightenAutoUVSettings::mSignificantAreaRatio>("mSignificantAreaRatio");
}

void K4SamplerStateBlock::DescribeMeta(MetaClassBuilder<K4SamplerStateBlock>& meta) {
    // The packed word is described whole, by default 0x1 + 0x10 + 0x100 = 0x111. Reflection does
    // not see the bit fields, so moving one changes the meaning of stored values with no change
    // here.
    meta.DefaultObjectFunctions().Member<&K4SamplerStateBlock::mData>("mData");
}

// Virtual, so a call through a base reference yields the dynamic class. A derived class must
// override it: GetMetaObjectPointer returns the most derived address, and the description has to
// match that object.
MetaClassDescription* PreloadResourceSeenTimes::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<PreloadResourceSeenTimes>();
}

void PreloadResourceSeenTimes::DescribeMeta(MetaClassBuilder<PreloadResourceSeenTimes>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&PreloadResourceSeenTimes::mfEarliest>("mfEarliest")
        .Member<&PreloadResourceSeenTimes::mfLatest>("mfLatest")
        .Member<&PreloadResourceSeenTimes::mAdditionalScenes>("mAdditionalScenes");
}

void PreloadStartNodeOffset::DescribeMeta(MetaClassBuilder<PreloadStartNodeOffset>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&PreloadStartNodeOffset::mStartNodeChain>("mStartNodeChain")
        .Member<&PreloadStartNodeOffset::fStartTimeSeconds>("fStartTimeSeconds")
        .Member<&PreloadStartNodeOffset::mfMinDurationToPreload>("mfMinDurationToPreload");
}

void PreloadDlgObjIdAndStartNodeOffset::DescribeMeta(
    MetaClassBuilder<PreloadDlgObjIdAndStartNodeOffset>& meta) {
    // mOffset is a nested record, so a change to PreloadStartNodeOffset's members changes this
    // layout too.
    meta.DefaultObjectFunctions()
        .Member<&PreloadDlgObjIdAndStartNodeOffset::mID>("mID")
        .Member<&PreloadDlgObjIdAndStartNodeOffset::mOffset>("mOffset");
}

void MetaClassFiller<DateStamp>::Fill(MetaClassBuilder<DateStamp>& meta) {
    // mYear is one byte, so a full year does not fit: 2024 would be stored as 232 (2024 - 7 *
    // 256). mYday needs its 16 bits because days of the year pass 255.
    meta.DefaultObjectFunctions()
        .Member<&DateStamp::mSec>("mSec")
        .Member<&DateStamp::mMin>("mMin")
        .Member<&DateStamp::mHour>("mHour")
        .Member<&DateStamp::mMday>("mMday")
        .Member<&DateStamp::mMon>("mMon")
        .Member<&DateStamp::mYear>("mYear")
        .Member<&DateStamp::mWday>("mWday")
        .Member<&DateStamp::mYday>("mYday")
        .Member<&DateStamp::mIsdst>("mIsdst");
}

// The returned pointers are dropped; the calls are made for the building they cause.
void RegisterPlainDataDescriptions() {
    // Material and lighting data.
    GetMetaClassDescription<EnlightenAutoUVSettings>();
    GetMetaClassDescription<K4MaterialTexture>();
    GetMetaClassDescription<K4SamplerStateBlock>();
    // Preload records and value types.
    GetMetaClassDescription<PreloadResourceSeenTimes>();
    GetMetaClassDescription<PreloadDlgObjIdAndStartNodeOffset>();
    GetMetaClassDescription<DateStamp>();
    GetMetaClassDescription<Polar>();
}
