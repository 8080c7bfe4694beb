// The engine program's saves and preferences where their files cannot be written, run on a game
// folder of the test's: each failed save, and each failed save of the preferences, is named once
// on the error stream with its cause (no space left, a folder that became read-only after the
// preferences were stored, a symbolic link in place of the save, a name too long for the file
// system) and leaves what was stored byte-identical; save names up to the longest file name
// save; a stale temporary that is a symbolic link is removed, its target untouched; a documents
// or user folder that is itself a link is written through.
//
// The full disk is a small tmpfs and the read-only folder a read-only bind mount, both made in a
// mount namespace of a child process of the test's, which runs the program and copies out what
// the test compares: as root (CI), or as any user where user namespaces are allowed. Where
// neither can be had the two tests skip, saying why. Permission bits would not do: root ignores
// them.
#include "EngineProgramTestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

namespace engine_save_failure_test {

using namespace engine_program_test;

// The game folder's name, which names its user folder too.
constexpr const char* kGameName = "SaveGame";
// What a failed save and a failed save of the preferences say after the file's path.
constexpr const char* kNotSaved = ": the game was not saved: ";
constexpr const char* kKept = "; the file there is kept as it was\n";
constexpr const char* kNotMade = "; no save of that name was made\n";
constexpr const char* kPreferencesNotSaved = ": the preferences were not saved: ";
constexpr const char* kPreferencesKept =
    "; the file keeps those of before, so this session's preferences and play statistics are not kept\n";
// The causes, as the file layer words them.
constexpr const char* kNoSpace = "no space is left on the device";
constexpr const char* kReadOnly = "the folder is read-only (its file system is mounted read-only)";
constexpr const char* kLinkInPlace =
    "a symbolic link that leads out of the engine's folders stands in place of the file";
constexpr const char* kNameTooLong = "the name is too long for the file system";

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The names a folder holds, sorted (links are named, not followed).
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool AnyTemporary(const fs::path& folder) {
    for (const std::string& name : Names(folder)) {
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".saving") == 0) {
            return true;
        }
    }
    return false;
}

bool WriteSmallFile(const std::string& path, const std::string& text) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool written = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(descriptor) == 0 && written;
}

// Makes the calling process (the test's child, single-threaded) the first of a mount namespace
// of its own whose mounts reach no other namespace: as root directly, otherwise inside a user
// namespace where the caller is root. Empty when done, else why not.
std::string EnterPrivateMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        const std::string plain = std::strerror(errno);
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return "no mount namespace can be made (" + plain + "), nor one in a user namespace (" +
                   std::strerror(errno) + ")";
        }
        if (!WriteSmallFile("/proc/self/setgroups", "deny") ||
            !WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "the user namespace's identities cannot be mapped";
        }
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("the namespace's mounts cannot be made private: ") + std::strerror(errno);
    }
    return "";
}

// Runs prepare and then steps in a child process with a mount namespace of its own (the mounts
// prepare and steps make go with the child). Returns why the namespace or prepare's mounts could
// not be had (empty when the steps ran) and the steps' exit code in code. The child ends with
// _exit: the test's objects are the parent's to destroy.
std::string RunWithPrivateMounts(const std::function<std::string()>& prepare,
                                 const std::function<int()>& steps, int& code) {
    int channel[2];
    if (pipe(channel) != 0) {
        return "no pipe";
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string why = EnterPrivateMountNamespace();
        if (why.empty()) {
            why = prepare();
        }
        if (!why.empty()) {
            const ssize_t sent = write(channel[1], why.data(), why.size());
            _exit(sent > 0 ? 77 : 78);
        }
        close(channel[1]);
        _exit(steps());
    }
    close(channel[1]);
    std::string why;
    char buffer[256];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof(buffer))) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        why.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    code = EngineProgram::Wait(child);
    return child < 0 ? "no child process" : why;
}

