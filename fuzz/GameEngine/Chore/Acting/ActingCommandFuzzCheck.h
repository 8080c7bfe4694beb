// The checks the acting command fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The first byte of an input picks the default actor (of four: none, "BOB", "sue", "bob-body");
// the rest is the command text, any bytes and any length. The text is parsed in a small world
// (World below: an actor table for the agent map, two style guides when a handle cache exists,
// one of them standing in for the other when the selector byte's bit 2 is set); the hooks found
// before are put back when the world goes. Whatever the bytes, the parse must end, refuse texts
// beyond the bound with nothing stored, keep its fields in their ranges and its parameters under
// the grammar's keys, give the same context when repeated, and agree with the parameter-command
// answer; the context then goes through a sequence (sorting, stop resolution, filtering), and
// starts and stops must pair alike from either side.
//
// The fuzz target makes the world once for its run, so an input costs its three parses. A word
// that fits no transition starts a pending group, and every later word is appended to each
// pending group that could still move the machine and fed again: where the current state takes
// a name (an actor, an agent, a palette class) every group could, so a text of n words that
// never moves the machine from such a state takes up to about n * n / 2 classifications (about a
// second for 250 words under the sanitizers); elsewhere the groups are dropped and a parse
// grows with its words. A short command takes well under a millisecond.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "GameEngine/Chore/Acting/ActingCommandHooks.h"
#include "GameEngine/Chore/Acting/ActingCommandParser.h"
#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace ActingCommandFuzz {

inline constexpr const char* kGuideName = "acting_fuzz.style";
inline constexpr const char* kBodyGuideName = "acting_fuzz_body.style";
inline constexpr const char* kStandInName = "acting_fuzz_stand_in.style";
inline constexpr const char* kActors[4] = {"", "BOB", "sue", "bob-body"};

// Whether the stand-in replaces the guide during the current check.
inline bool gUseStandIn = false;

// The handles of the three guides, taken by the world (below) that is in place; the hooks hand
// them out, as the parser asks for a guide for every word it classifies.
struct Guides {
    Handle<StyleGuide> mGuide;
    Handle<StyleGuide> mBodyGuide;
    Handle<StyleGuide> mStandIn;
};
inline const Guides* gGuides = nullptr;

inline bool MapInUse() {
    return true;
}

// Whether text is literal (lower case) without regard to the case of its ASCII letters.
inline bool IsNoCase(const String& text, const char* literal) {
    const size_t length = std::strlen(literal);
    if (text.length() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != literal[i]) {
            return false;
        }
    }
    return true;
}

inline String AgentForActor(const String& actor) {
    if (IsNoCase(actor, "bob")) {
        return String("Robert");
    }
    if (IsNoCase(actor, "bob-body")) {
        return String("RobertBody");
    }
    if (IsNoCase(actor, "sue")) {
        return String("Susan");
    }
    return String();
}

inline Handle<StyleGuide> StyleGuideOf(const String& agent) {
    return agent == "Robert" && gGuides != nullptr ? gGuides->mGuide : Handle<StyleGuide>();
}

inline Handle<StyleGuide> BodyStyleGuideOf(const String& agent) {
    return (agent == "Robert" || agent == "RobertBody") && gGuides != nullptr ? gGuides->mBodyGuide
                                                                              : Handle<StyleGuide>();
}

inline Handle<StyleGuide> OverrideOf(const Handle<StyleGuide>& guide) {
    return gUseStandIn && gGuides != nullptr && guide.GetNameValue() == gGuides->mGuide.GetNameValue()
               ? gGuides->mStandIn
               : Handle<StyleGuide>();
}

