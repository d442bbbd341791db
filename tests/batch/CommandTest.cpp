// veltaro-convert as users run it: the real binary on temporary trees, its exit status, its lines on
// standard output and standard error, and the files it leaves.
#include "TestPackage.h"
#include "Unprivileged.h"

#include "filelist/AddFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

// posix_spawn in startShell hands the test's own environment on to bash.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ooxml::test::readFile;
using ooxml::test::readPart;
using ooxml::test::writeFile;

// status holds the exit code, or -1 when the process did not exit normally, for example when a
// signal killed it.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps text in single quotes for the shell, each inner quote becoming '\''. For example, it's
// turns into 'it'\''s', so any path reaches the shell as one word.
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
    // A workbook without this sheet part counts as having no hyperlinks rather than raising an
    // error.
    const auto sheet = readPart(workbook, "xl/worksheets/sheet1.xml");
    return sheet && sheet->find("<hyperlinks>") != std::string::npos;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // Only text that ends in a newline makes a line: "a\nb" gives {"a"}, and "" gives nothing. A
    // trailing carriage return stays part of its line.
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

// The records of a CSV report, header lines left out, each split at its commas (the tests' paths have none).
std::vector<std::vector<std::string>> reportRows(const std::string& report) {
    std::vector<std::vector<std::string>> rows;
    for (std::string line : lines(readFile(report))) {
        // Header lines are recognised by how they start, so a report that was appended to yields
        // only its records.
        if (line.starts_with("input,output,status,"))
            continue;
        // Records end in CRLF, and lines are cut at the LF, so the CR is dropped here.
        if (line.ends_with('\r'))
            line.pop_back();
        std::vector<std::string>& fields = rows.emplace_back();
        // Each pass takes the text up to the next comma. On the last field find returns npos, so
        // substr takes the rest and the loop ends. For example, "a,,b" gives "a", "", "b".
        for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1)
            fields.push_back(line.substr(start, (end = line.find(',', start)) - start));
    }
    return rows;
}

