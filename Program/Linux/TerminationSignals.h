// TerminationSignals: SIGINT (Ctrl-C) and SIGTERM asking the engine program to end. The first
// of them is only noted: its handler stores the signal's number, which is all it does, so it
// is safe on whatever thread the system runs it. The program's frame loop reads the note after
// each frame and posts the quit the window's Quit posts, so the frame finishes, shut-down runs
// on the main thread as for any quit, and the preferences and play statistics are written; the
// program then ends with 128 plus the signal's number. A second signal of either kind, while
// that quit or its shut-down is under way (one that blocks, say), ends the process at once: its
// handler restores the default action and raises the signal again, so the process dies of it.
//
// Invariant: Received() is 0 until the first signal arrives and that signal's number from then
// on. A signal that was ignored when the program started (a background job of a shell without
// job control, say) stays ignored. Programs the engine starts get the default actions back, as
// every handled signal is reset by exec. The fault signals belong to the crash handler and are
// not touched here.
//
// Threads: Install on the main thread before anything could send the signals the engine's way;
// Received from any thread.
#pragma once

class TerminationSignals {
public:
    TerminationSignals() = delete;

    // Installs the handler for SIGINT and SIGTERM (once; again does nothing).
    static void Install();
    // The number of the first signal received, 0 while none was.
    static int Received();
    // "SIGINT" or "SIGTERM" for those, "a signal" for any other number.
    static const char* Name(int signal);
};
