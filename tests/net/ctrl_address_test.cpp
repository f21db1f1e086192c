// The control's address methods, the sharing of one socket by a sender and a receiver of
// one process, adoption of handed-over sockets, and who closes which socket at destruction.
// Real sockets on loopback throughout.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "control/velmora_ctrl.h"
#include "net/open_video_socket.h"
#include "platform/winsock/datagram_io.h"
#include "state/process_state.h"

namespace {

// Exercises CVelmoraCtrl's address calls and checks two places they write to: the fields of the
// one control, and the sockets and ports that State() holds for the whole process. A control's
// role, set by NewCtrl, decides which side a call touches. SetRemoteIPAddress may adopt a
// handed-over socket, or share the socket the other role already has open when the remote ports
// match. Handles live in the process state while the ownership flags live in the control, so the
// destruction tests release a control and then look at both the descriptor and the state. The
// tests expect that state to be at its zero defaults when they start.
constexpr uint32_t kLoopback = 0x7F000001;

// Controls are given up through Release() and not through delete. Resetting a CtrlPtr is therefore
// the moment at which a test expects the control to close what it owns.
struct ReleaseCtrl {
  void operator()(CVelmoraCtrl* c) const { c->Release(); }
};
using CtrlPtr = std::unique_ptr<CVelmoraCtrl, ReleaseCtrl>;

// The role goes in through SetBandwidth and must be set before any address call, because those
// calls branch on it. Role 1 sends and 2 receives; 0 and 3 serve as values that belong to neither
// side.
CtrlPtr NewCtrl(LONG role) {
  CtrlPtr c(new CVelmoraCtrl());
  c->SetBandwidth(250000, role);
  return c;
}

state::ProcessVideoState& State() {
  return state::VideoState();
}

// F_GETFD fails on a number that is not open and changes nothing on one that is. It can't tell
// whether the number has been reused, so tests ask before opening further descriptors.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// Reads back the port the socket is actually bound to, so tests need no fixed port numbers. A
// failed getsockname is reported, and the zeroed address then gives port 0.
uint16_t LocalPort(SOCKET s) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
  return ntohs(a.sin_port);
}

// What RecvVideo does when no receive socket exists: open one and own it.
SOCKET OpenReceiveSocketAs(CVelmoraCtrl& receiver) {
  State().hRecvSocket = net::OpenVideoSocket(kLoopback, 0);
  // The handle alone is not enough: without this flag the control leaves the socket open when it
  // is destroyed.
  receiver.m_bOwnsRecvSocket = 1;
  return State().hRecvSocket;
}

// What the start of sending does when no send socket exists.
SOCKET OpenSendSocketAs(CVelmoraCtrl& sender) {
  State().hSendSocket.store(net::OpenVideoSocket(kLoopback, 0));
  sender.m_bOwnsSendSocket = 1;
  return State().hSendSocket.load();
}

// --- SetLocalIPAddress ---

