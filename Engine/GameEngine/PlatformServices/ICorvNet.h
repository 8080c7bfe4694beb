// The public surface of the CorvNet audience-voting client: the client (ICorvNet), the
// listener game code may hand it (ICorvNetListener), and the room records it shows game code:
// web clients (members of the audience), ballots and their choices.
//
// The client keeps one TCP connection to a CorvNet server carrying one JSON object per line.
// Game code calls every operation from one owner thread and calls Update regularly (once per
// frame suits): connecting, message handling and every listener call happen there.
//
// Texts are std::string throughout: the client sits beside the engine's own string and
// container types and uses none of them.
#pragma once

#include <cstdint>
#include <string>

// One member of the audience in the room: named properties with their kinds.
class ICorvNetWebClient {
public:
    // What set a property, and so what may replace or remove it.
    enum PropertyKind : int32_t {
        eKind_Fixed = 0,    // given when the web client joined; never replaced or removed
        eKind_Vote = 1,     // vote data
        eKind_Feedback = 2, // feedback counter (decimal text)
        eKind_Game = 3,     // set by game code
    };

    // A copy of the property's value; empty when there is none.
    virtual std::string GetProperty(const char* name) = 0;
    // Sets the property with kind 3, or removes it when value is null; false when the name is
    // fixed (or, removing, absent).
    virtual bool SetProperty(const char* name, const char* value) = 0;
    // Removes every property of the kind; false and nothing removed for the fixed kind.
    virtual bool RemovePropertiesOfKind(int32_t kind) = 0;
    // Every feedback counter gets the value "0"; always true.
    virtual bool ResetFeedback() = 0;
    virtual ~ICorvNetWebClient() = default;
};

// One choice of a ballot: named text fields; the field "id" names the choice in vote totals.
class ICorvNetBallotChoice {
public:
    // Adds the field; false, leaving the first value, when the name is there already.
    virtual bool SetField(const char* name, const char* value) = 0;
    virtual ~ICorvNetBallotChoice() = default;
};

// A ballot: an id and its choices in the order they were added. The ballot owns its choices.
class ICorvNetBallot {
public:
    // Appends an empty choice and returns it; it lives as long as the ballot.
    virtual ICorvNetBallotChoice* AddChoice() = 0;
    virtual ~ICorvNetBallot() = default;
};

// What game code hears of the room; every call comes from ICorvNet::Update on the owner
// thread. The web client passed is valid only during the call.
class ICorvNetListener {
public:
    virtual void OnStateChanged(int32_t oldState, int32_t newState, int32_t reason) = 0;
    virtual void OnWebClientConnected(ICorvNetWebClient* client) = 0;
    // A web client left, or the room is being closed.
    virtual void OnWebClientDisconnected(ICorvNetWebClient* client) = 0;
    virtual void OnWebClientFeedback(ICorvNetWebClient* client) = 0;
    virtual void OnWebClientVote(ICorvNetWebClient* client) = 0;
    virtual ~ICorvNetListener() = default;
};

class ICorvNet {
public:
    // Connection states.
    enum State : int32_t {
        eState_Idle = 0,
        eState_ServerConnecting = 1,
        eState_Connected = 2,
        eState_InEpisode = 3,
        eState_Voting = 4,
        eState_ServerDisconnecting = 5,
        eState_ServerDisconnected = 6,
    };
    // Why a state changed.
    enum Reason : int32_t {
        eReason_None = 0,
        eReason_NotConnected = 2,  // the server's first line did not report "connected"
        eReason_NoAddress = 3,     // no address of the server accepted the connection
        eReason_NotResolved = 4,   // the server name did not resolve
        eReason_ConnectionLost = 5 // the connection was closed or broke while receiving
    };
    // Codes of GetLastErrorCode; an operation that names none leaves the previous code.
    enum Error : uint32_t {
        eError_None = 0,
        eError_Refused = 1,      // not started, started twice, or Connect refused
        eError_WrongState = 6,   // not allowed in the current state
        eError_NoSuchClient = 7, // no such web client
        eError_NotNow = 8,       // PostChoices while voting; CloseVote outside voting
        eError_BadArgument = 9,  // null ballot, null name, index out of range
    };

    // Starts networking once; false with error 1 when started already or when it cannot.
    virtual bool Initialize() = 0;
    // Works off what the client's threads delivered and completes a pending room kill.
    virtual void Update() = 0;
    // Opens a room on the server at host:port (in state 0 or 6, once initialised); the network
    // is reached from the next Update on.
    virtual bool Connect(const char* host, uint16_t port, const char* roomCode) = 0;
    // Asks the server to close the room; the connection closes once the request has left.
    virtual bool KillRoom() = 0;
    virtual int32_t GetWebClientCount() = 0;
    // The web client at that position in uuid order, or null with error 9.
    virtual ICorvNetWebClient* GetWebClientByIndex(int32_t index) = 0;
    virtual ICorvNetWebClient* FindWebClientByUuid(const char* uuid) = 0;
    // The first web client in uuid order whose "name" property is name.
    virtual ICorvNetWebClient* FindWebClientByName(const char* name) = 0;
    virtual uint32_t GetLastErrorCode() = 0;
    virtual int32_t GetState() = 0;
    // "CORVNET_STATE_..." for the states above, "UNKNOWN" otherwise.
    virtual std::string GetStateName() = 0;
    // Stores the flag and tells the server when it changed.
    virtual bool SetPaused(bool paused) = 0;
    virtual bool IsPaused() = 0;
    // A new ballot the caller owns (DestroyBallot ends it).
    virtual ICorvNetBallot* CreateBallot(const char* ballotId) = 0;
    virtual void DestroyBallot(ICorvNetBallot* ballot) = 0;
    // Posts the ballot's choices and starts a vote; the caller keeps the ballot.
    virtual bool PostChoices(ICorvNetBallot* ballot) = 0;
    // Posts a ready-made "cp_gameclient_postchoices" message and starts a vote.
    virtual bool PostChoicesJson(const char* message) = 0;
    virtual bool CloseVote() = 0;
    // The room's web clients and totals as JSON text (cached until something changes).
    virtual std::string GetWebClientListJson() = 0;
    // The current ballot's results as JSON text; empty without a ballot.
    virtual std::string GetVoteResultsJson() = 0;
    // Whether the game is inside an episode; moves between states 2 and 3.
    virtual bool SetInEpisode(bool inEpisode) = 0;
    // Three operations reserved in the interface, without behaviour: 0, nothing, empty text.
    virtual int32_t GetReservedValue() = 0;
    virtual void ReservedAction() = 0;
    virtual std::string GetReservedText() = 0;
    virtual ~ICorvNet() = default;
};
