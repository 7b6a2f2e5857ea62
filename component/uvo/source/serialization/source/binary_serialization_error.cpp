#include <component/uvo/serialization/binary_serialization_error.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/text/conversion.h>

#include <string>

namespace uvo {

namespace {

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

class BinarySerializationError : public ISerializationError, public IBinarySerializationError {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IBinarySerializationError>,
                                     InterfaceEntry<IBinarySerializationError::Iid, IBinarySerializationError>,
                                     InterfaceEntry<ISerializationError::Iid, ISerializationError>>;

  BinarySerializationError(result_t result, const SerObjDescriptor* descriptor, const SerFieldDescriptor* field,
                           std::int32_t index)
      : result_(result), index_(index) {
    if (descriptor != nullptr) {
      descriptor_ = *descriptor;
      if (descriptor->name != nullptr) descriptorName_ = descriptor->name;
    }
    if (field != nullptr) {
      field_ = *field;
      plainField_ = field->flags < 0x1000;
      if (field->name != nullptr) fieldName_ = field->name;
    }
  }
  virtual ~BinarySerializationError() = default;

  result_t GetResult(result_t* result) noexcept override {
    if (result == nullptr) return eInvalidArgument;
    *result = result_;
    return sOk;
  }

  result_t GetText(types::u16string_t* text) noexcept override {
    if (text == nullptr) return eInvalidArgument;
    try {
      std::string path;
      for (const BinarySerializationError* error = this; error != nullptr; error = From(error->next_.get()))
        serialization::PrependErrorPathElement(path, error->descriptorName_, error->fieldName_, error->index_,
                                               error == this);
      path.append(": ").append(MessageOf(result_));
      *text = text::MultiByteToWide(path);
      return sOk;
    } catch (...) {
      return eOutOfMemory;
    }
  }

  result_t GetOffset(std::uint32_t* offset) noexcept override {
    if (offset == nullptr) return eInvalidArgument;
    *offset = offset_;
    return sOk;
  }

  result_t GetDetails(SerializationErrorDetails* details) noexcept override {
    if (details == nullptr) return eInvalidArgument;
    *details = SerializationErrorDetails{descriptorName_.c_str(), fieldName_.c_str(), plainField_, index_,
                                               descriptor_, field_};
    return sOk;
  }

  result_t GetNext(IBinarySerializationError** next) noexcept override {
    if (next == nullptr) return eInvalidArgument;
    *next = next_.get();
    if (*next == nullptr) return sFalse;
    (*next)->AddRef();
    return sOk;
  }

  void Append(BinarySerializationError* error) noexcept {
    BinarySerializationError* last = this;
    while (last->next_) last = From(last->next_.get());
    last->next_.assign(error);
  }

  void SetOffset(std::uint32_t offset) noexcept {
    for (BinarySerializationError* error = this; error != nullptr; error = From(error->next_.get())) error->offset_ = offset;
  }

  // Chains hold only objects of this class, seen through IBinarySerializationError.
  static BinarySerializationError* From(IObject* object) noexcept {
    return static_cast<BinarySerializationError*>(static_cast<IBinarySerializationError*>(object));
  }
  static BinarySerializationError* From(IBinarySerializationError* object) noexcept {
    return static_cast<BinarySerializationError*>(object);
  }

 private:
  result_t result_;
  std::uint32_t offset_ = 0;
  std::string descriptorName_;
  std::string fieldName_;
  bool plainField_ = false;
  std::int32_t index_;
  SerObjDescriptor descriptor_{};
  SerFieldDescriptor field_{};
  iface_ptr_t<IBinarySerializationError> next_;
};

}  // namespace

result_t CreateBinarySerializationError(IServiceLocator* locator, result_t result, const SerObjDescriptor* descriptor,
                                        const SerFieldDescriptor* field, std::int32_t index, IObject** out) noexcept {
  return CreateObjectInstance<BinarySerializationError, SimpleObjectFactory>(locator, 0, reinterpret_cast<void**>(out),
                                                                             result, descriptor, field, index);
}

void AppendBinarySerializationError(IObject** chain, IObject* error) noexcept {
  if (chain == nullptr || error == nullptr) return;
  if (*chain == nullptr) {
    error->AddRef();
    *chain = error;
    return;
  }
  BinarySerializationError::From(*chain)->Append(BinarySerializationError::From(error));
}

void SetBinarySerializationErrorOffset(IObject* chain, std::uint32_t offset) noexcept {
  if (BinarySerializationError* head = BinarySerializationError::From(chain)) head->SetOffset(offset);
}

}  // namespace uvo
