/*
 * Registers the three news commands. For each, the outer function takes what it needs from the
 * arguments and returns a task body, which looks up the news and AI services only when it runs
 * with the application and the calling window.
 */
#include "news/news_routes.h"

#include "commands/route_table.h"
#include "news/news_commands.h"
#include "services/ai_route.h"

namespace tellora {
namespace {

std::shared_ptr<NewsBackend> news_of(platform::Application& app) {
  return app.states().try_get<NewsBackend>();
}

}  // namespace

void register_news_routes(RouteTable& table) {
  table.add("news_categories", [](CommandArguments&) -> Body {
    return TaskBody([](platform::Application& app, const platform::CallingWindow& window) {
      return news_categories(news_of(app), ai_of(app), app.runtime(), window);
    });
  });
  table.add("news_articles", [](CommandArguments& args) -> Body {
    auto query = read_news_query(args.value("query"));
    if (!query) args.reject("query", query.error());
    // The body captures the query by value because it runs apart from the arguments. value() is
    // taken only after a successful read; a refused query leaves an empty NewsQuery in its place.
    return TaskBody([query = query ? query.value() : NewsQuery()](
                        platform::Application& app, const platform::CallingWindow& window) {
      return news_articles(news_of(app), ai_of(app), app.runtime(), window, query);
    });
  });
  table.add("news_open_source", [](CommandArguments& args) -> Body {
    return TaskBody([id = args.string("id")](platform::Application& app,
                                             const platform::CallingWindow& window) {
      return news_open_source(news_of(app), ai_of(app), app.runtime(), window, id);
    });
  });
}

}  // namespace tellora
