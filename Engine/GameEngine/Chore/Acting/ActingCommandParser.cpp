/*
 * Recognises acting commands word by word with a table-driven state machine. Get builds the shared
 * machine once from the two tables below; Begin puts it in the start state with the caller's
 * context, and Feed classifies a word, follows the transition for that class and runs the new
 * state's entry action, which records the result in the context. Classification depends on the
 * context too: the actor stored there decides whose style guide is searched for palette classes.
 * There is a single current state, so one parse must end before the next Begin.
 */
#include "GameEngine/Chore/Acting/ActingCommandParser.h"

#include "GameEngine/Chore/Acting/ActingCommandHooks.h"
#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Localization/ActorAgentMapping.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/PropertySets/ModulePropertyNames.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

using namespace ActingNames;

namespace {

using Context = ActingCommandContext;

// The machine carries the context as an untyped pointer and the cast checks nothing, so Begin must
// have been given an ActingCommandContext.
Context& ContextOf(void* userContext) {
    return *static_cast<Context*>(userContext);
}

// Whether word equals keyword (lower case) ignoring ASCII case.
bool IsWord(const String& word, const char* keyword) {
    const uint64_t length = word.length();
    const char* text = word.c_str();
    for (uint64_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        // The terminator test stops a longer word in time: "looking" against "look" ends at i = 4,
        // before anything past the keyword is read.
        if (keyword[i] == '\0' || c != keyword[i]) {
            return false;
        }
    }
    // A word that is only the beginning of the keyword fails here: "loo" against "look" leaves 'k'
    // at index 3.
    return keyword[length] == '\0';
}

// Compares bytes, so case counts here, unlike in IsWord. The length test keeps memcmp inside the
// word.
bool StartsWithText(const String& word, const char* prefix) {
    const uint64_t length = std::strlen(prefix);
    return word.length() >= length && std::memcmp(word.c_str(), prefix, length) == 0;
}

// Whether word starts with an acting key, named as the shared table of property names has it.
bool StartsWithKey(const String& word, ModulePropertyName key) {
    return StartsWithText(word, ModulePropertyNames::GetText(key));
}

// The word's leading number as strtod reads it (0 without one), narrowed to float; a value
// beyond the float range becomes the infinity of its sign.
float LeadingNumber(const String& word) {
    // Only the leading part has to be a number: "2.5s" reads as 2.5.
    const double value = std::strtod(word.c_str(), nullptr);
    // Converting a double outside the float range is undefined in C++, so the range is tested
    // before the cast: "1e39" becomes infinity. NaN fails both tests and reaches the cast as it
    // is.
    if (value > static_cast<double>(FLT_MAX)) {
        return __builtin_huge_valf();
    }
    if (value < -static_cast<double>(FLT_MAX)) {
        return -__builtin_huge_valf();
    }
    return static_cast<float>(value);
}

// The guide that plays an agent's palette classes: its style guide (body: its body style guide),
// replaced by the override map's stand-in when that loads; null when none loads.
StyleGuide* LoadActingGuide(const String& agent, bool body) {
    Handle<StyleGuide> guide =
        body ? ActingCommandHooks::GetBodyStyleGuide(agent) : ActingCommandHooks::GetStyleGuide(agent);
    StyleGuide* loaded = guide.GetObject();
    // An agent whose own guide does not load gets null without a look at the override map.
    if (loaded == nullptr) {
        return nullptr;
    }
    Handle<StyleGuide> stand = ActingCommandHooks::FindOverride(guide);
    if (StyleGuide* replacement = stand.GetObject()) {
        return replacement;
    }
    return loaded;
}

// Matches by prefix and minds case. These words have entry actions of their own, so EnterPalClass
// records no class or style for them.
bool IsAccentWord(const String& word) {
    return StartsWithKey(word, ModulePropertyName::Intensity) ||
           StartsWithKey(word, ModulePropertyName::FaceAccent) ||
           StartsWithKey(word, ModulePropertyName::BodyAccent);
}

// --- Entry actions ---

void EnterActor(const String& word, void* user) {
    // Upper case gives the actor one spelling however the command was typed; the palette-class
    // lookups pass this name on to LocalizationHooks::AgentForActor.
    Context& context = ContextOf(user);
    context.mActor = word;
    context.mActor.ToUpper();
}

// Also the entry action of kKeywordStopLook. It sets the focus alone, so in "stop look" the Stop
// command recorded by EnterStop remains.
void EnterLook(const String&, void* user) {
    ContextOf(user).mFocus = Context::eFocus_Look;
}

void EnterAct(const String&, void* user) {
    ContextOf(user).mFocus = Context::eFocus_Act;
}

void EnterStop(const String&, void* user) {
    ContextOf(user).mCommand = Context::eCommand_Stop;
}

void EnterPause(const String&, void* user) {
    ContextOf(user).mCommand = Context::eCommand_Pause;
}

void EnterSilent(const String&, void* user) {
    ContextOf(user).mCommand = Context::eCommand_Silent;
}

// The classifier accepts the modifier in any case, so lower case is stored to leave one spelling
// of each. The state is not accepting: a palette class has to follow.
void EnterNatLangMod(const String& word, void* user) {
    String modifier(word);
    modifier.ToLower();
    ContextOf(user).mParams[String(kContextNatLangMod)] = modifier;
}

// The palette-class action: the word as written, with the style it was found in ("stylename"
// the acting actor, "-body" appended for a "body-" word) or the empty text when the agent's
// guide has no such class.
void EnterPalClass(const String& word, void* user) {
    Context& context = ContextOf(user);
    context.mFocus = Context::eFocus_Act;
    if (IsAccentWord(word)) {
        return;
    }
    // With actor "GUARD", "body-sad" is looked up as class "sad" under the style "GUARD-body",
    // while plain "sad" is looked up under "GUARD". The 5 is the length of "body-", whose case is
    // ignored.
    const bool body = word.StartsWithNoCase(String("body-"));
    const String className = body ? String(word.c_str() + 5, word.length() - 5) : word;
    String styleName = context.mActor;
    if (body) {
        styleName += "-body";
    }
    const String agent = LocalizationHooks::AgentForActor(styleName);
    StyleGuide* guide = LoadActingGuide(agent, body);
    const bool found = guide != nullptr && guide->FindPaletteClassByName(className) != nullptr;
    // Both entries are written whether or not the class was found, so a failed lookup also
    // replaces a style name left by an earlier word.
    context.mParams[String(kContextPalClass)] = word;
    context.mParams[String(kContextStyleName)] = found ? styleName : String();
}

void EnterIntensity(const String& word, void* user) {
    Context& context = ContextOf(user);
    context.mFocus = Context::eFocus_Act;
    // The prefix has nine letters, so "Intensity_0.5" stores "0.5". Bare "Intensity", or the
    // prefix with only its separator, stores an empty text.
    if (StartsWithKey(word, ModulePropertyName::Intensity)) {
        // "Intensity" and one separator.
        context.mParams[String(kContextIntensity)] =
            word.length() > 10 ? String(word.c_str() + 10, word.length() - 10) : String();
    }
}

void EnterFaceAccent(const String& word, void* user) {
    Context& context = ContextOf(user);
    context.mFocus = Context::eFocus_Act;
    // The whole word is stored with its prefix, unlike the intensity, which keeps only what
    // follows.
    if (StartsWithKey(word, ModulePropertyName::FaceAccent)) {
        context.mParams[String(kContextFaceAccent)] = word;
    }
}

void EnterBodyAccent(const String& word, void* user) {
    Context& context = ContextOf(user);
    context.mFocus = Context::eFocus_Act;
    if (StartsWithKey(word, ModulePropertyName::BodyAccent)) {
        context.mParams[String(kContextBodyAccent)] = word;
    }
}

void EnterLookTarget(const String& word, void* user) {
    // The index operator makes the entry when it is missing, and the reference then edits it in
    // place. Only an actor's name is put in upper case; other targets keep their spelling.
    String& target = ContextOf(user).mParams[String(kContextLookTarget)];
    target = word;
    if (ActorAgentMapping::IsActor(word)) {
        target.ToUpper();
    }
}

// The text is stored as written and not converted: "2.5s" passes as a number because of its
// leading 2.5 and is kept as "2.5s".
void EnterPauseTime(const String& word, void* user) {
    ContextOf(user).mParams[String(kContextPauseTime)] = word;
}

// One word with the effect of "pause 0": it sets both the command and the time that the pause
// states would set in two steps.
void EnterImmediately(const String&, void* user) {
    Context& context = ContextOf(user);
    context.mCommand = Context::eCommand_Pause;
    context.mParams[String(kContextPauseTime)] = String("0");
}

void EnterLineLength(const String& word, void* user) {
    ContextOf(user).mParams[String(kContextLineLength)] = word;
}

void EnterAlias(const String&, void* user) {
    ContextOf(user).mCommand = Context::eCommand_Alias;
}

void EnterAliasId(const String& word, void* user) {
    ContextOf(user).mParams[String(kContextAliasId)] = word;
}

void ClassifyForParser(const String& word, String& wordClass, void* user) {
    ClassifyActingToken(word, wordClass, ContextOf(user));
}

// --- The grammar ---

struct StateRow {
    const char* mName;
    // Whether a command may end in this state: "look" alone is complete, "act" alone is not.
    bool mAccepting;
    // Runs on entry with the word that led here; null where the state records nothing.
    ActingCommandParser::EntryAction mpEntry;
};

// In the order they are added.
constexpr StateRow kActingStates[] = {
    {kKeywordStart, false, nullptr},
    {kKeywordActor, false, &EnterActor},
    {kKeywordLook, true, &EnterLook},
    {kKeywordAct, false, &EnterAct},
    {kKeywordStop, true, &EnterStop},
    {kKeywordPause, true, &EnterPause},
    {kKeywordSilent, true, &EnterSilent},
    {kKeywordStopLook, true, &EnterLook},
    {kKeywordStopAct, true, &EnterAct},
    {kKeywordLookPreposition, false, nullptr},
    {kKeywordNatLangMod, false, &EnterNatLangMod},
    {kKeywordPalClass, true, &EnterPalClass},
    {kKeywordIntensity, true, &EnterIntensity},
    {kKeywordFaceAccent, true, &EnterFaceAccent},
    {kKeywordBodyAccent, true, &EnterBodyAccent},
    {kKeywordLookTarget, true, &EnterLookTarget},
    {kKeywordModPalClass, true, &EnterPalClass},
    {kKeywordPauseTime, true, &EnterPauseTime},
    {kKeywordImmediately, true, &EnterImmediately},
    {kKeywordLineLength, true, &EnterLineLength},
    {kKeywordAlias, false, &EnterAlias},
    {kKeywordAliasId, true, &EnterAliasId},
};
// Adding or removing a row stops the build until the count is changed with it.
static_assert(sizeof(kActingStates) / sizeof(kActingStates[0]) == 22, "the acting grammar has 22 states");

// One edge of the machine. States are given by name, so a row may point to a state that appears
// anywhere in the state table.
struct TransitionRow {
    const char* mFrom;
    const char* mWordClass;
    const char* mTarget;
};

// What may follow a class word: the acting part of a command.
#define ACTING_CLASS_TRANSITIONS(from)                                                                       \
    {from, kWordNatLangMod, kKeywordNatLangMod}, {from, kWordPalClass, kKeywordPalClass},                    \
        {from, kWordIntensity, kKeywordIntensity}, {from, kWordFaceAccent, kKeywordFaceAccent}, {            \
        from, kWordBodyAccent, kKeywordBodyAccent                                                            \
    }

// The targets of a look word: a preposition, or the target itself.
#define ACTING_LOOK_TRANSITIONS(from)                                                                        \
    {from, kWordPreposition, kKeywordLookPreposition}, {from, kWordAgent, kKeywordLookTarget},               \
        {from, kWordActor, kKeywordLookTarget}, {                                                            \
        from, kWordCam, kKeywordLookTarget                                                                   \
    }

// "stop look at GUARD", with GUARD an actor, runs from start through kKeywordStop,
// kKeywordStopLook and kKeywordLookPreposition to kKeywordLookTarget, which accepts. A state with
// no rows as source, such as kKeywordPalClass, ends the command: a further word is refused.
constexpr TransitionRow kActingTransitions[] = {
    {kKeywordStart, kWordActor, kKeywordActor},
    {kKeywordStart, kWordLook, kKeywordLook},
    {kKeywordStart, kWordAct, kKeywordAct},
    {kKeywordStart, kWordStop, kKeywordStop},
    {kKeywordStart, kWordPause, kKeywordPause},
    {kKeywordStart, kWordImmediately, kKeywordImmediately},
    {kKeywordStart, kWordSilent, kKeywordSilent},
    {kKeywordStart, kWordAlias, kKeywordAlias},
    ACTING_CLASS_TRANSITIONS(kKeywordStart),
    {kKeywordActor, kWordLook, kKeywordLook},
    {kKeywordActor, kWordAct, kKeywordAct},
    {kKeywordActor, kWordStop, kKeywordStop},
    ACTING_CLASS_TRANSITIONS(kKeywordActor),
    ACTING_LOOK_TRANSITIONS(kKeywordLook),
    {kKeywordLook, kWordStop, kKeywordStopLook},
    ACTING_CLASS_TRANSITIONS(kKeywordAct),
    {kKeywordStop, kWordLook, kKeywordStopLook},
    {kKeywordStop, kWordAct, kKeywordStopAct},
    ACTING_CLASS_TRANSITIONS(kKeywordStop),
    {kKeywordPause, kWordFloat, kKeywordPauseTime},
    {kKeywordSilent, kWordFloat, kKeywordLineLength},
    ACTING_LOOK_TRANSITIONS(kKeywordStopLook),
    ACTING_CLASS_TRANSITIONS(kKeywordStopAct),
    {kKeywordLookPreposition, kWordAgent, kKeywordLookTarget},
    {kKeywordLookPreposition, kWordActor, kKeywordLookTarget},
    {kKeywordLookPreposition, kWordCam, kKeywordLookTarget},
    {kKeywordNatLangMod, kWordPalClass, kKeywordModPalClass},
    {kKeywordAlias, kWordFloat, kKeywordAliasId},
};
// The terms follow the table by source state: start has 8 rows of its own plus the 5 acting
// classes, the actor state 3 plus 5, the look state 4 targets plus "stop".
static_assert(sizeof(kActingTransitions) / sizeof(kActingTransitions[0]) == 54,
              "13 + 8 + 5 + 5 + 7 + 1 + 1 + 4 + 5 + 3 + 1 + 1 transitions");

#undef ACTING_CLASS_TRANSITIONS
#undef ACTING_LOOK_TRANSITIONS

} // namespace

