// The script test helpers and fixture steps, compiled once for the programs' test files.
#include "Engine/GameEngine/Script/ScriptTestSupport.h"

namespace script_test {

// Makes the tests' key the engine's cipher key (or leaves the engine without one).
void UseTestKey() {
    ASSERT_TRUE(CryptoKeys::SetCipherKeyFromHex(ENGINE_TEST_SCRIPT_KEY));
    // The global cipher is released and made again so that it takes up the key just set.
    Blowfish::ReleaseGlobal();
    ASSERT_TRUE(Blowfish::InitGlobal());
}
void UseNoKey() {
    CryptoKeys::Clear();
    Blowfish::ReleaseGlobal();
    Blowfish::InitGlobal();
}

// Source text with room for the magic, enciphered with the engine's current key.
Bytes EncipherSource(const std::string& text) {
    // The text starts at offset 4, after four zero bytes: a text of 10 characters gives a buffer
    // of 14.
    Bytes bytes(4 + text.size(), 0);
    std::memcpy(bytes.data() + 4, text.data(), text.size());
    BlowfishPtr key = GetDefaultCipherKeyContext();
    EXPECT_TRUE(key && ScriptManager::EncipherChunk(*key, bytes.data(), bytes.size()));
    return bytes;
}

// lua_dump may hand over a chunk in several pieces, so each is appended; returning 0 tells it to
// go on.
int AppendChunkPiece(lua_State*, const void* piece, size_t size, void* data) {
    auto* bytes = static_cast<Bytes*>(data);
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(piece),
                  static_cast<const uint8_t*>(piece) + size);
    return 0;
}

// The text compiled by the engine's interpreter (starts with ESC "Lua").
Bytes CompileChunk(const std::string& text, const std::string& name) {
    Bytes chunk;
    // A separate state that only compiles: nothing is run, so it needs no libraries and leaves the
    // ScriptManager's state alone.
    lua_State* state = luaL_newstate();
    // The leading "@" tells Lua that the chunk name is a file name, which is how messages then
    // show it.
    const std::string chunkName = "@" + name;
    EXPECT_EQ(luaL_loadbufferx(state, text.data(), text.size(), chunkName.c_str(), "t"), LUA_OK);
    lua_dump(state, &AppendChunkPiece, &chunk);
    lua_close(state);
    return chunk;
}

Bytes EncipherCompiled(const std::string& text, const std::string& name) {
    // No room is added in front, unlike in EncipherSource, because a compiled chunk already begins
    // with its own four-byte mark.
    Bytes bytes = CompileChunk(text, name);
    BlowfishPtr key = GetDefaultCipherKeyContext();
    EXPECT_TRUE(key && ScriptManager::EncipherChunk(*key, bytes.data(), bytes.size()));
    return bytes;
}

std::vector<std::string> ToStrings(const DCArray<String>& results) {
    std::vector<std::string> texts;
    for (const String& text : results) {
        // The length is passed along so that a text with a zero byte inside is not cut short.
        texts.emplace_back(text.c_str(), text.length());
    }
    return texts;
}

// Runs Lua text through ExecuteString and gives its results as texts.
std::vector<std::string> RunText(const std::string& text) {
    return ToStrings(ScriptManager::ExecuteString(String(text.c_str(), text.size())));
}

// The first result of text ("<none>" when there is none).
std::string Value(const std::string& text) {
    const std::vector<std::string> results = RunText(text);
    return results.empty() ? std::string("<none>") : results.front();
}

void ScriptStateFixture::SetUp() {
    ScriptFixture::SetUp();
    ScriptManager::Initialize(false, false);
    mpState = ScriptManager::GetState();
    ASSERT_NE(mpState, nullptr);
}

void ScriptFixture::SetUp() {
    // Ends a state left by an earlier test before the key and clock change under it.
    ScriptManager::Shutdown();
    UseTestKey();
    PlatformSetClock(&mClock);
    // The process id and test name keep test programs running at the same time out of each other's
    // folders.
    mFolder = std::filesystem::temp_directory_path() /
              ("engine_scripts_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
    Ptr<ResourceConcreteLocation> made = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol(mLocationName.c_str()), String(mFolder.string().c_str()), false);
    ASSERT_TRUE(made);
    // Kept as a plain pointer, which TearDown unlinks and deletes.
    mpLocation = static_cast<ResourceConcreteLocation_Directory*>(made.Get());
    ResourceCreateMasterLocation()->AddChild(Symbol("ScriptTest"), 1,
                                             Ptr<ResourceLogicalLocation>(mpLocation));
}

void ScriptFixture::TearDown() {
    ScriptManager::Shutdown();
    ScriptManager::SetBootScript(String(), false);
    // Null when SetUp stopped before it had a location.
    if (mpLocation != nullptr) {
        // Unlinked before the delete, so the master location is not left with a pointer to a
        // destroyed child.
        ResourceGetMasterLocation()->RemoveChild(Symbol("ScriptTest"),
                                                 Ptr<ResourceLogicalLocation>(mpLocation));
        delete mpLocation;
    }
    ResourceDirectory::ReleaseAll();
    std::filesystem::remove_all(mFolder);
    // The clock is a member of the fixture, so the platform must let go of it before the fixture
    // is destroyed.
    PlatformSetClock(nullptr);
    UseNoKey();
}

void ScriptFixture::WriteFile(const std::string& name, const Bytes& bytes) {
    std::ofstream file(mFolder / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is buffered, so the refresh below finds the complete file.
    file.close();
    mpLocation->GetDirectory()->Refresh();
}

} // namespace script_test