// Fills the file system of folder: a file grown until the system refuses a byte more.
bool FillFileSystem(const fs::path& folder) {
    const int descriptor = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    const std::vector<char> block(4096, 'f');
    for (const size_t size : {block.size(), size_t{1}}) {
        while (write(descriptor, block.data(), size) > 0) {
        }
    }
    const bool full = errno == ENOSPC;
    return close(descriptor) == 0 && full;
}

bool CopyOut(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

class EngineSaveFailureTest : public ::testing::Test {
protected:
    EngineSaveFailureTest()
        : mProgram(::testing::UnitTest::GetInstance()->current_test_info()->name()),
          mGame(mProgram.Root() / kGameName) {
        mGame.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        mGame.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    }

    fs::path UserFolder() const { return mProgram.Root() / "documents" / "Pellomar Games" / kGameName; }
    std::string UserFile(const std::string& name) const { return (UserFolder() / name).string(); }

    // Runs the program once on the game, whose boot script saves under each of names in turn after
    // the first frame and writes what each SaveGame answered ("true" for a file name, "false" for
    // nil) to the game folder's results file; with restart, the first start of the run restarts
    // once, so its second start saves again.
    ProgramRun RunSaves(const std::vector<std::string>& names, const std::string& results,
                        bool restart = false, const std::vector<EngineProgram::Change>& environment = {}) {
        std::string list;
        for (const std::string& name : names) {
            list += "'" + name + "', ";
        }
        mGame.WriteScript("_boot.lua",
                          "ThreadStart(function()\n"
                          "    WaitForNextFrame()\n"
                          "    local out = io.open('" +
                              results +
                              "', 'a')\n"
                              "    for _, name in ipairs({" +
                              list +
                              "}) do\n"
                              "        out:write(tostring(SaveGame(name) ~= nil), '\\n')\n"
                              "    end\n"
                              "    out:close()\n" +
                              (restart ? "    if GetResetCode() == 1 then ResetEngine() end\n" : "") +
                              "end)\n",
                          ENGINE_TEST_SCRIPT_KEY);
        std::vector<EngineProgram::Change> changes = {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}};
        changes.insert(changes.end(), environment.begin(), environment.end());
        return mProgram.Run(EngineProgram::Headless(mGame.Path(), 10), changes);
    }
    std::string Results(const std::string& results) const { return ReadText(mGame.Path() / results); }

    // In a child with mounts of its own (RunWithPrivateMounts), after mountOnUser has mounted
    // what it wants on the user folder: a first run saves "slot" (and so stores the
    // preferences), what it stored is copied to mCopies/before, change changes the folder, a
    // second run saves names (restarting once with restart), and the folder's names and the two
    // files are copied to mCopies. Returns why the mounts could not be had, or empty, having
    // checked that the first run stored both files and the second left them byte-identical and
    // no temporary behind.
    std::string SaveAroundAChange(const std::function<std::string()>& mountOnUser,
                                  const std::function<bool()>& change, const std::vector<std::string>& names,
                                  bool restart) {
        const fs::path user = UserFolder();
        const auto copyOut = [&](const char* into) {
            return CopyOut(user / "slot.bundle", mCopies / into / "slot.bundle") &&
                   CopyOut(user / "prefs.prop", mCopies / into / "prefs.prop");
        };
        int code = -1;
        const std::string why = RunWithPrivateMounts(
            [&] {
                fs::create_directories(user);
                return mountOnUser();
            },
            [&] {
                if (RunSaves({"slot"}, "results1.txt").mExitCode != 0 || !copyOut("before")) {
                    return 1;
                }
                if (!change()) {
                    return 2;
                }
                RunSaves(names, "results2.txt", restart);
                std::string listing;
                for (const std::string& name : Names(user)) {
                    listing += name + "\n";
                }
                WriteBytes(mCopies / "listing.txt", listing.data(), listing.size());
                return copyOut("after") ? 0 : 3;
            },
            code);
        if (!why.empty()) {
            return why;
        }
        EXPECT_EQ(code, 0) << mProgram.Output("run1").mErr << mProgram.Output("run2").mErr;
        EXPECT_EQ(mProgram.Output("run1").mErr, "");
        EXPECT_EQ(Results("results1.txt"), "true\n");
        for (const char* name : {"slot.bundle", "prefs.prop"}) {
            EXPECT_EQ(ReadText(mCopies / "after" / name), ReadText(mCopies / "before" / name)) << name;
        }
        EXPECT_EQ(ReadText(mCopies / "listing.txt").find(".saving"), std::string::npos);
        return "";
    }

    EngineProgram mProgram;
    GameFolder mGame;
    const fs::path mCopies = mProgram.Root() / "copies";
};

