// The client's life, its connection and its threads; the messages and the JSON texts it
// builds are in CCorvNetCoreMessages.cpp.
#include "GameEngine/PlatformServices/CCorvNetCore.h"

#include "GameEngine/PlatformServices/CorvNetJson.h"
#include "GameEngine/PlatformServices/CorvNetShared.h"

#include "PlatformThreading.h"

#include <cstdio>
#include <vector>

namespace {

// Read by Create and handed to the new client; setting another service later does not reach
// clients already made.
PlatformTcp* gCorvNetTcpService = nullptr;
// The client made last, not an owner: Destroy clears it only when it is the one being destroyed.
CCorvNetCore* gCorvNetInstance = nullptr;

// The bytes asked of each receive call.
constexpr size_t kCorvNetReceiveSize = 4096;

// The socket threads run while the state is 1 to 5.
bool IsSocketThreadState(int32_t state) {
    return state >= ICorvNet::eState_ServerConnecting && state <= ICorvNet::eState_ServerDisconnecting;
}

} // namespace

void CCorvNetCore::SetTcpService(PlatformTcp* tcp) {
    gCorvNetTcpService = tcp;
}

PlatformTcp* CCorvNetCore::GetTcpService() {
    return gCorvNetTcpService;
}

CCorvNetCore::CCorvNetCore(ICorvNetListener* listener, PlatformTcp* tcp)
    : mpListener(listener), mpShared(std::make_shared<CorvNetShared>(tcp)) {}

bool CCorvNetCore::Create(ICorvNetListener* listener, ICorvNet** place) {
    CorvNetShared::SweepLingeringThreads();
    CCorvNetCore* client = new CCorvNetCore(listener, gCorvNetTcpService);
    if (client == nullptr || client->mLastError != eError_None) {
        delete client;
        if (place != nullptr) {
            *place = nullptr;
        }
        gCorvNetInstance = nullptr;
        return false;
    }
    if (place != nullptr) {
        *place = client;
    }
    gCorvNetInstance = client;
    return true;
}

// Stops the client in a fixed order: the threads are told to leave through the alive flag and the
// state, the web clients go from the last key to the first, and only then does Shutdown wait for
// the threads. The state is stored directly, without going through ChangeState.
bool CCorvNetCore::Destroy(ICorvNet* client) {
    if (client == nullptr) {
        return false;
    }
    CCorvNetCore* core = static_cast<CCorvNetCore*>(client);
    // Destroying an older client must not hide a newer one from GetInstance.
    if (gCorvNetInstance == core) {
        gCorvNetInstance = nullptr;
    }
    core->mpShared->mbClientAlive.store(false, std::memory_order_release);
    core->mpShared->mState.store(eState_ServerDisconnected, std::memory_order_release);
    while (!core->mWebClients.empty()) {
        core->mWebClients.erase(std::prev(core->mWebClients.end()));
    }
    core->mbListDirty = true;
    core->Shutdown();
    delete core;
    return true;
}

ICorvNet* CCorvNetCore::GetInstance() {
    return gCorvNetInstance;
}

// Repeats the stopping steps of Destroy for a client that is deleted directly, as Create does on
// failure. After Destroy, the Shutdown call here returns at once because mbShutDown is set.
CCorvNetCore::~CCorvNetCore() {
    mpShared->mbClientAlive.store(false, std::memory_order_release);
    Shutdown();
    mpShared->mState.store(eState_ServerDisconnected, std::memory_order_release);
    mWebClients.clear();
    // The queues go with the shared block, when its last user lets it go: a send thread that
    // outlived the wait may still be reading the front line.
}

void CCorvNetCore::Shutdown() {
    if (mbShutDown) {
        return;
    }
    mbShutDown = true;
    // The system's clean-up stands beside ending the socket: both make the blocking calls of
    // the threads return.
    if (mbInitialized && mpShared->mpTcp != nullptr) {
        mpShared->mpTcp->Cleanup();
        mbInitialized = false;
    }
    // The wait is limited to kThreadWaitMs. A thread that outlasts it still reaches the shared
    // block through its own start record, not through this client.
    mpShared->ShutdownThreads(kThreadWaitMs);
}

