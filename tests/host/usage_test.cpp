// The velmora command line as a user meets it: the help of the program and of each
// command, the version, and one row per bad command line: exit status 2, a message naming
// the option and what is wrong with it, the usage line, nothing on standard output, and
// nothing done (no registry written, so the control was never had).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/velmora_process.h"

namespace {

using host::test::Joined;
using host::test::VelmoraProcess;

// Command lines are run through VelmoraProcess, and each run is judged by its exit status, its two
// output streams and, where it matters, whether a file named registry appeared in the process's
// folder. The bad command lines are tables pairing arguments with the text standard error must
// hold, and one loop per table applies the same checks to each row. Every such row gets a
// VelmoraProcess of its own, so a registry left by one row cannot be blamed on another. Texts are
// mostly matched as fragments through Has, so a row can quote just the part of a message it is
// about.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HostUsage, TheProgramListsItsCommandsAndTellsItsVersion) {
  VelmoraProcess velmora;
  // The first element spells out its type because the compiler deduces the list's element type
  // from it; the braces after it could not supply one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"help"}, {"-h"}}) {
    const auto o = velmora.Run(args);
    EXPECT_EQ(o.status, 0) << Joined(args);
    EXPECT_TRUE(Has(o.out, "usage: velmora COMMAND")) << o.out;
    EXPECT_TRUE(Has(o.out, "register [--unregister] [MODULE]")) << o.out;
    EXPECT_TRUE(Has(o.out, "send --remote IP:PORT [options]")) << o.out;
    EXPECT_TRUE(Has(o.out, "recv --local IP:PORT [options]")) << o.out;
    EXPECT_TRUE(Has(o.out, "loopback [options]")) << o.out;
    EXPECT_TRUE(o.err.empty()) << o.err;
  }
  const auto version = velmora.Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The whole output is compared, newline included, so a new version number has to be changed here
  // too.
  EXPECT_EQ(version.out, "velmora 3.0.0.2\n");
}

// One help text is checked line by line, and the other spellings are then compared with it in
// full, so the list of options is needed only once.
TEST(HostUsage, EveryWayToAskForACommandsHelpGivesTheSameHelp) {
  VelmoraProcess velmora;
  const auto reference = velmora.Run({"help", "send"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  // Every option, with its value and its default.
  for (const char* line :
       {"--remote IP:PORT", "--local IP:PORT", "(default: 0.0.0.0:0)", "--bandwidth BITS",
        "(default: 384000)", "--fps N", "--size SIZE", "(default: CIF)", "--name TEXT",
        "--language 1|2", "--device N", "--camera DRIVERS", "file:-", "--seconds N", "--window",
        "--snapshot FILE.png", "--progress", "-h, --help", "(required)"})
    EXPECT_TRUE(Has(reference.out, line)) << line << "\n" << reference.out;
  // The row with "bogus" shows that --help wins before the bad address is complained about. The
  // row with "--hel" shows that the beginning of an option's name is enough when only one option
  // fits; "--s", which fits three, is refused in the table of bad command lines.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"send", "--help"},
                                               {"send", "-h"},
                                               {"send", "--remote", "bogus", "--help"},
                                               {"send", "--hel"}}) {
    const auto o = velmora.Run(args);
    EXPECT_EQ(o.status, 0) << Joined(args) << "\n" << o.err;
    EXPECT_EQ(o.out, reference.out) << Joined(args);
  }
  // The new commands' help: their own options beside the shared ones.
  struct Help {
    const char* command;
    std::vector<const char*> lines;
  };
  // Only the presence of these lines is checked, so an option added to a command does not fail
  // here until it is listed.
  const Help helps[] = {
      {"recv",
       {"--local IP:PORT", "(required)", "--remote IP:PORT", "--group IP:PORT", "--size SIZE",
        "--language 1|2", "--fullscreen", "--latency-log FILE", "--seconds N", "--window",
        "--snapshot FILE.png", "--progress"}},
      {"loopback",
       {"--bandwidth BITS", "--fps N", "--size SIZE", "--name TEXT", "--language 1|2",
        "--camera DRIVERS", "--group IP:PORT", "--seconds N", "--window", "--snapshot FILE.png"}},
  };
  for (const Help& h : helps) {
    const auto o = velmora.Run({"help", h.command});
    EXPECT_EQ(o.status, 0) << h.command << "\n" << o.err;
    // Both ways of asking must give the same text, so the lines are looked up in one of them only.
    EXPECT_EQ(velmora.Run({h.command, "--help"}).out, o.out) << h.command;
    for (const char* line : h.lines) EXPECT_TRUE(Has(o.out, line)) << line << "\n" << o.out;
  }
  // The loopback command refuses --remote as an unknown option, so its help must not offer it.
  EXPECT_FALSE(Has(velmora.Run({"loopback", "--help"}).out, "--remote"));

  const auto reg = velmora.Run({"register", "--help"});
  EXPECT_EQ(reg.status, 0);
  EXPECT_TRUE(Has(reg.out, "-u, --unregister")) << reg.out;
  // Asking for the help of register must not register anything. The folder is shared by all the
  // runs of this test, so the check covers the earlier ones as well.
  EXPECT_FALSE(std::filesystem::exists(velmora.dir() + "/registry"));
}

