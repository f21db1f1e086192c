// A hostile page and the network, in a network namespace of the test's own (10.0.0.5 on
// its loopback, a route for groups): a page that sends to 10.0.0.5 without leave sends
// nothing there, while the same page given send=10.0.0.5:PORT does; a page's multicast
// stream leaves at a scope of 1 whatever the control would set; a sender whose local
// address is a group is refused until the group is granted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/host/velmora_process.h"
#include "tests/net/net_namespace.h"

namespace {

using host::test::Outcome;
using host::test::VelmoraProcess;

// Each test body returns a string of faults, empty when none, and runs inside
// EXPECT_IN_FRESH_NAMESPACE. Prepare goes first because a Listener can bind only to an address the
// namespace has. The body then opens its Listener, writes a page built by SenderPage, runs it
// through VelmoraProcess with a list of grants and drains the Listener. Datagrams queue in that
// socket during a run, so it must be open before the page starts and is drained after it ends.
constexpr char kClassId[] = "clsid:{29BE7F86-537F-11D5-BFFE-0050BA695F43}";
// The script in SenderPage and the grant lists spell this port out as 6000, so a change here must
// be made in those strings too.
constexpr uint16_t kPort = 6000;

// Both addresses are pasted into the script unescaped, so they must hold no quotes. The two
// console.log lines print what the control returned, and the tests search the output for
// "SendVideo false".
std::string SenderPage(const std::string& local, const std::string& remote) {
  return std::string(R"html(<html><body>
<object id="c" classid=")html") +
         kClassId + R"html(" width="176" height="144"></object>
<script>
c.SetBandwidth(384000, 1);
c.SetLocalIPAddress(")html" +
         local + R"html(", 0);
c.SetRemoteIPAddress(")html" +
         remote + R"html(", 6000, 0);
c.SetVideoInFormat("QCIF");
console.log("InitCapture " + c.InitCapture(0));
console.log("SendVideo " + c.SendVideo());
</script></body></html>)html";
}

// A socket at address:port that counts what arrives and the smallest TTL seen.
struct Listener {
  // Opened before the constructor's body runs. If socket fails, fd is -1, bind fails on it as
  // well, and bound stays false for the test to see.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  explicit Listener(const char* address, const char* group = nullptr) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Asks the kernel to attach the TTL to each datagram as a control message. Without it Drain
    // would find none and the caller's starting value would stand.
    setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = inet_addr(address);
    bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (group != nullptr) {
      ip_mreq m{};
      m.imr_multiaddr.s_addr = inet_addr(group);
      m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
      // The join is tried only after a good bind, so bound means that both steps worked.
      bound = bound && setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
    }
  }
  ~Listener() { close(fd); }
  // Reads what has arrived; ttl: the smallest seen.
  int Drain(int* ttl) {
    int count = 0;
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 makes poll return at once when the queue is empty, so Drain never waits for
    // datagrams still to come.
    while (poll(&p, 1, 0) == 1) {
      uint8_t buf[2048];
      char control[64];
      iovec io{buf, sizeof buf};
      // Made anew on each pass because recvmsg overwrites msg_controllen with the length it used.
      msghdr m{};
      m.msg_iov = &io;
      m.msg_iovlen = 1;
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      if (recvmsg(fd, &m, 0) < 0) break;
      ++count;
      for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
        // Linux labels the value IP_TTL, although the option that asks for it is IP_RECVTTL.
        // Callers start ttl at 255, the highest possible, so one datagram at 1 brings it to 1.
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
          *ttl = std::min(*ttl, *reinterpret_cast<int*>(CMSG_DATA(c)));
      }
    }
    return count;
  }
  bool bound = false;
};

std::string Prepare() {
  const std::string entered = velmora_test::EnterFreshNetNamespace(true);
  if (!entered.empty()) return entered;
  if (std::system("ip addr add 10.0.0.5/32 dev lo") != 0) return "ip addr add 10.0.0.5 failed";
  return {};
}

