/*
 * Starts xdg-open on one address with posix_spawnp and reports to a callback. A spawn failure is
 * reported at once; otherwise a GLib child watch calls onOpenerExited when the process ends, and
 * that turns the exit status into nothing on success or into a message.
 */
#include "shell/system_url_opener.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "commands/os_error.h"

extern char** environ;

namespace lexivo::shell {

namespace {

constexpr const char* kOpener = "xdg-open";

using Done = std::function<void(std::optional<std::string>)>;

// Owns the spawn file actions that put /dev/null on the child's stdin for reading and on stdout
// and stderr for writing.
class SpawnActions {
 public:
  SpawnActions() {
    posix_spawn_file_actions_init(&actions_);
    for (int fd : {0, 1, 2}) {
      posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

void onOpenerExited(GPid pid, gint status, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  g_spawn_close_pid(pid);
  // Exit status 0 passes nothing; a status of 3 would give "xdg-open exited with status 3".
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return (*done)(std::nullopt);
  if (WIFEXITED(status)) {
    return (*done)(std::string(kOpener) + " exited with status " + std::to_string(WEXITSTATUS(status)));
  }
  (*done)(std::string(kOpener) + " was ended by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace

void SystemUrlOpener::open(const std::string& url, Done done) {
  SpawnActions actions;
  std::string program = kOpener;
  std::string argument = url;
  // argv needs mutable char*, so the strings are copied into locals that live until posix_spawnp
  // returns; the address travels as one argument, with no shell involved.
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, kOpener, actions.get(), nullptr, argv, environ);
  if (error != 0) return done(commands::osErrorText(error));
  // The callback moves to the heap because the watch outlives this call; onOpenerExited deletes
  // it.
  g_child_watch_add(pid, onOpenerExited, new Done(std::move(done)));
}

}  // namespace lexivo::shell
