#include "TerminationSignals.h"

#include <atomic>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// Written by the handler only: a lock-free atomic, so the store is safe in a handler.
std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);

bool gInstalled = false;

void OnTerminationSignal(int signal) {
    int expected = 0;
    if (gReceived.compare_exchange_strong(expected, signal)) {
        return;
    }
    // A second signal: the default action, at once. The signal is blocked while this handler
    // runs, so the raised one is delivered as the handler returns, with the default action.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

} // namespace

void TerminationSignals::Install() {
    if (gInstalled) {
        return;
    }
    gInstalled = true;
    for (const int signal : kSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = &OnTerminationSignal;
        // Both are blocked while either's handler runs, so two arriving together are a first and
        // a second. Interrupted system calls go on: a first signal changes nothing but the note.
        sigemptyset(&action.sa_mask);
        for (const int blocked : kSignals) {
            sigaddset(&action.sa_mask, blocked);
        }
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

int TerminationSignals::Received() {
    return gReceived.load();
}

const char* TerminationSignals::Name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}
