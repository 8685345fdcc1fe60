#include "drawrun/winner_log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "runtime/console.h"
#include "runtime/core/print.h"

namespace simulation {

namespace {

using namespace rt;

// Where the date stands (0-based column): the tab to 60.
constexpr int DateColumn = 59;

// The print item of each lottery number and match count (blank, digits, blank), as numberItem
// gives it.
struct SmallItem {
    char text[4];
    uint8_t length;
};
constexpr std::array<SmallItem, selector::HighestNumber + 1> smallItems() {
    std::array<SmallItem, selector::HighestNumber + 1> items{};
    for (int n = 0; n <= selector::HighestNumber; ++n) {
        SmallItem& item = items[static_cast<size_t>(n)];
        int k = 0;
        item.text[k++] = ' ';
        if (n >= 10) item.text[k++] = static_cast<char>('0' + n / 10);
        item.text[k++] = static_cast<char>('0' + n % 10);
        item.text[k++] = ' ';
        item.length = static_cast<uint8_t>(k);
    }
    return items;
}
constexpr std::array<SmallItem, selector::HighestNumber + 1> SmallItems = smallItems();

// A number's print item; lottery numbers and match counts from the table.
int putItem(int64_t n, char* out) {
    if (n < 0 || n > selector::HighestNumber) return numberItem(n, out);
    const SmallItem& item = SmallItems[static_cast<size_t>(n)];
    std::memcpy(out, item.text, 4);
    return item.length;
}

}  // namespace

void WinnerLog::print(const selector::Pick& winning, int16_t matches, int64_t drawNumber) {
    if (!clockRead_) {
        date_ = dateText();
        time_ = timeText();
        clockRead_ = true;
    }
    // Laid out as winnerColumns lays them: six numbers of at most four characters never reach
    // column 32, three for the matches never reach column 50, so the tabs only pad.
    char line[192];
    int n = 0;
    auto padTo = [&](int column) {
        if (n < column) std::memset(line + n, ' ', static_cast<size_t>(column - n));
        n = std::max(n, column);
    };
    for (int16_t number : winning) n += putItem(number, line + n);
    padTo(31);
    n += putItem(matches, line + n);
    padTo(49);
    n += numberItem(drawNumber, line + n);
    // Should the line fail, even after it was gathered, its draw is the one to show.
    console().printer().setMark(drawNumber);
    usePrinter();
    if (n < 80 && date_.size() + 1 + time_.size() <= sizeof line - DateColumn) {
        // A winner line begins a line (each line of the log ends with its line end). A draw
        // number that reaches the date's position ends the line where the tab would: the date
        // and time stand at the same position of the next one. Each part is one item.
        if (n > DateColumn) {
            printString(std::string_view(line, static_cast<size_t>(n)), LineEnd);
            usePrinter();
            n = 0;
        }
        padTo(DateColumn);
        std::memcpy(line + n, date_.data(), date_.size());
        n += static_cast<int>(date_.size());
        line[n++] = ' ';
        std::memcpy(line + n, time_.data(), time_.size());
        n += static_cast<int>(time_.size());
        printString(std::string_view(line, static_cast<size_t>(n)), LineEnd);
        return;
    }
    printString(std::string_view(line, static_cast<size_t>(n)), Semicolon);
    tab(60);
    printString(date_, Semicolon);
    printString(" ", Semicolon);
    printString(time_, LineEnd);
}

}  // namespace simulation
