// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortChoice.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

using korlin::testing::ScopedEnv;

using namespace korlin;
namespace fs = std::filesystem;
using korlin::testing::TempDir;
using korlin::testing::slurp;
using namespace std::string_literals;

namespace korlin {
// Lets GoogleTest print a PortChoice in failure messages as its two paths. Latency and echo are
// not printed, so two choices that differ only there look alike in the output.
void PrintTo(const PortChoice& c, std::ostream* os) { *os << "{COM1='" << c.com1 << "', COM2='" << c.com2 << "'}"; }
} // namespace korlin

namespace {

// Binary mode writes CRLF endings and embedded NUL bytes to the file exactly as given. The
// temporary stream is flushed and closed at the end of the statement.
void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Brace initialisation in the cases fills only the two paths, so this helper also sets each line's
// latency and echo. A std::nullopt latency and an empty echo stand for a line that states neither,
// as the latency-and-echo load case expects.
PortChoice withLines(std::string com1, std::string com2, std::optional<uint32_t> latency1, std::string echo1,
                     std::optional<uint32_t> latency2, std::string echo2)
{
    PortChoice c{std::move(com1), std::move(com2)};
    c.latency1 = latency1;
    c.latency2 = latency2;
    c.echo1 = std::move(echo1);
    c.echo2 = std::move(echo2);
    return c;
}

TEST(PortChoiceFile, SavedChoiceComesBackAndLeavesS9327IniAlone)
{
    TempDir dir;
    // A neighbouring file with CRLF endings is compared byte for byte at the end, which shows that
    // saving writes only its own file.
    writeFile(dir.path / "S9327.ini", "[QNX]\r\nScaner=0\r\n");
    // The cases cover a long by-id path, each line alone, neither line, and a network line with
    // latency 50 and echo on beside a local line with latency 0 and echo off. A zero latency must
    // come back as 0, not as unset.
    const PortChoice cases[] = {
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "/dev/ttyS1"},
        {"/dev/ttyUSB0", ""},
        {"", "/dev/ttyACM0"},
        {"", ""},
        withLines("rfc2217://10.0.5.17:950", "/dev/ttyUSB0", 50, "on", 0, "off"),
    };
    for (const PortChoice& c : cases) {
        // Both out-texts start non-empty, so the checks after a success prove that the calls clear
        // them rather than leave them untouched.
        std::string error = "stale";
        ASSERT_TRUE(savePortChoice(dir.path, c, &error)) << error;
        EXPECT_EQ(error, "");
        std::string problem = "stale";
        EXPECT_EQ(loadPortChoice(dir.path, &problem), c) << slurp(portChoicePath(dir.path));
        EXPECT_EQ(problem, "");
        const std::string text = slurp(portChoicePath(dir.path));
        // A key is written only for a chosen line. An empty path leaves no COM1= or COM2= text at
        // all, and loading then gives the empty path back.
        EXPECT_EQ(text.find("COM1=") != std::string::npos, !c.com1.empty()) << text;
        EXPECT_EQ(text.find("COM2=") != std::string::npos, !c.com2.empty()) << text;
    }
    // The file has a fixed name inside the directory given.
    EXPECT_EQ(portChoicePath(dir.path), dir.path / "korlin-ports.ini");
    EXPECT_EQ(slurp(dir.path / "S9327.ini"), "[QNX]\r\nScaner=0\r\n");
    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST(PortChoiceFile, ReadsWhatAHandEditedFileHoldsAndSaysWhatItSkipped)
{
    struct Case {
        const char* what;
        std::string bytes;
        PortChoice expected;
        const char* problem; // a part of the problem text; "" when none
    };
    // Each case holds raw bytes, the choice expected from them and a fragment of the problem text.
    // Several skipped lines are joined into one text as "line N: ...; line M: ...", so only a
    // fragment is searched for.
    const Case cases[] = {
        {"comments, spaces, CRLF, any letter case", "# mine\r\n; old\r\n\r\n  com1 = /dev/ttyUSB0  \r\nCom2=/dev/ttyS1\r\n",
         {"/dev/ttyUSB0", "/dev/ttyS1"}, ""},
        {"the last line of a key counts", "COM1=/dev/ttyS0\nCOM1=/dev/ttyUSB1\n", {"/dev/ttyUSB1", ""}, ""},
        {"an empty value chooses nothing", "COM1=\nCOM2=/dev/ttyS1", {"", "/dev/ttyS1"}, ""},
        {"a relative path is not taken", "COM1=ttyUSB0\nCOM2=/dev/ttyS1\n", {"", "/dev/ttyS1"},
         "line 1: not an absolute path"},
        {"unknown keys and lines without '='", "COM3=/dev/ttyS2\nrubbish\nCOM2=/dev/ttyUSB0\n", {"", "/dev/ttyUSB0"},
         "line 1: not COM1=PATH, COM2=PATH or their _LATENCY or _ECHO; line 2: not KEY=VALUE"},
        {"serial device servers", "COM1=tcp://10.0.5.17:4001\nCOM2=rfc2217://moxa-3:950\n",
         {"tcp://10.0.5.17:4001", "rfc2217://moxa-3:950"}, ""},
        {"a server without its port", "COM1=tcp://10.0.5.17\n", {}, "line 1: not tcp://HOST:PORT"},
        {"latency and echo of each line", "COM1=/dev/ttyUSB0\nCOM1_LATENCY=20\ncom2_echo=on\nCOM2_ECHO=off\n",
         withLines("/dev/ttyUSB0", "", 20, "", std::nullopt, "off"), ""},
        {"latency and echo that cannot be", "COM1_LATENCY=fast\nCOM2_LATENCY=20000\nCOM1_ECHO=yes\n", {},
         "line 1: COM1_LATENCY is not 0..10000 ms; line 2: COM2_LATENCY is not 0..10000 ms; line 3: COM1_ECHO is not "
         "auto, on or off"},
        {"a control character in the path", "COM1=/dev/tty\0USB0\nCOM2=/dev/ttyS1\n"s,
         {"", "/dev/ttyS1"}, "line 1: a control character"},
        {"binary garbage", "\x7f" "ELF\x02\x01\x01\0\0\0"s, {}, "line 1:"},
        {"too large to be ours", "COM1=/dev/ttyUSB0\n" + std::string(5000, '#'), {}, "larger than 4 KiB"},
    };
    // Every case gets a fresh directory, so no file from an earlier case is read.
    for (const Case& c : cases) {
        TempDir dir;
        // The bytes are kept as given. This includes the NUL that the ""s literal holds, which a
        // plain literal would cut off. It also includes the 5018 bytes of the size case (18 for
        // the COM1 line plus 5000 '#'). That is over 4 KiB = 4096, so even its valid first line is
        // not taken.
        writeFile(portChoicePath(dir.path), c.bytes);
        std::string problem;
        EXPECT_EQ(loadPortChoice(dir.path, &problem), c.expected) << c.what;
        // *c.problem is false only for the "" fragment, which demands that no problem be reported
        // at all.
        if (*c.problem)
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
        else
            EXPECT_EQ(problem, "") << c.what;
    }
}

TEST(PortChoiceFile, MissingOrNotAFile)
{
    TempDir dir;
    std::string problem = "stale";
    // A directory that does not exist is no fault. The choice is empty and the stale problem text
    // is cleared.
    EXPECT_EQ(loadPortChoice(dir.path / "nowhere", &problem), PortChoice{});
    EXPECT_EQ(problem, "");
    // A directory where the file should be is reported, unlike a missing file, and it still yields
    // the empty choice.
    fs::create_directory(portChoicePath(dir.path));
    EXPECT_EQ(loadPortChoice(dir.path, &problem), PortChoice{});
    EXPECT_NE(problem.find("not a regular file"), std::string::npos) << problem;
}

TEST(PortChoiceFile, SaveRefusesWhatCouldNotBeReadBackAndKeepsTheOldFile)
{
    TempDir dir;
    // A valid first save gives the file whose bytes each refused save must leave unchanged.
    ASSERT_TRUE(savePortChoice(dir.path, {"/dev/ttyUSB0", ""}));
    const std::string before = slurp(portChoicePath(dir.path));
    // The second case hides a newline in COM2. Written as is, it would read back as a second COM1
    // line, so saving refuses it as a control character.
    const std::pair<PortChoice, const char*> refused[] = {
        {{"ttyUSB1", ""}, "not an absolute path"},
        {{"/dev/ttyUSB1", "/dev/tty\nCOM1=/dev/ttyS0"}, "control character"},
    };
    for (const auto& [choice, why] : refused) {
        std::string error;
        EXPECT_FALSE(savePortChoice(dir.path, choice, &error));
        EXPECT_NE(error.find(why), std::string::npos) << error;
        EXPECT_EQ(slurp(portChoicePath(dir.path)), before);
    }
}

TEST(PortChoiceFile, SaveMakesTheFolderOrSaysWhyNot)
{
    TempDir dir;
    const fs::path fresh = dir.path / "config" / "korlin";
    // Saving creates both missing folder levels, and a load right after finds the path again.
    ASSERT_TRUE(savePortChoice(fresh, {"/dev/ttyUSB0", ""}));
    EXPECT_EQ(loadPortChoice(fresh).com1, "/dev/ttyUSB0");

    writeFile(dir.path / "plain", "x");
    std::string error;
    // A regular file where the folder should be makes saving fail, and the error text names that
    // path.
    EXPECT_FALSE(savePortChoice(dir.path / "plain", {"/dev/ttyUSB0", ""}, &error));
    EXPECT_NE(error.find((dir.path / "plain").string()), std::string::npos) << error;
}

// The environment wins when set and not empty, then the saved file, then the
// default; the saved path is told also when the environment wins.
TEST(PortChoiceResolve, EnvironmentThenSavedFileThenDefault)
{
    // Each case gives the port asked for, the value of its KORLIN_ variable, the saved path, and
    // then the expected path, source and source text.
    struct Case {
        const char* name;
        const char* env;    // nullptr: unset
        const char* saved;  // nullptr: no file
        const char* path;
        PortSource source;
        const char* sourceText;
    };
    const Case cases[] = {
        {"COM1", nullptr, nullptr, "/dev/ttyS0", PortSource::Default, "default"},
        {"COM2", nullptr, nullptr, "/dev/ttyS1", PortSource::Default, "default"},
        {"COM1", "", "/dev/ttyUSB0", "/dev/ttyUSB0", PortSource::SavedFile, "saved in "},
        {"COM2", nullptr, "/dev/ttyACM0", "/dev/ttyACM0", PortSource::SavedFile, "saved in "},
        {"COM1", "/dev/ttyUSB5", "/dev/ttyUSB0", "/dev/ttyUSB5", PortSource::Environment, "environment KORLIN_COM1"},
        {"COM2", "/tmp/pty", nullptr, "/tmp/pty", PortSource::Environment, "environment KORLIN_COM2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " env=" + (c.env ? c.env : "unset") + " saved=" + (c.saved ? c.saved : "none"));
        TempDir dir;
        const bool first = std::string(c.name) == "COM1";
        if (c.saved) {
            // Only the asked-for line is saved and the other is left empty, so a saved path can
            // only come from that line.
            ASSERT_TRUE(savePortChoice(dir.path, first ? PortChoice{c.saved, ""} : PortChoice{"", c.saved}));
        }
        // nullptr runs the case with the variable unset. An empty value, as in the third case,
        // falls through to the saved file just like an unset one.
        ScopedEnv mine(first ? "KORLIN_COM1" : "KORLIN_COM2", c.env);
        // The other port's variable is always set, so a port that read the wrong variable would
        // show /dev/other.
        ScopedEnv other(first ? "KORLIN_COM2" : "KORLIN_COM1", "/dev/other");
        const auto port = resolveComPort(c.name, dir.path);
        ASSERT_TRUE(port);
        EXPECT_EQ(port->path, c.path);
        EXPECT_EQ(port->source, c.source);
        // The saved path is reported even when the environment wins. In the fifth case
        // /dev/ttyUSB5 is used while /dev/ttyUSB0 is still reported.
        EXPECT_EQ(port->saved, c.saved ? c.saved : "");
        // Only the saved-file source text carries a path: the full path of the choice file, after
        // "saved in ".
        const std::string sourceText = c.source == PortSource::SavedFile
                                           ? c.sourceText + portChoicePath(dir.path).string()
                                           : std::string(c.sourceText);
        EXPECT_EQ(portSourceText(*port, dir.path), sourceText);
    }
    TempDir dir;
    // Only the exact names COM1 and COM2 resolve. A device path, a third port or lower-case
    // letters give no result.
    EXPECT_FALSE(resolveComPort("/dev/ttyUSB0", dir.path));
    EXPECT_FALSE(resolveComPort("COM3", dir.path));
    EXPECT_FALSE(resolveComPort("com1", dir.path));
}

} // namespace
