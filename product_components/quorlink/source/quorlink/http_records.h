#pragma once
// The records of one HTTP exchange as the REST client, the sessions and the services fill them.

#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace quor_service::http {

enum class QuorHttpMethod : std::uint8_t { Get = 0, Post = 1, Put = 2, Delete = 3 };

enum class AuthorizationType : std::uint8_t { Basic = 0, Ntlm = 1, Negotiate = 2 };

struct Header {
  uvo::types::string_t name;
  uvo::types::string_t value;
};
using HeaderList = uvo::types::vector_t<Header>;

// Only the kind reaches the platform client; login and domain are traced, the third string is unused.
struct Authorization {
  AuthorizationType authorizationType = AuthorizationType::Basic;
  uvo::types::u16string_t login;
  uvo::types::u16string_t domain;
  uvo::types::u16string_t reserved;
};

struct RequestParams {
  QuorHttpMethod requestType = QuorHttpMethod::Get;
  HeaderList headers;
  std::uint32_t connectionTimeOut = 0;  // milliseconds
  std::uint32_t requestTimeOut = 0;     // milliseconds
  Authorization authorization;
  uvo::types::u16string_t certificatesFile;  // the trusted certificate's file, empty when none
  uvo::types::u16string_t body;              // sent as UTF-8; empty means no body
  // The bodies of this exchange (request and answer) carry secrets: traced by length only.
  bool secretBodies = false;
};

struct ResponseParams {
  HeaderList headers;
  uvo::types::string_t contentType;
  std::uint16_t statusCode = 0;
  uvo::types::string_t serverAddress;
  uvo::types::u16string_t body;
};

}  // namespace quor_service::http

namespace quor_service::rest {

using http::RequestParams;
using http::ResponseParams;

// A REST resource's path with its query (for example "/api/1.0/boards"), relative to the service URL.
struct QuorRestRequest : RequestParams {
  uvo::types::u16string_t path;
};

}  // namespace quor_service::rest