// Modification times in nanoseconds since the epoch.
void setModified(const std::string& path, long long nanoseconds) {
    // 1500000000 ns becomes 1 s and 500000000 ns, and the same time is set as both access and
    // modification time.
    const timespec time{nanoseconds / 1000000000, nanoseconds % 1000000000};
    const timespec times[] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

long long modifiedAt(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Joined back into one nanosecond count, so fractions of a second can be compared with the
    // values setModified set.
    return info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

class CommandTest : public ::testing::Test {
  protected:
    // The body runs before dir's destructor removes the tree, so denied folders get their owner
    // rights back in time. skip_permission_denied keeps the walk from failing at such a folder;
    // the folder itself is still listed from its parent and reopened.
    ~CommandTest() override {
        // Folders the tests deny must be opened again before the tree can go.
        for (const auto& entry :
             fs::recursive_directory_iterator(dir.path(), fs::directory_options::skip_permission_denied))
            if (entry.is_directory())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }

    std::string at(const std::string& relative) const { return (dir.path() / relative).string(); }

    // The default of 2 links reuses the workbook that is built once per test.
    void workbook(const std::string& relative, int links = 2) const {
        fs::create_directories(fs::path(at(relative)).parent_path());
        writeFile(at(relative), links == 2 ? twoLinks : workbookWithLinks(links));
    }

    // Runs veltaro-convert in the test's folder with the arguments (shell words) and standard input.
    Outcome run(const std::string& arguments, const std::string& input = "") const {
        // Standard input comes from a file, so every run reads exactly the given bytes, including
        // none at all.
        writeFile(at(".stdin"), input);
        const std::string command = "cd " + quoted(dir.path().string()) + " && " + quoted(convert) + " " +
                                    arguments + " <.stdin >.stdout 2>.stderr";
        // std::system runs the line through the shell. The cd makes the arguments, and the
        // messages that echo them, relative to the test folder.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(at(".stdout")),
                readFile(at(".stderr"))};
    }

    // Starts veltaro-convert in the test's folder, its output going to .stdout and .stderr.
    pid_t start(const std::string& arguments) const {
        // exec replaces bash with the converter, so the returned pid belongs to the converter
        // itself and signals sent to it reach it directly.
        return startShell("exec " + quoted(convert) + " " + arguments);
    }

    // Starts a bash command in the test's folder, with veltaro-convert on the PATH.
    pid_t startShell(const std::string& command) const {
        // The braces send the output of the whole command to the two files. The newline before the
        // closing brace ends a command even if it ends in a comment or has no semicolon. PATH lets
        // a recipe call veltaro-convert by name.
        const std::string line = "cd " + quoted(dir.path().string()) +
                                 " && PATH=" + quoted(fs::path(convert).parent_path().string()) +
                                 ":$PATH && { " + command + "\n} >.stdout 2>.stderr";
        const char* argv[] = {"/bin/bash", "-c", line.c_str(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, "/bin/bash", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        return pid;
    }

    // Blocks until the process ends and returns -1 when a signal ended it.
    static int waitFor(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ooxml::test::TempDir dir;
    const std::string convert = reachablePath(VELTARO_CONVERT);
    // Built once per test. It is reused by workbook() and by the checks that sources stay
    // unchanged.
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
        {"--update --in-place a.xlsx", "--update needs an output folder, not --in-place"},
    };
    // Each bad call must exit with 2, print the message and the hint on standard error, print
    // nothing on standard output and create no output folder.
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
    // Besides the options, the help must mention exit code 130, an Examples section and -print0,
    // checked as plain text.
    for (const char* option : {"--output", "--in-place", "--keep-folders", "--no-create", "--update",
                               "--dry-run", "--files-from", "--null", "--jobs", "--report", "--report-append",
                               "--quiet", "--help", "--version", "130", "Examples:", "-print0"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "veltaro-convert (Veltaro) " VELTARO_VERSION "\n");
}

TEST_F(CommandTest, DoubleDashEndsTheOptions) {
    workbook("-n.xlsx");
    // After --, "-n.xlsx" is a file name. Without the --, -n would be read as an option.
    const Outcome outcome = run("-o out -- -n.xlsx");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(hasHyperlinks(at("out/-n.xlsx"))) << "-n was taken for --dry-run";
}

TEST_F(CommandTest, ASourceIsNeverOverwrittenWithoutInPlace) {
    workbook("in/a.xlsx");
    workbook("in/b.xlsx");
    workbook("in/c.xlsx");
    fs::create_directory(at("out"));
    // out/b.xlsx is a symbolic link and out/c.xlsx a hard link to their inputs, so writing to
    // either would overwrite a source.
    fs::create_symlink(at("in/b.xlsx"), at("out/b.xlsx"));
    fs::create_hard_link(at("in/c.xlsx"), at("out/c.xlsx"));
    // The source folder itself as output, a link to the source, a hard link: all the same file.
    for (const char* output : {"in", "out"}) {
        SCOPED_TRACE(output);
        // With -o in, each output is its own input. With -o out, b and c are the same files as
        // their inputs. Either way the run exits 1 and every source keeps its bytes.
        const Outcome outcome = run("-o " + std::string(output) + " in/a.xlsx in/b.xlsx in/c.xlsx");
        EXPECT_EQ(outcome.status, 1);
        for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx"})
            EXPECT_EQ(readFile(at("in/" + std::string(name))), twoLinks) << name;
    }
    // Two failure lines, then the summary.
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
    // Replacing the sources in place leaves no temporary anywhere in the test folder.
    EXPECT_TRUE(temporariesBelow(dir.path()).empty());
}

TEST_F(CommandTest, NameCollisionsFailLoudlyAndKeepFoldersAvoidsThem) {
    workbook("tree/x.xlsx", 1);
    workbook("tree/sub/x.xlsx", 3);
    // With folders flattened, both x.xlsx files map to out/x.xlsx.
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

    // --keep-folders mirrors sub/ below out2, so both workbooks convert.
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
    // The status is 1 because old.xls fails.
    EXPECT_EQ(outcome.status, 1);
    // The same files in the same order as the window's scan lists them, less the other formats.
    std::vector<std::string> expected;
    // The window's own folder scan, with the pattern "*.*", gives the expected order. The test
    // folder's path and its slash are cut from each result, and the .txt file is dropped.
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
    // old.xls is found by the scan but fails to read, so it appears on standard error rather than
    // among the converted lines.
    std::erase(expected, "tree/old.xls");
    EXPECT_EQ(inOrder, expected);
    EXPECT_NE(outcome.err.find("failed    tree/old.xls: cannot read: "), std::string::npos) << outcome.err;
}

TEST_F(CommandTest, ListsNameWorkbooksOneALineOrNulTerminated) {
    workbook("in/one.xlsx");
    workbook("in/two words.xlsx");
    workbook("in/new\nline.xlsx");
    // The empty line in the list is skipped.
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
    // The list is read before any work, so a missing list exits with 2 and creates no output
    // folder.
    EXPECT_EQ(missing.err, "veltaro-convert: cannot read the list absent.txt: No such file or directory\n");
    EXPECT_FALSE(fs::exists(at("out1")));
}

TEST_F(CommandTest, TheOutputFolderIsCreatedOrRefusedBeforeAnyWork) {
    workbook("a.xlsx");
    // Every missing folder along the output path is created.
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
    if (rerunAsUnprivilegedWhenRoot({VELTARO_CONVERT}))
        return;
    workbook("a.xlsx");
    fs::create_directory(at("locked"));
    // The folder can be read and entered but not written, and the run must notice this before
    // converting anything or creating the report.
    fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome outcome = run("-o locked --report run.csv a.xlsx");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "veltaro-convert: cannot write into the output folder locked: Permission denied\n");
    EXPECT_FALSE(fs::exists(at("run.csv")));
    // Nothing is inside, not even a temporary.
    EXPECT_TRUE(fs::is_empty(at("locked")));
}

TEST_F(CommandTest, AnUnreadableFolderIsSkippedWithAWarningAndAReportRow) {
    if (rerunAsUnprivilegedWhenRoot({VELTARO_CONVERT}))
        return;
    workbook("tree/a.xlsx");
    workbook("tree/closed/b.xlsx");
    // With no permissions at all, the folder cannot be listed. The rest of the tree still
    // converts, and the run exits 0.
    fs::permissions(at("tree/closed"), fs::perms::none);
    const Outcome outcome = run("-o out --report run.csv tree");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "converted tree/a.xlsx -> out/a.xlsx: 2 links added\n");
    EXPECT_NE(outcome.err.find("skipped   tree/closed/: cannot read the folder: Permission denied\n"),
              std::string::npos)
        << outcome.err;
    // The skipped folder gets a report row with an empty output and step, zero counts, zero
    // seconds and its reason, ended by CRLF.
    EXPECT_NE(readFile(at("run.csv"))
                  .find("tree/closed/,,skipped,,0,0,,0,0.000,cannot read the folder: Permission denied\r\n"),
              std::string::npos)
        << readFile(at("run.csv"));
}

TEST_F(CommandTest, FailureLinesNameTheFileTheStepAndTheSystemsReason) {
    workbook("in/good.xlsx");
    // A few bytes that do not make a complete workbook, so reading fails.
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
    // The failed write leaves no temporary in out.
    EXPECT_TRUE(temporariesBelow(at("out")).empty());
}

TEST_F(CommandTest, StaleTemporariesGoAndLiveOnesStay) {
    workbook("a.xlsx");
    fs::create_directory(at("out"));
    writeFile(at("out/.~veltaro-crashd.tmp"), "left by a crash");
    writeFile(at("out/.~veltaro-livenw.tmp"), "being written");
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Only the first temporary is dated an hour back. The other keeps its fresh time, so the run
    // leaves it alone as a save that may still be under way.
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
    // bad.xlsx fails even in a dry run, because reading still happens, hence status 1.
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.out, "would convert in/a.xlsx -> out/a.xlsx: 3 links to add\n");
    EXPECT_NE(dry.err.find("dry run, nothing written: 1 workbook would be converted, 1 failed"),
              std::string::npos)
        << dry.err;
    EXPECT_FALSE(fs::exists(at("out")));
    // The dry run's report row has the status dry-run and the three links it would add.
    EXPECT_NE(readFile(at("dry.csv")).find("in/a.xlsx,out/a.xlsx,dry-run,,3,0,,0,"), std::string::npos);

    const Outcome inPlace = run("--dry-run --in-place in/a.xlsx");
    EXPECT_EQ(inPlace.status, 0);
    // A dry run with --in-place leaves the source unchanged, byte for byte.
    EXPECT_EQ(readFile(at("in/a.xlsx")), before);
}

TEST_F(CommandTest, TheReportHasARecordForEveryInputAsCsvOrJsonLines) {
    workbook("in/plain.xlsx", 1);
    // A name with a comma and quotes exercises the report's quoting.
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
    const std::string command = "cd " + quoted(dir.path().string()) + " && " + quoted(convert);
    const auto underTerminal = [&](const std::string& arguments) {
        // script runs the command on a pseudo-terminal and returns everything written there, so
        // the progress line's carriage return and its \033[K line clear become visible.
        return ooxml::test::runCommand("script -qec " + quoted(command + " " + arguments) + " /dev/null")
            .second;
    };
    const std::string terminal = underTerminal("-o out1 in");
    // The first progress line, "0/5 done (0%)", is written after a carriage return.
    EXPECT_NE(terminal.find("\r0/5 done (0%)"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\033[K"), std::string::npos);
    EXPECT_NE(terminal.find("5 workbooks converted"), std::string::npos);

    const std::string quiet = underTerminal("--quiet -o out2 in");
    EXPECT_EQ(quiet, "");

    const Outcome piped = run("-o out3 in");
    EXPECT_EQ(piped.status, 0);
    // With standard error going to a file there are no carriage returns and no progress lines,
    // only the summary.
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("done ("), std::string::npos) << piped.err;
    EXPECT_EQ(lines(piped.err).size(), 1u) << "only the summary";
}

TEST_F(CommandTest, UpdateConvertsOnlyWorkbooksWhoseOutputIsMissingOrOlder) {
    // All inputs and outputs are dated relative to one fixed moment, with offsets given in
    // nanoseconds.
    constexpr long long second = 1000000000, moment = 1700000000 * second;
    const struct {
        std::string name;
        long long input, output; // nanoseconds after a whole second; output -1: none
        bool converted;
    } cases[] = {
        {"new.xlsx", 0, -1, true},
        {"sub/older.xlsx", second, 0, true},
        {"sub/same-second.xlsx", second * 6 / 10, second * 3 / 10,
         true}, // whole seconds would say up to date
        {"equal.xlsx", 0, 0, false},
        {"sub/newer.xlsx", 0, second, false},
    };
    for (const auto& c : cases) {
        workbook("in/" + c.name);
        setModified(at("in/" + c.name), moment + c.input);
        if (c.output < 0)
            continue;
        fs::create_directories(fs::path(at("out/" + c.name)).parent_path());
        writeFile(at("out/" + c.name), "earlier output");
        setModified(at("out/" + c.name), moment + c.output);
    }
    ASSERT_EQ(modifiedAt(at("out/sub/same-second.xlsx")), moment + second * 3 / 10)
        << "the file system keeps no fractions of a second";
    // A folder where an output should go is no output: the workbook fails rather than passing as done.
    workbook("in/folder.xlsx");
    fs::create_directories(at("out/folder.xlsx"));

    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "run");
        const Outcome outcome =
            run(std::string(dryRun ? "--dry-run " : "") + "--update --keep-folders -o out --report " +
                (dryRun ? "dry.csv" : "run.csv") + " in");
        // In the dry run nothing is written, so folder.xlsx counts as would-convert and the run
        // exits 0. In the real run, writing where the folder stands fails, so it exits 1.
        EXPECT_EQ(outcome.status, dryRun ? 0 : 1) << outcome.err;
        EXPECT_NE((dryRun ? outcome.out : outcome.err)
                      .find(dryRun ? "would convert in/folder.xlsx" : "failed    in/folder.xlsx: cannot "),
                  std::string::npos)
            << outcome.out << outcome.err;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string line = "in/" + c.name + " -> out/" + c.name + ": ";
            if (c.converted) {
                EXPECT_NE(outcome.out.find((dryRun ? "would convert " : "converted ") + line),
                          std::string::npos)
                    << outcome.out;
            } else {
                EXPECT_NE(outcome.err.find("skipped   " + line + "up to date\n"), std::string::npos)
                    << outcome.err;
            }
            // Skipped outputs, and every output of the dry run, are left as they were.
            if (c.output >= 0 && (dryRun || !c.converted)) {
                EXPECT_EQ(readFile(at("out/" + c.name)), "earlier output");
                EXPECT_EQ(modifiedAt(at("out/" + c.name)), moment + c.output);
            } else if (!dryRun) {
                EXPECT_TRUE(hasHyperlinks(at("out/" + c.name)));
            }
        }
        // Dry run: new, older, same-second and folder would convert, while equal and newer are
        // skipped. Real run: three convert and folder fails.
        EXPECT_NE(outcome.err.find(dryRun ? "4 workbooks would be converted, 0 failed, 2 skipped;"
                                          : "3 workbooks converted, 1 failed, 2 skipped;"),
                  std::string::npos)
            << outcome.err;
    }
    EXPECT_NE(
        readFile(at("run.csv")).find("in/equal.xlsx,out/equal.xlsx,skipped,,0,0,,0,0.000,up to date\r\n"),
        std::string::npos)
        << readFile(at("run.csv"));

    // An input changed after its output was written is converted again; the others stay done.
    setModified(at("in/equal.xlsx"), moment + 1);
    // equal.xlsx is now one nanosecond newer than its output, which was skipped and still carries
    // the moment's time. new.xlsx's output was written by the run above, so it is newer than its
    // input.
    const Outcome again = run("--update --keep-folders -o out in/equal.xlsx in/new.xlsx");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "converted in/equal.xlsx -> out/equal.xlsx: 2 links added\n");
    EXPECT_TRUE(again.err.starts_with("skipped   in/new.xlsx -> out/new.xlsx: up to date\n")) << again.err;
    EXPECT_TRUE(hasHyperlinks(at("out/equal.xlsx")));
    const Outcome quiet = run("--quiet --update -o out in/new.xlsx");
    EXPECT_EQ(quiet.status, 0);
    // --quiet silences the skip line and the summary as well.
    EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_F(CommandTest, AReportThatExistsIsRefusedUnlessAppendedTo) {
    workbook("a.xlsx");
    const std::string header = "input,output,status,step,links_added,cells_without_link,why_without_link,"
                               "existing_links_kept,seconds,error\r\n";
    for (const std::string report : {"run.csv", "run.jsonl"}) {
        writeFile(at(report), "earlier record\n");
        // An existing report is refused before any work starts and is left as it was.
        const Outcome refused = run("-o out --report " + report + " a.xlsx");
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "veltaro-convert: the report " + report +
                                   " exists already: give another name, or --report-append=" + report +
                                   " to add to it\n");
        EXPECT_EQ(readFile(at(report)), "earlier record\n");
        EXPECT_FALSE(fs::exists(at("out")));
    }

    // Added to: the CSV header only into a file without records.
    writeFile(at("empty.csv"), "");
    const struct {
        std::string report, before;
        bool header;
        std::string record;
    } cases[] = {
        {"run.csv", "earlier record\n", false, "a.xlsx,out/a.xlsx,converted,,2,0,,0,"},
        {"empty.csv", "", true, "a.xlsx,out/a.xlsx,converted,,2,0,,0,"},
        {"new.csv", "", true, "a.xlsx,out/a.xlsx,converted,,2,0,,0,"},
        {"run.jsonl", "earlier record\n", false, "{\"cells_without_link\":0,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // Two runs each add one record, so a file without records gets the header once, before the
        // first record.
        for (int time = 1; time <= 2; ++time) {
            const Outcome added = run("-o out --report-append " + c.report + " a.xlsx");
            EXPECT_EQ(added.status, 0) << added.err;
        }
        const std::string report = readFile(at(c.report));
        EXPECT_TRUE(report.starts_with(c.before + (c.header ? header : "") + c.record)) << report;
        // The bool header counts as 1 when true, which gives the earlier lines, plus the header,
        // plus two records.
        EXPECT_EQ(lines(report).size(), lines(c.before).size() + c.header + 2) << report;
    }
}

