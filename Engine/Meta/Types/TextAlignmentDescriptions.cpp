/*
 * Describes the text alignment value and converts text to it. The description installs
 * AlignmentFromString as the from-string operation, and both it and the enum member use
 * kValueNames, so one table decides which names are known.
 */
#include "Meta/Types/TextAlignmentDescriptions.h"

#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cstring>

namespace {

// Id 4: nothing to do, success.
constexpr int32_t kAlignmentMetaOperationNoOp = 4;

} // namespace

namespace TextAlignmentDescriptions {

// Expects userData to point to a String and object to a TextAlignmentType. The first row whose
// name matches exactly, case included, supplies the value.
int32_t AlignmentFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const String& text = *static_cast<const String*>(userData);
    for (const MetaEnumValue& row : TextAlignmentType::kValueNames) {
        // Comparing lengths first rejects a text that is only the beginning of a name and keeps
        // memcmp within both buffers.
        const uint64_t length = std::strlen(row.mpName);
        if (text.length() == length && std::memcmp(text.data(), row.mpName, length) == 0) {
            static_cast<TextAlignmentType*>(object)->mAlignmentType = row.mValue;
            return MetaOpResult_Succeed;
        }
    }
    // An unknown name, or an empty text that matches no row, leaves the object's old alignment in
    // place.
    return MetaOpResult_Error;
}

} // namespace TextAlignmentDescriptions

void TextAlignmentType::DescribeMeta(MetaClassBuilder<TextAlignmentType>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<kAlignmentMetaOperationNoOp, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_FromString, &TextAlignmentDescriptions::AlignmentFromString>();
    EnumMember<&TextAlignmentType::mAlignmentType>(meta, "mAlignmentType", kValueNames);
}

void RegisterTextAlignmentTypes() {
    GetMetaClassDescription<EnumHTextAlignmentType>();
    GetMetaClassDescription<EnumVTextAlignmentType>();
    GetMetaClassDescription<EnumTextOrientationType>();
    GetMetaClassDescription<TextAlignmentType>();
}
