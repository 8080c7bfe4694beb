// The checks the acting command fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The first byte of an input picks the default actor (of four: none, "BOB", "sue", "bob-body");
// the rest is the command text, any bytes and any length. The text is parsed in a small world
// the check installs for the call (an actor table for the agent map, two style guides when a
// handle cache exists, one of them standing in for the other when the selector byte's bit 2 is
// set) and the hooks found before are put back afterwards. Whatever the bytes, the parse must
// end, refuse texts beyond the bound with nothing stored, keep its fields in their ranges and
// its parameters under the grammar's keys, give the same context when repeated, and agree with
// the parameter-command answer; the context then goes through a sequence (sorting, stop
// resolution, filtering), and starts and stops must pair alike from either side.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "GameEngine/Chore/Acting/ActingCommandHooks.h"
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

inline bool MapInUse() {
    return true;
}

inline String AgentForActor(const String& actor) {
    if (actor.IsEqualNoCase(String("bob"))) {
        return String("Robert");
    }
    if (actor.IsEqualNoCase(String("bob-body"))) {
        return String("RobertBody");
    }
    if (actor.IsEqualNoCase(String("sue"))) {
        return String("Susan");
    }
    return String();
}

inline Handle<StyleGuide> StyleGuideOf(const String& agent) {
    return agent == "Robert" ? Handle<StyleGuide>(Symbol(kGuideName)) : Handle<StyleGuide>();
}

inline Handle<StyleGuide> BodyStyleGuideOf(const String& agent) {
    return agent == "Robert" || agent == "RobertBody" ? Handle<StyleGuide>(Symbol(kBodyGuideName))
                                                      : Handle<StyleGuide>();
}

inline Handle<StyleGuide> OverrideOf(const Handle<StyleGuide>& guide) {
    return gUseStandIn && guide.GetNameValue() == Symbol(kGuideName).GetCRC()
               ? Handle<StyleGuide>(Symbol(kStandInName))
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

} // namespace ActingCommandFuzz

// Null when the parser behaved; otherwise what went wrong.
inline const char* ActingCommandFuzzCheck(const uint8_t* data, size_t size) {
    if (size == 0) {
        return nullptr;
    }
    PropertySetDescriptions::RegisterPropertySetTypes();
    RegisterRuleTypes();
    RegisterChoreTypes();
    ActingCommandFuzz::EnsureGuide(ActingCommandFuzz::kGuideName, {"happy", "sad"});
    ActingCommandFuzz::EnsureGuide(ActingCommandFuzz::kBodyGuideName, {"slouch"});
    ActingCommandFuzz::EnsureGuide(ActingCommandFuzz::kStandInName, {"angry", "happy"});

    const LocalizationHooks::Hooks savedLocalization = LocalizationHooks::Get();
    const ActingCommandHooks::Hooks savedActing = ActingCommandHooks::Get();
    LocalizationHooks::Get().mpAgentMapInUse = &ActingCommandFuzz::MapInUse;
    LocalizationHooks::Get().mpAgentForActor = &ActingCommandFuzz::AgentForActor;
    ActingCommandHooks::Get().mpGetStyleGuide = &ActingCommandFuzz::StyleGuideOf;
    ActingCommandHooks::Get().mpGetBodyStyleGuide = &ActingCommandFuzz::BodyStyleGuideOf;
    ActingCommandHooks::Get().mpFindOverride = &ActingCommandFuzz::OverrideOf;

    const uint8_t selector = data[0];
    ActingCommandFuzz::gUseStandIn = (selector & 0x4) != 0;
    const String actor(ActingCommandFuzz::kActors[selector & 0x3]);
    const String text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* failure = ActingCommandFuzz::CheckParse(text, actor, selector);

    LocalizationHooks::Get() = savedLocalization;
    ActingCommandHooks::Get() = savedActing;
    return failure;
}