// Status 2 is kept for command lines that are refused; a line that is accepted but whose run fails
// ends with 1, as ValuesInRangeAndFlagsGivenTwiceStillRun shows for recv.
TEST(HostUsage, BadCommandLinesExitTwoNamingTheFault) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // in standard error
  };
  const std::string remote = "127.0.0.1:9";
  auto send = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"send", "--remote", remote};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The same for recv, whose required option is --local.
  auto recv = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"recv", "--local", "127.0.0.1:9"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      // An address with a quote in it once went out as broken JSON; now it is no address.
      {{"send", "--remote", "1.2.3\"x:6000"}, "--remote: cannot resolve '1.2.3\"x'"},
      {{"send", "--remote", "nosuchhost:6000"}, "--remote: cannot resolve 'nosuchhost'"},
      {{"send", "--remote", "127.0.0.1"}, "--remote: '127.0.0.1' has no port (IP:PORT)"},
      {{"send", "--remote", ":6000"}, "--remote: ':6000' has no address"},
      {{"send", "--remote", "127.0.0.1:70000"},
       "--remote: port '70000' of '127.0.0.1:70000' is out of range (1 to 65535)"},
      {{"send", "--remote=127.0.0.1:0"}, "--remote: port '0' of '127.0.0.1:0' is out of range"},
      {{"send", "--remote", "127.0.0.1:x"}, "--remote: port 'x' of '127.0.0.1:x' is not a number"},
      {{"send"}, "--remote IP:PORT is required"},
      {send({"--local", "127.0.0.1"}), "--local: '127.0.0.1' has no port"},
      {send({"--local", "192.0.2.1:0"}), "--local: cannot bind 192.0.2.1:0"},
      {send({"--size", "bogus"}), "--size: unknown size 'bogus'"},
      {send({"--fps", "99"}), "--fps: '99' is out of range (1 to 30)"},
      {send({"--fps", "0"}), "--fps: '0' is out of range (1 to 30)"},
      {send({"--fps=ten"}), "--fps: 'ten' is not a whole number"},
      {send({"--fps"}), "option '--fps' needs a value"},
      {send({"--bandwidth", "12x"}), "--bandwidth: '12x' is not a bit rate"},
      {send({"--bandwidth", "3000M"}), "--bandwidth: '3000M' is not a bit rate"},
      {send({"--language", "3"}), "--language: '3' is out of range (1 to 2)"},
      {send({"--device", "-1"}), "--device: '-1' is out of range"},
      {send({"--device", "3"}),
       "--device 3: the driver list 'camera;pattern' has 2 entries (0 to 1)"},
      {send({"--seconds", "soon"}), "--seconds: 'soon' is not a number of seconds"},
      {send({"--seconds", "0"}), "--seconds: '0' is not above 0 seconds"},
      {send({"--seconds", "-3"}), "--seconds: '-3' is not above 0 seconds"},
      {send({"--name", std::string(300, 'n')}), "is longer than 255 bytes in GB2312 (CP936)"},
      {send({"--name", "smile \xF0\x9F\x98\x80"}),
       "which has no '\xF0\x9F\x98\x80' (U+1F600); the picture and every datagram's name block "
       "would carry '?' instead"},
      {send({"--camera", "nosuch"}),
       "--camera: unknown capture driver 'nosuch' (camera, camera:N, camera:/dev/videoN, "
       "gst:PIPELINE, "
       "pattern, file:PATH or file:-)"},
      {send({"--camera", "pattern;webcam"}), "--camera: unknown capture driver 'webcam'"},
      {send({"--camera", ";"}), "--camera: no capture driver in ';'"},
      {send({"--camera", "file:/nonexistent/clip.y4m"}),
       "--camera: cannot read '/nonexistent/clip.y4m'"},
      {send({"--snapshot", "/nonexistent/preview.png"}),
       "--snapshot: cannot write into the folder '/nonexistent'"},
      {send({"--colour", "red"}), "unknown option '--colour'"},
      {send({"-x"}), "unknown option '-x'"},
      {send({"--s", "3"}), "ambiguous option '--s' (--size, --seconds, --snapshot)"},
      {send({"extra"}), "unexpected argument 'extra'"},
      {{"register", "a.OCX", "b.OCX"}, "more than one module given: 'b.OCX'"},
      {{"register", "--unregister=yes"}, "option '--unregister' takes no value"},
      {send({"--window=yes"}), "option '--window' takes no value"},
      {{"recv"}, "--local IP:PORT is required"},
      {{"recv", "--local", "127.0.0.1"}, "--local: '127.0.0.1' has no port (IP:PORT)"},
      {{"recv", "--local", "127.0.0.1:0"}, "--local: port '0' of '127.0.0.1:0' is out of range"},
      {{"recv", "--local", "192.0.2.1:6000"}, "--local: cannot bind 192.0.2.1:6000"},
      {recv({"--remote", "nosuchhost:6000"}), "--remote: cannot resolve 'nosuchhost'"},
      {recv({"--group", "192.168.0.1:5000"}),
       "--group: '192.168.0.1' is not a multicast group (224.0.0.0 to 239.255.255.255)"},
      {recv({"--group", "239.1.2.3"}), "--group: '239.1.2.3' has no port (IP:PORT)"},
      {recv({"--group=240.0.0.1:5000"}), "--group: '240.0.0.1' is not a multicast group"},
      {recv({"--size", "bogus"}), "--size: unknown size 'bogus'"},
      {recv({"--language", "0"}), "--language: '0' is out of range (1 to 2)"},
      {recv({"--seconds", "never"}), "--seconds: 'never' is not a number of seconds"},
      {recv({"--fullscreen=yes"}), "option '--fullscreen' takes no value"},
      {recv({"--snapshot", "/nonexistent/view.png"}),
       "--snapshot: cannot write into the folder '/nonexistent'"},
      {recv({"--latency-log", "/nonexistent/latency.txt"}),
       "--latency-log: cannot write into the folder '/nonexistent'"},
      {recv({"--camera", "pattern"}), "unknown option '--camera'"},
      {recv({"extra"}), "unexpected argument 'extra'"},
      {{"loopback", "--remote", "127.0.0.1:6000"}, "unknown option '--remote'"},
      {{"loopback", "--group", "10.1.2.3:5000"}, "--group: '10.1.2.3' is not a multicast group"},
      {{"loopback", "--fps", "99"}, "--fps: '99' is out of range (1 to 30)"},
      {{"loopback", "--size", "HD"}, "--size: unknown size 'HD'"},
      {{"loopback", "--camera", "webcam"}, "--camera: unknown capture driver 'webcam'"},
      {{"loopback", "--seconds", "0"}, "--seconds: '0' is not above 0 seconds"},
      {{"loopback", "--snapshot", "/nonexistent/demo.png"},
       "--snapshot: cannot write into the folder '/nonexistent'"},
      {{"loopback", "now"}, "unexpected argument 'now'"},
      {{"no-such-command"}, "unknown command 'no-such-command'"},
      {{"help", "no-such-command"}, "unknown command 'no-such-command'"},
      {{}, "usage: velmora COMMAND"},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so the folder searched for a registry below has seen this command
    // line only.
    VelmoraProcess velmora;
    const auto o = velmora.Run(c.args);
    const std::string line = Joined(c.args);
    EXPECT_EQ(o.status, 2) << line << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, c.message)) << line << "\n" << o.err;
    // The usage line names the command, which works only when the first word is one with options
    // of its own. The test for an empty list comes first because args[0] does not exist there; the
    // help and no-such-command rows are judged by their message alone.
    if (!c.args.empty() && c.args[0] != "help" && c.args[0] != "no-such-command") {
      EXPECT_TRUE(Has(o.err, "usage: velmora " + c.args[0])) << line << "\n" << o.err;
    }
    // Standard output is where results such as the JSON summary go, so a refused command line must
    // leave it empty for whoever reads it.
    EXPECT_TRUE(o.out.empty()) << line << "\n" << o.out;
    EXPECT_FALSE(std::filesystem::exists(velmora.dir() + "/registry")) << line;
  }
}

