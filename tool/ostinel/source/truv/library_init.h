#pragma once
// Installs the signature library's allocator hooks for as long as the holder lives; the hooks stay
// installed after it goes.

#include <memory>

namespace ostinel::truv {

class LibraryInit {
 public:
  // Throws ostinel::truv::Exception when other hooks than the standard ones are installed.
  LibraryInit();
  LibraryInit(const LibraryInit&) = delete;
  LibraryInit& operator=(const LibraryInit&) = delete;
  ~LibraryInit();

 private:
  struct Token;
  std::unique_ptr<Token> token_;
};

}  // namespace ostinel::truv
