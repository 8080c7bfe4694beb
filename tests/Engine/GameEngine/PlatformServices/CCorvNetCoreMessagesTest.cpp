// What each received message does to the room, the postings and the JSON texts, driven through
// the receive path without a network: bytes go in as the receive thread hands them over, and
// the lines the client queued for the send thread are taken out.
#include "GameEngine/PlatformServices/CorvNetTestAccess.h"
#include "Support/CorvNetLoopback.h"

#include "GameEngine/PlatformServices/CCorvNetCore.h"
#include "GameEngine/PlatformServices/CorvNetJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Access = CCorvNetCoreTestAccess;

// Drives one client through a room's life without a socket: SetUp gives it the room code ROOM and
// the connected state by hand, and each test then feeds wire text in and reads the outcome back.
// Deliver passes bytes through the line splitter and runs Update on the same thread, so a result
// can be checked right after the call. Outcomes show up in the client's web clients, state and
// ballot, in the events the listener recorded, and in the lines that TakeOutgoing removes from the
// send queue. Both the queue and the event list accumulate, so tests empty them before a step
// whose output they compare exactly.
class CorvNetMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Create, so the client starts without a TCP service. The status line test
        // relies on this when it expects no send thread.
        CCorvNetCore::SetTcpService(nullptr);
        ASSERT_TRUE(CCorvNetCore::Create(&mListener, &mpClient));
        // Without a connection nothing else sets the room or the state. The room must equal the
        // one Message writes, because a join for another room is dropped.
        Access::SetRoomCode(mpClient, "ROOM");
        Access::SetState(mpClient, ICorvNet::eState_Connected);
    }
    // The listener is a fixture member and is destroyed after TearDown, so it still exists while
    // the client is being destroyed.
    void TearDown() override { EXPECT_TRUE(CCorvNetCore::Destroy(mpClient)); }

    // Hands the bytes to the receive path and lets the owner take them.
    void Deliver(const std::string& bytes) {
        // The splitter lives as long as the fixture and keeps an unfinished line between calls.
        // Text delivered without a line end would therefore be joined to the next delivery.
        Access::Receive(mpClient, mSplitter, bytes);
        mpClient->Update();
    }
    // One message of the given type for room ROOM with the further members (JSON text without
    // braces, or empty).
    static std::string Message(const std::string& type, const std::string& members) {
        // With type cp_webclient_vote and members "uuid":"a" this gives
        // {"message_type":"cp_webclient_vote","room_code":"ROOM","uuid":"a"} and CR LF. Empty
        // members also drop the comma, which would otherwise make the object invalid JSON.
        return "{\"message_type\":\"" + type + "\",\"room_code\":\"ROOM\"" +
               (members.empty() ? "" : "," + members) + "}\r\n";
    }
    void Join(const std::string& uuid, const std::string& members = "") {
        Deliver(Message("cp_webclient_connect_room",
                        "\"uuid\":\"" + uuid + "\"" + (members.empty() ? "" : "," + members)));
    }
    // Posts a ballot with the choices 1 and 2, which puts the client in the voting state that vote
    // messages need. The ballot is still the caller's after posting and is destroyed here, while
    // the client goes on with its own current ballot.
    void PostTwoChoices(const char* id = "B") {
        ICorvNetBallot* ballot = mpClient->CreateBallot(id);
        ballot->AddChoice()->SetField("id", "1");
        ballot->AddChoice()->SetField("id", "2");
        EXPECT_TRUE(mpClient->PostChoices(ballot));
        mpClient->DestroyBallot(ballot);
    }

    corvnet_test::RecordingListener mListener;
    CorvNetLineSplitter mSplitter;
    ICorvNet* mpClient = nullptr;
};

