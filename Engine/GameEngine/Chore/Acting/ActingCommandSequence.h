// ActingCommandSequence: the acting directions writers put between "{" and "}" in dialog lines,
// parsed. One direction (the text between one pair of braces) becomes an ActingCommandContext
// (ActingCommandSequence::Context): who acts, whether it is about looking or acting, whether it
// starts, stops, pauses, marks a silent line or names an alias, and a few named parameters. A
// sequence is the ordered list of the contexts of one line.
//
// Invariants: a context's mFocus is one of the Focus values and mCommand one of the Command
// values; mbValid is the result of its last parse. A sequence filled only through InsertSorted
// is ordered by mPosition, equal positions in insertion order.
//
// Parsing reads the project's agents, agent map and style guides (ActingCommandHooks.h) and runs
// on the process-wide ActingCommandParser: main thread only, one parse at a time.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <optional>

// One parsed acting command (named ActingCommandSequence::Context in code and reflection).
// A value: copies are independent. Reflected with construct, copy and destroy only; it has no
// stored form.
class ActingCommandContext {
public:
    enum Focus : int32_t {
        eFocus_Act = 0,
        eFocus_Look = 1,
        // Not known yet (2 is not used).
        eFocus_Any = 3,
    };
    enum Command : int32_t {
        eCommand_Start = 0,
        eCommand_Stop = 1,
        eCommand_Pause = 2,
        eCommand_Silent = 3,
        eCommand_Alias = 4,
    };
    // The longest command text a parse takes (the parser's working buffer holds this many bytes
    // and a terminator). A longer text is refused whole: the parse fails with nothing read.
    static constexpr uint64_t kMaxTextLength = 511;

    // No parameters, no actor, focus any, command start, not valid, position 0.
    ActingCommandContext() = default;
    // The defaults, then Parse(text, defaultActor).
    ActingCommandContext(const String& text, const String& defaultActor);
    ActingCommandContext(const ActingCommandContext&) = default;
    ActingCommandContext(ActingCommandContext&&) = default;
    ActingCommandContext& operator=(const ActingCommandContext&) = default;
    ActingCommandContext& operator=(ActingCommandContext&&) = default;
    ~ActingCommandContext() = default;

    // Sets mActor to defaultActor, runs the grammar over the words of text (split at commas and
    // blanks only) and stores in mbValid whether it ended in an accepting state. mParams, mFocus
    // and mCommand are not cleared first: parse into a fresh context. Whatever the entry actions
    // stored before a failure stays.
    bool Parse(const String& text, const String& defaultActor);

    // The parameter of key read as a number or copied; false, out unchanged, when absent. A
    // value that does not start with a number reads as 0. The integers read as a 32-bit C
    // library reads them: a signed value out of range gives INT32_MIN or INT32_MAX, an unsigned
    // one UINT32_MAX, and a negative unsigned value is negated modulo 2^32.
    bool GetInt(const String& key, int32_t& out) const;
    bool GetUnsigned(const String& key, uint32_t& out) const;
    bool GetFloat(const String& key, float& out) const;
    bool GetString(const String& key, String& out) const;

    // Whether this command and other are a start and the stop that ends it (in either order):
    // the same actor ignoring case, a start against a stop whose focus is any or the start's and
    // whose parameters are a subset of the start's. A pause, silent or alias command matches
    // anything with the same actor.
    bool Matches(const ActingCommandContext& other) const;
    // Every parameter of this context is in other's with the same bytes (an empty set is a
    // subset of any).
    bool ParamsSubsetOf(const ActingCommandContext& other) const;

    static void DescribeMeta(MetaClassBuilder<ActingCommandContext>& meta);

    // Named parameters, set by the grammar's entry actions; a later action overwrites.
    Map<String, String> mParams;
    // The default actor of the parse, or the actor word of the text upper-cased.
    String mActor;
    int32_t mFocus = eFocus_Any;
    int32_t mCommand = eCommand_Start;
    bool mbValid = false;
    // Where the command stands in its line (opening brace offset / text length); set by the
    // caller after parsing, orders a sequence.
    float mPosition = 0.0f;

    // Validating builds: mFocus is a Focus value and mCommand a Command value.
    void Validate() const;
};
ENGINE_TYPE_NAME_AS(ActingCommandContext, "ActingCommandSequence::Context");

// The contexts of one line. Reflected as the array it is (DCArray<ActingCommandSequence::Context>).
class ActingCommandSequence : public DCArray<ActingCommandContext> {
public:
    using Context = ActingCommandContext;

    ActingCommandSequence() = default;
    ActingCommandSequence(const ActingCommandSequence&) = default;
    ActingCommandSequence(ActingCommandSequence&&) = default;
    ActingCommandSequence& operator=(const ActingCommandSequence&) = default;
    ActingCommandSequence& operator=(ActingCommandSequence&&) = default;
    ~ActingCommandSequence() override = default;

    // Inserts a copy before the first element whose position is greater than the context's
    // (after every element of equal position); the stored element, or null (nothing changed)
    // when the array cannot grow. Pointers into the sequence are invalidated.
    Context* InsertSorted(const Context& context);
    // Empties out, then appends in order a copy of every context whose focus, command and actor
    // (ignoring case) equal those given; an argument not given does not filter. out may be this
    // sequence.
    void Filter(ActingCommandSequence& out, std::optional<int32_t> focus, std::optional<int32_t> command,
                const String* actor) const;
    // Gives each stop of focus any the focus of the nearest earlier context it matches; a stop
    // that matches none keeps focus any.
    void ResolveStops();

    // Validating builds: the array's own checks (DCArray::Validate), then every context's own
    // invariant (Context::Validate).
    void Validate() const override;
    // The same, and the order of a sequence filled only through InsertSorted.
    void ValidateSorted() const;
};

namespace ActingCommands {

// Whether command (one text between "{" and "}", trimmed) parses, with speaker as the default
// actor, as a parameter command: a valid silent command. lineLength receives its "linelength"
// (0 when it has none); unchanged when the result is false. The language code's hook.
bool ParseParameterCommand(const String& command, const String& speaker, float& lineLength);
// Installs ParseParameterCommand as the language code's parameter-command hook. Start-up, main
// thread.
void InstallLocalizationHooks();

} // namespace ActingCommands
