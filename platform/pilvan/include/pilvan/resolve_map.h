#pragma once
// The test map of host names to addresses: PILVAN_RESOLVE holds entries of curl's
// "host:port:address" form, separated by blanks or ";", read at each request, so that a name
// reaches a test server on 127.0.0.1. Every curl transport of the host's modules applies it
// (includers link libcurl).

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace pilvan {

struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlListPtr = std::unique_ptr<curl_slist, CurlListDeleter>;

inline constexpr const char* kResolveVariable = "PILVAN_RESOLVE";

// The variable's text; empty when it is not set.
inline std::string ResolveMapText() {
  const char* const text = std::getenv(kResolveVariable);
  return text != nullptr ? text : "";
}

// The map's entries in order, empty ones dropped.
inline std::vector<std::string> ResolveEntries(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("; \t", start);
    const std::string_view entry = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!entry.empty()) entries.emplace_back(entry);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return entries;
}

// The entries as a list for CURLOPT_RESOLVE, null without any. Throws std::bad_alloc.
inline CurlListPtr ResolveCurlList(std::string_view text) {
  CurlListPtr list;
  for (const std::string& entry : ResolveEntries(text)) {
    curl_slist* const grown = curl_slist_append(list.get(), entry.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(list.release());
    list.reset(grown);
  }
  return list;
}

}  // namespace pilvan
