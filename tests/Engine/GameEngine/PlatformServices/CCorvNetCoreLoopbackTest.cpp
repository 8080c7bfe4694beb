// The voting client over real sockets: a server on 127.0.0.1 made by the test, the client's
// own connect, receive and send threads, and the client's owner side pumped by the test.
#include "Support/CorvNetLoopback.h"

#include "GameEngine/PlatformServices/CCorvNetCore.h"
#include "GameEngine/PlatformServices/CorvNetJson.h"
#include "GameEngine/PlatformServices/CorvNetLineSplitter.h"

#include "Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvnet_test::LoopbackServer;
using corvnet_test::LoopbackTcp;
using corvnet_test::PumpUntil;
using corvnet_test::RecordingListener;

// One service for the whole program: a thread that outlived its client may still use it.
LoopbackTcp& LoopbackService() {
    static LoopbackTcp* sTcp = new LoopbackTcp;
    return *sTcp;
}

Json::Value ParseCorvNetLine(const std::string& line) {
    Json::Value root;
    CorvNetJson::ParseObject(line.data(), line.size(), root);
    return root;
}

class CorvNetLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoopbackService().SetResolveFailure(0);
        CCorvNetCore::SetTcpService(&LoopbackService());
        ASSERT_TRUE(CCorvNetCore::Create(&mListener, &mpClient));
        ASSERT_TRUE(mpClient->Initialize());
    }
    void TearDown() override {
        if (mpClient != nullptr) {
            EXPECT_TRUE(CCorvNetCore::Destroy(mpClient));
        }
        CCorvNetCore::SetTcpService(nullptr);
    }

    // Connects to the server, which answers "connected"; the client then sent its connected
    // line and is in state 2 (3 in an episode).
    void Open(bool inEpisode = false) {
        mpClient->SetInEpisode(inEpisode);
        ASSERT_TRUE(mpClient->Connect("127.0.0.1", mServer.GetPort(), "ROOM"));
        mpClient->Update();
        ASSERT_TRUE(mServer.Accept());
        ASSERT_TRUE(mServer.Send("{\"status\":\"connected\"}\r\n"));
        const int32_t expected = inEpisode ? ICorvNet::eState_InEpisode : ICorvNet::eState_Connected;
        ASSERT_TRUE(PumpUntil(mpClient, [&] { return mpClient->GetState() == expected; }));
        ASSERT_TRUE(ServerLinesReach(1));
        mListener.mEvents.clear();
        mStateReplies = 0;
    }
    // Pumps the client until the server has received count lines in all.
    bool ServerLinesReach(size_t count) {
        return PumpUntil(mpClient, [&] { return mServer.ReadLines(count, 1).size() >= count; });
    }
    // Everything the server sent so far has been handled: the client answered a state request
    // sent after it.
    bool Sync() {
        mServer.Send("{\"message_type\":\"cp_request_corvnet_state\"}\r\n");
        const size_t expected = ++mStateReplies;
        return PumpUntil(mpClient, [&] {
            size_t replies = 0;
            for (const std::string& line : mServer.ReadLines(0, 1)) {
                replies += line.rfind("{\"message_type\":\"cp_corvnet_state\"", 0) == 0 ? 1 : 0;
            }
            return replies >= expected;
        });
    }
    const std::string& LastServerLine() { return mServer.ReadLines(0, 0).back(); }
    void Join(const std::string& uuid, const std::string& name = "") {
        mServer.Send("{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"" +
                     uuid + "\"" + (name.empty() ? "" : ",\"name\":\"" + name + "\"") + ",\"id\":\"" +
                     uuid.substr(0, 1) + "\"}\r\n");
    }

    LoopbackServer mServer;
    RecordingListener mListener;
    ICorvNet* mpClient = nullptr;
    size_t mStateReplies = 0;
};