// --- The machine ---

ActingCommandParser& ActingCommandParser::Get() {
    // Built once (thread-safe initialisation) and never destroyed: its maps' blocks come from
    // the engine heap, which ends before static objects would.
    static ActingCommandParser* sParser = [] {
        auto* parser = new ActingCommandParser();
        // The grammar is built inside the initialiser, so no caller gets a machine without its
        // states.
        parser->BuildActingGrammar();
        return parser;
    }();
    return *sParser;
}

void ActingCommandParser::BuildActingGrammar() {
    mpClassifier = &ClassifyForParser;
    for (const StateRow& row : kActingStates) {
        AddState(String(row.mName), row.mAccepting, row.mpEntry);
    }
    mStartState = kKeywordStart;
    // Transitions come after all the states because AddTransition drops an edge whose source state
    // is not there yet.
    for (const TransitionRow& row : kActingTransitions) {
        AddTransition(String(row.mFrom), String(row.mWordClass), String(row.mTarget));
    }
}

void ActingCommandParser::AddState(const String& name, bool accepting, EntryAction action) {
    // The first state of a name wins; adding the name again leaves its flag, action and
    // transitions as they were.
    auto [entry, inserted] = mStates.emplace(name, State());
    if (!inserted) {
        return;
    }
    entry->second.mName = name;
    entry->second.mAccepting = accepting ? 1 : 0;
    entry->second.mpEntry = action;
}

