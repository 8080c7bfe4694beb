// What tests, the fuzz target and the benchmark reach inside a CorvNet client without a
// network: its state and room code set directly, received bytes handed to the receive path as
// the receive thread hands them, and the lines it queued for the send thread taken out.
#pragma once

#include "GameEngine/PlatformServices/CCorvNetCore.h"
#include "GameEngine/PlatformServices/CorvNetLineSplitter.h"
#include "GameEngine/PlatformServices/CorvNetShared.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CCorvNetCoreTestAccess {
public:
    static CCorvNetCore& Core(ICorvNet* client) { return *static_cast<CCorvNetCore*>(client); }

    static void SetState(ICorvNet* client, int32_t state) { Core(client).mpShared->mState.store(state); }
    static void SetRoomCode(ICorvNet* client, const std::string& roomCode) {
        Core(client).mRoomCode = roomCode;
    }

    // As the receive thread does with one received chunk; a refused run loses the connection.
    static bool Receive(ICorvNet* client, CorvNetLineSplitter& splitter, const uint8_t* data, size_t size) {
        CorvNetShared& shared = *Core(client).mpShared;
        if (shared.ReceiveBytes(splitter, data, size)) {
            return true;
        }
        shared.SetStateFromThread(ICorvNet::eState_ServerDisconnected, ICorvNet::eReason_ConnectionLost);
        return false;
    }
    static bool Receive(ICorvNet* client, CorvNetLineSplitter& splitter, const std::string& bytes) {
        return Receive(client, splitter, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    // The queued outgoing lines, taken out of the queue.
    static std::vector<std::string> TakeOutgoing(ICorvNet* client) {
        CorvNetShared& shared = *Core(client).mpShared;
        std::vector<std::string> lines;
        shared.mOutgoingLock.Enter();
        for (const auto& line : shared.mOutgoing) {
            lines.push_back(line->mText);
        }
        shared.mOutgoing.clear();
        shared.mOutgoingLock.Leave();
        return lines;
    }
    static size_t GetOutgoingCount(ICorvNet* client) {
        CorvNetShared& shared = *Core(client).mpShared;
        shared.mOutgoingLock.Enter();
        const size_t count = shared.mOutgoing.size();
        shared.mOutgoingLock.Leave();
        return count;
    }

    static int32_t GetThreadCount(ICorvNet* client) { return Core(client).mpShared->GetThreadCount(); }
    static const CCorvNetBallot* GetCurrentBallot(ICorvNet* client) {
        return Core(client).mpCurrentBallot.get();
    }
    static const std::map<int32_t, int32_t>& GetVoteTotals(ICorvNet* client) {
        return Core(client).mVoteTotals;
    }
    static uint32_t GetReportedCount(ICorvNet* client) { return Core(client).mWebClientCount; }
    static uint32_t GetThumbsUp(ICorvNet* client) { return Core(client).mThumbsUpTotal; }
    static uint32_t GetThumbsDown(ICorvNet* client) { return Core(client).mThumbsDownTotal; }
    static const std::string& GetHost(ICorvNet* client) { return Core(client).mHost; }
};
