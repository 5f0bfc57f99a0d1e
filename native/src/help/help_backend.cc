/*
 * Builds the shared state behind help questions and reference lookups and decides which requests
 * may run. register_help_request admits a request by storing a cancel sender in the gate under its
 * kind and id, and the HelpRegistration it returns removes that entry when destroyed.
 * cancel_help_request and mark_help_closing reach running requests through the same map. These
 * steps take the gate's lock, so a cancel finds its request either running or not yet registered,
 * never half admitted.
 */
#include "help/help_backend.h"

#include <algorithm>

#include "commands/text_measures.h"
#include "config/app_configuration.h"
#include "settings/maker_site.h"

namespace tellora {
namespace {

// The initializers are positional and share one type, so their order must follow HelpKindTexts;
// two swapped lines would still compile. A status such as 503 goes between the sixth and seventh
// texts.
constexpr HelpKindTexts kQuestionTexts{
    "Yardım asistanına bağlanılamadı. İnternet bağlantınızı kontrol edip tekrar deneyin.",
    "Önce devam eden yardım sorusunu bekle veya iptal et.",
    "Yardım isteği iptal edildi.",
    "Yardım asistanı zamanında yanıt vermedi. Daha sonra tekrar deneyin.",
    "Yardım için soru sınırına ulaşıldı. Bir dakika sonra tekrar deneyin.",
    "Yardım hizmeti şu anda kullanılamıyor (HTTP ",
    "). Daha sonra tekrar deneyin.",
    "Yardım hizmetinden geçerli bir yanıt alınamadı.",
};

constexpr HelpKindTexts kLookupTexts{
    "Kaynak hizmetine bağlanılamadı. İnternet bağlantınızı kontrol edip tekrar deneyin.",
    "Devam eden kaynak aramasını bekle veya iptal et.",
    "Kaynak araması iptal edildi.",
    "Kaynak araması zamanında tamamlanmadı. Daha sonra tekrar deneyin.",
    "Kaynak arama sınırına ulaşıldı. Biraz bekleyip tekrar deneyin.",
    "Kaynak hizmeti şu anda kullanılamıyor (HTTP ",
    ").",
    "Kaynak hizmetinden geçerli bir yanıt alınamadı.",
};

}  // namespace

const HelpKindTexts& help_texts(HelpKind kind) {
  return kind == HelpKind::Question ? kQuestionTexts : kLookupTexts;
}

std::string help_user_agent(std::string_view version) {
  return "Tellora/" + std::string(version) + " (" + std::string(kMakerSiteOrigin) + "/)";
}

std::shared_ptr<platform::HttpClient> build_help_http_client(
    const platform::HttpTestRouting& routing) {
  // A question may take 90 s: the layer's own total limit stays off (zero).
  return platform::make_curl_http_client({.connect_timeout = std::chrono::seconds(8),
                                          .total_timeout = std::chrono::milliseconds(0),
                                          .threads = 8,
                                          .routing = routing});
}

HelpBackend::HelpBackend(HelpBackendOptions options)
    : gate_(std::make_shared<PoisonableMutex<HelpGate>>()),
      clock_(options.clock ? std::move(options.clock) : system_ai_clock()),
      browser_(options.browser ? std::move(options.browser)
                               : std::make_shared<platform::DesktopBrowserLauncher>()) {
  user_agent_ =
      help_user_agent(options.version.empty() ? std::string(config::kVersion) : options.version);
  if (options.client) {
    client_ = std::move(options.client);
    return;
  }
  try {
    client_ = build_help_http_client(options.routing);
  } catch (...) {
    // A null client keeps the backend usable: help_client_or_error turns it into a failure for
    // each request.
    client_ = nullptr;  // the commands answer their connection text
  }
}

std::shared_ptr<HelpBackend> create_help_backend(HelpBackendOptions options) {
  return std::make_shared<HelpBackend>(std::move(options));
}

HelpRegistration::~HelpRegistration() {
  // A moved-from registration has a null gate and must leave the entry to its new owner.
  // register_help_request also relies on this, since its temporary dies while the lock is still
  // held.
  if (!gate_) return;
  if (auto held = gate_->lock()) (*held)->active.erase(key_);
}

Result<std::shared_ptr<platform::HttpClient>> help_client_or_error(const HelpBackend& help,
                                                                   HelpKind kind) {
  if (!help.client()) return fail(help_texts(kind).connection);
  return help.client();
}

Result<HelpRegistration> register_help_request(const HelpBackend& help, HelpKind kind,
                                               std::string_view id) {
  const auto& texts = help_texts(kind);
  HelpKey key{kind, std::string(id)};
  auto held = help.gate()->lock();
  if (!held) return fail(texts.connection);
  HelpGate& gate = **held;
  if (gate.closing) return fail(kHelpClosingMessage);
  // An early cancel is used up by the first request with its kind and id, so a later request may
  // reuse the id. Testing it before the limits makes a cancelled request answer as cancelled even
  // when the gate is full.
  auto early = std::find(gate.cancelled.begin(), gate.cancelled.end(), key);
  if (early != gate.cancelled.end()) {
    gate.cancelled.erase(early);
    return fail(texts.cancelled);
  }
  if (gate.active.contains(key)) return fail(texts.busy);
  // Kinds are counted apart: three running lookups refuse a fourth, yet a question can still
  // start.
  auto running = std::count_if(gate.active.begin(), gate.active.end(),
                               [kind](const auto& entry) { return entry.first.first == kind; });
  if (static_cast<std::size_t>(running) >= help_limit(kind)) return fail(texts.busy);
  auto [entry, _] = gate.active.emplace(key, HelpCancelSender());
  return HelpRegistration(help.gate(), std::move(key), entry->second.receiver());
}

void cancel_help_request(const HelpBackend& help, HelpKind kind, std::string_view id) {
  if (!is_identifier(id, kMaxHelpIdBytes, true)) return;
  auto held = help.gate()->lock();
  if (!held) return;
  HelpGate& gate = **held;
  HelpKey key{kind, std::string(id)};
  if (auto running = gate.active.find(key); running != gate.active.end()) {
    // A running request is cancelled at once; its id is not kept for a later request.
    running->second.fire();
    return;
  }
  // Repeated cancels keep one entry, so they stop one later request, not several.
  if (std::find(gate.cancelled.begin(), gate.cancelled.end(), key) != gate.cancelled.end()) return;
  // At 32 remembered ids the oldest is forgotten, and its request would then be admitted normally.
  if (gate.cancelled.size() >= kMaxEarlyHelpCancels) gate.cancelled.pop_front();
  gate.cancelled.push_back(std::move(key));
}

void mark_help_closing(HelpBackend& help, std::uint64_t epoch) {
  auto held = help.gate()->lock();
  if (!held) return;
  (*held)->closing = epoch;
  // Marking and firing share one lock, so no request can register between them and miss the
  // cancel. Entries stay until their registrations are dropped.
  for (const auto& [_, sender] : (*held)->active) sender.fire();
}

void resume_help_after_close_abort(HelpBackend& help, std::uint64_t epoch) {
  clear_close_mark(*help.gate(), &HelpGate::closing, epoch);
}

}  // namespace tellora