void ActingCommandParser::AddTransition(const String& from, const String& wordClass, const String& target) {
    auto state = mStates.find(from);
    if (state != mStates.end()) {
        // The target is kept by name with a null pointer, so its state may be added later; Feed
        // resolves it on first use. A second edge for the same state and word class replaces the
        // first.
        state->second.mTransitions[wordClass] = Target{target, nullptr};
    }
}

// Must come before the first word of each command. The context is not cleared here, so results of
// an earlier parse stay in it unless the caller passes a fresh one, and it has to live until the
// last Feed.
void ActingCommandParser::Begin(void* userContext) {
    mpUserContext = userContext;
    auto start = mStates.find(mStartState);
    // An unknown start state leaves no current state, and Feed then refuses every word.
    mpCurrent = start != mStates.end() ? &start->second : nullptr;
    mAccepting = mpCurrent != nullptr && mpCurrent->mAccepting != 0 ? 1 : 0;
}

const String& ActingCommandParser::GetCurrentState() const {
    return mpCurrent != nullptr ? mpCurrent->mName : String::EmptyString();
}

// Returns false when the word is refused; the current state and the accepting flag then stay as
// they were, so the machine still stands after the last word it took.
bool ActingCommandParser::Feed(const String& word) {
    if (mpCurrent == nullptr) {
        return false;
    }
    String wordClass;
    if (mpClassifier != nullptr) {
        mpClassifier(word, wordClass, mpUserContext);
    } else {
        // Without a classifier the words themselves serve as the transition keys.
        wordClass = word;
    }
    auto transition = mpCurrent->mTransitions.find(wordClass);
    if (transition == mpCurrent->mTransitions.end()) {
        return false;
    }
    Target& target = transition->second;
    // The lookup by name is done once per edge and then kept. These pointers, like mpCurrent,
    // point into mStates, so a state must not be erased while the machine is in use.
    if (target.mpState == nullptr) {
        auto found = mStates.find(target.mName);
        target.mpState = found != mStates.end() ? &found->second : nullptr;
    }
    mpCurrent = target.mpState;
    if (mpCurrent == nullptr) {
        // A transition to a state never added: the machine stops there, not accepting.
        mAccepting = 0;
        return true;
    }
    mAccepting = mpCurrent->mAccepting != 0 ? 1 : 0;
    if (mpCurrent->mpEntry != nullptr) {
        mpCurrent->mpEntry(word, mpUserContext);
    }
    return true;
}

