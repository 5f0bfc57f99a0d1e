/*
 * Registers save_docx with a route that reads three arguments and answers a task body, which
 * starts the save with the application's services.
 */
#include "conversions/conversions_routes.h"

#include <memory>

#include "commands/route_table.h"
#include "conversions/docx_commands.h"

namespace tellora {
namespace {

using platform::Application;
using platform::CallingWindow;

Body save_docx_body(CommandArguments& args) {
  // Shared, not copied: the array of up to 8,000,000 numbers is large.
  auto bytes = std::make_shared<nlohmann::json>(args.value("bytes"));
  auto suggested_name = args.string("suggestedName");
  auto document_id = args.string("documentId");
  // Copies of this body share one array, and the first run moves its content out, so a body serves
  // a single call.
  return TaskBody([=](Application& app, const CallingWindow& window) {
    return save_docx(app.states().get<Backend>(), app.runtime(), app.dialogs(), window,
                     std::move(*bytes), suggested_name, document_id);
  });
}

}  // namespace

void register_conversions_routes(RouteTable& table) { table.add("save_docx", save_docx_body); }

}  // namespace tellora