std::string Run(const VelmoraProcess& p, const std::string& page, const std::string& allow,
                Outcome* o) {
  const std::string path = p.dir() + "/" + page;
  *o = p.Run({"page", path, "--seconds", "1.5", "--allow", allow});
  return {};
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string UngrantedSendsNothingAndGrantedSends() {
  std::string failure;
  Listener listener("10.0.0.5");
  if (!listener.bound) return "cannot listen at 10.0.0.5";
  VelmoraProcess p;
  std::ofstream(p.dir() + "/hostile.html") << SenderPage("0.0.0.0", "10.0.0.5");
  Outcome o;
  Run(p, "hostile.html", "camera", &o);
  int ttl = 255;
  // Emptied between the two runs, so a datagram from the ungranted run cannot pass for one from
  // the granted run.
  const int refusedCount = listener.Drain(&ttl);
  if (refusedCount != 0) failure += std::to_string(refusedCount) + " datagrams arrived ungranted; ";
  // Silence alone would also fit a page that never got as far as sending; the printed false shows
  // that the call was made and turned down.
  if (!Has(o.out, "SendVideo false")) failure += "SendVideo was not refused: " + o.out + o.err;
  Run(p, "hostile.html", "camera,send=10.0.0.5:6000", &o);
  if (listener.Drain(&ttl) == 0) failure += "nothing arrived when granted: " + o.out + o.err;
  return failure;
}

TEST(HostPageNetworkTest, AnUngrantedDestinationGetsNothingAGrantedOneGetsVideo) {
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "network namespaces need root";
  EXPECT_IN_FRESH_NAMESPACE(true, [] {
    const std::string prepared = Prepare();
    return prepared.empty() ? UngrantedSendsNothingAndGrantedSends() : prepared;
  });
}

std::string GroupsStayNearAndAreAsked() {
  std::string failure;
  Listener listener("239.1.2.3", "239.1.2.3");
  if (!listener.bound) return "cannot join 239.1.2.3";
  VelmoraProcess p;
  std::ofstream(p.dir() + "/group.html") << SenderPage("0.0.0.0", "239.1.2.3");
  Outcome o;
  Run(p, "group.html", "camera,send=239.1.2.3:6000", &o);
  int ttl = 255;
  if (listener.Drain(&ttl) == 0) failure += "nothing arrived at the group: " + o.err;
  if (ttl != 1) failure += "datagrams left with TTL " + std::to_string(ttl) + "; ";

  // The group as the sender's local address: its socket would join the group at TTL 16.
  std::ofstream(p.dir() + "/member.html") << SenderPage("239.1.2.3", "239.1.2.3");
  Run(p, "member.html", "camera,send=239.1.2.3:6000", &o);
  if (!Has(o.out, "SendVideo false")) failure += "a group local address was not refused; ";
  // The text looked for is the very grant the next run adds; its port 0 is the local port that
  // SenderPage sets.
  if (!Has(o.err, "--allow recv=239.1.2.3:0")) failure += "the refusal names no grant: " + o.err;
  Run(p, "member.html", "camera,send=239.1.2.3:6000,recv=239.1.2.3:0", &o);
  // Drain only ever lowers ttl, so the 1 left by the first page would hide a higher value here.
  ttl = 255;
  if (listener.Drain(&ttl) == 0) failure += "nothing arrived from the member: " + o.err;
  if (ttl != 1) failure += "the member's datagrams left with TTL " + std::to_string(ttl) + "; ";
  return failure;
}

TEST(HostPageNetworkTest, AMulticastStreamStaysAtScopeOneAndAGroupAddressIsAsked) {
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "network namespaces need root";
  EXPECT_IN_FRESH_NAMESPACE(true, [] {
    const std::string prepared = Prepare();
    return prepared.empty() ? GroupsStayNearAndAreAsked() : prepared;
  });
}

}  // namespace
