#include "news/news_routes.h"

#include "commands/route_table.h"

namespace tellora {

void register_news_routes(RouteTable& table) {
  table.add("news_categories", reads({}, unavailable_task()));
  table.add("news_articles", reads({{"query", 'v'}}, unavailable_task()));
  table.add("news_open_source", reads({{"id", 's'}}, unavailable_task()));
}

}  // namespace tellora
