// Interface addresses from GetAdaptersAddresses. The text is made here, so no WinSock start-up is needed.
#include "platform/netaddrs.h"

#include <cstdio>
#include <vector>

#include "platform/win32/winsock_common.h"

#include <iphlpapi.h>

namespace plat {

namespace {

std::string Text(const sockaddr* address) {
    char text[48] = {};
    if (address->sa_family == AF_INET) {
        const auto* b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    } else {
        // Every group written out: longer than the shortest form, but read the same by everything.
        const auto* b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        int at = 0;
        for (int g = 0; g < 8; ++g)
            at += std::snprintf(text + at, sizeof text - at, g ? ":%x" : "%x", (b[2 * g] << 8) | b[2 * g + 1]);
    }
    return text;
}

}  // namespace

bool ListInterfaceAddresses(std::vector<InterfaceAddress>& addresses, std::string& error) {
    addresses.clear();
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> buffer(16384);
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list may grow between asking for its size and reading it, so a few tries.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        ULONG size = static_cast<ULONG>(buffer.size());
        result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result == ERROR_BUFFER_OVERFLOW) buffer.resize(size + 4096);
    }
    if (result == ERROR_NO_DATA) return true;  // no adapters at all
    if (result != NO_ERROR) {
        error = "cannot list this machine's addresses (error " + std::to_string(result) + ")";
        return false;
    }
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp) continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* address = u->Address.lpSockaddr;
            if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) continue;
            addresses.push_back({Text(address), address->sa_family == AF_INET6});
        }
    }
    return true;
}

bool IsIpv6AddressText(const std::string& text) {
    IN6_ADDR address;
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace plat