// One web client is present before the refused lines arrive, so a wrongly accepted line shows up
// as a count of 2, and a duplicate join can be tried against it.
TEST_F(CorvNetMessagesTest, AJoinNeedsTheRoomAndANewValidUuid) {
    struct Case {
        const char* mpName;
        std::string mLine;
    };
    // Type and room code are compared with case, so "room" is not ROOM. The text Invalid counts as
    // no uuid at all. The half object lacks only its closing brace, yet nothing is taken from the
    // members before the break.
    const Case refused[] = {
        {"no uuid", Message("cp_webclient_connect_room", "\"name\":\"n\"")},
        {"uuid Invalid", Message("cp_webclient_connect_room", "\"uuid\":\"Invalid\"")},
        {"uuid an array", Message("cp_webclient_connect_room", "\"uuid\":[\"x\"]")},
        {"other room",
         "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"room\",\"uuid\":\"z\"}\r\n"},
        {"no room", "{\"message_type\":\"cp_webclient_connect_room\",\"uuid\":\"z\"}\r\n"},
        {"uuid present", Message("cp_webclient_connect_room", "\"uuid\":\"a\",\"name\":\"second\"")},
        {"not an object", "[\"cp_webclient_connect_room\"]\r\n"},
        {"half an object",
         "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"q\"\r\n"},
        {"type in other case",
         "{\"message_type\":\"CP_WEBCLIENT_CONNECT_ROOM\",\"room_code\":\"ROOM\",\"uuid\":\"q\"}\r\n"},
    };
    // Covers each kind of JSON value a join may carry: a string is kept as it is, 7 becomes "7",
    // true becomes "true", null reads as empty text, and an array is skipped.
    Join("a", "\"name\":\"first\",\"age\":7,\"flag\":true,\"none\":null,\"list\":[1]");
    for (const Case& c : refused) {
        SCOPED_TRACE(c.mpName);
        Deliver(c.mLine);
        EXPECT_EQ(mpClient->GetWebClientCount(), 1);
    }
    ICorvNetWebClient* client = mpClient->FindWebClientByUuid("a");
    ASSERT_NE(client, nullptr);
    // Still the first name: the refused second join for uuid a did not overwrite the properties of
    // the client already there.
    EXPECT_EQ(client->GetProperty("name"), "first");
    EXPECT_EQ(client->GetProperty("age"), "7");
    EXPECT_EQ(client->GetProperty("flag"), "true");
    EXPECT_EQ(client->GetProperty("none"), "");
    // GetProperty returns empty text for a missing property too, so absence has to be checked in
    // the property map itself.
    const auto& properties = static_cast<CCorvNetWebClient*>(client)->GetProperties();
    EXPECT_EQ(properties.count("list"), 0u) << "an array is no text";
    EXPECT_EQ(properties.count("message_type") + properties.count("room_code"), 0u);
    EXPECT_FALSE(client->SetProperty("uuid", "b")) << "the uuid is fixed";
    EXPECT_FALSE(client->SetProperty("name", nullptr));
    // Refused joins are silent: the listener hears of the one accepted join and nothing else.
    EXPECT_EQ(mListener.mEvents, (std::vector<std::string>{"connected a"}));
}

