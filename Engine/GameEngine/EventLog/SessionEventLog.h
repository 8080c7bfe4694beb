// SessionEventLog: the session logs, event log stores whose storage lives in the user folder
// "<User>/" as "<time on boot>_<name>.estore" with its page files beside it. Scripts create
// them; the engine creates none. Also the frame's update of the session log disk limits.
//
// Names are one safe component: letters, digits, "_", "-" and ".", not starting with ".", at
// most 64 bytes. Any other name makes no log, so a script's name never reaches outside the
// user folder or names anything but a session log file.
//
// Threads: main thread only.
#pragma once

#include "GameEngine/EventLog/EventLogStoreRegistry.h"

class String;

namespace SessionEventLog {

inline constexpr uint64_t kMaxNameLength = 64;
// The page size of session log stores.
inline constexpr int32_t kSessionPageSize = 5120;

// Whether name is one safe file-name component (see above).
bool IsSafeName(const String& name);
// "<time on boot>_<name>".
String MakeLogName(const String& name);
// Makes (or finds) the session log of name and registers it with the tags; see the source.
// True when the log exists and is registered afterwards.
bool Create(const String& name, const EventLogStoreRegistry::TagSet& eventTags,
            const EventLogStoreRegistry::TagSet& keyTags);
// The frame's step: the disk limits retire finished deletes.
void Update();

} // namespace SessionEventLog