// Caches a guide with these classes under name unless the cache holds one; nothing without a
// handle cache.
inline void EnsureGuide(const char* name, std::initializer_list<const char*> classes) {
    if (HandleObjectCache::Get() == nullptr) {
        return;
    }
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
    HandleObjectInfo* existing = HandleObjectCache::FindHandle(address).GetHandleObjectInfo();
    if (existing != nullptr && existing->GetObjectPointer() != nullptr) {
        return;
    }
    auto* guide = new StyleGuide();
    for (const char* className : classes) {
        guide->AddPaletteClass(true)->mName = className;
    }
    guide->GetPaletteClasses()[0]->GetAlternateNames().Push(String("glad"));
    HandleObjectCache::AddCachedObject(address, guide, GetMetaClassDescription<StyleGuide>());
}

inline bool IsGrammarKey(const String& key) {
    for (const char* known : {"natlangmod", "palclass", "stylename", "intensity", "faceaccent", "bodyaccent",
                              "looktarget", "pausetime", "linelength", "aliasid"}) {
        if (key == known) {
            return true;
        }
    }
    return false;
}

inline bool SameContext(const ActingCommandContext& a, const ActingCommandContext& b) {
    return a.mbValid == b.mbValid && a.mActor == b.mActor && a.mFocus == b.mFocus &&
           a.mCommand == b.mCommand && a.ParamsSubsetOf(b) && b.ParamsSubsetOf(a);
}

// Null when the parse of text with actor behaved.
inline const char* CheckParse(const String& text, const String& actor, uint8_t selector) {
    ActingCommandContext context;
    const bool valid = context.Parse(text, actor);
    if (valid != context.mbValid) {
        return "the result differs from mbValid";
    }
    if (text.length() > ActingCommandContext::kMaxTextLength &&
        (valid || !context.mParams.empty() || context.mFocus != ActingCommandContext::eFocus_Any ||
         context.mCommand != ActingCommandContext::eCommand_Start || !(context.mActor == actor))) {
        return "a text beyond the bound was read";
    }
    if (context.mFocus != 0 && context.mFocus != 1 && context.mFocus != 3) {
        return "the focus is out of range";
    }
    if (context.mCommand < 0 || context.mCommand > 4) {
        return "the command is out of range";
    }
    if (!(context.mActor == actor)) {
        for (uint64_t i = 0; i < context.mActor.length(); ++i) {
            const char c = context.mActor[i];
            if (c >= 'a' && c <= 'z') {
                return "an actor word was not upper-cased";
            }
        }
    }
    for (const auto& [key, value] : context.mParams) {
        if (!IsGrammarKey(key)) {
            return "a parameter key is not the grammar's";
        }
        if (value.length() > text.length()) {
            return "a parameter is longer than the text";
        }
    }
    const auto palClass = context.mParams.find(String("palclass"));
    const auto styleName = context.mParams.find(String("stylename"));
    if ((palClass == context.mParams.end()) != (styleName == context.mParams.end())) {
        return "a palette class without its style name";
    }
    if (styleName != context.mParams.end() && !styleName->second.empty() &&
        !(styleName->second == context.mActor) && !(styleName->second == context.mActor + "-body")) {
        return "a style name other than the actor's";
    }
    ActingCommandContext again(text, actor);
    if (!SameContext(context, again)) {
        return "a repeated parse differs";
    }
    float length = -7.0f;
    const bool parameter = ActingCommands::ParseParameterCommand(text, actor, length);
    if (parameter != (valid && context.mCommand == ActingCommandContext::eCommand_Silent)) {
        return "the parameter-command answer disagrees with the parse";
    }
    if (!parameter && length != -7.0f) {
        return "a refused parameter command changed the length";
    }

    // Through a sequence with a start and a stop of the same actor around it.
    ActingCommandSequence sequence;
    ActingCommandContext start(String("look"), actor);
    start.mPosition = 0.25f;
    ActingCommandContext stop(String("stop"), actor);
    stop.mPosition = 0.75f;
    context.mPosition = static_cast<float>(selector >> 4) / 15.0f;
    for (const ActingCommandContext* each : {&stop, &context, &start}) {
        // Starts and stops pair alike from either side (a pause, silent or alias command pairs
        // with anything from its own side only).
        const bool startOrStop = each->mCommand == ActingCommandContext::eCommand_Start ||
                                 each->mCommand == ActingCommandContext::eCommand_Stop;
        if (startOrStop &&
            (each->Matches(start) != start.Matches(*each) || each->Matches(stop) != stop.Matches(*each))) {
            return "pairing answers differently from the two sides";
        }
        if (sequence.InsertSorted(*each) == nullptr) {
            return "a sequence did not grow";
        }
    }
    for (int32_t i = 1; i < sequence.GetSize(); ++i) {
        if (sequence[i - 1].mPosition > sequence[i].mPosition) {
            return "a sequence is out of order";
        }
    }
    sequence.ResolveStops();
    ActingCommandSequence stops;
    sequence.Filter(stops, std::nullopt, ActingCommandContext::eCommand_Stop, &actor);
    for (const ActingCommandContext& each : stops) {
        if (each.mCommand != ActingCommandContext::eCommand_Stop || !each.mActor.IsEqualNoCase(actor)) {
            return "a filter kept what it should not";
        }
    }
    return nullptr;
}

