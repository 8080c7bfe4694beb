// The description of Flags and its conversion.
#include "Meta/Reflection/MetaFlags.h"

#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cstring>

namespace {

// Installed by Flags and never performed by the engine; it only has to succeed.
constexpr int32_t kMetaOperationFlagsNoOp = 4;

} // namespace

namespace MetaFlags {

int32_t ConvertFrom(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const MetaConvertFromInfo& info = *static_cast<const MetaConvertFromInfo*>(userData);
    if (info.mpFromDescription != GetMetaClassDescription<int32_t>()) {
        // Any other source is refused without a message.
        return MetaOpResult_Error;
    }
    std::memcpy(&static_cast<Flags*>(object)->mFlags, info.mpFrom, sizeof(uint32_t));
    return MetaOpResult_Succeed;
}

} // namespace MetaFlags

void Flags::DescribeMeta(MetaClassBuilder<Flags>& meta) {
    meta.Flags(MetaFlag_NoBlock)
        .DefaultObjectFunctions()
        .MemberAs<int32_t, &Flags::mFlags>("mFlags")
        .Operation<MetaOperation_ConvertFrom, &MetaFlags::ConvertFrom>()
        .Operation<kMetaOperationFlagsNoOp, &Meta::SucceedWithoutEffect>();
}