struct LocalCase {
  // One role with the expected return value and the side, if any, that should receive the address.
  LONG role;
  BOOL result;
  bool sendSide;
  bool recvSide;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type. It makes a failing case print readable text instead of raw bytes.
void PrintTo(const LocalCase& c, std::ostream* os) {
  *os << "role " << c.role;
}

class CtrlAddressSetLocal : public testing::TestWithParam<LocalCase> {};

// The side that is not addressed must stay empty with port 0. The error field stays 0 even for
// roles 0 and 3, so only the return value shows the refusal.
TEST_P(CtrlAddressSetLocal, StoresOnlyTheSideOfTheRole) {
  const LocalCase& c = GetParam();
  CtrlPtr ctrl = NewCtrl(c.role);
  // Ports above 32767 arrive as negative signed 16-bit values and are stored unsigned: 65536 - 536
  // = 65000.
  EXPECT_EQ(ctrl->SetLocalIPAddress("10.1.2.3", -536), c.result);  // -536 is port 65000
  EXPECT_STREQ(ctrl->m_szSendLocalIP, c.sendSide ? "10.1.2.3" : "");
  EXPECT_EQ(ctrl->m_usSendLocalPort, c.sendSide ? 65000 : 0);
  EXPECT_STREQ(ctrl->m_szRecvLocalIP, c.recvSide ? "10.1.2.3" : "");
  EXPECT_EQ(ctrl->m_usRecvLocalPort, c.recvSide ? 65000 : 0);
  EXPECT_EQ(ctrl->m_nErrorID, 0);
}

INSTANTIATE_TEST_SUITE_P(Roles, CtrlAddressSetLocal,
                         testing::Values(LocalCase{0, FALSE, false, false},
                                         LocalCase{1, TRUE, true, false},
                                         LocalCase{2, TRUE, false, true},
                                         LocalCase{3, FALSE, false, false}));

TEST(CtrlAddressSetLocal, StoresTextWithoutCheckingItAndCutsItAt255Bytes) {
  CtrlPtr ctrl = NewCtrl(2);
  EXPECT_TRUE(ctrl->SetLocalIPAddress("no address at all", 1));
  EXPECT_STREQ(ctrl->m_szRecvLocalIP, "no address at all");
  // Longer than the limit on purpose: of 300 characters 255 remain, and strlen finding exactly 255
  // shows that the cut text is still terminated.
  const std::string longText(300, '7');
  EXPECT_TRUE(ctrl->SetLocalIPAddress(longText.c_str(), 1));
  EXPECT_EQ(std::strlen(ctrl->m_szRecvLocalIP), 255u);
  // Null counts as empty text and not as an error, so it wipes the long text stored just before.
  EXPECT_TRUE(ctrl->SetLocalIPAddress(nullptr, 1));
  EXPECT_STREQ(ctrl->m_szRecvLocalIP, "");
}

// --- SetMulticastIPAddress ---

struct GroupCase {
  // The expected result doubles as the expected multicast flag and decides whether address and
  // port should be stored at all.
  const char* ip;
  LONG role;
  BOOL result;
};

void PrintTo(const GroupCase& c, std::ostream* os) {
  *os << c.ip << " role " << c.role;
}

class CtrlAddressSetMulticast : public testing::TestWithParam<GroupCase> {};

TEST_P(CtrlAddressSetMulticast, AcceptsOnlyGroupsOutsideTheSendingRole) {
  const GroupCase& c = GetParam();
  CtrlPtr ctrl = NewCtrl(c.role);
  EXPECT_EQ(ctrl->SetMulticastIPAddress(c.ip, 5000), c.result);
  EXPECT_EQ(ctrl->m_bMulticast, c.result);
  EXPECT_STREQ(ctrl->m_szMulticastIP, c.result ? c.ip : "");
  EXPECT_EQ(ctrl->m_usMulticastPort, c.result ? 5000 : 0);
  EXPECT_EQ(ctrl->m_hMulticastSocket, state::kNoSocket) << "no socket is opened";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtrlAddressSetMulticast,
    testing::Values(GroupCase{"239.1.2.3", 2, TRUE}, GroupCase{"239.1.2.3", 0, TRUE},
                    GroupCase{"239.1.2.3", 3, TRUE}, GroupCase{"239.1.2.3", 1, FALSE},
                    GroupCase{"192.168.0.1", 0, FALSE}, GroupCase{"192.168.0.1", 1, FALSE},
                    GroupCase{"192.168.0.1", 2, FALSE}, GroupCase{"224.0.0.0", 2, TRUE},
                    GroupCase{"239.255.255.255", 2, TRUE}, GroupCase{"223.255.255.255", 2, FALSE},
                    GroupCase{"240.0.0.0", 2, FALSE}, GroupCase{"", 2, FALSE},
                    GroupCase{"not an address", 2, FALSE}));

// A refusal must come before anything is stored. Otherwise the second call would leave port 6000
// beside the old group, or clear the flag.
TEST(CtrlAddressSetMulticast, ARefusedAddressLeavesAnEarlierGroupSet) {
  CtrlPtr ctrl = NewCtrl(2);
  ASSERT_TRUE(ctrl->SetMulticastIPAddress("239.1.2.3", 5000));
  EXPECT_FALSE(ctrl->SetMulticastIPAddress("10.0.0.1", 6000));
  EXPECT_EQ(ctrl->m_bMulticast, 1);
  EXPECT_STREQ(ctrl->m_szMulticastIP, "239.1.2.3");
  EXPECT_EQ(ctrl->m_usMulticastPort, 5000);
  EXPECT_FALSE(ctrl->SetMulticastIPAddress(nullptr, 1));
}

// --- SetRemoteIPAddress: what each role records ---

TEST(CtrlAddressSetRemote, SenderSetsTheProcessDestination) {
  CtrlPtr sender = NewCtrl(1);
  // The result is the adopted socket, so -1 here means that none was adopted, not that the call
  // failed. The port argument -1 is stored as 65535.
  EXPECT_EQ(sender->SetRemoteIPAddress("127.0.0.1", -1, 0), -1);
  EXPECT_EQ(State().szSendRemoteIP.Str(), "127.0.0.1");
  EXPECT_EQ(State().usSendRemotePort.load(), 65535);
  EXPECT_EQ(State().usSendRoleRemotePort, 65535);
  EXPECT_EQ(State().usRecvRoleRemotePort, 0);
}

TEST(CtrlAddressSetRemote, ReceiverSetsOnlyItsRolePort) {
  CtrlPtr receiver = NewCtrl(2);
  // A socket argument of -1 offers no socket, just as 0 does.
  EXPECT_EQ(receiver->SetRemoteIPAddress("127.0.0.1", 6000, -1), -1);
  EXPECT_EQ(State().usRecvRoleRemotePort, 6000);
  EXPECT_EQ(State().szSendRemoteIP.Str(), "");
  EXPECT_EQ(State().usSendRemotePort.load(), 0);
}

TEST(CtrlAddressSetRemote, NoRoleStoresNothing) {
  CtrlPtr ctrl = NewCtrl(3);
  EXPECT_EQ(ctrl->SetRemoteIPAddress("127.0.0.1", 6000, 0), -1);
  EXPECT_EQ(State().szSendRemoteIP.Str(), "");
  EXPECT_EQ(State().usSendRoleRemotePort, 0);
  EXPECT_EQ(State().usRecvRoleRemotePort, 0);
}

// Null text does not stop the call: the address becomes empty while the port still moves from 1 to
// 2.
TEST(CtrlAddressSetRemote, NoTextIsStoredAsEmpty) {
  CtrlPtr sender = NewCtrl(1);
  ASSERT_EQ(sender->SetRemoteIPAddress("127.0.0.1", 1, 0), -1);
  EXPECT_EQ(sender->SetRemoteIPAddress(nullptr, 2, 0), -1);
  EXPECT_EQ(State().szSendRemoteIP.Str(), "");
  EXPECT_EQ(State().usSendRemotePort.load(), 2);
}

TEST(CtrlAddressSetRemote, LongDestinationIsCutAt255Bytes) {
  CtrlPtr sender = NewCtrl(1);
  const std::string longText(1000, '1');
  EXPECT_EQ(sender->SetRemoteIPAddress(longText.c_str(), 1, 0), -1);
  EXPECT_EQ(State().szSendRemoteIP.Str(), longText.substr(0, 255));
}

// --- Sharing ---

struct SharingCase {
  // The ports are remote ones, as passed to SetRemoteIPAddress; the local ports of the sockets
  // play no part in the decision.
  const char* label;
  short recvRemotePort;  // 0: the receiver never calls SetRemoteIPAddress
  short sendRemotePort;
  bool shared;
};

void PrintTo(const SharingCase& c, std::ostream* os) {
  *os << c.label;
}

class CtrlAddressSharing : public testing::TestWithParam<SharingCase> {};

// Sharing is decided inside the sender's call, so the receiver's port and its open socket must
// both be in place before it. The shared case then goes on to prove with a real datagram that one
// socket serves both directions.
TEST_P(CtrlAddressSharing, SenderTakesTheOpenReceiveSocketOnlyWhenPortsAreEqual) {
  const SharingCase& c = GetParam();
  CtrlPtr receiver = NewCtrl(2);
  CtrlPtr sender = NewCtrl(1);
  if (c.recvRemotePort != 0) {
    ASSERT_EQ(receiver->SetRemoteIPAddress("127.0.0.1", c.recvRemotePort, 0), -1);
  }
  // Must follow the receiver's own address call, which clears its ownership flag. In the reverse
  // order the receiver would no longer own rx and the flag check below would fail.
  const SOCKET rx = OpenReceiveSocketAs(*receiver);
  ASSERT_NE(rx, INVALID_SOCKET);

  EXPECT_EQ(sender->SetRemoteIPAddress("127.0.0.1", c.sendRemotePort, 0), -1)
      << "-1 even when a socket is now shared";
  EXPECT_EQ(State().hSendSocket.load() == rx, c.shared);
  // Sharing copies the handle but not the ownership, so a single control is responsible for
  // closing it.
  EXPECT_EQ(sender->m_bOwnsSendSocket, 0);
  EXPECT_EQ(receiver->m_bOwnsRecvSocket, 1);
  if (!c.shared) {
    EXPECT_EQ(State().hSendSocket.load(), 0) << "nothing shared: no send socket yet";
    return;
  }
  // Video then leaves from the port on which video arrives.
  SOCKET probe = net::OpenVideoSocket(kLoopback, 0);
  // The unset bytes are zero. Thirteen bytes is the shortest datagram without CSRC entries that
  // the parser accepts.
  const uint8_t datagram[13] = {0x80, 0xA1};
  ASSERT_EQ(platform::SendDatagram(State().hSendSocket.load(), datagram,
                                   platform::MakeDestination("127.0.0.1", LocalPort(probe))),
            13);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(probe, &set);
  // Waits at most 20 seconds, so a lost datagram fails the test at select instead of leaving
  // recvfrom blocked.
  timeval timeout{20, 0};
  ASSERT_EQ(select(probe + 1, &set, nullptr, nullptr, &timeout), 1);
  sockaddr_in from{};
  socklen_t length = sizeof from;
  uint8_t got[64];
  ASSERT_EQ(recvfrom(probe, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &length), 13);
  // The source port seen by the probe is that of rx, which shows that the datagram left through
  // the receive socket and not through a new one.
  EXPECT_EQ(ntohs(from.sin_port), LocalPort(rx));
  closesocket(probe);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtrlAddressSharing,
    testing::Values(SharingCase{"6000 and 6000 share", 6000, 6000, true},
                    SharingCase{"6000 and 6001 do not", 6000, 6001, false},
                    SharingCase{"both ports still 0 count as equal", 0, 0, true},
                    SharingCase{"receiver at 0, sender at 6000 do not", 0, 6000, false}));

// The mirror case: here the receiver's call finds the sender's open socket. The ownership stays
// with the sender.
TEST(CtrlAddressSharing, ReceiverTakesTheOpenSendSocketWhenPortsAreEqual) {
  CtrlPtr sender = NewCtrl(1);
  CtrlPtr receiver = NewCtrl(2);
  ASSERT_EQ(sender->SetRemoteIPAddress("127.0.0.1", 6000, 0), -1);
  const SOCKET tx = OpenSendSocketAs(*sender);
  EXPECT_EQ(receiver->SetRemoteIPAddress("127.0.0.1", 6000, 0), -1);
  EXPECT_EQ(State().hRecvSocket, tx);
  EXPECT_EQ(receiver->m_bOwnsRecvSocket, 0);
}

// The ports are equal, so timing alone prevents sharing: the sender's call finds no receive
// socket, and opening one later does not make up for it.
TEST(CtrlAddressSharing, TestedOnlyAtTheCall) {
  CtrlPtr receiver = NewCtrl(2);
  CtrlPtr sender = NewCtrl(1);
  ASSERT_EQ(receiver->SetRemoteIPAddress("127.0.0.1", 6000, 0), -1);
  ASSERT_EQ(sender->SetRemoteIPAddress("127.0.0.1", 6000, 0), -1);
  OpenReceiveSocketAs(*receiver);  // opened after the sender's call
  EXPECT_EQ(State().hSendSocket.load(), 0);
}

// The flag is cleared even though no socket is handed over and none is shared. Nobody owns rx
// afterwards, so the test has to close it itself.
TEST(CtrlAddressSharing, ACallClearsTheOwnershipFlagOfItsRole) {
  CtrlPtr receiver = NewCtrl(2);
  const SOCKET rx = OpenReceiveSocketAs(*receiver);
  EXPECT_EQ(receiver->SetRemoteIPAddress("127.0.0.1", 7000, 0), -1);
  EXPECT_EQ(receiver->m_bOwnsRecvSocket, 0);
  receiver.reset();
  EXPECT_TRUE(IsOpen(rx)) << "the socket outlives the control that gave up ownership";
  closesocket(rx);
}

// --- Ownership at destruction ---

TEST(CtrlAddressOwnership, TheOwnerClosesASharedSocketAndTheOtherRoleIsLeftWithNone) {
  CtrlPtr receiver = NewCtrl(2);
  CtrlPtr sender = NewCtrl(1);
  const SOCKET rx = OpenReceiveSocketAs(*receiver);
  // Port 0 equals the port of the receiver, which never set one, so this call shares rx.
  ASSERT_EQ(sender->SetRemoteIPAddress("127.0.0.1", 0, 0), -1);
  ASSERT_EQ(State().hSendSocket.load(), rx);

  // The non-owner goes first, to show that its release neither closes the socket nor clears either
  // handle. Only the owner's release afterwards does both.
  sender.reset();  // not the owner: the socket stays
  EXPECT_TRUE(IsOpen(rx));
  EXPECT_EQ(State().hRecvSocket, rx);
  EXPECT_EQ(State().hSendSocket.load(), rx) << "the non-owner's variable keeps its handle";

  receiver.reset();
  EXPECT_FALSE(IsOpen(rx));
  EXPECT_EQ(State().hRecvSocket, state::kNoSocket);
  // The closed number is free for the next descriptor the process opens; the sending
  // role must not keep it.
  EXPECT_EQ(State().hSendSocket.load(), state::kNoSocket);
}

TEST(CtrlAddressOwnership, SendSocketClosedByItsOwner) {
  CtrlPtr sender = NewCtrl(1);
  const SOCKET tx = OpenSendSocketAs(*sender);
  sender.reset();
  EXPECT_FALSE(IsOpen(tx));
  EXPECT_EQ(State().hSendSocket.load(), state::kNoSocket);
}

// The same rule with the roles swapped: releasing the borrowing receiver leaves the descriptor
// open and both process handles unchanged.
TEST(CtrlAddressOwnership, AReceiverThatDidNotOpenTheSocketLeavesItOpen) {
  CtrlPtr sender = NewCtrl(1);
  CtrlPtr receiver = NewCtrl(2);
  const SOCKET tx = OpenSendSocketAs(*sender);
  ASSERT_EQ(receiver->SetRemoteIPAddress("127.0.0.1", 0, 0), -1);
  ASSERT_EQ(State().hRecvSocket, tx);
  receiver.reset();
  EXPECT_TRUE(IsOpen(tx));
  EXPECT_EQ(State().hRecvSocket, tx);
  EXPECT_EQ(State().hSendSocket.load(), tx);
}

// No ownership flag is set here, unlike for the send and receive sockets: a handle in this field
// is enough for the control to close it.
TEST(CtrlAddressOwnership, TheMulticastSocketIsAlwaysTheControlsOwn) {
  CtrlPtr receiver = NewCtrl(2);
  receiver->m_hMulticastSocket = net::OpenVideoSocket(kLoopback, 0);
  const SOCKET group = receiver->m_hMulticastSocket;
  receiver.reset();
  EXPECT_FALSE(IsOpen(group));
}

// Both handles are in the process state but neither control has its flag set. Closing by handle
// alone would shut a socket that belongs to someone else.
TEST(CtrlAddressOwnership, AControlThatOpenedNothingClosesNothing) {
  const SOCKET outside = net::OpenVideoSocket(kLoopback, 0);
  State().hSendSocket.store(outside);
  State().hRecvSocket = outside;
  NewCtrl(2).reset();
  NewCtrl(1).reset();
  EXPECT_TRUE(IsOpen(outside));
  closesocket(outside);
}

TEST(CtrlAddressOwnership, ANoneSocketIsNeverClosed) {
  // Descriptor 0 is the process's standard input; a field holding 0 means no socket.
  if (!IsOpen(0)) {
    // open returns the lowest free number, which is 0 when standard input is closed. Without this
    // the final check would fail for a reason unrelated to the control.
    ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
  }
  CtrlPtr receiver = NewCtrl(2);
  State().hRecvSocket = 0;
  // Flag set but handle 0: the flag alone must not lead to closing descriptor 0.
  receiver->m_bOwnsRecvSocket = 1;
  receiver.reset();
  EXPECT_TRUE(IsOpen(0));
}

// --- Handed-over sockets ---

struct HandOverCase {
  const char* label;
  LONG role;
};

void PrintTo(const HandOverCase& c, std::ostream* os) {
  *os << c.label;
}

class CtrlAddressHandOver : public testing::TestWithParam<HandOverCase> {};

TEST_P(CtrlAddressHandOver, AUdpSocketIsAdoptedReturnedAndNeverClosed) {
  const LONG role = GetParam().role;
  const SOCKET own = socket(AF_INET, SOCK_DGRAM, 0);
  CtrlPtr ctrl = NewCtrl(role);
  // Setting the flag beforehand makes the later check meaningful: adoption has to clear it, or the
  // control would close the caller's socket when released.
  if (role == 1) ctrl->m_bOwnsSendSocket = 1;
  if (role == 2) ctrl->m_bOwnsRecvSocket = 1;
  // For role 0 the socket is valid but there is no side to adopt it, so the result is -1 and both
  // process handles stay empty.
  EXPECT_EQ(ctrl->SetRemoteIPAddress("127.0.0.1", 6000, own), role == 1 || role == 2 ? own : -1);
  EXPECT_EQ(State().hSendSocket.load(), role == 1 ? own : 0);
  EXPECT_EQ(State().hRecvSocket, role == 2 ? own : state::kNoSocket);
  EXPECT_EQ(ctrl->m_bOwnsSendSocket, 0);
  EXPECT_EQ(ctrl->m_bOwnsRecvSocket, 0);
  ctrl.reset();
  EXPECT_TRUE(IsOpen(own));
  // The caller keeps ownership of an adopted socket throughout, so the test closes it.
  close(own);
}

INSTANTIATE_TEST_SUITE_P(Roles, CtrlAddressHandOver,
                         testing::Values(HandOverCase{"sender", 1}, HandOverCase{"receiver", 2},
                                         HandOverCase{"no role", 0}));

// Each kind misses an open IPv4 UDP socket in its own way: kTcp has the right family but the wrong
// type, kUdp6 and kUnixDatagram the right type but the wrong family, kPipe and kFile are not
// sockets, and kClosed is not open.
enum class NotVideo { kPipe, kTcp, kUnixDatagram, kUdp6, kClosed, kFile };

struct RefusedCase {
  const char* label;
  NotVideo kind;
  LONG role;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.label;
}

// A descriptor of the given kind, and whatever else must be closed with it.
struct Descriptor {
  // -1 means that there is nothing to close; other is used only by the kinds that create a pair.
  int fd = -1;
  int other = -1;
  explicit Descriptor(NotVideo kind) {
    int pair[2] = {-1, -1};
    switch (kind) {
      case NotVideo::kPipe:
        EXPECT_EQ(pipe(pair), 0);
        fd = pair[0], other = pair[1];
        break;
      case NotVideo::kTcp:
        fd = socket(AF_INET, SOCK_STREAM, 0);
        break;
      case NotVideo::kUnixDatagram:
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
        fd = pair[0], other = pair[1];
        break;
      case NotVideo::kUdp6:
        fd = socket(AF_INET6, SOCK_DGRAM, 0);
        break;
      case NotVideo::kClosed:
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        // fd keeps its number after the close, so the test can offer a descriptor that no longer
        // refers to anything.
        close(fd);
        break;
      case NotVideo::kFile:
        fd = open("/proc/self/status", O_RDONLY);
        break;
    }
  }
  ~Descriptor() {
    if (fd >= 0) close(fd);
    if (other >= 0) close(other);
  }
};

class CtrlAddressHandOverRefused : public testing::TestWithParam<RefusedCase> {};

// Refusal has to hold at two moments: neither process handle takes the number during the call, and
// releasing the control does not close it.
TEST_P(CtrlAddressHandOverRefused, NothingAdoptedResultMinusOneAndTheDescriptorUntouched) {
  const RefusedCase& c = GetParam();
  Descriptor d(c.kind);
  // The expected final state equals the initial one, so the closed number must still be closed at
  // the end and the others still open.
  const bool open = c.kind != NotVideo::kClosed;
  CtrlPtr ctrl = NewCtrl(c.role);
  EXPECT_EQ(ctrl->SetRemoteIPAddress("127.0.0.1", 6000, d.fd), -1);
  EXPECT_NE(State().hSendSocket.load(), d.fd);
  EXPECT_NE(State().hRecvSocket, d.fd);
  ctrl.reset();
  EXPECT_EQ(IsOpen(d.fd), open);
}

INSTANTIATE_TEST_SUITE_P(Table, CtrlAddressHandOverRefused,
                         testing::Values(RefusedCase{"pipe to a sender", NotVideo::kPipe, 1},
                                         RefusedCase{"pipe to a receiver", NotVideo::kPipe, 2},
                                         RefusedCase{"TCP socket to a sender", NotVideo::kTcp, 1},
                                         RefusedCase{"TCP socket to a receiver", NotVideo::kTcp, 2},
                                         RefusedCase{"unix datagram socket",
                                                     NotVideo::kUnixDatagram, 1},
                                         RefusedCase{"IPv6 datagram socket", NotVideo::kUdp6, 2},
                                         RefusedCase{"closed number", NotVideo::kClosed, 1},
                                         RefusedCase{"file", NotVideo::kFile, 2}));

// Refusing the descriptor discards only that argument; the rest of the call still runs. Both
// remote ports are 0, so the sender ends up with rx instead of the pipe end, and the result is
// still -1.
TEST(CtrlAddressHandOverRefused, ARefusedNumberStillCountsAsNoSocketForSharing) {
  CtrlPtr receiver = NewCtrl(2);
  CtrlPtr sender = NewCtrl(1);
  const SOCKET rx = OpenReceiveSocketAs(*receiver);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_EQ(sender->SetRemoteIPAddress("127.0.0.1", 0, pipeEnds[1]), -1);
  EXPECT_EQ(State().hSendSocket.load(), rx) << "treated as hSock 0: the ports are equal";
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
