// The checks the voting client's fuzz target runs on every input, shared with the test that
// replays the corpus.
//
// The input's first byte chooses the client's starting state (1 to 5), whether it is in an
// episode, whether a ballot of two choices is posted first, and the chunk size; the rest is
// what the server sends, handed to the receive path in chunks of that size, each followed by
// the owner's Update. Whatever the bytes: the state stays a known one after every chunk; and at
// the end no more web clients exist than lines arrived, every line the client queued is one
// JSON object followed by carriage return and line feed, the two JSON texts parse, and the
// web-client list holds at most 51 players.
#pragma once

#include "GameEngine/PlatformServices/CorvNetTestAccess.h"

#include "GameEngine/PlatformServices/CCorvNetCore.h"
#include "GameEngine/PlatformServices/CorvNetJson.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace CorvNetLineFuzz {

// Counts the listener's calls and checks that each names a web client.
class CheckingListener final : public ICorvNetListener {
public:
    void OnStateChanged(int32_t, int32_t newState, int32_t) override {
        mbBad = mbBad || newState < 0 || newState > 6;
    }
    void OnWebClientConnected(ICorvNetWebClient* client) override { Check(client); }
    void OnWebClientDisconnected(ICorvNetWebClient* client) override { Check(client); }
    void OnWebClientFeedback(ICorvNetWebClient* client) override { Check(client); }
    void OnWebClientVote(ICorvNetWebClient* client) override { Check(client); }
    bool mbBad = false;

private:
    void Check(ICorvNetWebClient* client) { mbBad = mbBad || client == nullptr; }
};

// Null when the client's state and texts are sound.
inline const char* CheckClient(ICorvNet* client, size_t lines) {
    if (client->GetState() < 0 || client->GetState() > 6) {
        return "the state is unknown";
    }
    if (static_cast<size_t>(client->GetWebClientCount()) > lines) {
        return "more web clients than lines";
    }
    for (const std::string& line : CCorvNetCoreTestAccess::TakeOutgoing(client)) {
        Json::Value root;
        if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0 ||
            !CorvNetJson::ParseObject(line.data(), line.size() - 2, root)) {
            return "a queued line is no JSON object with its line end";
        }
    }
    Json::Value list;
    const std::string listText = client->GetWebClientListJson();
    if (!CorvNetJson::ParseObject(listText.data(), listText.size(), list)) {
        return "the web-client list does not parse";
    }
    if (list.isMember("players") && list["players"].size() > 51) {
        return "the web-client list holds more than 51 players";
    }
    const std::string results = client->GetVoteResultsJson();
    Json::Value resultsRoot;
    if (!results.empty() && !CorvNetJson::ParseObject(results.data(), results.size(), resultsRoot)) {
        return "the vote results do not parse";
    }
    return nullptr;
}

} // namespace CorvNetLineFuzz

// Null when the client behaved; otherwise what went wrong.
inline const char* CorvNetLineFuzzCheck(const uint8_t* data, size_t size) {
    if (size == 0) {
        return nullptr;
    }
    const uint8_t control = data[0];
    CorvNetLineFuzz::CheckingListener listener;
    ICorvNet* client = nullptr;
    if (!CCorvNetCore::Create(&listener, &client)) {
        return "no client";
    }
    CCorvNetCoreTestAccess::SetRoomCode(client, "ROOM");
    CCorvNetCoreTestAccess::SetState(client, 1 + control % 5);
    client->SetInEpisode((control & 8) != 0);
    if ((control & 16) != 0) {
        ICorvNetBallot* ballot = client->CreateBallot("B");
        ballot->AddChoice()->SetField("id", "1");
        ballot->AddChoice()->SetField("id", "2");
        client->PostChoices(ballot);
        client->DestroyBallot(ballot);
    }
    const size_t chunk = 1 + static_cast<size_t>(control >> 5) * 23;
    CorvNetLineSplitter splitter;
    size_t lines = 0;
    const char* failure = nullptr;
    for (size_t at = 1; at < size && failure == nullptr; at += chunk) {
        const size_t length = size - at < chunk ? size - at : chunk;
        for (size_t i = at; i < at + length; ++i) {
            lines += data[i] == '\r' || data[i] == '\n' ? 1 : 0;
        }
        CCorvNetCoreTestAccess::Receive(client, splitter, data + at, length);
        client->Update();
        if (client->GetState() < 0 || client->GetState() > 6) {
            failure = "the state is unknown";
        } else if (splitter.GetPendingSize() >= CorvNetLineSplitter::kMaxRun) {
            failure = "the pending run reached the cap";
        }
    }
    if (failure == nullptr) {
        failure = CorvNetLineFuzz::CheckClient(client, lines);
    }
    if (failure == nullptr && listener.mbBad) {
        failure = "a listener call named no web client or an unknown state";
    }
    CCorvNetCore::Destroy(client);
    return failure;
}
