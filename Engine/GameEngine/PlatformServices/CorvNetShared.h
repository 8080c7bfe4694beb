// CorvNetShared: the part of a CorvNet client that its own threads (connect, receive, send)
// touch, in a block counted by shared pointers: the client holds one reference and every
// thread another, so a thread that outlives the client's shut-down wait still finds the block
// and touches no freed client. The owner's room data (web clients, ballot, totals) is not here;
// threads reach it only through events that the owner thread takes in ICorvNet::Update.
//
// Invariants: only the owner thread and, when a connection ends, the connect or receive thread
// of the current connection change the state; a thread's change to state 6 queues an event
// that makes the owner reset the room. A socket is closed only when its last user lets it go.
//
// Threads: as each member says. Lock order: the outgoing lock before the incoming lock; the
// socket and thread locks are never held while taking another lock.
#pragma once

#include "GameEngine/PlatformServices/CorvNetLineSplitter.h"
#include "GameEngine/PlatformServices/ICorvNet.h"

#include "CriticalSection.h"
#include "PlatformEvent.h"
#include "PlatformTcp.h"
#include "PlatformThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// A record of the incoming queue: work for ICorvNet::Update.
struct CorvNetEvent {
    enum Kind : int32_t {
        eKind_ConnectRequest = 0, // mText: host; mPort
        eKind_StateChange = 1,    // mOldState, mNewState, mReason; mbResetRoom
        eKind_ReceivedLines = 2,  // mText: the lines of one received chunk, each ended by '\n'
    };
    Kind mKind = eKind_ConnectRequest;
    std::string mText;
    int32_t mPort = 0;
    int32_t mOldState = 0;
    int32_t mNewState = 0;
    int32_t mReason = 0;
    // A socket thread moved to state 6: the owner resets the room before telling the listener.
    bool mbResetRoom = false;
};

// A record of the outgoing queue: one message with its carriage return and line feed.
struct CorvNetOutgoingLine {
    std::string mText;
};

// One connection's socket. End shuts it down (once), waking any thread blocked on it; the
// handle is closed by the destructor, when the last thread using it has let it go.
class CorvNetSocket {
public:
    CorvNetSocket(PlatformTcp* tcp, PlatformTcp::Socket handle) : mpTcp(tcp), mHandle(handle) {}
    ~CorvNetSocket();
    CorvNetSocket(const CorvNetSocket&) = delete;
    CorvNetSocket& operator=(const CorvNetSocket&) = delete;

    PlatformTcp::Socket GetHandle() const { return mHandle; }
    // Any thread.
    void End();
    bool IsEnded() const { return mbEnded.load(std::memory_order_acquire); }

private:
    PlatformTcp* const mpTcp;
    const PlatformTcp::Socket mHandle;
    std::atomic<bool> mbEnded{false};
};

// One thread the client started. The thread sets mEnded as its very last act; whoever owns
// the record then joins and deletes the thread.
struct CorvNetThreadRecord {
    PlatformThread* mpThread = nullptr;
    PlatformEvent mEnded;
};

class CorvNetShared;

// The states in which the client is connected (connected up to disconnecting).
inline bool IsActiveCorvNetState(int32_t state) {
    return state >= ICorvNet::eState_Connected && state <= ICorvNet::eState_ServerDisconnecting;
}

// What a thread is started with; the thread's entry takes ownership.
struct CorvNetThreadStart {
    std::shared_ptr<CorvNetShared> mpShared;
    std::shared_ptr<CorvNetThreadRecord> mpRecord;
    std::shared_ptr<CorvNetSocket> mpSocket; // receive and send threads: their connection
    std::string mHost;                       // connect thread
    uint16_t mPort = 0;                      // connect thread
};

class CorvNetShared {
public:
    static constexpr uint64_t kThreadStackSize = 256 * 1024;
    // How long a thread sleeps between polls, in milliseconds.
    static constexpr uint32_t kPollMs = 16;