bool CCorvNetCore::Initialize() {
    // Startup stands last, so it runs only for a client that has a TCP service and is not yet
    // initialized. A second call is refused and leaves the client initialized.
    if (mbInitialized || mpShared->mpTcp == nullptr || !mpShared->mpTcp->Startup()) {
        mLastError = eError_Refused;
        return false;
    }
    mbInitialized = true;
    mLastError = eError_None;
    return true;
}

// Socket threads change the state too, so the answer may be out of date as soon as it is read.
// Methods that decide on it keep one copy and hand that copy to ChangeStateFrom as the state to
// leave.
int32_t CCorvNetCore::GetState() {
    return mpShared->mState.load(std::memory_order_acquire);
}

std::string CCorvNetCore::GetStateName() {
    switch (GetState()) {
    case eState_Idle:
        return "CORVNET_STATE_IDLE";
    case eState_ServerConnecting:
        return "CORVNET_STATE_SERVER_CONNECTING";
    case eState_Connected:
        return "CORVNET_STATE_CONNECTED";
    case eState_InEpisode:
        return "CORVNET_STATE_IN_EPISODE";
    case eState_Voting:
        return "CORVNET_STATE_VOTING";
    case eState_ServerDisconnecting:
        return "CORVNET_STATE_SERVER_DISCONNECTING";
    case eState_ServerDisconnected:
        return "CORVNET_STATE_SERVER_DISCONNECTED";
    default:
        return "UNKNOWN";
    }
}

bool CCorvNetCore::ChangeState(int32_t newState, int32_t reason) {
    return mpShared->ChangeStateFrom(GetState(), newState, reason);
}

// Only queues a request: true means accepted, not connected. The next Update starts the connect
// thread, and the outcome arrives later as a state change. Needs a successful Initialize and an
// idle or disconnected client.
bool CCorvNetCore::Connect(const char* host, uint16_t port, const char* roomCode) {
    const int32_t state = GetState();
    if (!mbInitialized || (state != eState_Idle && state != eState_ServerDisconnected)) {
        mLastError = eError_Refused;
        return false;
    }
    mRoomCode = roomCode != nullptr ? roomCode : "";
    // The state moves on before the request is queued, so a second Connect made before the next
    // Update is refused.
    if (!mpShared->ChangeStateFrom(state, eState_ServerConnecting, eReason_None)) {
        mLastError = eError_Refused;
        return false;
    }
    CorvNetEvent request;
    request.mKind = CorvNetEvent::eKind_ConnectRequest;
    request.mText = host != nullptr ? host : "";
    request.mPort = port;
    mpShared->PushEvent(std::move(request));
    return true;
}

// Queues the text for the send thread; true means queued, not sent. Each line is a heap object of
// its own, so the pointer the send thread holds to the front line stays good while more lines are
// appended here.
bool CCorvNetCore::SendLine(const std::string& text) {
    if (!IsActiveCorvNetState(GetState())) {
        mLastError = eError_WrongState;
        return false;
    }
    auto line = std::make_unique<CorvNetOutgoingLine>();
    line->mText.reserve(text.size() + 2);
    line->mText = text;
    line->mText += "\r\n";
    // The line is complete before the lock is taken, which keeps the send thread waiting only for
    // the append.
    mpShared->mOutgoingLock.Enter();
    mpShared->mOutgoing.push_back(std::move(line));
    mpShared->mOutgoingLock.Leave();
    return true;
}

bool CCorvNetCore::SendMessage(const Json::Value& message) {
    return SendLine(CorvNetJson::Write(message));
}

bool CCorvNetCore::KillRoom() {
    const int32_t state = GetState();
    if (!IsActiveCorvNetState(state)) {
        mLastError = eError_WrongState;
        return false;
    }
    Json::Value message(Json::objectValue);
    message["message_type"] = "cp_gameclient_killroom";
    message["room_code"] = mRoomCode;
    // Queued before the state changes, so CompleteRoomKill finds the message in the queue and
    // holds the connection open until it has been sent.
    SendMessage(message);
    mpShared->ChangeStateFrom(state, eState_ServerDisconnecting, eReason_None);
    return true;
}

// Sends a message only when the value changes; asking for the current value answers true and sends
// nothing.
bool CCorvNetCore::SetPaused(bool paused) {
    if (paused == mbPaused) {
        return true;
    }
    mbPaused = paused;
    Json::Value message(Json::objectValue);
    message["message_type"] = "cp_gameclient_pause";
    // The value goes out as text, not as a JSON boolean.
    message["pause"] = paused ? "true" : "false";
    message["room_code"] = mRoomCode;
    return SendMessage(message);
}

