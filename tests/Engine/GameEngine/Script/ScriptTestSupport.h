// Helpers of the script runtime tests:
// - the tests' own cipher key (the same key the build enciphers the fixture scripts with), made
//   the engine's key for the test, and removed again;
// - enciphered scripts made with the engine's own EncipherChunk, as source text or as chunks
//   compiled by the engine's interpreter;
// - ScriptFixture: a temporary folder mapped into the master location "<>" so that plain names
//   find its files, a stepped virtual clock, and a script state torn down after each test;
//   ScriptStateFixture: the same with the script manager started and its state at hand.
#pragma once

#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "VirtualClock_Headless.h"

#include "lauxlib.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace script_test {

using Bytes = std::vector<uint8_t>;

// Makes the tests' key the engine's cipher key (or leaves the engine without one).
void UseTestKey();
void UseNoKey();

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Source text with room for the magic, enciphered with the engine's current key.
Bytes EncipherSource(const std::string& text);

// A lua_Writer that appends the piece to the Bytes data points to.
int AppendChunkPiece(lua_State*, const void* piece, size_t size, void* data);

// The text compiled by the engine's interpreter (starts with ESC "Lua").
Bytes CompileChunk(const std::string& text, const std::string& name);

Bytes EncipherCompiled(const std::string& text, const std::string& name);

std::vector<std::string> ToStrings(const DCArray<String>& results);

// Runs Lua text through ExecuteString and gives its results as texts.
std::vector<std::string> RunText(const std::string& text);

// The first result of text ("<none>" when there is none).
std::string Value(const std::string& text);

// The helpers and the fixture's steps are compiled once, in ScriptTestSupport.cpp.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes name into the mapped folder and makes the folder's listing see it.
    void WriteFile(const std::string& name, const Bytes& bytes);
    void WriteSource(const std::string& name, const std::string& text) {
        WriteFile(name, EncipherSource(text));
    }
    void WriteCompiled(const std::string& name, const std::string& text) {
        WriteFile(name, EncipherCompiled(text, name));
    }

    // Advances the virtual clock.
    void AdvanceSeconds(double seconds) {
        mClock.AdvanceTicks(static_cast<uint64_t>(seconds * VirtualClock_Headless::kTicksPerSecond));
    }

    VirtualClock_Headless mClock{1000000};
    std::filesystem::path mFolder;
    std::string mLocationName = "<ScriptTest>/";
    ResourceConcreteLocation_Directory* mpLocation = nullptr;
};

class ScriptStateFixture : public ScriptFixture {
protected:
    void SetUp() override;

    lua_State* mpState = nullptr;
};

} // namespace script_test
