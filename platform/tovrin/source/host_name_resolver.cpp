// The host-name resolver of tovrin.so, over getaddrinfo, or over a fixed map for tests.

#include "host_name_resolver.h"

#include <tovrin/host_name_resolver.h>

#include <component/uvo/rtl/object_impl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace tovrin {
namespace {

using Addresses = uvo::types::vector_t<uvo::types::string_t>;

// Searches the caller's whole vector, so an address that was there before the call is not added a
// second time either.
void AppendOnce(Addresses& addresses, std::string_view address) {
  const uvo::types::string_t text(address.data(), address.size());
  if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.push_back(text);
}

// The addresses the test map lists for the host; eNotFound when it lists none.
uvo::result_t ResolveFromMap(std::string_view map, std::string_view host, Addresses& addresses) {
  while (!map.empty()) {
    // A missing ';' gives npos, which is cut to the length of the map: the last entry needs no
    // closing ';', and the prefix removed below stays in range.
    const std::size_t end = std::min(map.find(';'), map.size());
    const std::string_view entry = map.substr(0, end);
    map.remove_prefix(std::min(end + 1, map.size()));
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || entry.substr(0, equals) != host) continue;
    std::string_view list = entry.substr(equals + 1);
    bool any = false;
    while (!list.empty()) {
      const std::size_t comma = std::min(list.find(','), list.size());
      if (comma != 0) {
        AppendOnce(addresses, list.substr(0, comma));
        any = true;
      }
      list.remove_prefix(std::min(comma + 1, list.size()));
    }
    // The first entry with the name decides and later ones for it are not read. `any` counts
    // addresses listed, not added, so a host whose addresses the caller already holds still
    // answers sOk.
    return any ? uvo::sOk : uvo::eNotFound;
  }
  return uvo::eNotFound;
}

struct AddressInfoFree {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

uvo::result_t ResolveFromNameService(const std::string& host, Addresses& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may return the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int failed = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  // Only a lack of memory keeps its own code. Other failures, a temporary one of the name server
  // included, become eNotFound, so callers cannot tell them from an unknown name.
  if (failed == EAI_MEMORY) return uvo::eOutOfMemory;
  if (failed != 0) return uvo::eNotFound;
  // Owned before the walk starts, because AppendOnce may throw.
  const std::unique_ptr<addrinfo, AddressInfoFree> list(found);
  bool any = false;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    if (entry->ai_family == AF_INET) {
      address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
    } else if (entry->ai_family == AF_INET6) {
      address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
    } else {
      continue;
    }
    if (inet_ntop(entry->ai_family, address, text, sizeof text) == nullptr) continue;
    AppendOnce(addresses, text);
    any = true;
  }
  return any ? uvo::sOk : uvo::eNotFound;
}

class HostNameResolver : public IHostNameResolver {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IHostNameResolver>,
                                          uvo::InterfaceEntry<IHostNameResolver::Iid, IHostNameResolver>>;

  uvo::result_t ResolveHostName(const uvo::types::string_t& host, Addresses& addresses) noexcept override {
    if (host.empty()) return uvo::eInvalidArgument;
    try {
      const std::string name(host.data(), host.size());
      // Read on each call. A variable that is set but empty still counts as a map, and then no
      // name resolves.
      if (const char* map = std::getenv(kHostNameResolverTestMap); map != nullptr) {
        return ResolveFromMap(map, name, addresses);
      }
      return ResolveFromNameService(name, addresses);
    } catch (const std::bad_alloc&) {
      // The method is noexcept, so an exception leaving it would end the process. Addresses
      // appended before the failure stay in the vector.
      return uvo::eOutOfMemory;
    }
  }

 protected:
  ~HostNameResolver() = default;
};

constexpr uvo::ModuleClassEntry kClasses[] = {
    uvo::ModuleClass<HostNameResolver, uvo::SimpleObjectFactory>(kHostNameResolverClassId),
};

}  // namespace

UVO_DEFINE_MODULE_DISPATCH(GetTovrinResolverFactory, kClasses)

}  // namespace tovrin
