/*
 * Keeps serialization failures as a linked chain of error objects, each with a result code, the
 * descriptors involved and a stream offset. The serializer side creates a record, appends it to a
 * chain and later stamps the offset on the whole chain. Readers go through the two interfaces,
 * reading text and details and stepping along with GetNext.
 */
#include <component/uvo/serialization/binary_serialization_error.h>

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>

namespace uvo {

namespace {

// Two codes get a wording specific to serialization; the rest fall back to the general text of the
// code.
std::string_view MessageOf(result_t result) noexcept {
  switch (result) {
    case eInvalidArgument:
      return "Invalid descriptor or buffer pointer passed";
    case eUnspecified:
      return "Serializer can't deserialize specified object with specified descriptor";
    default:
      return GetResultCodeText(result);
  }
}

// Id 0 maps to IBinarySerializationError, so an IObject obtained that way is the one From can cast
// back. Mapping it to ISerializationError would break that cast.
class BinarySerializationError : public ISerializationError,
                                 public IBinarySerializationError,
                                 public serialization::ErrorRecord {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IBinarySerializationError>,
                                     InterfaceEntry<IBinarySerializationError::Iid, IBinarySerializationError>,
                                     InterfaceEntry<ISerializationError::Iid, ISerializationError>>;

  BinarySerializationError(result_t result, const SerObjDescriptor* descriptor, const SerFieldDescriptor* field,
                           std::int32_t index)
      : ErrorRecord(result, descriptor, field, index) {}
  virtual ~BinarySerializationError() = default;

  result_t GetResult(result_t* result) noexcept override {
    if (result == nullptr) return eInvalidArgument;
    *result = Result();
    return sOk;
  }

  result_t GetText(types::u16string_t* text) noexcept override {
    return serialization::ChainText(*this, MessageOf(Result()), text);
  }

  result_t GetOffset(std::uint32_t* offset) noexcept override {
    if (offset == nullptr) return eInvalidArgument;
    *offset = offset_;
    return sOk;
  }

  result_t GetDetails(SerializationErrorDetails* details) noexcept override {
    if (details == nullptr) return eInvalidArgument;
    *details = Details();
    return sOk;
  }

  result_t GetNext(IBinarySerializationError** next) noexcept override {
    if (next == nullptr) return eInvalidArgument;
    next_.CopyTo(next);
    // At the end of the chain the caller gets null and sFalse, not an error.
    return *next != nullptr ? sOk : sFalse;
  }

  const BinarySerializationError* NextError() const noexcept { return From(next_.get()); }

  // Walks to the last record, so appending C to A, B gives A, B, C. The record must not be in the
  // chain already, or the chain would loop and such walks would never end.
  void Append(BinarySerializationError* error) noexcept {
    BinarySerializationError* last = this;
    while (last->next_) last = From(last->next_.get());
    last->next_.assign(error);
  }

  // Overwrites the offset of every record in the chain; one appended later keeps its own until the
  // next call.
  void SetOffset(std::uint32_t offset) noexcept {
    for (BinarySerializationError* error = this; error != nullptr; error = From(error->next_.get()))
      error->offset_ = offset;
  }

  // Chains hold only objects of this class, seen through IBinarySerializationError.
  static BinarySerializationError* From(IObject* object) noexcept {
    // The cast is unchecked and goes by way of IBinarySerializationError. Null stays null, which
    // ends the walks above.
    return static_cast<BinarySerializationError*>(static_cast<IBinarySerializationError*>(object));
  }
  static BinarySerializationError* From(IBinarySerializationError* object) noexcept {
    return static_cast<BinarySerializationError*>(object);
  }

 private:
  std::uint32_t offset_ = 0;
  iface_ptr_t<IBinarySerializationError> next_;
};

}  // namespace

// Asks for interface id 0, which yields the pointer that the two functions below expect.
result_t CreateBinarySerializationError(IServiceLocator* locator, result_t result, const SerObjDescriptor* descriptor,
                                        const SerFieldDescriptor* field, std::int32_t index, IObject** out) noexcept {
  return CreateObjectInstance<BinarySerializationError, SimpleObjectFactory>(locator, 0, reinterpret_cast<void**>(out),
                                                                             result, descriptor, field, index);
}

void AppendBinarySerializationError(IObject** chain, IObject* error) noexcept {
  if (chain == nullptr || error == nullptr) return;
  // The first error becomes the head and stays there, so a chain reads from oldest to newest. The
  // detach leaves the reference with the caller's slot.
  if (*chain == nullptr) {
    *chain = iface_ptr_t<IObject>(error).detach();
    return;
  }
  BinarySerializationError::From(*chain)->Append(BinarySerializationError::From(error));
}

void SetBinarySerializationErrorOffset(IObject* chain, std::uint32_t offset) noexcept {
  // An empty chain is allowed and does nothing.
  if (BinarySerializationError* head = BinarySerializationError::From(chain)) head->SetOffset(offset);
}

}  // namespace uvo
