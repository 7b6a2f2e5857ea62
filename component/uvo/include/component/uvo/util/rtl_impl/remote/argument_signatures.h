#pragma once
// The argument tuples of the framework's remoted methods, one per distinct parameter list
// (interface id and method index in the comments). Each gives one proxy-side class,
// detail::ArgumentsAbstraction6<SignatureN>, and one stub-side class,
// detail::CallAbstraction6<Interface, SignatureN>.

#include <component/uvo/serialization/disk_info.h>
#include <component/uvo/serialization/schedule_records.h>
#include <component/uvo/util/rtl_impl/remote/argument_abstraction.h>

#include <array>
#include <cstdint>

namespace uvo::remoting::signatures {

// A 16-byte identifier held through a pointer (a schedule receiver's id).
using Identifier = std::array<std::uint8_t, 16>;
using InIdentifier = arg::InValue<Identifier, ser::kTypeByte, ser::kFlagFixedArray>;
// Identifiers returned as one byte vector, 16 bytes each.
using OutIdentifiers =
    arg::OutValue<types::byte_vector_t, ser::kTypeByte, ser::kFlagVector | ser::kFlagPointer>;
using InU32 = arg::InValue<std::uint32_t, ser::kTypeInt32>;
using OutU32 = arg::OutValue<std::uint32_t, ser::kTypeInt32>;
using InU64 = arg::InValue<std::uint64_t, ser::kTypeInt64>;
using OutU64 = arg::OutValue<std::uint64_t, ser::kTypeInt64>;
using OutBool = arg::OutValue<bool, ser::kTypeBool>;
using InDateTime = arg::InValue<std::uint64_t, ser::kTypeDateTime>;
using OutDateTime = arg::OutValue<std::uint64_t, ser::kTypeDateTime>;
using InWideString = arg::InValue<types::u16string_t, ser::kTypeWideString>;
using OutWideString = arg::OutValue<types::u16string_t, ser::kTypeWideString>;
using OutWideStrings = arg::OutValue<types::vector_t<types::u16string_t>, ser::kTypeWideString,
                                     ser::kFlagVector | ser::kFlagPointer, &ser::kValueVectorHelper<types::u16string_t>>;
using InVariant = arg::InValue<types::variant_t, ser::kTypeTypedValue>;
using OptionalVariant = arg::OptionalOut<types::variant_t, ser::kTypeTypedValue>;
using OptionalU32 = arg::OptionalOut<std::uint32_t, ser::kTypeInt32>;
using OutScheduleDescriptors =
    arg::OutValue<types::vector_t<ScheduleDescriptor>, SerTypeTraits<ScheduleDescriptor>::kSerializationId,
                  ser::kFlagsNestedVector | ser::kFlagPointer, &ser::kStructVectorHelper<ScheduleDescriptor>>;

using Signature1 = Tuple3<InIdentifier, arg::InObject<0x34FB3221>>;                 // 0x1DAA4E9A.0
using Signature2 = Tuple2<InIdentifier>;                                             // 0x1DAA4E9A.1
using Signature3 = Tuple2<OutIdentifiers>;                                           // 0x1DAA4E9A.2
using Signature4 = Tuple3<InIdentifier, arg::OutObject<0x34FB3221>>;                // 0x1DAA4E9A.3
using Signature5 = Tuple4<InIdentifier, InU32, arg::InStruct<ScheduleBase>>;        // 0x1DAA4E9A.4
using Signature6 = Tuple3<InIdentifier, InU32>;                                      // 0x1DAA4E9A.5
using Signature7 = Tuple4<InIdentifier, InU32, arg::SerIdStruct<ScheduleBase>>;     // 0x1DAA4E9A.6
using Signature8 = Tuple3<InIdentifier, OutScheduleDescriptors>;                     // 0x1DAA4E9A.7
using Signature9 = Tuple1;  // 0x1DAA4E9A.8-10, 0xEF80CE2C.0/.2, 0xBB80B917.0, 0x9215F5EC.0, ...
using Signature10 = Tuple3<InU32, OptionalVariant>;                                  // 0x3A4E9AE4.0
using Signature11 = Tuple3<InU32, InVariant>;                                        // 0x3A4E9AE4.1
using Signature12 = Tuple2<arg::OutObject<0xD7D72096>>;                              // 0x3A4E9AE4.2
using Signature13 = Tuple2<OptionalU32>;                                             // 0x3A4E9AE4.3
using Signature14 = Tuple2<OutDateTime>;                                             // 0x79E672F8.2-4
using Signature15 = Tuple2<InDateTime>;                                              // 0x79E672F8.7-9
using Signature16 = Tuple2<arg::OutObject<0xC37CF79A>>;                              // 0x9215F5EC.1/.2
using Signature17 = Tuple2<OutWideString>;                                           // 0x9890BE5D.1, 0x79E672F8.0
using Signature18 = Tuple2<arg::OutStruct<PhysicalDiskGeometry>>;                    // 0x9890BE5D.2
using Signature19 = Tuple2<OutBool>;                                                 // 0x9890BE5D.3
using Signature20 = Tuple2<arg::OutObject<0xF3C0101D>>;                              // 0xBA90AFAD.0
using Signature21 = Tuple2<arg::OutObject<0xAC667D1A>>;                              // 0xBA90AFAD.1
using Signature22 = Tuple3<InWideString, arg::OutObject<0xBCCF76D2>>;               // 0xBA90AFAD.2
using Signature23 = Tuple3<InWideString, arg::OutObject<0x9890BE5D>>;               // 0xBA90AFAD.3
using Signature24 = Tuple2<OutWideStrings>;                                          // 0xBCCF76D2.0
using Signature25 = Tuple2<arg::OutStruct<LogicalDriveInfo>>;                        // 0xBCCF76D2.1
using Signature26 = Tuple2<arg::OutObject<0x9890BE5D>>;                              // 0xBCCF76D2.2, 0xAC667D1A.1/.2
using Signature27 = Tuple2<OutU32>;  // 0xC37CF79A.0, 0x9890BE5D.0, 0xB9A5309B.0/.2, 0x79E672F8.1
using Signature28 = Tuple2<arg::OutObject<0xBCCF76D2>>;                              // 0xC37CF79A.1, 0xF3C0101D.1/.2
using Signature29 = Tuple2<arg::OutStruct<DiskPartitionLocation>>;                   // 0xC37CF79A.2
using Signature30 = Tuple2<arg::OutObject<0x9215F5EC>>;                              // 0xC37CF79A.3, 0x9890BE5D.4
using Signature31 = Tuple3<OptionalU32, OptionalVariant>;                            // 0xD7D72096.1
using Signature32 = Tuple3<InU64, arg::InOutRange>;                                  // 0xDA9951FC.0
using Signature33 = Tuple3<InU64, arg::InRange>;                                     // 0xDA9951FC.1
using Signature34 = Tuple2<OutU64>;                                                  // 0xDA9951FC.3, 0x79E672F8.5
using Signature35 = Tuple2<InU64>;                                                   // 0xDA9951FC.4
using Signature36 = Tuple2<InU32>;  // 0xEF80CE2C.1, 0xB9A5309B.1, 0x79E672F8.6, 0xD7D72096.2

}  // namespace uvo::remoting::signatures
