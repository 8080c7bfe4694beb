// The voting client's receive side beside JsonCpp alone, in the same run: 10,000 vote lines of
// 100 web clients, received in 4096-byte chunks (as the receive thread reads them), cut into
// lines, queued, parsed and dispatched by the owner's Update, beside Json::Reader parsing the
// same 10,000 lines, already cut, into values.
#include "CorvNetTestAccess.h"

#include "GameEngine/PlatformServices/CCorvNetCore.h"

#include <benchmark/benchmark.h>

#include <json/json.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Parsing alone is timed against the client's whole path from received bytes to listener calls, on
// the same vote lines. VoterUuid gives a voter the same id in the join and vote lines, which lets
// the client match votes to its members. CorvNetVoteClient first brings the client into a voting
// room: room code and state, then the joins, then a posted ballot. The timed loop then feeds
// chunks through one line splitter and calls Update after each.
constexpr int kVoteLines = 10000;
constexpr int kVoters = 100;
constexpr size_t kReceiveChunk = 4096;

// Version-4 uuids, random from their first digit on, as web pages make them.
std::string VoterUuid(int voter) {
    // Seeded by the voter's number, so repeated calls for one voter give the same text.
    std::mt19937_64 random(static_cast<uint64_t>(voter) * 7919u + 1u);
    char text[40];
    const uint64_t high = random();
    const uint64_t low = random();
    // The literal 4 is the version digit, and 0x8000 with 14 random bits makes the fourth group
    // begin with 8, 9, a or b. The text is 36 characters plus the terminator, which fits the
    // buffer.
    std::snprintf(text, sizeof(text), "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFF),
                  static_cast<unsigned>(0x8000 | (low >> 48 & 0x3FFF)),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

// The vote lines, each ended by carriage return and line feed.
const std::vector<std::string>& VoteLines() {
    // Built once, on the first call. Both benchmarks fetch the lines before their loops, so
    // building them is not timed.
    static const std::vector<std::string> sLines = [] {
        std::vector<std::string> lines;
        for (int i = 0; i < kVoteLines; ++i) {
            lines.push_back("{\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ROOM\",\"uuid\":\"" +
                            VoterUuid(i % kVoters) + "\",\"vote\":\"" + std::to_string(1 + i % 3) +
                            "\"}\r\n");
        }
        return lines;
    }();
    return sLines;
}

// Counts the votes the client reports.
class CorvNetVoteCounter final : public ICorvNetListener {
public:
    void OnStateChanged(int32_t, int32_t, int32_t) override {}
    void OnWebClientConnected(ICorvNetWebClient*) override {}
    void OnWebClientDisconnected(ICorvNetWebClient*) override {}
    void OnWebClientFeedback(ICorvNetWebClient*) override {}
    // Counts repeat votes of the same client too; the final check relies on this, as 100 voters
    // send 10,000 votes per iteration.
    void OnWebClientVote(ICorvNetWebClient*) override { ++mVotes; }
    int64_t mVotes = 0;
};

void CorvNetVoteReference(benchmark::State& state) {
    const std::vector<std::string>& lines = VoteLines();
    for (auto _ : state) {
        Json::Reader reader;
        for (const std::string& line : lines) {
            Json::Value value;
            // The length is cut by 2 to leave out the carriage return and line feed. The last
            // argument turns comment collection off.
            reader.parse(line.data(), line.data() + line.size() - 2, value, false);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * kVoteLines);
}

void CorvNetVoteClient(benchmark::State& state) {
    std::string stream;
    // Joined into one stream so that chunk borders fall inside lines, as 4096 is not a multiple of
    // the 114 bytes of a line.
    for (const std::string& line : VoteLines()) {
        stream += line;
    }
    ICorvNet* client = nullptr;
    CorvNetVoteCounter counter;
    // The client reports to counter, which is declared earlier and so outlives the client
    // destroyed at the end.
    CCorvNetCore::Create(&counter, &client);
    CCorvNetCoreTestAccess::SetRoomCode(client, "ROOM");
    CCorvNetCoreTestAccess::SetState(client, ICorvNet::eState_Connected);
    CorvNetLineSplitter splitter;
    std::string joins;
    for (int voter = 0; voter < kVoters; ++voter) {
        joins += "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"" +
                 VoterUuid(voter) + "\",\"name\":\"voter\"}\r\n";
    }
    CCorvNetCoreTestAccess::Receive(client, splitter, joins);
    // Dispatches the joins before the ballot is posted, so all voters are in the room when voting
    // starts.
    client->Update();
    ICorvNetBallot* ballot = client->CreateBallot("B");
    // These ids are the three values the vote lines carry.
    for (const char* id : {"1", "2", "3"}) {
        ballot->AddChoice()->SetField("id", id);
    }
    client->PostChoices(ballot);
    client->DestroyBallot(ballot);
    CCorvNetCoreTestAccess::TakeOutgoing(client);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kReceiveChunk) {
            // The last chunk is shorter: 1,140,000 bytes make 278 full chunks and one of 1,312.
            // The stream ends on a complete line, so the splitter starts the next iteration with
            // nothing left over.
            const size_t length = stream.size() - at < kReceiveChunk ? stream.size() - at : kReceiveChunk;
            CCorvNetCoreTestAccess::Receive(client, splitter, bytes + at, length);
            client->Update();
        }
    }
    // A client that ignored votes would look fast, so the run counts only if all voters are
    // present, voting is still open and every line sent was reported as a vote.
    if (client->GetWebClientCount() != kVoters || client->GetState() != ICorvNet::eState_Voting ||
        counter.mVotes != state.iterations() * kVoteLines) {
        state.SkipWithError("the votes did not reach the room");
    }
    CCorvNetCore::Destroy(client);
    state.SetItemsProcessed(state.iterations() * kVoteLines);
}

} // namespace

BENCHMARK(CorvNetVoteReference)->Name("CorvNetVoteLines/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(CorvNetVoteClient)->Name("CorvNetVoteLines/ReceiveAndDispatch")->Unit(benchmark::kMillisecond);
