// Loading scripts: enciphered source text and compiled chunks run (also the ones the build's
// encipher tool wrote); every file problem gives status 7 with its message; compile errors give
// rich errors; the load observer hears what became of each file (a wrong key told apart from a
// syntax error); require, dofile and loadfile load through the same loader; in-memory text
// compiles as source only; the legacy text fixer.
#include "GameEngine/Script/ScriptManager.h"

#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "Resources/Streams/DataStream.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace script_loader_test {

using script_test::Bytes;
using script_test::RunText;
using script_test::Value;

// A stream that claims more bytes than it delivers.
class ShortStream final : public DataStream {
public:
    ShortStream(uint64_t claimedSize, Bytes bytes)
        : DataStream(ResourceAddress()), mClaimedSize(claimedSize), mBytes(std::move(bytes)) {}
    bool DoRead(DataStreamOp& op) override {
        // An offset at or past the end gives 0 available bytes; the plain subtraction would wrap
        // to a huge unsigned number. With 10 bytes held, a read of 64 from offset 0 copies 10 and
        // one from offset 10 copies none.
        const uint64_t available = op.mOffset < mBytes.size() ? mBytes.size() - op.mOffset : 0;
        const uint64_t count = std::min<uint64_t>(available, op.mLength);
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, count);
        // The short count is reported together with success. A caller that looks at the return
        // value alone would take the missing bytes for read ones, so the loader has to compare the
        // counts.
        op.mDoneCount = static_cast<uint32_t>(count);
        return true;
    }
    bool DoWrite(DataStreamOp&) override { return false; }
    // The claimed size is what a caller learns before it reads, independent of the bytes really
    // held.
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mClaimedSize; }

private:
    uint64_t mClaimedSize;
    Bytes mBytes;
};

// A location holding resources whose streams deliver 10 bytes of the sizes they claim:
// "short.lua" claims 64 bytes, "claims.lua" 64 MiB and "huge.lua" 3 GiB.
class ShortLocation final : public ResourceConcreteLocation {
public:
    // The object enters itself into the master location, which makes its names findable by an
    // ordinary load. The tests keep it as a local variable, so the destructor has to take the
    // child out again before the memory goes.
    ShortLocation() : ResourceConcreteLocation(Symbol("<ShortLocation>/"), kSearchedList) {
        mAddress.InitFromNameAndScheme(Symbol("<ShortLocation>/"), eResourceScheme_File);
        ResourceCreateMasterLocation()->AddChild(Symbol("Short"), 50, Ptr<ResourceLogicalLocation>(this));
    }
    ~ShortLocation() override {
        ResourceGetMasterLocation()->RemoveChild(Symbol("Short"), Ptr<ResourceLogicalLocation>(this));
    }
    bool IsMounted() override { return true; }
    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override {
        return name == Symbol("short.lua") || name == Symbol("claims.lua") || name == Symbol("huge.lua");
    }
    int32_t GetResourceAccess(const Symbol& name) override { return HasResource(name) ? kAccessRead : 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t, int32_t) override {
        if (name == Symbol("short.lua")) {
            return Ptr<DataStream>(new ShortStream(64, Bytes(10, 0x1B)));
        }
        if (name == Symbol("claims.lua")) {
            return Ptr<DataStream>(new ShortStream(uint64_t{64} << 20, Bytes(10, 0x1B)));
        }
        if (name == Symbol("huge.lua")) {
            // The size is built in 64 bits: 3 << 30 is 3221225472, which does not fit a signed
            // 32-bit int.
            return Ptr<DataStream>(new ShortStream(uint64_t{3} << 30, Bytes(10, 0x1B)));
        }
        return Ptr<DataStream>();
    }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return Ptr<DataStream>(); }

private:
    ResourceAddress mAddress;
};