// Runs that add to one report at the same time, each record longer than a pipe's atomic write.
TEST_F(CommandTest, RunsAddingToOneReportNeverMixTheirRecords) {
    std::string deep = "in";
    // Segments of 201 characters follow "in": 2 + 13 × 201 = 2615 characters. The input path and
    // the output path together make each record well over PIPE_BUF.
    while (deep.size() < 2500)
        deep += "/" + std::string(200, 'd');
    constexpr int runs = 3, inputs = 100;
    std::vector<pid_t> pids;
    for (int r = 0; r < runs; ++r) {
        const std::string folder = deep + std::to_string(r);
        fs::create_directories(at(folder));
        for (int i = 0; i < inputs; ++i)
            writeFile(at(folder + "/" + std::to_string(i) + ".xlsx"), "no workbook");
        pids.push_back(
            start("-j 1 -o " + deep + "out" + std::to_string(r) + " --report-append shared.csv " + folder));
    }
    for (const pid_t pid : pids)
        EXPECT_EQ(waitFor(pid), 1);

    const std::vector<std::string> records = lines(readFile(at("shared.csv")));
    // 3 × 100 records plus one header, so only the first appender wrote the header.
    ASSERT_EQ(records.size(), runs * inputs + 1u);
    EXPECT_EQ(records[0],
              "input,output,status,step,links_added,cells_without_link,why_without_link,existing_links_kept,"
              "seconds,error\r");
    std::map<std::string, int> seen;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::string& record = records[i];
        ASSERT_GT(record.size(), std::size_t(PIPE_BUF));
        const std::size_t input = record.find(',');
        EXPECT_TRUE(record.starts_with(deep)) << record.substr(0, 100);
        // The first ",failed,read," must start at the comma that ends the output field, and no
        // second one may follow. A record mixed with another would break one of these checks.
        EXPECT_EQ(record.find(",failed,read,"), record.find(',', input + 1));
        EXPECT_EQ(record.find(",failed,read,", record.find(",failed,read,") + 1), std::string::npos);
        ++seen[record.substr(0, input)];
    }
    EXPECT_EQ(seen.size(), std::size_t(runs * inputs));
}

