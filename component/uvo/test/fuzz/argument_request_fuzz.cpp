// Requests that reach the serving side of a call: the arguments of a signature with structures,
// structures by serialization id, values, texts, optional outputs, objects and byte ranges (an
// in-out range's size is the peer's), read as one range and as a rope in two chunks, then handed
// to a method and answered. Whatever the bytes, reading gives a code, a structure of an
// undeclared type is never made, and nothing is left behind.
#include "support/stub_fuzz_services.h"

#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>

#include <cstdint>
#include <cstring>

namespace {

using namespace uvo;
using namespace uvo::remoting;
using namespace uvo::remoting::signatures;
using uvo::detail::DescribedObjectPtr;

using uvo::test::Require;

class Target final : public uvo::test::StackObject<IObject> {};

// Resolves every handle to one object; hands out handles for objects it is given.
class Registry final : public uvo::test::StackObject<IStubRegistry> {
 public:
  result_t RegisterStub(iid_t, IObject*, std::uint64_t*) override { return eNotImplemented; }
  // No reference is taken for the handle, and the value 1 is odd, so UnmarshalObject would accept
  // it.
  result_t MarshalObject(iid_t, IObject*, std::uint64_t* handle) override {
    *handle = 1;
    return sOk;
  }
  result_t Reserved1() override { return eNotImplemented; }
  result_t Reserved2() override { return eNotImplemented; }
  result_t CreateProxy(std::uint32_t, std::uint32_t, iid_t, void**) override { return eNotImplemented; }
  result_t UnmarshalObject(std::uint32_t low, std::uint32_t, iid_t, void** out) override {
    // Only an odd low half resolves: 3 gives the object and 2 gives eNotFound, so the input bytes
    // can also reach the path of a failed lookup.
    if ((low & 1) == 0) return eNotFound;
    // The reference belongs to the caller. Serve checks at its end that the count is back to 1, so
    // a reference that is not released shows up.
    object_.AddRef();
    *out = &object_;
    return sOk;
  }
  result_t Reserved3() override { return eNotImplemented; }
  std::int32_t OnProxyReleased(std::uint32_t, std::uint32_t) override { return 0; }