class ScriptLoaderTest : public script_test::ScriptStateFixture {
protected:
    // LoadScriptFile's status and the text of its error value (popped); "" on success.
    std::pair<int32_t, std::string> Load(const std::string& path) {
        // The loader must leave exactly one value above the old top in both cases: the compiled
        // function on success, the error value on failure.
        const int top = lua_gettop(mpState);
        const int32_t status = ScriptManager::LoadScriptFile(mpState, path.c_str());
        EXPECT_EQ(lua_gettop(mpState), top + 1);
        std::string message;
        if (status != LUA_OK) {
            // A syntax error is a table and not a string, so lua_tostring would give null for it.
            // ScriptManager::ToString turns either kind of error value into text.
            message = ScriptManager::ToString(mpState, -1).c_str();
        } else {
            EXPECT_TRUE(lua_isfunction(mpState, -1));
        }
        lua_settop(mpState, top);
        return {status, message};
    }
};

TEST_F(ScriptLoaderTest, EncipheredSourceTextAndCompiledChunksRun) {
    WriteSource("source.lua", "fromSource = 1.5 * 3; return 'ignored'");
    WriteCompiled("compiled.lua", "fromChunk = 1 / 3; function Halve(x) return x / 2 end");
    EXPECT_TRUE(ScriptManager::RunScriptFile(String("source.lua"), false));
    EXPECT_TRUE(ScriptManager::RunScriptFile(String("compiled.lua"), false));
    // Numbers are 4-byte floats in this interpreter, so a third prints with seven digits. Halve is
    // called after its chunk has ended, which shows that the functions a compiled file defines
    // stay usable.
    EXPECT_EQ(RunText("return fromSource, fromChunk, Halve(5)"),
              (std::vector<std::string>{"4.5", "0.3333333", "2.5"}));
}

TEST_F(ScriptLoaderTest, TheScriptsTheBuildEncipheredRunInBothForms) {
    for (const char* form : {"Source", "Compiled"}) {
        SCOPED_TRACE(form);
        const std::string folder = std::string(ENGINE_TEST_SCRIPT_DIR) + "/" + form;
        std::ifstream file(folder + "/built_values.lua", std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The comparison below reads four bytes, so a missing or cut-off file has to stop the test
        // here.
        ASSERT_GE(bytes.size(), 4u);
        const uint8_t(&magic)[4] =
            std::strcmp(form, "Source") == 0 ? ScriptManager::kSourceMagic : ScriptManager::kCompiledMagic;
        // This proves that the folder really holds the form it is named for; otherwise both rounds
        // could pass on two copies of the same form.
        EXPECT_EQ(std::memcmp(bytes.data(), magic, 4), 0);

        Ptr<ResourceConcreteLocation> built = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol(folder.c_str()), String(folder.c_str()), false);
        ASSERT_TRUE(built);
        ResourceGetMasterLocation()->AddChild(Symbol("Built"), 5, Ptr<ResourceLogicalLocation>(built.Get()));
        // Each round has its own state, shut down at the end. Globals or loaded modules left from
        // the source form could otherwise make the compiled form pass without running.
        ScriptManager::Initialize(false, false);
        EXPECT_TRUE(ScriptManager::RunScriptFile(String("built_values.lua"), false));
        EXPECT_EQ(RunText("return builtSum, builtThird, BuiltAdd(2, 0.5)"),
                  (std::vector<std::string>{"22.5", "0.3333333", "2.5"}));
        EXPECT_EQ(RunText("local m = require('built_module.lua') return m.name, m.twice(21)"),
                  (std::vector<std::string>{"built_module.lua", "42"}));
        ScriptManager::Shutdown();
        // The raw pointer is taken before the handle is cleared, as both the removal and the
        // delete need it. The delete comes last, when neither the handle nor the master location
        // refers to the object any more.
        ResourceConcreteLocation* location = built.Get();
        built = nullptr;
        ResourceGetMasterLocation()->RemoveChild(Symbol("Built"), Ptr<ResourceLogicalLocation>(location));
        delete location;
    }
}