TEST_F(CorvNetLoopbackTest, ConnectedStatusInAnEpisodePassesThroughTwoThenThreeAndSendsTheConnectedLine) {
    mpClient->SetInEpisode(true);
    ASSERT_TRUE(mpClient->Connect("127.0.0.1", mServer.GetPort(), "ROOM"));
    EXPECT_EQ(mpClient->GetState(), ICorvNet::eState_ServerConnecting);
    mpClient->Update();
    ASSERT_TRUE(mServer.Accept());
    ASSERT_TRUE(mServer.Send("{\"status\":\"connected\"}\r\n"));
    ASSERT_TRUE(PumpUntil(mpClient, [&] { return mpClient->GetState() == ICorvNet::eState_InEpisode; }));
    ASSERT_TRUE(ServerLinesReach(1));
    EXPECT_EQ(mServer.GetRaw(),
              "{\"message_type\":\"cp_gameclient_connected\",\"room_code\":\"ROOM\"}\n\r\n");
    mpClient->Update();
    EXPECT_EQ(mListener.mEvents, (std::vector<std::string>{"state 6 1 0", "state 1 2 0", "state 2 3 0"}));
    EXPECT_EQ(LoopbackService().GetStartups(), 1);
}

TEST_F(CorvNetLoopbackTest, ConnectAloneReachesNoNetworkUntilUpdate) {
    ASSERT_TRUE(mpClient->Connect("127.0.0.1", mServer.GetPort(), "ROOM"));
    EXPECT_FALSE(mServer.Accept(100)) << "the connect thread starts in Update";
    mpClient->Update();
    EXPECT_TRUE(mServer.Accept());
    EXPECT_EQ(corvnet_test::CountProcessThreads() > 0, true);
}

