/*
 * Chains a thread's open scopes through mpOuter as a stack whose top receives the reason.
 */
#include "Core/Diagnostics/WriteFailure.h"

namespace {

// The innermost open scope of the thread.
constinit thread_local WriteFailureScope* tpInnermostWriteScope = nullptr;

} // namespace

WriteFailureScope::WriteFailureScope() : mpOuter(tpInnermostWriteScope) {
    tpInnermostWriteScope = this;
}

WriteFailureScope::~WriteFailureScope() {
    // The reason is not passed outward; scopes ended out of order would leave a dangling pointer
    // here.
    tpInnermostWriteScope = mpOuter;
}

void RecordWriteFailure(const char* reason) {
    WriteFailureScope* scope = tpInnermostWriteScope;
    if (scope != nullptr && reason != nullptr && scope->mpReason == nullptr) {
        scope->mpReason = reason;
    }
}