// Command lines that once ran forever, hung, or quietly did something else than they say.
TEST(HostUsage, LooseEndsOfTheCommandLineAreUsageErrors) {
  // This instance is never run; it only lends its folder to the FIFO and to the folder rows. The
  // commands run in instances of their own, so these files do not mix with the place where a
  // registry would appear.
  VelmoraProcess files;
  // Named as a recording may be, so that only its kind is wrong.
  const std::string fifo = files.dir() + "/fifo.m4v";
  // Without the FIFO the rows would be about a path that does not exist, and would say nothing of
  // how its kind is checked.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = files.dir();
  struct Case {
    std::vector<std::string> args;
    std::string message;  // in standard error
  };
  // Shared by the rows that quote the full message. The upper limit is 30 days: 30 * 24 * 3600 =
  // 2592000.
  const std::string seconds = "(a decimal number from 0.001 to 2592000)";
  const std::vector<std::string> send = {"send", "--remote", "127.0.0.1:9"};
  const std::vector<std::string> recv = {"recv", "--local", "127.0.0.1:9"};
  auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The form of a number is judged apart from its size: 5e1 would be 50 and in range, yet it is
  // refused for its notation, while 2592000.5 and 0.0001 are well formed and fall just outside the
  // limits. A negative value such as -0.5 has a message of its own. Repeats are counted after
  // shortened names are resolved, so --fps with --fp is two of the same option, and giving the
  // same value twice, as with QCIF, is still refused.
  const Case cases[] = {
      // Files that are not regular files: a FIFO would block in open() before the session
      // or at its end.
      {with(recv, {"--record", fifo}), "--record: '" + fifo + "' is a FIFO, not a regular file"},
      {with(recv, {"--latency-log", fifo}),
       "--latency-log: '" + fifo + "' is a FIFO, not a regular file"},
      {with(send, {"--snapshot", fifo}),
       "--snapshot: '" + fifo + "' is a FIFO, not a regular file"},
      {with(send, {"--snapshot", folder}),
       "--snapshot: '" + folder + "' is a folder, not a regular file"},
      {with(recv, {"--latency-log", "/dev/null"}),
       "--latency-log: '/dev/null' is a device, not a regular file"},
      {{"loopback", "--record", fifo}, "--record: '" + fifo + "' is a FIFO, not a regular file"},
      {{"page", folder}, "'" + folder + "' is a folder, not a page"},
      // Seconds: plain decimal numbers in a stated range.
      {with(send, {"--seconds", "1e308"}),
       "--seconds: '1e308' is not a number of seconds " + seconds},
      {with(send, {"--seconds", "0x10"}), "--seconds: '0x10' is not a number of seconds"},
      {with(send, {"--seconds", "inf"}), "--seconds: 'inf' is not a number of seconds"},
      {with(send, {"--seconds", "nan"}), "--seconds: 'nan' is not a number of seconds"},
      {with(send, {"--seconds", "+5"}), "--seconds: '+5' is not a number of seconds"},
      {with(send, {"--seconds", "5e1"}), "--seconds: '5e1' is not a number of seconds"},
      {with(send, {"--seconds", "1,5"}), "--seconds: '1,5' is not a number of seconds"},
      {with(send, {"--seconds", "."}), "--seconds: '.' is not a number of seconds"},
      {with(send, {"--seconds", "1.2.3"}), "--seconds: '1.2.3' is not a number of seconds"},
      {with(send, {"--seconds", "2592000.5"}), "--seconds: '2592000.5' is out of range " + seconds},
      {with(send, {"--seconds", "99999999999999999999"}),
       "--seconds: '99999999999999999999' is out of range"},
      {with(send, {"--seconds", "0.0001"}), "--seconds: '0.0001' is out of range"},
      {with(recv, {"--seconds", "-0.5"}), "--seconds: '-0.5' is not above 0 seconds"},
      // An option that takes one value, given twice: which one was meant?
      {with(send, {"--remote", "127.0.0.1:10"}),
       "--remote is given more than once (it takes one IP:PORT)"},
      {with(recv, {"--local=127.0.0.1:10"}), "--local is given more than once"},
      {with(send, {"--seconds", "1", "--seconds", "2"}), "--seconds is given more than once"},
      {with(send, {"--fps", "5", "--fp", "6"}), "--fps is given more than once"},
      {{"loopback", "--size", "QCIF", "--size", "CIF"}, "--size is given more than once"},
      {with(recv, {"--size", "QCIF", "--size", "QCIF"}), "--size is given more than once"},
      {{"page", "a.html", "--snapshot", "a.png", "--snapshot", "b.png"},
       "--snapshot is given more than once"},
  };
  for (const auto& c : cases) {
    VelmoraProcess velmora;
    const auto o = velmora.Run(c.args);
    const std::string line = Joined(c.args);
    EXPECT_EQ(o.status, 2) << line << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, c.message)) << line << "\n" << o.err;
    // args[0] is read without a check, so every row of this table has to begin with a command.
    EXPECT_TRUE(Has(o.err, "usage: velmora " + c.args[0])) << line << "\n" << o.err;
    EXPECT_TRUE(o.out.empty()) << line << "\n" << o.out;
    EXPECT_FALSE(std::filesystem::exists(velmora.dir() + "/registry")) << line;
  }
}

