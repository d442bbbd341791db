// veltaro-convert as users run it: the real binary on temporary trees, its exit status, its lines on
// standard output and standard error, and the files it leaves.
#include "TestPackage.h"
#include "Unprivileged.h"

#include "filelist/AddFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ooxml::test::readFile;
using ooxml::test::readPart;
using ooxml::test::writeFile;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// A workbook of one worksheet whose first `links` rows hold web addresses, then a row of plain text.
std::string workbookWithLinks(int links) {
    std::string rows;
    auto row = [&](int number, const std::string& text) {
        const std::string n = std::to_string(number);
        rows +=
            "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
    };
    for (int i = 1; i <= links; ++i)
        row(i, "http://example.com/" + std::to_string(i));
    row(links + 1, "plain");
    ooxml::test::WorkbookFixture fixture;
    fixture.sheets.push_back({"S", ooxml::test::worksheetXml(rows)});
    return fixture.build();
}

bool hasHyperlinks(const std::string& workbook) {
    const auto sheet = readPart(workbook, "xl/worksheets/sheet1.xml");
    return sheet && sheet->find("<hyperlinks>") != std::string::npos;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    return result;
}

// Temporaries of saves, anywhere below the folder.
std::vector<std::string> temporariesBelow(const fs::path& folder) {
    // A temporary may be renamed while the folder is read: such errors end the listing, they fail nothing.
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with(".~veltaro-"))
            found.push_back(it->path().string());
    return found;
}

class CommandTest : public ::testing::Test {
  protected:
    ~CommandTest() override {
        // Folders the tests deny must be opened again before the tree can go.
        for (const auto& entry :
             fs::recursive_directory_iterator(dir.path(), fs::directory_options::skip_permission_denied))
            if (entry.is_directory())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }

    std::string at(const std::string& relative) const { return (dir.path() / relative).string(); }

    void workbook(const std::string& relative, int links = 2) const {
        fs::create_directories(fs::path(at(relative)).parent_path());
        writeFile(at(relative), links == 2 ? twoLinks : workbookWithLinks(links));
    }

    // Runs veltaro-convert in the test's folder with the arguments (shell words) and standard input.
    Outcome run(const std::string& arguments, const std::string& input = "") const {
        writeFile(at(".stdin"), input);
        const std::string command = "cd " + quoted(dir.path().string()) + " && " + quoted(VELTARO_CONVERT) +
                                    " " + arguments + " <.stdin >.stdout 2>.stderr";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(at(".stdout")),
                readFile(at(".stderr"))};
    }

    // Starts veltaro-convert in the test's folder, its output going to .stdout and .stderr.
    pid_t start(const std::string& arguments) const {
        const std::string command = "cd " + quoted(dir.path().string()) + " && exec " +
                                    quoted(VELTARO_CONVERT) + " " + arguments + " >.stdout 2>.stderr";
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        return pid;
    }

    static int waitFor(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ooxml::test::TempDir dir;
    const std::string twoLinks = workbookWithLinks(2);
};

TEST_F(CommandTest, UsageErrorsExitWithTwoAHintAndNothingTouched) {
    workbook("a.xlsx");
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"", "no workbook or folder given"},
        {"a.xlsx", "no output folder: give -o FOLDER, or --in-place"},
        {"--in-place -o out a.xlsx", "--in-place and --output exclude each other"},
        {"--bogus -o out a.xlsx", "unrecognized option '--bogus'"},
        {"-x -o out a.xlsx", "invalid option -- 'x'"},
        {"-o out a.xlsx --jobs", "option '--jobs' requires an argument"},
        {"-j 0 -o out a.xlsx", "invalid number of jobs: '0'"},
        {"--report run.txt -o out a.xlsx", "the report's name must end in .csv or .jsonl"},
        {"-0 -o out a.xlsx", "-0/--null applies to --files-from lists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        const std::vector<std::string> errors = lines(outcome.err);
        ASSERT_EQ(errors.size(), 2u) << outcome.err;
        EXPECT_TRUE(errors[0].starts_with("veltaro-convert: " + c.message)) << errors[0];
        EXPECT_EQ(errors[1], "Try 'veltaro-convert --help' for more information.");
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(fs::exists(at("out")));
    }
}

TEST_F(CommandTest, HelpNamesEveryOptionAndExitCodeAndVersionIsTheProjects) {
    const Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--output", "--in-place", "--keep-folders", "--no-create", "--dry-run", "--files-from", "--null",
          "--jobs", "--report", "--quiet", "--help", "--version", "130", "Examples:", "-print0"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "veltaro-convert (Veltaro) " VELTARO_VERSION "\n");
}

