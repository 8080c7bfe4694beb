// CCorvNetCore: the game's client of the CorvNet audience-voting service, the one ICorvNet of
// an engine run. It keeps one TCP connection to a CorvNet server (one JSON object per line),
// the table of web clients in the room, the ballot posted last, the totals the server
// reports, and tells an optional listener what happened.
//
// Each connection request starts a connect thread; a connection then has a receive thread and
// a send thread, which poll every 16 ms and end by themselves when the connection ends. What
// they deliver waits in the incoming queue until ICorvNet::Update, so the room data and every
// listener call stay on the owner thread.
//
// Lifetime: Create makes the instance (the engine's start-up does, right after the engine
// preferences) and Destroy ends it, waiting at most 500 ms for the client's threads; a thread
// still running then keeps only the shared block (CorvNetShared) alive, never the client.
// Nothing in the engine connects the client: game code does.
//
// Threads: every ICorvNet operation, Update and every listener call on the owner thread; the
// TCP service installed with SetTcpService must outlive every client and thread.
#pragma once

#include "GameEngine/PlatformServices/CCorvNetBallot.h"
#include "GameEngine/PlatformServices/CCorvNetWebClient.h"
#include "GameEngine/PlatformServices/ICorvNet.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class CorvNetShared;
class PlatformTcp;
struct CorvNetEvent;
struct CorvNetThreadStart;

namespace Json {
class Value;
}

class CCorvNetCore final : public ICorvNet {
public:
    // How long Destroy waits for the client's threads together, in milliseconds.
    static constexpr int32_t kThreadWaitMs = 500;

    // The service the clients made from now on reach the network through (null: none, so
    // Initialize fails). The program installs it before the engine starts.
    static void SetTcpService(PlatformTcp* tcp);
    static PlatformTcp* GetTcpService();

    // Makes the client with the listener (may be null). True with the client in place (when
    // given) and as the instance; false, making none, when it could not be set up.
    static bool Create(ICorvNetListener* listener, ICorvNet** place);
    // Ends the client: the instance pointer first (its threads stop), then the room, then the
    // threads (at most 500 ms together). False for null.
    static bool Destroy(ICorvNet* client);
    // The instance, or null.
    static ICorvNet* GetInstance();

    bool Initialize() override;
    void Update() override;
    bool Connect(const char* host, uint16_t port, const char* roomCode) override;
    bool KillRoom() override;
    int32_t GetWebClientCount() override;
    ICorvNetWebClient* GetWebClientByIndex(int32_t index) override;
    ICorvNetWebClient* FindWebClientByUuid(const char* uuid) override;
    ICorvNetWebClient* FindWebClientByName(const char* name) override;
    uint32_t GetLastErrorCode() override { return mLastError; }
    int32_t GetState() override;
    std::string GetStateName() override;
    bool SetPaused(bool paused) override;
    bool IsPaused() override { return mbPaused; }
    ICorvNetBallot* CreateBallot(const char* ballotId) override;
    void DestroyBallot(ICorvNetBallot* ballot) override;
    bool PostChoices(ICorvNetBallot* ballot) override;
    bool PostChoicesJson(const char* message) override;
    bool CloseVote() override;
    std::string GetWebClientListJson() override;
    std::string GetVoteResultsJson() override;
    bool SetInEpisode(bool inEpisode) override;
    int32_t GetReservedValue() override { return 0; }
    void ReservedAction() override {}
    std::string GetReservedText() override { return std::string(); }
    ~CCorvNetCore() override;

    // A new ballot from the text of a "cp_gameclient_postchoices" message, or null when the
    // text is refused. The caller owns it.
    static CCorvNetBallot* ParseBallot(const std::string& text);

    // The thread entries; each takes ownership of its CorvNetThreadStart.
    static void ConnectThreadMain(void* start);
    static void ReceiveThreadMain(void* start);
    static void SendThreadMain(void* start);

private:
    friend class CCorvNetCoreTestAccess;
    using WebClientTable = std::map<std::string, std::unique_ptr<CCorvNetWebClient>, std::less<>>;

    CCorvNetCore(ICorvNetListener* listener, PlatformTcp* tcp);
    CCorvNetCore(const CCorvNetCore&) = delete;
    CCorvNetCore& operator=(const CCorvNetCore&) = delete;

    // An owner change of state with an event; false when a socket thread changed it first.
    bool ChangeState(int32_t newState, int32_t reason = eReason_None);
    // Queues the text with carriage return and line feed; false with error 6 outside the
    // active states (2 to 5).
    bool SendLine(const std::string& text);
    // Writes the message compactly and sends it.
    bool SendMessage(const Json::Value& message);
    // Empties the web-client table and zeroes the count and the thumbs totals.
    void ResetRoom();
    void Shutdown();

    void HandleEvent(CorvNetEvent& event);
    void HandleReceivedLine(const char* line, size_t length);
    void HandleStatusLine(const Json::Value& root);
    void EstablishConnection();
    void CompleteRoomKill();

    // Received messages, one handler each (the active states).
    void Dispatch(const Json::Value& root);
    void OnWebClientConnectRoom(const Json::Value& root);
    void OnWebClientFeedback(const Json::Value& root);
    void OnWebClientDisconnect(const Json::Value& root);
    void OnWebClientVote(const Json::Value& root);
    void OnRequestState();
    void OnWebClientCount(const Json::Value& root);
    void OnFeedbackTotals(const Json::Value& root);
    void OnVoteTotals(const Json::Value& root);
    bool RoomCodeMatches(const Json::Value& root) const;
    // Removes the property "vote" from every web client.
    void ClearVotes();

    bool mbInitialized = false;
    bool mbPaused = false;
    uint32_t mLastError = eError_None;
    ICorvNetListener* mpListener = nullptr;
    std::string mHost;
    uint16_t mPort = 0;
    std::string mRoomCode = "Disconnected";
    std::unique_ptr<CCorvNetBallot> mpCurrentBallot;
    uint32_t mWebClientCount = 0;
    uint32_t mThumbsUpTotal = 0;
    uint32_t mThumbsDownTotal = 0;
    bool mbInEpisode = false;
    WebClientTable mWebClients;
    std::map<int32_t, int32_t> mVoteTotals;
    std::string mWebClientListCache;
    bool mbListDirty = true;
    bool mbShutDown = false;
    // What the client's threads share with it.
    std::shared_ptr<CorvNetShared> mpShared;
};
