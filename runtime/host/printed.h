// What a run sent to the printer, counted on its way to the destination: the bytes taken, the
// reports (page ejects, and a last page left without one) and the destination's text, for
// the line the front door writes after the terminal is given back.
//
// The one rule: it only counts what the destination took; opening, writing, closing and
// their failures are the wrapped sink's, unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/printer.h"

namespace rt::host {

struct PrintedFigures {
    uint64_t bytes = 0;
    unsigned reports = 0;
    std::string destination;  // a path, or "|command"; empty before the printer is opened
};

class PrintedTally : public ByteSink {
public:
    // Names the destination, asked at the first open.
    using DestinationLookup = std::string (*)();

    PrintedTally(ByteSink& sink, DestinationLookup destination)
        : sink_(sink), destination_(destination) {}

    void open() override;
    void write(const uint8_t* bytes, size_t n) override;
    void close() override { sink_.close(); }
    uint64_t delivered() const override { return sink_.delivered(); }
    std::string failureDetail() const override { return sink_.failureDetail(); }

    PrintedFigures figures() const;

private:
    void count(const uint8_t* bytes, size_t n);

    ByteSink& sink_;
    DestinationLookup destination_;
    std::string name_;
    unsigned ejects_ = 0;
    bool pageStarted_ = false;  // bytes since the last eject
};

// The destination text of the LPT1 variable as the printer reads it: unset or empty names the
// file lpt1.prn in the current directory.
std::string lpt1DestinationText();

}  // namespace rt::host