// What the first line, or the lack of a server, does to a connecting client.
TEST_F(CorvNetLoopbackTest, ConnectionFailuresEndInStateSixWithTheirReasons) {
    struct Case {
        const char* mpName;
        const char* mpFirstLine; // null: the server never answers
        bool mbResolveFails;
        bool mbNoServer;
        int32_t mReason;
    };
    const Case cases[] = {
        {"status other than connected", "{\"status\":\"full\"}\r\n", false, false,
         ICorvNet::eReason_NotConnected},
        {"first line without status", "{\"message_type\":\"x\"}\r\n", false, false,
         ICorvNet::eReason_NotConnected},
        {"server closes at once", nullptr, false, false, ICorvNet::eReason_ConnectionLost},
        {"name does not resolve", nullptr, true, false, ICorvNet::eReason_NotResolved},
        {"nothing listens", nullptr, false, true, ICorvNet::eReason_NoAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mListener.mEvents.clear();
        LoopbackService().SetResolveFailure(c.mbResolveFails ? -2 : 0);
        uint16_t port = mServer.GetPort();
        if (c.mbNoServer) {
            LoopbackServer closed; // bound, then gone: its port refuses connections
            port = closed.GetPort();
        }
        ASSERT_TRUE(mpClient->Connect("127.0.0.1", port, "ROOM"));
        mpClient->Update();
        if (!c.mbResolveFails && !c.mbNoServer) {
            ASSERT_TRUE(mServer.Accept());
            if (c.mpFirstLine != nullptr) {
                mServer.Send(c.mpFirstLine);
            } else {
                mServer.CloseClient();
            }
        }
        ASSERT_TRUE(PumpUntil(mpClient, [&] {
            return mpClient->GetState() == ICorvNet::eState_ServerDisconnected &&
                   mListener.mEvents.size() >= 2;
        }));
        EXPECT_EQ(mListener.mEvents.back(), "state 1 6 " + std::to_string(c.mReason));
        if (c.mpFirstLine != nullptr) {
            EXPECT_TRUE(mServer.WaitForEnd()) << "a refused connection is ended by the client";
        }
    }
    LoopbackService().SetResolveFailure(0);
    EXPECT_EQ(LoopbackService().GetOpenSockets(), 0) << "every socket of a failed connection is closed";
}

// Lines arrive however the stream is cut: two in one chunk, one over three chunks, lone CR or LF.
TEST_F(CorvNetLoopbackTest, ReceivedBytesBecomeLinesAtEveryLineEndAsTheyArrive) {
    ASSERT_NO_FATAL_FAILURE(Open());
    mServer.Send("{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"a\"}\r\n"
                 "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"b\"}\n");
    ASSERT_TRUE(Sync());
    EXPECT_EQ(mpClient->GetWebClientCount(), 2);
    mServer.Send("{\"message_type\":\"cp_webclient_connect_room\",");
    // The receive thread polls every 16 ms: a few polls later the first part is still held.
    EXPECT_FALSE(PumpUntil(
        mpClient, [&] { return mpClient->GetWebClientCount() == 3; }, 80));
    mServer.Send("\"room_code\":\"ROOM\",");
    mServer.Send("\"uuid\":\"c\"}\r");
    ASSERT_TRUE(PumpUntil(mpClient, [&] { return mpClient->GetWebClientCount() == 3; }));
    EXPECT_EQ(mListener.mEvents, (std::vector<std::string>{"connected a", "connected b", "connected c"}));
}

// A run of 64 KiB without a line end ends the connection as a loss; one byte less is a line.
TEST_F(CorvNetLoopbackTest, ARunOfSixtyFourKibibytesWithoutALineEndLosesTheConnection) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Join("a");
    // The longest line that passes: a connect message padded to 65535 bytes.
    std::string longest =
        "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"b\",\"pad\":\"";
    longest += std::string(CorvNetLineSplitter::kMaxRun - 1 - longest.size() - 2, 'x') + "\"}";
    ASSERT_EQ(longest.size(), CorvNetLineSplitter::kMaxRun - 1);
    mServer.Send(longest + "\n");
    ASSERT_TRUE(Sync());
    EXPECT_EQ(mpClient->GetWebClientCount(), 2);
    mListener.mEvents.clear();

    mServer.Send(std::string(CorvNetLineSplitter::kMaxRun, 'y'));
    ASSERT_TRUE(
        PumpUntil(mpClient, [&] { return mpClient->GetState() == ICorvNet::eState_ServerDisconnected; }));
    mpClient->Update();
    EXPECT_EQ(mListener.mEvents, (std::vector<std::string>{"state 2 6 5"}));
    EXPECT_EQ(mpClient->GetWebClientCount(), 0) << "the room is reset";
    EXPECT_TRUE(mServer.WaitForEnd()) << "the client ended the connection";
}

// The server closing the connection: state 6, reason 5, and the room reset when the owner
// thread takes the change.
TEST_F(CorvNetLoopbackTest, ALostConnectionResetsTheRoomOnTheOwnerThread) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Join("a");
    ASSERT_TRUE(Sync());
    mServer.CloseClient();
    // Until Update takes the change, the owner's table is untouched by the receive thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (mpClient->GetState() != ICorvNet::eState_ServerDisconnected &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(mpClient->GetState(), ICorvNet::eState_ServerDisconnected);
    EXPECT_EQ(mpClient->GetWebClientCount(), 1);
    mpClient->Update();
    EXPECT_EQ(mpClient->GetWebClientCount(), 0);
    EXPECT_EQ(mListener.mEvents, (std::vector<std::string>{"connected a", "state 2 6 5"}));
    // A new connection after the loss.
    ASSERT_NO_FATAL_FAILURE(Open());
}