// Save names whose "<name>.bundle" is a legal file name save, also where "<name>.bundle.saving"
// would not be one; a name longer than the file system holds is refused and named once.
TEST_F(EngineSaveFailureTest, EveryNameThatFitsSavesAndOneTooLongIsNamedOnce) {
    // Lengths of "<name>.bundle".
    const size_t fitting[] = {248, 249, 252, 255};
    std::vector<std::string> names;
    for (const size_t length : fitting) {
        names.push_back(std::string(length - 7, static_cast<char>('a' + names.size())));
    }
    const std::string tooLong(256 - 7, 'z');
    names.push_back(tooLong);
    names.push_back(tooLong);
    const ProgramRun run = RunSaves(names, "results.txt");
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(Results("results.txt"), "true\ntrue\ntrue\ntrue\nfalse\nfalse\n");
    EXPECT_EQ(run.mErr, UserFile(tooLong + ".bundle") + kNotSaved + kNameTooLong + kNotMade);
    for (size_t i = 0; i < std::size(fitting); ++i) {
        EXPECT_TRUE(fs::is_regular_file(UserFolder() / (names[i] + ".bundle"))) << fitting[i];
        EXPECT_GT(fs::file_size(UserFolder() / (names[i] + ".bundle")), 0u) << fitting[i];
    }
    EXPECT_FALSE(AnyTemporary(UserFolder()));
}

// A save whose file is a symbolic link leading out of the engine's folders is refused and named
// once, with the file the link leads to (or would make) untouched.
TEST_F(EngineSaveFailureTest, ASaveThatIsALinkOutOfTheFolderIsRefusedAndNamedOnce) {
    const fs::path outside = mProgram.Root() / "outside";
    fs::create_directories(outside);
    fs::create_directories(UserFolder());
    WriteBytes(outside / "victim.bundle", "victim", 6);
    fs::create_symlink(outside / "victim.bundle", UserFolder() / "slot.bundle");
    fs::create_symlink(outside / "none.bundle", UserFolder() / "gone.bundle");
    const ProgramRun run = RunSaves({"slot", "slot", "gone", "gone"}, "results.txt");
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(Results("results.txt"), "false\nfalse\nfalse\nfalse\n");
    EXPECT_EQ(run.mErr, UserFile("slot.bundle") + kNotSaved + kLinkInPlace + kKept + UserFile("gone.bundle") +
                            kNotSaved + kLinkInPlace + kNotMade);
    EXPECT_EQ(ReadText(outside / "victim.bundle"), "victim");
    EXPECT_FALSE(fs::exists(outside / "none.bundle"));
    EXPECT_TRUE(fs::is_symlink(UserFolder() / "slot.bundle"));
    EXPECT_TRUE(fs::is_symlink(UserFolder() / "gone.bundle"));
    EXPECT_FALSE(AnyTemporary(UserFolder()));
}