// Parameterised by the signal number.
class InterruptionTest : public CommandTest, public ::testing::WithParamInterface<int> {};

// Many small workbooks on two threads: saves are under way most of the time.
TEST_P(InterruptionTest, ASignalMidRunLeavesNoTemporaryAReportOfWhatWasDoneAndUpdateDoesTheRest) {
    constexpr int books = 300;
    for (int i = 0; i < books; ++i)
        workbook("in/" + std::to_string(i) + ".xlsx");
    // The pid is the converter's own, so the signal reaches it and not a shell.
    const pid_t pid = start("-j 2 -o out --report run.csv in");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto noLineYet = [&] {
        return !fs::exists(at(".stdout")) || readFile(at(".stdout")).find('\n') == std::string::npos;
    };
    // Waits for the first converted line, so some work is done by the time the signal comes and,
    // with 300 workbooks, most is still to do.
    while (noLineYet() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, GetParam());
    // Both signals must end the run with status 130.
    EXPECT_EQ(waitFor(pid), 130);

    EXPECT_EQ(temporariesBelow(at("out")), std::vector<std::string>{});
    const std::vector<std::string> records = lines(readFile(at("run.csv")));
    // Every input gets a record, including those the stop prevented: 300 of them plus the header.
    ASSERT_EQ(records.size(), books + 1u);
    int converted = 0, skipped = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::size_t comma = records[i].find(',');
        // The second field is the output path, relative to the test folder.
        const std::string output = records[i].substr(comma + 1, records[i].find(',', comma + 1) - comma - 1);
        if (records[i].find(",converted,") != std::string::npos) {
            ++converted;
            EXPECT_TRUE(hasHyperlinks(at(output))) << output;
        } else {
            ++skipped;
            EXPECT_NE(records[i].find(",skipped,"), std::string::npos) << records[i];
            // Unfinished inputs are reported as skipped with the reason interrupted, and they have
            // no output.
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

    // The same run with --update converts what the stop left undone, and nothing twice.
    const Outcome rest = run("-j 2 --update -o out --report-append run.csv in");
    EXPECT_EQ(rest.status, 0) << rest.err;
    EXPECT_TRUE(lines(rest.err).back().starts_with("veltaro-convert: " + std::to_string(skipped) +
                                                   " workbooks converted, 0 failed, " +
                                                   std::to_string(converted) + " skipped;"))
        << rest.err;
    const auto rows = reportRows(at("run.csv"));
    // 600 rows: 300 from each run, with the header left out.
    ASSERT_EQ(rows.size(), 2u * books);
    std::map<std::string, int> conversions;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        conversions[rows[i][0]] += rows[i][2] == "converted";
        // Rows from index 300 onward belong to the second run.
        if (i >= books && rows[i][2] != "converted") {
            EXPECT_EQ(rows[i][2] + ": " + rows[i].back(), "skipped: up to date") << rows[i][0];
        }
    }
    ASSERT_EQ(conversions.size(), std::size_t(books));
    for (const auto& [input, times] : conversions)
        EXPECT_EQ(times, 1) << input;
    for (int i = 0; i < books; ++i)
        EXPECT_TRUE(hasHyperlinks(at("out/" + std::to_string(i) + ".xlsx"))) << i;
    // Exactly 300 entries are in out, so no temporary or extra file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), books);
}