// Remembers the wish in every state, but moves the state only between connected and in-episode.
// Called while idle it just sets the flag, and EstablishConnection applies it once the server
// accepts. During voting the state stays as it is.
bool CCorvNetCore::SetInEpisode(bool inEpisode) {
    mbInEpisode = inEpisode;
    const int32_t state = GetState();
    if (inEpisode && state == eState_Connected) {
        mpShared->ChangeStateFrom(state, eState_InEpisode, eReason_None);
    } else if (!inEpisode && state == eState_InEpisode) {
        mpShared->ChangeStateFrom(state, eState_Connected, eReason_None);
    }
    return true;
}

// Empties the room's counts and web clients without telling the listener, so a caller that wants
// the departures reported must do so first. The room code, the pause and episode flags and the
// outgoing queue are kept.
void CCorvNetCore::ResetRoom() {
    mWebClientCount = 0;
    mThumbsUpTotal = 0;
    mThumbsDownTotal = 0;
    mWebClients.clear();
    mbListDirty = true;
}

// Must be called regularly on the owner thread: connecting, received lines and listener calls for
// queued state changes all happen from here. The queue is drained first, so the room kill below is
// judged on the state those events leave behind.
void CCorvNetCore::Update() {
    CorvNetEvent event;
    while (mpShared->PopEvent(event)) {
        HandleEvent(event);
    }
    if (GetState() == eState_ServerDisconnecting) {
        CompleteRoomKill();
    }
}

void CCorvNetCore::HandleEvent(CorvNetEvent& event) {
    switch (event.mKind) {
    case CorvNetEvent::eKind_ConnectRequest: {
        mHost = event.mText;
        mPort = static_cast<uint16_t>(event.mPort);
        // The thread gets its own copies of host and port, because it may outlive this client and
        // must not read its fields.
        auto start = std::make_unique<CorvNetThreadStart>();
        start->mHost = mHost;
        start->mPort = mPort;
        if (!CorvNetShared::StartThread(mpShared, &CCorvNetCore::ConnectThreadMain, std::move(start),
                                        "CorvNet Connect")) {
            // Without a thread nothing can connect.
            mpShared->SetStateFromThread(eState_ServerDisconnected, eReason_NoAddress);
        }
        break;
    }
    case CorvNetEvent::eKind_StateChange:
        // A socket thread ended the connection: its room goes, here on the owner thread.
        if (event.mbResetRoom) {
            ResetRoom();
        }
        // The room is already empty when the listener hears of the change.
        if (mpListener != nullptr) {
            mpListener->OnStateChanged(event.mOldState, event.mNewState, event.mReason);
        }
        break;
    case CorvNetEvent::eKind_ReceivedLines:
        // One event may carry several lines. For "ab\ncd" the pieces are 0 to 2 and 3 to 5; a
        // newline at the very end adds no empty line, since start then equals the size, while an
        // empty line in the middle is passed on with length 0.
        for (size_t start = 0, end = 0; start < event.mText.size(); start = end + 1) {
            end = event.mText.find('\n', start);
            if (end == std::string::npos) {
                end = event.mText.size();
            }
            HandleReceivedLine(event.mText.data() + start, end - start);
        }
        break;
    }
}

void CCorvNetCore::HandleReceivedLine(const char* line, size_t length) {
    // A line that is not a whole object counts as an object without members: what the reader
    // took in before its error is never acted on, and a status line of that kind ends the
    // connection as any other status but "connected" does.
    Json::Value root;
    if (!CorvNetJson::ParseObject(line, length, root)) {
        root = Json::Value(Json::objectValue);
    }
    // Read anew for each line, because the line before may have changed it: after an accepted
    // status line, the rest of the same event is dispatched as messages. Lines that arrive while
    // idle or disconnected are dropped.
    const int32_t state = GetState();
    if (state == eState_ServerConnecting) {
        HandleStatusLine(root);
    } else if (IsActiveCorvNetState(state)) {
        Dispatch(root);
    }
}

// Handles the server's first answer. A missing status reads as "invalid" and so takes the same
// path as a refusal.
void CCorvNetCore::HandleStatusLine(const Json::Value& root) {
    if (CorvNetJson::ReadMember(root, "status", "invalid") == "connected") {
        EstablishConnection();
        return;
    }
    if (GetState() != eState_ServerDisconnected) {
        ResetRoom();
        // The connection is of no further use: it ends with the state.
        if (ChangeState(eState_ServerDisconnected, eReason_NotConnected)) {
            mpShared->EndSocket();
        }
    }
}

