// The child hand-over: the input thread stopped first, and the keys typed ahead put back into
// the terminal's input for the child (the rule: handover.h).
#include "runtime/host/handover.h"

#include <sys/ioctl.h>

#include "runtime/core/screen.h"
#include "runtime/host/child.h"
#include "runtime/host/input.h"
#include "runtime/host/redirect.h"
#include "runtime/host/terminal.h"
#include "runtime/term/keydecoder.h"

namespace rt::host {

namespace {

// Keys typed ahead and not read by the program belong to the command it starts: they are put
// back into the terminal's input. Where the system does not allow that, they are dropped
// rather than acted on after the command. They reach it as if typed in its modes: an Enter
// ends the line a line-reading command waits for.
void giveBackKeys(const std::vector<KeyEvent>& keys) {
    bool pushing = true;
    for (const KeyEvent& key : keys) {
        std::string bytes = asTypedInSavedModes(keyBytes(key));
        for (char b : bytes)
            if (pushing && ioctl(0, TIOCSTI, &b) != 0) pushing = false;
    }
}

}  // namespace

InterpreterEnd handOverToChild(InputThread& input, StandardStreams& streams, bool inTty,
                               bool outTty, const std::string& path, const std::string& tail,
                               std::vector<KeyEvent> typedAhead) {
    streams.flush();
    input.stop();
    if (inTty) {
        // Nothing typed from here on waits for this program: what comes before the saved
        // modes are back is translated as they would, and what came before that is read now.
        translateInputAsSaved();
        input.readRest(typedAhead);
        giveBackKeys(typedAhead);
    } else {
        streams.giveBackInput();
    }
    if (outTty) releaseOutput();
    leaveRaw();
    InterpreterEnd end;
    end.screenChanged = true;
    end.start = runInterpreterProcess(path, tail, end.reason);
    enterRaw();
    reclaimOutput();
    int row = 0, col = 0;
    if (inTty && outTty && input.askCursor(row, col)) {
        if (row >= TextScreen::Rows) {
            // The line end that follows scrolls the text area, rows 1 to 24; what the command
            // left there must move with it on the terminal too.
            static constexpr char Scroll[] = "\x1b[1;24r\x1b[24;1H\n\x1b[r";
            writeAll(1, Scroll, sizeof Scroll - 1);
        }
        end.cursorRow = row;
        end.cursorColumn = col;
    }
    if (inTty) input.start();
    return end;
}

}  // namespace rt::host
