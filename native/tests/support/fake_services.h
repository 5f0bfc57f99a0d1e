// The scripted fake services program (tests/fake-services/fake-services.mjs) run for one
// test: it listens on 127.0.0.1, speaks http and https (a certificate for the given hosts
// from a test CA) and records every request. The object scripts replies, reads the records
// and releases held replies through the program's control API; the program ends when the
// object goes away (its standard input closes).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/runtime.h"

namespace tellora::test {

struct FakeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;
  bool hold = false;
  bool drop = false;
  bool repeat = false;
  std::string body_file;  // a file whose bytes are the body, read when answering
  // The body sent `pace_bytes` at a time, `pace_every_ms` apart (0: at once).
  std::size_t pace_bytes = 0;
  int pace_every_ms = 0;
};

class FakeServices {
 public:
  // Starts the program for `hosts`, its plain http port `http_port` (0: any free one);
  // throws when it does not start.
  explicit FakeServices(std::vector<std::string> hosts = {"corvellan.example"}, int http_port = 0);
  ~FakeServices();
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  const std::string& ca_file() const { return ca_file_; }
  // Every host of the constructor connected to the https port, with the test CA.
  platform::HttpTestRouting routing() const;

  // With `host`, only requests whose Host header names it get these replies.
  void script(const std::string& method, const std::string& path, std::vector<FakeReply> replies,
              const std::string& host = "");
  // The recorded requests (objects with scheme, method, path, query, headers, body).
  nlohmann::json requests();
  // Waits until at least `count` requests were recorded (at most 20 s); answers them all.
  nlohmann::json wait_for(std::size_t count);
  std::size_t held();
  // Requests whose client left before their answer.
  std::size_t dropped();
  // Waits until at least `count` replies are held (at most 20 s).
  void wait_held(std::size_t count);
  void release(const std::string& path = "");
  void reset();
  // Google's consent page for `address`: the problems found in its pairs, and the code,
  // loopback port and state of the redirect (see the program's header).
  nlohmann::json google_authorize(const std::string& address);
  // The refresh and access tokens the fake Google issued.
  nlohmann::json google_tokens();

 private:
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body);

  std::vector<std::string> hosts_;
  int pid_ = -1;
  int stdin_fd_ = -1;
  int http_port_ = 0;
  int https_port_ = 0;
  std::string ca_file_;
  platform::Runtime runtime_{1, 1};
  std::shared_ptr<platform::HttpClient> client_;
};

}  // namespace tellora::test
