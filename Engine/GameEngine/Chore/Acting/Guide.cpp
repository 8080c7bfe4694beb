#include "GameEngine/Chore/Acting/Guide.h"

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"

#include <atomic>

namespace {

std::atomic<uint32_t> gNextGuideNumber{0};

} // namespace

Guide::Guide() : mGuideNumber(gNextGuideNumber.fetch_add(1, std::memory_order_relaxed)) {}

uint32_t Guide::PeekNextNumber() {
    return gNextGuideNumber.load(std::memory_order_relaxed);
}

int32_t Guide::MetaConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData) {
    const auto* info = static_cast<const MetaConvertFromInfo*>(userData);
    if (object != nullptr && info != nullptr && info->mpFromDescription == GetMetaClassDescription<float>()) {
        if (info->mpFrom != nullptr) {
            static_cast<Guide*>(object)->m_Time = *static_cast<const float*>(info->mpFrom);
        }
        return MetaOpResult_Succeed;
    }
    return Meta::DefaultConvertFrom(object, description, member, userData);
}

void Guide::DescribeMeta(MetaClassBuilder<Guide>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Guide::m_Time>("m_Time")
        .Member<&Guide::m_Bitfield>("m_Bitfield")
        .Member<&Guide::m_AutoActRole>("m_AutoActRole", MetaMemberFlag_EnumValues)
        .Operation<MetaOperation_ConvertFrom, &Guide::MetaConvertFrom>();
}