// Feedback values are added to a counter per member name, starting from 0, while a property that
// came with the join keeps its text.
TEST_F(CorvNetMessagesTest, FeedbackAddsToCountersAndLeavesFixedPropertiesAlone) {
    Join("a", "\"name\":\"n\"");
    // Sent twice, so thumbsup goes 0, 1, 2. The member name meets the property fixed by the join,
    // and its "5" is ignored.
    const std::string feedback =
        Message("cp_webclient_feedback", "\"uuid\":\"a\",\"thumbsup\":\"1\",\"name\":\"5\"");
    Deliver(feedback);
    Deliver(feedback);
    Deliver(Message("cp_webclient_feedback", "\"uuid\":\"a\",\"thumbsup\":\"lots\",\"other\":\"-3\""));
    // 99999999999 is cut to 2147483647 when read, and the following 1 must not wrap the sum to a
    // negative number.
    Deliver(Message("cp_webclient_feedback", "\"uuid\":\"a\",\"big\":\"99999999999\""));
    Deliver(Message("cp_webclient_feedback", "\"uuid\":\"a\",\"big\":\"1\""));
    // Only a number at the very start counts. " 5" begins with a space and gives 0, while "+4x"
    // gives 4 because the sign is accepted and the rest after the digits is ignored.
    Deliver(Message("cp_webclient_feedback", "\"uuid\":\"a\",\"spaced\":\" 5\",\"signed\":\"+4x\""));
    // No web client has this uuid, so the message neither creates one nor raises an event. That is
    // why the event count below is 1 + 6 although seven feedback messages were delivered.
    Deliver(Message("cp_webclient_feedback", "\"uuid\":\"nobody\",\"thumbsup\":\"1\""));
    auto* client = static_cast<CCorvNetWebClient*>(mpClient->FindWebClientByUuid("a"));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetProperty("thumbsup"), "2") << "a value without a leading number adds 0";
    EXPECT_EQ(client->FindProperty("thumbsup")->mKind, ICorvNetWebClient::eKind_Feedback);
    EXPECT_EQ(client->GetProperty("other"), "-3");
    EXPECT_EQ(client->GetProperty("big"), "2147483647") << "numbers saturate at 32 bits";
    EXPECT_EQ(client->GetProperty("spaced"), "0") << "white space before the number leaves none";
    EXPECT_EQ(client->GetProperty("signed"), "4");
    EXPECT_EQ(client->GetProperty("name"), "n");
    // A reset writes "0" into the counters rather than removing them, and leaves fixed properties
    // alone.
    EXPECT_TRUE(client->ResetFeedback());
    EXPECT_EQ(client->GetProperty("thumbsup"), "0");
    EXPECT_EQ(client->GetProperty("name"), "n");
    EXPECT_EQ(mListener.mEvents.size(), 7u) << "connected and six feedbacks";
}

TEST_F(CorvNetMessagesTest, VotesCountOnlyWhileVotingAndKeepTheFixedUuid) {
    Join("a");
    // The same line is delivered before and after the posting, so the state alone decides whether
    // it counts. Its member n is a number, which a vote does not store.
    const std::string vote = Message("cp_webclient_vote", "\"uuid\":\"a\",\"vote\":\"1\",\"n\":5");
    Deliver(vote);
    EXPECT_EQ(mpClient->FindWebClientByUuid("a")->GetProperty("vote"), "") << "dropped in state 2";
    PostTwoChoices();
    Deliver(vote);
    // Names are compared with case: "uuid" still finds web client a, while "UUID" is stored as an
    // ordinary vote property beside it.
    Deliver(Message("cp_webclient_vote", "\"UUID\":\"b\",\"uuid\":\"a\",\"extra\":\"x\""));
    auto* client = static_cast<CCorvNetWebClient*>(mpClient->FindWebClientByUuid("a"));
    EXPECT_EQ(client->GetProperty("vote"), "1");
    EXPECT_EQ(client->GetProperty("uuid"), "a");
    EXPECT_EQ(client->GetProperty("UUID"), "b");
    EXPECT_EQ(client->GetProperties().count("n"), 0u) << "a vote member must be a string";
    // The vote before set extra to "x", so there is something for null to remove.
    Deliver(Message("cp_webclient_vote", "\"uuid\":\"a\",\"extra\":null"));
    EXPECT_EQ(client->GetProperties().count("extra"), 0u) << "null removes";
    EXPECT_TRUE(client->RemovePropertiesOfKind(ICorvNetWebClient::eKind_Vote));
    EXPECT_EQ(client->GetProperty("vote"), "");
    // Fixed properties cannot be removed as a kind. They include the uuid by which the room finds
    // the web client.
    EXPECT_FALSE(client->RemovePropertiesOfKind(ICorvNetWebClient::eKind_Fixed));
    EXPECT_EQ(client->GetProperty("uuid"), "a");
}