    explicit CorvNetShared(PlatformTcp* tcp) : mpTcp(tcp) {}
    CorvNetShared(const CorvNetShared&) = delete;
    CorvNetShared& operator=(const CorvNetShared&) = delete;

    // The service every socket call goes through; may be null (nothing then starts).
    PlatformTcp* const mpTcp;
    // The connection state, read by every thread.
    std::atomic<int32_t> mState{6};
    // False once the client is being destroyed; threads watch it and stop.
    std::atomic<bool> mbClientAlive{true};

    // ----- Incoming queue: pushed by every thread, taken by the owner -----
    void PushEvent(CorvNetEvent&& event);
    // Moves the front event out; false when there is none.
    bool PopEvent(CorvNetEvent& event);
    bool HasEvents();

    // ----- Outgoing queue: pushed by the owner, read and popped by the send thread -----
    CriticalSection mOutgoingLock;
    std::deque<std::unique_ptr<CorvNetOutgoingLine>> mOutgoing; // under mOutgoingLock

    // ----- State -----
    // The owner's change from expected to newState with a state-change event; false, changing
    // nothing, when a socket thread changed the state first. Equal states do nothing (true).
    bool ChangeStateFrom(int32_t expected, int32_t newState, int32_t reason);
    // A socket thread's change: nothing when the state is newState already; otherwise a
    // state-change event, which resets the room when newState is 6.
    void SetStateFromThread(int32_t newState, int32_t reason);

    // The receive path: cuts the received bytes into lines and queues those the chunk completed,
    // in order, as one received-lines event (a line never holds a line end, so '\n' separates
    // them). False once the splitter refused a run without a line end; the connection is then
    // of no further use.
    bool ReceiveBytes(CorvNetLineSplitter& splitter, const uint8_t* data, size_t size);

    // ----- The current connection's socket -----
    std::shared_ptr<CorvNetSocket> GetSocket();
    // Makes the socket the current one; false, ending it instead, once the client is going.
    bool SetSocket(std::shared_ptr<CorvNetSocket> socket);
    // Ends the socket and, when it is the current one, forgets it; the state stays.
    void ForgetSocket(const std::shared_ptr<CorvNetSocket>& socket);
    // Ends the current socket (when there is one) and forgets it.
    void EndSocket();
    // A socket thread's end of its connection: when socket is still the current one, it is
    // ended and forgotten and the state changes to 6 with the reason. True when it was current.
    bool LoseConnection(const std::shared_ptr<CorvNetSocket>& socket, int32_t reason);

    // ----- Threads -----
    // Starts a thread on the entry with the start record (its mpShared must be this block);
    // false, starting nothing, once the client is shutting down or when no thread can be made.
    // Threads that have ended are joined here.
    static bool StartThread(const std::shared_ptr<CorvNetShared>& shared, PlatformThread::Entry entry,
                            std::unique_ptr<CorvNetThreadStart> start, const char* name);
    // Ends the current socket, refuses further threads and waits at most waitMs for every
    // thread together. Threads that ended are joined; the others are joined later, by a
    // process-wide sweep that every client's start and shut-down runs.
    void ShutdownThreads(int32_t waitMs);
    // The threads started and not yet joined.
    int32_t GetThreadCount();
    // Joins the threads of shut-down clients that have ended since; the number still running.
    static int32_t SweepLingeringThreads();

    // A thread entry's last step: lets go of the block and marks the thread ended.
    static void FinishThread(std::unique_ptr<CorvNetThreadStart> start);

private:
    CriticalSection mIncomingLock;
    std::deque<CorvNetEvent> mIncoming; // under mIncomingLock

    CriticalSection mSocketLock;
    std::shared_ptr<CorvNetSocket> mpSocket; // under mSocketLock

    CriticalSection mThreadLock;
    std::vector<std::shared_ptr<CorvNetThreadRecord>> mThreads; // under mThreadLock
    bool mbThreadsClosed = false;                               // under mThreadLock
};
