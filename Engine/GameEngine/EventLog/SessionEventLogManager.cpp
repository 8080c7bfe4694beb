/*
 * Keeps the single process-wide manager: Create makes it once, Destroy allows a later Create to
 * start afresh, and a name registered twice is held once, in a set.
 */
#include "GameEngine/EventLog/SessionEventLogManager.h"

namespace {

SessionEventLogManager* gManager = nullptr;

} // namespace

void SessionEventLogManager::Create() {
    if (gManager == nullptr) {
        gManager = new SessionEventLogManager();
    }
}

void SessionEventLogManager::Destroy() {
    delete gManager;
    gManager = nullptr;
}

SessionEventLogManager* SessionEventLogManager::Get() {
    return gManager;
}

bool SessionEventLogManager::RegisterLogForUpload(const String& name) {
    mRegisteredLogs.insert(name);
    return true;
}
