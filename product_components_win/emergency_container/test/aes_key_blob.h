// An AES key blob as the endpoint's settings carry it: a PLAINTEXTKEYBLOB header, the key length
// and the key bytes first, first + 1, ...
#pragma once

#include <emergency_container/emergency_container.h>

#include <cstring>

namespace device_control::test {

inline Bytes AesKeyBlob(ALG_ID algorithm, std::size_t size, std::uint8_t first) {
  const BLOBHEADER header{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm};
  const DWORD length = static_cast<DWORD>(size);
  Bytes blob(sizeof header + sizeof length);
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, &length, sizeof length);
  for (std::size_t i = 0; i < size; ++i) blob.push_back(static_cast<std::uint8_t>(first + i));
  return blob;
}

}  // namespace device_control::test
