// PlatformNameResolver that never leaves the machine: it answers from a table of host names
// (a name not in the table does not resolve) and counts the questions, so tests can follow
// the network monitor without a network.
//
// Threads: any thread; the table is guarded by a lock.
#pragma once

#include "PlatformServices.h"

#include <atomic>
#include <map>
#include <mutex>

class PlatformNameResolver_Headless : public PlatformNameResolver {
public:
    void SetResolves(const std::string& hostName, bool resolves) {
        std::lock_guard<std::mutex> lock(mMutex);
        mHosts[hostName] = resolves;
    }
    int32_t GetQuestionCount() const { return miQuestions.load(); }

    bool Resolve(const char* hostName) override {
        miQuestions.fetch_add(1);
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = hostName != nullptr ? mHosts.find(hostName) : mHosts.end();
        return found != mHosts.end() && found->second;
    }

private:
    std::mutex mMutex;
    std::map<std::string, bool> mHosts;
    std::atomic<int32_t> miQuestions{0};
};
