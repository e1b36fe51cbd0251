// SPDX-License-Identifier: MIT
#pragma once
// What the service's fuzz targets share: a client that answers with the fuzzer's bytes.

#include <cstdint>
#include <string>

#include "service/Upstream.h"

class BytesClient : public svc::Client {
 public:
  explicit BytesClient(std::string body)
      : Client("fuzz", std::nullopt, 1), body_(std::move(body)) {}
  svc::Answer Get(const std::string&, const std::vector<std::string>&) override {
    svc::Answer a;
    // The first byte picks the status the body comes with.
    static const long statuses[] = {200, 200, 200, 404, 429, 403, 500, 302};
    a.status = body_.empty() ? 200 : statuses[static_cast<unsigned char>(body_[0]) % 8];
    a.headers["content-type"] = "application/json";
    a.body = body_.empty() ? body_ : body_.substr(1);
    return a;
  }

 private:
  std::string body_;
};
