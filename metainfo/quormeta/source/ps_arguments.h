#pragma once
// The argument forms of the client's remote methods: what each parameter is on the wire and on
// either side, over the framework's argument objects. A method's argument tuple lists one form per
// parameter in declaration order; the result is implied.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/descriptor_impl.h>
#include <component/uvo/serialization/serializer_base.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>
#include <component/uvo/util/rtl_impl/remote/argument_abstraction.h>
#include <component/uvo/util/rtl_impl/remote/record_argument.h>
#include <quorlink/interfaces.h>
#include <quorlink/records.h>
#include <quormeta/client_records.h>

#include <cstdint>
#include <type_traits>

namespace quormeta::ps {

namespace arg = uvo::remoting::arg;
namespace ser = uvo::ser;
namespace tags = uvo::remoting::tags;
using uvo::remoting::Tuple1;
using uvo::remoting::Tuple2;
using uvo::remoting::Tuple3;
using uvo::remoting::Tuple4;
using uvo::remoting::Tuple5;
using uvo::remoting::Tuple6;
using uvo::types::string_t;
using uvo::types::u16string_t;
using uvo::types::vector_t;

// Scalars. Unsigned 32-bit values and enumerations travel with the code of the result.

using InInt32 = arg::InValue<std::int32_t, ser::kTypeInt32>;
using InUInt32 = arg::InValue<std::uint32_t, ser::kTypeInt32>;
using InUInt16 = arg::InValue<std::uint16_t, ser::kTypeInt16>;
using InDateTime = arg::InValue<std::uint64_t, ser::kTypeDateTime>;
using OutDateTime = arg::OutValue<std::uint64_t, ser::kTypeDateTime>;
using InOutInt32 = arg::InOutValue<std::int32_t, ser::kTypeInt32>;

template <class E>
requires std::is_enum_v<E> &&(sizeof(E) == 4) using InEnum = arg::InValue<E, ser::kTypeInt32>;

// Strings: UTF-8 logins, passwords, session ids and threat names; UTF-16 everything else.

using InString = arg::InValue<string_t, ser::kTypeString>;
using OutString = arg::OutValue<string_t, ser::kTypeString>;
using InWideString = arg::InValue<u16string_t, ser::kTypeWideString>;
using OutWideString = arg::OutValue<u16string_t, ser::kTypeWideString>;
using InOutWideString = arg::InOutValue<u16string_t, ser::kTypeWideString>;

// Vectors: the slot holds the vector's address, the element helper walks it.

inline constexpr std::uint32_t kValueVectorFlags = ser::kFlagVector | ser::kFlagPointer;
inline constexpr std::uint32_t kRecordVectorFlags = ser::kFlagNested | ser::kFlagVector | ser::kFlagPointer;
static_assert(kValueVectorFlags == 0xA000 && kRecordVectorFlags == 0x1A000);

using InBytes =
    arg::InValue<uvo::types::byte_vector_t, ser::kTypeByte, kValueVectorFlags, &ser::kValueVectorHelper<unsigned char>>;
using OutWideStrings = arg::OutValue<vector_t<u16string_t>, ser::kTypeWideString, kValueVectorFlags,
                                     &ser::kValueVectorHelper<u16string_t>>;
using OutValidationResults =
    arg::OutValue<quor_service::security::ValidationResults, ser::kTypeByte, kValueVectorFlags,
                  &ser::kValueVectorHelper<quor_service::security::certificate_validate_result::Enum>>;

template <class S>
using InRecords = arg::InValue<vector_t<S>, S::SerializationId, kRecordVectorFlags, &ser::kStructVectorHelper<S>>;
template <class S>
using OutRecords = arg::OutValue<vector_t<S>, S::SerializationId, kRecordVectorFlags, &ser::kStructVectorHelper<S>>;
template <class S>
using InOutRecords = arg::InOutValue<vector_t<S>, S::SerializationId, kRecordVectorFlags, &ser::kStructVectorHelper<S>>;

// Records, named on the wire by their serialization id.

using arg::InOutRecord;
using arg::InOutRecordPtr;
using arg::InRecord;
using arg::InRecordPtr;
using arg::OutRecord;
using arg::OutRecordPtr;

// Objects of a declared interface, travelling as handles of that interface's id.

using arg::InInterface;
using arg::OutInterface;

// The settings as IQuorClientConstruct::Construct and IQuorClientSettings::SetSettings take them.
using SettingsSignature = uvo::remoting::Tuple2<InRecordPtr<quor_service::QuorClientSettings>>;

}  // namespace quormeta::ps
