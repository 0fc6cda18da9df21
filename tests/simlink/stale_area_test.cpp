// Areas found under a name that carries the caller's process id, in real shared memory: another live
// process that made one of that name (a panel of the same id in another process namespace sharing
// /dev/shm) keeps it; one left by a process that was killed is removed.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/ipc.h"

namespace {

// A child that makes the area through the seam, says so on the pipe and lives until it is killed.
pid_t StartOwner(const std::string& name) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const plat::IpcMapping mapping = plat::IpcCreateMapping(name.c_str(), 4096, nullptr);
        const char made = mapping ? 'y' : 'n';
        if (write(ready[1], &made, 1) != 1) _exit(2);
        for (;;) pause();
    }
    close(ready[1]);
    char made = 0;
    pollfd wait{ready[0], POLLIN, 0};
    const bool told = child > 0 && poll(&wait, 1, 10000) == 1 && read(ready[0], &made, 1) == 1;
    close(ready[0]);
    if (told && made == 'y') return child;
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return -1;
}

}  // namespace

// Catches a live owner's area removed because its name carries the caller's id, and a killed
// owner's area kept for good (the name would then be unusable until the machine restarts).
TEST(StaleAreaTest, LiveOwnersAreaKeptKilledOwnersAreaRemoved) {
    const std::string name = "kovex-stale-area-test-" + std::to_string(getpid());
    const std::filesystem::path file = "/dev/shm/" + name;
    const pid_t owner = StartOwner(name);
    ASSERT_GT(owner, 0) << "the owner could not make the area";
    ASSERT_TRUE(std::filesystem::exists(file));

    EXPECT_FALSE(plat::IpcRemoveStaleMapping(name.c_str()));
    EXPECT_TRUE(std::filesystem::exists(file)) << "a live owner's area was removed";

    kill(owner, SIGKILL);  // no chance to remove its area
    int status = 0;
    ASSERT_EQ(waitpid(owner, &status, 0), owner);
    ASSERT_TRUE(std::filesystem::exists(file)) << "the killed owner's area went by itself";
    EXPECT_TRUE(plat::IpcRemoveStaleMapping(name.c_str()));
    EXPECT_FALSE(std::filesystem::exists(file)) << "a killed owner's area was kept";
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}