// A temporary left by a cut save that is a symbolic link (out of the folder, dangling, or to a
// file of the folder) is removed before the next save of its name, never followed: every save
// succeeds, three in a row, and what the links led to is as it was.
TEST_F(EngineSaveFailureTest, AStaleTemporaryThatIsALinkIsRemovedAndItsTargetKept) {
    const fs::path outside = mProgram.Root() / "outside";
    fs::create_directories(outside);
    fs::create_directories(UserFolder());
    WriteBytes(outside / "victim.bundle", "victim", 6);
    WriteBytes(UserFolder() / "keep.txt", "kept", 4);
    fs::create_symlink(outside / "victim.bundle", UserFolder() / "slot.bundle.saving");
    fs::create_symlink(outside / "made.bundle", UserFolder() / "other.bundle.saving");
    fs::create_symlink("keep.txt", UserFolder() / "inner.bundle.saving");
    const ProgramRun run = RunSaves({"slot", "slot", "slot", "other", "inner"}, "results.txt");
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(Results("results.txt"), "true\ntrue\ntrue\ntrue\ntrue\n");
    for (const char* name : {"slot.bundle", "other.bundle", "inner.bundle"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(UserFolder() / name))) << name;
    }
    EXPECT_FALSE(AnyTemporary(UserFolder()));
    EXPECT_EQ(ReadText(outside / "victim.bundle"), "victim");
    EXPECT_FALSE(fs::exists(outside / "made.bundle"));
    EXPECT_EQ(ReadText(UserFolder() / "keep.txt"), "kept");
}

// A new save that failed after its empty file was made leaves its bundle's record in the handle
// cache; once what stopped it is gone (here a folder where the temporary goes, which the engine
// does not remove), the next save of that name is written: a failed save does not block its name
// for the rest of the run. The failure is named once.
TEST_F(EngineSaveFailureTest, ANameWhoseFirstSaveFailedSavesOnceTheCauseIsGone) {
    const fs::path blocker = UserFolder() / "slot.bundle.saving";
    fs::create_directories(blocker / "inner");
    mGame.WriteScript("_boot.lua",
                      "local function Save()\n"
                      "    local out = io.open('results.txt', 'a')\n"
                      "    out:write(tostring(SaveGame('slot') ~= nil), '\\n')\n"
                      "    out:close()\n"
                      "end\n"
                      "ThreadStart(function()\n"
                      "    WaitForNextFrame()\n"
                      "    Save()\n"
                      "    while true do\n"
                      "        local go = io.open('go.txt', 'r')\n"
                      "        if go then go:close() break end\n"
                      "        WaitForNextFrame()\n"
                      "    end\n"
                      "    Save()\n"
                      "    EngineQuit()\n"
                      "end)\n",
                      ENGINE_TEST_SCRIPT_KEY);
    const pid_t child = mProgram.Start({"--headless", "--game", mGame.Path().string()}, "blocked",
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    // Waits for the first save's answer (a guard, not a time the test expects).
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(EngineProgram::kGuardSeconds);
    while (Results("results.txt").find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Results("results.txt"), "false\n");
    fs::remove_all(blocker);
    WriteBytes(mGame.Path() / "go.txt", "go", 2);
    const EngineProgram::Ending ending = EngineProgram::WaitGuarded(child);
    const ProgramRun run = mProgram.Output("blocked");
    ASSERT_TRUE(ending.mbInTime) << run.mErr;
    EXPECT_EQ(ending.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(Results("results.txt"), "false\ntrue\n");
    EXPECT_EQ(run.mErr,
              UserFile("slot.bundle") + kNotSaved + "a folder stands in place of the file" + kNotMade);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(UserFolder() / "slot.bundle")));
    EXPECT_GT(fs::file_size(UserFolder() / "slot.bundle"), 0u);
    EXPECT_FALSE(AnyTemporary(UserFolder()));
}

