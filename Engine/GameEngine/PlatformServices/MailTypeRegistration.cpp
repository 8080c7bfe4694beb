/*
 * Walks a fixed table of description getters and calls each one for its side effect.
 */
#include "GameEngine/PlatformServices/MailTypeRegistration.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "GameEngine/PlatformServices/CVGMail.h"

namespace {

using MailDescriptionGetter = MetaClassDescription* (*)();
constexpr MailDescriptionGetter kMailTypes[] = {
    &GetMetaClassDescription<Map<int32_t, Ptr<CVGContact>>>,
    &GetMetaClassDescription<Map<int32_t, Ptr<CVGAuthoredEmail>>>,
};

} // namespace

void RegisterMailTypes() {
    for (MailDescriptionGetter getter : kMailTypes) {
        // The returned description is dropped, because the call itself gets it built.
        getter();
    }
}
