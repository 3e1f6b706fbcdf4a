#pragma once
// How a run without a screen (a script, cron) stops at Ctrl+C or SIGTERM: at
// once, as a kill would stop it (every job orders its writes so that a kill
// leaves whole files), and tidier than a kill: the temporary files of
// replacements still being written are removed first.
#include <string>

namespace velm::platform {

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT end the process: the
// temporary files noted below are removed, `message` (a line) goes to the
// error stream and the process exits with `status`. A disposition inherited
// from the parent (a shell that started the job in the background ignores
// SIGINT and SIGQUIT) is replaced.
void stop_on_signals(int status, const char* message);

// A temporary file that a stop removes, noted while this object lives.
// At most a few are noted at a time; past that, a file is simply not noted
// (a kill would leave it too).
class NotedTemporary {
public:
    explicit NotedTemporary(const std::string& host_path);
    ~NotedTemporary();
    NotedTemporary(const NotedTemporary&) = delete;
    NotedTemporary& operator=(const NotedTemporary&) = delete;
    // The file is no longer temporary (renamed into place): a stop leaves it.
    void release();

private:
    int slot_ = -1;
};

}  // namespace velm::platform
