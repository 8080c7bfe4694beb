/*
 * Decides whether two class descriptions are compatible; the null test comes before the identity
 * test, so two nulls do not match either.
 */
#include "GameEngine/Application/PreferenceKeyCallback.h"

#include "Meta/Reflection/MetaClassDescription.h"

bool PreferenceTypeMatches(const MetaClassDescription* stored, const MetaClassDescription* expected) {
    if (stored == nullptr || expected == nullptr) {
        return false;
    }
    if (stored == expected) {
        return true;
    }
    return (stored->GetFlags() & MetaFlag_ScriptEnum) != 0 &&
           (expected->GetFlags() & MetaFlag_ScriptEnum) != 0;
}