INSTANTIATE_TEST_SUITE_P(SigintAndSigterm, InterruptionTest, ::testing::Values(SIGINT, SIGTERM));

// The README's recipe for several machines, run on this one: two workers through GNU parallel's login
// ':' (this machine, no ssh), the README's folders replaced by the test's.
class ParallelRecipeTest : public CommandTest, public ::testing::WithParamInterface<bool> {
  protected:
    std::string recipe() const {
        const std::string readme = readFile(VELTARO_README);
        // The recipe is the first sh code block containing "parallel " that lies between the "Long
        // runs" heading and the next level-two heading.
        const std::size_t section = readme.find("\n## Long runs\n");
        const std::size_t sectionEnd = readme.find("\n## ", section + 1);
        std::string found;
        for (std::size_t block = readme.find("```sh\n", section); block < sectionEnd && found.empty();
             block = readme.find("```sh\n", block + 1)) {
            // 6 is the length of "```sh\n".
            const std::string code = readme.substr(block + 6, readme.find("```", block + 6) - block - 6);
            if (code.find("parallel ") != std::string::npos)
                found = code;
        }
        EXPECT_NE(found, "") << "no recipe with parallel under \"Long runs\"";
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"/srv/share", at("share")},
                                       {"/srv/converted", at("converted")},
                                       {"-S 1/alpha,1/beta", "-S 2/:"}}) {
            // Every replaced text must occur in the recipe, and every occurrence of it is
            // replaced.
            EXPECT_NE(found.find(from), std::string::npos) << from;
            for (std::size_t where; (where = found.find(from)) != std::string::npos;)
                found.replace(where, from.size(), to);
        }
        return found;
    }
};