TEST_F(CorvNetMessagesTest, ServerTotalsAndCounts) {
    Deliver(Message("cp_server_feedback_totals", "\"thumbsup\":\"4\",\"thumbsdown\":\"3\""));
    EXPECT_EQ(Access::GetThumbsUp(mpClient), 4u);
    EXPECT_EQ(Access::GetThumbsDown(mpClient), 3u);
    // A totals message replaces both numbers together, so the earlier 3 for thumbsdown does not
    // survive a message that names only thumbsup.
    Deliver(Message("cp_server_feedback_totals", "\"thumbsup\":\"9\""));
    EXPECT_EQ(Access::GetThumbsUp(mpClient), 9u);
    EXPECT_EQ(Access::GetThumbsDown(mpClient), 0u) << "a missing total gives 0";
    Deliver(Message("cp_server_feedback_totals", "\"other\":\"1\""));
    EXPECT_EQ(Access::GetThumbsUp(mpClient), 9u) << "neither total: dropped";
    Deliver(Message("cp_server_webclient_count", "\"count\":\"12\""));
    // The text Invalid is no count, so the 12 from the message before stays.
    Deliver(Message("cp_server_webclient_count", "\"count\":\"Invalid\""));
    EXPECT_EQ(Access::GetReportedCount(mpClient), 12u);

    // Vote totals: only for the current ballot.
    Deliver(
        Message("cp_server_vote_totals", "\"ballotid\":\"B\",\"choices\":[{\"id\":\"1\",\"count\":\"3\"}]"));
    EXPECT_TRUE(Access::GetVoteTotals(mpClient).empty()) << "before any posting";
    PostTwoChoices("B");
    Deliver(
        Message("cp_server_vote_totals", "\"ballotid\":\"C\",\"choices\":[{\"id\":\"1\",\"count\":\"3\"}]"));
    EXPECT_TRUE(Access::GetVoteTotals(mpClient).empty()) << "another ballot";
    // A repeated id keeps its last count, so 1 ends at 4 and not at 3 + 4 = 7. The entry without a
    // count and the bare 7 are skipped without spoiling their neighbours, and 99999999999 is cut
    // to INT32_MAX. The id may be negative.
    Deliver(Message(
        "cp_server_vote_totals",
        "\"ballotid\":\"B\",\"choices\":[{\"id\":\"1\",\"count\":\"3\"},{\"id\":\"1\",\"count\":\"4\"},"
        "{\"id\":\"2\"},7,{\"id\":\"-5\",\"count\":\"99999999999\"}]"));
    const std::map<int32_t, int32_t> expected = {{-5, INT32_MAX}, {1, 4}};
    EXPECT_EQ(Access::GetVoteTotals(mpClient), expected);
}

