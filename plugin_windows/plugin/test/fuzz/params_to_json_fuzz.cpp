// Bytes steer the building of a container of finite values (names and texts with quotation
// marks, backslashes, control and non-ASCII characters; every type, nested containers and arrays
// with empty elements). Its JSON text, read back by the console's typed reader, gives a container
// whose text is the same.
#include "params_to_json_converter.h"

#include "support/fuzz_require.h"
#include "text.h"
#include "typed_json.h"

#include <component/uvo/rtl/ref.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using uvo::test::Require;
using uvo::Ref;
using QNPAR::Value;

// Bytes of the input are drawn one by one to build a tree of values, which is written as JSON,
// read back and written again; the two texts must match. The texts are compared and not the
// values, so a value may come back as another type if it is written the same way. Container and
// Member call each other, and the depth limit ends that recursion. Both draw from one shared read
// position, so a change in the order of draws changes what an existing input builds.
constexpr int kMaxDepth = 4;

// The next bytes of the input; zeros once it is used up.
class Bytes {
 public:
  // Only the pointer is kept, so the input must outlive this object.
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // A container begun after the end of the input draws 0 and gets no members, so building comes to
  // an end.
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  // Fills the value byte by byte in the machine's own order, so a floating-point type can come out
  // as infinity or NaN; the callers filter those.
  template <class T>
  T Raw() {
    unsigned char bytes[sizeof(T)];
    for (unsigned char& byte : bytes) byte = Next();
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class Builder {
 public:
  explicit Builder(Bytes& bytes) : bytes_(bytes) { QNPAR_CreateValuesFactory(factory_.put()); }

  Ref<QNPAR::Params> Container(int depth) {
    Ref<QNPAR::Params> params;
    QNPAR_CreateParams(params.put());
    // At most four members. At the depth limit no byte is drawn and the container stays empty.
    const int members = depth < kMaxDepth ? bytes_.Next() % 5 : 0;
    for (int i = 0; i < members; ++i) {
      const std::u16string name = Text(4);
      // The member is built before its name is looked up, so a repeated name uses up the same
      // bytes; the first value stays and the later one is dropped.
      Ref<Value> value = Member(depth);
      if (!params->DoesExist(name.c_str())) params->AddValue(name.c_str(), value.get());
    }
    return params;
  }

 private:
  // Code units a text is made of: the ones JSON escapes, non-ASCII ones and a surrogate pair.
  std::u16string Text(int longest) {
    static constexpr char16_t kUnits[] = {u'a', u'"', u'\\', u'\t', u'\n', u'\b', u'\f', u'\r', 0x01, 0x1F, u'/',
                                          0x7F, 0xE4, 0x20AC, 0xFFFD};
    std::u16string text;
    const int length = bytes_.Next() % (longest + 1);
    for (int i = 0; i < length; ++i) {
      // 0xFF is tested first, as it would otherwise count as odd. It adds two code units, so a
      // text can hold twice `longest`. An even pick chooses from the table: 2 gives index 1, the
      // quotation mark, and 30 wraps round to index 0, the letter a.
      const std::uint8_t pick = bytes_.Next();
      if (pick == 0xFF) {
        text += u"\U0001F600";
      } else if (pick % 2 == 0) {
        text.push_back(kUnits[(pick / 2) % (sizeof kUnits / sizeof kUnits[0])]);
      } else {
        // Odd picks give printable ASCII, 0x20 to 0x7E: 1 gives 0x21, the exclamation mark.
        text.push_back(static_cast<char16_t>(0x20 + pick % 0x5F));
      }
    }
    return text;
  }

  // The cast is unchecked, so T must be the class that belongs to `type`. The typed pointer holds
  // no reference and is valid only while the returned Ref lives.
  template <class T>
  Ref<Value> Made(Value::Types type, T** typed) {
    Ref<Value> value;
    factory_->CreateValue(type, value.put());
    *typed = static_cast<T*>(value.get());
    return value;
  }

  Ref<Value> Member(int depth) {
    // The draw gives 1 to 11, as many numbers as the switch has cases; a byte of 12 gives 2.
    const auto type = static_cast<Value::Types>(1 + bytes_.Next() % 11);
    switch (type) {
      case Value::STRING_T: {
        QNPAR::StringValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        typed->SetValue(Text(8).c_str());
        return value;
      }
      case Value::BOOL_T: {
        QNPAR::BoolValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        typed->SetValue((bytes_.Next() & 1) != 0);
        return value;
      }
      case Value::INT_T: {
        QNPAR::IntValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        typed->SetValue(bytes_.Raw<std::int32_t>());
        return value;
      }
      case Value::LONG_T: {
        QNPAR::LongValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        typed->SetValue(bytes_.Raw<std::int64_t>());
        return value;
      }
      case Value::DATE_TIME_T: {
        QNPAR::DateTimeValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        typed->SetValue(bytes_.Raw<std::int32_t>());
        return value;
      }
      case Value::DATE_T: {
        QNPAR::DateValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        std::string date;
        // Characters run from 1 to 0x7F; a zero would cut the C string short. The text need not
        // look like a date.
        for (int i = bytes_.Next() % 12; i > 0; --i) date.push_back(static_cast<char>(1 + bytes_.Next() % 0x7F));
        typed->SetValue(date.c_str());
        return value;
      }
      case Value::BINARY_T: {
        QNPAR::BinaryValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        std::string block;
        // Zero bytes are welcome here, because the size is passed along with the data.
        for (int i = bytes_.Next() % 8; i > 0; --i) block.push_back(static_cast<char>(bytes_.Next()));
        typed->SetValue(block.data(), block.size());
        return value;
      }
      case Value::FLOAT_T: {
        QNPAR::FloatValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        const auto number = bytes_.Raw<float>();
        // JSON has no number form for infinity or NaN, so these become 0.
        typed->SetValue(std::isfinite(number) ? number : 0.0F);
        return value;
      }
      case Value::DOUBLE_T: {
        QNPAR::DoubleValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        const auto number = bytes_.Raw<double>();
        typed->SetValue(std::isfinite(number) ? number : 0.0);
        return value;
      }
      case Value::PARAMS_T: {
        const Ref<QNPAR::Params> nested = Container(depth + 1);
        Ref<QNPAR::ParamsValue> value;
        QNPAR::CreateValue(nested.get(), value.put());
        return Ref<Value>(value.get());
      }
      case Value::ARRAY_T: {
        QNPAR::ArrayValue* typed = nullptr;
        Ref<Value> value = Made(type, &typed);
        const int count = depth < kMaxDepth ? bytes_.Next() % 4 : 0;
        // The size is set before the loop, so an index that the loop skips still counts as an
        // element.
        typed->SetSize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
          // Some elements stay empty.
          if (bytes_.Next() % 4 != 0) typed->SetAt(static_cast<std::size_t>(i), Member(depth + 1).get());
        }
        return value;
      }
    }
    return Ref<Value>();
  }

  Bytes& bytes_;
  Ref<QNPAR::ValuesFactory> factory_;
};

std::string Written(const QNPAR::Params& params) {
  std::u16string text;
  product::connector::helpers::WriteJsonParamsObject(text, params);
  return console::Utf8(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The library is set up before the first value is made, and the inner block lets go of the
  // containers before it is shut down.
  QNPAR_Initialize();
  {
    Bytes bytes(data, size);
    const Ref<QNPAR::Params> built = Builder(bytes).Container(0);
    const std::string written = Written(*built);
    Ref<QNPAR::Params> read;
    console::ReadParamsJson(written, read.put());
    Require(Written(*read) == written);
  }
  QNPAR_Deinitialize();
  return 0;
}
