/*
 * Decides whether a key, or an event through the keys of its linked groups, gets past the two
 * sets.
 */
#include "GameEngine/EventLog/EventFilter.h"

#include "GameEngine/EventLog/EventLoggerEvent.h"

bool EventFilter::KeyPassesLookUp(Symbol key) const {
    // Tested first, so a key in both sets is rejected.
    if (mExclude.contains(key)) {
        return false;
    }
    return mInclude.empty() || mInclude.contains(key);
}

bool EventFilter::EventPasses(const EventLoggerEvent& event) const {
    for (const EventKeyGroup* group = event.GetFirstGroup(); group != nullptr; group = group->mpNext) {
        if (KeyPasses(group->mKey)) {
            return true;
        }
    }
    return false;
}