TEST_F(CorvNetMessagesTest, PostingsWriteTheirMessageAndReplaceTheBallot) {
    Join("a");
    // Votes are dropped outside the voting state, so the vote property is put there through
    // feedback. Posting clears it all the same.
    Deliver(Message("cp_webclient_feedback", "\"uuid\":\"a\",\"vote\":\"1\""));
    // Empties the queue, so that the comparison below sees the posting's line alone.
    Access::TakeOutgoing(mpClient);
    ICorvNetBallot* ballot = mpClient->CreateBallot("B");
    ICorvNetBallotChoice* first = ballot->AddChoice();
    EXPECT_TRUE(first->SetField("id", "1"));
    EXPECT_FALSE(first->SetField("id", "9")) << "the first value wins";
    first->SetField("a text", "q\"uote");
    // A choice without fields is written as null but keeps its place in the list.
    ballot->AddChoice(); // no fields
    ASSERT_TRUE(mpClient->PostChoices(ballot));
    mpClient->DestroyBallot(ballot);
    EXPECT_EQ(mpClient->GetState(), ICorvNet::eState_Voting);
    // Members are written in name order and not in the order they were set: "a text" comes before
    // "id". Text the client builds itself ends in LF CR LF.
    EXPECT_EQ(Access::TakeOutgoing(mpClient),
              (std::vector<std::string>{
                  "{\"ballotid\":\"B\",\"choices\":[{\"a text\":\"q\\\"uote\",\"id\":\"1\"},null],"
                  "\"message_type\":\"cp_gameclient_postchoices\",\"room_code\":\"ROOM\"}\n\r\n"}));
    EXPECT_EQ(mpClient->FindWebClientByUuid("a")->GetProperty("vote"), "") << "posting clears every vote";
    const CCorvNetBallot* current = Access::GetCurrentBallot(mpClient);
    ASSERT_NE(current, nullptr);
    // Read after the caller's ballot was destroyed, so the client must hold its own choices.
    ASSERT_EQ(current->GetChoiceCount(), 2);
    EXPECT_EQ(current->GetChoice(0).GetField("id"), "1");
    EXPECT_TRUE(current->GetChoice(1).GetFields().empty());

    // While voting a ready-made text replaces the ballot; a text of another type is refused.
    const std::string json = "{\"ballotid\":\"C\",\"choices\":[{\"id\":\"4\",\"n\":5}],\"message_type\":"
                             "\"cp_gameclient_postchoices\",\"room_code\":\"x\"}";
    // Ready-made text is sent as it stands, with its own room code x and only CR LF added. It is
    // also parsed to become the current ballot, where the number n is left out.
    ASSERT_TRUE(mpClient->PostChoicesJson(json.c_str()));
    EXPECT_EQ(Access::TakeOutgoing(mpClient), (std::vector<std::string>{json + "\r\n"}));
    ASSERT_NE(Access::GetCurrentBallot(mpClient), nullptr);
    EXPECT_EQ(Access::GetCurrentBallot(mpClient)->GetId(), "C");
    EXPECT_EQ(Access::GetCurrentBallot(mpClient)->GetChoice(0).GetFields().size(), 1u) << "n is no string";
    EXPECT_FALSE(
        mpClient->PostChoicesJson("{\"ballotid\":\"D\",\"message_type\":\"cp_other\",\"room_code\":\"x\"}"));
    // A refused text queues nothing, but ballot C is gone as well: afterwards there is no current
    // ballot, and the vote results are empty text.
    EXPECT_TRUE(Access::TakeOutgoing(mpClient).empty());
    EXPECT_EQ(Access::GetCurrentBallot(mpClient), nullptr);
    EXPECT_EQ(mpClient->GetVoteResultsJson(), "");
}

TEST_F(CorvNetMessagesTest, TheClientAnswersAStateRequestAndFindsWebClientsByName) {
    // The larger uuid joins first, so the checks below show that lookup by name and by index
    // follows uuid order and not join order.
    Join("b", "\"name\":\"same\"");
    Join("a", "\"name\":\"same\"");
    EXPECT_EQ(mpClient->FindWebClientByName("same")->GetProperty("uuid"), "a") << "the smaller uuid";
    EXPECT_EQ(mpClient->GetLastErrorCode(), 0u);
    // The whole name must match. A failed search leaves error code 7, where a successful one
    // leaves 0.
    EXPECT_EQ(mpClient->FindWebClientByName("sam"), nullptr);
    EXPECT_EQ(mpClient->GetLastErrorCode(), 7u);
    EXPECT_EQ(mpClient->GetWebClientByIndex(1)->GetProperty("uuid"), "b");
    Access::TakeOutgoing(mpClient);
    // This request is answered although it names another room, and the answer carries the client's
    // own room code.
    Deliver("{\"message_type\":\"cp_request_corvnet_state\",\"room_code\":\"elsewhere\"}\r\n");
    EXPECT_EQ(
        Access::TakeOutgoing(mpClient),
        (std::vector<std::string>{"{\"message_type\":\"cp_corvnet_state\",\"paused\":\"false\",\"room_code\":"
                                  "\"ROOM\",\"state\":\"CORVNET_STATE_CONNECTED\"}\n\r\n"}));
    Deliver(Message("cp_webclient_disconnect", "\"uuid\":\"a\""));
    EXPECT_EQ(mpClient->GetWebClientCount(), 1);
    EXPECT_EQ(mListener.mEvents.back(), "disconnected a");
    // A number that is no state still gets a name. A real state is put back before TearDown
    // destroys the client.
    Access::SetState(mpClient, 99);
    EXPECT_EQ(mpClient->GetStateName(), "UNKNOWN");
    Access::SetState(mpClient, ICorvNet::eState_Connected);
}

