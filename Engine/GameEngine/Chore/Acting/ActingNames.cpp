/*
 * Supplies a colon-joining helper and three shared constants held as function-local statics, so
 * each is built on its first call, whatever the initialisation order of globals elsewhere, and
 * handed out by reference.
 */
#include "GameEngine/Chore/Acting/ActingNames.h"

#include "Core/String.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"

namespace ActingNames {

String ConcatWithColon(const String& first, const String& second) {
    String joined(first);
    joined += ":";
    joined += second;
    return joined;
}

const AnimOrChore& GetPaletteClassNoneAnim() {
    static const AnimOrChore sNone;
    return sNone;
}

const AnimOrChore& GetStyleIdleNoneAnim() {
    static const AnimOrChore sNone;
    return sNone;
}

const String& GetUserPaletteClassName() {
    static const String sName("__uSeR_pAl_cLaSS___");
    return sName;
}

} // namespace ActingNames
