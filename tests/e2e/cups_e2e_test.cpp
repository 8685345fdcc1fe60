// numpick's printed report through a real print spooler: a private CUPS scheduler in a
// temporary directory, queues that write what they are sent to a file, and LPT1 piped to `lp`.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/screens.h"

namespace e2e {
namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kQueue = "TESTQ";
constexpr const char* kTextToPdf = "/usr/lib/cups/filter/texttopdf";

// The first executable of that name in the usual system directories, or empty.
std::string findTool(const std::string& name) {
    for (const char* dir :
         {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Starts argv with standard input from /dev/null and standard output and error into
// outputPath; dieWithUs makes the child get SIGTERM should the test binary die first.
pid_t spawn(const std::vector<std::string>& argv, const std::string& outputPath, bool dieWithUs) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (dieWithUs) prctl(PR_SET_PDEATHSIG, SIGTERM);
        int in = open("/dev/null", O_RDONLY);
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // Clients must reach only this test's scheduler, whatever the caller's settings.
        unsetenv("CUPS_SERVER");
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Waits up to timeoutMs for pid; the exit status, or nullopt if it is still running.
std::optional<int> waitChild(pid_t pid, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct CommandResult {
    std::optional<int> status;  // nullopt: it did not end in time and was killed
    std::string output;         // standard output and error together
};

// Runs a client tool to its end (bounded).
CommandResult runTool(const std::vector<std::string>& argv, const TempDir& dir,
                      int timeoutMs = kWaitMs) {
    const std::string outputPath = dir.file("tool.out");
    CommandResult result;
    pid_t pid = spawn(argv, outputPath, true);
    if (pid < 0) {
        result.output = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    result.status = waitChild(pid, timeoutMs);
    if (!result.status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    result.output = readFile(outputPath);
    return result;
}

// The tail of a log, for failure messages.
std::string tail(const std::string& text, size_t lines) {
    size_t pos = text.size();
    while (lines > 0 && pos > 0) {
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos) return text;
        --lines;
    }
    return text.substr(pos);
}

// The report for one dollar: header, rule, one line of two picks, a blank line, the eject.
std::string oneDollarReport() {
    std::string amount = "Amount Bet:  $ 1.00";
    std::string picksLine = amount + blanks(54 - amount.size()) + "Number of Picks:   2 ";
    return std::string(kDate) + blanks(9) + "Mirva Zentola Quick Pick Computer Choices" +
           blanks(10) + std::string(kTime) + "\r\n" + "\r\n" + picksLine + "\r\n" +
           std::string(80, '-') + "\r\n" + std::string(kFirstPick) +
           blanks(39 - kFirstPick.size()) + std::string(kSecondPick) + "\r\n" + "\r\n" + "\x0c\r\n";
}

// A queue description whose only filter copies jobs of inputType unchanged. A queue with no
// driver at all sends nothing to a file: device when the system has no decompression filter
// installed, so the queue gets this pass-through instead.
std::string passThroughPpd(const std::string& filter, const std::string& inputType) {
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"PASSTHRU.PPD\"\n"
           "*Manufacturer: \"Test\"\n"
           "*Product: \"(Pass-through)\"\n"
           "*ModelName: \"Pass-through\"\n"
           "*ShortNickName: \"Pass-through\"\n"
           "*NickName: \"Pass-through\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
           "*LanguageLevel: \"3\"\n"
           "*ColorDevice: False\n"
           "*DefaultColorSpace: Gray\n"
           "*FileSystem: False\n"
           "*Throughput: \"1\"\n"
           "*cupsFilter: \"" +
           inputType + " 0 " + filter +
           "\"\n"
           "*OpenUI *PageSize: PickOne\n"
           "*DefaultPageSize: Letter\n"
           "*PageSize Letter: \"\"\n"
           "*CloseUI: *PageSize\n"
           "*DefaultImageableArea: Letter\n"
           "*ImageableArea Letter: \"0 0 612 792\"\n"
           "*DefaultPaperDimension: Letter\n"
           "*PaperDimension Letter: \"612 792\"\n";
}

// Everything but the socket: no sharing, no authentication, every local request allowed.
constexpr const char* kSchedulerSettings = R"(Browsing No
WebInterface No
DefaultAuthType None
LogLevel debug
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";

class CupsPrinting : public testing::Test {
protected:
    void SetUp() override {
        if (access(kCupsd, X_OK) != 0) GTEST_SKIP() << kCupsd << " is not installed (cups-daemon)";
        lp_ = findTool("lp");
        lpstat_ = findTool("lpstat");
        lpadmin_ = findTool("lpadmin");
        if (lp_.empty() || lpstat_.empty() || lpadmin_.empty()) {
            GTEST_SKIP() << "lp, lpstat or lpadmin is not installed (cups-client)";
        }
        // The scheduler's unprivileged user runs the filter from this directory.
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0) << std::strerror(errno);
        for (const char* sub : {"etc", "spool", "tmp", "cache", "state"}) {
            ASSERT_EQ(mkdir(dir_.file(sub).c_str(), 0755), 0)
                << sub << ": " << std::strerror(errno);
        }
        socket_ = dir_.file("cups.sock");
        output_ = dir_.file("out.prn");
        errorLog_ = dir_.file("error_log");

        writeFile(dir_.file("cupsd.conf"), "Listen " + socket_ + "\n" + kSchedulerSettings);
        std::string files = "FileDevice Yes\n";
        const std::pair<const char*, std::string> places[] = {
            {"ServerRoot", dir_.file("etc")},       {"RequestRoot", dir_.file("spool")},
            {"TempDir", dir_.file("tmp")},          {"CacheDir", dir_.file("cache")},
            {"StateDir", dir_.file("state")},       {"ErrorLog", errorLog_},
            {"AccessLog", dir_.file("access_log")}, {"PageLog", dir_.file("page_log")},
            {"Printcap", dir_.file("printcap")},
        };
        for (const auto& [directive, path] : places)
            files += std::string(directive) + " " + path + "\n";
        // As root the scheduler insists on running jobs as some unprivileged account.
        if (geteuid() == 0) {
            files += std::string("User ") + (getpwnam("lp") ? "lp" : "nobody") + "\n";
            files += std::string("Group ") + (getgrnam("lp") ? "lp" : "nogroup") + "\n";
        }
        writeFile(dir_.file("cups-files.conf"), files);

        const std::string filter = dir_.file("passthru");
        // The first filter of a chain gets the job as a file, a later one on its input.
        writeFile(filter, "#!/bin/sh\n[ -n \"$6\" ] && exec cat \"$6\"\nexec cat\n");
        ASSERT_EQ(chmod(filter.c_str(), 0755), 0);
        writeFile(dir_.file("passthru.ppd"), passThroughPpd(filter, "application/vnd.cups-raw"));
        writeFile(dir_.file("pdf.ppd"), passThroughPpd(filter, "application/pdf"));

        cupsd_ =
            spawn({kCupsd, "-f", "-c", dir_.file("cupsd.conf"), "-s", dir_.file("cups-files.conf")},
                  dir_.file("cupsd.out"), true);
        ASSERT_GT(cupsd_, 0) << "fork: " << std::strerror(errno);
        ASSERT_TRUE(waitSchedulerRunning());

        CommandResult added = runTool({lpadmin_, "-h", socket_, "-p", kQueue, "-E", "-v",
                                       "file:" + output_, "-P", dir_.file("passthru.ppd")},
                                      dir_);
        ASSERT_EQ(added.status, 0) << "lpadmin: " << added.output;
    }

    void TearDown() override {
        if (cupsd_ <= 0) return;
        if (HasFailure()) std::cerr << diagnostics() << "\n";
        kill(cupsd_, SIGTERM);
        if (!waitChild(cupsd_, kWaitMs)) {
            kill(cupsd_, SIGKILL);
            waitpid(cupsd_, nullptr, 0);
            ADD_FAILURE() << "cupsd did not stop on SIGTERM";
        }
        cupsd_ = -1;
    }

    // Bounded: until the scheduler answers on its socket.
    bool waitSchedulerRunning() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        CommandResult r;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(cupsd_, &status, WNOHANG) == cupsd_) {
                cupsd_ = -1;
                ADD_FAILURE() << "cupsd ended at start-up (status " << status
                              << "): " << readFile(dir_.file("cupsd.out")) << diagnostics();
                return false;
            }
            r = runTool({lpstat_, "-h", socket_, "-r"}, dir_);
            if (r.status == 0 && r.output.find("scheduler is running") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "cupsd did not answer on " << socket_ << ": " << r.output;
        return false;
    }

    // Bounded: until the queue holds no unfinished job and one has completed.
    bool waitJobsCompleted(const std::string& queue = kQueue, int timeoutMs = kWaitMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        CommandResult pending, completed;
        while (std::chrono::steady_clock::now() < deadline) {
            pending = runTool({lpstat_, "-h", socket_, "-o", queue}, dir_);
            completed = runTool({lpstat_, "-h", socket_, "-W", "completed", "-o", queue}, dir_);
            if (pending.status == 0 && pending.output.empty() && completed.status == 0 &&
                completed.output.find(queue + "-") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the job did not complete; pending: " << pending.output
                      << "; completed: " << completed.output;
        return false;
    }

    // Prints one dollar's report from numpick through LPT1 and waits for the program's end.
    void printOneDollar(const std::string& lpt1) {
        Options options;
        options.lpt1 = lpt1;
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenu(p));
        p.press("2");
        ASSERT_TRUE(p.waitForScreen({{1, 1, "How many dollars do you want to bet? "}}, true,
                                    "the printer amount prompt"));
        p.send("1\r");
        ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
        p.press("5");
        // numpick waits for the print command as it ends, so the job is queued by now.
        ASSERT_EQ(p.waitExit(), 0) << p.screen().dump();
    }

    std::string diagnostics() const {
        return "\n--- cupsd error log (tail) ---\n" + tail(readFile(errorLog_), 30);
    }

    TempDir dir_;
    pid_t cupsd_ = -1;
    std::string lp_, lpstat_, lpadmin_;
    std::string socket_, output_, errorLog_;
};

TEST_F(CupsPrinting, NumpickReportReachesTheQueueByteForByte) {
    ASSERT_NO_FATAL_FAILURE(printOneDollar("|lp -h " + socket_ + " -d " + kQueue + " -o raw"));

    ASSERT_TRUE(waitJobsCompleted());
    EXPECT_EQ(testing::PrintToString(readFile(output_)), testing::PrintToString(oneDollarReport()));
}

// Completed jobs of the queue, as lpstat lists them (one line each).
int completedJobs(const std::string& lpstat, const std::string& socket, const TempDir& dir) {
    CommandResult r = runTool({lpstat, "-h", socket, "-W", "completed", "-o", kQueue}, dir);
    int jobs = 0;
    for (size_t at = r.output.find(std::string(kQueue) + "-"); at != std::string::npos;
         at = r.output.find(std::string(kQueue) + "-", at + 1))
        ++jobs;
    return jobs;
}

TEST_F(CupsPrinting, TwoReportsAreTwoJobsEachQueuedWhenItEnds) {
    Options options;
    options.lpt1 = "|lp -h " + socket_ + " -d " + kQueue + " -o raw";
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    for (int report = 1; report <= 2; ++report) {
        SCOPED_TRACE(report);
        p.press("2");
        ASSERT_TRUE(p.waitForScreen({{1, 1, "How many dollars do you want to bet? "}}, true,
                                    "the printer amount prompt"));
        p.send("1\r");
        ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
        // The job reached the queue at the report's page eject, with numpick still running.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (completedJobs(lpstat_, socket_, dir_) < report &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(completedJobs(lpstat_, socket_, dir_), report);
        EXPECT_FALSE(p.exited());
    }
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    // lp's own "request id is ..." never reached the screen.
    EXPECT_EQ(p.transcript().find("request id"), std::string::npos);
}

// The pages of a PDF: its page objects (the page tree's own entry is /Type /Pages).
int pdfPages(const std::string& pdf) {
    int pages = 0;
    for (size_t at = pdf.find("/Type"); at != std::string::npos; at = pdf.find("/Type", at + 1)) {
        size_t name = pdf.find_first_not_of(" \r\n", at + 5);
        if (name != std::string::npos && pdf.compare(name, 5, "/Page") == 0 &&
            (name + 5 >= pdf.size() || !std::isalnum(static_cast<unsigned char>(pdf[name + 5])))) {
            ++pages;
        }
    }
    return pages;
}

// Without -o raw the job takes the way a driverless printer's does: the system's text filter
// makes a PDF of it. The line end after the closing form feed starts a page of its own, which
// the documented sed command removes.
TEST_F(CupsPrinting, NumpickReportThroughTheTextFilterIsAPdf) {
    if (access(kTextToPdf, X_OK) != 0)
        GTEST_SKIP() << kTextToPdf << " is not installed (cups-filters)";
    struct Case {
        const char* queue;
        const char* filterCommand;  // put before lp, empty for none
        int pages;
    };
    const Case cases[] = {
        {"PDFPLAIN", "", 2},
        {"PDFTRIMMED", "sed -z \"s/\\f\\r\\n/\\f/g\" | ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        const std::string output = dir_.file(std::string(c.queue) + ".pdf");
        CommandResult added = runTool({lpadmin_, "-h", socket_, "-p", c.queue, "-E", "-v",
                                       "file:" + output, "-P", dir_.file("pdf.ppd")},
                                      dir_);
        ASSERT_EQ(added.status, 0) << "lpadmin: " << added.output;
        ASSERT_NO_FATAL_FAILURE(printOneDollar(std::string("|") + c.filterCommand + "lp -h " +
                                               socket_ + " -d " + c.queue));

        // The filter's first run may build the font cache: more time than a raw job.
        ASSERT_TRUE(waitJobsCompleted(c.queue, 6 * kWaitMs));
        const std::string pdf = readFile(output);
        EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
        EXPECT_NE(pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0), std::string::npos)
            << "the PDF is not complete";
        EXPECT_EQ(pdfPages(pdf), c.pages);
    }
}

}  // namespace
}  // namespace e2e
