/*
 * Sorts the arguments into an Invocation and composes the usage and help texts. parseInvocation
 * tests in a fixed order: no arguments keep the default Usage action, then come the help and
 * version switches, then whatever does not begin with /C fails, and the rest is a command to run.
 * Nothing is printed here; the caller acts on the result. helpText takes its option and
 * environment entries from settingsTable().
 */
#include "cmdshell/invocation.h"

#include "cmdshell/options_table.h"
#include "cmdshell/words.h"

namespace cmdshell {

Invocation parseInvocation(const std::vector<std::string>& args) {
    Invocation inv;
    if (args.empty()) return inv;
    const std::string& first = args[0];
    if (first == "-h" || first == "--help" || first == "--version") {
        if (args.size() == 1) {
            inv.action = first == "--version" ? Invocation::Version : Invocation::Help;
        } else {
            inv.action = Invocation::Fail;
            // The switch itself is valid, so the first argument after it is the one named.
            inv.error = "unexpected argument '" + args[1] + "'";
        }
        return inv;
    }
    // The size test comes first so that first[1] exists.
    if (first.size() < 2 || first[0] != '/' || (first[1] != 'C' && first[1] != 'c')) {
        inv.action = Invocation::Fail;
        // A lone "-" or "/" is reported as an unexpected argument, not as an option.
        inv.error = (first.size() > 1 && (first[0] == '-' || first[0] == '/') ? "unknown option '"
                                                                              : "unexpected "
                                                                                "argument '") +
                    first + "'";
        return inv;
    }
    inv.action = Invocation::Run;
    // "/C" alone, "/C command" as one argument, or "/Ccommand".
    std::vector<std::string> words;
    // "/C date" leaves " date", trimmed to "date"; a bare "/C" leaves nothing and adds no word.
    std::string glued = trim(first.substr(2));
    if (!glued.empty()) words.push_back(glued);
    for (size_t i = 1; i < args.size(); ++i) words.push_back(args[i]);
    // Stays empty for "/C" alone, with the action still Run.
    inv.command = join(words, 0);
    return inv;
}

std::string usageLine() {
    return "Usage: cmdshell /C command";
}

std::string helpText() {
    std::string t =
        "Usage: cmdshell /C command\n"
        "       cmdshell [-h | --help] [--version]\n"
        "The command interpreter numpick hands its commands to: runs the one command after\n"
        "/C and ends. Commands: date and time (the dialogs that show and set the clock), or\n"
        "a program installed with cmdshell or on PATH, its name in any case (DRAWRUN).\n"
        "\n"
        "Options:\n";
    for (const rt::Setting& s : settingsTable())
        if (!s.option.empty())
            t += rt::helpEntry(std::string(s.option) + " " + std::string(s.valueName),
                               rt::filledText(s, s.help));
    t += "  -h, --help     show this text and exit\n"
         "  --version      show the version and exit\n"
         "\n"
         "Environment:\n";
    t += rt::environmentHelp({settingsTable()});
    t += "\n"
         "Exit status:\n"
         "  0  the command was carried out, or could not be (a message says so)\n"
         "  2  an argument it does not take\n";
    return t;
}

}  // namespace cmdshell