TEST_F(CorvNetLoopbackTest, KillRoomSendsTheKillThenReportsEveryWebClientAndClosesTheSocket) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Join("b");
    Join("a");
    ASSERT_TRUE(Sync());
    mListener.mEvents.clear();
    ASSERT_TRUE(mpClient->KillRoom());
    EXPECT_EQ(mpClient->GetState(), ICorvNet::eState_ServerDisconnecting);
    ASSERT_TRUE(PumpUntil(mpClient, [&] { return mServer.WaitForEnd(1); }))
        << "the socket closes once the kill has left";
    EXPECT_EQ(LastServerLine(), "{\"message_type\":\"cp_gameclient_killroom\",\"room_code\":\"ROOM\"}");
    ASSERT_TRUE(PumpUntil(mpClient, [&] { return mListener.mEvents.size() >= 4; }));
    EXPECT_EQ(mListener.mEvents,
              (std::vector<std::string>{"state 2 5 0", "disconnected a", "disconnected b", "state 5 6 0"}));
    EXPECT_EQ(mpClient->GetWebClientCount(), 0);
    EXPECT_FALSE(mpClient->KillRoom());
    EXPECT_EQ(mpClient->GetLastErrorCode(), uint32_t{ICorvNet::eError_WrongState});
}

TEST_F(CorvNetLoopbackTest, PauseIsSentOnlyWhenItChanges) {
    EXPECT_FALSE(mpClient->SetPaused(true)) << "disconnected: stored, not sent";
    EXPECT_EQ(mpClient->GetLastErrorCode(), uint32_t{ICorvNet::eError_WrongState});
    EXPECT_TRUE(mpClient->IsPaused());
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_TRUE(mpClient->SetPaused(false));
    EXPECT_TRUE(mpClient->SetPaused(true));
    EXPECT_TRUE(mpClient->SetPaused(true));
    ASSERT_TRUE(Sync());
    const std::vector<std::string> lines = mServer.ReadLines(0, 0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1],
              "{\"message_type\":\"cp_gameclient_pause\",\"pause\":\"false\",\"room_code\":\"ROOM\"}");
    EXPECT_EQ(lines[2],
              "{\"message_type\":\"cp_gameclient_pause\",\"pause\":\"true\",\"room_code\":\"ROOM\"}");
    EXPECT_EQ(lines[3],
              "{\"message_type\":\"cp_corvnet_state\",\"paused\":\"true\",\"room_code\":\"ROOM\",\"state\":"
              "\"CORVNET_STATE_CONNECTED\"}");
}

// The error codes 6 to 9 over a live connection.
TEST_F(CorvNetLoopbackTest, OperationsRefusedInTheirStatesSetErrorsSixToNine) {
    EXPECT_FALSE(mpClient->PostChoices(nullptr));
    EXPECT_EQ(mpClient->GetLastErrorCode(), 9u);
    ICorvNetBallot* ballot = mpClient->CreateBallot("7");
    ballot->AddChoice()->SetField("id", "1");
    EXPECT_FALSE(mpClient->PostChoices(ballot));
    EXPECT_EQ(mpClient->GetLastErrorCode(), 6u) << "not connected";
    EXPECT_FALSE(mpClient->CloseVote());
    EXPECT_EQ(mpClient->GetLastErrorCode(), 6u);
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_FALSE(mpClient->CloseVote());
    EXPECT_EQ(mpClient->GetLastErrorCode(), 8u) << "no vote open";
    EXPECT_EQ(mpClient->FindWebClientByUuid("nobody"), nullptr);
    EXPECT_EQ(mpClient->GetLastErrorCode(), 7u);
    EXPECT_EQ(mpClient->FindWebClientByName(nullptr), nullptr);
    EXPECT_EQ(mpClient->GetLastErrorCode(), 9u);
    EXPECT_EQ(mpClient->GetWebClientByIndex(-1), nullptr);
    EXPECT_EQ(mpClient->GetLastErrorCode(), 9u);
    EXPECT_EQ(mpClient->GetWebClientByIndex(0), nullptr) << "an index equal to the count";
    EXPECT_EQ(mpClient->GetLastErrorCode(), 9u);
    EXPECT_TRUE(mpClient->PostChoices(ballot));
    EXPECT_FALSE(mpClient->PostChoices(ballot));
    EXPECT_EQ(mpClient->GetLastErrorCode(), 8u) << "already voting";
    EXPECT_FALSE(mpClient->Connect("127.0.0.1", mServer.GetPort(), "OTHER"));
    EXPECT_EQ(mpClient->GetLastErrorCode(), 1u) << "connected already";
    mpClient->DestroyBallot(ballot);
    ASSERT_TRUE(Sync());
    EXPECT_EQ(mServer.ReadLines(0, 0)[1], "{\"ballotid\":\"7\",\"choices\":[{\"id\":\"1\"}],\"message_type\":"
                                          "\"cp_gameclient_postchoices\",\"room_code\":\"ROOM\"}");
}

