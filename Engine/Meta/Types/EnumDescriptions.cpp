/*
 * Describes the four value classes that keep their value in a member of their own, reads a
 * LightType from text, and instantiates and registers the descriptions of the whole enumeration
 * family. A text conversion enters at LightTypeFromString, which leaves the search to
 * FindLightTypeText and stores the index it finds. The plain wrappers need no code here beyond
 * their getter calls and instantiations.
 */
#include "Meta/Types/EnumDescriptions.h"

#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cstring>
#include <iterator>

namespace {

// Id 4 of the value classes: nothing to do, success.
constexpr int32_t kEnumMetaOperationNoOp = 4;

// Works on ASCII alone and ignores the locale; bytes outside A to Z, including those of multi-byte
// characters, pass unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Same length, and the same bytes once ASCII letters are lowered.
bool EqualIgnoringCase(const char* text, uint64_t textLength, const char* name) {
    const uint64_t length = std::strlen(name);
    // Equal lengths keep the loop inside both buffers, so text needs no terminator. An empty text
    // matches no light name.
    if (textLength != length) {
        return false;
    }
    for (uint64_t i = 0; i < length; ++i) {
        if (LowerAscii(text[i]) != LowerAscii(name[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace EnumDescriptions {

// The casts are unchecked: object must be a LightType and userData a String. "POINT CASTING
// SHADOWS" stores 4, whereas "Point shadows", the value name of that same kind, is an error
// because only kTexts is searched.
int32_t LightTypeFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const String& text = *static_cast<const String*>(userData);
    const int32_t value = FindLightTypeText(text.c_str(), text.length());
    if (value < 0) {
        return MetaOpResult_Error;
    }
    static_cast<LightType*>(object)->mLightType = value;
    return MetaOpResult_Succeed;
}

int32_t FindLightTypeText(const char* text, uint64_t length) {
    // The index serves as the enumerator value, which holds because LIGHT_TYPE_ROWS lists 0 to 10
    // in order without gaps. A row placed out of order would make texts convert to the wrong kind.
    for (std::size_t i = 0; i < std::size(LightType::kTexts); ++i) {
        if (EqualIgnoringCase(text, length, LightType::kTexts[i])) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

} // namespace EnumDescriptions

void LightType::DescribeMeta(MetaClassBuilder<LightType>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_FromString, &EnumDescriptions::LightTypeFromString>();
    EnumMember<&LightType::mLightType>(meta, "mLightType", kValueNames);
}

void AutoActStatus::DescribeMeta(MetaClassBuilder<AutoActStatus>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ConvertFrom, &MetaEnum::ConvertFrom>()
        .MemberAs<int32_t, &AutoActStatus::m_Status>("m_Status", MetaMemberFlag_EnumValues);
}

// The enumeration flag goes on the class here, whereas AutoActStatus puts its flag on the member.
void CameraFacingTypes::DescribeMeta(MetaClassBuilder<CameraFacingTypes>& meta) {
    meta.Flags(MetaFlag_Enumeration)
        .DefaultObjectFunctions()
        .Operation<kEnumMetaOperationNoOp, &Meta::SucceedWithoutEffect>()
        .MemberAs<int32_t, &CameraFacingTypes::mCameraFacingType>("mCameraFacingType");
}

void ZTestFunction::DescribeMeta(MetaClassBuilder<ZTestFunction>& meta) {
    meta.Flags(MetaFlag_Enumeration)
        .DefaultObjectFunctions()
        .Operation<kEnumMetaOperationNoOp, &Meta::SucceedWithoutEffect>()
        .MemberAs<int32_t, &ZTestFunction::mZTestType>("mZTestType");
}

// This list and ENGINE_ENUM_DESCRIPTION_TYPES name the same types and are kept by hand, so a new
// type goes into both.
void RegisterEnumTypes() {
    GetMetaClassDescription<EnumLightCellBlendMode>();
    GetMetaClassDescription<NavCamEnumMode>();
    GetMetaClassDescription<EnumParticlePropDriver>();
    GetMetaClassDescription<EnumPlatformType>();
    GetMetaClassDescription<DialogItemEnumPlaybackMode>();
    GetMetaClassDescription<EnumK4DetailShadingType>();
    GetMetaClassDescription<EnumK4LightEnvGroup>();
    GetMetaClassDescription<EnumK4NPRSpecularType>();
    GetMetaClassDescription<EnlightenEnumeAgentUsage>();
    GetMetaClassDescription<EnlightenEnumeDisplayQuality>();
    GetMetaClassDescription<EnlightenEnumeDistributedBuildSystem>();
    GetMetaClassDescription<EnlightenEnumeInstanceType>();
    GetMetaClassDescription<EnlightenEnumeProbeResolution>();
    GetMetaClassDescription<EnlightenEnumeQuality>();
    GetMetaClassDescription<EnlightenEnumeQualityWithDefault>();
    GetMetaClassDescription<EnlightenEnumeRadiositySampleRate>();
    GetMetaClassDescription<EnlightenEnumeSceneOptimisationMode>();
    GetMetaClassDescription<EnlightenEnumeSimplifyMode>();
    GetMetaClassDescription<EnlightenEnumeUpdateMethod>();
    GetMetaClassDescription<LightType>();
    GetMetaClassDescription<AutoActStatus>();
    GetMetaClassDescription<CameraFacingTypes>();
    GetMetaClassDescription<ZTestFunction>();
}

// The instantiations the header declares.
#define ENGINE_DESCRIPTION_DEFINE(T) template MetaClassDescription* GetMetaClassDescription<T>();
// The header's extern declarations stop other files from instantiating these getters implicitly,
// so without the definitions made here their calls would not link.
ENGINE_ENUM_DESCRIPTION_TYPES(ENGINE_DESCRIPTION_DEFINE)
#undef ENGINE_DESCRIPTION_DEFINE