TEST_F(ScriptLoaderTest, FileProblemsGiveStatus7WithTheirMessages) {
    ShortLocation shortLocation;
    WriteFile("plain.lua", script_test::ToBytes("x = 1"));
    WriteFile("plain_chunk.lua", script_test::CompileChunk("x = 1", "plain_chunk.lua"));
    // Three bytes cannot hold the four-byte mark at the start of an enciphered script. Such a
    // file, like the empty one, must be refused without reading past its end.
    WriteFile("tiny.lua", script_test::ToBytes("\x1bLE"));
    WriteFile("empty.lua", Bytes());
    // The bytes are enciphered here, while the test key is still in place; further down the key is
    // gone.
    const Bytes enciphered = script_test::EncipherSource("neverRuns = true");
    WriteFile("nokey.lua", enciphered);

    struct Case {
        const char* path;
        const char* message;
    };
    // The streams of ShortLocation hold 10 bytes without a valid mark, yet they give a read error
    // and not "Unencrypted", so the count is checked first. For 64 MiB the loader still reads and
    // reports 10; for 3 GiB it reports 0, where a read would have given 10.
    const Case cases[] = {
        {"plain.lua", "Unencrypted: plain.lua"},
        {"plain_chunk.lua", "Unencrypted: plain_chunk.lua"},
        {"tiny.lua", "Unencrypted: tiny.lua"},
        {"empty.lua", "Unencrypted: empty.lua"},
        {"missing.lua", "Couldn't open Data Stream for file: missing.lua"},
        {"short.lua", "Error reading file: short.lua (size result 10, file size 64)"},
        {"claims.lua", "Error reading file: claims.lua (size result 10, file size 67108864)"},
        {"huge.lua", "Error reading file: huge.lua (size result 0, file size 3221225472)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Load(c.path), std::make_pair(int32_t{LUA_ERRFILE}, std::string(c.message)));
    }

    // Without a key the enciphered bytes are refused, never compiled.
    script_test::UseNoKey();
    EXPECT_EQ(Load("nokey.lua"),
              std::make_pair(int32_t{LUA_ERRFILE}, std::string("Cannot decipher: nokey.lua")));
    EXPECT_FALSE(ScriptManager::RunScriptFile(String("nokey.lua"), false));
    // The script would have set this global, so nil shows that no part of it ran.
    EXPECT_EQ(Value("return neverRuns"), "nil");
}

TEST_F(ScriptLoaderTest, AChunkForAnotherNumberTypeGivesAPlainCompileError) {
    Bytes chunk = script_test::CompileChunk("x = 1", "bignum.lua");
    ASSERT_GT(chunk.size(), 12u);
    ASSERT_EQ(chunk[10], 4) << "the header's number size: this interpreter uses 4-byte floats";
    // One header byte changes from 4 to 8, so the chunk claims 8-byte numbers and is otherwise
    // well formed. It has to be changed before enciphering, which works in place on the same
    // buffer.
    chunk[10] = 8;
    BlowfishPtr key = GetDefaultCipherKeyContext();
    ASSERT_TRUE(ScriptManager::EncipherChunk(*key, chunk.data(), chunk.size()));
    WriteFile("bignum.lua", chunk);
    const int32_t status = ScriptManager::LoadScriptFile(mpState, "bignum.lua");
    EXPECT_EQ(status, LUA_ERRSYNTAX);
    // The message names no source line, so there is nothing to build a rich error from and the
    // value stays a string. Code that handles load errors has to expect both kinds.
    EXPECT_EQ(lua_type(mpState, -1), LUA_TSTRING);
    EXPECT_STREQ(lua_tostring(mpState, -1), "bignum.lua: incompatible precompiled chunk");
    lua_settop(mpState, 0);
}

// The observer receives bare char pointers, so path and detail are copied into strings that can be
// compared after the loads are done.
struct Heard {
    std::string mPath;
    ScriptManager::LoadResult mResult;
    std::string mDetail;
};
// The observer is a plain function without a context argument, so what it hears goes into a
// global. Each test that uses it clears the list before its first load.
std::vector<Heard> gHeard;
void Hear(const char* path, ScriptManager::LoadResult result, const char* detail) {
    gHeard.push_back(Heard{path, result, detail});
}

TEST_F(ScriptLoaderTest, TheLoadObserverHearsWhatBecameOfEachScript) {
    using Result = ScriptManager::LoadResult;
    ShortLocation shortLocation;
    // Bytes above 127, a tab and a CR LF are all ordinary script text. The check that recognises a
    // wrong key by the deciphered bytes must not trip over them.
    WriteSource("source.lua", "x = 'caf\xc3\xa9'\t-- a line\r\n");
    WriteCompiled("compiled.lua", "x = 1");
    WriteSource("broken.lua", "x = = 1");
    WriteFile("plain.lua", script_test::ToBytes("x = 1"));
    Bytes bignum = script_test::CompileChunk("x = 1", "bignum.lua");
    bignum[10] = 8;
    BlowfishPtr key = GetDefaultCipherKeyContext();
    ASSERT_TRUE(ScriptManager::EncipherChunk(*key, bignum.data(), bignum.size()));
    WriteFile("bignum.lua", bignum);
    // The same scripts enciphered with another key, long and short.
    ASSERT_TRUE(CryptoKeys::SetCipherKeyFromHex("0123456789abcdef"));
    // The global cipher was built from the earlier key. It is released and built again after the
    // key changes, so that the next files are really enciphered with the other one.
    Blowfish::ReleaseGlobal();
    ASSERT_TRUE(Blowfish::InitGlobal());
    WriteFile("otherkey.lua",
              script_test::EncipherSource("function Long() return 'a longer script body' end"));
    // The hard case for telling a wrong key from a syntax error: of these 9 characters one block
    // of 8 is enciphered and the last stays plain, so just 8 bytes can give the key away.
    WriteFile("otherkey_short.lua", script_test::EncipherSource("x = 12345"));
    WriteFile("otherkey_chunk.lua", script_test::EncipherCompiled("x = 1", "otherkey_chunk.lua"));
    // The files are written; from here the loader works with the test key again, which does not
    // fit the last three.
    script_test::UseTestKey();

    ScriptManager::SetLoadObserver(&Hear);
    gHeard.clear();
    for (const char* path :
         {"source.lua", "compiled.lua", "broken.lua", "plain.lua", "missing.lua", "short.lua", "bignum.lua",
          "otherkey.lua", "otherkey_short.lua", "otherkey_chunk.lua"}) {
        Load(path);
    }
    script_test::UseNoKey();
    Load("source.lua");
    script_test::UseTestKey();
    ScriptManager::SetLoadObserver(nullptr);
    // This load would be heard as not enciphered if the observer were still set. The expected
    // count is therefore 11: ten from the loop and one without a key.
    Load("plain.lua");

    // The entries stand in the order of the loads, and the checks of the details below pick them
    // by position: 2 is broken.lua and 6 is bignum.lua. A path added to the loop shifts these
    // numbers.
    const std::vector<std::pair<std::string, Result>> expected = {
        {"source.lua", Result::eLoaded},           {"compiled.lua", Result::eLoaded},
        {"broken.lua", Result::eSyntaxError},      {"plain.lua", Result::eNotEnciphered},
        {"missing.lua", Result::eNotFound},        {"short.lua", Result::eReadFailed},
        {"bignum.lua", Result::eSyntaxError}, // this interpreter's header, other sizes
        {"otherkey.lua", Result::eWrongKey},       {"otherkey_short.lua", Result::eWrongKey},
        {"otherkey_chunk.lua", Result::eWrongKey}, {"source.lua", Result::eNoKey},
    };
    ASSERT_EQ(gHeard.size(), expected.size()) << "nothing is heard once the observer is gone";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(gHeard[i].mPath, expected[i].first) << i;
        EXPECT_EQ(gHeard[i].mResult, expected[i].second) << gHeard[i].mPath;
    }
    // The detail names the file without the "@" that the rich error of the same failure carries in
    // front.
    EXPECT_EQ(gHeard[2].mDetail, "broken.lua:1: unexpected symbol near '='");
    EXPECT_EQ(gHeard[6].mDetail, "bignum.lua: incompatible precompiled chunk");
    EXPECT_EQ(gHeard[0].mDetail, "");
}