// A documents folder, or the game's user folder, that is itself a symbolic link is the folder
// the user chose: saves and the preferences are written through it.
TEST_F(EngineSaveFailureTest, ADocumentsOrUserFolderThatIsALinkIsWrittenThrough) {
    const fs::path realDocuments = mProgram.Root() / "real-documents";
    const fs::path realUser = mProgram.Root() / "real-user";
    fs::create_directories(realDocuments);
    fs::create_directories(realUser);
    const std::string linkedDocuments = (mProgram.Root() / "linked-documents").string();
    fs::create_directory_symlink(realDocuments, linkedDocuments);
    fs::create_directories(UserFolder().parent_path());
    fs::create_directory_symlink(realUser, UserFolder());
    struct Case {
        const char* mTitle;
        std::vector<EngineProgram::Change> mEnvironment;
        fs::path mWhere;
    };
    const Case cases[] = {
        {"the documents folder",
         {{"XDG_DOCUMENTS_DIR", linkedDocuments.c_str()}},
         realDocuments / "Pellomar Games" / kGameName},
        {"the user folder", {}, realUser},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mTitle);
        const ProgramRun run =
            RunSaves({"slot"}, std::string("results ") + entry.mTitle, false, entry.mEnvironment);
        ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        EXPECT_EQ(run.mErr, "");
        EXPECT_EQ(Results(std::string("results ") + entry.mTitle), "true\n");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry.mWhere / "slot.bundle")));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry.mWhere / "prefs.prop")));
        EXPECT_FALSE(AnyTemporary(entry.mWhere));
    }
    EXPECT_TRUE(fs::is_symlink(linkedDocuments));
    EXPECT_TRUE(fs::is_symlink(UserFolder()));
}

// A full disk: the saves and the save of the preferences fail, each named once with the cause,
// an existing save and the stored preferences stay byte-identical, a new save leaves no file,
// and no temporary is left.
TEST_F(EngineSaveFailureTest, AFullDiskIsNamedOnceForEachFileAndKeepsWhatWasStored) {
    const std::string why = SaveAroundAChange(
        [&]() -> std::string {
            if (mount("tmpfs", UserFolder().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") !=
                0) {
                return std::string("no tmpfs can be mounted: ") + std::strerror(errno);
            }
            return "";
        },
        [&] { return FillFileSystem(UserFolder()); }, {"slot", "slot", "fresh"}, false);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const ProgramRun full = mProgram.Output("run2");
    EXPECT_EQ(Results("results2.txt"), "false\nfalse\nfalse\n");
    for (const std::string& line :
         {UserFile("slot.bundle") + kNotSaved + kNoSpace + kKept,
          UserFile("fresh.bundle") + kNotSaved + kNoSpace + kNotMade,
          UserFile("prefs.prop") + kPreferencesNotSaved + kNoSpace + kPreferencesKept}) {
        EXPECT_EQ(Count(full.mErr, line), 1u) << line << "\nin:\n" << full.mErr;
    }
    EXPECT_EQ(Count(full.mErr, "\n"), 3u) << full.mErr;
    EXPECT_EQ(ReadText(mCopies / "listing.txt").find("fresh.bundle"), std::string::npos);
}

// A user folder that becomes read-only once the preferences and a save are stored: through a
// run of two starts, the saves and the saves of the preferences fail, each named once with the
// cause, and both files stay byte-identical.
TEST_F(EngineSaveFailureTest, AFolderThatBecameReadOnlyIsNamedOnceARun) {
    const std::string why = SaveAroundAChange(
        [&]() -> std::string {
            // Bound onto itself now, so that it can be made read-only later.
            if (mount(UserFolder().c_str(), UserFolder().c_str(), nullptr, MS_BIND, nullptr) != 0) {
                return std::string("the user folder cannot be bound: ") + std::strerror(errno);
            }
            return "";
        },
        [&] {
            return mount(nullptr, UserFolder().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
                   0;
        },
        {"slot", "slot"}, true);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const ProgramRun readOnly = mProgram.Output("run2");
    EXPECT_NE(readOnly.mOut.find("engine: start 2 "), std::string::npos) << readOnly.mOut;
    EXPECT_EQ(Results("results2.txt"), "false\nfalse\nfalse\nfalse\n");
    EXPECT_EQ(readOnly.mErr, UserFile("slot.bundle") + kNotSaved + kReadOnly + kKept +
                                 UserFile("prefs.prop") + kPreferencesNotSaved + kReadOnly +
                                 kPreferencesKept);
}

} // namespace engine_save_failure_test