TEST_F(CorvNetLoopbackTest, TheWebClientListHoldsTheFirstFiftyOneByUuidAndTheServersCount) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::string burst;
    for (int i = 59; i >= 0; --i) {
        char uuid[8];
        std::snprintf(uuid, sizeof(uuid), "u%02d", i);
        burst += "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"" +
                 std::string(uuid) + "\"}\r\n";
    }
    burst += "{\"message_type\":\"cp_server_webclient_count\",\"room_code\":\"ROOM\",\"count\":\"75\"}\r\n";
    mServer.Send(burst);
    ASSERT_TRUE(Sync());
    ASSERT_EQ(mpClient->GetWebClientCount(), 60);
    const Json::Value list = ParseCorvNetLine(mpClient->GetWebClientListJson());
    EXPECT_EQ(list["count"].asInt(), 75);
    ASSERT_EQ(list["players"].size(), 51u);
    EXPECT_EQ(list["players"][0]["uuid"].asString(), "u00");
    EXPECT_EQ(list["players"][50]["uuid"].asString(), "u50");
    EXPECT_EQ(list["usetotals"].asString(), "true");
    EXPECT_EQ(list["message_type"].asString(), "corvnet_webclient_list");
}

TEST_F(CorvNetLoopbackTest, VoteResultsTakeTheLargerOfVotersAndServerTotals) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Join("2x"); // "id" property "2"
    Join("3y"); // "id" property "3"
    ICorvNetBallot* ballot = mpClient->CreateBallot("B1");
    ballot->AddChoice()->SetField("id", "2");
    ballot->AddChoice()->SetField("id", "3");
    ASSERT_TRUE(Sync());
    ASSERT_TRUE(mpClient->PostChoices(ballot));
    mpClient->DestroyBallot(ballot);
    mServer.Send(
        "{\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ROOM\",\"uuid\":\"2x\",\"vote\":\"2\"}\r\n"
        "{\"message_type\":\"cp_server_vote_totals\",\"room_code\":\"ROOM\",\"ballotid\":\"B1\",\"choices\":"
        "[{\"id\":\"2\",\"count\":\"5\"},{\"id\":\"3\",\"count\":\"0\"}]}\r\n");
    ASSERT_TRUE(Sync());
    const Json::Value results = ParseCorvNetLine(mpClient->GetVoteResultsJson());
    EXPECT_EQ(results["ballotid"].asString(), "B1");
    ASSERT_EQ(results["choices"].size(), 2u);
    EXPECT_EQ(results["choices"][0]["count"].asInt(), 5) << "the server's 5 beats one voter";
    EXPECT_EQ(results["choices"][0]["players"].size(), 1u);
    EXPECT_EQ(results["choices"][1]["count"].asInt(), 1) << "one voter beats the server's 0";
    EXPECT_EQ(results["denominator"].asInt(), 6);
    EXPECT_EQ(results["roomplayers"].size(), 2u);
    EXPECT_EQ(mpClient->FindWebClientByUuid("2x")->GetProperty("vote"), "2");
    EXPECT_TRUE(mpClient->CloseVote());
    EXPECT_EQ(mpClient->GetState(), ICorvNet::eState_Connected);
    EXPECT_EQ(ParseCorvNetLine(mpClient->GetVoteResultsJson())["denominator"].asInt(), 6)
        << "results stay after the vote";
}