// The engine's own runs of a script file drop an error that stops it part way: the observer
// alone hears it, with the error as text; a script that runs to its end is heard as loaded only.
TEST_F(ScriptLoaderTest, TheLoadObserverHearsAnErrorThatStopsARun) {
    using Result = ScriptManager::LoadResult;
    WriteSource("halfway.lua", "before = 1\nlocal t = nil\nt.x = 1\nafter = 1");
    WriteSource("whole.lua", "whole = 1");
    WriteSource("_project.lua", "project = 1\nlocal n = nil + 1");
    // Reading t.z calls the __index function, and the error arises in there, one call deeper than
    // the file's own code. The run must still be reported as failed, with the line of the inner
    // statement.
    WriteSource("odd.lua", "odd = 2\nlocal t = setmetatable({}, {__index = function() "
                           "local v = nil return v.y end}) local _ = t.z");
    ScriptManager::SetLoadObserver(&Hear);
    gHeard.clear();
    EXPECT_FALSE(ScriptManager::RunScriptFile(String("halfway.lua"), true));
    EXPECT_TRUE(ScriptManager::RunScriptFile(String("whole.lua"), false));
    ScriptManager::RunProjectScript();
    EXPECT_FALSE(ScriptManager::RunScriptFile(String("odd.lua"), false));
    ScriptManager::SetLoadObserver(nullptr);
    // The same failure once more without an observer: the return value stays false, and nothing is
    // added to the list.
    EXPECT_FALSE(ScriptManager::RunScriptFile(String("halfway.lua"), false));

    // A file that stops part way is heard twice, first as loaded and then as failed, because
    // compiling and running are reported separately. Four runs with three failures give 4 + 3 = 7
    // entries.
    const std::vector<std::pair<std::string, Result>> expected = {
        {"halfway.lua", Result::eLoaded},     {"halfway.lua", Result::eRunFailed},
        {"whole.lua", Result::eLoaded},       {"_project.lua", Result::eLoaded},
        {"_project.lua", Result::eRunFailed}, {"odd.lua", Result::eLoaded},
        {"odd.lua", Result::eRunFailed},
    };
    ASSERT_EQ(gHeard.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(gHeard[i].mPath, expected[i].first) << i;
        EXPECT_EQ(gHeard[i].mResult, expected[i].second) << i;
    }
    EXPECT_EQ(gHeard[1].mDetail, "halfway.lua:3: attempt to index local 't' (a nil value)");
    EXPECT_EQ(gHeard[4].mDetail, "_project.lua:2: attempt to perform arithmetic on a nil value");
    EXPECT_EQ(gHeard[6].mDetail, "odd.lua:2: attempt to index local 'v' (a nil value)");
    // The errors were dropped: the state goes on with what the scripts did before them.
    EXPECT_EQ(RunText("return before, tostring(after), whole, project, odd"),
              (std::vector<std::string>{"1", "nil", "1", "1", "2"}));
    EXPECT_EQ(lua_gettop(mpState), 0);
}

