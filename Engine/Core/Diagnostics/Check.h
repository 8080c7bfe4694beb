// Check: the engine's checks of what its headers promise.
//
// Two levels, as the build chooses:
// - ENGINE_CHECK(condition, message): always on, for cheap conditions whose failure means the
//   engine's own state is broken (never for bad input, which gets a named refusal instead).
// - ENGINE_VALIDATE_CHECK(condition, message) and the Validate() walks it guards: heavy
//   validation, compiled only in builds with ENGINE_VALIDATE (the debug and sanitizer
//   presets), where the sanitizer build also validates the open scenes after each frame.
// ENGINE_UNREACHABLE(message) marks a branch no valid state reaches (a switch over every
// enumerator, say).
//
// A failed check writes "<file>:<line>: check failed: <condition>: <message>" to the error
// stream and aborts the process, so that the crash handler's dump holds the broken state: a
// state that cannot happen is never hidden behind a defensive branch that carries on.
//
// Validate(): a type whose header states an invariant has a `void Validate() const` (a free
// Validate(const T&) where a member does not fit) that checks each stated invariant its own
// state can show, with ENGINE_VALIDATE_CHECK; one that walks or calls out starts with
// `if (!kEngineValidate) return;`, so that it costs nothing elsewhere. Its tests call it after
// the type's operations. A test that breaks an invariant on purpose reaches the private state
// through a specialisation of InvariantTestAccess<T>, which the type names as a friend.
//
// Threads: any thread; a failure ends the process.
#pragma once

// True in builds that compile the heavy validation.
#if defined(ENGINE_VALIDATE)
inline constexpr bool kEngineValidate = true;
#else
inline constexpr bool kEngineValidate = false;
#endif

// Writes the failed check's line and aborts.
[[noreturn]] void EngineCheckFailed(const char* file, int line, const char* condition,
                                    const char* message) noexcept;

#define ENGINE_CHECK(condition, message)                                                                     \
    do {                                                                                                     \
        if (!(condition)) [[unlikely]] {                                                                     \
            EngineCheckFailed(__FILE__, __LINE__, #condition, message);                                      \
        }                                                                                                    \
    } while (false)

#if defined(ENGINE_VALIDATE)
#define ENGINE_VALIDATE_CHECK(condition, message) ENGINE_CHECK(condition, message)
#else
// Compiled out, but the condition still has to compile, so that it cannot rot.
#define ENGINE_VALIDATE_CHECK(condition, message)                                                            \
    do {                                                                                                     \
        if (false) {                                                                                         \
            static_cast<void>(condition);                                                                    \
        }                                                                                                    \
    } while (false)
#endif

#define ENGINE_UNREACHABLE(message) EngineCheckFailed(__FILE__, __LINE__, "unreachable", message)

// Specialised only by tests (see Validate() above); engine code never defines it.
template <typename T>
struct InvariantTestAccess;
