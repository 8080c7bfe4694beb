// UID::Generator's id issue and UID::Owner's description hook.
#include "Core/UID.h"

#include <atomic>

namespace UID {

namespace {

// Written once at start-up by the reflection library, read by any thread.
std::atomic<Owner::DescriptionGetter> gOwnerDescriptionGetter{nullptr};
std::atomic<Generator::DescriptionGetter> gGeneratorDescriptionGetter{nullptr};

} // namespace

MetaClassDescription* Owner::GetObjectMetaClassDescription() {
    const DescriptionGetter getter = gOwnerDescriptionGetter.load(std::memory_order_acquire);
    return getter != nullptr ? getter() : nullptr;
}

void Owner::SetDescriptionGetter(DescriptionGetter getter) {
    gOwnerDescriptionGetter.store(getter, std::memory_order_release);
}

MetaClassDescription* Generator::GetObjectMetaClassDescription() {
    const DescriptionGetter getter = gGeneratorDescriptionGetter.load(std::memory_order_acquire);
    return getter != nullptr ? getter() : nullptr;
}

void Generator::SetDescriptionGetter(DescriptionGetter getter) {
    gGeneratorDescriptionGetter.store(getter, std::memory_order_release);
}

int32_t Generator::GetNextUniqueID(bool advance) {
    int32_t id = miNextUniqueID;
    // A counter read from a file may hold anything: one outside 1..kWrapID - 1 restarts as
    // an exhausted one does, so that 0, negative ids and UnassignedID are never handed out.
    if (id < 1 || id == kWrapID) {
        id = 1;
        miNextUniqueID = 1;
    }
    if (advance) {
        miNextUniqueID = id + 1;
    }
    return id;
}

} // namespace UID