TEST_F(ScriptLoaderTest, SyntaxErrorsBecomeRichErrors) {
    // With its extension the name has 134 characters, more than stock Lua keeps of a chunk name in
    // its messages. The rich error must still carry it whole and split off the right line number.
    const std::string longName = std::string(130, 'n') + ".lua";
    for (const std::string& name : {std::string("broken.lua"), longName}) {
        SCOPED_TRACE(name.size());
        WriteSource(name, "x = 1\ny = = 2");
        ASSERT_EQ(ScriptManager::LoadScriptFile(mpState, name.c_str()), LUA_ERRSYNTAX);
        String message;
        String file;
        int32_t line = 0;
        ASSERT_TRUE(ScriptManager::GetRichError(mpState, -1, message, file, line));
        EXPECT_EQ(message, "unexpected symbol near '='");
        EXPECT_EQ(file, ("@" + name).c_str());
        EXPECT_EQ(line, 2);
        // As text, the three parts are joined again as file, line and message.
        EXPECT_EQ(ScriptManager::ToString(mpState, -1),
                  ("@" + name + ":2: unexpected symbol near '='").c_str());
        lua_settop(mpState, 0);
    }
    // Through require the script sees the same table.
    EXPECT_EQ(RunText("local ok, e = pcall(require, 'broken.lua') return ok, type(e), tostring(e)"),
              (std::vector<std::string>{"false", "table", "@broken.lua:2: unexpected symbol near '='"}));
}