// Takes a word class, not a word, and does not move the machine, so a caller can ask what may
// follow before feeding anything.
bool ActingCommandParser::HasTransition(const String& wordClass) const {
    return mpCurrent != nullptr && mpCurrent->mTransitions.find(wordClass) != mpCurrent->mTransitions.end();
}

// False in a state that ends the command, such as the one after a look target.
bool ActingCommandParser::HasTransitions() const {
    return mpCurrent != nullptr && !mpCurrent->mTransitions.empty();
}

// --- The classifier ---

namespace {

// Rules of the classifier decided by the word's leading text: the "LookAt" prefix, a leading
// number, the accent prefixes. Empty when none applies.
const char* FormClass(const String& word) {
    if (StartsWithKey(word, ModulePropertyName::LookAt)) {
        return kWordLook;
    }
    // The float nearest 1e-6 bounds "zero"; NaN compares unordered and counts as a number.
    const float number = LeadingNumber(word);
    constexpr float kZeroBound = 1e-6f;
    // A word without a leading number reads as 0 and goes on to the prefix tests; "2.5" and "-1"
    // end here.
    if (!(number >= -kZeroBound && number <= kZeroBound)) {
        return kWordFloat;
    }
    if (StartsWithKey(word, ModulePropertyName::Intensity)) {
        return kWordIntensity;
    }
    if (StartsWithKey(word, ModulePropertyName::FaceAccent)) {
        return kWordFaceAccent;
    }
    if (StartsWithKey(word, ModulePropertyName::BodyAccent)) {
        return kWordBodyAccent;
    }
    return nullptr;
}

} // namespace

