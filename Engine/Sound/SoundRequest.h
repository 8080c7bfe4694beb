// The two blocking patterns over the request queue (main thread to audio thread).
//
// SoundRequest: a synchronous question with a reply. The caller keeps its result and a reply
// pointer (naming the result) in its own frame and posts a payload that starts with the
// reply pointer's address, followed by the question's arguments; it flushes the request queue
// and waits until the consumer has taken it, then spins until the handler has stored null
// into the reply pointer. The handler writes the result first and clears the pointer with
// release ordering, so the caller that reads null also reads the result.
//
// SoundAudioThreadHold: parks the audio thread inside a message handler while the main thread
// reads or changes audio-thread state directly. The main thread makes a lock, enters it and
// posts it; the handler answers, then enters the lock, which blocks it until the hold ends
// (the main thread leaves the lock); the handler then deletes the lock. Holds are short, are
// not nested and are never started on the audio thread.
//
// Both wait for the consumer: only call them while the audio thread runs and dispatches the
// request queue.
#pragma once

#include <cstdint>

class CriticalSection;
class PlatformEvent;
class SoundMessageQueue;

class SoundRequest {
public:
    // The most argument bytes a question may carry (a request-queue buffer holds one message
    // header, the reply pointer's address and the arguments).
    static constexpr uint64_t kMaxArgumentBytes = 1000;

    // Main thread: asks typeId with argumentSize bytes of arguments and waits for the answer,
    // which the handler writes into result. False, without waiting, when the question could
    // not be posted (arguments larger than kMaxArgumentBytes or than a request buffer).
    static bool Ask(SoundMessageQueue& requests, PlatformEvent* wakeEvent, uint64_t typeId,
                    const void* arguments, uint64_t argumentSize, void* result);

    // Audio thread, inside the handler of a question: the arguments after the reply pointer's
    // address, and their size (0 for a payload too short to be a question).
    static const uint8_t* GetArguments(const uint8_t* payload, uint64_t size, uint64_t* argumentSize);
    // Audio thread, inside the handler: writes resultSize bytes of result where the caller
    // waits for them and releases the caller. Called once per question; a payload too short
    // to be a question is ignored.
    static void Answer(const uint8_t* payload, uint64_t size, const void* result, uint64_t resultSize);
};

class SoundAudioThreadHold {
public:
    // Main thread: posts the hold (typeId, whose handler on the request queue is Handle) and
    // waits until the audio thread is parked. IsHeld is false when the hold could not be
    // posted or the lock could not be made; nothing is held then.
    SoundAudioThreadHold(SoundMessageQueue& requests, PlatformEvent* wakeEvent, uint64_t typeId);
    // Ends the hold: the audio thread leaves the handler.
    ~SoundAudioThreadHold();
    SoundAudioThreadHold(const SoundAudioThreadHold&) = delete;
    SoundAudioThreadHold& operator=(const SoundAudioThreadHold&) = delete;

    bool IsHeld() const { return mpLock != nullptr; }

    // The hold message's handler, for the audio thread's request-queue handler table.
    static void Handle(void* context, const uint8_t* payload, uint64_t size);

private:
    // Entered by this object while the hold lasts; deleted by the audio thread afterwards.
    CriticalSection* mpLock = nullptr;
};