TEST_F(CommandTest, DoubleDashEndsTheOptions) {
    workbook("-n.xlsx");
    const Outcome outcome = run("-o out -- -n.xlsx");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(hasHyperlinks(at("out/-n.xlsx"))) << "-n was taken for --dry-run";
}

TEST_F(CommandTest, ASourceIsNeverOverwrittenWithoutInPlace) {
    workbook("in/a.xlsx");
    workbook("in/b.xlsx");
    workbook("in/c.xlsx");
    fs::create_directory(at("out"));
    fs::create_symlink(at("in/b.xlsx"), at("out/b.xlsx"));
    fs::create_hard_link(at("in/c.xlsx"), at("out/c.xlsx"));
    // The source folder itself as output, a link to the source, a hard link: all the same file.
    for (const char* output : {"in", "out"}) {
        SCOPED_TRACE(output);
        const Outcome outcome = run("-o " + std::string(output) + " in/a.xlsx in/b.xlsx in/c.xlsx");
        EXPECT_EQ(outcome.status, 1);
        for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx"})
            EXPECT_EQ(readFile(at("in/" + std::string(name))), twoLinks) << name;
    }
    const std::vector<std::string> intoOut = lines(run("-o out in/b.xlsx in/c.xlsx").err);
    ASSERT_EQ(intoOut.size(), 3u);
    EXPECT_EQ(
        intoOut[0],
        "failed    in/b.xlsx: cannot write out/b.xlsx: that is the input in/b.xlsx, which only --in-place "
        "replaces");
    EXPECT_EQ(
        intoOut[1],
        "failed    in/c.xlsx: cannot write out/c.xlsx: that is the input in/c.xlsx, which only --in-place "
        "replaces");
    EXPECT_EQ(lines(run("-o in in/a.xlsx").err)[0], "failed    in/a.xlsx: cannot write in/a.xlsx: that is "
                                                    "the input itself, which only --in-place replaces");

    const Outcome inPlace = run("--in-place in/a.xlsx in/b.xlsx");
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(inPlace.out, "converted in/a.xlsx -> in/a.xlsx: 2 links added\n"
                           "converted in/b.xlsx -> in/b.xlsx: 2 links added\n");
    EXPECT_TRUE(hasHyperlinks(at("in/a.xlsx")));
    EXPECT_TRUE(temporariesBelow(dir.path()).empty());
}

TEST_F(CommandTest, NameCollisionsFailLoudlyAndKeepFoldersAvoidsThem) {
    workbook("tree/x.xlsx", 1);
    workbook("tree/sub/x.xlsx", 3);
    const Outcome flat = run("-o out tree");
    EXPECT_EQ(flat.status, 1);
    const std::string collision = "cannot write out/x.xlsx: it is also the output of ";
    const auto found = flat.err.find(collision);
    ASSERT_NE(found, std::string::npos) << flat.err;
    // The one converted first stays; the other one's line names both.
    const std::string first = flat.out.substr(10, flat.out.find(" -> ") - 10);
    EXPECT_EQ(flat.err.substr(found + collision.size(), first.size()), first);
    EXPECT_NE(flat.err.find("--keep-folders"), std::string::npos);
    EXPECT_EQ(lines(flat.out).size(), 1u);

    const Outcome kept = run("--keep-folders -o out2 tree");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.out.find("converted tree/x.xlsx -> out2/x.xlsx: 1 link added\n"), std::string::npos);
    EXPECT_NE(kept.out.find("converted tree/sub/x.xlsx -> out2/sub/x.xlsx: 3 links added\n"),
              std::string::npos);
}

TEST_F(CommandTest, FoldersAreScannedByTheWindowsScanForWorkbooksOnly) {
    for (const char* name : {"tree/top.xlsx", "tree/a/b/Deep.XLSM", "tree/a/tmpl.xltx", "tree/a/.hidden.xlsx",
                             "tree/a/~$owner.xlsx", "tree/.dot/seen.xltm"})
        workbook(name);
    writeFile(at("tree/notes.txt"), "not a workbook");
    writeFile(at("tree/old.xls"), "not a workbook either");

    const Outcome outcome = run("-o out --keep-folders tree");
    EXPECT_EQ(outcome.status, 1);
    // The same files in the same order as the window's scan lists them, less the other formats.
    std::vector<std::string> expected;
    filelist::AddFolderTree(QString::fromStdString(at("tree")), "*.*",
                            [&](const QString& path) {
                                const std::string file =
                                    path.toStdString().substr(dir.path().string().size() + 1);
                                if (!file.ends_with(".txt"))
                                    expected.push_back(file);
                            },
                            {});
    ASSERT_EQ(expected.size(), 5u); // the ~$ lock file and the hidden file are left out by the scan
    std::vector<std::string> inOrder;
    for (const std::string& line : lines(outcome.out))
        inOrder.push_back(line.substr(10, line.find(" -> ") - 10));
    std::erase(expected, "tree/old.xls");
    EXPECT_EQ(inOrder, expected);
    EXPECT_NE(outcome.err.find("failed    tree/old.xls: cannot read: "), std::string::npos) << outcome.err;
}

