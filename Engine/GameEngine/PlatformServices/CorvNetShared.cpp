/*
 * Carries work from a client's socket threads to its owner: received lines and state changes go
 * into one locked queue, in the order they are pushed. Sockets and thread records are held by
 * shared pointers, so neither disappears while a thread still uses it. StartThread lists each
 * thread, and FinishThread gives the signal that allows its join. Shut-down ends the socket first,
 * waits a bounded time, and hands threads still running to a process-wide list that later sweeps
 * empty.
 */
#include "GameEngine/PlatformServices/CorvNetShared.h"

#include <chrono>

namespace {

// Threads of clients that were shut down before the threads ended: joined once they end.
struct CorvNetLingeringThreads {
    CriticalSection mLock;
    std::vector<std::shared_ptr<CorvNetThreadRecord>> mRecords; // under mLock
};

CorvNetLingeringThreads& LingeringCorvNetThreads() {
    // Allocated once and never deleted, so the list stays usable during process exit, whatever the
    // order in which statics are destroyed.
    static CorvNetLingeringThreads* sThreads = new CorvNetLingeringThreads;
    return *sThreads;
}

void JoinCorvNetThread(CorvNetThreadRecord& record) {
    // Join blocks, so callers come here only after mEnded is set, when the thread has little left
    // to do but return.
    record.mpThread->Join();
    delete record.mpThread;
    record.mpThread = nullptr;
}

// Joins the records whose threads have ended and removes them from the list.
void JoinEndedCorvNetThreads(std::vector<std::shared_ptr<CorvNetThreadRecord>>& records) {
    for (auto it = records.begin(); it != records.end();) {
        if ((*it)->mEnded.Poll()) {
            JoinCorvNetThread(**it);
            it = records.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

CorvNetSocket::~CorvNetSocket() {
    if (mpTcp != nullptr) {
        // Closing waits for the last reference because the system may reuse a closed handle, and
        // another thread's call could then reach a different connection.
        mpTcp->Close(mHandle);
    }
}

void CorvNetSocket::End() {
    // The exchange lets one caller through, so Shutdown runs at most once even when several
    // threads end the socket together.
    if (!mbEnded.exchange(true, std::memory_order_acq_rel) && mpTcp != nullptr) {
        mpTcp->Shutdown(mHandle);
    }
}

void CorvNetShared::PushEvent(CorvNetEvent&& event) {
    mIncomingLock.Enter();
    mIncoming.push_back(std::move(event));
    mIncomingLock.Leave();
}

bool CorvNetShared::PopEvent(CorvNetEvent& event) {
    mIncomingLock.Enter();
    const bool any = !mIncoming.empty();
    if (any) {
        event = std::move(mIncoming.front());
        mIncoming.pop_front();
    }
    mIncomingLock.Leave();
    return any;
}

bool CorvNetShared::HasEvents() {
    mIncomingLock.Enter();
    const bool any = !mIncoming.empty();
    mIncomingLock.Leave();
    return any;
}

bool CorvNetShared::ChangeStateFrom(int32_t expected, int32_t newState, int32_t reason) {
    if (expected == newState) {
        return true;
    }
    int32_t observed = expected;
    // If a socket thread has moved the state to 6 since the owner read it, the exchange fails and
    // 6 stays. The strong form is needed because there is no retry: a spurious failure would look
    // like a lost connection.
    if (!mState.compare_exchange_strong(observed, newState, std::memory_order_acq_rel)) {
        return false;
    }
    CorvNetEvent event;
    event.mKind = CorvNetEvent::eKind_StateChange;
    event.mOldState = expected;
    event.mNewState = newState;
    event.mReason = reason;
    PushEvent(std::move(event));
    return true;
}

void CorvNetShared::SetStateFromThread(int32_t newState, int32_t reason) {
    int32_t old = mState.load(std::memory_order_acquire);
    // A failed exchange reloads old, so the next round tests the state found there; if another
    // thread has set newState meanwhile, no second event is queued. On success old is the state
    // really replaced.
    do {
        if (old == newState) {
            return;
        }
    } while (!mState.compare_exchange_weak(old, newState, std::memory_order_acq_rel));
    CorvNetEvent event;
    event.mKind = CorvNetEvent::eKind_StateChange;
    event.mOldState = old;
    event.mNewState = newState;
    event.mReason = reason;
    event.mbResetRoom = newState == 6;
    // mState has already changed here, so the owner can read the new state before it takes this
    // event.
    PushEvent(std::move(event));
}

bool CorvNetShared::ReceiveBytes(CorvNetLineSplitter& splitter, const uint8_t* data, size_t size) {
    CorvNetEvent event;
    event.mKind = CorvNetEvent::eKind_ReceivedLines;
    const bool fits = splitter.Feed(data, size, [&event](const char* text, size_t length) {
        event.mText.append(text, length);
        event.mText += '\n';
    });
    // Lines completed before a refusal are still delivered. A chunk "ab\r\ncd\nef" queues
    // "ab\ncd\n" as one event, while "ef" waits in the splitter.
    if (!event.mText.empty()) {
        PushEvent(std::move(event));
    }
    return fits;
}

std::shared_ptr<CorvNetSocket> CorvNetShared::GetSocket() {
    mSocketLock.Enter();
    // The copy adds a reference under the lock, so the handle stays open for the caller even if
    // the connection is replaced.
    std::shared_ptr<CorvNetSocket> socket = mpSocket;
    mSocketLock.Leave();
    return socket;
}

bool CorvNetShared::SetSocket(std::shared_ptr<CorvNetSocket> socket) {
    mSocketLock.Enter();
    // The shut-down clears the flag before it ends the current socket under this lock, so a
    // socket set after that is ended here.
    const bool alive = mbClientAlive.load(std::memory_order_acquire);
    if (alive) {
        mpSocket.swap(socket);
    }
    mSocketLock.Leave();
    if (!alive && socket) {
        socket->End();
    }
    // The previous socket, if any, is let go outside the lock.
    return alive;
}

void CorvNetShared::ForgetSocket(const std::shared_ptr<CorvNetSocket>& socket) {
    mSocketLock.Enter();
    // A thread of an older connection must not drop the socket of a newer one, so only a match is
    // forgotten.
    if (socket && mpSocket == socket) {
        mpSocket.reset();
    }
    mSocketLock.Leave();
    if (socket) {
        socket->End();
    }
}

void CorvNetShared::EndSocket() {
    mSocketLock.Enter();
    std::shared_ptr<CorvNetSocket> socket = std::move(mpSocket);
    mpSocket.reset();
    mSocketLock.Leave();
    if (socket) {
        socket->End();
    }
}

bool CorvNetShared::LoseConnection(const std::shared_ptr<CorvNetSocket>& socket, int32_t reason) {
    mSocketLock.Enter();
    // Testing and clearing under one lock means that when two threads lose the same connection,
    // only one finds it current and reports state 6. A thread of a replaced connection ends its
    // own socket and leaves the state alone.
    const bool current = socket && mpSocket == socket;
    if (current) {
        mpSocket.reset();
    }
    mSocketLock.Leave();
    if (socket) {
        socket->End();
    }
    if (current) {
        SetStateFromThread(6, reason);
    }
    return current;
}

bool CorvNetShared::StartThread(const std::shared_ptr<CorvNetShared>& shared, PlatformThread::Entry entry,
                                std::unique_ptr<CorvNetThreadStart> start, const char* name) {
    auto record = std::make_shared<CorvNetThreadRecord>();
    if (!record->mEnded.Create(false)) {
        return false;
    }
    start->mpShared = shared;
    start->mpRecord = record;
    // start keeps ownership until the thread exists, so each early return below frees the record.
    CorvNetThreadStart* handOver = start.get();
    shared->mThreadLock.Enter();
    // Read under the lock that ShutdownThreads sets it under: a thread is either listed before the
    // list is taken or refused here.
    if (shared->mbThreadsClosed) {
        shared->mThreadLock.Leave();
        return false;
    }
    // Threads of earlier connections that have ended are joined now rather than at shut-down,
    // so a client that reconnects often keeps only its live threads.
    JoinEndedCorvNetThreads(shared->mThreads);
    // Created suspended so that mpThread is stored, the record listed and start released before
    // the entry runs; otherwise the entry could free the start record while start still owned it.
    record->mpThread = PlatformThread::CreateSuspended(entry, handOver, kThreadStackSize, name);
    if (record->mpThread == nullptr) {
        shared->mThreadLock.Leave();
        return false;
    }
    shared->mThreads.push_back(record);
    shared->mThreadLock.Leave();
    start.release(); // the entry owns it from here
    record->mpThread->Resume();
    return true;
}

void CorvNetShared::ShutdownThreads(int32_t waitMs) {
    // Ending the socket first wakes threads blocked on it, which would otherwise use up the wait.
    // mbClientAlive must be false by now, or a connect thread could still install a new socket.
    EndSocket();
    mThreadLock.Enter();
    mbThreadsClosed = true;
    // The list is taken out so that the wait below does not hold mThreadLock.
    std::vector<std::shared_ptr<CorvNetThreadRecord>> threads = std::move(mThreads);
    mThreads.clear();
    mThreadLock.Leave();

    // Every thread together, for at most waitMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (const std::shared_ptr<CorvNetThreadRecord>& record : threads) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // All threads share one deadline: with waitMs 2000, if the first takes 1500, the second
        // gets at most 500. Past the deadline the wait is 0.
        record->mEnded.WaitTimeout(left.count() > 0 ? static_cast<int32_t>(left.count()) : 0);
    }
    JoinEndedCorvNetThreads(threads);
    CorvNetLingeringThreads& lingering = LingeringCorvNetThreads();
    lingering.mLock.Enter();
    for (std::shared_ptr<CorvNetThreadRecord>& record : threads) {
        // Only records whose threads had not ended are left, and none of them is joined here, so
        // shut-down does not block on them.
        lingering.mRecords.push_back(std::move(record));
    }
    lingering.mLock.Leave();
    SweepLingeringThreads();
}

int32_t CorvNetShared::GetThreadCount() {
    mThreadLock.Enter();
    const int32_t count = static_cast<int32_t>(mThreads.size());
    mThreadLock.Leave();
    return count;
}

int32_t CorvNetShared::SweepLingeringThreads() {
    CorvNetLingeringThreads& lingering = LingeringCorvNetThreads();
    lingering.mLock.Enter();
    JoinEndedCorvNetThreads(lingering.mRecords);
    const int32_t left = static_cast<int32_t>(lingering.mRecords.size());
    lingering.mLock.Leave();
    return left;
}

void CorvNetShared::FinishThread(std::unique_ptr<CorvNetThreadStart> start) {
    // Taken out first, because start.reset() would otherwise drop the thread's reference to the
    // event it still has to set.
    std::shared_ptr<CorvNetThreadRecord> record = std::move(start->mpRecord);
    // The block and the socket go first: the last of them may close the socket here.
    start.reset();
    // Set after the release, so whoever joins on this signal finds the thread's references to the
    // block and socket already gone.
    record->mEnded.Set();
}
