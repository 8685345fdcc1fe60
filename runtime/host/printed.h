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
    // destination: its text, named in the figures from the first open.
    PrintedTally(ByteSink& sink, std::string destination)
        : sink_(sink), destination_(std::move(destination)) {}

    void open() override;
    void write(const uint8_t* bytes, size_t n) override;
    void close() override { sink_.close(); }
    uint64_t delivered() const override { return sink_.delivered(); }
    std::string failureDetail() const override { return sink_.failureDetail(); }

    PrintedFigures figures() const;

private:
    void count(const uint8_t* bytes, size_t n);

    ByteSink& sink_;
    std::string destination_;
    std::string name_;
    unsigned ejects_ = 0;
    bool pageStarted_ = false;  // bytes since the last eject
};

}  // namespace rt::host