TEST_F(CommandTest, ListsNameWorkbooksOneALineOrNulTerminated) {
    workbook("in/one.xlsx");
    workbook("in/two words.xlsx");
    workbook("in/new\nline.xlsx");
    writeFile(at("list.txt"), "in/one.xlsx\n\nin/two words.xlsx\n");
    const Outcome byLine = run("--files-from list.txt -o out");
    EXPECT_EQ(byLine.status, 0) << byLine.err;
    EXPECT_EQ(byLine.out, "converted in/one.xlsx -> out/one.xlsx: 2 links added\n"
                          "converted in/two words.xlsx -> out/two words.xlsx: 2 links added\n");

    const Outcome byNul =
        run("-0 --files-from - -o out0", std::string("in/new\nline.xlsx\0in/one.xlsx\0", 29));
    EXPECT_EQ(byNul.status, 0) << byNul.err;
    EXPECT_TRUE(hasHyperlinks(at("out0/new\nline.xlsx")));
    EXPECT_TRUE(hasHyperlinks(at("out0/one.xlsx")));

    const Outcome missing = run("--files-from absent.txt -o out1");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "veltaro-convert: cannot read the list absent.txt: No such file or directory\n");
    EXPECT_FALSE(fs::exists(at("out1")));
}

TEST_F(CommandTest, TheOutputFolderIsCreatedOrRefusedBeforeAnyWork) {
    workbook("a.xlsx");
    const Outcome created = run("-o new/deeper a.xlsx");
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_TRUE(hasHyperlinks(at("new/deeper/a.xlsx")));

    const Outcome refused = run("--no-create -o absent a.xlsx");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "veltaro-convert: the output folder absent does not exist (--no-create)\n");
    EXPECT_FALSE(fs::exists(at("absent")));

    writeFile(at("plain-file"), "");
    const Outcome notAFolder = run("-o plain-file a.xlsx");
    EXPECT_EQ(notAFolder.status, 2);
    EXPECT_EQ(notAFolder.err, "veltaro-convert: the output folder plain-file is not a folder\n");
}

TEST_F(CommandTest, AnUnwritableOutputFolderStopsTheRunBeforeAnythingIsTouched) {
    if (rerunAsUnprivilegedWhenRoot())
        return;
    workbook("a.xlsx");
    fs::create_directory(at("locked"));
    fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome outcome = run("-o locked --report run.csv a.xlsx");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "veltaro-convert: cannot write into the output folder locked: Permission denied\n");
    EXPECT_FALSE(fs::exists(at("run.csv")));
    EXPECT_TRUE(fs::is_empty(at("locked")));
}

TEST_F(CommandTest, AnUnreadableFolderIsSkippedWithAWarningAndAReportRow) {
    if (rerunAsUnprivilegedWhenRoot())
        return;
    workbook("tree/a.xlsx");
    workbook("tree/closed/b.xlsx");
    fs::permissions(at("tree/closed"), fs::perms::none);
    const Outcome outcome = run("-o out --report run.csv tree");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "converted tree/a.xlsx -> out/a.xlsx: 2 links added\n");
    EXPECT_NE(outcome.err.find("skipped   tree/closed/: cannot read the folder: Permission denied\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(readFile(at("run.csv"))
                  .find("tree/closed/,,skipped,,0,0,,0,0.000,cannot read the folder: Permission denied\r\n"),
              std::string::npos)
        << readFile(at("run.csv"));
}