// Runs when the server has accepted the client. The steps depend on their order: the state must be
// active before SendMessage, or SendLine would refuse the greeting.
void CCorvNetCore::EstablishConnection() {
    ResetRoom();
    if (std::shared_ptr<CorvNetSocket> socket = mpShared->GetSocket()) {
        auto start = std::make_unique<CorvNetThreadStart>();
        start->mpSocket = std::move(socket);
        // The thread may start before the state becomes connected, since its loop also runs while
        // connecting.
        CorvNetShared::StartThread(mpShared, &CCorvNetCore::SendThreadMain, std::move(start), "CorvNet Send");
    }
    if (!ChangeState(eState_Connected)) {
        return;
    }
    // Applies an episode that SetInEpisode recorded before the connection stood.
    if (mbInEpisode) {
        ChangeState(eState_InEpisode);
    }
    Json::Value message(Json::objectValue);
    message["message_type"] = "cp_gameclient_connected";
    message["room_code"] = mRoomCode;
    SendMessage(message);
}

// Finishes a room kill once the last line is out. The send thread removes a line only after its
// Send call has returned, so an empty queue means nothing is still being sent. With lines left it
// does nothing, and the next Update tries again.
void CCorvNetCore::CompleteRoomKill() {
    CorvNetShared& shared = *mpShared;
    shared.mOutgoingLock.Enter();
    if (shared.mOutgoing.empty()) {
        // The listener is told while mWebClients still holds the clients; ResetRoom below removes
        // them.
        if (mpListener != nullptr) {
            for (auto& [uuid, client] : mWebClients) {
                mpListener->OnWebClientDisconnected(client.get());
            }
        }
        if (GetState() != eState_ServerDisconnected) {
            ResetRoom();
            ChangeState(eState_ServerDisconnected);
        }
        shared.EndSocket();
    }
    shared.mOutgoingLock.Leave();
}

// Resolves the host, tries its addresses in order and hands the first socket that connects to a
// receive thread. It never sets the connected state: that waits for the server's status line,
// handled on the owner thread.
void CCorvNetCore::ConnectThreadMain(void* data) {
    std::unique_ptr<CorvNetThreadStart> start(static_cast<CorvNetThreadStart*>(data));
    // This reference points into start, which is why each path gives start to FinishThread only as
    // its last step.
    CorvNetShared& shared = *start->mpShared;
    PlatformTcp* tcp = shared.mpTcp;
    std::vector<PlatformTcpAddress> addresses;
    const int32_t status = tcp->Resolve(start->mHost.c_str(), start->mPort, addresses);
    if (status != 0) {
        std::printf("getaddrinfo failed: %d\n", status);
        shared.SetStateFromThread(eState_ServerDisconnected, eReason_NotResolved);
        CorvNetShared::FinishThread(std::move(start));
        return;
    }
    std::shared_ptr<CorvNetSocket> connected;
    for (const PlatformTcpAddress& address : addresses) {
        // Checked before each address, so a client destroyed during one attempt does not begin
        // another.
        if (!shared.mbClientAlive.load(std::memory_order_acquire)) {
            break;
        }
        int32_t error = 0;
        const PlatformTcp::Socket handle = tcp->Open(address, error);
        if (handle == PlatformTcp::kInvalidSocket) {
            std::printf("Error at socket(): %ld\n", static_cast<long>(error));
            continue;
        }
        // The socket is the current one while it connects, so a shut-down can end the wait.
        auto socket = std::make_shared<CorvNetSocket>(tcp, handle);
        // The order matters: the socket is registered before the blocking Connect, and IsEnded is
        // asked afterwards because a shut-down may have ended it in the meantime.
        if (shared.SetSocket(socket) && tcp->Connect(handle, address) && !socket->IsEnded()) {
            connected = std::move(socket);
            break;
        }
        shared.ForgetSocket(socket);
    }
    addresses.clear();
    // With the client gone there is nobody to tell, so the thread leaves without changing the
    // state.
    if (!shared.mbClientAlive.load(std::memory_order_acquire)) {
        CorvNetShared::FinishThread(std::move(start));
        return;
    }
    // Covers both an empty address list and one where every attempt failed.
    if (!connected) {
        shared.SetStateFromThread(eState_ServerDisconnected, eReason_NoAddress);
        CorvNetShared::FinishThread(std::move(start));
        return;
    }
    auto receive = std::make_unique<CorvNetThreadStart>();
    receive->mpSocket = connected;
    if (!CorvNetShared::StartThread(start->mpShared, &CCorvNetCore::ReceiveThreadMain, std::move(receive),
                                    "CorvNet Receive")) {
        // Without a receive thread the status line would never be read and the client would stay
        // connecting.
        shared.LoseConnection(connected, eReason_ConnectionLost);
    }
    CorvNetShared::FinishThread(std::move(start));
}

