// The agent map's actor lookup beside a plain reference in the same run: AgentMap::ActorToAgent
// over a map of 300 agents, asked for actors in mixed letter case (one in eight unknown), beside
// a std::unordered_map find of the same actors' lower-cased names (lower-cased beforehand).
#include "BenchSupport.h"
#include "GameEngine/Chore/Acting/AgentMap.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kAgentMapBenchAgents = 300;

struct AgentMapWorld {
    AgentMap mMap;
    std::unordered_map<std::string, std::string> mReference;
    std::vector<String> mQueries;
    std::vector<std::string> mLowerQueries;

    AgentMapWorld() {
        for (int i = 0; i < kAgentMapBenchAgents; ++i) {
            const std::string agent = "Agent_" + std::to_string(i * 7919 % 1000);
            const std::string actor = "Actor Name " + std::to_string(i);
            AgentMap::AgentMapEntry entry;
            entry.mzName = String(agent.c_str());
            entry.mzActor = String(actor.c_str());
            mMap.SetEntry(entry.mzName, entry);
            std::string lower = actor;
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            mReference.emplace(lower, agent);
        }
        std::mt19937 random(62);
        for (int i = 0; i < 1024; ++i) {
            const int which = static_cast<int>(random() % (kAgentMapBenchAgents + kAgentMapBenchAgents / 7));
            std::string actor = "Actor Name " + std::to_string(which);
            for (char& c : actor) {
                if (random() % 2 == 0) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
            }
            mQueries.emplace_back(actor.c_str());
            for (char& c : actor) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            mLowerQueries.push_back(actor);
        }
        mMap.ActorToAgent(mQueries[0]); // the index is built before timing
    }
};

AgentMapWorld& AgentMapBenchWorld() {
    return bench::Shared<AgentMapWorld>();
}

void BM_AgentMap_ActorToAgent(benchmark::State& state) {
    AgentMapWorld& world = AgentMapBenchWorld();
    size_t i = 0;
    for (auto _ : state) {
        String agent = world.mMap.ActorToAgent(world.mQueries[i++ & 1023]);
        benchmark::DoNotOptimize(agent);
    }
}
BENCHMARK(BM_AgentMap_ActorToAgent)->Name("AgentMapActorToAgent300/ActorToAgent");

void BM_AgentMap_Reference_UnorderedMapLowerCased(benchmark::State& state) {
    AgentMapWorld& world = AgentMapBenchWorld();
    size_t i = 0;
    for (auto _ : state) {
        const auto found = world.mReference.find(world.mLowerQueries[i++ & 1023]);
        // The answer is copied out, as ActorToAgent returns its own text.
        std::string agent = found != world.mReference.end() ? found->second : std::string();
        benchmark::DoNotOptimize(agent);
    }
}
BENCHMARK(BM_AgentMap_Reference_UnorderedMapLowerCased)->Name("AgentMapActorToAgent300/Reference");

} // namespace
