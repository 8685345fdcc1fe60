// A program in a tmux pane: a tmux server of the test's own (its socket in the test's
// directory) runs the program in a detached session of the size given, keys go in with
// send-keys, and the pane is read back with capture-pane, characters and colours.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/pty_harness.h"

namespace e2e {

class TmuxPane {
public:
    // Whether tmux can be run here (a test without it is skipped).
    static bool available();

    // The program (a built one by name) in a pane of rows x cols, in the environment the
    // options give (as for PtyProgram; TERM as tmux sets it for its panes), run by the command
    // under, when one is given (GNU screen: the status is then the command's).
    TmuxPane(std::string_view program, Options options, int rows, int cols,
             const std::vector<std::string>& under = {});
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    const std::string& dir() const { return dir_.path(); }
    // The pane's size as tmux reports it ("24 80").
    std::string size() const;
    // The pane's own process (the shell that runs the program and leads its process group).
    pid_t panePid() const;
    // Keys by tmux's names ("x", "Escape", "Enter"), each one argument of send-keys.
    void sendKeys(const std::vector<std::string>& keys);
    // What the pane shows: characters and colours (bold on one of the eight colours read as
    // its bright twin, as the programs send the bright half to 8-colour terminals).
    Screen screen() const;
    // Polls the pane until pred holds; on timeout records a failure with what and the pane.
    bool waitFor(const std::function<bool(const Screen&)>& pred, std::string_view what,
                 int timeoutMs = kWaitMs);
    // The program's exit status, once it has ended (the pane stays, showing what it left).
    std::optional<int> waitExit(int timeoutMs = kWaitMs);

private:
    std::vector<std::string> tmux(std::vector<std::string> args) const;
    std::string run(const std::vector<std::string>& args) const;

    TempDir dir_;
    std::string socket_;
    std::string status_;
};

}  // namespace e2e