  Target object_;
};

struct Services : uvo::test::StubFuzzServices {
  Registry registry;
};

Services& Shared() { return uvo::test::SharedFuzzServices<Services>(); }

// Takes one request through the serving path: read the arguments, demarshal them, invoke the
// method, marshal the answer and write it. A failed read or demarshal skips the method, but the
// leak checks at the end still run.
template <class Sig, class Invoker>
void Serve(const std::uint8_t* data, std::size_t size, bool rope, Invoker invoker) {
  Services& s = Shared();
  const SerializationBlock block{&s.allocator, s.serialization->Serializer(), &s.engine};
  // The services are shared between inputs and may hold blocks of their own, so the final check
  // compares with this count and not with zero. The inner scope destroys the call and its
  // arguments before that comparison.
  const std::int64_t live = s.allocator.LiveBlocks();
  {
    remoting::detail::CallAbstraction6<Target, Sig> call(invoker);
    MarshallingContext in{&s.registry, &s.allocator, &s.tracer, s.serialization->MetaInfo(), NullFlags{}, true};
    if (size < 4) return;
    // The last four bytes are the null flags and the rest are the arguments, so ten bytes leave
    // six for the arguments. They are copied because the position need not be aligned.
    std::memcpy(&in.nullFlags.word, data + size - 4, 4);
    size -= 4;
    result_t result = sOk;
    if (rope) {
      // Splitting in the middle lets a value straddle the two chunks: seven bytes become three and
      // four. With one byte the first chunk is empty.
      const std::size_t half = size / 2;
      rope_v1::ChunkNode leaves[2] = {rope_v1::MakeLeaf(data, data + half, stream_ids::RequestData),
                                      rope_v1::MakeLeaf(data + half, data + size, stream_ids::RequestData)};
      const rope_v1::ChunkNode request = rope_v1::MakeComposite(leaves, leaves + 2);
      SequentialRopeStreamReader reader;
      Require(reader.Assign(&request, stream_ids::RequestData) == sOk);
      result = call.DeserializeFromRope(block, reader);
      // A failed read must leave the reader where it started, with all bytes remaining; a
      // successful one may leave some bytes unread.
      Require(UVO_FAILED(result) ? reader.Remaining() == size : reader.Remaining() <= size);
    } else {
      std::uint32_t consumed = static_cast<std::uint32_t>(size);
      const BinaryInput range{data, data + size};
      result = call.DeserializeFromBuffer(block, range, &consumed);
      Require(UVO_FAILED(result) || consumed <= size);
    }
    if (UVO_SUCCEEDED(result)) result = call.Demarshal(in);
    if (UVO_SUCCEEDED(result)) {
      call.Invoke(&s.registry.object_);
      // The answer starts from empty null flags, so the flags that came with the request do not
      // carry over into it.
      MarshallingContext out{&s.registry, &s.allocator, &s.tracer, s.serialization->MetaInfo(), NullFlags{}, true};
      if (UVO_SUCCEEDED(call.Marshal(out))) {
        std::uint8_t* buffer = nullptr;
        std::uint32_t written = 0;
        // The result code is not needed: a buffer that is not null has to be freed either way, or
        // the block count below would be off.
        call.SerializeToBuffer(block, SerializedBuffer{&s.allocator, &buffer, &written});
        if (buffer != nullptr) s.allocator.Free(buffer);
      }
    }
  }
  Require(s.allocator.LiveBlocks() == live);
  // The one reference left is the object's own; the call, its arguments and the answer must have
  // given back theirs.
  Require(s.registry.object_.RefCount() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  // The top bit picks the rope form and the low three bits the signature, so 0x85 reads
  // Signature31 from a rope. The four bits between are ignored.
  const bool rope = (mode & 0x80) != 0;
  ++data;
  --size;
  switch (mode & 0x7) {
    case 0:
      // The unary plus turns the lambda into a plain function pointer, which becomes Serve's
      // Invoker type; this works only while the lambda captures nothing.
      Serve<Signature1>(data, size, rope, +[](Target*, const Identifier&, IObject*) -> result_t { return 0; });
      break;
    case 1:
      Serve<Signature5>(data, size, rope,
                        +[](Target*, const Identifier&, const std::uint32_t&, const DescribedObjectPtr* s) -> result_t {
                          // Only a schedule, of whatever kind, may arrive.
                          Require(s == nullptr || s->get() == nullptr ||
                                  remoting::detail::IsStructureBasedOn(s->descriptor(), ScheduleBase::SerializationId,
                                                             Shared().serialization->MetaInfo()));
                          return 0;
                        });
      break;
    case 2:
      Serve<Signature7>(data, size, rope,
                        +[](Target*, const Identifier&, const std::uint32_t&, DescribedObjectPtr* s) -> result_t {
                          // Stricter than the case above: a structure that is passed must have a
                          // schedule's descriptor even if it holds no object.
                          Require(s == nullptr || remoting::detail::IsStructureBasedOn(s->descriptor(),
                                                                             ScheduleBase::SerializationId,
                                                                             Shared().serialization->MetaInfo()));
                          return 0;
                        });
      break;
    case 3:
      Serve<Signature11>(data, size, rope, +[](Target*, const std::uint32_t&, const types::variant_t&) -> result_t {
        return 0;
      });
      break;
    case 4:
      Serve<Signature22>(data, size, rope, +[](Target*, const types::u16string_t&, IObject** out) -> result_t {
        return out != nullptr ? 0 : 1;
      });
      break;
    case 5:
      Serve<Signature31>(data, size, rope, +[](Target*, std::uint32_t* n, types::variant_t* v) -> result_t {
        // The peer's null flags can leave out either output, so each pointer is tested before it
        // is written.
        if (n != nullptr) *n = 1;
        if (v != nullptr) v->SetUInt32(2);
        return 0;
      });
      break;
    case 6:
      Serve<Signature33>(data, size, rope, +[](Target*, const std::uint64_t&, types::byte_range_t) -> result_t {
        return 0;
      });
      break;
    default:
      // The peer names the in-out range's size; the method fills half of it.
      Serve<Signature32>(data, size, rope, +[](Target*, const std::uint64_t&, types::byte_range_t& r) -> result_t {
        // An empty range has no first byte to write. A range of five bytes comes back with two,
        // and a range of one byte comes back empty.
        if (r.size() != 0) r.begin[0] = 1;
        r.end = r.begin + r.size() / 2;
        return 0;
      });
      break;
  }
  return 0;
}
