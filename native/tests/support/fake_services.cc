/*
 * Starts a node program as a child process and drives it from the test over HTTP on the loopback
 * address. The constructor blocks until the child prints one line of JSON with its two ports and
 * CA file, and everything later depends on those values. The code under test reaches the child
 * over https through the routing, while the test scripts replies and reads the recorded requests
 * over the plain port, through one helper that throws on failure. The destructor ends the child.
 */
#include "support/fake_services.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/run_task.h"

extern char** environ;

namespace tellora::test {

FakeServices::FakeServices(std::vector<std::string> hosts, int http_port)
    : hosts_(std::move(hosts)) {
  // Close-on-exec keeps these descriptors out of the child, apart from the copies made as its
  // stdin and stdout. If the child inherited the write end of its own stdin, it would never see
  // end of file when the destructor closes ours.
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::string joined;
  for (const auto& host : hosts_) joined += (joined.empty() ? "" : ",") + host;
  std::vector<std::string> args = {
      "node",        TELLORA_FAKE_SERVICES,    "--hosts", joined, "--lifetime", "600",
      "--http-port", std::to_string(http_port)};
  // The pointers refer into the strings of args, which must stay unchanged until the spawn
  // returns.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: with out[1] still open in this process, the read below
  // would never end if the child died without printing a line.
  close(in[0]);
  close(out[1]);
  stdin_fd_ = in[1];
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start node");
  }
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out[0]);
  // Parsing without exceptions turns an empty or cut-off line into a non-object, so a child that
  // exits early ends in the error below.
  auto started = nlohmann::json::parse(line, nullptr, false);
  if (!started.is_object()) throw std::runtime_error("the fake services did not start");
  http_port_ = started["httpPort"].get<int>();
  https_port_ = started["httpsPort"].get<int>();
  ca_file_ = started["ca"].get<std::string>();
  // The total limit has to stay above the 20 s that wait_for may hold a call open.
  client_ = platform::make_curl_http_client({.total_timeout = std::chrono::seconds(60)});
}

FakeServices::~FakeServices() {
  client_.reset();
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    int status = 0;
    // Allows about 2 s (100 polls of 20 ms) for an exit after stdin closes, then kills; the last
    // waitpid reaps the child so that no zombie remains.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

platform::HttpTestRouting FakeServices::routing() const {
  platform::HttpTestRouting routing;
  for (const auto& host : hosts_) {
    routing.connect_to.emplace_back(host, "127.0.0.1:" + std::to_string(https_port_));
  }
  routing.extra_ca_file = ca_file_;
  return routing;
}

// Blocks until the reply is in. The body is sent for POST only, and any status but 200 throws, as
// does a reply that is not JSON.
nlohmann::json FakeServices::control(const std::string& method, const std::string& path,
                                     const nlohmann::json& body) {
  platform::HttpRequest request;
  request.method = method;
  request.url = "http://127.0.0.1:" + std::to_string(http_port_) + path;
  if (method == "POST") {
    request.headers = {{"content-type", "application/json"}};
    request.body = body.dump();
  }
  request.body_limit = 64 * 1024 * 1024;
  auto outcome = run_task(runtime_, client_->send(std::move(request)));
  if (outcome.kind != platform::HttpOutcomeKind::Answered || outcome.response.status != 200) {
    throw std::runtime_error("fake services control call failed: " + path);
  }
  return nlohmann::json::parse(outcome.response.body);
}

void FakeServices::script(const std::string& method, const std::string& path,
                          std::vector<FakeReply> replies, const std::string& host) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& reply : replies) {
    nlohmann::json headers = nlohmann::json::array();
    // Becomes a two-element array, not an object member, so repeated names and their order
    // survive.
    for (const auto& [name, value] : reply.headers) headers.push_back({name, value});
    list.push_back({{"status", reply.status},
                    {"headers", headers},
                    {"body", reply.body},
                    {"chunked", reply.chunked},
                    {"hold", reply.hold},
                    {"drop", reply.drop},
                    {"repeat", reply.repeat}});
    if (!reply.body_file.empty()) list.back()["bodyFile"] = reply.body_file;
    if (reply.pace_bytes > 0) {
      list.back()["pace"] = {{"bytes", reply.pace_bytes}, {"everyMs", reply.pace_every_ms}};
    }
  }
  nlohmann::json call = {{"method", method}, {"path", path}, {"replies", list}};
  // The host key is left out, not sent empty, when the caller names none.
  if (!host.empty()) call["host"] = host;
  control("POST", "/_fake/script", call);
}

nlohmann::json FakeServices::requests() { return control("GET", "/_fake/requests", nullptr); }

nlohmann::json FakeServices::wait_for(std::size_t count) {
  return control("POST", "/_fake/wait", {{"count", count}, {"timeoutMs", 20'000}});
}

std::size_t FakeServices::held() {
  return control("GET", "/_fake/held", nullptr)["held"].get<std::size_t>();
}

std::size_t FakeServices::dropped() {
  return control("GET", "/_fake/dropped", nullptr)["dropped"].get<std::size_t>();
}

// Polls for about 20 s (2000 pauses of 10 ms) plus the time of the calls, and returns normally
// even if the count was not reached.
void FakeServices::wait_held(std::size_t count) {
  for (int i = 0; i < 2000 && held() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void FakeServices::release(const std::string& path) {
  // Starts as an object because a default json value would be sent as null when no path is given.
  nlohmann::json body = nlohmann::json::object();
  if (!path.empty()) body["path"] = path;
  control("POST", "/_fake/release", body);
}

nlohmann::json FakeServices::google_authorize(const std::string& address) {
  return control("POST", "/_fake/google/authorize", {{"url", address}});
}

nlohmann::json FakeServices::google_tokens() { return control("GET", "/_fake/google", nullptr); }

void FakeServices::reset() { control("POST", "/_fake/reset", nlohmann::json::object()); }

}  // namespace tellora::test
