// The acting command parser beside a plain reference in the same run: parsing the six-word
// command "actor7 stop act very happy now" (an actor, a stop of acting with a modifier and a
// palette class, and a word that fits nothing) against a 300-actor map and a style guide of 20
// classes, beside splitting the same text into words and looking each, lower-cased, up in a
// std::unordered_map of the 300 actors. The parser's world answers through hooks backed by the
// same kind of hash map, as the project's agent map keeps an index beside its entries.
#include "GameEngine/Chore/Acting/ActingCommandHooks.h"
#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <unordered_map>

namespace {

constexpr int kCommandBenchActors = 300;
constexpr int kCommandBenchClasses = 20;
constexpr const char* kSixWordCommand = "actor7 stop act very happy now";

std::string CommandBenchLowerCase(const char* text, size_t length) {
    std::string lower(text, length);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

struct CommandWorld {
    // Lower-cased actor name to agent name.
    std::unordered_map<std::string, std::string> mActors;
    std::unordered_map<std::string, String> mEngineActors;
    Handle<StyleGuide> mGuide;

    CommandWorld() {
        bench::EnsureHandleCache();
        PropertySetDescriptions::RegisterPropertySetTypes();
        RegisterRuleTypes();
        RegisterChoreTypes();
        for (int i = 0; i < kCommandBenchActors; ++i) {
            const std::string actor = "actor" + std::to_string(i);
            const std::string agent = "Agent" + std::to_string(i);
            mActors[actor] = agent;
            mEngineActors[actor] = String(agent.c_str());
        }
        auto* guide = new StyleGuide();
        for (int i = 0; i < kCommandBenchClasses; ++i) {
            guide->AddPaletteClass(true)->mName = String(("mood" + std::to_string(i)).c_str());
        }
        guide->GetPaletteClasses()[kCommandBenchClasses / 2]->mName = String("happy");
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol("bench_actor.style"), eResourceScheme_CVCache);
        HandleObjectCache::AddCachedObject(address, guide, GetMetaClassDescription<StyleGuide>());
        mGuide = Handle<StyleGuide>(Symbol("bench_actor.style"));
    }
};

CommandWorld& CommandBenchWorld() {
    return bench::Shared<CommandWorld>();
}

bool BenchMapInUse() {
    return true;
}

String BenchAgentForActor(const String& actor) {
    auto found = CommandBenchWorld().mEngineActors.find(CommandBenchLowerCase(actor.c_str(), actor.length()));
    return found != CommandBenchWorld().mEngineActors.end() ? found->second : String();
}

Handle<StyleGuide> BenchStyleGuide(const String& agent) {
    return agent.empty() ? Handle<StyleGuide>() : CommandBenchWorld().mGuide;
}

void InstallBenchHooks() {
    CommandBenchWorld();
    LocalizationHooks::Get().mpAgentMapInUse = &BenchMapInUse;
    LocalizationHooks::Get().mpAgentForActor = &BenchAgentForActor;
    ActingCommandHooks::Get().mpGetStyleGuide = &BenchStyleGuide;
    ActingCommandHooks::Get().mpGetBodyStyleGuide = &BenchStyleGuide;
}

void RemoveBenchHooks() {
    LocalizationHooks::Get().mpAgentMapInUse = nullptr;
    LocalizationHooks::Get().mpAgentForActor = nullptr;
    ActingCommandHooks::Reset();
}

void ActingCommandReference(benchmark::State& state) {
    const std::unordered_map<std::string, std::string>& actors = CommandBenchWorld().mActors;
    const std::string text(kSixWordCommand);
    for (auto _ : state) {
        size_t found = 0;
        size_t position = 0;
        while (position < text.size()) {
            const size_t start = text.find_first_not_of(", ", position);
            if (start == std::string::npos) {
                break;
            }
            size_t end = text.find_first_of(", ", start);
            if (end == std::string::npos) {
                end = text.size();
            }
            found += actors.count(CommandBenchLowerCase(text.data() + start, end - start));
            position = end;
        }
        benchmark::DoNotOptimize(found);
    }
}

void ActingCommandParse(benchmark::State& state) {
    InstallBenchHooks();
    const String text(kSixWordCommand);
    const String speaker("actor3");
    for (auto _ : state) {
        ActingCommandSequence::Context context;
        benchmark::DoNotOptimize(context.Parse(text, speaker));
        benchmark::DoNotOptimize(context.mParams.size());
    }
    ActingCommandSequence::Context check(text, speaker);
    if (!check.mbValid || check.mParams.size() != 3) {
        state.SkipWithError("the command did not parse as expected");
    }
    RemoveBenchHooks();
}

BENCHMARK(ActingCommandReference)->Name("ActingCommand/Reference");
BENCHMARK(ActingCommandParse)->Name("ActingCommand/Parse");

} // namespace
