/*
 * Checks address formatting, LAN address choice and route table parsing on fixed inputs, then
 * address listing and choice on kernel interfaces. The second part spans two processes:
 * LocalAddressesNamespace prepares a network namespace and has runInside start this test binary
 * again within it. An environment variable tells the child's InNamespace test which expectations
 * apply, and the child's exit status carries the result back.
 */
#include "net/AddressText.hxx"
#include "net/LocalAddresses.hxx"
#include "TestNamespace.hxx"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel::net {
namespace {

namespace ip = boost::asio::ip;

std::vector<ip::address> addresses(std::initializer_list<const char*> texts) {
  std::vector<ip::address> list;
  for (const char* text : texts) list.push_back(ip::make_address(text));
  return list;
}

TEST(AddressText, Rfc5952Forms) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.1.20", "192.168.1.20"},
      {"::", "::"},
      {"::1", "::1"},
      {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},  // first of two equal runs
      {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},                       // the longer run
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},                  // one zero group stays
      {"FE80::ABCD:0012", "fe80::abcd:12"},
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
      {"::102:304", "::102:304"},  // no dotted form beside the mapped one
      {"1::", "1::"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(addressText(ip::make_address(input)), expected) << input;
  auto scoped = ip::make_address_v6("fe80::1");
  // A scope id must not show up in the text as a "%3" suffix.
  scoped.scope_id(3);
  EXPECT_EQ(addressText(scoped), "fe80::1");
}

TEST(PickLanIpv4, PrefersClassesThenLowestAddress) {
  const std::pair<std::vector<ip::address>, const char*> cases[] = {
      {addresses({"10.0.0.5", "172.20.1.2", "192.168.1.30"}), "192.168.1.30"},
      {addresses({"192.168.10.2", "192.168.1.7"}), "192.168.1.7"},
      {addresses({"172.15.0.1", "172.32.0.1", "10.1.1.1"}), "10.1.1.1"},
      {addresses({"172.31.0.9", "172.16.0.10", "10.0.0.1"}), "172.16.0.10"},
  };
  for (const auto& [list, expected] : cases) EXPECT_EQ(pickLanIpv4(list).to_string(), expected);
  try {
    // Loopback, link-local, the shared 100.64 range and IPv6 do not count as LAN IPv4, so nothing
    // is left to pick.
    pickLanIpv4(addresses({"127.0.0.1", "169.254.3.4", "100.64.0.7", "fd00::1", "::1"}));
    FAIL();
  } catch (const NoAddressFound& e) {
    EXPECT_STREQ(e.what(), "No LAN IP found");
  }
}

TEST(DefaultRoute, ReadsRouteTableRows) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth1\t0032A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "wlan0\t00000000\t0132A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wlan0\t00000000\t0132A8C0\t0003\t0\t0\t700\t00000000\t0\t0\t0\n";
  // Only rows with destination 00000000 count, which drops eth1. Names keep row order, not metric
  // order: wlan0 (600) stays ahead of eth0 (100), and its second row adds no duplicate.
  EXPECT_EQ(defaultRouteInterfaces(table), (std::vector<std::string>{"wlan0", "eth0"}));
  EXPECT_TRUE(defaultRouteInterfaces("Iface\tDestination\n").empty());
}

// Runs inside a namespace that the test below prepared (skipped when run on its own).
TEST(InNamespace, ListsAndChoosesAddresses) {
  const char* which = std::getenv("KORVEL_NETNS_CASE");
  if (which == nullptr) GTEST_SKIP() << "runs only inside its namespace";
  if (std::string(which) == "home") {
    std::vector<std::string> texts;
    for (const auto& address : listLocalAddresses()) texts.push_back(addressText(address));
    EXPECT_EQ(texts, (std::vector<std::string>{"10.1.2.3", "127.0.0.1", "172.20.0.5", "192.168.50.20", "::1",
                                               "2001:db8::1:0:0:1", "fd00::20", "fe80::1"}));
    EXPECT_EQ(pickLanIpv4().to_string(), "192.168.50.20");
    EXPECT_EQ(defaultRouteIpv4().to_string(), "172.20.0.5");
  } else {
    try {
      defaultRouteIpv4();
      FAIL();
    } catch (const NoAddressFound& e) {
      EXPECT_STREQ(e.what(), "The Local IP Address wasn't available in the network interfaces list/table");
    }
    try {
      pickLanIpv4();
      FAIL();
    } catch (const NoAddressFound& e) {
      EXPECT_STREQ(e.what(), "No LAN IP found");
    }
  }
}

int runInside(const testing::TestNamespace& ns, const char* which) {
  // The filter keeps the child from running the namespace-building test again. "env" follows the
  // prefix so that the variable is set directly for the test binary.
  return std::system((ns.prefix() + "env KORVEL_NETNS_CASE=" + which + " " + testing::selfExecutable() +
                      " --gtest_filter=InNamespace.* --gtest_brief=1")
                         .c_str());
}

TEST(LocalAddressesNamespace, HomeNetworkAndBareNamespace) {
  {
    testing::TestNamespace ns("net-home");
    // Two interfaces that share one IPv4 and one link-local address; the default route leaves
    // through the second one.
    ns.exec("ip link add kv0 type veth peer name kv1");
    // Must come before the links go up: otherwise the kernel adds its own fe80:: addresses, which
    // the expected list lacks.
    ns.exec("ip link set kv0 addrgenmode none && ip link set kv1 addrgenmode none");
    ns.exec("ip addr add 192.168.50.20/24 dev kv0 && ip addr add 10.1.2.3/8 dev kv0");
    // "nodad" skips duplicate address detection, which would otherwise see fe80::1 at both ends of
    // the veth pair.
    ns.exec("ip addr add fd00::20/64 dev kv0 nodad && ip addr add fe80::1/64 dev kv0 nodad");
    ns.exec("ip addr add 172.20.0.5/16 dev kv1 && ip addr add 192.168.50.20/24 dev kv1");
    ns.exec("ip addr add 2001:db8::1:0:0:1/64 dev kv1 nodad && ip addr add fe80::1/64 dev kv1 nodad");
    ns.exec("ip link set kv0 up && ip link set kv1 up");
    ns.exec("ip route add default via 172.20.0.1 dev kv1");
    EXPECT_EQ(runInside(ns, "home"), 0);
  }
  {
    testing::TestNamespace ns("net-bare");
    EXPECT_EQ(runInside(ns, "bare"), 0);
  }
}

}  // namespace
}  // namespace korvel::net