// The engine's own use: the client never connects, and its end waits for nothing.
TEST_F(CorvNetLoopbackTest, AClientThatNeverConnectsStartsNoThreadAndEndsAtOnce) {
    EXPECT_FALSE(mpClient->Initialize()) << "started twice";
    EXPECT_EQ(mpClient->GetLastErrorCode(), 1u);
    EXPECT_EQ(mpClient->GetStateName(), "CORVNET_STATE_SERVER_DISCONNECTED");
    const int threads = corvnet_test::CountProcessThreads();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(CCorvNetCore::Destroy(mpClient));
    mpClient = nullptr;
    // Waiting for a thread would take the whole thread wait; anything shorter is only how long a
    // busy machine took to run the clean-up.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(CCorvNetCore::kThreadWaitMs));
    EXPECT_EQ(corvnet_test::CountProcessThreads(), threads);
    EXPECT_EQ(LoopbackService().GetStartups(), 0) << "the clean-up matched the start-up";
    EXPECT_FALSE(CCorvNetCore::Destroy(nullptr));
}

// Connecting, joining, killing and destroying, a hundred times: no thread, socket or heap
// block is left behind.
TEST_F(CorvNetLoopbackTest, HundredConnectKillDestroyCyclesLeaveNothingBehind) {
    EXPECT_TRUE(CCorvNetCore::Destroy(mpClient));
    mpClient = nullptr;
    const auto cycle = [&](bool kill) {
        ASSERT_TRUE(CCorvNetCore::Create(&mListener, &mpClient));
        ASSERT_TRUE(mpClient->Initialize());
        ASSERT_NO_FATAL_FAILURE(Open());
        Join("a");
        if (kill) {
            ASSERT_TRUE(mpClient->KillRoom());
            ASSERT_TRUE(PumpUntil(
                mpClient, [&] { return mpClient->GetState() == ICorvNet::eState_ServerDisconnected; }));
        }
        EXPECT_TRUE(CCorvNetCore::Destroy(mpClient));
        mpClient = nullptr;
        mServer.Forget();
        mListener.mEvents = std::vector<std::string>();
    };
    // Destroy waits a bounded time for the threads; on a busy machine the last ones may still be
    // on their way out, their thread-local blocks with them. The counts are read once they have
    // held for 100 ms (5 s at the most): a thread that never ends stays counted.
    const auto Settle = [](int& threadCount, int64_t& byteCount) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        threadCount = corvnet_test::CountProcessThreads();
        byteCount = EngineHeap::GetBytesInUse();
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline &&
               std::chrono::steady_clock::now() - since < std::chrono::milliseconds(100)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const int nowThreads = corvnet_test::CountProcessThreads();
            const int64_t nowBytes = EngineHeap::GetBytesInUse();
            if (nowThreads != threadCount || nowBytes != byteCount) {
                threadCount = nowThreads;
                byteCount = nowBytes;
                since = std::chrono::steady_clock::now();
            }
        }
    };
    int threads = 0;
    int sockets = 0;
    int64_t bytes = 0;
    for (int i = -1; i < 100; ++i) {
        SCOPED_TRACE(i);
        // Every other cycle ends while still connected, with the threads blocked in the socket.
        ASSERT_NO_FATAL_FAILURE(cycle(i % 2 == 0));
        if (i == -1) {
            // The first cycle made the system's, the library's and the test's lasting caches.
            Settle(threads, bytes);
            sockets = corvnet_test::CountSocketDescriptors();
        }
    }
    int endThreads = 0;
    int64_t endBytes = 0;
    Settle(endThreads, endBytes);
    EXPECT_EQ(endThreads, threads);
    EXPECT_EQ(corvnet_test::CountSocketDescriptors(), sockets);
    EXPECT_EQ(LoopbackService().GetOpenSockets(), 0);
    EXPECT_EQ(endBytes, bytes);
}

} // namespace
