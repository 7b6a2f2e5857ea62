#include <component/uvo/system/file/file_io.h>

namespace uvo::detail {

result_t FileIO::Read(void* buffer, std::uint32_t count, std::uint32_t* read) noexcept {
  return file_.Read(buffer, count, read);
}

result_t FileIO::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) noexcept {
  return file_.Write(buffer, count, written);
}

result_t FileIO::Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* newPosition) noexcept {
  return file_.Seek(origin, offset, newPosition);
}

result_t FileIO::GetPosition(std::uint64_t* position) noexcept {
  return file_.GetPosition(position);
}

result_t FileIO::GetSize(std::uint64_t* size) noexcept {
  return file_.GetSize(size);
}

result_t FileIO::SetSize(std::uint64_t size) noexcept {
  return file_.SetSize(size);
}

result_t FileIO::Flush() noexcept {
  return file_.Flush();
}

}  // namespace uvo::detail

namespace uvo {

result_t OpenFileIO(const char16_t* path, std::uint32_t openFlags, std::uint32_t creationMode,
                    iface_ptr_t<IIO>& out) noexcept {
  out.reset();
  FileIOObject* object = nullptr;
  const result_t created = FileIOObject::Create(nullptr, &object);
  if (UVO_FAILED(created)) return created;
  iface_ptr_t<IIO> io;
  io.attach(object);
  const result_t opened = object->File().Open(path, openFlags, creationMode);
  if (UVO_FAILED(opened)) return opened;
  out = std::move(io);
  return sOk;
}

}  // namespace uvo
