// Writes a program's manual page from its source (docs/NAME.6.in, as configured): the
// ENVIRONMENT section's entries from the program's tables (its own and, for the programs the
// front door starts, the runtime's), at the section's one marker line, and every {NAME:field}
// in the page (NAME an option or variable of those tables, field min, max, default or cap) as
// the table holds it. The section holds nothing else, so the page cannot list a variable the
// tables do not. Exits 1, naming the fault, when the page cannot be written so.
//
//   manual_environment PROGRAM SOURCE OUTPUT
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmdshell/options_table.h"
#include "drawrun/options_table.h"
#include "numpick/options_table.h"
#include "runtime/core/setting_table.h"
#include "runtime/launch/setting.h"

namespace {

constexpr std::string_view Marker = ".\\\" The entries: written here from the tables at the build.";

struct Page {
    std::vector<std::span<const rt::Setting>> tables;
    std::span<const rt::ManualNote> notes;
};

bool pageOf(std::string_view program, Page& page) {
    for (const rt::launch::ProgramInfo* p :
         {&selector::NumpickProgram, &simulation::DrawrunProgram}) {
        if (p->name != program) continue;
        page.tables = {rt::launch::runtimeSettings(), p->settings};
        page.notes = p->manualNotes;
        return true;
    }
    if (program == "cmdshell") {
        page.tables = {cmdshell::settingsTable()};
        return true;
    }
    return false;
}

// {NAME:field} filled from the entry NAME names; false (and `problem`) for a name or field
// the tables do not have.
bool fillFields(std::string& line, const Page& page, std::string& problem) {
    size_t at = 0;
    while ((at = line.find('{', at)) != std::string::npos) {
        const size_t colon = line.find(':', at);
        const size_t end = line.find('}', at);
        if (colon == std::string::npos || end == std::string::npos || colon > end) {
            ++at;
            continue;
        }
        const std::string name = line.substr(at + 1, colon - at - 1);
        const std::string field = line.substr(colon + 1, end - colon - 1);
        const rt::Setting* entry = nullptr;
        for (std::span<const rt::Setting> table : page.tables)
            for (const rt::Setting& s : table)
                if (s.option == name || s.variable == name) entry = &s;
        if (entry == nullptr ||
            (field != "min" && field != "max" && field != "default" && field != "cap")) {
            problem = "{" + name + ":" + field + "} names no field of the tables";
            return false;
        }
        const std::string value = rt::filledText(*entry, "{" + field + "}");
        line.replace(at, end + 1 - at, value);
        at += value.size();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: manual_environment PROGRAM SOURCE OUTPUT\n";
        return 2;
    }
    const std::string source = argv[2];
    Page page;
    if (!pageOf(argv[1], page)) {
        std::cerr << source << ": no tables for a program named " << argv[1] << "\n";
        return 1;
    }
    std::ifstream in(source);
    if (!in) {
        std::cerr << source << ": cannot be read\n";
        return 1;
    }
    std::string out, line, problem;
    bool inEnvironment = false;
    int markers = 0;
    unsigned number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = source + ":" + std::to_string(number) + ": ";
        if (line.starts_with(".SH")) inEnvironment = line == ".SH ENVIRONMENT";
        if (line == Marker) {
            if (!inEnvironment) {
                std::cerr << where << "the tables' marker outside the ENVIRONMENT section\n";
                return 1;
            }
            const std::vector<std::span<const rt::Setting>>& t = page.tables;
            const rt::ManualEntries entries = t.size() == 1
                                                  ? rt::manualEnvironment({t[0]}, page.notes)
                                                  : rt::manualEnvironment({t[0], t[1]}, page.notes);
            if (!entries.problem.empty()) {
                std::cerr << source << ": " << entries.problem << "\n";
                return 1;
            }
            out += entries.text;
            ++markers;
            continue;
        }
        // The section is the tables': a hand-written entry there would list what they do not.
        if (inEnvironment && line != ".SH ENVIRONMENT" && !line.starts_with(".\\\"")) {
            std::cerr << where << "the ENVIRONMENT section is written from the tables; this line "
                      << "belongs in a table entry's manual text: " << line << "\n";
            return 1;
        }
        if (!fillFields(line, page, problem)) {
            std::cerr << where << problem << "\n";
            return 1;
        }
        out += line + "\n";
    }
    if (markers != 1) {
        std::cerr << source << ": the ENVIRONMENT section needs the one line \"" << Marker
                  << "\" (found " << markers << ")\n";
        return 1;
    }
    std::ofstream file(argv[3]);
    file << out;
    file.close();
    if (!file) {
        std::cerr << argv[3] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
