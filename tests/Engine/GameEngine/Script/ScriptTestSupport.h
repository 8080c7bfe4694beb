// Helpers of the script runtime tests:
// - the tests' own cipher key (the same key the build enciphers the fixture scripts with), made
//   the engine's key for the test, and removed again;
// - enciphered scripts made with the engine's own EncipherChunk, as source text or as chunks
//   compiled by the engine's interpreter;
// - ScriptFixture: a temporary folder mapped into the master location "<>" so that plain names
//   find its files, a stepped virtual clock, and a script state torn down after each test.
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
inline void UseTestKey() {
    ASSERT_TRUE(CryptoKeys::SetCipherKeyFromHex(ENGINE_TEST_SCRIPT_KEY));
    Blowfish::ReleaseGlobal();
    ASSERT_TRUE(Blowfish::InitGlobal());
}
inline void UseNoKey() {
    CryptoKeys::Clear();
    Blowfish::ReleaseGlobal();
    Blowfish::InitGlobal();
}

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Source text with room for the magic, enciphered with the engine's current key.
inline Bytes EncipherSource(const std::string& text) {
    Bytes bytes(4 + text.size(), 0);
    std::memcpy(bytes.data() + 4, text.data(), text.size());
    BlowfishPtr key = GetDefaultCipherKeyContext();
    EXPECT_TRUE(key && ScriptManager::EncipherChunk(*key, bytes.data(), bytes.size()));
    return bytes;
}

inline int AppendChunkPiece(lua_State*, const void* piece, size_t size, void* data) {
    auto* bytes = static_cast<Bytes*>(data);
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(piece),
                  static_cast<const uint8_t*>(piece) + size);
    return 0;
}

// The text compiled by the engine's interpreter (starts with ESC "Lua").
inline Bytes CompileChunk(const std::string& text, const std::string& name) {
    Bytes chunk;
    lua_State* state = luaL_newstate();
    const std::string chunkName = "@" + name;
    EXPECT_EQ(luaL_loadbufferx(state, text.data(), text.size(), chunkName.c_str(), "t"), LUA_OK);
    lua_dump(state, &AppendChunkPiece, &chunk);
    lua_close(state);
    return chunk;
}

inline Bytes EncipherCompiled(const std::string& text, const std::string& name) {
    Bytes bytes = CompileChunk(text, name);
    BlowfishPtr key = GetDefaultCipherKeyContext();
    EXPECT_TRUE(key && ScriptManager::EncipherChunk(*key, bytes.data(), bytes.size()));
    return bytes;
}

inline std::vector<std::string> ToStrings(const DCArray<String>& results) {
    std::vector<std::string> texts;
    for (const String& text : results) {
        texts.emplace_back(text.c_str(), text.length());
    }
    return texts;
}

// Runs Lua text through ExecuteString and gives its results as texts.
inline std::vector<std::string> RunText(const std::string& text) {
    return ToStrings(ScriptManager::ExecuteString(String(text.c_str(), text.size())));
}

// The first result of text ("<none>" when there is none).
inline std::string Value(const std::string& text) {
    const std::vector<std::string> results = RunText(text);
    return results.empty() ? std::string("<none>") : results.front();
}

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptManager::Shutdown();
        UseTestKey();
        PlatformSetClock(&mClock);
        mFolder = std::filesystem::temp_directory_path() /
                  ("engine_scripts_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        Ptr<ResourceConcreteLocation> made = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol(mLocationName.c_str()), String(mFolder.string().c_str()), false);
        ASSERT_TRUE(made);
        mpLocation = static_cast<ResourceConcreteLocation_Directory*>(made.Get());
        ResourceCreateMasterLocation()->AddChild(Symbol("ScriptTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(mpLocation));
    }

    void TearDown() override {
        ScriptManager::Shutdown();
        ScriptManager::SetBootScript(String(), false);
        if (mpLocation != nullptr) {
            ResourceGetMasterLocation()->RemoveChild(Symbol("ScriptTest"),
                                                     Ptr<ResourceLogicalLocation>(mpLocation));
            delete mpLocation;
        }
        ResourceDirectory::ReleaseAll();
        std::filesystem::remove_all(mFolder);
        PlatformSetClock(nullptr);
        UseNoKey();
    }

    // Writes name into the mapped folder and makes the folder's listing see it.
    void WriteFile(const std::string& name, const Bytes& bytes) {
        std::ofstream file(mFolder / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        mpLocation->GetDirectory()->Refresh();
    }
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

} // namespace script_test