TEST_F(ScriptLoaderTest, RequireDofileAndLoadfileLoadThroughTheEngine) {
    // The counter shows how often the file ran: two requires must leave it at 1 and give the same
    // table. The module receives its own name through the three dots.
    WriteSource("mod.lua", "local name = ...; count = (count or 0) + 1; return {name = name}");
    WriteSource("multi.lua", "return 1, 2, 3");
    WriteSource("envcheck.lua", "marker = 'set'; return marker");
    struct Case {
        const char* text;
        std::vector<std::string> results;
    };
    // With an environment table, marker lands in that table and the global stays nil. An explicit
    // nil is not the same as no argument: the function then has no globals at all and fails at its
    // first assignment. The case without an environment sets the real global, so it has to come
    // after the one that expects nil.
    const Case cases[] = {
        {"local a = require('mod.lua') local b = require('mod.lua') return a.name, count, a == b",
         {"mod.lua", "1", "true"}},
        {"return pcall(require, 'nomodule.lua')",
         {"false", "Couldn't open Data Stream for file: nomodule.lua"}},
        {"return dofile('multi.lua')", {"1", "2", "3"}},
        // The standard argument error (the interpreter names the function "dofile" or "_G.dofile").
        {"local ok, e = pcall(dofile) return ok, e:match(\"^bad argument #1 to '[%w_.]*dofile' %(string "
         "expected, "
         "got no value%)$\") ~= nil",
         {"false", "true"}},
        {"return pcall(dofile, 'gone.lua')", {"false", "Couldn't open Data Stream for file: gone.lua"}},
        {"local env = {} local f = loadfile('envcheck.lua', env) f() return env.marker, marker",
         {"set", "nil"}},
        {"local f = loadfile('envcheck.lua', nil) return (pcall(f))", {"false"}},
        {"local f = loadfile('envcheck.lua') return f(), marker", {"set", "set"}},
        {"return loadfile('gone.lua')", {"nil", "Couldn't open Data Stream for file: gone.lua"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunText(c.text), c.results);
    }
}

TEST_F(ScriptLoaderTest, TheTailAfterTheLastWholeBlockStaysPlain) {
    // Texts of 0 to 17 bytes: (size - 4) mod 8 bytes at the end are stored as they are.
    for (size_t length = 0; length <= 17; ++length) {
        SCOPED_TRACE(length);
        // Spaces alone are a valid empty script, and from three characters on the text starts with
        // an assignment, so each length compiles.
        std::string text(length, ' ');
        if (length >= 3) {
            text.replace(0, 3, "x=1");
        }
        const Bytes bytes = script_test::EncipherSource(text);
        // The four-byte mark is not part of the blocks, so the tail depends on the text alone. A
        // text of 13 characters gives 17 bytes: 4 of mark, one enciphered block of 8 and 5 plain
        // bytes. At 0, 8 and 16 the tail is empty and the comparison holds trivially.
        const size_t tail = text.size() % 8;
        EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - tail, text.data() + text.size() - tail, tail), 0);
        if (text.size() >= 8) {
            EXPECT_NE(std::memcmp(bytes.data() + 4, text.data(), 8), 0);
        }
        WriteFile("tail.lua", bytes);
        // Running the file shows that the loader leaves the same tail untouched; deciphering it as
        // well would garble the end of the text.
        EXPECT_TRUE(ScriptManager::RunScriptFile(String("tail.lua"), false));
    }
    // The 4-byte chunk is an empty script that returns nothing.
    WriteFile("four.lua",
              Bytes(std::begin(ScriptManager::kSourceMagic), std::end(ScriptManager::kSourceMagic)));
    EXPECT_TRUE(ScriptManager::RunScriptFile(String("four.lua"), false));
    // The list is empty and does not hold a nil: dofile passes on exactly as many results as the
    // script returned.
    EXPECT_TRUE(RunText("return dofile('four.lua')").empty());
}

