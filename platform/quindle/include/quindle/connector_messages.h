// What the task manager answers for the management server's connector: two messages and the
// request that fills an account list.
#pragma once

#include <quindle/types.h>

namespace quindle {
// Message class of the connector: the roaming state (id 1: a 32-bit value out, 0 when not roaming)
// and a user request (id 2: the text as a string object in the context, the request as a
// serializable buffer, or none). Both answer 1 when handled.
inline constexpr tDWORD kMsgClassConnector = 0x27A0FBA9;
inline constexpr tDWORD kMsgRoamingState = 1;
inline constexpr tDWORD kMsgUserRequest = 2;
// RequestTask (task 0) with this request fills the account list (class 0x22A900) it is given with
// the accounts the product knows; 1 when it did.
inline constexpr tDWORD kRequestAccountList = 0x22A900;
}  // namespace quindle
