// readers-regsvr makes a whole registration or unregistration one change of the registry file: the
// file is renamed into place once (not at all when nothing changes), whatever the library writes,
// so that a load beside it finds the registry as it was before or after. The renames are counted by watching the file's folder.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/native/standin.h"
#include "platform/test_hooks.h"
#include "platform/win.h"
#include "support/files.h"
#include "support/new_faults.h"

namespace {

// Runs readers-regsvr with the arguments and the registry file given; its exit status.
int regsvr(const std::string& registry, std::vector<std::string> arguments) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("STANDIN_REGISTRY", registry.c_str(), 1);
        arguments.insert(arguments.begin(), {REGISTRATION_TEST_REGSVR, "/s"});
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The times a file named `name` was moved into the watched folder, from what is waiting to be read
// (the moves from the temporary file are watched too: the system merges events that repeat).
int movesInto(int watch, const std::string& name) {
    int moves = 0;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_MOVED_TO) && event->len && name == event->name) ++moves;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return moves;
}

// The test server that applies its registry script, loaded with the registry file given; going, it
// unloads and the stand-in reads the default registry again.
struct ScriptServer {
    using Apply = HRESULT (*)(WORD, BOOL, LPCOLESTR, LPCOLESTR);
    explicit ScriptServer(const std::string& registry) {
        setenv("STANDIN_REGISTRY", registry.c_str(), 1);
        test_hooks::reloadRegistry();
        module = LoadLibraryA(REGISTRATION_TEST_SCRIPT_SERVER);
        if (module)
            apply = reinterpret_cast<Apply>(reinterpret_cast<void (*)()>(GetProcAddress(module, "ApplyScript")));
    }
    ~ScriptServer() {
        if (module) FreeLibrary(module);
        unsetenv("STANDIN_REGISTRY");
        test_hooks::reloadRegistry();
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;
    HMODULE module = nullptr;
    Apply apply = nullptr;
};

class RegistrationWrites : public ::testing::Test {
protected:
    void SetUp() override {
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, folder.path().c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    }
    void TearDown() override { close(watch); }
    TempFolder folder;
    const std::string registry = folder.pathOf("registry.reg");
    int watch = -1;
};

TEST_F(RegistrationWrites, OneRenameOfTheFilePerRegistration) {
    static const struct {
        const char* name;
        std::vector<std::string> arguments;
        int renames;
    } cases[] = {
        {"TALVIK into no file", {REGISTRATION_TEST_TALVIK}, 1},
        {"talmora beside it", {REGISTRATION_TEST_TALMORA}, 1},
        {"TALVIK again, which changes nothing", {REGISTRATION_TEST_TALVIK}, 0},
        {"TALVIK unregistered", {"/u", REGISTRATION_TEST_TALVIK}, 1},
        {"talmora unregistered", {"/u", REGISTRATION_TEST_TALMORA}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(regsvr(registry, c.arguments), 0);
        EXPECT_EQ(movesInto(watch, "registry.reg"), c.renames);
    }
}

// Each allocation of a script's application failing in turn (std::bad_alloc, which the registrar
// answers with E_OUTOFMEMORY) leaves no batch of changes open behind it: the file's lock goes.
TEST_F(RegistrationWrites, AScriptThatRunsOutOfMemoryLeavesNoBatchOpen) {
    const ScriptServer server(registry);
    const auto apply = server.apply;
    ASSERT_NE(apply, nullptr);
    unsigned failures = 0;
    for (unsigned nth = 1;; ++nth) {
        new_faults::arm(nth);
        const HRESULT hr = apply(1, nth % 2, nullptr, nullptr);
        const bool reached = new_faults::reached();
        new_faults::reset();
        if (!reached) break;
        failures += hr == E_OUTOFMEMORY;
        ASSERT_EQ(StandinEndRegistryChanges(), ERROR_INVALID_PARAMETER) << "a batch left open at allocation " << nth;
    }
    EXPECT_GT(failures, 0u);
}

TEST_F(RegistrationWrites, OneRenameOfTheFilePerScript) {
    const ScriptServer server(registry);
    const auto apply = server.apply;
    ASSERT_NE(apply, nullptr);
    static const struct {
        const char* name;
        BOOL doRegister;
    } cases[] = {{"applied", TRUE}, {"removed", FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply(1, c.doRegister, nullptr, nullptr), S_OK);  // the script of every word: many keys
        EXPECT_EQ(movesInto(watch, "registry.reg"), 1);
    }
}

}  // namespace
