// UID::Generator's id issue.
#include "Core/UID.h"

namespace UID {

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