// While connecting only a JSON object is taken as the status line: anything else is dropped and
// the client keeps waiting.
TEST_F(CorvNetMessagesTest, TheStatusLineMustBeAnObjectReportingConnected) {
    // A status line that is not a whole object is an object without members, so it refuses the
    // connection; a cut-off object is never read for what came before its end.
    for (const char* refused : {"connected\r\n", "[\"status\",\"connected\"]\r\n",
                                "{\"status\":\"connected\"\r\n", "{\"status\":\"Connected\"}\r\n"}) {
        // Each refusal leaves the client disconnected and adds an event, so both are set back
        // before the next line is tried.
        mListener.mEvents.clear();
        Access::SetState(mpClient, ICorvNet::eState_ServerConnecting);
        Deliver(refused);
        EXPECT_EQ(mpClient->GetState(), ICorvNet::eState_ServerDisconnected) << refused;
        // The event text gives the old state, the new state and a third number, which is 2 here
        // and 0 for the ordinary moves in the next test.
        EXPECT_EQ(mListener.mEvents, (std::vector<std::string>{"state 1 6 2"})) << refused;
    }
    Access::SetState(mpClient, ICorvNet::eState_ServerConnecting);
    // A lone LF is enough to end the status line. Becoming connected then queues the announcement
    // that names the room.
    Deliver("{\"status\":\"connected\"}\n");
    EXPECT_EQ(mpClient->GetState(), ICorvNet::eState_Connected);
    EXPECT_EQ(Access::TakeOutgoing(mpClient),
              (std::vector<std::string>{
                  "{\"message_type\":\"cp_gameclient_connected\",\"room_code\":\"ROOM\"}\n\r\n"}));
    EXPECT_EQ(Access::GetThreadCount(mpClient), 0) << "no socket here, so no send thread";
}

TEST_F(CorvNetMessagesTest, InEpisodeMovesBetweenConnectedAndInEpisodeAndClosingAVoteReturnsThere) {
    EXPECT_TRUE(mpClient->SetInEpisode(true));
    EXPECT_EQ(mpClient->GetState(), ICorvNet::eState_InEpisode);
    // The vote opens from the episode state, so CloseVote has to go back there and not to
    // connected: the states run 2, 3, 4, 3, 2.
    PostTwoChoices();
    EXPECT_TRUE(mpClient->CloseVote());
    EXPECT_EQ(mpClient->GetState(), ICorvNet::eState_InEpisode);
    EXPECT_TRUE(mpClient->SetInEpisode(false));
    EXPECT_EQ(mpClient->GetState(), ICorvNet::eState_Connected);
    // These moves came from direct calls and not through Deliver, so Update is run here before the
    // listener's events are compared.
    mpClient->Update();
    EXPECT_EQ(mListener.mEvents,
              (std::vector<std::string>{"state 2 3 0", "state 3 4 0", "state 4 3 0", "state 3 2 0"}));
    EXPECT_EQ(mpClient->GetReservedValue(), 0);
    mpClient->ReservedAction();
    EXPECT_EQ(mpClient->GetReservedText(), "");
}

} // namespace