TEST_F(CommandTest, FailureLinesNameTheFileTheStepAndTheSystemsReason) {
    workbook("in/good.xlsx");
    writeFile(at("in/damaged.xlsx"), "PK\003\004 truncated");
    workbook("in/blocked.xlsx");
    fs::create_directories(at("out/blocked.xlsx")); // a folder where the result should go
    const Outcome outcome = run("-o out in/good.xlsx in/damaged.xlsx in/blocked.xlsx");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "converted in/good.xlsx -> out/good.xlsx: 2 links added\n");
    const std::vector<std::string> errors = lines(outcome.err);
    ASSERT_EQ(errors.size(), 3u) << outcome.err;
    EXPECT_TRUE(errors[0].starts_with("failed    in/damaged.xlsx: cannot read: ")) << errors[0];
    EXPECT_EQ(errors[1], "failed    in/blocked.xlsx: cannot write out/blocked.xlsx: Is a directory");
    EXPECT_TRUE(
        errors[2].starts_with("veltaro-convert: 1 workbook converted, 2 failed, 0 skipped; 2 cells linked, "
                              "0 cells left without a link; "))
        << errors[2];
    EXPECT_TRUE(temporariesBelow(at("out")).empty());
}

TEST_F(CommandTest, StaleTemporariesGoAndLiveOnesStay) {
    workbook("a.xlsx");
    fs::create_directory(at("out"));
    writeFile(at("out/.~veltaro-crashd.tmp"), "left by a crash");
    writeFile(at("out/.~veltaro-livenw.tmp"), "being written");
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(at("out/.~veltaro-crashd.tmp"), anHourAgo);
    EXPECT_EQ(run("-o out a.xlsx").status, 0);
    EXPECT_FALSE(fs::exists(at("out/.~veltaro-crashd.tmp")));
    EXPECT_TRUE(fs::exists(at("out/.~veltaro-livenw.tmp")));
}

TEST_F(CommandTest, ADryRunDecidesEveryLinkAndWritesNothing) {
    workbook("in/a.xlsx", 3);
    const std::string before = readFile(at("in/a.xlsx"));
    writeFile(at("in/bad.xlsx"), "nothing like a workbook");
    const Outcome dry = run("--dry-run -o out --report dry.csv in");
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.out, "would convert in/a.xlsx -> out/a.xlsx: 3 links to add\n");
    EXPECT_NE(dry.err.find("dry run, nothing written: 1 workbook would be converted, 1 failed"),
              std::string::npos)
        << dry.err;
    EXPECT_FALSE(fs::exists(at("out")));
    EXPECT_NE(readFile(at("dry.csv")).find("in/a.xlsx,out/a.xlsx,dry-run,,3,0,,0,"), std::string::npos);

    const Outcome inPlace = run("--dry-run --in-place in/a.xlsx");
    EXPECT_EQ(inPlace.status, 0);
    EXPECT_EQ(readFile(at("in/a.xlsx")), before);
}

TEST_F(CommandTest, TheReportHasARecordForEveryInputAsCsvOrJsonLines) {
    workbook("in/plain.xlsx", 1);
    workbook("in/a, \"quoted\" name.xlsx", 4);
    writeFile(at("in/damaged.xlsx"), "PK\003\004 truncated");
    for (const char* report : {"run.csv", "run.jsonl"}) {
        SCOPED_TRACE(report);
        const Outcome outcome =
            run("-o out --report " + std::string(report) +
                " in/plain.xlsx 'in/a, \"quoted\" name.xlsx' in/damaged.xlsx in/plain.xlsx");
        EXPECT_EQ(outcome.status, 1);
        // Read by Python's own parsers: one record per input, in the order given.
        const auto [status, records] = ooxml::test::runCommand(
            "/usr/bin/python3 -c '\nimport csv, json, sys\nname = sys.argv[1]\n"
            "rows = list(csv.DictReader(open(name, newline=\"\"))) if name.endswith(\".csv\") else "
            "[json.loads(l) for l in open(name)]\n"
            "for r in rows: print(\"|\".join(str(r[k]) for k in (\"input\", \"output\", \"status\", "
            "\"step\", "
            "\"links_added\", \"cells_without_link\", \"existing_links_kept\", \"error\")), "
            "float(r[\"seconds\"]) "
            ">= 0)\n' " +
            quoted(at(report)) + " 2>&1");
        EXPECT_EQ(status, 0) << records;
        EXPECT_EQ(records,
                  "in/plain.xlsx|out/plain.xlsx|converted||1|0|0| True\n"
                  "in/a, \"quoted\" name.xlsx|out/a, \"quoted\" name.xlsx|converted||4|0|0| True\n"
                  "in/damaged.xlsx|out/damaged.xlsx|failed|read|0|0|0|cannot read: " +
                      lines(outcome.err)[0].substr(lines(outcome.err)[0].find("cannot read: ") + 13) +
                      " True\n"
                      "in/plain.xlsx||skipped||0|0|0|already listed as in/plain.xlsx True\n");
    }
}

