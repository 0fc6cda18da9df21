// The --auto source in process, in a network namespace of its own: X-Plane beacons multicast for real
// on loopback, handed to the source in batches of the test's choosing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/multicast.h"
#include "platform/sockets.h"
#include "tests/sources/netns_check.h"
#include "sources/autosource.h"
#include "sources/beacon.h"

namespace {

constexpr std::uint32_t kBoundMs = 5000;
constexpr std::uint32_t kLoopback = 0x0100007Fu;  // 127.0.0.1 in network order on this little-endian host

std::uint16_t Swapped(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

// A master X-Plane's beacon naming port, laid out as X-Plane lays it out (little-endian fields).
std::vector<std::uint8_t> BeaconFor(std::uint16_t port) {
    std::vector<std::uint8_t> p{'B', 'E', 'C', 'N', 0, 1, 2};
    for (std::uint32_t v : {1u, 120100u, kBeaconRoleMaster})
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    p.push_back(static_cast<std::uint8_t>(port & 0xFF));
    p.push_back(static_cast<std::uint8_t>(port >> 8));
    for (char c : std::string("simpc")) p.push_back(static_cast<std::uint8_t>(c));
    p.push_back(0);
    return p;
}

// A UDP socket on 127.0.0.1 standing for one X-Plane: it only counts the subscriptions it gets.
struct StandIn {
    plat::SocketHandle socket = plat::kNoSocket;
    std::uint16_t port = 0;  // host order

    StandIn() {
        socket = plat::OpenSocket(plat::kAddressFamilyInet, plat::kSocketTypeDatagram, plat::kProtocolUdp);
        plat::SocketAddressV4 local;
        local.address = kLoopback;
        if (socket == plat::kNoSocket || plat::BindSocket(socket, local) != 0 || plat::LocalAddress(socket, local) != 0)
            return;
        port = Swapped(local.port);
    }
    ~StandIn() {
        if (socket != plat::kNoSocket) plat::CloseSocket(socket);
    }
    // Datagrams queued now, taken off the queue.
    int Drain() {
        int count = 0;
        std::uint8_t buffer[2048];
        plat::SocketAddressV4 from;
        while (plat::WaitSocketReadable(socket, 0, 0) > 0 &&
               plat::ReceiveDatagram(socket, buffer, sizeof buffer, from) >= 0)
            ++count;
        return count;
    }
};

std::string Address(const StandIn& s) { return "127.0.0.1:" + std::to_string(s.port); }

}  // namespace

// Catches a choice stamped with a clock read after the batch's own: the next beacon of the same batch
// then finds the choice long past its time to answer and takes its place (two X-Planes on the
// network, or one heard on two interfaces, and the second one won).
TEST(AutoSourceTest, FirstXPlaneOfABatchIsKept) {
    const std::string outside = nettest::OutsideNetnsReason();
    if (!outside.empty()) GTEST_SKIP() << outside;
    ASSERT_EQ(plat::SocketStartup(0x0202), 0);
    StandIn first, second;
    ASSERT_NE(first.port, 0);
    ASSERT_NE(second.port, 0);
    const plat::SocketHandle sender =
        plat::OpenSocket(plat::kAddressFamilyInet, plat::kSocketTypeDatagram, plat::kProtocolUdp);
    ASSERT_NE(sender, plat::kNoSocket);
    ASSERT_EQ(plat::SetMulticastInterface(sender, kLoopback), 0);
    plat::SocketAddressV4 group;
    group.address = 0x0101FFEFu;  // 239.255.1.1 in network order
    group.port = Swapped(kBeaconPort);
    // Hears the beacons beside the source, so the test knows both are queued before the source looks.
    const plat::SocketHandle watcher = plat::OpenMulticastListener(Swapped(kBeaconPort));
    ASSERT_NE(watcher, plat::kNoSocket);
    ASSERT_GT(plat::JoinMulticastEverywhere(watcher, 0x0101FFEFu), 0);

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::internal::CaptureStdout();
        std::string error;
        std::unique_ptr<OffsetSource> source = OpenAutoSource("", 200.0, 0.0, error);
        if (!source) {
            testing::internal::GetCapturedStdout();
            FAIL() << error;
        }
        // The batch's clock reading, taken a little before its beacons are handled, as on a busy server.
        const std::uint32_t now = plat::TickCount();
        while (plat::TickCount() - now < 2) plat::SleepMs(1);
        for (const StandIn* s : {&first, &second}) {
            const std::vector<std::uint8_t> beacon = BeaconFor(s->port);
            EXPECT_EQ(plat::SendDatagram(sender, beacon.data(), static_cast<std::int32_t>(beacon.size()), group),
                      static_cast<std::int32_t>(beacon.size()));
        }
        int heard = 0;
        const std::uint32_t start = plat::TickCount();
        while (heard < 2 && plat::TickCount() - start < kBoundMs) {
            std::uint8_t packet[kBeaconMaxSize];
            plat::SocketAddressV4 from;
            if (plat::ReceiveDatagram(watcher, packet, sizeof packet, from) >= 0) ++heard;
            else plat::WaitSocketReadable(watcher, 0, 10000);
        }
        source->Poll(now);  // both beacons in one batch
        const int toFirst = first.Drain();
        const int toSecond = second.Drain();
        source.reset();
        first.Drain();  // its unsubscription
        const std::string lines = testing::internal::GetCapturedStdout();
        ASSERT_EQ(heard, 2) << lines;
        EXPECT_GT(toFirst, 0) << lines;
        EXPECT_EQ(toSecond, 0) << lines;
        EXPECT_NE(lines.find("auto: X-Plane found by its beacon at " + Address(first)), std::string::npos) << lines;
        EXPECT_NE(lines.find("auto: X-Plane at " + Address(second) + " announced itself; staying"), std::string::npos)
            << lines;
        if (HasFailure()) break;
    }
    plat::CloseSocket(watcher);
    plat::CloseSocket(sender);
}
