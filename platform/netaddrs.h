// This machine's own network addresses, as its interfaces carry them now, so a server can say where
// it is reachable; asked again now and then, the answer follows networks coming and going.
// Backends:
// - posix: getifaddrs, interfaces that are up.
// - win32: GetAdaptersAddresses (iphlpapi), adapters that are up.
#pragma once

#include <string>
#include <vector>

namespace plat {

struct InterfaceAddress {
    std::string address;  // numeric: "192.168.1.20", "fd00::1" (no zone)
    bool ipv6 = false;
};

// The IPv4 and IPv6 addresses of the interfaces that are up, loopback ones included, in the system's
// order. False with the reason in error when the system cannot list them.
bool ListInterfaceAddresses(std::vector<InterfaceAddress>& addresses, std::string& error);

// Whether text is a numeric IPv6 address as the system's own parser reads one (no zone).
bool IsIpv6AddressText(const std::string& text);

}  // namespace plat
