/*
 * Points a new contact's handle at its own embedded property set.
 */
#include "GameEngine/PlatformServices/CVGMailRecords.h"

CVGContact::CVGContact() {
    mProperties.GetHandle(mhProperties);
}