// The world the checks parse in: the types registered, the guides cached (when a handle cache
// exists), and the hooks installed; the hooks found before are put back when it goes. Making it
// is the start-up work of a check: the fuzz target makes one for its whole run, the replay
// test one per input.
class World {
public:
    World()
        : mSavedLocalization(LocalizationHooks::Get()), mSavedActing(ActingCommandHooks::Get()),
          mpSavedGuides(gGuides) {
        PropertySetDescriptions::RegisterPropertySetTypes();
        RegisterRuleTypes();
        RegisterChoreTypes();
        ActingCommandParser::Get(); // the grammar, built on first use
        EnsureGuide(kGuideName, {"happy", "sad"});
        EnsureGuide(kBodyGuideName, {"slouch"});
        EnsureGuide(kStandInName, {"angry", "happy"});
        mGuides.mGuide = Handle<StyleGuide>(Symbol(kGuideName));
        mGuides.mBodyGuide = Handle<StyleGuide>(Symbol(kBodyGuideName));
        mGuides.mStandIn = Handle<StyleGuide>(Symbol(kStandInName));
        gGuides = &mGuides;
        LocalizationHooks::Get().mpAgentMapInUse = &MapInUse;
        LocalizationHooks::Get().mpAgentForActor = &AgentForActor;
        ActingCommandHooks::Get().mpGetStyleGuide = &StyleGuideOf;
        ActingCommandHooks::Get().mpGetBodyStyleGuide = &BodyStyleGuideOf;
        ActingCommandHooks::Get().mpFindOverride = &OverrideOf;
    }
    ~World() {
        LocalizationHooks::Get() = mSavedLocalization;
        ActingCommandHooks::Get() = mSavedActing;
        gGuides = mpSavedGuides;
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

private:
    LocalizationHooks::Hooks mSavedLocalization;
    ActingCommandHooks::Hooks mSavedActing;
    const Guides* mpSavedGuides;
    Guides mGuides;
};

// The check of one input in a world made beforehand; null when the parser behaved.
inline const char* CheckInWorld(const uint8_t* data, size_t size) {
    if (size == 0) {
        return nullptr;
    }
    const uint8_t selector = data[0];
    gUseStandIn = (selector & 0x4) != 0;
    const String actor(kActors[selector & 0x3]);
    const String text(reinterpret_cast<const char*>(data + 1), size - 1);
    return CheckParse(text, actor, selector);
}

} // namespace ActingCommandFuzz

// Null when the parser behaved; otherwise what went wrong. Makes the world for this input alone.
inline const char* ActingCommandFuzzCheck(const uint8_t* data, size_t size) {
    if (size == 0) {
        return nullptr;
    }
    const ActingCommandFuzz::World world;
    return ActingCommandFuzz::CheckInWorld(data, size);
}
