/*
 * Turns the argument list into Options, a request for help or an error text. ParseOptions walks
 * the arguments with getopt_long and gives each value to a small strict parser, which returns
 * nothing unless the whole text fits. The first bad value ends the scan. Options are handed over
 * only at the very end, once both addresses were seen, so a caller never gets a half-filled set;
 * an option given twice keeps its last value.
 */
#include "tools/udp_impair/impair_options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <charconv>
#include <string_view>

namespace faults {
namespace {

// A whole number of the text, nothing else around it.
template <typename T>
std::optional<T> Number(std::string_view text) {
  // from_chars skips no leading space and takes no plus sign, and a value too large for T sets ec.
  // The end check refuses trailing text: "12ms" stops after "12".
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<double> Probability(std::string_view text) {
  // from_chars for double is in g++ 12's library; a probability is never in exponent form.
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // Written as a negation so that NaN, which from_chars can read and which fails every comparison,
  // is refused too.
  if (!(v >= 0 && v <= 1)) return std::nullopt;
  return v;
}

std::optional<sockaddr_in> Address(std::string_view text) {
  // Splits at the last colon; any earlier one stays in the host, which inet_pton then refuses.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Copied because inet_pton needs a terminated string, which a view does not promise.
  const std::string host(text.substr(0, colon));
  const auto port = Number<uint16_t>(text.substr(colon + 1));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (!port || inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return std::nullopt;
  a.sin_port = htons(*port);
  return a;
}

// "A" or "A:B", the second part optional.
std::pair<std::string_view, std::optional<std::string_view>> Split(std::string_view text) {
  // "0.1" has no second part, so the caller's default applies; "0.1:" has an empty one, which
  // Number refuses.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

}  // namespace

const char* Usage() {
  return "usage: udp-impair --listen IP:PORT --to IP:PORT [--loss P] [--burst N] [--dup P]\n"
         "                  [--reorder P[:DEPTH]] [--truncate P] [--flip P]\n"
         "                  [--delay MS[:JITTER]] [--seed S] [--seconds S] [--events FILE]\n"
         "Forwards every datagram that reaches --listen to --to, unchanged or impaired.\n"
         "  --loss P           lose each datagram with probability P; with --burst N, lose\n"
         "                     bursts of N datagrams, P of all datagrams in the long run\n"
         "  --dup P            send a datagram twice, back to back\n"
         "  --reorder P[:D]    hold a datagram back until D later ones (default 3) went out\n"
         "  --truncate P       cut a datagram to a random shorter length (possibly 0)\n"
         "  --flip P           invert one random bit of a datagram\n"
         "  --delay MS[:J]     hold every datagram MS milliseconds, give or take J\n"
         "  --seed S           seed of the generator (default 1): a run repeats exactly\n"
         "  --seconds S        stop after S seconds (default: at SIGINT or SIGTERM)\n"
         "  --events FILE      one line per impairment: CLOCK_MONOTONIC ms, kind, datagram\n"
         "                     number (from 0), its length on arrival\n"
         "Port 0 for --listen takes a free port; the address is written to standard error.\n"
         "At the end the counts are printed to standard output as one JSON object.\n";
}

ParseResult ParseOptions(int argc, char** argv) {
  // Returned by getopt_long as they stand. Errors come back as '?', which equals none of these and
  // so reaches the default case.
  enum {
    kListen = 1,
    kTo,
    kLoss,
    kBurst,
    kDup,
    kReorder,
    kTruncate,
    kFlip,
    kDelay,
    kSeed,
    kSeconds,
    kEvents,
    kHelp
  };
  static const option kLong[] = {
      {"listen", required_argument, nullptr, kListen},
      {"to", required_argument, nullptr, kTo},
      {"loss", required_argument, nullptr, kLoss},
      {"burst", required_argument, nullptr, kBurst},
      {"dup", required_argument, nullptr, kDup},
      {"reorder", required_argument, nullptr, kReorder},
      {"truncate", required_argument, nullptr, kTruncate},
      {"flip", required_argument, nullptr, kFlip},
      {"delay", required_argument, nullptr, kDelay},
      {"seed", required_argument, nullptr, kSeed},
      {"seconds", required_argument, nullptr, kSeconds},
      {"events", required_argument, nullptr, kEvents},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  ParseResult r;
  Options o;
  bool haveListen = false, haveTo = false;
  // Leaves options empty, which together with the text is how a caller recognises an error.
  auto fail = [&](std::string text) {
    r.error = std::move(text);
    return r;
  };
  optind = 0;  // a fresh scan, also when called twice in one process
  // Stops getopt_long from printing messages of its own; the error text goes to the caller
  // instead.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, "", kLong, nullptr);
    if (c == -1) break;
    const std::string_view arg = optarg != nullptr ? optarg : "";
    // optind has moved past what was just read, so the element before it is the one to name in the
    // default case's message.
    const std::string name = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (c) {
      case kListen:
      case kTo: {
        const auto a = Address(arg);
        if (!a) return fail("not an IPv4 address and port: " + std::string(arg));
        (c == kListen ? o.listen : o.to) = *a;
        (c == kListen ? haveListen : haveTo) = true;
        break;
      }
      case kLoss:
      case kDup:
      case kTruncate:
      case kFlip: {
        // Four options share the check, and the conditional below picks the field to assign.
        const auto p = Probability(arg);
        if (!p) return fail("not a probability from 0 to 1: " + std::string(arg));
        (c == kLoss       ? o.impair.loss
         : c == kDup      ? o.impair.dup
         : c == kTruncate ? o.impair.truncate
                          : o.impair.flip) = *p;
        break;
      }
      case kBurst: {
        const auto n = Number<uint32_t>(arg);
        // The Impairer divides by the burst length and counts down from one less than it, so 0
        // would break both.
        if (!n || *n == 0) return fail("--burst wants a count of 1 or more: " + std::string(arg));
        o.impair.burst = *n;
        break;
      }
      case kReorder: {
        const auto [p, d] = Split(arg);
        const auto prob = Probability(p);
        const auto depth = d ? Number<uint32_t>(*d) : std::optional<uint32_t>(3);
        // A depth of 0 must not pass: the Impairer decrements before it compares with 0, and the
        // unsigned count would wrap to 4294967295.
        if (!prob || !depth || *depth == 0)
          return fail("--reorder wants P[:DEPTH], DEPTH 1 or more: " + std::string(arg));
        o.impair.reorder = *prob;
        o.impair.depth = *depth;
        break;
      }
      case kDelay: {
        const auto [ms, j] = Split(arg);
        const auto delay = Number<uint32_t>(ms);
        const auto jitter = j ? Number<uint32_t>(*j) : std::optional<uint32_t>(0);
        // Jitter may be larger than the delay; the Impairer raises a negative sum to 0.
        if (!delay || !jitter || *delay > 60000 || *jitter > 60000)
          return fail("--delay wants MS[:JITTER], each at most 60000: " + std::string(arg));
        o.impair.delayMs = *delay;
        o.impair.jitterMs = *jitter;
        break;
      }
      case kSeed: {
        const auto s = Number<uint64_t>(arg);
        if (!s) return fail("--seed wants a whole number: " + std::string(arg));
        o.seed = *s;
        break;
      }
      case kSeconds: {
        double s = 0;
        const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), s);
        // Refuses NaN as well as negatives. 0 is refused because in Options it means running
        // without a time limit.
        if (ec != std::errc() || end != arg.data() + arg.size() || arg.empty() || !(s > 0))
          return fail("--seconds wants a time above 0: " + std::string(arg));
        o.seconds = s;
        break;
      }
      case kEvents:
        // An empty path in Options means that no events are written, so an empty name is not taken
        // for a file.
        if (arg.empty()) return fail("--events wants a file name");
        o.eventsPath = std::string(arg);
        break;
      case kHelp:
        // Returns at once, without asking for the addresses; a bad option ahead of it has already
        // failed.
        r.help = true;
        return r;
      default:
        return fail("unknown option or missing value: " + name);
    }
  }
  // Option values were consumed by the scan, so anything from optind on belongs to no option.
  if (optind < argc) return fail(std::string("unexpected argument: ") + argv[optind]);
  if (!haveListen || !haveTo) return fail("--listen and --to are both needed");
  r.options = o;
  return r;
}

}  // namespace faults
