// Periodic: the global list of per-frame objects and the walk that survives changes to it.
#include "Containers/Templates/Periodic.h"

namespace {

// The process-wide list. Constant-initialised, so that static initialisers of any translation
// unit may link objects before this file's dynamic initialisation (it has none).
constinit Periodic* gFirst = nullptr;
constinit Periodic* gLast = nullptr;
constinit uint32_t gCount = 0;

// One UpdateAll in progress: mpNext is the member it updates next (null at the end). Walks
// nest innermost first; each lives on the stack of its UpdateAll.
struct PeriodicWalk {
    Periodic* mpNext;
    PeriodicWalk* mpOuter;
};

constinit PeriodicWalk* gInnermostWalk = nullptr;

// Pushes a walk record for the duration of one UpdateAll, popped also when an update throws.
class PeriodicWalkScope {
public:
    explicit PeriodicWalkScope(Periodic* first) : mWalk{first, gInnermostWalk} { gInnermostWalk = &mWalk; }
    ~PeriodicWalkScope() { gInnermostWalk = mWalk.mpOuter; }
    PeriodicWalkScope(const PeriodicWalkScope&) = delete;
    PeriodicWalkScope& operator=(const PeriodicWalkScope&) = delete;

    PeriodicWalk mWalk;
};

} // namespace

Periodic::Periodic() {
    Link();
}

Periodic::Periodic(const Periodic&) {
    Link();
}

Periodic& Periodic::operator=(const Periodic&) {
    return *this;
}

Periodic::~Periodic() {
    Unlink();
}

void Periodic::Link() {
    mpPrev = nullptr;
    mpNext = gFirst;
    if (gFirst != nullptr) {
        gFirst->mpPrev = this;
    } else {
        gLast = this;
    }
    gFirst = this;
    ++gCount;
    mbLinked = true;
}

void Periodic::Unlink() {
    if (!mbLinked) {
        return;
    }
    // Walks about to update this object go on with the one after it.
    for (PeriodicWalk* walk = gInnermostWalk; walk != nullptr; walk = walk->mpOuter) {
        if (walk->mpNext == this) {
            walk->mpNext = mpNext;
        }
    }
    if (mpPrev != nullptr) {
        mpPrev->mpNext = mpNext;
    } else {
        gFirst = mpNext;
    }
    if (mpNext != nullptr) {
        mpNext->mpPrev = mpPrev;
    } else {
        gLast = mpPrev;
    }
    --gCount;
    mpPrev = nullptr;
    mpNext = nullptr;
    mbLinked = false;
}

void Periodic::UpdateAll() {
    PeriodicWalkScope scope(gFirst);
    PeriodicWalk& walk = scope.mWalk;
    while (walk.mpNext != nullptr) {
        Periodic* current = walk.mpNext;
        // Step first: the update may unlink current, after which its links are gone.
        walk.mpNext = current->mpNext;
        current->Update();
    }
}

Periodic* Periodic::GetFirst() {
    return gFirst;
}

Periodic* Periodic::GetLast() {
    return gLast;
}

uint32_t Periodic::GetCount() {
    return gCount;
}

void Periodic::Validate() {
    if (!kEngineValidate) {
        return;
    }
    uint32_t count = 0;
    const Periodic* previous = nullptr;
    for (const Periodic* member = gFirst; member != nullptr; member = member->mpNext) {
        ENGINE_VALIDATE_CHECK(member->mpPrev == previous && member->mbLinked && count < gCount,
                              "the list holds exactly its linked members, linked both ways");
        previous = member;
        ++count;
    }
    ENGINE_VALIDATE_CHECK(count == gCount && gLast == previous,
                          "the count and the last member are the list's");
    for (const PeriodicWalk* walk = gInnermostWalk; walk != nullptr; walk = walk->mpOuter) {
        bool found = walk->mpNext == nullptr;
        for (const Periodic* member = gFirst; !found && member != nullptr; member = member->mpNext) {
            found = member == walk->mpNext;
        }
        ENGINE_VALIDATE_CHECK(found, "a walk is about to visit a live member");
    }
}
