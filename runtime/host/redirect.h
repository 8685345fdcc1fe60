// Redirected standard input and output: bytes and lines read from a file or a pipe, and
// output gathered and handed over in blocks.
//
// The one rule: nothing is read ahead that the program has not asked for unless it can be
// given back, so what the program leaves unread stays for the command it starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt::host {

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that nothing opened
// later (the printer) takes the place of a standard stream. Called before anything else.
void openMissingStandardStreams();

class StandardStreams {
public:
    // inputFd: where standard input is read (0 but in tests).
    explicit StandardStreams(bool outputIsTerminal, int inputFd = 0);

    // One byte (-1 at the end of input), or one line without its line end (false at the end),
    // of which at most maxLength bytes are kept: the rest is read and dropped as it comes, so a
    // line of any length costs no more memory than that.
    int readByte();
    bool readLine(std::string& line, size_t maxLength);
    // Gives bytes read ahead from a file back to it, before a child reads the same input.
    void giveBackInput();

    // To the terminal at once; elsewhere gathered and written in blocks.
    void write(std::string_view bytes);
    void flush();

private:
    bool fill();

    bool outTty_;
    int inFd_;
    bool inSeekable_;
    char inBuf_[4096];
    size_t inPos_ = 0, inLen_ = 0;
    std::string out_;
};

}  // namespace rt::host
