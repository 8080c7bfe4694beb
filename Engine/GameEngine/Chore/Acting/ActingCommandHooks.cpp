/*
 * Keeps one process-wide record of function pointers and forwards each style-guide query through
 * it, answering with an empty handle while the pointer is null, so callers need no test of their
 * own.
 */
#include "GameEngine/Chore/Acting/ActingCommandHooks.h"

#include "GameEngine/Chore/Acting/StyleGuide.h"

namespace ActingCommandHooks {

namespace {
Hooks gActingCommandHooks;
} // namespace

Hooks& Get() {
    return gActingCommandHooks;
}

void Reset() {
    // A fresh record takes the null member initialisers, so a hook added to the struct is cleared
    // here too.
    gActingCommandHooks = Hooks{};
}

Handle<StyleGuide> GetStyleGuide(const String& agent) {
    return gActingCommandHooks.mpGetStyleGuide != nullptr ? gActingCommandHooks.mpGetStyleGuide(agent)
                                                          : Handle<StyleGuide>();
}

Handle<StyleGuide> GetBodyStyleGuide(const String& agent) {
    return gActingCommandHooks.mpGetBodyStyleGuide != nullptr ? gActingCommandHooks.mpGetBodyStyleGuide(agent)
                                                              : Handle<StyleGuide>();
}

Handle<StyleGuide> FindOverride(const Handle<StyleGuide>& guide) {
    return gActingCommandHooks.mpFindOverride != nullptr ? gActingCommandHooks.mpFindOverride(guide)
                                                         : Handle<StyleGuide>();
}

} // namespace ActingCommandHooks
