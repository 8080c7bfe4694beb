#include "Core/Diagnostics/LoadRefusal.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_set>

namespace {

// The innermost open scope of the thread.
constinit thread_local LoadRefusalScope* tpInnermost = nullptr;

// The files reported and where lines go. Made on first use and never destroyed, so that a load
// refused while the process ends still finds it.
struct ReportState {
    CriticalSection mLock;
    // Refused loads by file; failed writes by their whole line.
    std::unordered_set<std::string> mReported;
    std::unordered_set<std::string> mReportedWrites;
    LoadRefusalSink mpSink = nullptr;
    void* mpSinkUser = nullptr;
};

ReportState& State() {
    static ReportState& state = *new ReportState();
    return state;
}

// "<file>: <reason>\n".
std::string LineOf(const char* file, const char* reason) {
    std::string line = file != nullptr ? file : "";
    line += ": ";
    line += reason != nullptr ? reason : "";
    line += '\n';
    return line;
}

// Writes line when key is new to reported. Under the state's lock.
bool WriteOnce(ReportState& state, std::unordered_set<std::string>& reported, std::string key,
               const std::string& line) {
    if (!reported.insert(std::move(key)).second) {
        return false;
    }
    if (state.mpSink != nullptr) {
        state.mpSink(line.c_str(), state.mpSinkUser);
    } else {
        std::fputs(line.c_str(), stderr);
    }
    return true;
}

} // namespace

LoadRefusalScope::LoadRefusalScope() : mpOuter(tpInnermost) {
    mReason[0] = '\0';
    tpInnermost = this;
}

LoadRefusalScope::~LoadRefusalScope() {
    tpInnermost = mpOuter;
}

bool LoadRefusalScope::Report(const char* file, const char* fallback) const {
    return ReportLoadRefusal(file, GetReasonOr(fallback));
}

void RecordLoadRefusal(const char* format, ...) {
    LoadRefusalScope* scope = tpInnermost;
    if (scope == nullptr || scope->HasReason() || format == nullptr) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(scope->mReason, sizeof(scope->mReason), format, arguments);
    va_end(arguments);
}

bool ReportLoadRefusal(const char* file, const char* reason) {
    const std::string line = LineOf(file, reason);
    ReportState& state = State();
    CriticalSectionScope lock(&state.mLock);
    return WriteOnce(state, state.mReported, file != nullptr ? file : "", line);
}

bool ReportWriteFailure(const char* file, const char* reason) {
    const std::string line = LineOf(file, reason);
    ReportState& state = State();
    CriticalSectionScope lock(&state.mLock);
    return WriteOnce(state, state.mReportedWrites, line, line);
}

void SetLoadRefusalSink(LoadRefusalSink sink, void* user) {
    ReportState& state = State();
    CriticalSectionScope lock(&state.mLock);
    state.mpSink = sink;
    state.mpSinkUser = user;
}

void ForgetReportedLoadRefusals() {
    ReportState& state = State();
    CriticalSectionScope lock(&state.mLock);
    state.mReported.clear();
    state.mReportedWrites.clear();
}
