#pragma once
// A digest of a framework byte stream.

#include <component/uvo/system/io/io.h>
#include <component/uvo/types/vector.h>

namespace ostinel {

class IHash {
 public:
  virtual ~IHash() = default;
  // Reads the stream to its end; throws on a read or hashing failure.
  virtual uvo::types::byte_vector_t Calculate(uvo::IIO& stream) = 0;
};

}  // namespace ostinel