// The counterpart of the tables above: these lines are accepted, so the session runs and its own
// result decides the status. A repeated --progress passes because it carries no value that could
// contradict the first, unlike a repeated --seconds.
TEST(HostUsage, ValuesInRangeAndFlagsGivenTwiceStillRun) {
  VelmoraProcess velmora;
  // The shortest run there is; --window twice says nothing new; a fraction without a whole.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"recv", "--local", "127.0.0.1:9", "--seconds", ".3"},
        {"recv", "--local", "127.0.0.1:9", "--seconds", "0.3", "--progress", "--progress"}}) {
    const auto o = velmora.Run(args);
    // Status 1, not 2, shows that the command line was accepted and the session itself came to
    // nothing; the JSON summary is still printed.
    EXPECT_EQ(o.status, 1) << Joined(args) << "\n" << o.err;  // nothing arrived
    EXPECT_TRUE(Has(o.err, "nothing was received")) << o.err;
    EXPECT_TRUE(o.Json().has_value()) << o.out;
  }
  // The help states the range (its lines wrapped: blanks squeezed to one).
  std::string help;
  // Each run of spaces and newlines becomes one space, so "N", a line break and an indented "how
  // long" read as "N how long", and the expected text does not depend on where the help wraps. The
  // test for an empty string guards back(), which must not be called on one.
  for (char ch : velmora.Run({"help", "send"}).out) {
    const bool blank = ch == ' ' || ch == '\n';
    if (!blank || help.empty() || help.back() != ' ') help += blank ? ' ' : ch;
  }
  EXPECT_TRUE(Has(help,
                  "--seconds N how long to run, in seconds: a decimal number from 0.001 to "
                  "2592000 (30 days)"))
      << help;
}

// A list from the environment goes through the same check as one given with --camera, but the
// message names the variable, since that is where the user has to correct it.
TEST(HostUsage, CaptureDriversFromTheEnvironmentAreCheckedAsTheyAreGiven) {
  VelmoraProcess velmora;
  host::test::RunSpec spec;
  spec.args = {"send", "--remote", "127.0.0.1:9"};
  // No --camera is given here, because it would take the place of the variable and the bad name
  // would not be used.
  spec.env = {{"CAPTURE_DRIVERS", "webcam"}};
  const auto o = velmora.Run(spec);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(Has(o.err, "CAPTURE_DRIVERS: unknown capture driver 'webcam'")) << o.err;
}

}  // namespace
