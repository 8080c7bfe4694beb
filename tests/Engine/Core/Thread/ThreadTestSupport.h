// Helpers of the thread tests: a fixture that gives each test a freshly initialised thread
// registry with the test's thread as the main thread, a way to run code on a thread the
// engine did not create, and the system's name of a thread.
#pragma once

#include "Core/Thread/Thread.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

// The registry is torn down and set up again around every test, as an engine restart does.
class ThreadRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::ShutdownRegistry();
        Thread::InitializeRegistry();
    }
    void TearDown() override { Thread::ShutdownRegistry(); }
};

// Runs work on a new thread that has no engine context, and waits for it.
inline void RunOnForeignThread(const std::function<void()>& work) {
    std::thread thread(work);
    thread.join();
}

// The name the system keeps for a live thread of this process, or "?" when it cannot be
// read. Thread ids are the kernel's, so /proc knows them.
inline std::string SystemThreadName(uint64_t threadId) {
    std::ifstream file("/proc/self/task/" + std::to_string(threadId) + "/comm");
    std::string name;
    if (!std::getline(file, name)) {
        return "?";
    }
    return name;
}