TEST_F(ScriptLoaderTest, ScriptsOfSeveralMegabytesLoadWhole) {
    // Beyond 4 MiB the loader reads in pieces into a buffer that grows with them.
    const std::string text = "bigStart = 1 --" + std::string(9 << 20, 'c') + "\nbigEnd = 2";
    WriteSource("big.lua", text);
    EXPECT_TRUE(ScriptManager::RunScriptFile(String("big.lua"), false));
    EXPECT_EQ(RunText("return bigStart, bigEnd"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(ScriptLoaderTest, InMemoryTextCompilesAsSourceOnly) {
    const std::string text = "return 6 * 7";
    // On success the compiled function is left on the stack for the caller to run.
    ASSERT_TRUE(ScriptManager::CompileBuffer(mpState, text.data(), text.size()));
    ASSERT_EQ(lua_pcall(mpState, 0, 1, 0), LUA_OK);
    EXPECT_EQ(lua_tonumber(mpState, -1), 42.0f);
    lua_settop(mpState, 0);

    // lua_load would by default accept a compiled chunk as well as text. CompileBuffer refuses it,
    // so bytes from memory can enter as source alone.
    const Bytes chunk = script_test::CompileChunk("return 1", "chunk");
    EXPECT_FALSE(
        ScriptManager::CompileBuffer(mpState, reinterpret_cast<const char*>(chunk.data()), chunk.size()));
    const std::string broken = "return = 1";
    EXPECT_FALSE(ScriptManager::CompileBuffer(mpState, broken.data(), broken.size()));
    // Neither refusal leaves its error message behind; the caller gets just the false.
    EXPECT_EQ(lua_gettop(mpState), 0);
}

TEST_F(ScriptLoaderTest, TheLegacyFixerRewritesTableLoopsAndTheArgTable) {
    struct Case {
        const char* text;
        const char* converted; // null: nothing to change
    };
    // Lua 5.0 let a table stand directly after "in" and gave vararg functions a table named arg.
    // The fixer wraps such a table in pairs and builds arg right behind the parameter list. Loops
    // that already call a function, and numeric loops, stay. The comment it puts in front also
    // marks the text as done, so a second pass changes nothing.
    const Case cases[] = {
        {"for k, v in t.items do end", "for k, v in pairs(t.items) do end"},
        {"for k in list do x = 1 end", "for k in pairs(list) do x = 1 end"},
        {"for k, v in pairs(t) do end", nullptr},
        {"for i = 1, 10 do end", nullptr},
        {"function f(a, ...) return arg.n end",
         "--FIXUP 5.1; Please refactor code in this file not to use the arg parameter for var-arg functions\n"
         "function f(a, ...) local arg = {n = select(\"#\", ...), ...} return arg.n end"},
        {"g = function(... --[[ rest ]]) return arg[1] end",
         "--FIXUP 5.1; Please refactor code in this file not to use the arg parameter for var-arg functions\n"
         "g = function(... --[[ rest ]]) local arg = {n = select(\"#\", ...), ...} return arg[1] end"},
        // Without the word arg, or already fixed, vararg heads stay.
        {"function f(...) return select('#', ...) end", nullptr},
        {"--FIXUP 5.1\nfunction f(...) return arg end", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool changed = ScriptManager::FixupLegacyScriptText(mpState, c.text, std::strlen(c.text));
        // The new text is pushed just when something changed. The assertion stops the test on a
        // wrong answer, before the code below reads or pops a value that is not there.
        ASSERT_EQ(changed, c.converted != nullptr);
        if (changed) {
            EXPECT_STREQ(lua_tostring(mpState, -1), c.converted);
            lua_pop(mpState, 1);
        }
        EXPECT_EQ(lua_gettop(mpState), 0);
    }
    // The converted text runs as Lua 5.0 meant it.
    const char* legacy = "function count(...) return arg.n, arg[2] end";
    ASSERT_TRUE(ScriptManager::FixupLegacyScriptText(mpState, legacy, std::strlen(legacy)));
    size_t length = 0;
    // The pointer belongs to the string on the stack and is good while that string stays there, so
    // the stack is cleared after the compile and not before.
    const char* converted = lua_tolstring(mpState, -1, &length);
    ASSERT_TRUE(ScriptManager::CompileBuffer(mpState, converted, length));
    // Running the chunk defines the global count; the call below then finds arg.n as 3 and arg[2]
    // as b.
    ASSERT_EQ(lua_pcall(mpState, 0, 0, 0), LUA_OK);
    lua_settop(mpState, 0);
    EXPECT_EQ(RunText("return count('a', 'b', 'c')"), (std::vector<std::string>{"3", "b"}));
}

} // namespace script_loader_test