TEST_F(CommandTest, TheProgressLineShowsOnlyOnATerminal) {
    for (int i = 0; i < 5; ++i)
        workbook("in/" + std::to_string(i) + ".xlsx");
    const std::string command = "cd " + quoted(dir.path().string()) + " && " + quoted(VELTARO_CONVERT);
    const auto underTerminal = [&](const std::string& arguments) {
        return ooxml::test::runCommand("script -qec " + quoted(command + " " + arguments) + " /dev/null")
            .second;
    };
    const std::string terminal = underTerminal("-o out1 in");
    EXPECT_NE(terminal.find("\r0/5 done (0%)"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\033[K"), std::string::npos);
    EXPECT_NE(terminal.find("5 workbooks converted"), std::string::npos);

    const std::string quiet = underTerminal("--quiet -o out2 in");
    EXPECT_EQ(quiet, "");

    const Outcome piped = run("-o out3 in");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("done ("), std::string::npos) << piped.err;
    EXPECT_EQ(lines(piped.err).size(), 1u) << "only the summary";
}

class InterruptionTest : public CommandTest, public ::testing::WithParamInterface<int> {};

// Many small workbooks on two threads: saves are under way most of the time.
TEST_P(InterruptionTest, ASignalMidRunLeavesNoTemporaryAndAReportOfWhatWasDone) {
    constexpr int books = 300;
    for (int i = 0; i < books; ++i)
        workbook("in/" + std::to_string(i) + ".xlsx");
    const pid_t pid = start("-j 2 -o out --report run.csv in");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto noLineYet = [&] {
        return !fs::exists(at(".stdout")) || readFile(at(".stdout")).find('\n') == std::string::npos;
    };
    while (noLineYet() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, GetParam());
    EXPECT_EQ(waitFor(pid), 130);

    EXPECT_EQ(temporariesBelow(at("out")), std::vector<std::string>{});
    const std::vector<std::string> records = lines(readFile(at("run.csv")));
    ASSERT_EQ(records.size(), books + 1u);
    int converted = 0, skipped = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::size_t comma = records[i].find(',');
        const std::string output = records[i].substr(comma + 1, records[i].find(',', comma + 1) - comma - 1);
        if (records[i].find(",converted,") != std::string::npos) {
            ++converted;
            EXPECT_TRUE(hasHyperlinks(at(output))) << output;
        } else {
            ++skipped;
            EXPECT_NE(records[i].find(",skipped,"), std::string::npos) << records[i];
            EXPECT_NE(records[i].find(",interrupted\r"), std::string::npos) << records[i];
            EXPECT_FALSE(fs::exists(at(output))) << output;
        }
    }
    EXPECT_GT(converted, 0);
    EXPECT_GT(skipped, 0) << "the run ended before the signal";
    const std::string summary = lines(readFile(at(".stderr"))).back();
    EXPECT_TRUE(summary.starts_with("veltaro-convert: interrupted: " + std::to_string(converted) +
                                    " workbooks converted, 0 failed, " + std::to_string(skipped) +
                                    " skipped;"))
        << summary;
}

INSTANTIATE_TEST_SUITE_P(SigintAndSigterm, InterruptionTest, ::testing::Values(SIGINT, SIGTERM));

// One large workbook, signalled while its temporary file is being written.
TEST_F(CommandTest, ASignalDuringASaveRemovesItsTemporary) {
    workbook("big.xlsx", 200000);
    ASSERT_GE(fs::file_size(at("big.xlsx")), 1u << 20)
        << "smaller workbooks finish their save before stopping";
    // A save lasts milliseconds: on a busy machine the run may end before a save is seen, or the signal
    // come only after the save. Such an attempt proves nothing either way and is made again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        const pid_t pid = start("-o out --report run.jsonl big.xlsx");
        int status = 0;
        bool ended = false;
        while (temporariesBelow(at("out")).empty()) {
            if ((ended = ::waitpid(pid, &status, WNOHANG) == pid))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (ended)
            continue;
        ::kill(pid, SIGINT);
        const int exitStatus = waitFor(pid);
        if (exitStatus == 0)
            continue;
        EXPECT_EQ(exitStatus, 130);
        EXPECT_TRUE(fs::is_empty(at("out")));
        EXPECT_NE(readFile(at("run.jsonl")).find("\"error\":\"interrupted\""), std::string::npos);
        return;
    }
    FAIL() << "no signal came during a save in ten attempts";
}

} // namespace
