// Outside bytes as a container's payload and as its encrypted form under a fixed AES key: either
// a record that writes back to the bytes it was read from, or a refusal that leaves the caller's
// record as it was.
#include <emergency_container/emergency_container.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

using device_control::Bytes;
using device_control::EmergencyContainer;

EmergencyContainer Marker() {
  EmergencyContainer record;
  record.DeviceName = u"marker";
  record.AccessValue = 7;
  return record;
}

const Bytes& KeyBlob() {
  static const Bytes blob = [] {
    Bytes bytes = {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, 0, 0x10, 0x66, 0, 0, 32, 0, 0, 0};
    for (std::uint8_t i = 0; i < 32; ++i) bytes.push_back(i);
    return bytes;
  }();
  return blob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, data + size);

  EmergencyContainer record = Marker();
  try {
    device_control::DeserializeEmergencyContainer(input, record);
  } catch (const std::exception&) {
    if (!(record == Marker())) std::abort();
    record = Marker();
  }
  if (!(record == Marker())) {
    // The format has one form per record: writing it back gives the bytes read.
    Bytes written;
    device_control::SerializeEmergencyContainer(record, written);
    if (written.size() > input.size() || std::memcmp(written.data(), input.data(), written.size()) != 0) std::abort();
  }

  EmergencyContainer decrypted = Marker();
  try {
    device_control::DecryptEmergencyContainer(input, KeyBlob(), decrypted);
    Bytes again;
    device_control::EncryptEmergencyContainer(decrypted, KeyBlob(), again);
    EmergencyContainer back;
    device_control::DecryptEmergencyContainer(again, KeyBlob(), back);
    if (!(back == decrypted)) std::abort();
  } catch (const std::exception&) {
    if (!(decrypted == Marker())) std::abort();
  }
  return 0;
}