// The process running veltaro-convert with the argument, or -1.
pid_t converterWith(const std::string& argument) {
    // /proc entries that are not processes have no cmdline, so they read as no words and are
    // skipped. The command-line words are separated by NULs.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> words;
        for (std::string word; std::getline(file, word, '\0');)
            words.push_back(word);
        // A match needs the program's file name to be veltaro-convert and one whole argument to
        // equal the given one, such as a worker's report path.
        if (!words.empty() && fs::path(words[0]).filename() == "veltaro-convert" &&
            std::find(words.begin(), words.end(), argument) != words.end())
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST_P(ParallelRecipeTest, EveryWorkbookIsConvertedOnceAlsoWhenAWorkerIsKilled) {
    const bool killAWorker = GetParam();
    // Equal names in one folder's tree, and a folder large enough to be stopped halfway.
    std::vector<std::string> inputs = {"north/q1.xlsx", "north/2024/q1.xlsx", "south/q1.xlsx"};
    for (int i = 0; i < 300; ++i)
        inputs.push_back("bulk/" + std::to_string(i) + ".xlsx");
    for (const std::string& input : inputs)
        workbook("share/" + input);
    const std::string command = recipe();
    const std::vector<std::string> reports = {"north.csv", "south.csv", "bulk.csv"};
    // Each input's records in the reports, as "status" or "status: why", past the first `skip` records.
    const auto records = [&](const std::map<std::string, std::size_t>& skip) {
        std::map<std::string, std::vector<std::string>> byInput;
        for (const std::string& report : reports) {
            const auto rows = reportRows(at("converted/" + report));
            for (std::size_t i = skip.contains(report) ? skip.at(report) : 0; i < rows.size(); ++i) {
                // Report inputs are absolute paths under share, so they are made relative to match
                // the entries of inputs.
                const std::string input = fs::path(rows[i][0]).lexically_relative(at("share")).string();
                // Each output must mirror its input's path below converted.
                EXPECT_EQ(rows[i][1], at("converted/" + input));
                byInput[input].push_back(rows[i][2] == "converted" ? rows[i][2]
                                                                   : rows[i][2] + ": " + rows[i].back());
            }
        }
        return byInput;
    };

    const pid_t first = startShell(command);
    if (killAWorker) {
        // Halfway: once the worker of the large folder has finished its first workbook.
        const std::string report = at("converted/bulk.csv");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits until bulk.csv holds a header plus one record.
        while ((!fs::exists(report) || lines(readFile(report)).size() < 2) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The bulk worker is found by its report path among its arguments.
        const pid_t worker = converterWith(report);
        ASSERT_GT(worker, 0) << "the worker of bulk ended before it was killed";
        ::kill(worker, SIGKILL);
    }
    // parallel exits with its count of failed jobs, which is 1 when a worker is killed.
    EXPECT_EQ(waitFor(first), killAWorker ? 1 : 0)
        << "parallel's count of failed jobs; " << readFile(at(".stderr"));
    const auto firstRecords = records({});
    // What the first run left, by the time each output was written.
    std::map<std::string, long long> done;
    for (const std::string& input : inputs)
        if (fs::exists(at("converted/" + input)))
            done[input] = modifiedAt(at("converted/" + input));

    if (!killAWorker) {
        for (const std::string& input : inputs)
            EXPECT_EQ(firstRecords.count(input) ? firstRecords.at(input) : std::vector<std::string>{},
                      std::vector<std::string>{"converted"})
                << input;
        EXPECT_EQ(firstRecords.size(), inputs.size());
    } else {
        EXPECT_LT(done.size(), inputs.size()) << "the killed worker had finished";
        // A worker killed at once takes the records of the workbooks it had just saved with it: there
        // may be outputs without a record, never a record without its output.
        for (const auto& [input, statuses] : firstRecords) {
            EXPECT_EQ(statuses, std::vector<std::string>{"converted"}) << input;
            EXPECT_TRUE(done.contains(input)) << input;
        }
        std::map<std::string, std::size_t> skip;
        // The second run's records are read past those the first run left.
        for (const std::string& report : reports)
            skip[report] = reportRows(at("converted/" + report)).size();
        // The same recipe runs again and must convert only what has no output yet.
        const pid_t second = startShell(command);
        EXPECT_EQ(waitFor(second), 0) << readFile(at(".stderr"));
        // The second run converts exactly what has no output yet and leaves every output there was.
        const auto secondRecords = records(skip);
        for (const std::string& input : inputs) {
            EXPECT_EQ(secondRecords.count(input) ? secondRecords.at(input) : std::vector<std::string>{},
                      std::vector<std::string>{done.contains(input) ? "skipped: up to date" : "converted"})
                << input;
            if (done.contains(input)) {
                // An unchanged modification time shows the output was not written again.
                EXPECT_EQ(modifiedAt(at("converted/" + input)), done[input]) << input << " converted again";
            }
        }
        EXPECT_EQ(secondRecords.size(), inputs.size());
    }

    // Each workbook where its folders put it, and nothing else but the reports and, from the killed
    // worker, the temporary of a save cut short.
    std::set<std::string> expected, outputs;
    for (const std::string& input : inputs) {
        expected.insert(input);
        EXPECT_TRUE(hasHyperlinks(at("converted/" + input))) << input;
    }
    // Temporaries are left out, since a killed worker may leave one behind.
    for (const auto& entry : fs::recursive_directory_iterator(at("converted")))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".~veltaro-"))
            outputs.insert(entry.path().lexically_relative(at("converted")).string());
    for (const std::string& report : reports) {
        expected.insert(report);
        const std::string text = readFile(at("converted/" + report));
        // The header is at offset 0 and nowhere else, even in a report a second run appended to.
        EXPECT_EQ(text.find("input,output,"), 0u) << report;
        EXPECT_EQ(text.find("input,output,", 1), std::string::npos) << report << ": one header";
    }
    EXPECT_EQ(outputs, expected);
}

INSTANTIATE_TEST_SUITE_P(UndisturbedAndKilled, ParallelRecipeTest, ::testing::Bool());

// One large workbook, signalled while its temporary file is being written.
TEST_F(CommandTest, ASignalDuringASaveRemovesItsTemporary) {
    // 200000 links make a workbook of over 1 MiB, whose save lasts long enough to be caught.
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
        // Polls for a temporary every 0.5 ms. WNOHANG checks, without blocking, whether the run
        // ended first.
        while (temporariesBelow(at("out")).empty()) {
            if ((ended = ::waitpid(pid, &status, WNOHANG) == pid))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (ended)
            continue;
        ::kill(pid, SIGINT);
        const int exitStatus = waitFor(pid);
        // Exit 0 means the save finished before the signal was handled, so the attempt is made
        // again.
        if (exitStatus == 0)
            continue;
        EXPECT_EQ(exitStatus, 130);
        // The interrupted save's temporary is gone and no output was written. The report records
        // the error interrupted.
        EXPECT_TRUE(fs::is_empty(at("out")));
        EXPECT_NE(readFile(at("run.jsonl")).find("\"error\":\"interrupted\""), std::string::npos);
        return;
    }
    FAIL() << "no signal came during a save in ten attempts";
}

} // namespace