// Reads from the socket until the state, the client or the connection ends. It works only on the
// shared block and its own start record, and leaves the handling of lines to Update on the owner
// thread.
void CCorvNetCore::ReceiveThreadMain(void* data) {
    std::unique_ptr<CorvNetThreadStart> start(static_cast<CorvNetThreadStart*>(data));
    CorvNetShared& shared = *start->mpShared;
    const std::shared_ptr<CorvNetSocket>& socket = start->mpSocket;
    std::vector<uint8_t> buffer(kCorvNetReceiveSize);
    // Lives outside the loop because a line may be spread over several receive calls.
    CorvNetLineSplitter splitter;
    for (;;) {
        PlatformSleep(CorvNetShared::kPollMs);
        if (!IsSocketThreadState(shared.mState.load(std::memory_order_acquire)) || socket->IsEnded()) {
            break;
        }
        const int64_t received = shared.mpTcp->Receive(socket->GetHandle(), buffer.data(), buffer.size());
        // Receive may have blocked while the client was destroyed; whatever it returned is then
        // dropped.
        if (!shared.mbClientAlive.load(std::memory_order_acquire)) {
            break;
        }
        if (received <= 0) {
            // Ended by the client itself (a room kill, a refused status, the shut-down): nothing
            // was lost. Otherwise the connection closed or broke.
            if (!socket->IsEnded()) {
                shared.LoseConnection(socket, eReason_ConnectionLost);
            }
            break;
        }
        const bool fits = shared.ReceiveBytes(splitter, buffer.data(), static_cast<size_t>(received));
        if (!fits) {
            // A run this long without a line end is no line of this protocol.
            shared.LoseConnection(socket, eReason_ConnectionLost);
            break;
        }
    }
    CorvNetShared::FinishThread(std::move(start));
}

// Sends the queued lines in order, sleeping kPollMs between looks at the queue, so a line may wait
// about that long before it leaves.
void CCorvNetCore::SendThreadMain(void* data) {
    std::unique_ptr<CorvNetThreadStart> start(static_cast<CorvNetThreadStart*>(data));
    CorvNetShared& shared = *start->mpShared;
    const std::shared_ptr<CorvNetSocket>& socket = start->mpSocket;
    for (;;) {
        PlatformSleep(CorvNetShared::kPollMs);
        if (!IsSocketThreadState(shared.mState.load(std::memory_order_acquire)) ||
            !shared.mbClientAlive.load(std::memory_order_acquire) || socket->IsEnded()) {
            break;
        }
        // Lines leave one at a time; the owner only appends, so the front stays put while it is
        // sent outside the lock.
        for (;;) {
            shared.mOutgoingLock.Enter();
            // Only the pointer is taken under the lock. The line stays in the queue while it is
            // sent, which is what lets CompleteRoomKill see that work is outstanding.
            CorvNetOutgoingLine* line = shared.mOutgoing.empty() ? nullptr : shared.mOutgoing.front().get();
            shared.mOutgoingLock.Leave();
            if (line == nullptr) {
                break;
            }
            shared.mpTcp->Send(socket->GetHandle(), line->mText.data(), line->mText.size());
            shared.mOutgoingLock.Enter();
            // The lock was free during the send, so the front is compared again and removed only
            // if it is still the line just sent.
            if (!shared.mOutgoing.empty() && shared.mOutgoing.front().get() == line) {
                shared.mOutgoing.pop_front();
            }
            shared.mOutgoingLock.Leave();
            // Leaves the inner loop between lines once the socket has ended; the check in the
            // outer loop then ends the thread.
            if (socket->IsEnded()) {
                break;
            }
        }
    }
    CorvNetShared::FinishThread(std::move(start));
}