// Applies the text rules alone, without looking up actors, agents or style guides, so neither the
// scene nor a parse context affects the answer.
String ClassifyActingGroupForm(const String& group) {
    const char* formClass = FormClass(group);
    return formClass != nullptr ? String(formClass) : String();
}

// The first rule that matches wins, so the order is the priority: an actor or agent named like a
// keyword hides that keyword. The context is only read here; storing is left to the entry actions.
void ClassifyActingToken(const String& word, String& wordClass, ActingCommandContext& context) {
    if (ActorAgentMapping::IsActor(word)) {
        wordClass = kWordActor;
        return;
    }
    // Depends on the agents that exist at the time of the call, so the same word can get another
    // class in another parse.
    if (Agent::FindGlobal(Symbol(word)) != nullptr) {
        wordClass = kWordAgent;
        return;
    }
    // Matches the whole word in any case. A word that begins with the "LookAt" key gets the same
    // class further down, through FormClass.
    if (IsWord(word, "look") || IsWord(word, "looking")) {
        wordClass = kWordLook;
        return;
    }
    if (IsWord(word, "act") || IsWord(word, "acting")) {
        wordClass = kWordAct;
        return;
    }
    if (IsWord(word, "stop")) {
        wordClass = kWordStop;
        return;
    }
    if (IsWord(word, "s")) {
        wordClass = kWordSilent;
        return;
    }
    if (IsWord(word, "slightly") || IsWord(word, "very")) {
        wordClass = kWordNatLangMod;
        return;
    }
    if (IsWord(word, "at") || IsWord(word, "towards") || IsWord(word, "in") || IsWord(word, "on")) {
        wordClass = kWordPreposition;
        return;
    }
    // "0", ".0" and "0.0" are numbers though they read as zero.
    if (IsWord(word, "0") || IsWord(word, ".0") || IsWord(word, "0.0")) {
        wordClass = kWordFloat;
        return;
    }
    // Comes before the palette lookup, so a word with a number or an accent prefix in front is not
    // searched for in a style guide.
    if (const char* formClass = FormClass(word)) {
        wordClass = formClass;
        return;
    }
    // Otherwise the word is its own class, unless it names a palette class.
    wordClass = word;
    // Palette classes are searched in an actor's guide, so without an actor the word stays its own
    // class. A command that opens with a palette class therefore needs the actor already set in
    // the context.
    if (context.mActor.empty()) {
        return;
    }
    const String agent = LocalizationHooks::AgentForActor(context.mActor);
    // The first dash selects the body guide and is cut off with everything before it: "body-sad"
    // searches for "sad" there, while "sad" is searched for in the agent's ordinary style guide.
    const char* dash = static_cast<const char*>(std::memchr(word.c_str(), '-', word.length()));
    const bool body = dash != nullptr;
    const String className = body ? String(dash + 1, word.c_str() + word.length()) : word;
    StyleGuide* guide = LoadActingGuide(agent, body);
    // When no guide loads or the class is not in it, wordClass keeps the word itself, and Feed
    // then refuses it unless the current state has an edge of that name.
    if (guide != nullptr && guide->FindPaletteClassByName(className) != nullptr) {
        wordClass = kWordPalClass;
    }
}
